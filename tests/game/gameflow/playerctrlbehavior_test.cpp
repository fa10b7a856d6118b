// PlayerCtrlBehavior (327): its registration under the written Behavior, the
// AI set-up of command_init, and the forced states (use, follow pivot) that
// its active state hands to its written FollowPivotBehavior and UseBehavior
// children, judged every frame by AILib's CheckForcedState; the hero is a
// written CharacterRoot (not built: only what the behaviour reads is set)
// with the written CharacterAIBrain; the use trigger is the kit's TriggerUse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace {

using characterrootdoubles::Log;
using Lines = std::vector<std::string>;

// The frame steps below are counted in this unit: 12 of them make 0.4 s, enough to pass the focus
// delay of 0.3 s, while a single one stays well under it.
const float kFrame = 1.0f / 30.0f;
// PLAYER_AI_STATES.
const int32_t kInvalid = 0, kInactive = 1, kFollowPivot = 2, kUse = 3;

// Builds a kit with a hero, his handler, brain, perception and AI definition, plus a behaviour
// that has not been initialised. A test either calls Focus to get an active behaviour or sends
// command_init itself. After that it sends commands, steps frames, and checks the properties, the
// messages to the children and the doubles' log.
class PlayerCtrlBehaviorTest : public ::testing::Test {
protected:
  // The choice of doubles and written modules comes before Start, and entities are made only after
  // it. A new double or written module therefore belongs above the Start line.
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseWrittenAI(*m_kit);
    characterrootdoubles::UseWrittenBrain(*m_kit);
    characterrootdoubles::UseUseTriggerDoubles(*m_kit);
    m_kit->UseWrittenModule(127);  // the written BehaviorHandler
    ASSERT_TRUE(m_kit->Start());
    m_hero = m_kit->Make("CharacterRoot", "hero", "PivotNode");
    m_handler = m_kit->Make("BehaviorHandler", "handler");
    m_brain = m_kit->Make("CharacterAIBrain", "brain", "AIBrainNode");
    m_perception = m_kit->MakeNode("Node", "perception");
    m_aiDef = m_kit->Make("AiDef", "hero ai");
    ASSERT_TRUE(m_hero && m_handler && m_brain && m_aiDef);
    // This is the index under which the AI definition is stored in the list below; change both
    // together, or command_init will not find this definition.
    Set(m_hero, "_iCharacterType", 1);
    // The hero must be alive: at zero health the behaviour goes inactive whatever is forced, and
    // no forced state would be taken over.
    Set(m_hero, "m_nHealth", 100.0f);
    Set(m_hero, "m_eBehaviorHandler", m_handler);
    Set(m_hero, "m_eAIBrain", m_brain);
    Set(m_handler, "m_ePerception", m_perception);
    // An arbitrary but recognisable value: the init test looks for the same 17.5 in the brain's
    // maxVisibilityDistance to prove that it came from this definition.
    Set(m_aiDef, "m_nVisualRange", 17.5f);
    // AILib's definitions by character type: the hero's is at 1.
    ScriptFunctionLocal<ScriptList<EntityRef>> defs;
    // Two entries are the least that make index 1 valid; entry 0 is left unfilled.
    defs.Get().Resize(2);
    defs.Get()[1] = EntityRef(m_aiDef);
    Kit().SetPropertyValue(m_kit->Library(27), "g_eAiDefList", defs.Get());
    // Only made here, not initialised, so that the registration test sees it untouched and the
    // init test can watch command_init do its work.
    m_behavior = m_kit->Make("PlayerCtrlBehavior", "player behaviour");
    ASSERT_TRUE(m_behavior);
  }
  // The kit goes first, so that anything its destruction may still add to the doubles' shared
  // state is wiped by the ClearAll after it.
  void TearDown() override {
    m_kit.reset();
    characterrootdoubles::ClearAll();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  // Chosen over the template for plain Entity pointers, since a non-template wins an equally good
  // match. It wraps the pointer in an EntityRef, the type in which entity properties are written
  // and read here.
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  Entity* Ref(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  int32_t State() { return Kit().Property<int32_t>(m_behavior, "m_iCurrentState"); }
  ForcedStateData Record() { return Kit().Property<ForcedStateData>(m_behavior, "m_structForcedState"); }
  // Only "state" selects the forced state; any other name reads the stop criteria mask, for which
  // the tests pass "mask".
  int32_t Forced(const char* field) {
    return std::string(field) == "state" ? Record().iForcedState() : Record().iForcedStateStopCriteriaBitMask();
  }
  float StopTime() { return Record().nForcedStateStopTime(); }
  // The message takes no argument, so its answer comes back in the first cell. That cell is filled
  // with the hero beforehand: a null result then shows that the handler really wrote null, and did
  // not just leave the cell alone.
  Entity* ForcedBehavior() {
    ValueCell cells[2] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(m_hero));
    Kit().Send(m_behavior, "command_get_forced_state:entity", cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  }
  // For messages without parameters, whose answer is read from the first cell. A message with an
  // argument needs it placed one cell further on, as the command_is_attack_successful check does.
  bool Truth(const char* signature) {
    ValueCell cells[2] = {};
    Kit().Send(m_behavior, signature, cells);
    return CellTraits<bool>::Read(cells);
  }
  // Initialised, focused and past the focus delay of 0.3 s.
  void Focus() {
    // Has to come before the two references are read, because command_init is what makes the
    // children.
    Kit().SendValues(m_behavior, "command_init(entity)", EntityRef(m_hero));
    m_follow = Ref(m_behavior, "m_eFollowPivotBehavior");
    m_use = Ref(m_behavior, "m_eUseBehavior");
    ASSERT_TRUE(m_follow && m_use);
    Kit().Send(m_behavior, "command_got_focus");
    m_kit->StepFrames(12, kFrame);
    // Drops the traffic of initialising and focusing, so a test compares only what its own
    // commands cause.
    Clear();
  }
  // There are two separate logs: the doubles' text lines, read through LogOf, and the kit's
  // recorded messages, read by Children. Both are emptied together so that they cover the same
  // span of time.
  void Clear() {
    Log().clear();
    Kit().ClearLog();
  }
  // Asks the child itself, which tells whether it is really at work; State only tells which child
  // the behaviour has chosen.
  bool Running(Entity* child) {
    ValueCell cells[2] = {};
    Kit().Send(child, "command_is_running:truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  // A pivot away from the hero (who stands at the origin).
  Entity* Pivot(const char* name, const Vector& at) {
    Entity* pivot = m_kit->MakeNode("PivotNode", name);
    Set(pivot, "worldPos", at);
    return pivot;
  }
  void Frame() { m_kit->Step(kFrame); }
  // What the behaviour told its two children, as "<script>: <message>".
  Lines Children() {
    // Only these five messages are reported. Anything else sent to a child is passed over
    // silently, so an empty result means "none of these", and a test interested in another message
    // must add its signature here.
    const char* const signatures[] = {"command_got_focus", "command_lost_focus", "command_set_target(entity,number,truth)",
                                      "command_set_use_trigger(entity)", "command_fill_debug_view(entity,integer)"};
    Lines lines;
    for (const RecordedMessage& m : Kit().GetLog()) {
      // Messages from other senders, or from the behaviour to anyone else, are left out. The
      // comparison uses m_use and m_follow, so Focus must have run before.
      if (m.sender != m_behavior || (m.receiver != m_use && m.receiver != m_follow)) continue;
      for (const char* signature : signatures) {
        if (m.messageId != ScriptMessageId(signature)) continue;
        const std::string name(signature);
        // Cuts the signature at its first bracket or colon:
        // "command_set_target(entity,number,truth)" becomes "command_set_target". A signature with
        // neither is kept whole, since substr then runs to the end.
        lines.push_back(std::string(m.receiver == m_use ? "UseBehavior" : "FollowPivotBehavior") + ": " +
                        name.substr(0, name.find_first_of("(:")));
      }
    }
    return lines;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_hero = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_brain = nullptr;
  Entity* m_perception = nullptr;
  Entity* m_aiDef = nullptr;
  Entity* m_behavior = nullptr;
  // This and m_use are filled only by Focus; the init test, which does not call it, keeps its own
  // local references.
  Entity* m_follow = nullptr;
  Entity* m_use = nullptr;
};

// The tables: Behavior's four properties and 24 members first (those this
// behaviour answers itself owned by it, the preconditions, the base's private
// functions and the editor hook left to Behavior), then its own.
const int kPlayerCtrlBehaviorModule = 327;
std::vector<ExpectedProperty> PlayerCtrlBehaviorProperties() {
  const char* const e = "Entity";
  return BehaviorProperties({
      {"m_iCurrentState", "integer", nullptr, nullptr, 1},
      {"m_eUseBehavior", e, nullptr, nullptr, 1},
      {"m_eFollowPivotBehavior", e, nullptr, nullptr, 1},
      {"m_eCurrentBehavior", e, nullptr, nullptr, 1},
      {"m_structForcedState", "ForcedStateData", nullptr, nullptr, 1},
  });
}
std::vector<ExpectedMember> PlayerCtrlBehaviorMembers() {
  // The indices are positions in Behavior's member table, 16 of its 24, marked as owned by this
  // module. The four named values are the locals of the root, the same four that the registration
  // test counts on member 0.
  std::vector<ExpectedMember> members = BehaviorMembers(kPlayerCtrlBehaviorModule, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                                        {"n:number", "prefix:string", "s:string", "i:integer"});
  // Addressed by position, so it has to move along if Behavior's member order changes. The three
  // types are those of command_set_follow_pivot(entity,number,truth).
  members[11].params = {"ePivot:Entity", "nDistance:number", "tAlignToZAxis:truth"};
  // These follow the 24 inherited members, so they start at index 24 and StateActive lands on 24 +
  // 4 = 28. That is the 28 given for command_lost_focus, which is handled inside that state.
  // Putting a member ahead of StateActive shifts this number.
  const std::vector<ExpectedMember> own = {
      {"command_get_forced_state:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, kPlayerCtrlBehaviorModule},
      {"SetState", EXPECT_FUNCTION, 1, {"iNewState:integer"}, -1, 0, kPlayerCtrlBehaviorModule},
      {"Evaluate", EXPECT_FUNCTION, 1, {"<return>:integer"}, -1, 0, kPlayerCtrlBehaviorModule},
      {"SetForcedState", EXPECT_FUNCTION, 1, {"iState:integer", "iStopCriteria:integer"}, -1, 0, kPlayerCtrlBehaviorModule},
      {"StateActive", EXPECT_STATE, 1, {"iwantedstate:integer"}, -1, 0, kPlayerCtrlBehaviorModule},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 28, 0, kPlayerCtrlBehaviorModule},
  };
  members.insert(members.end(), own.begin(), own.end());
  return members;
}
const ExpectedType kPlayerCtrlBehaviorType = {"PlayerCtrlBehavior", kPlayerCtrlBehaviorModule, "Node", "Behavior", false, false};

REGISTRATION_TABLE(327) {
  return {kPlayerCtrlBehaviorType, PlayerCtrlBehaviorProperties(), PlayerCtrlBehaviorMembers()};
}

TEST_F(PlayerCtrlBehaviorTest, RegistersAfterItsBehaviorParentWithItsStates) {
  // The check returns its findings as lines of text, so comparing with an empty list makes a
  // failure print each mismatch.
  EXPECT_EQ(std::vector<std::string>(), CheckRegistration(m_behavior->GetType()->GetScript(), kPlayerCtrlBehaviorType,
                                                          PlayerCtrlBehaviorProperties(), PlayerCtrlBehaviorMembers()));
  // Behavior's properties and members first; its root's four locals are its own.
  EXPECT_EQ(4, m_behavior->GetType()->GetScript()->GetMember(0)->GetParamCount());
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(m_behavior->GetType()->GetScript()));
  EXPECT_EQ(std::vector<std::string>(),
            CheckEnumValues({{"PLAYER_AI_STATES", "PLAYER_AI_STATES___INVALID", 0},
                             {"PLAYER_AI_STATES", "PLAYER_AI_STATES___INACTIVE", 1},
                             {"PLAYER_AI_STATES", "PLAYER_AI_STATES___FOLLOW_PIVOT", 2},
                             {"PLAYER_AI_STATES", "PLAYER_AI_STATES___USE", 3}}));
  // The generic answers: its own, and the base's for the preconditions.
  EXPECT_FALSE(Truth("command_is_behavior_running:truth"));
  EXPECT_FALSE(Truth("command_check_preconditions:truth"));
  ValueCell cells[3] = {};
  // The first cell is kept for the returned truth, so the argument starts at the second.
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_hero));
  Kit().Send(m_behavior, "command_is_attack_successful(entity):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// A script registered under the name "Behavior" that is not the written
// Behavior: a behaviour inherits from the module it names, not from whatever
// carries the name when it registers.
struct BehaviorLookalike : ScriptModule<BehaviorLookalike> {};
const BehaviorLookalike::Property<EntityRef> kLookalikeRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
Script* RegisterBehaviorLookalike(int index) {
  return RegisterScriptModule<BehaviorLookalike>(ScriptModuleHeader("Behavior", index).Base("Node"),
                                                 {RootBlock<SharedRoot<BehaviorLookalike>>()});
}

// Does without the fixture, whose SetUp insists on a PlayerCtrlBehavior being made; here that
// module must fail to register while the kit itself still starts.
TEST(PlayerCtrlBehaviorParent, OnlyTheWrittenBehaviorIsItsParent) {
  GameModuleKit kit;
  // Must precede Start, where the modules register; the capture below is also opened first so that
  // it catches the message about the refusal.
  kit.OverrideModule(136, &RegisterBehaviorLookalike);
  LogCapture capture;
  ASSERT_TRUE(kit.Start());
  // Shows that the lookalike did take the parent's place, so the missing child below cannot be
  // explained by an empty slot.
  ASSERT_NE(nullptr, GetScriptHandle(136));
  EXPECT_EQ(nullptr, GetScriptHandle(327)) << "registered on a parent that only carries the name";
  EXPECT_NE(std::string::npos, capture.Text().find("PlayerCtrlBehavior")) << capture.Text();
}

TEST_F(PlayerCtrlBehaviorTest, InitFillsTheBaseConfiguresTheAIAndMakesTheTwoChildren) {
  // Sent without any focus, so the behaviour is set up but not active: the state stays inactive
  // and there is no current behaviour.
  Kit().SendValues(m_behavior, "command_init(entity)", EntityRef(m_hero));
  // Behavior's command_init ran first: the four references.
  EXPECT_EQ(m_hero, Ref(m_behavior, "m_eCharacterRoot"));
  EXPECT_EQ(m_perception, Ref(m_behavior, "m_ePerception"));
  EXPECT_EQ(m_handler, Ref(m_behavior, "m_eBehaviorHandler"));
  EXPECT_EQ(m_brain, Ref(m_behavior, "m_eAIBrain"));
  EXPECT_EQ(m_aiDef, Ref(m_handler, "m_eAIDef")) << "the definition registered for the hero's character type";
  // The path of the value: the hero's type 1 picks entry 1 of the definition list, and that
  // definition's visual range of 17.5 ends up in the brain.
  EXPECT_FLOAT_EQ(17.5f, Kit().Property<float>(m_brain, "maxVisibilityDistance"));
  Entity* follow = Ref(m_behavior, "m_eFollowPivotBehavior");
  Entity* use = Ref(m_behavior, "m_eUseBehavior");
  ASSERT_TRUE(follow && use);
  // The written children, each told the hero.
  EXPECT_STREQ("FollowPivotBehavior", follow->GetType()->GetScript()->GetName().CStr());
  EXPECT_STREQ("UseBehavior", use->GetType()->GetScript()->GetName().CStr());
  EXPECT_EQ(m_hero, Ref(follow, "m_eCharacterRoot"));
  EXPECT_EQ(m_hero, Ref(use, "m_eCharacterRoot"));
  EXPECT_EQ(m_behavior, CastToNodeClass(follow)->GetParent());
  EXPECT_EQ(m_behavior, CastToNodeClass(use)->GetParent());
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(nullptr, Ref(m_behavior, "m_eCurrentBehavior"));
  // Clear: the base's, then the children go.
  Kit().ClearLog();
  Kit().Send(m_behavior, "command_clear");
  EXPECT_EQ(0, Kit().CountReceived(follow, "command_clear")) << "the children are deleted without a message";
  EXPECT_EQ(0, Kit().CountReceived(use, "command_clear"));
  for (const char* reference : {"m_eCharacterRoot", "m_ePerception", "m_eBehaviorHandler", "m_eAIBrain"})
    EXPECT_EQ(nullptr, Ref(m_behavior, reference)) << "Behavior's command_clear: " << reference;
  EXPECT_EQ(nullptr, Ref(m_behavior, "m_eFollowPivotBehavior"));
  EXPECT_EQ(nullptr, Ref(m_behavior, "m_eUseBehavior"));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// Follows one use from request to end: the request only fills the record and hands over the
// trigger, the next frame gives the child focus and locks the player, and the child's stopping
// undoes both.
TEST_F(PlayerCtrlBehaviorTest, AForcedUseIsTakenOverOneFrameLaterAndEndsWithItsChild) {
  Focus();
  Entity* trigger = m_kit->Make("TriggerUse", "lever", "PivotNode");
  Entity* player = m_kit->Make("PlayerCtrl", "playerCtrl");
  ASSERT_TRUE(trigger && player);
  Set(trigger, "worldPos", Vector(0.3f, 0.0f, 0.0f));
  Set(m_hero, "m_ePlayerCtrl", player);
  // The name shows up as the argument in the logged lock and unlock lines, which is how the test
  // knows who asked for the lock.
  Kit().SetPropertyValue(m_use, "name", "use");
  // Keeps the lever unused so that the use goes on until the test changes the answer to true.
  characterrootdoubles::Answers<bool>()["lever.command_is_used"] = false;
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef());
  EXPECT_EQ(Lines(), Children()) << "a null trigger does nothing";
  // Read before the request and with no frame in between, so that the expected stop time is
  // exactly this clock plus 30.
  const float now = Kit().Property<float>(m_kit->Library(24), "worldLibDoubleGameClock");
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(trigger));
  EXPECT_EQ((Lines{"UseBehavior: command_set_use_trigger"}), Children());
  EXPECT_EQ(trigger, Ref(m_use, "_eUseTrigger"));
  EXPECT_EQ(kUse, Forced("state"));
  EXPECT_EQ(8, Forced("mask"));
  EXPECT_FLOAT_EQ(now + 30.0f, StopTime());
  EXPECT_EQ(nullptr, ForcedBehavior()) << "not taken over yet";
  EXPECT_EQ(kInactive, State());
  Clear();
  Frame();
  EXPECT_EQ(Lines{"UseBehavior: command_got_focus"}, Children());
  EXPECT_EQ(kUse, State());
  EXPECT_EQ(m_use, ForcedBehavior());
  EXPECT_EQ((Lines{"playerCtrl: command_lock_player(use)"}), characterrootdoubles::LogOf({"command_lock_player"}))
      << "the hero's player control is locked while the use runs";
  // While the child walks, waits and uses the lever nothing changes; when it
  // stops, the state ends.
  Clear();
  // Waits at most 30 frames, one second, for the hero to reach and trigger the lever; if he never
  // does, the comparison below fails instead of the loop hanging.
  for (int i = 0; i < 30 && characterrootdoubles::LogOf({"command_trigger_use_condition"}).empty(); ++i) Frame();
  EXPECT_EQ(Lines{"lever: command_trigger_use_condition(hero,true)"},
            characterrootdoubles::LogOf({"command_trigger_use_condition"}));
  EXPECT_EQ(Lines(), Children());
  EXPECT_EQ(kUse, State());
  characterrootdoubles::Answers<bool>()["lever.command_is_used"] = true;
  for (int i = 0; i < 5 && State() == kUse; ++i) Frame();
  EXPECT_EQ(Lines{"UseBehavior: command_lost_focus"}, Children());
  // Both messages are asked for since the last Clear, so a second lock during the use would show
  // up here as well as a missing unlock.
  EXPECT_EQ((Lines{"playerCtrl: command_unlock_player(use)"}),
            characterrootdoubles::LogOf({"command_lock_player", "command_unlock_player"}));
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
  // Done after the takeover, so the test covers a running child losing its focus, not merely a
  // request being ignored.
  Set(m_hero, "m_nHealth", 0.0f);
  Clear();
  Frame();
  EXPECT_EQ(Lines{"UseBehavior: command_lost_focus"}, Children());
  EXPECT_EQ(kInactive, State());
}

TEST_F(PlayerCtrlBehaviorTest, FollowingAPivotRaisesTheDistanceAndTheSamePivotTwiceChangesNothing) {
  Focus();
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  Entity* other = Pivot("other", Vector(0.0f, 0.0f, -10.0f));
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(), 2.0f, true);
  EXPECT_EQ(Lines(), Children()) << "a null pivot does nothing";
  // The distance of 0.3 is stored as 0.6, whereas the 1.5 sent further down is kept as it is.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 0.3f, true);
  EXPECT_EQ(Lines{"FollowPivotBehavior: command_set_target"}, Children());
  EXPECT_EQ(pivot, Ref(m_follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(0.6f, Kit().Property<float>(m_follow, "_nFollowPivotDistance"));
  EXPECT_EQ(kFollowPivot, Forced("state"));
  Frame();
  ASSERT_EQ(kFollowPivot, State());
  // The first frame hands the focus to the child; this second one lets it start walking before it
  // is asked.
  Frame();
  ASSERT_TRUE(Running(m_follow)) << "walking to the pivot 10 m away";
  // The same pivot again while following: nothing, not even the distance.
  Clear();
  // Distance and alignment both differ from the stored 0.6 and true, so any write to the child
  // would be visible.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 3.0f, false);
  Frame();
  EXPECT_EQ(Lines(), Children());
  EXPECT_FLOAT_EQ(0.6f, Kit().Property<float>(m_follow, "_nFollowPivotDistance"));
  EXPECT_TRUE(Kit().Property<bool>(m_follow, "_tAlignToZAxis"));
  // Another pivot: the running forced state ends (the child loses focus),
  // the new target is set and taken over in the next frame.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(other), 1.5f, false);
  EXPECT_EQ((Lines{"FollowPivotBehavior: command_lost_focus", "FollowPivotBehavior: command_set_target"}), Children());
  EXPECT_EQ(other, Ref(m_follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(1.5f, Kit().Property<float>(m_follow, "_nFollowPivotDistance"));
  EXPECT_FALSE(Kit().Property<bool>(m_follow, "_tAlignToZAxis"));
  // Ending the old state leaves the invalid state, not the inactive one, until the next frame
  // judges the new record.
  EXPECT_EQ(kInvalid, State());
  Frame();
  EXPECT_EQ(kFollowPivot, State());
  EXPECT_EQ(m_follow, ForcedBehavior());
}

TEST_F(PlayerCtrlBehaviorTest, StoppingWithoutAFocusedChildOnlyClearsTheRecord) {
  Focus();
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(m_kit->MakeNode("Node", "lever")));
  // No frame has run since the request, so the use child has its trigger but not the focus. That
  // is why stopping must send it no command_lost_focus.
  Clear();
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
  Clear();
  Kit().Send(m_behavior, "command_lost_focus");
  EXPECT_EQ(Lines{"UseBehavior: command_lost_focus"}, Children());
  EXPECT_EQ(kInactive, State());
  // No longer active: a new request is not taken over.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(Pivot("p", Vector(0.0f, 0.0f, 10.0f))),
                   1.0f, true);
  // Three frames would be plenty for a takeover if the behaviour were still active, as an active
  // one needs just one.
  m_kit->StepFrames(3, kFrame);
  EXPECT_EQ(kInactive, State());
  // Focus again: inactive at first, the request taken over after the delay.
  Kit().Send(m_behavior, "command_got_focus");
  Frame();
  EXPECT_EQ(kInactive, State());
  // Together with the frame above this makes 13 frames, about 0.43 s, beyond the delay of 0.3 s.
  // The request made while unfocused has stayed in the record and is now taken over.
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
  // Puts a line into the box first, so the expected texts also prove that the view is appended and
  // does not replace what is there.
  auto view = [&](int32_t indentation) {
    Kit().SetPropertyValue(box, "text", "old\n");
    Kit().SendValues(m_behavior, "command_fill_debug_view(entity,integer)", EntityRef(box), indentation);
    return Kit().TextProperty(box, "text");
  };
  // With an indentation of 3 the title gets 3 blanks and the details 3 + 2 = 5. With no child
  // focused, -1 stands where the session id would be.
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
  // Copied into a std::string before the cell is destroyed below, since the cell's text must not
  // be used after that; a null text becomes an empty string, which the assertion then catches.
  const std::string debugName = GetCellText(name) ? GetCellText(name) : "";
  if (name[0]) g_stringType->DestroyValue(name);
  ASSERT_NE("", debugName);
  // Ten metres away, so the hero is still walking after four frames and the child's view reports
  // its walker as running.
  Kit().SendValues(m_behavior, "command_use(entity)", EntityRef(Pivot("lever", Vector(0.0f, 0.0f, 10.0f))));
  m_kit->StepFrames(4, kFrame);
  ASSERT_EQ(kUse, State());
  Clear();
  // The use child's own view: its name, its walker's flag, the walker 4 deeper.
  const std::string text = view(-3);
  // Position 0 means the text begins with this; what follows is left open. At -3 the title gets no
  // blanks and the details just their own two, but the child is handed the raw sum: -3 + 8 = 5
  // blanks, and its walker 5 + 4 = 9.
  EXPECT_EQ(0u, text.find("old\n"
                          "Player controlled (Health 42.500000) \n"
                          "  TargetLockEntity: " + debugName + "\n"
                          "  State: PLAYER_AI_STATES___USE (" + std::to_string(m_use->GetSessionID()) + ") \n"
                          "     UseBehavior       FollowPivot is running: true\n"
                          "         FollowPivotBehavior: \n"))
      << text;
  // The walker's part of the view is therefore written through the use child; the behaviour's own
  // follow child is not asked.
  EXPECT_EQ(Lines{"UseBehavior: command_fill_debug_view"}, Children());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

}  // namespace
