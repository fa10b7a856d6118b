#pragma once
// The world the enemy behaviours' tests build, as a fixture they derive
// from: the game modules' kit on its doubles (UseDoubles) with the written AI
// modules in the AI doubles' places (UseWrittenAI), a behaviour handler with
// its written Perception (never sent "init": it keeps the target, role and
// reachability a test writes), and written characters in play, each with
// its own written CharacterAIBrain (its movement writes logged). Beside it
// the registration check every behaviour type takes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

class Node;

class EnemyAIFixture : public ::testing::Test {
protected:
  using Lines = std::vector<std::string>;

  // Clears the kit's records, makes the kit with the doubles and the written
  // AI, lets before add what the test needs (doubles, annotator), starts it.
  // False when the kit did not start.
  bool StartWorld(const std::function<void(GameModuleKit&)>& before = nullptr);
  void TearDown() override;

  ScriptKit& Kit() { return m_kit->Kit(); }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  Entity* Ref(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  float Number(Entity* e, const char* name) { return Kit().Property<float>(e, name); }
  bool Truth(Entity* e, const char* name) { return Kit().Property<bool>(e, name); }

  // A behaviour handler below parent (none: no parent).
  Entity* MakeHandler(const std::string& name, Node* parent = nullptr);
  // The handler's Perception (m_perception), below it and named on it, a
  // primary attacker whose goal is reachable.
  Entity* MakePerception(Entity* handler, const std::string& name = "perception");
  // A written CharacterRoot in play in the scene at a position, with full
  // health, its own written brain (brainName) and the handler (none: not set).
  Entity* MakeCharacter(const std::string& name, const Vector& at, Entity* handler, const std::string& brainName);
  // A behaviour below parent, told its character.
  Entity* MakeBehaviour(const char* script, const char* name, Entity* parent, Entity* character);
  // What m_perception has as its target.
  void Target(Entity* target);
  void Focus(Entity* behaviour) { Kit().Send(behaviour, "command_got_focus"); }
  void LoseFocus(Entity* behaviour) { Kit().Send(behaviour, "command_lost_focus"); }
  // The behaviour's answer to the truth query signature.
  bool Ask(Entity* behaviour, const char* signature);
  bool Running(Entity* behaviour) { return Ask(behaviour, "command_is_behavior_running:truth"); }
  // The kit's log lines that start with start, or contain part, in order.
  Lines LogStartingWith(const std::string& start) const;
  Lines LogContaining(const std::string& part) const;
  // What a character was last told: its preferred move heading, face heading
  // and speed.
  float MoveHeadingOf(Entity* character) { return Number(character, "_nPrefMoveHeading"); }
  float FaceHeadingOf(Entity* character) { return Number(character, "_nPrefFaceHeading"); }
  float MoveSpeedOf(Entity* character) { return Number(character, "_nPrefMoveSpeed"); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_perception = nullptr;
};

// The four properties every behaviour inherits from Behavior, then own.
std::vector<ExpectedProperty> BehaviorProperties(const std::vector<ExpectedProperty>& own = {});
// A behaviour type's registration on Node under Behavior (its tables,
// Behavior's rule, the second type flag and no library flag): every
// difference, empty when it is right.
std::vector<std::string> CheckBehaviorType(const char* name, int index, const std::vector<ExpectedProperty>& properties,
                                           const std::vector<ExpectedMember>& members);
