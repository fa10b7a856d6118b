// CombatHelpPartner (357): registration; the family frame (the analyser as
// parent, the partner lookup, focus and running); the combo list by weapon
// class and weight; the dangerous-attacker test; the attack decision; the
// help loop's approach, specials by hero type and its end. The world is the
// family fixture's (combatfamilyfixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/combat/combatfamilyfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/registrationcheck.h"

namespace combathelppartnertest {

const int kHelp = 357;
// These numbers are positions in the member table, Behavior's rows first: IssueAttack is the fifth
// row of HelpMembers' own list and sits at 28, so that list begins at 24. A row added or moved
// ahead of these four shifts them, and the calls below would reach the wrong member.
const int kIssueAttackMember = 28;
const int kPacifiedMember = 29;
const int kFindUsableComboMember = 30;
const int kTryAddComboMember = 31;
// CHARACTER_COMBO_ITEM: the six attacks, then two that are no attack.
const int32_t kFastUnarmed = 1, kFast1H = 2, kHeavyUnarmed = 4, kHeavy1H = 5, kHeavy2H = 6;
const int32_t kNoAttackA = 9, kNoAttackB = 10;
const int32_t kDangerous = 65794;

std::vector<ExpectedProperty> HelpProperties() {
  const char* const entity = "Entity";
  return BehaviorProperties({
      {"_eCombatAnalyzer", entity, nullptr, nullptr, 0},
      {"_sMovement", "string", nullptr, nullptr, 0},
      {"_ePartner", entity, nullptr, nullptr, 0},
      {"_ePartnerBehaviorHandler", entity, nullptr, nullptr, 0},
      {"_ePartnerPerception", entity, nullptr, nullptr, 0},
      {"_eThrowTarget", entity, nullptr, nullptr, 0},
      {"_nSpecialAttackCooldown", "number", nullptr, nullptr, 0},
      {"_sDebugText", "string", nullptr, nullptr, 0},
      {"_tStopAndFaceTarget", "truth", nullptr, nullptr, 0},
  });
}

std::vector<ExpectedMember> HelpMembers() {
  const int h = kHelp;
  // The base rows come first because the indices in the own rows and in the constants above count
  // from the start of the whole table.
  std::vector<ExpectedMember> members = BehaviorMembers(h, {0, 1, 3, 15}, {"prefix:string", "etarget:Entity", "s:string"});
  // The 25 in the command_lost_focus and command_is_behavior_running rows is the index of
  // StateActive, the second own row (24 + 1), and has to follow it if the rows move. A function's
  // name list holds its parameters first and then its locals: TryAddComboToList names six but is
  // called with four arguments.
  const std::vector<ExpectedMember> own = {
      {"command_attack_animation_stated", EXPECT_HANDLER, 3, {}, 0, 0, h},
      {"StateActive", EXPECT_STATE, 1,
       {"nspeed:number", "emovetarget:Entity", "i:integer", "nheading:number", "nheadingfacing:number", "nheading:number"},
       -1, 0, h},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 25, 0, h},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 25, 0, h},
      {"IssueAttack", EXPECT_FUNCTION, 1, {"eTarget:Entity", "ecombo:Entity"}, -1, 0, h},
      {"IsMyPrimaryAttackersPacified", EXPECT_FUNCTION, 1,
       {"attackers:list(Entity)", "i:integer", "iknownenemystructlistindex:integer", "<return>:truth"}, -1, 0, h},
      {"FindUsableCombo", EXPECT_FUNCTION, 1, {"eusablecombolist:list(Entity)", "icurrentweapon:integer", "<return>:Entity"},
       -1, 0, h},
      {"TryAddComboToList", EXPECT_FUNCTION, 1,
       {"eCombo:Entity", "iMultiplum:integer", "iWeapon:integer", "eList:list(Entity)", "tok:truth", "iindex:integer"}, -1, 0, h},
      {"SetPartnerInfo", EXPECT_FUNCTION, 1, {}, -1, 0, h},
  };
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

REGISTRATION_TABLE(357) {
  return {{"CombatHelpPartner", kHelp, "Node", "Behavior", false, true}, HelpProperties(), HelpMembers()};
}

