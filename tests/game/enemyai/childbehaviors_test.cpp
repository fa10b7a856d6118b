// The child behaviours an enemy gives the focus to: BehaviorIdle (340),
// BehaviorBrainlessAutotarget (354), BehaviorChase (348), BehaviorAttack
// (328), hangback (338) and ChaseEnemy (345). Each runs on a written
// CharacterRoot with the written BehaviorHandler, AiDef, EnemyDef,
// CharacterAIBrain (its agent writes logged by the kit), Perception (never
// started: its target set by the test), AIWorld and GroupManager, the kit's recording logic (the
// attack orders logged) and speech controller.
// What the character was told is read from its preferred move heading, face
// heading and speed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/debugtext.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace childbehaviorstest {

using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// At 0.1 s a frame, an allowed speed change of 1.0 per second becomes 0.1 per frame, the step that
// the speed ramps below count in.
const float kFrame = 0.1f;
const float kPi = 3.14159265f;
// The shared speeds (GlobalAiParameters): full (the run speed of a
// character that is not of the enemy faction), walk and idle.
const float kFullSpeed = 0.9f;
const float kWalkSpeed = 0.3f;
const float kIdleSpeed = 0.15f;
// Differs from the enemy's _iCharacterType of 0, so a speech line holding 7 shows that the type
// came from the character definition.
const int32_t kSpeakerType = 7;

// Holds one enemy at the origin and one hero, both on a shared handler. A test places the hero,
// picks the perception's target and the AI velocity, gives a behaviour the focus and steps frames.
// It then reads what reached the character and the brain. The behaviours drive the same character,
// so a test that runs several takes the focus from one before giving it to the next.
class ChildBehaviorsTest : public EnemyAIFixture {
protected:
  // The order matters: the definition gets its distances before a test makes a behaviour, since
  // ChaseEnemy copies its slow-down distance in command_init, and the handler exists before the
  // characters, which are made with it.
  void SetUp() override {
    ASSERT_TRUE(StartWorld());
    Entity* speak = m_kit->Make("SpeakCtrl", "speak");
    Set(m_kit->Library(21), "m_eSpeakCtrl", speak);
    Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
    Set(globals, "g_nFullSpeed", kFullSpeed);
    Set(globals, "g_nWalkSpeed", kWalkSpeed);
    Set(globals, "g_nIdleSpeed", kIdleSpeed);
    Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
    m_def = m_kit->Make("EnemyDef", "definition");
    // Tests put the hero just inside, at and beyond these 5 m to find the edge where a chase slows
    // down.
    Set(m_def, "m_nchasedist", 5.0f);
    Set(m_def, "m_nAllowedSpeedChange", 1.0f);
    // With the maximum below, this gives the band from 6 to 10 m in which the hang-back stands
    // still.
    Set(m_def, "m_nHangBackDist", 6.0f);
    Set(m_def, "m_nHangBackDistMax", 10.0f);
    Set(m_def, "m_tIsLeader", false);
    // AILib's definitions by character type: the enemy's (type 0) is m_def.
    ScriptFunctionLocal<ScriptList<EntityRef>> defs;
    defs.Get().Resize(1);
    defs.Get()[0] = EntityRef(m_def);
    Kit().SetPropertyValue(m_kit->Library(27), "g_eAiDefList", defs.Get());
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    m_enemy = Character("enemy", Vector(0.0f, 0.0f, 0.0f));
    m_brain = Ref(m_enemy, "m_eAIBrain");
    m_hero = Character("hero", Vector(0.0f, 0.0f, 8.0f));
    m_logic = m_kit->Make("CharacterRootLogic", "logic");
    Entity* characterDef = m_kit->Make("CharacterDef", "character definition");
    Set(characterDef, "m_icharactertype", kSpeakerType);
    Set(m_enemy, "m_eCharacterDef", characterDef);
    Set(m_enemy, "m_eLogic", m_logic);
    // Type 0 picks entry 0 of the definition list filled above, which is m_def.
    Set(m_enemy, "_iCharacterType", 0);
    Set(m_handler, "m_eCharacterRoot", m_enemy);
    Set(m_handler, "m_eAIDef", m_def);
    ASSERT_TRUE(m_def && m_handler && m_perception && m_brain && m_logic);
  }
  // A written character in play at a position, with its own written brain
  // and the shared handler.
  Entity* Character(const char* name, const Vector& at) {
    // The std::string makes this a comparison of text, not of pointers. Characters other than
    // "enemy" get a brain named "hero brain", so their log lines do not begin with "brain: ".
    return MakeCharacter(name, at, m_handler, name == std::string("enemy") ? "brain" : "hero brain");
  }
  // A child behaviour of the handler, told its character.
  Entity* Behaviour(const char* script) { return MakeBehaviour(script, script, m_handler, m_enemy); }
  // One step of 0.1 s. A behaviour given the focus does its first work in the following frame, so
  // tests call Focus and then Frame.
  void Frame() { m_kit->Step(kFrame); }
  // The brain's agent writes, in order, and the attack and speech lines.
  Lines BrainWrites() { return Matching("brain: "); }
  // Matches only at the start of a line, which keeps "hero brain: " out of the enemy's brain
  // writes.
  Lines Matching(const std::string& start) { return LogStartingWith(start); }
  // The handler's run speed (chosen once per handler for an enemy).
  float RunSpeed() {
    // The message takes no arguments, and its number answer is read back from the start of the
    // cells.
    ValueCell cells[2] = {};
    Kit().Send(m_handler, "command_get_run_speed:number", cells);
    return CellTraits<float>::Read(cells);
  }
  // What the character was last told.
  float MoveHeading() { return MoveHeadingOf(m_enemy); }
  float FaceHeading() { return FaceHeadingOf(m_enemy); }
  float MoveSpeed() { return MoveSpeedOf(m_enemy); }
  // Counts from the start of the test and is not reset by Log().clear(), so tests compare the
  // values before and after the frames in question.
  int Movements() { return Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)"); }
  // Stands in for the wayfinding's wish: the chases move along this vector rather than straight at
  // the target, so tests point the two in different directions.
  void Velocity(const Vector& v) { Set(m_brain, "aiVelocity", v); }

