#pragma once
// The combat orchestrator's fixture: the written CombatOrchestrator and
// CombatOrchestratorParameters under the kit, the written BehaviorHandler,
// AiDef and AILib, the scene doubles' game-event control, and characters of
// the test's own types with what the orchestrator reads of them: a root
// (faction through its brain, health, place-holder flag, its answers to the
// stun, prone, attack and immunity questions), a perception derived from the
// written Perception whose tactical answers the test sets, and the plain
// nodes that stand for attack behaviours (what they receive is counted).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/combat/combatorchestrator_qrx.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace combatorchestratortest {

using Lines = std::vector<std::string>;

// One character and the nodes it is made of.
struct Actor {
  Entity* root = nullptr;
  Entity* brain = nullptr;
  Entity* handler = nullptr;
  Entity* perception = nullptr;
  Entity* def = nullptr;
};

class OrchestratorTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }

  // A character of faction at position, with its own handler, perception
  // and AI definition (time between attacks fixed at 1.5 s).
  Actor Character(const std::string& name, int32_t faction, const Vector& at = Vector(0, 0, 0));
  Entity* Behavior(const std::string& name) { return m_kit->MakeNode("Node", name.c_str(), m_kit->Scene()); }
  // Pushes the parameters node's defaults (3 attacks, 0.2 s, 2.0 s, 1.0 s, 8 m).
  void PushDefaults();
  // The world clock (game seconds).
  void SetNow(float seconds);
  float Now();

  // Messages to the orchestrator.
  void Send(const char* signature, Entity* a, Entity* b = nullptr);
  bool AskTruth(const char* signature, Entity* a, Entity* b = nullptr);
  int32_t AskInteger(const char* signature, Entity* a);
  Entity* AskEntity(const char* signature, Entity* a);
  void Register(const Actor& a) { Send("command_register_self(entity)", a.root); }
  void Unregister(const Actor& a) { Send("command_unregister_self(entity)", a.root); }
  bool Lock(const Actor& a, const Actor& target) { return AskTruth("command_lock_target(entity,entity):truth", a.root, target.root); }
  bool ForceLock(const Actor& a, const Actor& target) {
    return AskTruth("command_force_lock_target(entity,entity):truth", a.root, target.root);
  }
  Entity* TargetOf(const Actor& a) { return AskEntity("command_get_target(entity):entity", a.root); }
  void RequestAttack(const Actor& a, Entity* behavior) { Send("command_request_attack(entity,entity)", a.root, behavior); }
  std::vector<Entity*> Faction(int32_t faction);
  std::vector<Entity*> Attackers(const Actor& a);

  // Characters' state as the orchestrator reads it.
  int32_t IndexOf(const Actor& a);
  void Set(Entity* e, const char* property, float value);
  void SetFlag(Entity* e, const char* property, bool value);
  void SetEntity(Entity* e, const char* property, Entity* value);
  Entity* PerceptionTarget(const Actor& a);
  void SetKnownEnemies(const Actor& a, const std::vector<const Actor*>& enemies);
  void SetInAttackPosition(const Actor& a, bool value);
  bool InAttackPosition(const Actor& a);
  // The answer of a's perception to command_tactical_query for any target.
  void SetTacticalBits(const Actor& a, int32_t bits);

  // The orchestrator's record of a character.
  AiInfo Record(const Actor& a);
  std::vector<Entity*> Waiting(const Actor& target);
  std::vector<Entity*> Current(const Actor& target);
  int Received(Entity* e, const char* signature) { return Kit().CountReceived(e, signature); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_orchestrator = nullptr;
  Entity* m_events = nullptr;
};

}  // namespace combatorchestratortest
