#pragma once
// The fixture of the props that swing when bumped (the oscillating box, the
// fire barrel): the kit over the engine's physics, the written effect
// controller with a recording effect ("SwingFxRecorder": every fire it is
// handed, in Fires()), props on a Model with their "CollisionVolume" box,
// characters (a CharacterRoot with a capsule below it) and bumps delivered
// as the physics reports a contact to the volume.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "libs/toolbox/quat.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace effectstest {

// One fire the recording effect was handed.
struct SwingFire {
  std::string charRoot;
  Vector pos;
  Quat orient;
  std::string node;
  float weight = -1.0f;
};

class SwingTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

public:
  ScriptKit& Kit() { return m_kit->Kit(); }
  // A prop of script at pos, turned by orient, its physics type set to 1;
  // with a collision volume ("CollisionVolume", a static 1 x 2 x 1 box at
  // volumeOffset in the prop's frame, in group 5) unless withVolume is
  // false. Its effect is the recording one. Not yet initialised.
  Entity* Prop(const char* script, const char* name, const Vector& pos, const Quat& orient, bool withVolume = true,
               const Vector& volumeOffset = Vector(0.0f, 1.0f, 0.0f));
  Entity* VolumeOf(Entity* prop) { return Kit().Property<EntityRef>(prop, "_eCollisionNode").Get(); }
  // A character root with one capsule below it at pos; the capsule's actor
  // (the root in *root when asked).
  Entity* Character(const char* name, const Vector& pos, Entity** root = nullptr);
  // One more capsule below a character root; its actor.
  Entity* Limb(Entity* root, const char* name, const Vector& pos);
  // A capsule at pos that belongs to no character; its actor.
  Entity* Loose(const char* name, const Vector& pos);
  static Entity* ActorOf(Entity* node);
  // A first contact of actor with the volume, force as its contact force,
  // delivered by the volume's update.
  void Bump(Entity* volume, Entity* actor, const Vector& force);
  std::vector<SwingFire>& Fires();
  Quat LocalOrient(Entity* e) { return Kit().Property<Quat>(e, "localOrient"); }
  std::vector<std::string> QuarantinedNames(Entity* prop);
  static std::string NameOf(const Entity* e);

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_ctrl = nullptr;
  Entity* m_effect = nullptr;
};

}  // namespace effectstest