  // Reached in two ways, through the handler's m_eAIDef and through entry 0 of the definition
  // list. A change to it is seen by both.
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_brain = nullptr;
  Entity* m_hero = nullptr;
  // Receives the attack orders, which appear in the log as lines beginning with "logic: ".
  Entity* m_logic = nullptr;
};

// --- Registration.

const char* const kEntity = "Entity";
// The members a type gives bodies of its own at the inherited indices.
std::vector<ExpectedMember> Overridden(int own, std::initializer_list<int> indices) {
  // Starts from the inherited rows and changes only their owner, so the positions stay those of
  // Behavior. An index must lie inside that list, as the access is unchecked.
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  for (int i : indices) members[i].ownerModule = own;
  members[0].params = {"prefix:string"};
  return members;
}
// Both lists are taken by value, so the shared rows of the caller stay unchanged; the own members
// follow the inherited ones in the order given.
std::vector<ExpectedMember> Plus(std::vector<ExpectedMember> members, std::vector<ExpectedMember> own) {
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

std::vector<RegistrationTable> ChildBehaviorTables() {
  struct Case {
    const char* name;
    int index;
    std::vector<ExpectedProperty> properties;
    std::vector<ExpectedMember> members;
  };
  // Each number serves both as the module index of the type and as the owner of the members it
  // gives bodies to.
  const int idle = 340, autotarget = 354, chase = 348, attack = 328, hang = 338, chaseEnemy = 345;
  // The 24 is the member index of StateActive: Behavior's members fill 0 to 23, and StateActive is
  // the first one added after them. It must therefore stay first in the lists below, or the
  // handlers would point at the wrong parent block.
  const ExpectedMember running{"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 24, 0x6d6d1d70u};
  const ExpectedMember lost{"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u};
  // The order inside a row counts, since members are told apart by position: ChaseEnemy, for
  // example, has the running query before the lost-focus handler, while BehaviorIdle has them the
  // other way round.
  const std::vector<Case> cases = {
      {"BehaviorIdle", idle, BehaviorProperties(),
       Plus(Overridden(idle, {0, 1, 3, 15}), {{"StateActive", EXPECT_STATE, 1, {}, -1, 0, idle}, lost, running})},
      {"BehaviorBrainlessAutotarget", autotarget,
       BehaviorProperties({{"_eCharacterRoot", kEntity, nullptr, nullptr, 0},
             {"_eSpareEntity", kEntity, nullptr, nullptr, 0},
             {"_ePerception", kEntity, nullptr, nullptr, 0}}),
       Plus(Overridden(autotarget, {0, 1, 3, 4, 15}),
            {{"StateActive", EXPECT_STATE, 1, {"ebev:Entity"}, -1, 0, autotarget}, lost, running,
             {"CharacterFaceTarget", EXPECT_FUNCTION, 1, {"etarget:Entity", "vdir:vector", "nheading:number"}, -1, 0,
              autotarget}})},
      {"BehaviorChase", chase,
       BehaviorProperties({{"_eCharacterRoot", kEntity, nullptr, nullptr, 0},
             {"_ePerception", kEntity, nullptr, nullptr, 0},
             {"_nSlowDownDist", "number", nullptr, nullptr, 0}}),
       Plus(Overridden(chase, {0, 1, 3, 4, 15}),
            {{"StateActive", EXPECT_STATE, 1,
              {"etarget:Entity", "_ncurrentspeed:number", "_nallowedspeedchangepersecond:number", "nwantedspeed:number",
               "nheading:number", "nheading:number"},
              -1, 0, chase},
             lost,
             {"Stop", EXPECT_FUNCTION, 1, {}, -1, 0, chase}})},
      {"BehaviorAttack", attack,
       BehaviorProperties({{"_eCharacterRoot", kEntity, nullptr, nullptr, 0},
             {"_ePerception", kEntity, nullptr, nullptr, 0},
             {"_nSpareNumber", "number", "3.000000", nullptr, 0}}),
       Plus(Overridden(attack, {0, 1, 3, 4, 15}),
            {{"StateActive", EXPECT_STATE, 1, {"etarget:Entity"}, -1, 0, attack},
             lost,
             {"CharacterFaceTarget", EXPECT_FUNCTION, 1,
              {"eCharacterRoot:Entity", "eTarget:Entity", "vdir:vector", "nheading:number"}, -1, 0, attack}})},
      {"hangback", hang, BehaviorProperties(),
       Plus(Overridden(hang, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
            {{"StateActive", EXPECT_STATE, 1, {"etargetcharacter:Entity", "nheadface:number"}, -1, 0, hang},
             lost,
             running,
             {"command_when_attacked(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 24, 0xf17c19edu, hang}})},
      {"ChaseEnemy", chaseEnemy,
       BehaviorProperties({{"_nSlowDownDist", "number", nullptr, nullptr, 0},
             {"_sDebug", "string", nullptr, nullptr, 0},
             {"_nWanderAgentTimer", "number", nullptr, nullptr, 3}}),
       Plus(Overridden(chaseEnemy, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
            {{"StateActive", EXPECT_STATE, 1,
              {"etarget:Entity", "_ncurrentspeed:number", "_tusingbreadcrumbpos:truth", "nwantedspeed:number",
               "nheading:number", "nheading:number", "nheading:number"},
              -1, 0, chaseEnemy},
             running,
             lost,
             {"set_movement_info", EXPECT_HANDLER, 3, {}, 24, 0x7ca90702u, chaseEnemy},
             {"Stop", EXPECT_FUNCTION, 1, {}, -1, 0, chaseEnemy}})},
  };
  std::vector<RegistrationTable> tables;
  for (const Case& c : cases) tables.push_back({{c.name, c.index, "Node", "Behavior", false, true}, c.properties, c.members});
  return tables;
}
// Lists the module indices in the same order as the cases above. A type added there needs its
// index here too.
const RegistrationTablesEntry kChildBehaviorTablesEntry(&ChildBehaviorTables, {340, 354, 348, 328, 338, 345});

TEST_F(ChildBehaviorsTest, TheSixRegisterWithTheirTablesOverBehavior) {
  // The checker answers with a list of differences, so an empty list means that the type agrees
  // with its table.
  for (const RegistrationTable& t : ChildBehaviorTables())
    EXPECT_EQ(Lines(), CheckBehaviorType(t.type.name, t.type.moduleIndex, t.properties, t.members)) << t.type.name;
}

// --- BehaviorIdle.

TEST_F(ChildBehaviorsTest, IdleSetsTheIdleAgentAndTheIdleSpeedWhileItRuns) {
  Entity* idle = Behaviour("BehaviorIdle");
  EXPECT_EQ(m_enemy, Ref(idle, "m_eCharacterRoot")) << "command_init passes on to Behavior";
  EXPECT_EQ(m_brain, Ref(idle, "m_eAIBrain"));
  // Agent type 2 and the speed of 1.0 are set first so that the 0 and 0.15 read later can only
  // have come from the idle behaviour.
  Set(m_brain, "agentType", 2);
  Kit().SendValues(m_enemy, "command_set_move_speed(number)", 1.0f);
  EXPECT_FALSE(Running(idle));
  Focus(idle);
  Frame();
  EXPECT_EQ(0, Kit().Property<int32_t>(m_brain, "agentType"));
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed());
  EXPECT_TRUE(Running(idle));
  // Nothing is undone when the state is left.
  LoseFocus(idle);
  // One more frame after the focus is lost would show a late reset of the speed, and there is
  // none.
  Frame();
  EXPECT_FALSE(Running(idle));
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed());
}

// --- BehaviorBrainlessAutotarget.

TEST_F(ChildBehaviorsTest, AutotargetFacesTheTargetAndForcesTheHandlersBehaviourEveryFrame) {
  Entity* autotarget = Behaviour("BehaviorBrainlessAutotarget");
  EXPECT_EQ(m_perception, Ref(autotarget, "_ePerception"));
  EXPECT_EQ(nullptr, Ref(autotarget, "m_eCharacterRoot")) << "the inherited references stay null";
  Entity* enemyBehaviour = Behaviour("BehaviorIdle");
  // Adds the idle behaviour as the handler's root behaviour and then selects index 0, so that a
  // forced update sent through the handler has a receiver whose messages can be counted.
  Kit().SendValues(m_handler, "command_add_root_behavior(entity)", EntityRef(enemyBehaviour));
  Kit().SendValues(m_handler, "command_set_root_behavior(integer)", 0);
  // Headings run from +z towards +x, so an offset of (3, 0, 3) from the enemy at the origin gives
  // atan2(3, 3) = pi/4.
  Set(m_hero, "worldPos", Vector(3.0f, 0.0f, 3.0f));
  Target(m_hero);
  Set(m_brain, "agentType", 2);
  Focus(autotarget);
  Frame();
  // Taken as a baseline because the starting frame may force more than one update; from here on
  // the count grows by exactly one a frame.
  const int forced = Kit().CountReceived(enemyBehaviour, "command_force_update");
  EXPECT_LE(1, forced);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(forced + 5, Kit().CountReceived(enemyBehaviour, "command_force_update"));
  EXPECT_NEAR(kPi / 4.0f, FaceHeading(), 1e-4f);
  EXPECT_NEAR(kPi / 4.0f, MoveHeading(), 1e-4f);
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  EXPECT_EQ(2, Kit().Property<int32_t>(m_brain, "agentType")) << "the brain is not touched";
  EXPECT_TRUE(Running(autotarget));
  // Without a target nothing reaches the character; the update goes on.
  Target(nullptr);
  // Over the two frames without a target the movement count stands still while the forced updates
  // go from +5 to +7.
  const int movements = Movements();
  Frame();
  Frame();
  EXPECT_EQ(movements, Movements());
  EXPECT_EQ(forced + 7, Kit().CountReceived(enemyBehaviour, "command_force_update"));
  LoseFocus(autotarget);
  Frame();
  EXPECT_FALSE(Running(autotarget));
  EXPECT_EQ(forced + 7, Kit().CountReceived(enemyBehaviour, "command_force_update"));
}

// --- BehaviorAttack.

TEST_F(ChildBehaviorsTest, AttackOrdersFastFastSlowEachFrameOnItsStartTarget) {
  Entity* attack = Behaviour("BehaviorAttack");
  // Lies along -x, opposite the hero, so turning to the new target would show as a face heading of
  // -pi/2 instead of pi/2.
  Entity* other = Character("other", Vector(-4.0f, 0.0f, 0.0f));
  Set(m_hero, "worldPos", Vector(4.0f, 0.0f, 0.0f));
  Target(m_hero);
  Focus(attack);
  Frame();
  Target(other);  // the perception changes its mind; the attack does not
  // Drops the orders of the starting frame, so that the three frames below give exactly nine
  // lines.
  Log().clear();
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(m_hero, Ref(m_enemy, "m_eNextAttackTarget")) << "frame " << i;
  }
  const Lines once = {"logic: command_attack_fast()", "logic: command_attack_fast()", "logic: command_attack_slow()"};
  Lines thrice;
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(thrice, Matching("logic: "));
  EXPECT_NEAR(kPi / 2.0f, FaceHeading(), 1e-4f);
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  EXPECT_FALSE(Running(attack)) << "an attack never answers that it runs";
  // Leaving clears the opponent and ends the orders.
  LoseFocus(attack);
  // The opponent is read after a further frame, and the log is cleared only then, so the last
  // check covers a frame that lies wholly after the attack.
  Frame();
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eNextAttackTarget"));
  Log().clear();
  Frame();
  EXPECT_EQ(Lines(), Matching("logic: "));
}

TEST_F(ChildBehaviorsTest, AttackWithoutATargetStillOrdersWithANullOpponent) {
  Entity* attack = Behaviour("BehaviorAttack");
  Target(nullptr);
  // A stale opponent is put in first: finding null afterwards shows that the attack wrote it, not
  // that it was empty all along.
  Set(m_enemy, "m_eNextAttackTarget", m_hero);
  Focus(attack);
  Frame();
  Log().clear();
  const int movements = Movements();
  Frame();
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eNextAttackTarget"));
  EXPECT_EQ(3u, Matching("logic: ").size());
  EXPECT_EQ(movements, Movements()) << "no target: no turn";
}

// --- BehaviorChase.

TEST_F(ChildBehaviorsTest, ChaseSlowsTo04InsideTheChaseDistanceAndSpeedsUpAtOnePerSecond) {
  Entity* chase = Behaviour("BehaviorChase");
  // The hero lies along +z while the velocity points along +x, so a move heading of pi/2 proves
  // that the chase follows the velocity and not the line to its target.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 4.0f));  // inside m_nchasedist 5
  Target(m_hero);
  Velocity(Vector(1.0f, 0.0f, 0.0f));
  // Set beforehand so that the null found after the first frame shows the chase releasing the
  // target lock.
  Set(m_enemy, "m_eTargetLockEntity", m_hero);
  Focus(chase);
  // This frame only sets up the brain and the slow-down distance; the first speed step comes in
  // the next one.
  Frame();
  EXPECT_FLOAT_EQ(5.0f, Number(chase, "_nSlowDownDist"));
  EXPECT_EQ((Lines{"brain: agentType=2", "brain: followTarget=hero brain", "brain: followDist=1"}), BrainWrites());
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eTargetLockEntity"));
  // Each frame of 0.1 s: 0.1 nearer to 0.4, then held.
  const float slowing[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.4f};
  // The chase starts from a speed of 1.0: the first step gives 1.0 - 0.1 = 0.9, the sixth 0.4, and
  // the seventh stays there because 0.4 is the wanted speed inside the distance.
  for (float expected : slowing) {
    Frame();
    EXPECT_NEAR(expected, MoveSpeed(), 1e-4f);
    EXPECT_NEAR(kPi / 2.0f, MoveHeading(), 1e-4f) << "along the AI velocity";
  }
  // The comparison is strict: at exactly 5 m the target is no longer inside, so the speed climbs
  // from 0.4 to 0.5 and 0.6.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 5.0f));  // at the distance: not inside
  const float speeding[] = {0.5f, 0.6f};
  for (float expected : speeding) {
    Frame();
    EXPECT_NEAR(expected, MoveSpeed(), 1e-4f);
  }
  // A zero velocity stops the character and keeps its heading.
  Velocity(Vector(0.0f, 0.0f, 0.0f));
  // The stop is immediate, from 0.6 to 0 in one frame, without the 0.1 steps that a change of
  // wanted speed takes.
  Frame();
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  EXPECT_NEAR(kPi / 2.0f, MoveHeading(), 1e-4f);
  EXPECT_FALSE(Running(chase));
  // Losing the focus stops the brain and the character.
  Velocity(Vector(1.0f, 0.0f, 0.0f));
  // Gets the character moving again; otherwise the zero speed after the loss of focus would prove
  // nothing.
  Frame();
  Log().clear();
  LoseFocus(chase);
  // Checked before another frame runs: the writes happen while the lost-focus message is handled.
  EXPECT_EQ((Lines{"brain: agentType=0", "brain: followTarget=null"}), BrainWrites());
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  Frame();
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed()) << "the state has ended";
}

TEST_F(ChildBehaviorsTest, ChaseWithoutAChaseDistanceSlowsInsideThreeMetres) {
  // Replaces entry 0 of the definition list but leaves m_def, with its 5 m, on the handler. The 3
  // m read below therefore shows that the chase distance comes from the list by character type.
  Entity* plain = m_kit->Make("AiDef", "plain definition");
  ScriptFunctionLocal<ScriptList<EntityRef>> defs;
  defs.Get().Resize(1);
  defs.Get()[0] = EntityRef(plain);
  Kit().SetPropertyValue(m_kit->Library(27), "g_eAiDefList", defs.Get());
  struct Case {
    float distance;
    float speedAfterOneFrame;
  };
  // At 2.9 m one frame takes the speed from 1.0 to 0.9; at exactly 3.0 m the target is not inside,
  // so it stays at 1.0.
  const Case cases[] = {{2.9f, 0.9f}, {3.0f, 1.0f}, {3.1f, 1.0f}};
  for (const Case& c : cases) {
    // A new behaviour for each distance starts again from a speed of 1.0 instead of carrying on
    // from the last case.
    Entity* chase = Behaviour("BehaviorChase");
    Set(m_hero, "worldPos", Vector(c.distance, 0.0f, 0.0f));
    Target(m_hero);
    Velocity(Vector(0.0f, 0.0f, 1.0f));
    Focus(chase);
    // The first frame sets the chase up, the second makes the one speed step that is measured.
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(3.0f, Number(chase, "_nSlowDownDist"));
    EXPECT_NEAR(c.speedAfterOneFrame, MoveSpeed(), 1e-4f) << c.distance;
    LoseFocus(chase);
  }
}

TEST_F(ChildBehaviorsTest, ChaseThatStartsWithoutATargetFollowsNothingThenStopsAndWaits) {
  Entity* chase = Behaviour("BehaviorChase");
  Target(nullptr);
  Velocity(Vector(1.0f, 0.0f, 0.0f));
  // A follow target is set beforehand, so the null in the log is a real change made by the chase.
  Set(m_brain, "followTarget", Ref(m_hero, "m_eAIBrain"));
  Log().clear();
  Focus(chase);
  Frame();
  EXPECT_EQ((Lines{"brain: agentType=2", "brain: followTarget=null", "brain: followDist=1"}), BrainWrites());
  Log().clear();
  Frame();
  // The second frame finds no target and stops the brain, but the state does not end: it picks up
  // the target given below without a new focus.
  EXPECT_EQ((Lines{"brain: agentType=0", "brain: followTarget=null"}), BrainWrites());
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  // A target that comes is chased along the velocity.
  Target(m_hero);
  Frame();
  // The speed is 1.0 in the first frame with a target, not 0.1: waiting at rest does not make the
  // chase ramp up from zero. The hero is 8 m away, outside the slow-down distance.
  EXPECT_NEAR(1.0f, MoveSpeed(), 1e-4f);
  EXPECT_NEAR(kPi / 2.0f, MoveHeading(), 1e-4f);
}

TEST_F(ChildBehaviorsTest, LostFocusOutsideTheChaseDoesNothing) {
  Entity* chase = Behaviour("BehaviorChase");
  Set(m_brain, "agentType", 2);
  Log().clear();
  // The chase has not had the focus, so its state is not active and the stopping writes seen in
  // the other tests must not appear.
  LoseFocus(chase);
  Frame();
  EXPECT_EQ(Lines(), BrainWrites());
  EXPECT_EQ(2, Kit().Property<int32_t>(m_brain, "agentType"));
}

// --- Debug views.

TEST_F(ChildBehaviorsTest, DebugViewsAppendTheirTitleAndDetailLinesAfterTheIndentation) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Set(m_hero, "worldPos", Vector(8.0f, 0.0f, 0.0f));
  // Resets the text to one old line on each call, so the result shows that a view appends rather
  // than replaces. The 2 is the indentation asked for, and detail lines come out at 4.
  auto view = [&](Entity* behaviour) {
    Kit().SetPropertyValue(box, "text", "old\n");
    Kit().SendValues(behaviour, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
    return Kit().TextProperty(box, "text");
  };
  // The hero's debug name ends in its session id.
  const std::string heroId = " (" + std::to_string(Kit().Property<int32_t>(m_hero, "id")) + ")\n";
  // The name between "Target:" and the id is not fixed, so the check takes the start, the end and
  // a non-empty middle. The last condition makes the final newline the only one after the start,
  // which rules out extra lines.
  auto targetLine = [&](const std::string& view, const std::string& title) {
    const std::string start = "old\n  " + title + ": \n    Target:";
    return view.rfind(start, 0) == 0 && view.size() > start.size() + heroId.size() &&
           view.compare(view.size() - heroId.size(), heroId.size(), heroId) == 0 &&
           view.find('\n', start.size()) == view.size() - 1;
  };
  Entity* idle = Behaviour("BehaviorIdle");
  Entity* autotarget = Behaviour("BehaviorBrainlessAutotarget");
  Entity* attack = Behaviour("BehaviorAttack");
  Entity* chase = Behaviour("BehaviorChase");
  Entity* chaseEnemy = Behaviour("ChaseEnemy");
  Entity* hang = Behaviour("hangback");
  Target(nullptr);
  EXPECT_EQ("old\n  BehaviorIdle: \n    Target: No target set \n", view(idle));
  EXPECT_EQ("old\n  BehaviorBrainlessAutotarget: \n    Target: No target set \n", view(autotarget));
  EXPECT_EQ("old\n", view(hang)) << "no target, no line";
  Target(m_hero);
  EXPECT_TRUE(targetLine(view(idle), "BehaviorIdle")) << view(idle);
  EXPECT_TRUE(targetLine(view(autotarget), "BehaviorBrainlessAutotarget")) << view(autotarget);
  // The title differs from the type name BehaviorAttack, and no target line follows although a
  // target is set.
  EXPECT_EQ("old\n  BehaviorGoonAttack: \n", view(attack));
  Velocity(Vector(1.0f, 0.0f, 0.0f));
  Focus(chase);
  Frame();
  EXPECT_EQ("old\n  BehaviorChase: \n    ChaseDist: 5.000000", view(chase));
  // Both chases write to the same brain and character, so the first must stop before the second
  // starts.
  LoseFocus(chase);
  Focus(chaseEnemy);
  // ChaseEnemy spends its first frame wandering and its second switching to follow; the third has
  // it moving, which is what the view then reports.
  Frame();
  Frame();
  Frame();
  EXPECT_EQ("old\n  ChaseEnemy: \n    ChaseDist: 5.0\n    AIagent: FOLLOWAGENT    Moving towards target\n\n",
            view(chaseEnemy));
  // The 8.0 is the distance from the enemy at the origin to the hero at x = 8. It is formatted
  // with the same helper, so the check does not depend on how a number is written out.
  EXPECT_EQ("old\n  Hang Back: (): " + FormatDebugText("%n", g_numberType, 8.0) + "m\n", view(hang));
}

// --- hangback.

TEST_F(ChildBehaviorsTest, HangBackHoldsFrom6To10MetresRunsBeyondAndBacksOffBelow) {
  Entity* hang = Behaviour("hangback");
  Set(m_hero, "worldPos", Vector(8.0f, 0.0f, 0.0f));
  Target(m_hero);
  // Along +z, at right angles to the hero on +x, so that running along the velocity, standing and
  // backing off give three different move headings: 0, pi/2 and -pi/2.
  Velocity(Vector(0.0f, 0.0f, 1.0f));
  Focus(hang);
  Frame();
  const Lines writes = BrainWrites();
  // Must stop the test when it fails, as the next check builds a range of three elements from the
  // start of the list.
  ASSERT_LE(3u, writes.size());
  // Only the first three writes are compared. The follow distance of 6 is m_nHangBackDist, the
  // near edge of the band.
  EXPECT_EQ((Lines{"brain: agentType=2", "brain: followTarget=hero brain", "brain: followDist=6"}),
            Lines(writes.begin(), writes.begin() + 3));
  EXPECT_EQ(m_hero, Ref(m_enemy, "m_eTargetLockEntity"));
  struct Case {
    float distance;
    float moveHeading;
    float faceHeading;
    float speed;
  };
  // The target lies along +x: towards it is pi/2, away -pi/2; the AI
  // velocity points along +z (heading 0).
  const Case cases[] = {
      {12.0f, 0.0f, kPi / 2.0f, RunSpeed()},     {10.001f, 0.0f, kPi / 2.0f, RunSpeed()},
      {10.0f, kPi / 2.0f, kPi / 2.0f, 0.0f},     {8.0f, kPi / 2.0f, kPi / 2.0f, 0.0f},
      {6.0f, kPi / 2.0f, kPi / 2.0f, 0.0f},      {5.999f, -kPi / 2.0f, kPi / 2.0f, kWalkSpeed},
      {2.0f, -kPi / 2.0f, kPi / 2.0f, kWalkSpeed},
  };
  // The cases run one after another in a single start, one frame each, so the speed is set
  // directly and not ramped. Both edges belong to the band: 10.0 and 6.0 stand still, 10.001 runs
  // and 5.999 walks backwards while still facing the target.
  for (const Case& c : cases) {
    Set(m_hero, "worldPos", Vector(c.distance, 0.0f, 0.0f));
    Frame();
    EXPECT_NEAR(c.moveHeading, MoveHeading(), 1e-4f) << c.distance;
    EXPECT_NEAR(c.faceHeading, FaceHeading(), 1e-4f) << c.distance;
    EXPECT_NEAR(c.speed, MoveSpeed(), 1e-4f) << c.distance;
  }
  EXPECT_TRUE(Running(hang));
  // A lost target stops the character every frame.
  Target(nullptr);
  // The last case left the character walking at 0.3, so the zero comes from losing the target.
  Frame();
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
}

TEST_F(ChildBehaviorsTest, HangBackIsInHangBackModeAndCallsForHelpOncePerStartUnlessLeader) {
  Entity* hang = Behaviour("hangback");
  Set(m_hero, "worldPos", Vector(8.0f, 0.0f, 0.0f));
  // No target yet: the mode is on, the character is not moved.
  Target(nullptr);
  Focus(hang);
  Frame();
  EXPECT_TRUE(Kit().Property<bool>(m_enemy, "_tInHangBackMode"));
  const int movements = Movements();
  Frame();
  EXPECT_EQ(movements, Movements());
  EXPECT_EQ(Lines(), Matching("speak: "));
  Target(m_hero);
  // Four frames with a target, yet one line: the call is tied to the start of the state, and it
  // waits until there is a target.
  for (int i = 0; i < 4; ++i) Frame();
  const std::string help = "speak: command_add_speak_event_based_on_enum(17," + std::to_string(kSpeakerType) + ",enemy)";
  EXPECT_EQ(Lines{help}, Matching("speak: "));
  LoseFocus(hang);
  Frame();
  EXPECT_FALSE(Kit().Property<bool>(m_enemy, "_tInHangBackMode"));
  EXPECT_FALSE(Running(hang));
  // A new start calls again; a leader never calls.
  Focus(hang);
  Frame();
  Frame();
  EXPECT_EQ((Lines{help, help}), Matching("speak: "));
  LoseFocus(hang);
  // Changed while the behaviour is without the focus, so the next start is the first to see a
  // leader. The two earlier lines must then remain the only ones.
  Set(m_def, "m_tIsLeader", true);
  Focus(hang);
  Frame();
  Frame();
  EXPECT_EQ((Lines{help, help}), Matching("speak: "));
  EXPECT_TRUE(Kit().Property<bool>(m_enemy, "_tInHangBackMode"));
}

// --- ChaseEnemy.

TEST_F(ChildBehaviorsTest, ChaseEnemyWithAnOutOfPlayTargetEndsInTheSameFrame) {
  Entity* chase = Behaviour("ChaseEnemy");
  EXPECT_FLOAT_EQ(5.0f, Number(chase, "_nSlowDownDist")) << "copied by command_init";
  // Marks the hero as out of play. The state then ends in its first frame, before any write to the
  // brain.
  Set(m_hero, "m_tIsPlaceHolder", true);
  Target(m_hero);
  Focus(chase);
  Frame();
  EXPECT_FALSE(Running(chase));
  EXPECT_EQ(Lines(), BrainWrites());
  // In play, it runs: one frame of wander, then it follows.
  Set(m_hero, "m_tIsPlaceHolder", false);
  Focus(chase);
  Frame();
  EXPECT_TRUE(Running(chase));
  Frame();
  // The first frame wanders (3), the second follows (2). The follow distance here is the slow-down
  // distance of 5, where BehaviorChase writes 1.
  EXPECT_EQ((Lines{"brain: agentType=3", "brain: agentType=2", "brain: followTarget=hero brain", "brain: followDist=5"}),
            BrainWrites());
  // A target that goes out of play later stops the chase, which waits on.
  Frame();
  Set(m_hero, "m_tIsPlaceHolder", true);
  // Gives the character a speed to lose, so that the zero below is the work of the stop.
  Kit().SendValues(m_enemy, "command_set_move_speed(number)", 0.8f);
  Log().clear();
  Frame();
  EXPECT_EQ((Lines{"brain: agentType=0", "brain: followTarget=null"}), BrainWrites());
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  EXPECT_STREQ("Stopped, cannot locate a target", Kit().Property<ScriptText>(chase, "_sDebug").CStr());
  // Unlike a target that is out of play at the start, one that leaves play later does not end the
  // state.
  EXPECT_TRUE(Running(chase));
}

TEST_F(ChildBehaviorsTest, ChaseEnemySpeedFollowsTheAllowedChangeAndTheSlowDownDistance) {
  ASSERT_LT(0.01f, std::fabs(RunSpeed() - kWalkSpeed)) << "the run and walk speeds tell the cases apart";
  struct Case {
    const char* what;
    float allowedChange;
    float startSpeed;
    float distance;
    float speed;  // after two frames of the loop
  };
  // A change of 100 per second allows 10 in a 0.1 s frame, enough to reach the wanted speed in one
  // step, while a change of 0 keeps the start speed. The slow-down edge is strict: 5.0 m runs,
  // 4.999 m walks. The last two rows place the limit for standing still between 0.001 and 0.002.
  const Case cases[] = {
      {"a change of 0 freezes the start speed", 0.0f, 0.7f, 2.0f, 0.7f},
      {"exactly at the slow-down distance: run speed", 100.0f, 0.7f, 5.0f, RunSpeed()},
      {"inside: walk speed", 100.0f, 0.7f, 4.999f, kWalkSpeed},
      {"0.002 moves", 0.0f, 0.002f, 8.0f, 0.002f},
      {"0.001 counts as stopped", 0.0f, 0.001f, 8.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Set(m_def, "m_nAllowedSpeedChange", c.allowedChange);
    // ChaseEnemy takes its starting speed from the character, unlike BehaviorChase, which starts
    // at 1.0; hence this is set before the focus is given.
    Set(m_enemy, "m_nMoveSpeed", c.startSpeed);
    Set(m_hero, "worldPos", Vector(c.distance, 0.0f, 0.0f));
    Target(m_hero);
    Velocity(Vector(0.0f, 0.0f, 1.0f));
    Entity* chase = Behaviour("ChaseEnemy");
    Focus(chase);
    // Two frames go to the wander and the switch to following, which leaves the two frames of the
    // loop that the expected speeds refer to.
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_NEAR(c.speed, MoveSpeed(), 1e-6f) << c.what;
    const bool stopped = c.speed == 0.0f;
    // The velocity points along +z and the hero lies on +x: a moving enemy heads and looks along
    // 0, a stopped one turns to pi/2.
    EXPECT_NEAR(stopped ? kPi / 2.0f : 0.0f, MoveHeading(), 1e-4f) << c.what;
    EXPECT_NEAR(stopped ? kPi / 2.0f : 0.0f, FaceHeading(), 1e-4f) << c.what;
    EXPECT_STREQ(stopped ? "Stop and face target. We are not moving" : "Moving towards target\n",
                 Kit().Property<ScriptText>(chase, "_sDebug").CStr())
        << c.what;
    LoseFocus(chase);
  }
}

TEST_F(ChildBehaviorsTest, ChaseEnemyWithoutVelocityFacesTheTargetAndSwitchesItsWayEvery4To5Seconds) {
  Entity* chase = Behaviour("ChaseEnemy");
  Set(m_hero, "worldPos", Vector(8.0f, 0.0f, 0.0f));
  Target(m_hero);
  Velocity(Vector(0.0f, 0.0f, 0.0f));
  Set(m_enemy, "m_nMoveSpeed", 0.5f);
  Set(m_brain, "gotoPos", Vector(9.0f, 9.0f, 9.0f));
  Focus(chase);
  // Lets the opening wander and the first follow pass, so that the cleared log holds only the
  // later switches.
  Frame();
  Frame();
  std::vector<std::pair<int, int32_t>> agents;  // frame, agent set
  Log().clear();
  // 110 frames are 11 s. Two switches at 4 to 5 s each fit in, even at their latest, while a third
  // could not come before about 12 s, so exactly two wanders are expected.
  for (int frame = 0; frame < 110; ++frame) {
    // Remembers where the log stood, so that the lines added by this frame can be given its
    // number.
    const size_t mark = Log().size();
    Frame();
    for (size_t i = mark; i < Log().size(); ++i) {
      const std::string& line = Log()[i];
      // The prefix "brain: agentType=" is 17 characters long, so substr(17) leaves just the
      // number.
      if (line.rfind("brain: agentType=", 0) == 0) agents.push_back({frame, std::stoi(line.substr(17))});
    }
    EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
    EXPECT_NEAR(kPi / 2.0f, FaceHeading(), 1e-4f);
  }
  // Every pass sets the way of following; the flips are the wander frames.
  std::vector<int> wanders;
  for (size_t i = 0; i < agents.size(); ++i)
    if (agents[i].second == 3) wanders.push_back(agents[i].first);
  // Stops the test unless there are two, since both entries are indexed below.
  ASSERT_EQ(2u, wanders.size());
  EXPECT_LE(40, wanders[0]);
  EXPECT_GE(50, wanders[0]);
  EXPECT_LE(40, wanders[1] - wanders[0]);
  // One frame more than the 50 of a 5 s wait is allowed here, as the wander itself takes up a
  // frame between the two waits.
  EXPECT_GE(51, wanders[1] - wanders[0]);
  // After the first wander frame: to the breadcrumb (goto); after the second: follow again.
  bool gotoAfterFirst = false, followAfterSecond = false;
  // Looks only at the frame right after each wander: type 1 there means going to a position, type
  // 2 following the target's agent. The latest such frame is about 102, still within the 110.
  for (const auto& a : agents) {
    if (a.first == wanders[0] + 1 && a.second == 1) gotoAfterFirst = true;
    if (a.first == wanders[1] + 1 && a.second == 2) followAfterSecond = true;
  }
  EXPECT_TRUE(gotoAfterFirst);
  EXPECT_TRUE(followAfterSecond);
  EXPECT_STREQ("Stopping because Wayfind has no AiVelocity", Kit().Property<ScriptText>(chase, "_sDebug").CStr());
}

}  // namespace childbehaviorstest
