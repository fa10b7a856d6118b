// CombatOrchestrator (126): attack requests and the scheduling pass: grants
// one at a time at the attack frequency to attackers in attack position,
// grant expiry, the cap on current attacks, expiry of started attacks and
// combos, idle forcing, taunts, dead and immune heroes, repelled attackers,
// the player's attacks, combos and their hand-over, and the sort by grant
// time.
#include <gtest/gtest.h>

#include "game/enemyai/perception_qrx.h"
#include "tests/game/combat/combatorchestratorfixture.h"
#include "tests/game/libraries/librarycalls.h"

namespace combatorchestratortest {
namespace {

const float kFrame = 0.125f;
const int32_t kInPosition = perception::kPlacementFront | perception::kWithinMeleeRange;

class AttackTest : public OrchestratorTest {
protected:
  void SetUp() override {
    OrchestratorTest::SetUp();
    // The pass ran when the state started and waits for the next frame: one
    // step puts it on the frame cadence, each step after runs it once.
    m_kit->Step(kFrame);
    SetNow(10.0f);
    PushDefaults();
    m_hero = Character("hero", 0);
    Register(m_hero);
  }
  // An enemy locked on the hero, known to it, in attack position.
  Actor Enemy(const std::string& name, bool inPosition = true) {
    Actor e = Character(name, 1);
    Register(e);
    EXPECT_TRUE(Lock(e, m_hero));
    m_known.push_back(e);
    std::vector<const Actor*> known;
    for (const Actor& k : m_known) known.push_back(&k);
    SetKnownEnemies(m_hero, known);
    SetTacticalBits(e, inPosition ? kInPosition : 0);
    return e;
  }
  // What the attack behaviour does when its animation starts: registers the
  // attack, and the character's logic reports the animation state.
  void StartAttack(const Actor& attacker, Entity* behavior, const Actor& target) {
    SetEntity(attacker.root, "m_eNextAttackTarget", target.root);
    SetEntity(attacker.root, "m_eAttackTarget", target.root);
    Send("command_register_attack(entity,entity)", attacker.root, behavior);
    Send("command_attack_animation_stated(entity,entity)", attacker.root, m_kit->Make("TestAnimState", "state"));
  }
  // Steps one frame and returns whose behaviours were granted in it.
  std::vector<std::string> StepGrants(const std::vector<std::pair<std::string, Entity*>>& behaviors) {
    std::vector<int> before;
    for (const auto& b : behaviors) before.push_back(Received(b.second, "command_may_attack"));
    m_kit->Step(kFrame);
    std::vector<std::string> granted;
    for (size_t i = 0; i < behaviors.size(); ++i) {
      if (Received(behaviors[i].second, "command_may_attack") > before[i]) granted.push_back(behaviors[i].first);
    }
    return granted;
  }
  Actor m_hero;
  std::vector<Actor> m_known;
};

// Grants go out one per pass, 0.2 s apart at least, never-granted requests
// first and in request order.
TEST_F(AttackTest, GrantsGoOutOneAtATimeInRequestOrderAtTheAttackFrequency) {
  std::vector<std::pair<std::string, Entity*>> behaviors;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "e" + std::to_string(i);
    const Actor e = Enemy(name);
    behaviors.push_back({name, Behavior(name + " behaviour")});
    RequestAttack(e, behaviors.back().second);
  }
  std::vector<std::string> log;
  for (int frame = 1; frame <= 8; ++frame) {
    for (const std::string& who : StepGrants(behaviors)) log.push_back(std::to_string(frame) + " " + who);
  }
  EXPECT_EQ(Lines({"1 e0", "3 e1", "5 e2", "7 e3"}), log);
  EXPECT_TRUE(InAttackPosition(m_known[0]));
}

// Out of position: the request stays but the next enemy in position is granted.
TEST_F(AttackTest, AnEnemyOutOfPositionKeepsItsRequestButIsPassedOver) {
  const Actor away = Enemy("away", false);
  const Actor near = Enemy("near");
  Entity* awayBehavior = Behavior("away behaviour");
  Entity* nearBehavior = Behavior("near behaviour");
  RequestAttack(away, awayBehavior);
  RequestAttack(near, nearBehavior);
  m_kit->Step(kFrame);
  EXPECT_FALSE(InAttackPosition(away));
  EXPECT_EQ(0, Received(awayBehavior, "command_may_attack"));
  EXPECT_EQ(1, Received(nearBehavior, "command_may_attack"));
  EXPECT_EQ(std::vector<Entity*>({away.root, near.root}), Waiting(m_hero));
}

// Only the first max + 1 known enemies of the hero may stand in position.
TEST_F(AttackTest, OnlyTheFirstMaxPlusOneKnownEnemiesStandInPosition) {
  std::vector<Actor> enemies;
  for (int i = 0; i < 5; ++i) enemies.push_back(Enemy("e" + std::to_string(i)));
  SetInAttackPosition(enemies[4], true);
  m_kit->Step(kFrame);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i < 4, InAttackPosition(enemies[i])) << i;
  Kit().SetPropertyValue(enemies[0].root, "worldPos", Vector(0, 0.8f, 0));
  m_kit->Step(kFrame);
  EXPECT_FALSE(InAttackPosition(enemies[0]));
}

