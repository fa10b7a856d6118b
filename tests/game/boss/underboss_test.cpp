// The boss's behaviours, each in its namespace below. First the behaviour
// root (Underboss 325) on a written CharacterRoot with
// the written behaviour handler, perception, AI library and boss definition
// (registered for type 25), its scripted brain, the written BehaviorIdle and
// the written combat behaviour (its phases the kit's doubles). Focus changes
// are read from the messages the sub-behaviours received, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace underboosroottest {

using Lines = std::vector<std::string>;
// Seconds per frame. The frame counts in the tests below are chosen against it, so changing it
// shifts every wait they check.
const float kFrame = 0.1f;

// Starts from the members every behaviour inherits, marks those that module 325 supplies itself,
// and appends the ones only it has. The marking goes by position, so a change in the order of
// BehaviorInheritedMembers must be followed here.
std::vector<ExpectedMember> UnderbossRootMembers() {
  const int own = 325;
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  for (int i : {0, 1, 3, 5, 6, 14, 15}) members[i].ownerModule = own;
  members[0].params = {"prefix:string", "s:string", "i:integer"};
  const std::vector<ExpectedMember> mine = {
      {"command_get_combat_behaviour:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, own},
      {"StateActive", EXPECT_STATE, 1, {"iwantedstate:integer"}, -1, 0, own},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 25, 0x7b0a5557u, own},
      {"SetState", EXPECT_FUNCTION, 1, {"iNewState:integer"}, -1, 0, own},
      {"Evaluate", EXPECT_FUNCTION, 1, {"<return>:integer"}, -1, 0, own},
      {"command_attacker_failed_combo(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0, own},
      {"command_attacker_finished_combo(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0, own},
      {"command_hit_by(damStruct:characterdamagestruct)", EXPECT_HANDLER, 3, {"damStruct:CharacterDamageStruct"}, 0, 0, own},
      {"command_delay", EXPECT_HANDLER, 3, {}, 0, 0, own},
  };
  members.insert(members.end(), mine.begin(), mine.end());
  return members;
}

// The expected registration of module 325. CheckRegisteredModule(325) compares the real one with
// it and returns one text per difference, so the test expects an empty list.
REGISTRATION_TABLE(325) {
  return {{"Underboss", 325, "Node", "Behavior", false, true},
          BehaviorProperties({{"_eIdleBehavior", "Entity", nullptr, nullptr, 0},
                              {"_eCombatBehavior", "Entity", nullptr, nullptr, 0},
                              {"_eCurrentBehavior", "Entity", nullptr, nullptr, 0},
                              {"_iState", "integer", nullptr, nullptr, 0},
                              {"_ForcedState", "ForcedStateData", nullptr, nullptr, 0}}),
          UnderbossRootMembers()};
}

// Holds a boss with its behaviour root and the two sub-behaviours that root creates. The
// definition list and the character type must be in place before the root is made, because the
// root looks up its AI definition while it initialises.
class UnderbossRootTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartWorld());
    m_def = m_kit->Make("UnderbossDef", "boss def");
    Set(m_def, "m_nVisualRange", 30.0f);
    ScriptFunctionLocal<ScriptList<EntityRef>> defs;
    // Type 25 is used as a zero-based index, so 26 entries are the fewest that hold it. The other
    // entries stay null.
    defs.Get().Resize(26);
    defs.Get()[25] = EntityRef(m_def);
    Kit().SetPropertyValue(m_kit->Library(27), "g_eAiDefList", defs.Get());
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    Set(m_boss, "_iCharacterType", 25);
    // 0 is the passive mind and 1 the aggressive one. The tests switch to 1 when they want the
    // boss to fight.
    Set(m_boss, "m_iStateOfMind", 0);
    // The phase that fights restores the boss's full health from its definition.
    Entity* characterDef = m_kit->Make("CharacterDef", "boss character def");
    Set(characterDef, "m_nmaxhealth", 100.0f);
    Set(m_boss, "m_eCharacterDef", characterDef);
    m_root = MakeBehaviour("Underboss", "root", m_handler, m_boss);
    ASSERT_TRUE(m_root);
    // Both sub-behaviours are made by the root itself, so they can be read from it only after
    // MakeBehaviour.
    m_idle = Ref(m_root, "_eIdleBehavior");
    m_combat = Ref(m_root, "_eCombatBehavior");
    ASSERT_TRUE(m_idle && m_combat);
  }
  int32_t State() { return Kit().Property<int32_t>(m_root, "_iState"); }
  Entity* Current() { return Ref(m_root, "_eCurrentBehavior"); }
  // The focus messages the two sub-behaviours received since the kit's log
  // was cleared, in order.
  Lines FocusLines() {
    // Picks the focus messages out of the kit's log by signature id and drops those sent to other
    // receivers. The log's order is kept, which is what lets the tests prove that one behaviour
    // loses the focus before the other gets it.
    Lines lines;
    const uint32_t got = ScriptSignatureId("command_got_focus"), lost = ScriptSignatureId("command_lost_focus");
    for (const RecordedMessage& m : Kit().GetLog()) {
      if (m.receiver != m_idle && m.receiver != m_combat) continue;
      const std::string who = m.receiver == m_idle ? "idle" : "combat";
      if (m.messageId == got) lines.push_back(who + " got");
      if (m.messageId == lost) lines.push_back(who + " lost");
    }
    return lines;
  }
  void Frames(int n) { m_kit->StepFrames(n, kFrame); }

  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_root = nullptr;
  Entity* m_idle = nullptr;
  Entity* m_combat = nullptr;
};

