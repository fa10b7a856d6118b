// PlayerCtrlBehavior (327): its registration under the written Behavior, the
// AI set-up of command_init, and the forced states (use, follow pivot) that
// its active state hands to the FollowPivotBehavior and UseBehavior doubles,
// judged every frame by AILib's CheckForcedState; the hero is a
// written CharacterRoot (not built: only what the behaviour reads is set).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

using characterrootdoubles::Log;
using Lines = std::vector<std::string>;

const float kFrame = 1.0f / 30.0f;
// PLAYER_AI_STATES.
const int32_t kInvalid = 0, kInactive = 1, kFollowPivot = 2, kUse = 3;

class PlayerCtrlBehaviorTest : public ::testing::Test {
protected:
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    behaviordoubles::UseBehaviorDoubles(*m_kit);
    m_kit->UseWrittenModule(127);  // the written BehaviorHandler
    ASSERT_TRUE(m_kit->Start());
    m_hero = m_kit->Make("CharacterRoot", "hero", "PivotNode");
    m_handler = m_kit->Make("BehaviorHandler", "handler");
    m_brain = m_kit->Make("CharacterAIBrain", "brain", "AIBrainNode");
    m_perception = m_kit->MakeNode("Node", "perception");
    m_aiDef = m_kit->Make("AiDef", "hero ai");
    ASSERT_TRUE(m_hero && m_handler && m_brain && m_aiDef);
    Set(m_hero, "_iCharacterType", 1);
    Set(m_hero, "m_nHealth", 100.0f);
    Set(m_hero, "m_eBehaviorHandler", m_handler);
    Set(m_hero, "m_eAIBrain", m_brain);
    Set(m_handler, "m_ePerception", m_perception);
    Set(m_aiDef, "m_nVisualRange", 17.5f);
    // AILib's definitions by character type: the hero's is at 1.
    ScriptFunctionLocal<ScriptList<EntityRef>> defs;
    defs.Get().Resize(2);
    defs.Get()[1] = EntityRef(m_aiDef);
    Kit().SetPropertyValue(m_kit->Library(27), "g_eAiDefList", defs.Get());
    m_behavior = m_kit->Make("PlayerCtrlBehavior", "player behaviour");
    ASSERT_TRUE(m_behavior);
  }
  void TearDown() override {
    m_kit.reset();
    characterrootdoubles::ClearAll();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  Entity* Ref(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  int32_t State() { return Kit().Property<int32_t>(m_behavior, "m_iCurrentState"); }
  ForcedStateData Record() { return Kit().Property<ForcedStateData>(m_behavior, "m_structForcedState"); }
  int32_t Forced(const char* field) {
    return std::string(field) == "state" ? Record().iForcedState() : Record().iForcedStateStopCriteriaBitMask();
  }
  float StopTime() { return Record().nForcedStateStopTime(); }
  Entity* ForcedBehavior() {
    ValueCell cells[2] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(m_hero));
    Kit().Send(m_behavior, "command_get_forced_state:entity", cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  }
  bool Truth(const char* signature) {
    ValueCell cells[2] = {};
    Kit().Send(m_behavior, signature, cells);
    return CellTraits<bool>::Read(cells);
  }
  // Initialised, focused and past the focus delay of 0.3 s.
  void Focus() {
    Kit().SendValues(m_behavior, "command_init(entity)", EntityRef(m_hero));
    m_follow = Ref(m_behavior, "m_eFollowPivotBehavior");
    m_use = Ref(m_behavior, "m_eUseBehavior");
    ASSERT_TRUE(m_follow && m_use);
    Kit().Send(m_behavior, "command_got_focus");
    m_kit->StepFrames(12, kFrame);
    Log().clear();
  }
  void Frame() { m_kit->Step(kFrame); }
  Lines Children() {
    Lines lines;
    for (const std::string& line : Log())
      if (line.rfind("UseBehavior:", 0) == 0 || line.rfind("FollowPivotBehavior:", 0) == 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_hero = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_brain = nullptr;
  Entity* m_perception = nullptr;
  Entity* m_aiDef = nullptr;
  Entity* m_behavior = nullptr;
  Entity* m_follow = nullptr;
  Entity* m_use = nullptr;
};

TEST_F(PlayerCtrlBehaviorTest, RegistersAfterItsBehaviorParentWithItsStates) {
  const char* e = "Entity";
  const std::vector<ExpectedProperty> properties = {
      {"m_eCharacterRoot", e, nullptr, nullptr, 3},   {"m_ePerception", e, nullptr, nullptr, 3},
      {"m_eBehaviorHandler", e, nullptr, nullptr, 3}, {"m_eAIBrain", e, nullptr, nullptr, 3},
      {"m_iCurrentState", "integer", nullptr, nullptr, 1},
      {"m_eUseBehavior", e, nullptr, nullptr, 1},
      {"m_eFollowPivotBehavior", e, nullptr, nullptr, 1},
      {"m_eCurrentBehavior", e, nullptr, nullptr, 1},
      {"m_structForcedState", "ForcedStateData", nullptr, nullptr, 1},
  };
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(m_behavior->GetType()->GetScript(), {"PlayerCtrlBehavior", 327, "Node", "Behavior", false},
                              properties));
  EXPECT_EQ(std::vector<std::string>(),
            CheckEnumValues({{"PLAYER_AI_STATES", "PLAYER_AI_STATES___INVALID", 0},
                             {"PLAYER_AI_STATES", "PLAYER_AI_STATES___INACTIVE", 1},
                             {"PLAYER_AI_STATES", "PLAYER_AI_STATES___FOLLOW_PIVOT", 2},
                             {"PLAYER_AI_STATES", "PLAYER_AI_STATES___USE", 3}}));
  // The generic answers: its own, and the base's for the preconditions.
  EXPECT_FALSE(Truth("command_is_behavior_running:truth"));
  EXPECT_FALSE(Truth("command_check_preconditions:truth"));
  ValueCell cells[3] = {};
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_hero));
  Kit().Send(m_behavior, "command_is_attack_successful(entity):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PlayerCtrlBehaviorTest, InitFillsTheBaseConfiguresTheAIAndMakesTheTwoChildren) {
  Kit().SendValues(m_behavior, "command_init(entity)", EntityRef(m_hero));
  EXPECT_EQ((Lines{"FollowPivotBehavior: command_init(hero)", "UseBehavior: command_init(hero)"}), Log());
  // Behavior's command_init ran first: the four references.
  EXPECT_EQ(m_hero, Ref(m_behavior, "m_eCharacterRoot"));
  EXPECT_EQ(m_perception, Ref(m_behavior, "m_ePerception"));
  EXPECT_EQ(m_handler, Ref(m_behavior, "m_eBehaviorHandler"));
  EXPECT_EQ(m_brain, Ref(m_behavior, "m_eAIBrain"));
  EXPECT_EQ(m_aiDef, Ref(m_handler, "m_eAIDef")) << "the definition registered for the hero's character type";
  EXPECT_FLOAT_EQ(17.5f, Kit().Property<float>(m_brain, "maxVisibilityDistance"));
  Entity* follow = Ref(m_behavior, "m_eFollowPivotBehavior");
  Entity* use = Ref(m_behavior, "m_eUseBehavior");
  ASSERT_TRUE(follow && use);
  EXPECT_EQ(m_behavior, CastToNodeClass(follow)->GetParent());
  EXPECT_EQ(m_behavior, CastToNodeClass(use)->GetParent());
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(nullptr, Ref(m_behavior, "m_eCurrentBehavior"));
  // Clear: the base's, then the children go.
  Log().clear();
  Kit().Send(m_behavior, "command_clear");
  EXPECT_EQ(Lines(), Log()) << "the children are deleted without a message";
  for (const char* reference : {"m_eCharacterRoot", "m_ePerception", "m_eBehaviorHandler", "m_eAIBrain"})
    EXPECT_EQ(nullptr, Ref(m_behavior, reference)) << "Behavior's command_clear: " << reference;
  EXPECT_EQ(nullptr, Ref(m_behavior, "m_eFollowPivotBehavior"));
  EXPECT_EQ(nullptr, Ref(m_behavior, "m_eUseBehavior"));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PlayerCtrlBehaviorTest, AForcedUseIsTakenOverOneFrameLaterAndEndsWithItsChild) {
  Focus();
  Entity* trigger = m_kit->MakeNode("Node", "lever");
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef());
  EXPECT_EQ(Lines(), Log()) << "a null trigger does nothing";
  const float now = Kit().Property<float>(m_kit->Library(24), "worldLibDoubleGameClock");
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(trigger));
  EXPECT_EQ((Lines{"UseBehavior: command_set_use_trigger(lever)"}), Log());
  EXPECT_EQ(kUse, Forced("state"));
  EXPECT_EQ(8, Forced("mask"));
  EXPECT_FLOAT_EQ(now + 30.0f, StopTime());
  EXPECT_EQ(nullptr, ForcedBehavior()) << "not taken over yet";
  EXPECT_EQ(kInactive, State());
  Log().clear();
  Frame();
  EXPECT_EQ(Lines{"UseBehavior: command_got_focus()"}, Children());
  EXPECT_EQ(kUse, State());
  EXPECT_EQ(m_use, ForcedBehavior());
  // While the child runs nothing changes; when it stops, the state ends.
  Log().clear();
  Frame();
  Frame();
  EXPECT_EQ(Lines(), Children());
  behaviordoubles::SetRunning(*m_kit, m_use, false);
  Frame();
  EXPECT_EQ(Lines{"UseBehavior: command_lost_focus()"}, Children());
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(0, Forced("state"));
  EXPECT_FLOAT_EQ(-1.0f, StopTime());
  EXPECT_EQ(nullptr, ForcedBehavior());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PlayerCtrlBehaviorTest, ADeadHeroIsInactiveWhateverIsForced) {
  Focus();
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(m_kit->MakeNode("Node", "lever")));
  Frame();
  ASSERT_EQ(kUse, State());
  Set(m_hero, "m_nHealth", 0.0f);
  Log().clear();
  Frame();
  EXPECT_EQ(Lines{"UseBehavior: command_lost_focus()"}, Children());
  EXPECT_EQ(kInactive, State());
}