// A grant not taken up within 0.5 s lapses: the question removes the request.
TEST_F(AttackTest, AGrantLapsesAfterHalfASecond) {
  const Actor e = Enemy("e");
  Entity* behavior = Behavior("b");
  const char* has = "command_has_requested_attack(entity):truth";
  RequestAttack(e, behavior);
  RequestAttack(e, behavior);
  EXPECT_EQ(std::vector<Entity*>({e.root}), Waiting(m_hero));
  m_kit->Step(kFrame);
  ASSERT_EQ(1, Received(behavior, "command_may_attack"));
  const float granted = Now();
  SetNow(granted + 0.375f);
  EXPECT_TRUE(AskTruth(has, e.root));
  SetNow(granted + 0.625f);
  EXPECT_FALSE(AskTruth(has, e.root));
  EXPECT_EQ(std::vector<Entity*>(), Waiting(m_hero));
  // A request never granted lapses the same way at the first question.
  RequestAttack(e, behavior);
  EXPECT_FALSE(AskTruth(has, e.root));
  EXPECT_EQ(std::vector<Entity*>(), Waiting(m_hero));
}

// The pass reaching a lapsed grant first grants it again when in position.
TEST_F(AttackTest, TheSchedulerGrantsALapsedRequestAgain) {
  const Actor e = Enemy("e");
  Entity* behavior = Behavior("b");
  RequestAttack(e, behavior);
  for (int frame = 0; frame < 6; ++frame) m_kit->Step(kFrame);
  EXPECT_EQ(2, Received(behavior, "command_may_attack"));
}

// Three current attacks block grants; after two expire, the next grant waits
// until the oldest remaining one started 0.2 s ago.
TEST_F(AttackTest, CurrentAttacksCapGrantsUntilTheyExpire) {
  const Actor a = Enemy("a");
  const Actor b = Enemy("b");
  const Actor c = Enemy("c");
  const Actor d = Enemy("d");
  SetNow(20.0f);
  StartAttack(a, Behavior("a behaviour"), m_hero);
  StartAttack(b, Behavior("b behaviour"), m_hero);
  SetNow(21.875f);
  StartAttack(c, Behavior("c behaviour"), m_hero);
  ASSERT_EQ(std::vector<Entity*>({a.root, b.root, c.root}), Current(m_hero));
  EXPECT_EQ(3, AskInteger("command_get_number_of_current_attacks(entity):integer", m_hero.root));
  Entity* dBehavior = Behavior("d behaviour");
  RequestAttack(d, dBehavior);
  EXPECT_EQ(4, AskInteger("command_get_number_of_active_attackers(entity):integer", m_hero.root));
  m_kit->Step(kFrame);  // 22.0: a and b started exactly 2 s ago and stay
  EXPECT_EQ(3, static_cast<int>(Current(m_hero).size()));
  EXPECT_EQ(0, Received(dBehavior, "command_may_attack"));
  m_kit->Step(kFrame);  // 22.125: a and b expire; c started 0.25 s ago
  EXPECT_EQ(std::vector<Entity*>({c.root}), Current(m_hero));
  EXPECT_EQ(1, Received(dBehavior, "command_may_attack"));
}

TEST_F(AttackTest, AGrantWaitsUntilTheOldestCurrentAttackStartedTheFrequencyAgo) {
  const Actor a = Enemy("a");
  const Actor d = Enemy("d");
  SetNow(20.0f);
  StartAttack(a, Behavior("a behaviour"), m_hero);
  Entity* dBehavior = Behavior("d behaviour");
  RequestAttack(d, dBehavior);
  m_kit->Step(kFrame);
  EXPECT_EQ(0, Received(dBehavior, "command_may_attack"));
  m_kit->Step(kFrame);
  EXPECT_EQ(1, Received(dBehavior, "command_may_attack"));
}

