// The enemy's leader behaviour LeaderEnemy (339) and its return to the
// combat zone ReturnToCombatZone (326), both as the written Enemy creates
// them. The characters are written CharacterRoots with the written
// CharacterAIBrain (its agent writes logged by the kit), the handler the
// written BehaviorHandler, the definition the written EnemyDef, the written
// Perception (never started: its target set by the test); the
// AIWorld and GroupManager are the written ones too (the enemy's group a
// folder the manager numbers); the combat orchestrator and the Enemy's other
// children are the kit's doubles. Frames are
// binary-exact, so game times compare exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/stublibraries.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace leaderreturntest {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
const float kTick = 0.03125f;
const float kPi = 3.14159265f;
const float kWalkSpeed = 0.3f;
const float kIdleSpeed = 0.15f;
const float kMeleeMaxDistance = 4.5f;
const float kChaseDist = 2.0f;
// The characters' faction; the enemy's own is the one whose characters the
// group manager numbers by their folders.
const int32_t kFaction = 3;
const int32_t kEnemyFaction = 1;
const Vector kHome(0.0f, 0.0f, -30.0f);
// ENEMY and STOP_CRITERIA values.
const int32_t kIdling = 3;
const int32_t kFollowPivot = 5;
const int32_t kHangBack = 7;

// The property ids of ReturnToCombatZone's nameless records.
const uint32_t kReturnEndTimeId = 0x7f2d0291u;
const uint32_t kReturnGraceTimeId = 0x5414bedfu;
const uint32_t kRunningBackId = 0xcc8c93e3u;

class LeaderReturnTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) {
      characterrootdoubles::UseGameAIDoubles(kit);
      behaviordoubles::UseEnemyChildDoubles(kit);
    }));
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    m_groups = m_kit->Make("GroupManager", "groups");
    Set(m_kit->Library(27), "g_eGroupManager", m_groups);
    Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
    Set(globals, "g_nWalkSpeed", kWalkSpeed);
    Set(globals, "g_nIdleSpeed", kIdleSpeed);
    Set(globals, "m_nMeleeMaxDistance", kMeleeMaxDistance);
    Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
    m_def = m_kit->Make("EnemyDef", "definition");
    Set(m_def, "m_nchasedist", kChaseDist);
    Set(m_def, "m_nAllowedSpeedChange", 1.0f);
    Set(m_def, "m_nAttackDistance", 3.0f);
    Set(m_def, "m_nPunishZone", 1.0f);
    Set(m_def, "m_tIsLeader", true);
    m_hero = Character("hero", Vector(4.0f, 0.0f, 4.0f));
    m_enemy = Character("enemy", Vector(0.0f, 0.0f, 0.0f));
    m_brain = Ref(m_enemy, "m_eAIBrain");
    m_handler = MakeHandler("handler", m_kit->Scene());
    MakePerception(m_handler);
    Set(m_handler, "m_eCharacterRoot", m_enemy);
    Set(m_enemy, "m_eBehaviorHandler", m_handler);
    m_behavior = MakeBehaviour("Enemy", "enemy behavior", m_handler, m_enemy);
    ASSERT_TRUE(m_behavior && m_brain);
    m_leader = Ref(m_behavior, "_eLeaderBehavior");
    m_back = Ref(m_behavior, "_eReturnToCombatZone");
    ASSERT_TRUE(m_leader && m_back);
    Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef(m_hero);
    Target(m_hero);
    // The enemy's group, a folder of the written GroupManager: its combat
    // zone and the return position.
    m_group = m_kit->Make("CharacterGroup", "group", "Folder", m_kit->Scene());
    ASSERT_TRUE(m_group);
    Set(m_group, "m_ezonetrigger", m_kit->MakeNode("PivotNode", "zone", m_kit->Scene()));
    Set(m_group, "m_vreturnposition", kHome);
    Set(Ref(m_enemy, "m_eCharacterDef"), "m_iFaction", kEnemyFaction);
    m_groupId = characterrootdoubles::JoinGroup(*m_kit, m_groups, m_group, m_enemy);
    ASSERT_LE(0, m_groupId);
    // Away from time 0, where both leader timers start.
    m_kit->StepFrames(2, kTick);
  }
  // A written character in play with its own written brain and character definition.
  Entity* Character(const std::string& name, const Vector& at) {
    Entity* def = m_kit->Make("CharacterDef", (name + " def").c_str());
    Set(def, "m_iFaction", kFaction);
    Set(def, "m_eAIDef", m_def);
    Entity* root = MakeCharacter(name, at, nullptr, name == "enemy" ? "brain" : name + " brain");
    Set(root, "m_eCharacterDef", def);
    Set(root, "m_iStateOfMind", 1);
    return root;
  }
  float Now() { return WorldLibGameTime(); }
  void Frame() { m_kit->Step(kTick); }
  bool Preconditions() {
    ValueCell cells[2] = {};
    Kit().Send(m_back, "command_check_preconditions:truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  ForcedStateData Forced() { return Kit().Property<ForcedStateData>(m_behavior, "_ForcedState"); }
  // ReturnToCombatZone's records declared by id.
  float ById(uint32_t id) {
    ValueCell cells[kMaxValueCells] = {};
    m_back->GetProperty(static_cast<int32_t>(id), cells);
    return GetCellFloat(cells);
  }
  bool TruthById(uint32_t id) {
    ValueCell cells[kMaxValueCells] = {};
    m_back->GetProperty(static_cast<int32_t>(id), cells);
    return GetCellTruth(cells);
  }
  void SetById(uint32_t id, float value) {
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<float>::Write(cells, value);
    m_back->SetProperty(static_cast<int32_t>(id), cells);
  }
  void SetTruthById(uint32_t id, bool value) {
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<bool>::Write(cells, value);
    m_back->SetProperty(static_cast<int32_t>(id), cells);
  }
  int Received(Entity* e, const char* signature) { return Kit().CountReceived(e, signature); }
  int Movements() { return Received(m_enemy, "command_set_movement(number,number,number)"); }
  float MoveHeading() { return MoveHeadingOf(m_enemy); }
  float FaceHeading() { return FaceHeadingOf(m_enemy); }
  float MoveSpeed() { return MoveSpeedOf(m_enemy); }
  Lines BrainWrites() { return LogStartingWith("brain: "); }
  bool BrainWrote(const std::string& line) {
    for (const std::string& l : BrainWrites())
      if (l == line) return true;
    return false;
  }

  Entity* m_orchestrator = nullptr;
  Entity* m_groups = nullptr;
  Entity* m_group = nullptr;
  int32_t m_groupId = -1;
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_brain = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_behavior = nullptr;
  Entity* m_leader = nullptr;
  Entity* m_back = nullptr;
};

// --- Registration.

const char* const kEntity = "Entity";
// Behavior's 24 members as a derived type inherits them, with the bodies of
// the type's own at the indices given.
std::vector<ExpectedMember> Inherited(int own, std::initializer_list<int> overridden) {
  return BehaviorMembers(own, overridden, {"prefix:string"});
}

std::vector<RegistrationTable> LeaderReturnTables() {
  const int leader = 339, back = 326;
  const ExpectedMember running24{"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 24, 0x6d6d1d70u, leader};
  const ExpectedMember lost24{"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u, leader};
  std::vector<ExpectedProperty> leaderProperties = BehaviorProperties();
  const std::vector<ExpectedProperty> leaderOwn = {{"_nWaitTimeMin", "number", "5.000000", nullptr, 0},
                                                   {"_nWaitTimeMax", "number", "8.000000", nullptr, 0},
                                                   {"_nWaitTimer", "number", "0.000000", nullptr, 0},
                                                   {"_nBeckoningTimeMin", "number", "3.000000", nullptr, 0},
                                                   {"_nBeckoningTimeMax", "number", "5.000000", nullptr, 0},
                                                   {"_nBeckoningTimer", "number", "0.000000", nullptr, 0},
                                                   {"_sState", "string", nullptr, nullptr, 0}};
  leaderProperties.insert(leaderProperties.end(), leaderOwn.begin(), leaderOwn.end());
  std::vector<ExpectedMember> leaderMembers = Inherited(leader, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  const std::vector<ExpectedMember> leaderMore = {
      {"StateActive", EXPECT_STATE, 1, {"nheadface:number"}, -1, 0, leader},
      lost24,
      running24,
      {"BroadCast_LeaderPresent", EXPECT_FUNCTION, 1, {}, -1, 0, leader},
      {"BroadCast_LeaderLeaving", EXPECT_FUNCTION, 1, {}, -1, 0, leader}};
  leaderMembers.insert(leaderMembers.end(), leaderMore.begin(), leaderMore.end());

  std::vector<ExpectedProperty> backProperties = BehaviorProperties();
  const std::vector<ExpectedProperty> backOwn = {
      {"_eGroup", kEntity, nullptr, nullptr, 0, 0x3592c04au},
      {"_ncurrentspeed", "number", nullptr, nullptr, 0, 0x4967d8acu},
      {"_sDebugString", "string", nullptr, nullptr, 0, 0xc7b01e11u},
      {"_nReturnEndTime", "number", nullptr, nullptr, 0, kReturnEndTimeId},
      {"_nReturnGraceTime", "number", "10.000000", nullptr, 0, kReturnGraceTimeId},
      {"_tForceReturn", "truth", nullptr, nullptr, 0, 0xf50e181bu},
      {"_tRunningBack", "truth", nullptr, nullptr, 0, kRunningBackId},
      {"m_nTauntDistance", "number", "10.000000", nullptr, 3, 0xff484daau}};
  backProperties.insert(backProperties.end(), backOwn.begin(), backOwn.end());
  std::vector<ExpectedMember> backMembers = Inherited(back, {0, 1, 3, 15, 16});
  const std::vector<ExpectedMember> backMore = {
      {"command_entering_combat_zone", EXPECT_HANDLER, 3, {}, 0, 0xd2de900fu, back},
      {"command_force_return", EXPECT_HANDLER, 3, {}, 0, 0x38ec4111u, back},
      {"StateActive", EXPECT_STATE, 1, {"etarget:Entity"}, -1, 0, back},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 26, 0x6d6d1d70u, back},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 26, 0x7b0a5557u, back},
      {"StopAndTaunt", EXPECT_STATE, 1,
       {"ntaunttime:number", "etarget:Entity", "nfacing:number", "nheading:number", "vlocaldir:vector"}, -1, 0, back},
      {"RunBackToZone", EXPECT_STATE, 1, {"nimhomewaitingtimer:number", "nheading:number"}, -1, 0, back},
      {"ShouldIStandAndTaunt", EXPECT_FUNCTION, 1, {"etarget:Entity", "ndisttotarget:number", "<return>:truth"}, -1, 0, back}};
  backMembers.insert(backMembers.end(), backMore.begin(), backMore.end());

  return {{{"LeaderEnemy", leader, "Node", "Behavior", false, true}, leaderProperties, leaderMembers},
          {{"ReturnToCombatZone", back, "Node", "Behavior", false, true}, backProperties, backMembers}};
}
const RegistrationTablesEntry kLeaderReturnTablesEntry(&LeaderReturnTables, {339, 326});

TEST_F(LeaderReturnTest, BothRegisterWithTheirTablesOverBehaviorAndTheEnemyMakesTheWrittenOnes) {
  Entity* const made[] = {m_leader, m_back};
  const std::vector<RegistrationTable> tables = LeaderReturnTables();
  for (size_t i = 0; i < tables.size(); ++i) {
    const RegistrationTable& c = tables[i];
    const char* name = c.type.name;
    const Script* script = GetScriptByModuleIndex(c.type.moduleIndex);
    ASSERT_NE(nullptr, script) << name;
    EXPECT_EQ(Lines(), CheckBehaviorType(name, c.type.moduleIndex, c.properties, c.members)) << name;
    // The Enemy's child is the written type and ran Behavior's set-up.
    EXPECT_EQ(script, made[i]->GetType()->GetScript()) << name;
    EXPECT_EQ(m_enemy, Ref(made[i], "m_eCharacterRoot")) << name;
    EXPECT_EQ(m_brain, Ref(made[i], "m_eAIBrain")) << name;
  }
  // The return's own set-up: no limit, no forced return.
  EXPECT_FLOAT_EQ(-1.0f, ById(kReturnEndTimeId));
  EXPECT_FLOAT_EQ(10.0f, ById(kReturnGraceTimeId));
  EXPECT_FALSE(Kit().Property<bool>(m_back, "_tForceReturn"));
}

// --- LeaderEnemy.

// The whole cycle through the Enemy: focus, registration, beckoning at
// once, idling while it lasts, hanging back until the wait is over,
// beckoning again; unregistration when the enemy loses the focus.
TEST_F(LeaderReturnTest, TheLeaderBeckonsAtOnceHangsBackUntilTheWaitEndsAndBeckonsAgain) {
  Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 2;
  Answers<bool>()["orchestrator.command_leader_present"] = true;
  Kit().SendValues(m_handler, "command_add_root_behavior(entity)", EntityRef(m_behavior));
  Kit().SendValues(m_handler, "command_set_root_behavior(integer)", 0);
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_register_leader"}));
  // The Enemy gives the leader the focus a frame after its own start; the
  // leader registers a frame later and beckons in the same pass.
  float beckoned[2] = {-1.0f, -1.0f};
  int beckonings = 0;
  float waitTimer = 0.0f, beckonEnd = 0.0f;
  bool hungBack = false;
  float lastIdle = -1.0f, firstHangBack = -1.0f;
  int movementsWhileBeckoning = 0;
  for (int frame = 0; frame < 14 * 32 && beckonings < 2; ++frame) {
    const int before = Received(m_enemy, "command_force_beckoning");
    const int moves = Movements();
    Frame();
    if (Received(m_enemy, "command_force_beckoning") > before) {
      ASSERT_EQ(before + 1, Received(m_enemy, "command_force_beckoning"));
      if (beckonings == 1) {
        // The second beckoning comes in the first pass after the wait.
        EXPECT_GT(Now(), waitTimer);
        EXPECT_LE(Now() - kTick, waitTimer);
      }
      beckoned[beckonings++] = Now();
      waitTimer = Number(m_leader, "_nWaitTimer");
      beckonEnd = Number(m_leader, "_nBeckoningTimer");
      // The order: idle with the timer, the drawn time from now.
      const ForcedStateData forced = Forced();
      EXPECT_EQ(kIdling, forced.iForcedState());
      EXPECT_EQ(7, forced.iForcedStateStopCriteriaBitMask());
      EXPECT_FLOAT_EQ(beckonEnd, forced.nForcedStateStopTime());
      EXPECT_GE(waitTimer - Now(), 5.0f);
      EXPECT_LE(waitTimer - Now(), 8.0f);
      EXPECT_GE(beckonEnd - Now(), 3.0f);
      EXPECT_LE(beckonEnd - Now(), 5.0f);
      continue;
    }
    if (beckonings == 0) continue;
    if (Now() <= beckonEnd) {
      // Beckoning: facing the hero on the spot every pass.
      EXPECT_EQ(moves + 1, Movements()) << Now();
      ++movementsWhileBeckoning;
      EXPECT_NEAR(kPi / 4.0f, FaceHeading(), 1e-4f);
      EXPECT_NEAR(kPi / 4.0f, MoveHeading(), 1e-4f);
      EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
      if (Kit().Property<int32_t>(m_behavior, "_iState") == kIdling) lastIdle = Now();
    } else {
      EXPECT_EQ(moves, Movements()) << "no facing between beckonings, " << Now();
      if (Forced().iForcedState() == kHangBack) {
        EXPECT_EQ(5, Forced().iForcedStateStopCriteriaBitMask());
        if (!hungBack) firstHangBack = Now();
        hungBack = true;
      }
    }
  }
  ASSERT_EQ(2, beckonings);
  EXPECT_EQ(1, Received(m_orchestrator, "command_register_leader(integer)"));
  // The enemy's own faction (the hero's is another).
  EXPECT_EQ(Lines({"orchestrator: command_register_leader(1)"}), characterrootdoubles::LogOf({"command_register_leader"}));
  EXPECT_GT(movementsWhileBeckoning, 3 * 32 - 2);
  // The enemy idled while the leader beckoned and hung back after it.
  EXPECT_GT(lastIdle, beckoned[0] + 2.5f);
  EXPECT_TRUE(hungBack);
  EXPECT_GT(firstHangBack, beckoned[0] + 3.0f);
  EXPECT_GE(beckoned[1] - beckoned[0], 5.0f);
  EXPECT_LE(beckoned[1] - beckoned[0], 8.0f + kTick);
  // Losing the focus: the leader unregisters, and no pass follows.
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_unregister_leader"}));
  Kit().SendValues(m_handler, "command_set_root_behavior(integer)", -1);
  EXPECT_EQ(Lines({"orchestrator: command_unregister_leader(1)"}), characterrootdoubles::LogOf({"command_unregister_leader"}));
  EXPECT_FALSE(Running(m_leader));
  const int moves = Movements();
  m_kit->StepFrames(10, kTick);
  EXPECT_EQ(moves, Movements());
}

// The leader alone (its enemy is the handler's behaviour but not running).
class LeaderAloneTest : public LeaderReturnTest {
protected:
  void SetUp() override {
    LeaderReturnTest::SetUp();
    Set(m_handler, "_eActiveRootBehavior", m_behavior);
    Kit().Send(m_leader, "command_got_focus");
    Frame();
  }
  void Order(int32_t state, int32_t criteria) {
    Kit().SendValues(m_behavior, "command_set_forced_state(integer,integer)", state, criteria);
  }
};

TEST_F(LeaderAloneTest, TooFewAttackersStopEveryForcedStateOnEveryPass) {
  Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 1;
  for (int32_t state : {kHangBack, kIdling, kHangBack}) {
    SCOPED_TRACE(state);
    Order(state, 5);
    const int stops = Received(m_behavior, "command_stop_forced_state");
    Frame();
    EXPECT_EQ(stops + 1, Received(m_behavior, "command_stop_forced_state"));
    EXPECT_EQ(0, Forced().iForcedState());
  }
  // Without an order nothing is sent; the leader never beckons.
  const int stops = Received(m_behavior, "command_stop_forced_state");
  m_kit->StepFrames(5, kTick);
  EXPECT_EQ(stops, Received(m_behavior, "command_stop_forced_state"));
  EXPECT_EQ(0, Received(m_enemy, "command_force_beckoning"));
  EXPECT_FLOAT_EQ(0.0f, Number(m_leader, "_nWaitTimer"));
  // Enough attackers: the first such pass beckons at once.
  Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 2;
  Frame();
  EXPECT_EQ(1, Received(m_enemy, "command_force_beckoning"));
  EXPECT_EQ(kIdling, Forced().iForcedState());
  // Too few again: the leader's own order goes at the next pass.
  Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 1;
  Frame();
  EXPECT_EQ(0, Forced().iForcedState());
}

TEST_F(LeaderAloneTest, AFollowPivotOrderSuspendsEveryPhase) {
  Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 5;
  Order(kFollowPivot, 12);
  const int stops = Received(m_behavior, "command_stop_forced_state");
  const int moves = Movements();
  m_kit->StepFrames(10, kTick);
  EXPECT_EQ(stops, Received(m_behavior, "command_stop_forced_state"));
  EXPECT_EQ(moves, Movements());
  EXPECT_EQ(0, Received(m_enemy, "command_force_beckoning"));
  EXPECT_EQ(kFollowPivot, Forced().iForcedState());
  EXPECT_FLOAT_EQ(0.0f, Number(m_leader, "_nBeckoningTimer"));
  // The order over, the next pass beckons.
  Kit().Send(m_behavior, "command_stop_forced_state");
  Frame();
  EXPECT_EQ(1, Received(m_enemy, "command_force_beckoning"));
  EXPECT_EQ(kIdling, Forced().iForcedState());
}

TEST_F(LeaderAloneTest, WithoutATargetNothingHappensAndAPassiveLeaderOnlyClearsItsText) {
  Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 5;
  Set(m_leader, "_sState", ScriptText("old"));
  Target(nullptr);
  m_kit->StepFrames(3, kTick);
  EXPECT_EQ("old", Kit().TextProperty(m_leader, "_sState"));
  Target(m_hero);
  Set(m_enemy, "m_iStateOfMind", 0);
  const int moves = Movements();
  m_kit->StepFrames(3, kTick);
  EXPECT_EQ("", Kit().TextProperty(m_leader, "_sState"));
  EXPECT_EQ(0, Forced().iForcedState());
  EXPECT_EQ(moves, Movements());
  EXPECT_EQ(0, Received(m_enemy, "command_force_beckoning"));
  EXPECT_TRUE(Running(m_leader));
}

// --- ReturnToCombatZone.

class ReturnTest : public LeaderReturnTest {
protected:
  void Focus() {
    Kit().Send(m_back, "command_got_focus");
    Log().clear();
  }
  // The frame times of the first brain write of this line from now on, -1 when none within frames.
  float FirstWrite(const std::string& line, int frames) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      if (BrainWrote(line)) return Now();
    }
    return -1.0f;
  }
};