TEST_F(PlayerCtrlBehaviorTest, FollowingAPivotRaisesTheDistanceAndTheSamePivotTwiceChangesNothing) {
  Focus();
  Entity* pivot = m_kit->MakeNode("PivotNode", "pivot");
  Entity* other = m_kit->MakeNode("PivotNode", "other");
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(), 2.0f, true);
  EXPECT_EQ(Lines(), Log()) << "a null pivot does nothing";
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 0.3f, true);
  EXPECT_EQ(Lines{"FollowPivotBehavior: command_set_target(pivot,0.6,true)"}, Children());
  EXPECT_EQ(kFollowPivot, Forced("state"));
  Frame();
  ASSERT_EQ(kFollowPivot, State());
  ASSERT_TRUE(behaviordoubles::IsRunning(*m_kit, m_follow));
  // The same pivot again while following: nothing, not even the distance.
  Log().clear();
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 3.0f, false);
  Frame();
  EXPECT_EQ(Lines(), Log());
  EXPECT_FLOAT_EQ(0.6f, Kit().Property<float>(m_follow, "behaviorDoubleDistance"));
  EXPECT_TRUE(Kit().Property<bool>(m_follow, "behaviorDoubleAlign"));
  // Another pivot: the running forced state ends (the child loses focus),
  // the new target is set and taken over in the next frame.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(other), 1.5f, false);
  EXPECT_EQ((Lines{"FollowPivotBehavior: command_lost_focus()", "FollowPivotBehavior: command_set_target(other,1.5,false)"}),
            Children());
  EXPECT_EQ(kInvalid, State());
  Frame();
  EXPECT_EQ(kFollowPivot, State());
  EXPECT_EQ(m_follow, ForcedBehavior());
}