// Creating the root is enough to make both sub-behaviours and hand them the boss, but no state is
// chosen until the root gets the focus.
TEST_F(UnderbossRootTest, InitialisationMakesBothSubBehavioursAndStartsWithoutFocus) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(325));
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptByModuleIndex(325)));
  EXPECT_EQ(std::vector<std::string>(), CheckEnumValues({{"UNDERBOSS_STATES", "UNDERBOSS_STATES___INVALID", 0},
                                                         {"UNDERBOSS_STATES", "UNDERBOSS_STATES___IDLING", 1},
                                                         {"UNDERBOSS_STATES", "UNDERBOSS_STATES___COMBAT", 2}}));
  EXPECT_EQ("BehaviorIdle", Kit().TextProperty(m_idle, "script"));
  EXPECT_EQ("UnderbossCombat", Kit().TextProperty(m_combat, "script"));
  EXPECT_EQ(m_boss, Ref(m_idle, "m_eCharacterRoot"));
  EXPECT_EQ(m_boss, Ref(m_combat, "m_eCharacterRoot"));
  EXPECT_EQ(0, State());
  EXPECT_EQ(nullptr, Current());
  // The handler was made without a definition. The root found this one under the boss's type and
  // stored it there.
  EXPECT_EQ(m_def, Ref(m_handler, "m_eAIDef"));
  // The 30 is m_nVisualRange of the definition, passed on to the boss's brain.
  EXPECT_FLOAT_EQ(30.0f, Number(Ref(m_boss, "m_eAIBrain"), "maxVisibilityDistance"));
  ValueCell cells[2] = {};
  Kit().Send(m_root, "command_get_combat_behaviour:entity", cells);
  EXPECT_EQ(m_combat, static_cast<Entity*>(GetCellPointer(cells)));
}

// Types past either end of the 26-entry list are tried: 40 lies above it and -3 below. The missing
// definition must not stop the root from being built.
TEST_F(UnderbossRootTest, ACharacterTypeOutsideTheListSetsUpNoVisibilityAndIsLogged) {
  Entity* other = MakeCharacter("stranger", Vector(4.0f, 0.0f, 0.0f), m_handler, "stranger brain");
  Set(other, "_iCharacterType", 40);
  Entity* brain = Ref(other, "m_eAIBrain");
  const float before = Number(brain, "maxVisibilityDistance");
  // The capture has to exist before the root is made, since the message is written during
  // initialisation.
  LogCapture log;
  Entity* root = MakeBehaviour("Underboss", "stranger root", m_handler, other);
  ASSERT_TRUE(root);
  EXPECT_FLOAT_EQ(before, Number(brain, "maxVisibilityDistance"));
  EXPECT_NE(std::string::npos, log.Text().find("character type 40 has no AI definition entry")) << log.Text();
  EXPECT_TRUE(Ref(root, "_eIdleBehavior") && Ref(root, "_eCombatBehavior"));
  // The captured text keeps growing, so the second search looks for the number -3, which the first
  // message does not contain.
  Set(other, "_iCharacterType", -3);
  EXPECT_TRUE(MakeBehaviour("Underboss", "negative root", m_handler, other));
  EXPECT_NE(std::string::npos, log.Text().find("character type -3")) << log.Text();
}

