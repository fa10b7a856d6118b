// CombatOrchestrator (126): target choice and locking: the spread over
// targets by their attacker counts, the lock timers, the refusals, the
// reasons to change a target, dropping a lock and releasing a target's
// attackers, and the attacker and zone queries; the callers' declarations
// of the messages meet the handlers.
#include <gtest/gtest.h>

#include "game/characters/characterrootlogic_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "tests/game/combat/combatorchestratorfixture.h"

namespace combatorchestratortest {
namespace {

class TargetTest : public OrchestratorTest {
protected:
  // n registered enemies locked on target.
  void Crowd(const Actor& target, int n) {
    for (int i = 0; i < n; ++i) {
      m_crowd.push_back(Character("crowd" + std::to_string(m_crowd.size()), 1));
      Register(m_crowd.back());
      ASSERT_TRUE(Lock(m_crowd.back(), target));
    }
  }
  Entity* Choose(const Actor& chooser, const std::vector<const Actor*>& known) {
    SetKnownEnemies(chooser, known);
    ValueCell cells[4] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(chooser.root));
    CellTraits<ScriptList<EnemyStruct>>::Write(
        cells + 2, PropertyRef<ScriptList<EnemyStruct>>(chooser.perception, perception::kKnownEnemyStructList.GetModule(),
                                                         perception::kKnownEnemyStructList.GetIndex())
                       .Get());
    Kit().Send(m_orchestrator, "command_choose_target(entity,list(enemystruct)):entity", cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  }
  std::vector<Actor> m_crowd;
};

// A, B, C with 4, 2 and 1 attackers: A first, B does not replace it (2 is
// not below 4 - 2), C does (1 is below 2).
TEST_F(TargetTest, ALaterTargetWinsOnlyWithThreeAttackersFewer) {
  const Actor chooser = Character("chooser", 1);
  const Actor a = Character("a", 0);
  const Actor b = Character("b", 0);
  const Actor c = Character("c", 0);
  for (const Actor* x : {&chooser, &a, &b, &c}) Register(*x);
  Crowd(a, 4);
  Crowd(b, 2);
  Crowd(c, 1);
  EXPECT_EQ(c.root, Choose(chooser, {&a, &b, &c}));
  EXPECT_EQ(a.root, Choose(chooser, {&a, &b}));
  EXPECT_EQ(b.root, Choose(chooser, {&b, &c}));
  EXPECT_EQ(nullptr, Choose(chooser, {}));
}

// Unusable (dead, place-holder) and unregistered candidates are skipped.
TEST_F(TargetTest, UnusableAndUnregisteredCandidatesAreSkipped) {
  const Actor chooser = Character("chooser", 1);
  const Actor dead = Character("dead", 0);
  const Actor holder = Character("holder", 0);
  const Actor stranger = Character("stranger", 0);
  const Actor alive = Character("alive", 0);
  for (const Actor* x : {&chooser, &dead, &holder, &alive}) Register(*x);
  Set(dead.root, "m_nHealth", 0.0f);
  SetFlag(holder.root, "m_tIsPlaceHolder", true);
  EXPECT_EQ(alive.root, Choose(chooser, {&dead, &holder, &stranger, &alive}));
  EXPECT_EQ(nullptr, Choose(chooser, {&dead, &holder, &stranger}));
}

// acquire_target chooses from the character's own perception and locks.
TEST_F(TargetTest, AcquireLocksTheChosenTarget) {
  const Actor enemy = Character("enemy", 1);
  const Actor hero = Character("hero", 0);
  Register(enemy);
  Register(hero);
  const char* acquire = "command_acquire_target(entity):truth";
  EXPECT_FALSE(AskTruth(acquire, enemy.root));
  SetKnownEnemies(enemy, {&hero});
  EXPECT_TRUE(AskTruth(acquire, enemy.root));
  EXPECT_EQ(hero.root, TargetOf(enemy));
  EXPECT_EQ(hero.root, PerceptionTarget(enemy));
  EXPECT_EQ(std::vector<Entity*>({enemy.root}), Attackers(hero));
  EXPECT_EQ(1, AskInteger("command_get_number_of_attackers(entity):integer", hero.root));
}

// A new lock sticks 1 s against ordinary relocks and, when forced, 0.5 s
// against forced ones; an ordinary lock leaves the forced timer alone.
TEST_F(TargetTest, LockTimersProtectAFreshLock) {
  const Actor enemy = Character("enemy", 1);
  const Actor h1 = Character("h1", 0);
  const Actor h2 = Character("h2", 0);
  for (const Actor* x : {&enemy, &h1, &h2}) Register(*x);
  SetNow(10.0f);
  ASSERT_TRUE(Lock(enemy, h1));
  SetNow(10.875f);
  EXPECT_FALSE(Lock(enemy, h2));
  EXPECT_EQ(h1.root, TargetOf(enemy));
  EXPECT_TRUE(ForceLock(enemy, h2));
  EXPECT_EQ(h2.root, TargetOf(enemy));
  EXPECT_EQ(std::vector<Entity*>(), Attackers(h1));
  EXPECT_EQ(std::vector<Entity*>({enemy.root}), Attackers(h2));
  SetNow(11.25f);
  EXPECT_FALSE(ForceLock(enemy, h1));
  SetNow(11.375f);
  EXPECT_TRUE(ForceLock(enemy, h1));
  SetNow(12.0f);
  EXPECT_FALSE(Lock(enemy, h2));
  SetNow(12.375f);
  EXPECT_TRUE(Lock(enemy, h2));
  EXPECT_EQ(h2.root, TargetOf(enemy));
}

// Locking the target the perception already names answers true and leaves
// the timers; re-locking the held target after the timer answers true too.
TEST_F(TargetTest, LockingTheNamedTargetAgainChangesNothing) {
  const Actor enemy = Character("enemy", 1);
  const Actor hero = Character("hero", 0);
  Register(enemy);
  Register(hero);
  SetNow(10.0f);
  ASSERT_TRUE(Lock(enemy, hero));
  SetNow(10.5f);
  EXPECT_TRUE(Lock(enemy, hero));
  EXPECT_TRUE(ForceLock(enemy, hero));
  EXPECT_FLOAT_EQ(11.0f, Record(enemy).nTargetLockTimer().Get());
  EXPECT_EQ(1, Record(hero).isAttackedBy().Get().Size());
}

TEST_F(TargetTest, LocksAreRefusedForFriendsNobodyStrangersAndPlaceHolders) {
  const Actor enemy = Character("enemy", 1);
  const Actor friendly = Character("friend", 1);
  const Actor hero = Character("hero", 0);
  const Actor stranger = Character("stranger", 0);
  for (const Actor* x : {&enemy, &friendly, &hero}) Register(*x);
  EXPECT_FALSE(Lock(enemy, friendly));
  EXPECT_FALSE(AskTruth("command_lock_target(entity,entity):truth", enemy.root, nullptr));
  EXPECT_FALSE(Lock(enemy, stranger));
  EXPECT_FALSE(Lock(stranger, enemy));
  SetFlag(hero.root, "m_tIsPlaceHolder", true);
  EXPECT_FALSE(ForceLock(enemy, hero));
  EXPECT_EQ(nullptr, TargetOf(enemy));
  EXPECT_EQ(0, Record(friendly).isAttackedBy().Get().Size());
}

// Dropping a lock removes the attacker from the target's list, its waiting
// request and its current attack, and empties its perception target.
TEST_F(TargetTest, RemovingTheLockDropsEverythingTheAttackerHadOnTheTarget) {
  const Actor enemy = Character("enemy", 1);
  const Actor other = Character("other", 1);
  const Actor hero = Character("hero", 0);
  for (const Actor* x : {&enemy, &other, &hero}) Register(*x);
  ASSERT_TRUE(Lock(enemy, hero));
  ASSERT_TRUE(Lock(other, hero));
  RequestAttack(enemy, Behavior("b"));
  Send("command_register_combo(entity)", other.root);
  ASSERT_EQ(std::vector<Entity*>({enemy.root}), Waiting(hero));
  ASSERT_EQ(std::vector<Entity*>({other.root}), Current(hero));
  Send("command_remove_is_attacking(entity)", enemy.root);
  Send("command_remove_is_attacking(entity)", other.root);
  EXPECT_EQ(nullptr, TargetOf(enemy));
  EXPECT_EQ(nullptr, PerceptionTarget(enemy));
  EXPECT_EQ(std::vector<Entity*>(), Waiting(hero));
  EXPECT_EQ(std::vector<Entity*>(), Current(hero));
  EXPECT_EQ(std::vector<Entity*>(), Attackers(hero));
  EXPECT_FLOAT_EQ(Now() + 1.5f, Record(enemy).nAttackCoolDownTimeStamp().Get());
}

// Releasing a target: every former attacker without a lock or perception
// target, the target's attacks gone, and only the waiting attackers'
// behaviours told to break off.
TEST_F(TargetTest, ReleasingATargetFreesEveryAttacker) {
  const Actor hero = Character("hero", 0);
  const Actor waiting = Character("waiting", 1);
  const Actor current = Character("current", 1);
  const Actor idle = Character("idle", 1);
  for (const Actor* x : {&hero, &waiting, &current, &idle}) Register(*x);
  for (const Actor* x : {&waiting, &current, &idle}) ASSERT_TRUE(Lock(*x, hero));
  Entity* waitingBehavior = Behavior("waiting behaviour");
  Entity* currentBehavior = Behavior("current behaviour");
  RequestAttack(waiting, waitingBehavior);
  RequestAttack(current, currentBehavior);
  Send("command_register_combo(entity)", current.root);
  Send("command_release_attackers(entity)", hero.root);
  for (const Actor* x : {&waiting, &current, &idle}) {
    EXPECT_EQ(nullptr, TargetOf(*x));
    EXPECT_EQ(nullptr, PerceptionTarget(*x));
  }
  EXPECT_EQ(std::vector<Entity*>(), Waiting(hero));
  EXPECT_EQ(std::vector<Entity*>(), Current(hero));
  EXPECT_EQ(std::vector<Entity*>(), Attackers(hero));
  EXPECT_EQ(1, Received(waitingBehavior, "command_break_off_attack"));
  EXPECT_EQ(0, Received(currentBehavior, "command_break_off_attack"));
}

struct ChangeCase {
  const char* what;
  float distance;      // from the attacker to its target along x
  bool placeHolder;    // the target became one
  bool inPosition;     // the attacker's perception flag
  float minDistance;   // the attacker's definition's m_nMinDistanceToTarget
  int crowd;           // attackers on the target besides this one
  bool expected;
};

// command_change_target: far, gone or crowded targets are given up; exactly
// at the engagement distance the further tests decide.
TEST_F(TargetTest, ChangeTargetGivesUpFarGoneOrCrowdedTargets) {
  const ChangeCase cases[] = {
      {"farther than the engagement zone", 8.5f, false, true, 10.0f, 0, true},
      {"exactly at the engagement distance", 8.0f, false, true, 10.0f, 0, false},
      {"a place-holder target", 1.0f, true, true, 10.0f, 0, true},
      {"out of position beyond the least distance", 3.0f, false, false, 2.0f, 0, true},
      {"out of position within the least distance", 1.5f, false, false, 2.0f, 0, false},
      {"three more attackers than a known other", 1.0f, false, true, 10.0f, 2, true},
      {"two more attackers than a known other", 1.0f, false, true, 10.0f, 1, false},
  };
  PushDefaults();
  int n = 0;
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(n++);
    const Actor enemy = Character("enemy" + tag, 1, Vector(0, 0, 0));
    const Actor hero = Character("hero" + tag, 0, Vector(c.distance, 0, 0));
    const Actor other = Character("other" + tag, 0, Vector(-20, 0, 0));
    for (const Actor* x : {&enemy, &hero, &other}) Register(*x);
    ASSERT_TRUE(Lock(enemy, hero));
    Crowd(hero, c.crowd);
    SetKnownEnemies(enemy, {&hero, &other});
    SetInAttackPosition(enemy, c.inPosition);
    Set(enemy.def, "m_nMinDistanceToTarget", c.minDistance);
    SetFlag(hero.root, "m_tIsPlaceHolder", c.placeHolder);
    EXPECT_EQ(c.expected, AskTruth("command_change_target(entity):truth", enemy.root));
  }
  const Actor loner = Character("loner", 1);
  Register(loner);
  EXPECT_TRUE(AskTruth("command_change_target(entity):truth", loner.root));
}

// In position and placed in front of the target, a known enemy in front and
// strictly nearer makes the attacker change.
TEST_F(TargetTest, ANearerEnemyInFrontMakesAnAttackerInPositionChange) {
  PushDefaults();
  const Actor enemy = Character("enemy", 1, Vector(0, 0, 0));
  const Actor hero = Character("hero", 0, Vector(2, 0, 0));
  const Actor nearer = Character("nearer", 0, Vector(0, 0, 1));
  for (const Actor* x : {&enemy, &hero, &nearer}) Register(*x);
  ASSERT_TRUE(Lock(enemy, hero));
  SetKnownEnemies(enemy, {&hero, &nearer});
  SetInAttackPosition(enemy, true);
  SetTacticalBits(enemy, perception::kPlacementFront);
  const char* change = "command_change_target(entity):truth";
  EXPECT_FALSE(AskTruth(change, enemy.root));
  Kit().Property<ScriptList<int32_t>>(enemy.perception, "testIndexedBits").PushBack(0);
  Kit().Property<ScriptList<int32_t>>(enemy.perception, "testIndexedBits").PushBack(perception::kPlacementFront);
  EXPECT_TRUE(AskTruth(change, enemy.root));
  Kit().SetPropertyValue(nearer.root, "worldPos", Vector(0, 0, 2));
  EXPECT_FALSE(AskTruth(change, enemy.root));
  SetTacticalBits(enemy, 0);
  Kit().SetPropertyValue(nearer.root, "worldPos", Vector(0, 0, 1));
  EXPECT_FALSE(AskTruth(change, enemy.root));
}

// Zones are measured to the locked target: engagement below
// m_nEngagementDist, melee below the global melee distance.
TEST_F(TargetTest, ZonesAreMeasuredToTheLockedTarget) {
  PushDefaults();
  const Actor enemy = Character("enemy", 1);
  const Actor hero = Character("hero", 0, Vector(0, 0, 5));
  Register(enemy);
  Register(hero);
  const char* engaged = "command_is_in_engagement_zone(entity):truth";
  const char* melee = "command_is_in_melee_zone(entity):truth";
  EXPECT_FALSE(AskTruth(engaged, enemy.root));
  ASSERT_TRUE(Lock(enemy, hero));
  EXPECT_TRUE(AskTruth(engaged, enemy.root));
  EXPECT_FALSE(AskTruth(melee, enemy.root));
  Kit().SetPropertyValue(hero.root, "worldPos", Vector(0, 0, 4));
  EXPECT_TRUE(AskTruth(melee, enemy.root));
  Kit().SetPropertyValue(hero.root, "worldPos", Vector(0, 0, 8));
  EXPECT_FALSE(AskTruth(engaged, enemy.root));
}

TEST_F(TargetTest, QueriesOfStrangersAnswerNothing) {
  const Actor stranger = Character("stranger", 0);
  EXPECT_EQ(0, AskInteger("command_get_number_of_attackers(entity):integer", stranger.root));
  EXPECT_EQ(0, AskInteger("command_get_number_of_active_attackers(entity):integer", stranger.root));
  EXPECT_EQ(0, AskInteger("command_get_number_of_current_attacks(entity):integer", stranger.root));
  EXPECT_EQ(nullptr, TargetOf(stranger));
  EXPECT_EQ(std::vector<Entity*>(), Attackers(stranger));
  EXPECT_FALSE(AskTruth("command_is_in_melee_zone(entity):truth", stranger.root));
}

// A place-holder attacker is left out of the attackers a target lists.
TEST_F(TargetTest, AttackersListLeavesOutPlaceHolders) {
  const Actor hero = Character("hero", 0);
  const Actor e1 = Character("e1", 1);
  const Actor e2 = Character("e2", 1);
  for (const Actor* x : {&hero, &e1, &e2}) Register(*x);
  ASSERT_TRUE(Lock(e1, hero));
  ASSERT_TRUE(Lock(e2, hero));
  SetFlag(e1.root, "m_tIsPlaceHolder", true);
  EXPECT_EQ(std::vector<Entity*>({e2.root}), Attackers(hero));
  EXPECT_EQ(2, AskInteger("command_get_number_of_attackers(entity):integer", hero.root));
}

}  // namespace
}  // namespace combatorchestratortest