TEST_F(ReturnTest, ACloseTargetIsFacedForEightSecondsThenTheEnemyWalksBackThroughTheBrain) {
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 6.0f));  // within the taunt distance, out of melee reach
  Focus();
  for (int i = 0; i < 5 && Movements() == 0; ++i) Frame();
  ASSERT_TRUE(Running(m_back));
  ASSERT_EQ(1, Movements());
  // The standing began a frame before its first turn.
  const float standing = Now() - kTick;
  // Standing: facing the hero at the idle speed while the brain keeps the way home.
  EXPECT_NEAR(0.0f, FaceHeading(), 1e-4f);
  EXPECT_NEAR(0.0f, MoveHeading(), 1e-4f);
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed());
  EXPECT_EQ(m_hero, Ref(m_enemy, "m_eTargetLockEntity"));
  EXPECT_TRUE(BrainWrote("brain: agentType=1"));
  EXPECT_TRUE(BrainWrote("brain: gotoPos=(0,0,-30)"));
  const float wander = FirstWrite("brain: agentType=3", 10 * 32);
  ASSERT_GT(wander, 0.0f);
  EXPECT_GE(wander - standing, 8.0f);
  EXPECT_LE(wander - standing, 8.0f + 2.0f * kTick);
  EXPECT_TRUE(Kit().Property<bool>(m_back, "_tForceReturn"));
  EXPECT_TRUE(TruthById(kRunningBackId));
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eTargetLockEntity"));
  // Then the goto agent home, and the character along the brain's velocity at a ramped walk speed.
  Set(m_brain, "aiVelocity", Vector(0.0f, 0.0f, -1.0f));
  Log().clear();
  const float speed = MoveSpeed();
  Frame();
  Frame();
  Frame();
  const Lines writes = BrainWrites();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ((Lines{"brain: agentType=1", "brain: gotoPos=(0,0,-30)"}), Lines(writes.begin(), writes.begin() + 2));
  EXPECT_NEAR(kPi, std::fabs(MoveHeading()), 1e-4f);
  EXPECT_NEAR(kPi, std::fabs(FaceHeading()), 1e-4f);
  EXPECT_GT(MoveSpeed(), speed);
  EXPECT_LE(MoveSpeed(), kWalkSpeed);
  EXPECT_NEAR(Kit().Property<float>(m_back, "_ncurrentspeed"), MoveSpeed(), 1e-6f);
  EXPECT_EQ("Walk back to my own turf", Kit().TextProperty(m_back, "_sDebugString"));
  // The enemy never moved itself: the character stands where it was put.
  const Vector at = Kit().Property<Vector>(m_enemy, "worldPos");
  EXPECT_FLOAT_EQ(0.0f, at.z);
}