// Each test starts with an idle help behaviour and one enemy; focus, tactical bits and targets are
// left to the test, which either calls a member directly by index or sends focus and steps frames.
class CombatHelpPartnerTest : public CombatFamilyFixture {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can use m_help and the
    // characters without checking them again.
    ASSERT_TRUE(StartFamily());
    m_help = Fighter("CombatHelpPartner");
    ASSERT_TRUE(m_help);
    // Ten metres is well beyond the attack distance of 3, so tests that need a normal attack first
    // move the enemy to 2 m.
    m_enemy = Enemy("enemy", Vector(0.0f, 0.0f, 10.0f));
  }
  // Returns how many entries this one call added, so a list can be shared between calls. The list
  // is passed by value, yet its growth is visible to the caller, because the copy refers to the
  // same storage.
  int32_t Added(Entity* combo, int32_t weight, int32_t weapon, ScriptList<EntityRef> list) {
    const int32_t before = list.Size();
    CallScriptMember<void>(m_help, kTryAddComboMember, EntityRef(combo), weight, weapon, list);
    return list.Size() - before;
  }
  // Passes just the target; the combo named next to it in the member table is a local of the
  // function.
  void IssueAttack(Entity* target) { CallScriptMember<void>(m_help, kIssueAttackMember, EntityRef(target)); }
  // The hero knows and targets the enemy; the partner knows it too, and it
  // stands in attack position against him.
  void EnemyOnThePartner(int32_t heroBits) {
    Knows(m_hero, m_enemy, heroBits);
    SetTarget(m_hero, m_enemy);
    // This entry keeps the help state going: once the partner's Perception knows no enemy, the
    // state ends by itself.
    Knows(m_other, m_enemy, 1);
    // The primary attacker flag is written to the enemy's own Perception, not to that of the
    // partner he attacks.
    characterrootdoubles::SetPerceptionFlag(PerceptionOf(m_enemy), characterrootdoubles::kPerceptionIsPrimaryAttackerId, true);
  }

  Entity* m_help = nullptr;
  Entity* m_enemy = nullptr;
};

TEST_F(CombatHelpPartnerTest, RegistersAsItsTablesOverBehavior) {
  // The check returns its deviations as lines, so an empty list means that the registered type
  // matches both tables.
  EXPECT_EQ(Lines(), CheckBehaviorType("CombatHelpPartner", kHelp, HelpProperties(), HelpMembers()));
}

TEST_F(CombatHelpPartnerTest, InitKeepsTheAnalyserAndFindsThePartnerThroughTheRootBehaviour) {
  EXPECT_EQ(m_analyser, Ref(m_help, "_eCombatAnalyzer"));
  EXPECT_EQ(m_other, Ref(m_help, "_ePartner"));
  EXPECT_EQ(Ref(m_other, "m_eBehaviorHandler"), Ref(m_help, "_ePartnerBehaviorHandler"));
  EXPECT_EQ(PerceptionOf(m_other), Ref(m_help, "_ePartnerPerception"));
  EXPECT_FALSE(Ask(m_help, "command_check_preconditions:truth")) << "Behavior's default";
  // The attack start goes on to the analyser, which paces the next attack.
  Set(m_analyser, "_nAttackTimer", -1.0f);
  Kit().Send(m_help, "command_attack_animation_stated");
  // The timer was set to -1 beforehand, so this value can only come from the forwarded message. No
  // frame passes in between, which makes the expected time exactly now plus 2.5 s.
  EXPECT_FLOAT_EQ(WorldLibGameTime() + kAttackInterval, Number(m_analyser, "_nAttackTimer"));
}