// With no parameters, or paused, nothing is granted.
TEST_F(AttackTest, NothingIsGrantedWhilePaused) {
  const Actor e = Enemy("e");
  Entity* behavior = Behavior("b");
  RequestAttack(e, behavior);
  Kit().SendValues(m_orchestrator, "command_pause_attack");
  m_kit->StepFrames(4, kFrame);
  EXPECT_EQ(0, Received(behavior, "command_may_attack"));
  EXPECT_EQ(std::vector<Entity*>({e.root}), Waiting(m_hero));
  Kit().SendValues(m_orchestrator, "command_unpause_attack");
  m_kit->Step(kFrame);
  EXPECT_EQ(1, Received(behavior, "command_may_attack"));
}

// Normal attacks on a hero expire after the cool-down, combos after 30 s;
// on an enemy only normal attacks expire by time; an attack that has not
// started never expires by time.
TEST_F(AttackTest, StartedAttacksExpireByKind) {
  const Actor normal = Enemy("normal");
  const Actor combo = Enemy("combo");
  const Actor waiting = Enemy("waiting");
  const Actor enemy = Character("target enemy", 1);
  Register(enemy);
  SetNow(20.0f);
  StartAttack(normal, Behavior("n"), m_hero);
  StartAttack(combo, Behavior("c"), m_hero);
  Send("command_register_combo(entity)", combo.root);
  EXPECT_TRUE(AskTruth("command_is_performing_a_combo(entity):truth", combo.root));
  EXPECT_FALSE(AskTruth("command_is_performing_a_combo(entity):truth", normal.root));
  SetEntity(waiting.root, "m_eNextAttackTarget", m_hero.root);
  Send("command_register_attack(entity,entity)", waiting.root, Behavior("w"));
  SetNow(22.0f);
  m_kit->Step(kFrame);
  EXPECT_EQ(std::vector<Entity*>({combo.root}), Current(m_hero));
  SetNow(49.875f);
  m_kit->Step(kFrame);
  EXPECT_EQ(std::vector<Entity*>({combo.root}), Current(m_hero));
  m_kit->Step(kFrame);
  EXPECT_EQ(std::vector<Entity*>(), Current(m_hero));
  EXPECT_EQ(std::vector<Entity*>({waiting.root}), Waiting(m_hero));

  // The hero's attacks on an enemy: the combo stays, the normal one goes.
  const Actor partner = Character("partner", 0);
  Register(partner);
  ASSERT_TRUE(ForceLock(m_hero, enemy));
  ASSERT_TRUE(ForceLock(partner, enemy));
  SetNow(60.0f);
  StartAttack(m_hero, nullptr, enemy);
  StartAttack(partner, nullptr, enemy);
  Send("command_register_combo(entity)", partner.root);
  SetNow(62.5f);
  m_kit->Step(kFrame);
  EXPECT_EQ(std::vector<Entity*>({partner.root}), Current(enemy));
  Send("command_combo_chain_ended(entity)", partner.root);
  EXPECT_EQ(std::vector<Entity*>(), Current(enemy));
}

// A hero idle longer than the idle time lets the first ready enemy in
// position request at once.
TEST_F(AttackTest, AnIdleHeroLetsTheFirstReadyEnemyInPositionRequestAtOnce) {
  const Actor unready = Enemy("unready");
  const Actor ready = Enemy("ready");
  const Actor later = Enemy("later");
  SetFlag(ready.root, "testReady", true);
  SetFlag(later.root, "testReady", true);
  Send("command_remove_attack_request(entity)", ready.root);
  const float stamp = Record(ready).nAttackCoolDownTimeStamp();
  EXPECT_FLOAT_EQ(Now() + 1.5f, stamp);
  SetFlag(m_hero.root, "testAttacking", true);
  m_kit->Step(kFrame);
  SetFlag(m_hero.root, "testAttacking", false);
  EXPECT_FLOAT_EQ(Now(), Record(m_hero).nActivityTimer().Get());
  for (int i = 0; i < 8; ++i) m_kit->Step(kFrame);
  EXPECT_FLOAT_EQ(stamp, Record(ready).nAttackCoolDownTimeStamp().Get());
  m_kit->Step(kFrame);
  EXPECT_FLOAT_EQ(-1.0f, Record(ready).nAttackCoolDownTimeStamp().Get());
  EXPECT_FLOAT_EQ(0.0f, Record(later).nAttackCoolDownTimeStamp().Get());
  EXPECT_FLOAT_EQ(0.0f, Record(unready).nAttackCoolDownTimeStamp().Get());
}