TEST_F(ReturnTest, AForcedReturnLeavesTheStandingAtOnce) {
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 6.0f));
  Focus();
  m_kit->StepFrames(32, kTick);
  ASSERT_FALSE(BrainWrote("brain: agentType=3"));
  Kit().Send(m_back, "command_force_return");
  EXPECT_TRUE(Kit().Property<bool>(m_back, "_tForceReturn"));
  const float at = Now();
  const float wander = FirstWrite("brain: agentType=3", 10);
  ASSERT_GT(wander, 0.0f);
  EXPECT_LE(wander - at, 3.0f * kTick);
  // Forced from the start: no standing at all.
  ReturnTest::TearDown();
  ReturnTest::SetUp();
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 6.0f));
  Kit().Send(m_back, "command_force_return");
  Focus();
  const int moves = Movements();
  const float started = Now();
  const float wander2 = FirstWrite("brain: agentType=3", 10);
  ASSERT_GT(wander2, 0.0f);
  EXPECT_LE(wander2 - started, 3.0f * kTick);
  EXPECT_EQ(moves, Movements()) << "nothing faced the hero";
}

TEST_F(ReturnTest, ReEnteringTheZoneGivesTenSecondsThenThePreconditionsEndTheBehaviour) {
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 4.0f));  // in melee reach, outside the punish zone: it keeps standing
  Focus();
  m_kit->StepFrames(9 * 32, kTick);
  ASSERT_TRUE(Running(m_back));
  ASSERT_FALSE(BrainWrote("brain: agentType=3"));
  Kit().Send(m_back, "command_entering_combat_zone");
  const float entered = Now();
  EXPECT_FLOAT_EQ(entered + 10.0f, ById(kReturnEndTimeId));
  m_kit->StepFrames(10 * 32, kTick);
  EXPECT_FLOAT_EQ(entered + 10.0f, Now());
  EXPECT_TRUE(Running(m_back));
  m_kit->StepFrames(3, kTick);
  EXPECT_FALSE(Running(m_back));
  // The clean-up: no limit, no forced return; it never walked back.
  EXPECT_FLOAT_EQ(-1.0f, ById(kReturnEndTimeId));
  EXPECT_FALSE(Kit().Property<bool>(m_back, "_tForceReturn"));
  EXPECT_FALSE(BrainWrote("brain: agentType=3"));
  EXPECT_TRUE(BrainWrote("brain: agentType=0"));
}