TEST_F(CombatHelpPartnerTest, ACombosAttacksMustAllSuitTheWeaponAndItsWeightCountsItsEntries) {
  // The third item is no attack and does not count against the weapon: the combo still suits
  // weapon 0.
  Entity* unarmed = Combo("unarmed", {kFastUnarmed, kHeavyUnarmed, kNoAttackA});
  Entity* oneHanded = Combo("one-handed", {kFast1H, kHeavy1H});
  Entity* twoHanded = Combo("two-handed", {kHeavy2H});
  // One item asks for weapon 0 and the other for weapon 1, so no weapon suits the whole combo.
  Entity* mixed = Combo("mixed", {kFastUnarmed, kHeavy1H});
  // Without any attack item there is nothing that could clash, so this combo is accepted with
  // weapons 0, 1 and 2 alike.
  Entity* defensive = Combo("defensive", {kNoAttackA, kNoAttackB});
  OwnedList<EntityRef> list;
  // Weights 3, 1 and 0 of three usable combos: four entries.
  EXPECT_EQ(3, Added(unarmed, 3, 0, list.Get()));
  EXPECT_EQ(1, Added(defensive, 1, 0, list.Get()));
  EXPECT_EQ(0, Added(unarmed, 0, 0, list.Get()));
  // The entries of the calls add up in the shared list: 3 + 1 + 0 = 4.
  EXPECT_EQ(4, list.Get().Size());
  const struct Row {
    Entity* combo;
    int32_t weapon;
    int32_t added;
  } rows[] = {{unarmed, 1, 0}, {oneHanded, 1, 1}, {oneHanded, 0, 0}, {twoHanded, 2, 1}, {twoHanded, 1, 0},
              {mixed, 0, 0},   {mixed, 1, 0},     {mixed, 2, 0},     {defensive, 1, 1}, {defensive, 2, 1}};
  // A fresh list and a weight of 1 make each result plainly 1 for accepted or 0 for rejected.
  for (const Row& row : rows) {
    OwnedList<EntityRef> one;
    EXPECT_EQ(row.added, Added(row.combo, 1, row.weapon, one.Get())) << row.combo->GetName() << " weapon " << row.weapon;
  }
  OwnedList<EntityRef> none;
  // A null combo adds nothing even with a weight of 5, and a negative weight behaves like 0.
  EXPECT_EQ(0, Added(nullptr, 5, 0, none.Get()));
  EXPECT_EQ(0, Added(unarmed, -2, 0, none.Get()));
}

TEST_F(CombatHelpPartnerTest, TheDrawnComboIsOneThatSuitsTheUnarmedHero) {
  EXPECT_EQ(nullptr, CallScriptMember<EntityRef>(m_help, kFindUsableComboMember).Get()) << "an empty table";
  Entity* oneHanded = Combo("one-handed", {kFast1H});
  Entity* unarmed = Combo("unarmed", {kFastUnarmed});
  Set(m_def, "m_ecrowdctrlcomboattack2", oneHanded);
  Set(m_def, "m_ecrowdctrlcomboattack7", unarmed);
  Set(m_def, "m_ifreqofcrowdctrlcomboattack7", int32_t(4));
  // Drawn repeatedly, because a single draw could hit the right combo by luck even if the
  // one-handed one had got into the list.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(unarmed, CallScriptMember<EntityRef>(m_help, kFindUsableComboMember).Get());
}

TEST_F(CombatHelpPartnerTest, TheFirstKnownAttackerInMeleeNotDownAndPrimaryIsLockedAndTheHeroIsNotPacified) {
  Entity* unknown = Enemy("unknown", Vector(1.0f, 0.0f, 0.0f));
  Entity* mild = Enemy("mild", Vector(2.0f, 0.0f, 0.0f));
  Entity* dangerous = Enemy("dangerous", Vector(3.0f, 0.0f, 0.0f));
  // With the melee bit taken out this attacker no longer passes, although its other bits are those
  // of a dangerous one.
  Knows(m_hero, mild, kDangerous & ~perception::kWithinMeleeRange);
  Knows(m_hero, dangerous, kDangerous | perception::kIsAttackingMe);
  Attackers({unknown, mild, dangerous});
  // The attacker list is walked past two that do not qualify: the hero's Perception has no entry
  // for the first, and the second is not in melee. The third gives false, and the lock is a side
  // effect of finding it.
  EXPECT_FALSE(CallScriptMember<bool>(m_help, kPacifiedMember));
  EXPECT_EQ(Lines({"orchestrator: command_lock_target(hero,dangerous)"}), LogContaining("command_lock_target"));
  Attackers({unknown, mild});
  EXPECT_TRUE(CallScriptMember<bool>(m_help, kPacifiedMember));
  Attackers({});
  EXPECT_TRUE(CallScriptMember<bool>(m_help, kPacifiedMember));
  // The log was not cleared, so a count of one shows that the two calls answering true locked
  // nobody.
  EXPECT_EQ(1u, LogContaining("command_lock_target").size());
}