// The focus always starts the boss idle, whatever its mind, and only a later evaluation may move
// it to combat. After that first wait, a change of mind takes effect within a single frame.
TEST_F(UnderbossRootTest, IdleComesFirstAndTheAggressiveBossFightsAfterAFifthOfASecondAndAHalf) {
  Set(m_boss, "m_iStateOfMind", 1);
  Kit().ClearLog();
  Focus(m_root);
  EXPECT_EQ(1, State());
  EXPECT_EQ(m_idle, Current());
  EXPECT_EQ((Lines{"idle got"}), FocusLines());
  Frames(2);  // 0.2 s: still waiting
  EXPECT_EQ(1, State());
  // Four frames make 0.4 s in all, clear of the 0.3 s limit, so rounding in the summed frame times
  // cannot decide the result.
  Frames(2);  // past 0.3 s: evaluated
  EXPECT_EQ(2, State());
  EXPECT_EQ(m_combat, Current());
  EXPECT_EQ((Lines{"idle got", "idle lost", "combat got"}), FocusLines());
  // Passive again: combat loses the focus before idle gets it.
  Kit().ClearLog();
  Set(m_boss, "m_iStateOfMind", 0);
  Frames(1);
  EXPECT_EQ((Lines{"combat lost", "idle got"}), FocusLines());
  // The same state again sends nothing.
  Kit().ClearLog();
  Frames(3);
  EXPECT_EQ(Lines(), FocusLines());
  // Calling SetState directly with the state already held shows that SetState itself ignores a
  // repeat, not just the evaluation that normally calls it.
  Kit().CallFunctionValues(m_root, "SetState", 1);
  EXPECT_EQ(Lines(), FocusLines());
}

// Checks what outranks the state of mind: no health leaves the boss without any behaviour, and a
// forced state replaces the one the mind would choose. In between it checks what the root does
// with messages when it has nobody to pass them to.
TEST_F(UnderbossRootTest, NoHealthDropsEveryBehaviourAndAForcedStateWins) {
  Set(m_boss, "m_iStateOfMind", 1);
  Focus(m_root);
  Frames(4);
  ASSERT_EQ(2, State());
  Kit().ClearLog();
  Set(m_boss, "m_nHealth", 0.0f);
  Frames(1);
  EXPECT_EQ(0, State());
  EXPECT_EQ(nullptr, Current());
  EXPECT_EQ((Lines{"combat lost"}), FocusLines());
  // Without a current behaviour, attacks are said to succeed and messages are dropped.
  ValueCell cells[3] = {};
  // The reply starts as false, so a true afterwards can only come from the root's handler.
  CellTraits<bool>::Write(cells, false);
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_boss));
  Kit().Send(m_root, "command_is_attack_successful(entity):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  Kit().ClearLog();
  Kit().SendValues(m_root, "command_when_attacked(entity)", EntityRef(m_boss));
  // The two counts are added, so zero means that neither sub-behaviour heard the attack.
  EXPECT_EQ(0, Kit().CountReceived(m_idle, "command_when_attacked(entity)") + Kit().CountReceived(m_combat, "command_when_attacked(entity)"));
  // Health back: the next evaluation picks combat again.
  Set(m_boss, "m_nHealth", 50.0f);
  Frames(1);
  EXPECT_EQ(2, State());
  // A forced idle state (until game time 100) beats the aggressive mind.
  ForcedStateData forced = Kit().Property<ForcedStateData>(m_root, "_ForcedState");
  forced.iForcedState() = 1;
  // The test steps only 0.7 s in all, so the stop time is far from reached when the state is
  // checked.
  forced.nForcedStateStopTime() = 100.0f;
  forced.iForcedStateStopCriteriaBitMask() = 2;
  Frames(1);
  EXPECT_EQ(1, State());
  EXPECT_EQ(m_idle, Current());
  // The forwarded messages reach the current behaviour unchanged.
  Kit().ClearLog();
  Kit().SendValues(m_root, "command_when_attacked(entity)", EntityRef(m_boss));
  Kit().SendValues(m_root, "command_react_to_attack(entity)", EntityRef(m_boss));
  Kit().SendValues(m_root, "command_attacker_failed_combo(entity)", EntityRef(m_boss));
  Kit().SendValues(m_root, "command_attacker_finished_combo(entity)", EntityRef(m_boss));
  Kit().Send(m_root, "command_delay");
  // A count of exactly one for each message also rules out a message being passed on twice.
  for (const char* message : {"command_when_attacked(entity)", "command_react_to_attack(entity)", "command_attacker_failed_combo(entity)",
                              "command_attacker_finished_combo(entity)", "command_delay"}) {
    EXPECT_EQ(1, Kit().CountReceived(m_idle, message)) << message;
  }
}