TEST_F(PlayerCtrlBehaviorTest, StoppingWithoutAFocusedChildOnlyClearsTheRecord) {
  Focus();
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(m_kit->MakeNode("Node", "lever")));
  Log().clear();
  Kit().Send(m_behavior, "command_stop_forced_state");
  EXPECT_EQ(Lines(), Children());
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(0, Forced("state"));
  EXPECT_EQ(0, Forced("mask"));
  EXPECT_FLOAT_EQ(-1.0f, StopTime());
  Frame();
  EXPECT_EQ(Lines(), Children()) << "nothing left to take over";
}

TEST_F(PlayerCtrlBehaviorTest, LosingFocusTakesItFromTheChildAndStopsJudging) {
  Focus();
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(m_kit->MakeNode("Node", "lever")));
  Frame();
  ASSERT_EQ(kUse, State());
  Log().clear();
  Kit().Send(m_behavior, "command_lost_focus");
  EXPECT_EQ(Lines{"UseBehavior: command_lost_focus()"}, Children());
  EXPECT_EQ(kInactive, State());
  // No longer active: a new request is not taken over.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(m_kit->MakeNode("PivotNode", "p")),
                   1.0f, true);
  m_kit->StepFrames(3, kFrame);
  EXPECT_EQ(kInactive, State());
  // Focus again: inactive at first, the request taken over after the delay.
  Kit().Send(m_behavior, "command_got_focus");
  Frame();
  EXPECT_EQ(kInactive, State());
  m_kit->StepFrames(12, kFrame);
  EXPECT_EQ(kFollowPivot, State());
}

}  // namespace