TEST_F(ReturnTest, ThePreconditionsOneRowPerCase) {
  Set(m_back, "_eGroup", m_group);
  const struct {
    const char* name;
    float endFromNow;  // -1: none
    float homeDistance;
    bool runningBack;
    bool holds;
  } rows[] = {
      {"no limit, far from home", -1.0f, 30.0f, false, true},
      {"the limit now is not past", 0.0f, 30.0f, false, true},
      {"a limit just past", -kTick, 30.0f, false, false},
      {"home: nearer than the chase distance", -1.0f, kChaseDist - 0.5f, false, false},
      {"exactly at the chase distance is not home", -1.0f, kChaseDist, false, true},
      {"home while running back does not count", -1.0f, 0.5f, true, true},
      {"a limit past while running back", -kTick, 0.5f, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetById(kReturnEndTimeId, row.endFromNow == -1.0f ? -1.0f : Now() + row.endFromNow);
    SetTruthById(kRunningBackId, row.runningBack);
    Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, kHome.z + row.homeDistance));
    EXPECT_EQ(row.holds, Preconditions());
  }
  // Without a group there is no home.
  Set(m_back, "_eGroup", static_cast<Entity*>(nullptr));
  SetById(kReturnEndTimeId, -1.0f);
  SetTruthById(kRunningBackId, false);
  EXPECT_TRUE(Preconditions());
}