// Losing the focus clears the state, so a regained focus starts from idle and the wait before
// combat runs again in full.
TEST_F(UnderbossRootTest, LosingFocusDropsTheSubBehaviourAndRegainingStartsIdleAgain) {
  Set(m_boss, "m_iStateOfMind", 1);
  Focus(m_root);
  Frames(4);
  Kit().ClearLog();
  LoseFocus(m_root);
  EXPECT_EQ(0, State());
  EXPECT_EQ((Lines{"combat lost"}), FocusLines());
  LoseFocus(m_root);  // at the root: ignored
  // The log was not cleared in between, so the same single line shows that the second loss sent
  // nothing more.
  EXPECT_EQ((Lines{"combat lost"}), FocusLines());
  Focus(m_root);
  EXPECT_EQ(1, State()) << "idle first even for an aggressive boss";
  Frames(4);
  EXPECT_EQ(2, State());
}

// The root has had no focus here, so the view reports no current behaviour. The health of 87.26 is
// rounded to one decimal, and the 2 that is sent appears as the two spaces before the name.
TEST_F(UnderbossRootTest, TheDebugViewWritesItsLinesExactly) {
  Entity* box = m_kit->MakeNode("TextBox", "debug box");
  ASSERT_TRUE(box);
  Set(m_boss, "m_nHealth", 87.26f);
  Kit().SendValues(m_root, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
  EXPECT_EQ("  Underboss (Health 87.3) \n"
            "    Mind: STATE_OF_MIND___PASSIVE\n"
            "    TargetLockEntity: none\n"
            "    State: UNDERBOSS_STATES___INVALID (-1) \n"
            "    No current behavior \n",
            Kit().TextProperty(box, "text"));
}

}  // namespace underboosroottest