namespace combatorchestratortest {
namespace {

// The messages the character logic and the AI library declare for the
// orchestrator reach its handlers: the thrown-at character locks its
// thrower, attack starts and repels are taken, the leader question answered.
TEST_F(TargetTest, TheCallersDeclarationsReachTheHandlers) {
  const Actor thrower = Character("thrower", 0);
  const Actor target = Character("target", 1);
  Register(thrower);
  Register(target);
  EXPECT_TRUE(SendScriptMessage(nullptr, m_orchestrator, characterrootlogic::kLockTarget, target.root, thrower.root));
  EXPECT_EQ(thrower.root, TargetOf(target));
  EXPECT_TRUE(SendScriptMessage(nullptr, m_orchestrator, characterrootlogic::kAttackAnimationStated, target.root,
                                m_kit->Make("TestAnimState", "state")));
  EXPECT_EQ(std::vector<Entity*>(), Current(thrower));
  SetEntity(target.root, "m_eAttackTarget", thrower.root);
  EXPECT_TRUE(SendScriptMessage(nullptr, m_orchestrator, characterrootlogic::kAttackAnimationStated, target.root,
                                m_kit->Make("TestAnimState", "state")));
  EXPECT_EQ(std::vector<Entity*>({target.root}), Current(thrower));
  EXPECT_TRUE(SendScriptMessage(nullptr, m_orchestrator, characterrootlogic::kCharacterInRepelAttacters, thrower.root));
  EXPECT_EQ(std::vector<Entity*>(), Current(thrower));
  EXPECT_EQ(1, Received(target.handler, "command_force_step_back"));
  Kit().SendValues(m_orchestrator, "command_register_leader(integer)", 1);
  bool present = false;
  EXPECT_TRUE(AskScriptMessage(present, nullptr, m_orchestrator, ailib::kCommandLeaderPresent, 1));
  EXPECT_TRUE(present);
}

}  // namespace
}  // namespace combatorchestratortest