TEST_F(ReturnTest, HomeTheEnemyWaitsFiveSecondsThenLetsGo) {
  Target(nullptr);
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, kHome.z + 10.0f));
  Focus();
  m_kit->StepFrames(5, kTick);
  ASSERT_TRUE(BrainWrote("brain: agentType=3"));
  ASSERT_TRUE(Running(m_back));
  // Arrived: within the chase distance.
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, kHome.z + 1.0f));
  const int stops = Received(m_enemy, "command_set_move_speed(number)");
  Frame();
  const float arrived = Now();
  EXPECT_EQ(stops + 1, Received(m_enemy, "command_set_move_speed(number)"));
  Log().clear();
  float idle = -1.0f;
  for (int i = 0; i < 6 * 32 && idle < 0.0f; ++i) {
    Frame();
    if (BrainWrote("brain: agentType=0")) idle = Now();
    else EXPECT_TRUE(TruthById(kRunningBackId)) << "the wait is not cut short, " << Now();
  }
  EXPECT_FLOAT_EQ(arrived + 5.0f + kTick, idle);
  EXPECT_FALSE(TruthById(kRunningBackId));
  // Home: the preconditions fail and the behaviour ends.
  m_kit->StepFrames(2, kTick);
  EXPECT_FALSE(Running(m_back));
  EXPECT_FALSE(Preconditions());
}