// The boss's footwork (UnderbossMovement 334) on a written CharacterRoot
// with the written behaviour handler, perception, boss definition and
// global AI parameters, its scripted brain (agent writes logged) and an
// animation control stand-in whose velocity the test sets and which counts
// the actions fired at it. What the character was told is read from its
// preferred headings and speed.
namespace underbossmovementtest {

using Lines = std::vector<std::string>;
// The values are far enough apart to tell the chosen speed from the result alone: 3 for running, 1
// for walking, 0.5 for half the walking speed and 0.25 for idling.
const float kWalk = 1.0f, kFull = 3.0f, kIdle = 0.25f;
const float kPi = 3.14159265f;

// The expected registration of module 334, built on the inherited members like the table for 325.
// Only three of them are the module's own here, again picked by position.
REGISTRATION_TABLE(334) {
  const int own = 334;
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  for (int i : {0, 1, 15}) members[i].ownerModule = own;
  members[0].params = {"nheadingtotarget:number", "nmoveheading:number", "nfaceheading:number", "nspeed:number",
                       "twayfindmove:truth",      "tdofastinterpolate:truth", "nangle:number",   "nangle:number",
                       "prefix:string",           "s:string"};
  // The spelling "defaut" is part of the message's signature. This entry and the call in Move must
  // both keep it, or the message would not be found.
  members.push_back({"command_defaut_movement(eTarget:entity,nDistToTarget:number):number", EXPECT_HANDLER, 3, {"eTarget:Entity", "nDistToTarget:number", "<return>:number"}, 0, 0, own});
  members.push_back({"IsTargetFleeing", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:truth"}, -1, 0, own});
  return {{"UnderbossMovement", 334, "Node", "Behavior", false, false},
          BehaviorProperties({{"_nStepBackTimer", "number", "0.000000", nullptr, 0},
                              {"_tDebugRender", "truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 0},
                              {"_sMovement", "string", nullptr, "control=string", 0}}),
          members};
}

// The animation control stand-in: its velocity, and the actions fired.
struct MoveAnimProbe : ScriptModule<MoveAnimProbe> {};
const MoveAnimProbe::Property<bool> kMoveProbeForceUpdate{"m_tforceupdate:truth", nullptr, nullptr, 3};
const MoveAnimProbe::Property<Vector> kMoveProbeVelocity{"probeVelocity:vector", nullptr, nullptr, 3};
// The list is static and so outlives a single test, which is why SetUp empties it.
std::vector<int32_t>& FiredActions() {
  static std::vector<int32_t> fired;
  return fired;
}
constexpr ScriptMessage<Vector()> kMoveProbeGetVelocity{"command_get_velocity:vector"};
constexpr ScriptMessage<void(int32_t)> kMoveProbeFire{"command_fire_action(iAction:integer)"};
// The body does nothing but wait, so the probe acts only through its handlers: it answers with the
// velocity the test has set and notes every action fired at it.
struct MoveAnimProbeRoot : MoveAnimProbe::Block<MoveAnimProbeRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnVelocity(ScriptReply<Vector> out) { out = Property(kMoveProbeVelocity).Get(); }
  void OnFire(int32_t iAction) { FiredActions().push_back(iAction); }
};
Script* RegisterMoveAnimProbe(int index) {
  return RegisterScriptModule<MoveAnimProbe>(ScriptModuleHeader("MoveAnimProbe", index).Base("Node"),
                                             {RootBlock<MoveAnimProbeRoot>(), On<&MoveAnimProbeRoot::OnVelocity>(kMoveProbeGetVelocity),
                                              On<&MoveAnimProbeRoot::OnFire>(kMoveProbeFire)});
}
// The module index the probe takes over in the kit. It must differ from the indices these tests
// rely on, such as 27 for the library and 334 for the movement itself.
const int kMoveAnimProbeIndex = 296;

// Puts the boss at the origin with the hero ahead of it on the z axis, so that a single number,
// the distance, decides what the movement does. Each test calls Move and then reads the returned
// speed, the decision text and what the character and its brain were told.
class UnderbossMovementTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    FiredActions().clear();
    // The override goes in through the start callback, because the probe must be registered before
    // it can be made by name below.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { kit.OverrideModule(kMoveAnimProbeIndex, &RegisterMoveAnimProbe); }));
    Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
    Set(globals, "g_nFullSpeed", kFull);
    Set(globals, "g_nWalkSpeed", kWalk);
    Set(globals, "g_nIdleSpeed", kIdle);
    // Together with the two distances of the definition this makes the bands: beyond 2 the boss
    // runs, down to just above 1.5 it walks, down to just above 1 it stops, and at 1 or less it
    // steps back.
    Set(globals, "m_nMeleeMaxDistance", 2.0f);
    Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
    m_def = m_kit->Make("UnderbossDef", "boss def");
    Set(m_def, "m_nAttackDistance", 1.5f);
    Set(m_def, "m_nMinDistanceToTarget", 1.0f);
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    // No Underboss root exists in this fixture to look up the definition, so it is given to the
    // handler directly.
    Set(m_handler, "m_eAIDef", m_def);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    m_anim = m_kit->Make("MoveAnimProbe", "boss anim");
    Set(m_boss, "m_eAnimationCtrl", m_anim);
    Set(m_boss, "m_nFaceHeading", 0.0f);  // facing +z, where the hero stands
    m_hero = MakeCharacter("hero", Vector(0.0f, 0.0f, 6.0f), nullptr, "hero brain");
    m_movement = MakeBehaviour("UnderbossMovement", "movement", m_handler, m_boss);
    ASSERT_TRUE(m_def && m_boss && m_anim && m_hero && m_movement);
  }
  // Asks for one movement decision. The hero is moved as well, so its real position and the
  // distance passed in agree. No time passes here; a test that needs time steps the kit itself.
  float Move(float distance) {
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, distance));
    ValueCell cells[4] = {};
    // Cell 0 takes the reply and the arguments follow it. It starts at -1, a speed no test
    // expects, so an unanswered message cannot look like a valid 0.
    CellTraits<float>::Write(cells, -1.0f);
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_hero));
    CellTraits<float>::Write(cells + 2, distance);
    // The message is sent with the parameter types alone, while it is registered with their names
    // too. Both forms reach the same handler.
    Kit().Send(m_movement, "command_defaut_movement(entity,number):number", cells);
    return CellTraits<float>::Read(cells);
  }
  std::string Decision() { return Kit().TextProperty(m_movement, "_sMovement"); }
  Lines BrainWrites() { return LogStartingWith("boss brain: agentType"); }

  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_anim = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_movement = nullptr;
};