TEST_F(CombatHelpPartnerTest, AnAttackInRangeAndInFrontIsAComboTimedByItsItemsElseANormalAttackThroughTheAnalyser) {
  Entity* combo = Combo("combo", {kFastUnarmed, kHeavyUnarmed});
  Set(m_def, "m_ecrowdctrlcomboattack1", combo);
  SetTarget(m_hero, m_enemy);
  // Out of attack range: nothing, and the hero does not stop.
  Knows(m_hero, m_enemy, perception::kPlacementFront);
  IssueAttack(m_enemy);
  EXPECT_FALSE(Truth(m_help, "_tStopAndFaceTarget"));
  EXPECT_EQ(Lines(), Orders());
  // In range but behind: he stops and faces, no attack.
  Forget(m_hero);
  // Forget comes first so that the hero's one entry for this enemy carries the new bits alone.
  Knows(m_hero, m_enemy, perception::kWithinAttackRange);
  IssueAttack(m_enemy);
  EXPECT_TRUE(Truth(m_help, "_tStopAndFaceTarget"));
  EXPECT_EQ(Lines(), Orders());
  // In front: the combo, 0.7 s per item.
  Forget(m_hero);
  Knows(m_hero, m_enemy, perception::kWithinAttackRange | perception::kPlacementFront);
  IssueAttack(m_enemy);
  // Two items at 0.7 s give the 1.4.
  EXPECT_EQ(Lines({"hero: command_perform_combo(combo,1.4)"}), Orders());
  EXPECT_EQ(Lines(), NormalAttacksIssued());
  // A refused lock: the normal attack, through the analyser (which attacks
  // only within the attack distance).
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  LockAnswer(false);
  // Orders reads everything logged so far; without this the combo order from above would still be
  // listed.
  characterrootdoubles::Log().clear();
  IssueAttack(m_enemy);
  EXPECT_EQ(Lines({"hero: command_attack_fast()"}), Orders());
  EXPECT_EQ(Lines({"orchestrator: command_register_attack(hero,CombatHelpPartner)"}), NormalAttacksIssued());
  // Never a combo at chance 0; an attacking hero does nothing.
  LockAnswer(true);
  Set(m_def, "m_nprobofcrowdcomboatt", 0.0f);
  characterrootdoubles::Log().clear();
  IssueAttack(m_enemy);
  // A second normal attack goes out with no wait, because the analyser's timer moves on when an
  // attack animation starts, and none is reported here.
  EXPECT_EQ(Lines({"hero: command_attack_fast()"}), Orders());
  EXPECT_EQ(1u, NormalAttacksIssued().size());
  Set(m_hero, "testAttacking", true);
  IssueAttack(m_enemy);
  // The log still holds the attack from before, so an unchanged count means the attacking hero
  // added nothing.
  EXPECT_EQ(1u, NormalAttacksIssued().size());
  EXPECT_EQ(1u, Orders().size());
}

TEST_F(CombatHelpPartnerTest, TheHeroRunsToTheEnemyOnThePartnerWithoutAttackingOutOfRangeAndStopsWhenThePartnerKnowsNone) {
  // In front but without the attack range bit, so the hero has to approach and may not strike.
  EnemyOnThePartner(perception::kPlacementFront);
  Entity* brain = Ref(m_hero, "m_eAIBrain");
  Kit().Send(m_help, "command_got_focus");
  // Focus starts the state, and one frame lets its loop run before the results are read.
  Frame();
  EXPECT_TRUE(Running(m_help));
  EXPECT_EQ(Lines({"orchestrator: command_lock_target(hero,enemy)"}), LogContaining("command_lock_target"));
  EXPECT_EQ(Lines(), Orders());
  EXPECT_EQ(Lines(), NormalAttacksIssued());
  EXPECT_FALSE(Truth(m_help, "_tStopAndFaceTarget"));
  // The agent type is 1 while the hero is sent towards a goal and 0 when he stands still to face
  // his target.
  EXPECT_EQ(1, Kit().Property<int32_t>(brain, "agentType"));
  const Vector goal = Kit().Property<Vector>(brain, "gotoPos");
  // The goal is the enemy's position, placed at z = 10 in SetUp.
  EXPECT_FLOAT_EQ(10.0f, goal.z);
  EXPECT_EQ(" Reseting follow agent and waiting for wayfind", Text(m_help, "_sMovement"));
  // Unreachable: idle speed and the label says so.
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  Frame();
  // The warning is put in front of the same label, whose leading space separates the two.
  EXPECT_EQ("(WAYFIND TARGET NOT REACHABLE) Reseting follow agent and waiting for wayfind", Text(m_help, "_sMovement"));
  // The partner knows no enemy: the state ends by itself.
  Forget(m_other);
  Frame();
  // No lost focus message was sent, so the loop itself has to notice that the partner is free.
  EXPECT_FALSE(Running(m_help));
}

