#pragma once
// The fixture of the weapon modules' tests: the kit with the engine's
// physics (a real physics system the test steps, collision nodes, models
// with collision shapes), the viewport render handler's double published in
// WorldLib, and a recorder ("WeaponsRecorder") published as the effect
// controller that also stands for sound definitions, player controls and
// sprites: every message it takes is a line in Lines(), as
//   "<recorder> fire_effect <effect> <pos> <orient> <weight>",
//   "<recorder> fire_effect_by_id <id> <pos> <orient> <node>",
//   "<recorder> start_effect_by_id <id> #<instance>" (it answers an instance
//   of a fresh number from 1 up), "<recorder> stop_effect #<instance>..."
//   ("#-" for an empty instance),
//   "<recorder> play_pos <pos>", "<recorder> play_pivot <node>",
//   "<recorder> stop <time>", "<recorder> rumble <strength> <time> <heavy>",
//   "<recorder> damage <n> pos <pose> from <inflictor> push <v> for <t> dir <v> at <v>".
// A recorder stands for a character root too (m_ePlayerCtrl, m_tIsPlaceHolder,
// m_eLogic, m_eCharacterVisual, m_eCharacterDef, m_nElectrifyTime,
// m_tInRageUberDamageFactor; its centre a unit above it, its damage modifier
// recorderDamageModifier), for its logic (m_eCurAnimState, m_iUniqueAttackId),
// a definition (m_iCharacterType) and an animation state (m_iStateID); and
// for the play log:
//   "<recorder> hit_soon <attacker> <pose> <dir>",
//   "<recorder> start_attack <who> <id> <kind>",
//   "<recorder> ability_begin|ability_end <who> <name>".
// Vectors print as "(x,y,z)" with two decimals, quaternions as "(x,y,z,w)".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace weaponstest {

using WeaponLines = std::vector<std::string>;

// A damage record a recorder took, field by field.
struct DamageTaken {
  std::string victim;
  std::string inflictor;
  int32_t pose = 0;
  float damage = 0.0f;
  float stun = 0.0f;
  Vector push;
  float pushTime = 0.0f;
  Vector dir;
  Vector at;
  int32_t attackId = 0;
  bool rage = false;
};

std::string WeaponText(const Vector& v);
std::string WeaponText(const Quat& q);

class WeaponsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // What a test registers before the kit starts (native node types).
  virtual void BeforeStart() {}
  // Script types a test registers after the kit has started.
  virtual void RegisterTestTypes() {}

public:
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Root() const;
  // A node of script (null: none) on the native base under parent (the scene
  // root when null).
  Entity* Make(const char* script, const char* name, const char* base = "Node", Entity* parent = nullptr);
  // A model of script on "Model" at the position whose resource holds one
  // collision box (0.1 by 0.5 by 0.1): it has a rigid body of its own.
  Entity* PhysicalModel(const char* script, const char* name, const Vector& at);
  // A recorder (a pivot) at the position.
  Entity* Recorder(const char* name, const Vector& at = Vector(0, 0, 0));
  WeaponLines& Lines();
  // The lines recorded since the last call, and forgets them.
  WeaponLines TakeLines();
  // One frame of the kit's stepper (timepassed = seconds).
  void Frame(float seconds);
  // One physics step, the collision nodes' delivery, one frame.
  void Tick(float seconds);
  void SetGameMode(int32_t mode);
  Entity* FirstActor(Entity* node);
  static std::string NameOf(const Entity* e);
  // A module's property on an entity of its script (or a derived one),
  // through its declaration: also those registered by id alone.
  template <typename M, typename T>
  static PropertyRef<T> P(Entity* e, const ModuleProperty<M, T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex());
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_effects = nullptr;
  // The orientation of every "fire_effect_by_id" the recorders took, in order.
  std::vector<Quat> m_firedOrients;
  // Every damage record the recorders took, in order.
  std::vector<DamageTaken> m_damages;
};

}  // namespace weaponstest