// Walks through the bands from far to near, including the exact borders at 2.0 and 1.5, which
// belong to the nearer band. At 6 and 4 the decision text is the same but the speed differs.
TEST_F(UnderbossMovementTest, TheDistanceBandsChooseSpeedAndPathFollowing) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(334));
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptByModuleIndex(334)));
  struct Case {
    float distance, speed;
    const char* decision;
    bool pathFollowing;
  };
  const Case cases[] = {
      {6.0f, kFull, "Run after target", true},       {4.0f, kWalk, "Run after target", true},
      {2.0f, kWalk * 0.5f, "Walk towards target", true},  // exactly at melee: walks
      {1.8f, kWalk * 0.5f, "Walk towards target", true},  {1.5f, kIdle, "Stop", false},  // exactly at attack: stops
      {1.2f, kIdle, "Stop", false},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the comparison below also proves that agentType is written exactly
    // once per decision.
    characterrootdoubles::Log().clear();
    EXPECT_FLOAT_EQ(c.speed, Move(c.distance)) << c.distance;
    EXPECT_EQ(c.decision, Decision()) << c.distance;
    EXPECT_FLOAT_EQ(c.speed, MoveSpeedOf(m_boss)) << c.distance;
    EXPECT_EQ((Lines{std::string("boss brain: agentType=") + (c.pathFollowing ? "1" : "0")}), BrainWrites()) << c.distance;
    const Lines goals = LogStartingWith("boss brain: gotoPos");
    // The goal's text is built from a whole number here, so only 6, 4 and 2 can be compared and
    // 1.8 is left out. The expected goal lies 1 above the hero's position.
    if (c.pathFollowing && c.distance == std::floor(c.distance)) {
      EXPECT_EQ((Lines{"boss brain: gotoPos=(0,1," + std::to_string(static_cast<int>(c.distance)) + ")"}), goals);
    }
    if (!c.pathFollowing) {
      EXPECT_EQ(Lines(), goals) << c.distance;
    }
  }
  // Any speed of 0.5 or more clears the lock entity; below keeps it.
  Set(m_boss, "m_eTargetLockEntity", m_hero);
  Move(1.2f);
  EXPECT_EQ(m_hero, Ref(m_boss, "m_eTargetLockEntity"));
  // At 1.8 the speed is 1 * 0.5 = 0.5, exactly on the limit, so the lock goes. At 1.2 it was 0.25
  // and the lock stayed.
  Move(1.8f);
  EXPECT_EQ(nullptr, Ref(m_boss, "m_eTargetLockEntity"));
}

// Stepping back ends only when two things hold: more than half a second has passed and the boss
// has become slow. The loop meets the first alone, and lowering m_nMoveSpeed then adds the second.
TEST_F(UnderbossMovementTest, TooCloseStepsBackFiringTheStepActionAndStopsOnceSlowedAfterHalfASecond) {
  // Facing away from the target (the way back lies ahead): the step action,
  // away from the target; not attacking, the boss turns to face it first.
  Set(m_boss, "m_nFaceHeading", kPi);
  Set(m_boss, "m_nMoveSpeed", 1.0f);
  EXPECT_FLOAT_EQ(0.0f, Move(1.0f)) << "exactly at the minimum distance it steps back, turning first";
  EXPECT_EQ("Step back", Decision());
  EXPECT_EQ((std::vector<int32_t>{26}), FiredActions());
  // The heading may come out as pi or -pi, which are the same direction, so only its size is
  // compared.
  EXPECT_NEAR(kPi, std::fabs(MoveHeadingOf(m_boss)), 1e-4f) << "away from the target";
  EXPECT_NEAR(0.0f, FaceHeadingOf(m_boss), 1e-4f);
  EXPECT_EQ((Lines{"boss brain: agentType=0"}), BrainWrites());
  // Six steps of 0.1 s bring the timer to about 0.6, past the half second, while the speed is
  // still 1.
  for (int frame = 0; frame < 6; ++frame) {
    m_kit->Step(0.1f);
    Move(0.5f);
  }
  EXPECT_EQ("Step back", Decision()) << "still moving at 1.0";
  EXPECT_GT(Number(m_movement, "_nStepBackTimer"), 0.5f);
  Set(m_boss, "m_nMoveSpeed", 0.5f);
  m_kit->Step(0.1f);
  Move(0.5f);
  EXPECT_EQ("Stop", Decision());
  // One call before the loop, six in it and one after it make eight, so the action was also fired
  // by the call that decided to stop.
  EXPECT_EQ(8u, FiredActions().size());
  // Another band resets the timer.
  Move(1.8f);
  // The timer goes back to zero as soon as another band is chosen, so a later step back counts its
  // half second afresh.
  EXPECT_FLOAT_EQ(0.0f, Number(m_movement, "_nStepBackTimer"));
  // Facing the target: keep facing it, idle speed at once, no step action.
  FiredActions().clear();
  Set(m_boss, "m_nFaceHeading", 0.0f);
  EXPECT_FLOAT_EQ(kIdle, Move(0.5f));
  EXPECT_EQ(std::vector<int32_t>(), FiredActions());
  EXPECT_NEAR(0.0f, MoveHeadingOf(m_boss), 1e-5f);
  EXPECT_FLOAT_EQ(kIdle, MoveSpeedOf(m_boss));
}