TEST_F(CombatHelpPartnerTest, InRangeTheHeroStopsFacesTheTargetAndAttacks) {
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  EnemyOnThePartner(perception::kWithinAttackRange | perception::kPlacementFront);
  // Chance 0 rules out the combo, which leaves the normal attack as the one possible outcome.
  Set(m_def, "m_nprobofcrowdcomboatt", 0.0f);
  Kit().Send(m_help, "command_got_focus");
  Frame();
  EXPECT_TRUE(Truth(m_help, "_tStopAndFaceTarget"));
  EXPECT_EQ("Idleing. No movement - Stop and Face Target", Text(m_help, "_sMovement"));
  EXPECT_EQ(0, Kit().Property<int32_t>(Ref(m_hero, "m_eAIBrain"), "agentType"));
  EXPECT_EQ(Lines({"orchestrator: command_register_attack(hero,CombatHelpPartner)"}), NormalAttacksIssued());
  // Facing the target (straight along +z).
  EXPECT_FLOAT_EQ(0.0f, FaceHeadingOf(m_hero));
  Kit().Send(m_help, "command_lost_focus");
  Frame();
  EXPECT_FALSE(Running(m_help));
}

TEST_F(CombatHelpPartnerTest, ADangerousAttackerGetsTheHerosSpecialMoveByHisTypeAndNoneForOtherTypes) {
  Entity* dangerous = Enemy("dangerous", Vector(1.0f, 0.0f, 0.0f));
  // The target gets no bits, so it invites no attack of its own and any order must come from the
  // dangerous attacker.
  EnemyOnThePartner(0);
  Knows(m_hero, dangerous, kDangerous);
  Attackers({dangerous});
  // Both moves are ready in each row, so the hero's type alone decides which is used.
  Set(m_hero, "testBullRushReady", true);
  Set(m_hero, "testGrenadeReady", true);
  const struct Row {
    int32_t type;
    Lines orders;
    size_t said;
  } rows[] = {{0, {"hero: command_attack_bull_rush()"}, 1},
              {1, {"hero: command_attack_stun_grenade()"}, 1},
              {2, {}, 0},
              {5, {}, 0}};
  for (const Row& row : rows) {
    characterrootdoubles::Log().clear();
    Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", row.type);
    Kit().Send(m_help, "command_got_focus");
    Frame();
    EXPECT_EQ(row.orders, Orders()) << row.type;
    // Fatal on purpose: the line below reads the first speech entry, which must exist.
    ASSERT_EQ(row.said, Said().size()) << row.type;
    if (row.said) {
      EXPECT_EQ("speak: command_add_speak_event_based_on_enum(10," + std::to_string(row.type) + ",hero)", Said()[0]);
    }
    // Losing focus and stepping a frame ends the state, so the next row starts it afresh with its
    // own type.
    Kit().Send(m_help, "command_lost_focus");
    Frame();
  }
  // Not ready: a normal attack decision on the target instead (out of range here: none).
  Set(m_hero, "testBullRushReady", false);
  // The last row left type 5, which has no special move at all; type 0 is needed for the unready
  // bull rush to be what is tested.
  Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", 0);
  characterrootdoubles::Log().clear();
  Kit().Send(m_help, "command_got_focus");
  Frame();
  EXPECT_EQ(Lines(), Orders());
  EXPECT_EQ(Lines(), Said());
}

TEST_F(CombatHelpPartnerTest, TheDebugViewShowsTheTargetAndMovementOrThatNothingIsToBeDone) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Kit().SetPropertyValue(box, "text", "");
  Kit().SendValues(m_help, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(0));
  EXPECT_EQ("Combat Help Partner\n  Preconditions for help partner not met\n", Text(box, "text"));
  // The hero's target is what switches the view from the single preconditions line to target and
  // movement.
  SetTarget(m_hero, m_enemy);
  Set(m_enemy, "testStunned", true);
  Set(m_enemy, "m_nHealth", 40.0f);
  Kit().SetPropertyValue(box, "text", "");
  Kit().SendValues(m_help, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(0));
  // Health 40.0 is printed without decimals. The state has not run in this test, so no movement
  // label follows.
  EXPECT_EQ("Combat Help Partner\n  Current Target: enemy - Health: 40 (STUNNED)\n  Movement:  \n", Text(box, "text"));
}

}  // namespace combathelppartnertest