TEST_F(ReturnTest, ATargetExactlyAtTheTauntDistanceNeitherStartsNorEndsTheStanding) {
  // Exactly at it: no standing; the walk back starts.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 10.0f));
  Focus();
  EXPECT_GT(FirstWrite("brain: agentType=3", 5), 0.0f);
  Kit().Send(m_back, "command_lost_focus");
  Frame();
  ASSERT_FALSE(Running(m_back));
  // Standing at 9 m; moved to exactly 10 m it goes on standing.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 9.0f));
  Focus();
  m_kit->StepFrames(3, kTick);
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 10.0f));
  int moves = Movements();
  m_kit->StepFrames(10, kTick);
  EXPECT_EQ(moves + 10, Movements());
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed());
  EXPECT_FALSE(BrainWrote("brain: agentType=3"));
  // Beyond it the standing ends and the walk back begins.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 10.5f));
  EXPECT_GT(FirstWrite("brain: agentType=3", 5), 0.0f);
}

TEST_F(ReturnTest, WithoutAGroupOrCombatZoneTheStateEndsAtOnce) {
  Set(m_enemy, "m_iGroupID", -1);
  Focus();
  Frame();
  Frame();
  EXPECT_FALSE(Running(m_back));
  Set(m_enemy, "m_iGroupID", m_groupId);
  Set(m_group, "m_ezonetrigger", static_cast<Entity*>(nullptr));
  Focus();
  Frame();
  Frame();
  EXPECT_FALSE(Running(m_back));
  EXPECT_EQ(Lines(), BrainWrites());
}