// The facing error is checked first at rest and then while sliding, and in both cases the boss
// must not set off before it has turned. With the error gone, the steering and the reachability of
// the target are checked.
TEST_F(UnderbossMovementTest, ABossFacingOffTurnsFirstAndAFastOneFollowsTheSteering) {
  // Facing error 0.4: speed 0, turning to the target heading at once.
  Set(m_boss, "m_nFaceHeading", 0.4f);
  EXPECT_FLOAT_EQ(0.0f, Move(6.0f));
  EXPECT_NEAR(0.0f, FaceHeadingOf(m_boss), 1e-5f);
  // Still sliding (animation speed above 0.3): a fifth of the error.
  Set(m_anim, "probeVelocity", Vector(0.0f, 0.0f, 0.5f));
  EXPECT_FLOAT_EQ(0.0f, Move(6.0f));
  // No frame passes between the two moves, so the boss still faces 0.4 and only the wanted heading
  // changes. A fifth of 0.4 is 0.08, which leaves 0.32.
  EXPECT_NEAR(0.4f - 0.08f, FaceHeadingOf(m_boss), 1e-5f);
  // Fast (animation speed 1 or more): the brain's steering gives the move heading.
  Set(m_boss, "m_nFaceHeading", 0.0f);
  Set(m_anim, "probeVelocity", Vector(0.0f, 0.0f, 1.0f));
  Set(Ref(m_boss, "m_eAIBrain"), "aiVelocity", Vector(1.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(kFull, Move(6.0f));
  // Headings count from +z towards +x, so steering along +x gives pi / 2. The face heading stays
  // at 0, so the boss moves sideways while still looking at the hero.
  EXPECT_NEAR(kPi / 2.0f, MoveHeadingOf(m_boss), 1e-5f);
  EXPECT_NEAR(0.0f, FaceHeadingOf(m_boss), 1e-5f);
  // An unreachable target: idle speed.
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  // At a distance of 6 the boss would run at 3, so 0.25 shows that an unreachable target overrides
  // the distance bands.
  EXPECT_FLOAT_EQ(kIdle, Move(6.0f));
  EXPECT_EQ("(WAYFIND TARGET NOT REACHABLE)", Decision());
}

// Flight needs both a speed above 2 and a predicted position far enough from the boss. The speed
// is set apart from the velocity: with a velocity of 5, a speed of exactly 2 still does not count.
TEST_F(UnderbossMovementTest, ATargetFleesOnlyFasterThanTwoAndAwayFromTheBoss) {
  auto fleeing = [&] { return Kit().CallFunctionFor<bool>(m_movement, "IsTargetFleeing", EntityRef(m_hero)); };
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 6.0f));
  Set(m_hero, "m_vVelocity", Vector(0.0f, 0.0f, 5.0f));
  Set(m_hero, "m_nMoveSpeed", 2.0f);
  EXPECT_FALSE(fleeing()) << "speed 2 is no flight";
  Set(m_hero, "m_nMoveSpeed", 2.5f);
  EXPECT_TRUE(fleeing());
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.0f));
  // The 0.8 is the velocity of 2 over 0.4 s. The speed is still 2.5 here, so only the position can
  // turn the answer to false.
  Set(m_hero, "m_vVelocity", Vector(0.0f, 0.0f, 2.0f));  // 0.8 ahead: within the minimum distance 1
  EXPECT_FALSE(fleeing());
}

TEST_F(UnderbossMovementTest, TheDebugArrowsAndViewShowTheDecision) {
  Entity* box = m_kit->MakeNode("TextBox", "debug box");
  ASSERT_TRUE(box);
  // A decision has to be made first, because the view prints the text that it leaves in
  // _sMovement.
  Move(6.0f);
  Kit().SendValues(m_movement, "command_fill_debug_view(entity,integer)", EntityRef(box), 1);
  EXPECT_EQ(" UnderbossMovement\n     Movement: Run after target (KYN GOTOAGENT MOVEMENT)\n", Kit().TextProperty(box, "text"));
}

}  // namespace underbossmovementtest