namespace {

// The debug view: the title with the hero's health after AILib's
// indentation, the detail lines two blanks further in, and the focused
// child's own view handed on 8 deeper.
TEST_F(PlayerCtrlBehaviorTest, TheDebugViewShowsHealthLockAndStateAndHandsOnToTheFocusedChild) {
  Focus();
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  auto view = [&](int32_t indentation) {
    Kit().SetPropertyValue(box, "text", "old\n");
    Kit().SendValues(m_behavior, "command_fill_debug_view(entity,integer)", EntityRef(box), indentation);
    return Kit().TextProperty(box, "text");
  };
  EXPECT_EQ(
      "old\n"
      "   Player controlled (Health 100.000000) \n"
      "     TargetLockEntity: none\n"
      "     State: PLAYER_AI_STATES___INACTIVE (-1) \n"
      "     No current behavior \n",
      view(3));
  // A lock-on target by its debug name; the use child focused: its session
  // id, and its own view 8 deeper (a negative indentation leads with nothing).
  Entity* enemy = m_kit->Make("CharacterRoot", "enemy", "PivotNode");
  ASSERT_TRUE(enemy);
  Set(m_hero, "m_eTargetLockEntity", enemy);
  Set(m_hero, "m_nHealth", 42.5f);
  ValueCell name[1] = {};
  Kit().Send(enemy, "command_get_debug_name:string", name);
  const std::string debugName = GetCellText(name) ? GetCellText(name) : "";
  if (name[0]) g_stringType->DestroyValue(name);
  ASSERT_NE("", debugName);
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(m_kit->MakeNode("Node", "lever")));
  Frame();
  ASSERT_EQ(kUse, State());
  Log().clear();
  EXPECT_EQ("old\n"
            "Player controlled (Health 42.500000) \n"
            "  TargetLockEntity: " + debugName + "\n"
            "  State: PLAYER_AI_STATES___USE (" + std::to_string(m_use->GetSessionID()) + ") \n"
            "UseBehavior at 5\n",
            view(-3));
  EXPECT_EQ(Lines{"UseBehavior: command_fill_debug_view(debug view,5)"}, Children());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

}  // namespace