TEST_F(ReturnTest, AnAttackInProgressHoldsTheWalkBackStandingUntilItEnds) {
  Entity* control = characterrootdoubles::MakeAnimationCtrl(*m_kit, "control");
  Entity* attack = m_kit->Make("AnimationStateVG", "attack state");
  ASSERT_TRUE(control && attack);
  Set(attack, "m_tisattackstate", true);
  characterrootdoubles::SetMainPage(control, attack);
  Set(m_enemy, "m_eAnimationCtrl", control);
  Target(nullptr);
  Focus();
  const int stops = Received(m_enemy, "command_set_move_speed(number)");
  m_kit->StepFrames(10, kTick);
  EXPECT_TRUE(TruthById(kRunningBackId));
  EXPECT_EQ(Lines(), BrainWrites()) << "the brain waits for the attack";
  EXPECT_GE(Received(m_enemy, "command_set_move_speed(number)") - stops, 8);
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  // The attack over: one frame of wander, then the goto agent home.
  Set(attack, "m_tisattackstate", false);
  m_kit->StepFrames(3, kTick);
  const Lines writes = BrainWrites();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ((Lines{"brain: agentType=3", "brain: agentType=1", "brain: gotoPos=(0,0,-30)"}),
            Lines(writes.begin(), writes.begin() + 3));
}

TEST_F(ReturnTest, TheDebugViewsShowTheTitlesTheWalkAndTheRemainingTime) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Kit().SetPropertyValue(box, "text", "old\n");
  Kit().SendValues(m_leader, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(1));
  Set(m_leader, "_sState", ScriptText("waiting"));
  Kit().SendValues(m_leader, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(1));
  const std::string indent = Kit().TextProperty(box, "text").substr(4, Kit().TextProperty(box, "text").find('L') - 4);
  ASSERT_FALSE(indent.empty());
  EXPECT_EQ("old\n" + indent + "Leader Enemy: \n" + indent + "Leader Enemy: \n" + indent + "waiting",
            Kit().TextProperty(box, "text"));
  Kit().SetPropertyValue(box, "text", "");
  Set(m_back, "_sDebugString", ScriptText("Walk back to my own turf"));
  Kit().SendValues(m_back, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(1));
  EXPECT_EQ(indent + "ReturnToCombatZone : \n" + indent + indent + "Walk back to my own turf\n",
            Kit().TextProperty(box, "text"));
  Kit().SetPropertyValue(box, "text", "");
  SetById(kReturnEndTimeId, Now() + 2.5f);
  Kit().SendValues(m_back, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(1));
  const std::string text = Kit().TextProperty(box, "text");
  EXPECT_NE(std::string::npos, text.find(indent + indent + "Remaining Time: 2.5")) << text;
  EXPECT_EQ('\n', text.back());
}

}  // namespace leaderreturntest