// The minion-ragdoll admin (UnderbossMinionsRagdollAdmin 140): its list of
// spawners and the removal request passed on to each entry, with spawner
// stand-ins that record what reached them.
namespace underbossadmintest {

// The expected registration of module 140. It has no base module, so the table lists all its
// members itself instead of starting from the inherited ones.
REGISTRATION_TABLE(140) {
  return {{"UnderbossMinionsRagdollAdmin", 140, "Node", nullptr, false, false},
          {{"eSpawnerList", "list(Entity)", nullptr, nullptr, 3, 0x15c8dd56u}},
          {{"_root", EXPECT_ROOT, 3, {"etempent:Entity", "_forinlistvarindex0_:integer"}},
           {"command_add_to_spawner_list(eNode:entity)", EXPECT_HANDLER, 3, {"eNode:Entity"}, 0},
           {"command_fire_shock_wave(eNode:entity)", EXPECT_HANDLER, 3, {"eNode:Entity"}, 0},
           {"command_remove_enemies(eCharacterRoot:entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0}}};
}

// A spawner stand-in: "<spawner> <argument>" for every removal request.
struct AdminSpawnerProbe : ScriptModule<AdminSpawnerProbe> {};
std::vector<std::string>& AdminRequests() {
  static std::vector<std::string> requests;
  return requests;
}
constexpr ScriptMessage<void(EntityRef)> kAdminProbeRemove{"command_remove_enemies(eCharacterRoot:entity)"};
struct AdminSpawnerProbeRoot : AdminSpawnerProbe::Block<AdminSpawnerProbeRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // A null reference is written as "none", since there would be no entity to ask for a name.
  void OnRemove(EntityRef e) { AdminRequests().push_back(std::string(Self()->GetName()) + " " + (e.Get() ? e.Get()->GetName() : "none")); }
};
Script* RegisterAdminSpawnerProbe(int index) {
  return RegisterScriptModule<AdminSpawnerProbe>(ScriptModuleHeader("AdminSpawnerProbe", index).Base("Node"),
                                                 {RootBlock<AdminSpawnerProbeRoot>(), On<&AdminSpawnerProbeRoot::OnRemove>(kAdminProbeRemove)});
}

class UnderbossAdminTest : public ::testing::Test {
protected:
  void SetUp() override {
    AdminRequests().clear();
    m_kit.reset(new GameModuleKit());
    m_kit->OverrideModule(297, &RegisterAdminSpawnerProbe);
    ASSERT_TRUE(m_kit->Start());
    m_admin = m_kit->Make("UnderbossMinionsRagdollAdmin", "UnderBossMinionsRagdollsAdmin");
    ASSERT_TRUE(m_admin);
  }
  void Add(Entity* e) { m_kit->Kit().SendValues(m_admin, "command_add_to_spawner_list(entity)", EntityRef(e)); }
  void Remove(Entity* e) { m_kit->Kit().SendValues(m_admin, "command_remove_enemies(entity)", EntityRef(e)); }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_admin = nullptr;
};

// The list keeps duplicates and its order: adding A, B and A gives three entries, and one removal
// request then reaches A, B and A again.
TEST_F(UnderbossAdminTest, EveryListedSpawnerHearsEachRequestAsOftenAsItIsListed) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(140));
  Entity* boss = m_kit->MakeNode("Node", "boss");
  Remove(boss);
  EXPECT_EQ(std::vector<std::string>(), AdminRequests()) << "nothing for an empty list";
  Entity* a = m_kit->Make("AdminSpawnerProbe", "spawner A");
  Entity* b = m_kit->Make("AdminSpawnerProbe", "spawner B");
  Add(a);
  Add(b);
  Add(a);
  // Sent before the removal, so the exact list of three requests at the end also shows that the
  // shock wave passed no request to the spawners.
  m_kit->Kit().SendValues(m_admin, "command_fire_shock_wave(entity)", EntityRef(boss));
  EXPECT_EQ(3, m_kit->Kit().Property<ScriptList<EntityRef>>(m_admin, "eSpawnerList").Size()) << "the shock wave changes nothing";
  Remove(boss);
  EXPECT_EQ((std::vector<std::string>{"spawner A boss", "spawner B boss", "spawner A boss"}), AdminRequests());
}

}  // namespace underbossadmintest