// A stunned hero makes the first current attacker taunt every frame, or
// without current attacks the first waiting one.
TEST_F(AttackTest, AStunnedHeroIsTauntedByTheFirstAttacker) {
  const Actor first = Enemy("first", false);
  const Actor second = Enemy("second", false);
  Entity* firstBehavior = Behavior("first behaviour");
  Entity* secondBehavior = Behavior("second behaviour");
  RequestAttack(first, firstBehavior);
  RequestAttack(second, secondBehavior);
  SetFlag(m_hero.root, "testStunned", true);
  m_kit->StepFrames(2, kFrame);
  EXPECT_EQ(2, Received(firstBehavior, "command_taunt"));
  StartAttack(second, secondBehavior, m_hero);
  SetFlag(m_hero.root, "testStunned", false);
  SetFlag(m_hero.root, "testProne", true);
  m_kit->Step(kFrame);
  EXPECT_EQ(1, Received(secondBehavior, "command_taunt"));
  EXPECT_EQ(2, Received(firstBehavior, "command_taunt"));
}

TEST_F(AttackTest, ADeadHeroHasNoAttacksAfterTheNextPass) {
  const Actor a = Enemy("a");
  const Actor b = Enemy("b");
  StartAttack(a, Behavior("a behaviour"), m_hero);
  RequestAttack(b, Behavior("b behaviour"));
  Set(m_hero.root, "m_nHealth", 0.0f);
  m_kit->Step(kFrame);
  EXPECT_EQ(std::vector<Entity*>(), Current(m_hero));
  EXPECT_EQ(std::vector<Entity*>(), Waiting(m_hero));
}

// An immune hero breaks off every current attacker; a hero repelling
// attackers also pushes back everyone who has locked it.
TEST_F(AttackTest, ImmuneAndRepellingHeroesBreakOffTheirAttackers) {
  const Actor a = Enemy("a");
  const Actor b = Enemy("b");
  const Actor c = Enemy("c");
  StartAttack(a, Behavior("a behaviour"), m_hero);
  StartAttack(b, Behavior("b behaviour"), m_hero);
  SetFlag(m_hero.root, "testImmune", true);
  m_kit->Step(kFrame);
  EXPECT_EQ(1, Received(a.root, "command_break_off_attack"));
  EXPECT_EQ(1, Received(b.root, "command_break_off_attack"));
  EXPECT_EQ(std::vector<Entity*>(), Current(m_hero));
  SetFlag(m_hero.root, "testImmune", false);
  StartAttack(c, Behavior("c behaviour"), m_hero);
  Send("command_character_in_repel_attacters_animation(entity)", m_hero.root);
  EXPECT_EQ(1, Received(c.root, "command_break_off_attack"));
  for (const Actor* x : {&a, &b, &c}) EXPECT_EQ(1, Received(x->handler, "command_force_step_back"));
  EXPECT_EQ(std::vector<Entity*>(), Current(m_hero));
}

// The hero attacks as the player: the target is force-locked, the attack
// registered without a behaviour and at once current on the enemy, which is
// told it is attacked.
TEST_F(AttackTest, APlayersAttackOnAnEnemyIsCurrentAtOnce) {
  const Actor enemy = Character("enemy", 1);
  Register(enemy);
  SetEntity(m_hero.root, "m_ePlayerCtrl", m_hero.handler);
  SetEntity(m_hero.root, "m_eAttackTarget", enemy.root);
  Send("command_attack_animation_stated(entity,entity)", m_hero.root, m_kit->Make("TestAnimState", "state"));
  EXPECT_EQ(enemy.root, TargetOf(m_hero));
  EXPECT_EQ(enemy.root, Kit().Property<Entity*>(m_hero.root, "m_eNextAttackTarget"));
  EXPECT_EQ(std::vector<Entity*>({m_hero.root}), Current(enemy));
  EXPECT_EQ(nullptr, Record(enemy).currentAttacks().Get()[0]->eBehavior().Get().Get());
  EXPECT_EQ(1, Received(enemy.handler, "command_react_to_attack(entity)"));
  EXPECT_FLOAT_EQ(Now() + 1.5f, Record(m_hero).nAttackCoolDownTimeStamp().Get());
}

// An animation state that resends punches when in range starts no attack.
TEST_F(AttackTest, AResentPunchStartsNoAttack) {
  const Actor e = Enemy("e");
  Entity* state = m_kit->Make("TestAnimState", "resend");
  Kit().SetPropertyValue(state, "m_ispecialhandling", 4);
  SetEntity(e.root, "m_eAttackTarget", m_hero.root);
  Send("command_attack_animation_stated(entity,entity)", e.root, state);
  EXPECT_EQ(std::vector<Entity*>(), Current(m_hero));
  EXPECT_EQ(0, Received(m_hero.handler, "command_react_to_attack(entity)"));
}

