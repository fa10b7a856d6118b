#pragma once
// The fixture of the trigger modules' tests: the kit with the written
// game-event control started, recording listeners whose reactions a test
// scripts, trigger trees under the kit's scene root, and the firings every
// trigger action receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "tests/support/gamekit.h"

class Entity;

namespace triggertest {

using Lines = std::vector<std::string>;

// What a test listener does, in order, when an event it reacts to reaches it
// (after recording it).
enum Reaction {
  kUnregisterFrom = 1,        // "command_unregister_gameevent_listener(argument, target)"
  kUnregisterEverywhere = 2,  // "command_unregister(target)"
  kBroadcastEvent = 3,        // broadcasts argument with itself as sender
};

// The module index of the test listener type (outside the baked modules).
const int kListenerIndex = 600;
// A trigger action derived from TriggerActionBase that, when fired, first
// tells its "testKick" entity to enter a state and its "testKill" entity (a
// delay action) to kill the pending firings of its activator, then (when
// enabled) its children and aux action; a node told to enter a state enters
// StateHold and waits.
const int kKickActionIndex = 601;

class TriggerTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // What a test registers before the kit starts (doubles, node types).
  virtual void BeforeStart(GameModuleKit&) {}

public:
  ScriptKit& Kit() { return m_kit->Kit(); }

  // A test listener: every event that reaches it is recorded in Heard() as
  // "<name> <event> <sender name>".
  Entity* Listener(const char* name);
  void React(Entity* listener, int32_t onEvent, Reaction what, Entity* target, int32_t argument = 0);
  Lines& Heard() { return m_heard; }

  // Nodes under parent (the scene root when null).
  Entity* Make(const char* script, const char* name, Entity* parent = nullptr);
  Entity* Group(const char* name, Entity* parent = nullptr) { return Make(nullptr, name, parent); }
  // initialize_local over the subtree, the root first and each node before
  // its children, then initialize_external in the same order.
  void Start(Entity* root);

  // "<action>(<activator name>)" for each "command_fire_action(entity)" that
  // reached an action (TriggerActionBase or a type derived from it), from
  // anywhere, in order; the frame in which each arrived in FiredFrames().
  Lines& Fired() { return m_fired; }
  std::vector<int>& FiredFrames() { return m_firedFrames; }
  // One frame of the kit's stepper; the frame counter.
  void Step(float seconds);
  int Frame() const { return m_frame; }

  // The editor's property list of entity after its FilterExposedProperties,
  // from instances named as given (an engine property when the name is one
  // of "name", "id", "typename", "script", "enabled", "worldPos"), all shown
  // to begin with: per instance "<name>" with " hidden", " readonly",
  // " <control>" and " '<caption>'" as they were set.
  Lines Filter(Entity* entity, const std::vector<std::string>& names);

  void Broadcast(int32_t event, Entity* sender);
  void SetGameMode(int32_t mode);
  static std::string NameOf(const Entity* e);

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_events = nullptr;

private:
  Lines m_heard;
  Lines m_fired;
  std::vector<int> m_firedFrames;
  int m_frame = 0;
};

}  // namespace triggertest