// A granted request that the behaviour registers and starts moves from the
// waiting list to the current attacks, and its behaviour hears of the start.
TEST_F(AttackTest, AGrantedAttackBecomesCurrentWhenItsAnimationStarts) {
  const Actor e = Enemy("e");
  Entity* behavior = Behavior("b");
  RequestAttack(e, behavior);
  m_kit->Step(kFrame);
  StartAttack(e, behavior, m_hero);
  EXPECT_EQ(std::vector<Entity*>(), Waiting(m_hero));
  EXPECT_EQ(std::vector<Entity*>({e.root}), Current(m_hero));
  EXPECT_FLOAT_EQ(Now(), Record(m_hero).currentAttacks().Get()[0]->nAnimationStartTime().Get());
  EXPECT_EQ(1, Received(behavior, "command_attack_animation_stated"));
  EXPECT_EQ(1, Received(m_hero.handler, "command_react_to_attack(entity)"));
  // A second start of the same attack restarts it.
  SetNow(Now() + 1.0f);
  Send("command_attack_animation_stated(entity,entity)", e.root, m_kit->Make("TestAnimState", "again"));
  EXPECT_FLOAT_EQ(Now(), Record(m_hero).currentAttacks().Get()[0]->nAnimationStartTime().Get());
  EXPECT_EQ(2, Received(m_hero.handler, "command_react_to_attack(entity)"));
}

// Requests of place-holders, of attackers without a lock, and duplicates
// are ignored; the cool-down stamp of a stranger is 0.
TEST_F(AttackTest, RequestsWithoutALockOrFromPlaceHoldersAreIgnored) {
  const Actor loner = Character("loner", 1);
  Register(loner);
  RequestAttack(loner, Behavior("l"));
  const Actor holder = Enemy("holder");
  SetFlag(holder.root, "m_tIsPlaceHolder", true);
  RequestAttack(holder, Behavior("h"));
  EXPECT_EQ(std::vector<Entity*>(), Waiting(m_hero));
  const Actor stranger = Character("stranger", 1);
  ValueCell cells[4] = {};
  SetCellFloat(cells, 7.0f);
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(stranger.root));
  Kit().Send(m_orchestrator, "command_get_attack_cool_down_timestamp(entity):number", cells);
  EXPECT_FLOAT_EQ(0.0f, GetCellFloat(cells));
}

// A combo goes along when its attacker locks another target.
TEST_F(AttackTest, ARunningComboMovesWithItsAttackerToTheNewTarget) {
  const Actor e = Enemy("e");
  const Actor other = Character("other hero", 0);
  Register(other);
  Entity* behavior = Behavior("b");
  RequestAttack(e, behavior);
  Send("command_register_combo(entity)", e.root);
  ASSERT_EQ(std::vector<Entity*>({e.root}), Current(m_hero));
  SetNow(Now() + 1.0f);
  ASSERT_TRUE(Lock(e, other));
  EXPECT_EQ(std::vector<Entity*>(), Current(m_hero));
  EXPECT_EQ(std::vector<Entity*>({e.root}), Current(other));
  EXPECT_TRUE(AskTruth("command_is_performing_a_combo(entity):truth", e.root));
  EXPECT_EQ(std::vector<Entity*>(), Attackers(m_hero));
}

// Sort orders by grant time, stable: (0, 5, 3, 0) gives (0, 0, 3, 5).
TEST_F(AttackTest, SortOrdersByGrantTimeKeepingEqualTimesInOrder) {
  std::vector<Entity*> who;
  ScriptFunctionLocal<ScriptList<AttackInfo>> list;
  const float times[] = {0.0f, 5.0f, 3.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    who.push_back(Behavior("w" + std::to_string(i)));
    ScriptFunctionLocal<AttackInfo> entry;
    entry->eAttacker() = EntityRef(who.back());
    entry->nGrantedRequestStartTime() = times[i];
    list.Get().PushBack(entry.Get());
  }
  CallScriptMember<void>(m_orchestrator, 48, list.Get());
  std::vector<Entity*> order;
  for (int32_t i = 0; i < list.Get().Size(); ++i) order.push_back(list.Get()[i]->eAttacker().Get().Get());
  EXPECT_EQ(std::vector<Entity*>({who[0], who[3], who[2], who[1]}), order);
}

}  // namespace
}  // namespace combatorchestratortest
