// CrowdControlPartner (350): registration; the analysis by the attackers on
// the hero and his partner (one on the partner, a few on the partner, one
// on the hero with a target the Perception does not know, four with the
// cool-down running, the charge's seeded draw); the hero's own crowd when
// it is down; the attack checks in order; the shared bit test. The world is
// the family fixture's (combatfamilyfixture.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/enemyai/perception_qrx.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/combat/combatfamilyfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/registrationcheck.h"

namespace crowdcontrolpartnertest {

// Checks whom a crowd-control behaviour sends its hero after, and which attack, throw, charge or
// combo it orders meanwhile. A test sets the counted attackers, the Perception masks and the
// hero's target, then calls the analysis or the attack member directly by its index. The returned
// entity is the one to go for, with null meaning nobody, while the orders and the speech are read
// from the doubles' log. One test instead gives the behaviour focus and steps frames, so that its
// own loop makes the choice and moves the hero.
const int kCrowd = 350;
// Indices into the member table that CrowdMembers lists in order: IssueAttack is 28, so
// AnalyseSituation, two entries later, is 30 and IsBitsSet 31. A member inserted ahead of them
// shifts all three, and the calls by index would then reach a different function.
const int kIssueAttackMember = 28;
const int kAnalyseMember = 30;
const int kIsBitsSetMember = 31;
// An attack needs both bits: the attack-check test keeps the range bit, leaves out the front bit,
// and the attack stops.
const int32_t kInRangeInFront = perception::kWithinAttackRange | perception::kPlacementFront;
// This is 168, the mask that makes a standing enemy eligible in the test of the downed crowd, with
// bit 1 added.
const int32_t kStandingAttackerInRange = 169;

// Lists what the type itself adds; BehaviorProperties supplies the part that comes from Behavior.
std::vector<ExpectedProperty> CrowdProperties() {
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
  });
}

// Builds the table in registration order: the members from Behavior come first and the type's own
// are appended, so the position in the combined list is what the member indices above refer to.
std::vector<ExpectedMember> CrowdMembers() {
  const int c = kCrowd;
  std::vector<ExpectedMember> members =
      BehaviorMembers(c, {0, 1, 3, 15, 16}, {"prefix:string", "etarget:Entity", "s:string"});
  const std::string e = "Entity";
  const std::vector<ExpectedMember> own = {
      {"command_attack_animation_stated", EXPECT_HANDLER, 3, {}, 0, 0, c},
      {"StateActive", EXPECT_STATE, 1,
       {"_nspeed:number", "_tisfacingtarget:truth", "_twayfindmove:truth", "emovetarget:Entity", "ndist:number",
        "nheading:number", "nheading:number", "nheading:number", "nfacing:number", "nheadingfacing:number",
        "efacetarget:Entity", "vpos:vector"},
       -1, 0, c},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 25, 0, c},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 25, 0, c},
      {"IssueAttack", EXPECT_FUNCTION, 1, {"eTarget:Entity", "ecombo:Entity"}, -1, 0, c},
      {"ThrowTarget", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:truth"}, -1, 0, c},
      {"AnalyseSituation", EXPECT_FUNCTION, 1,
       {"ibitmask:integer", "etarget:Entity", "inumberofattackerspartner:integer", "inumberofattackersself:integer",
        "inumberofattackers:integer", "etarget:Entity", "iindex:integer", "attackers:list(Entity)",
        "inumofspecialguys:integer", "i:integer", "<return>:Entity"},
       -1, 0, c},
      {"IsBitsSet", EXPECT_FUNCTION, 1, {"iBitmask:integer", "iAreTheseBitsSetInBitmask:integer", "<return>:truth"}, -1, 0, c},
      {"IsTargetOutSideAttackDistance", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:truth"}, -1, 0, c},
      {"TakeCareOfOwnCrowd", EXPECT_FUNCTION, 1, {"etarget:Entity", "i:integer", "<return>:Entity"}, -1, 0, c},
      {"IsMyCrowdPacified", EXPECT_FUNCTION, 1, {"attackers:list(Entity)", "i:integer", "<return>:truth"}, -1, 0, c},
      {"GetThrowTarget", EXPECT_FUNCTION, 1, {"etarget:Entity", "vright:vector", "<return>:Entity"}, -1, 0, c},
      {"FindUsableCombo", EXPECT_FUNCTION, 1, {"eusablecombolist:list(Entity)", "icurrentweapon:integer", "<return>:Entity"},
       -1, 0, c},
      {"TryAddComboToList", EXPECT_FUNCTION, 1,
       {"eCombo:Entity", "iMultiplum:integer", "iWeapon:integer", "eList:list(Entity)", "tok:truth", "iindex:integer"}, -1, 0, c},
      {"SetPartnerInfo", EXPECT_FUNCTION, 1, {}, -1, 0, c},
      {"command_nearby_violence(vector,entity)", EXPECT_HANDLER, 3, {"vPos:vector", "eAttacker:Entity"}, 0, 0, c},
  };
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Shares both builders with the registration test, so a changed property or member is edited in
// one place.
REGISTRATION_TABLE(350) {
  return {{"CrowdControlPartner", kCrowd, "Node", "Behavior", false, true}, CrowdProperties(), CrowdMembers()};
}

class CrowdControlPartnerTest : public CombatFamilyFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartFamily());
    m_crowd = Fighter("CrowdControlPartner");
    ASSERT_TRUE(m_crowd);
    m_enemy = Enemy("enemy", Vector(0.0f, 0.0f, 5.0f));
    // Without an attack due, a plain Analyse() orders no normal attack, so a test that wants one
    // has to call AttackPossible() or AttackDue() itself.
    NoAttackDue();
  }
  // The attackers the orchestrator counts on the partner and on the hero.
  void Counts(int32_t onPartner, int32_t onHero) {
    // The key is the text of the call, with the name of the entity asked about in brackets. It has
    // to match exactly, and an answer stays in force until Counts is called again.
    characterrootdoubles::Answers<int32_t>()["orchestrator.command_get_number_of_attackers(other)"] = onPartner;
    characterrootdoubles::Answers<int32_t>()["orchestrator.command_get_number_of_attackers(hero)"] = onHero;
  }
  // Runs one analysis outside the behaviour's loop, so the cool-down and the masks are exactly
  // what the test has just set.
  Entity* Analyse() { return CallScriptMember<EntityRef>(m_crowd, kAnalyseMember).Get(); }
  void IssueAttack(Entity* target) { CallScriptMember<void>(m_crowd, kIssueAttackMember, EntityRef(target)); }
  size_t NormalAttacks() { return NormalAttacksIssued().size(); }
  // Every attack check passes for the enemy 2 m in front: due, allowed, the
  // hero idle, in range and in front.
  void AttackPossible() {
    // 2 m is inside the attack distance; the attack-check test shows that 3.5 m is outside it.
    Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f));
    AttackDue();
    Knows(m_hero, m_enemy, kInRangeInFront);
    SetTarget(m_hero, m_enemy);
  }

  Entity* m_crowd = nullptr;
  Entity* m_enemy = nullptr;
};

TEST_F(CrowdControlPartnerTest, RegistersAsItsTablesOverBehavior) {
  EXPECT_EQ(Lines(), CheckBehaviorType("CrowdControlPartner", kCrowd, CrowdProperties(), CrowdMembers()));
  EXPECT_EQ(m_analyser, Ref(m_crowd, "_eCombatAnalyzer"));
  EXPECT_EQ(m_other, Ref(m_crowd, "_ePartner"));
  EXPECT_EQ(PerceptionOf(m_other), Ref(m_crowd, "_ePartnerPerception"));
  // The links to partner and analyser are already set at this point, so the missing target alone
  // keeps the precondition false.
  EXPECT_FALSE(Ask(m_crowd, "command_check_preconditions:truth"));
  SetTarget(m_hero, m_enemy);
  EXPECT_TRUE(Ask(m_crowd, "command_check_preconditions:truth")) << "with a target";
}

TEST_F(CrowdControlPartnerTest, TheBitTestIsPerceptionsHasBit) {
  // The pairs separate the possible meanings of a bit test. 8 against 24 shares one of two bits,
  // so "any bit" and "all bits" differ; 0 against 0 separates "(a & b) == b" from "(a & b) != 0";
  // -1 has the sign bit set. The expected value comes from HasBit, so the two functions have to
  // agree whichever meaning it has.
  const int32_t cases[][2] = {{24, 24}, {8, 24}, {255, 72}, {64, 72}, {0, 0}, {169, 168}, {-1, 65794}};
  for (const auto& c : cases) {
    EXPECT_EQ(perception::HasBit(c[0], c[1]), CallScriptMember<bool>(m_crowd, kIsBitsSetMember, c[0], c[1]))
        << c[0] << " " << c[1];
  }
}

TEST_F(CrowdControlPartnerTest, OneAttackerOnThePartnerOutsideAttackRangeIsGoneForWithoutAttack) {
  Counts(1, 0);
  EXPECT_EQ(nullptr, Analyse()) << "no target";
  // In front but without the range bit, and 5 m away: the enemy is worth walking to but not yet
  // attackable.
  Knows(m_hero, m_enemy, perception::kPlacementFront);
  SetTarget(m_hero, m_enemy);
  EXPECT_EQ(m_enemy, Analyse());
  EXPECT_EQ(Lines(), Orders());
  EXPECT_EQ(0u, NormalAttacks());
  EXPECT_EQ(Lines(), LogContaining("command_lock_target"));
  // In range and in front with an attack due: attacked, and still gone for.
  Forget(m_hero);
  AttackPossible();
  EXPECT_EQ(m_enemy, Analyse());
  EXPECT_EQ(1u, NormalAttacks()) << "an empty combo table: the normal attack";
  // The target is still set and an attack is still due, so the null result comes from the counts
  // alone.
  Counts(0, 0);
  EXPECT_EQ(nullptr, Analyse());
}

TEST_F(CrowdControlPartnerTest, ThreeOnThePartnerAndNoneOnTheHeroSendHimToTheNearestOutsideThePartnersMelee) {
  Counts(3, 0);
  // From the origin the enemies stand at 3, 5 and 8 m. The nearest, duel, is passed over because
  // the partner has him in melee range, which leaves the 5 m enemy ahead of the 8 m one.
  Entity* duel = Enemy("duel", Vector(3.0f, 0.0f, 0.0f));
  Entity* far = Enemy("far", Vector(0.0f, 0.0f, 8.0f));
  Knows(m_other, duel, perception::kWithinMeleeRange | perception::kIsAttackingMe);
  // The far enemy is made known before the nearer one, so taking the first match instead of the
  // nearest would fail here.
  Knows(m_other, far, perception::kOutsideMeleeRange);
  Knows(m_other, m_enemy, perception::kOutsideMeleeRange);
  EXPECT_EQ(m_enemy, Analyse());
  EXPECT_EQ(Lines(), Orders());
  // None outside: the hero's target, else the partner.
  Forget(m_other);
  Knows(m_other, duel, perception::kWithinMeleeRange);
  EXPECT_EQ(m_other, Analyse());
  SetTarget(m_hero, duel);
  EXPECT_EQ(duel, Analyse());
}

TEST_F(CrowdControlPartnerTest, OneOnTheHeroWhoseTargetThePerceptionDoesNotKnowIsGoneForAsHavingNoBits) {
  Counts(0, 1);
  SetTarget(m_hero, m_enemy);  // not among the known enemies: index -1
  // The stunned flag stays the same in both halves of the test; what changes is the Perception
  // entry, and with it the decision to throw.
  Set(m_enemy, "testStunned", true);
  EXPECT_EQ(m_enemy, Analyse());
  EXPECT_EQ(Lines(), Orders());
  EXPECT_EQ(Lines(), LogContaining("command_lock_target"));
  // Known, stunned and in range: thrown, nothing to go for.
  Knows(m_hero, m_enemy, perception::kWithinAttackRange | perception::kIsStunned);
  // The throw is ordered inside the analysis itself, and null tells the caller that there is no
  // one left to walk to.
  EXPECT_EQ(nullptr, Analyse());
  EXPECT_EQ(Lines({"hero: command_attack_throw()"}), Orders());
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(15,2,hero)"}), Said());
}

TEST_F(CrowdControlPartnerTest, FourWithTheCoolDownRunningAreTheHerosOwnCrowdWithoutASpecialAttack) {
  Counts(2, 2);
  // Type 0 and a ready bull rush are what the charge test uses too, so here the running cool-down
  // is what holds the charge back.
  Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", 0);
  Set(m_hero, "testBullRushReady", true);
  Set(m_crowd, "_nSpecialAttackCooldown", 1.0e9f);
  Entity* standing = Enemy("standing", Vector(0.0f, 0.0f, 6.0f));
  Attackers({standing, m_enemy});
  Knows(m_hero, m_enemy, perception::kIsAttackingMe);
  Knows(m_hero, standing, kStandingAttackerInRange);
  // The other attacker is a metre nearer, at 5 m against 6 m, but his mask lacks the bits of 168,
  // so distance does not decide.
  EXPECT_EQ(standing, Analyse());
  EXPECT_EQ(Lines(), Orders());
  // The crowd of four once the cool-down is over: it is renewed.
  Frame();
  Set(m_crowd, "_nSpecialAttackCooldown", 0.0f);
  // The renewed cool-down is drawn at random, so a fixed seed keeps the result repeatable.
  m_kit->Seed(3);
  Analyse();
  EXPECT_GT(Number(m_crowd, "_nSpecialAttackCooldown"), 3.9f) << "renewed";
}

TEST_F(CrowdControlPartnerTest, TheChargeOfTheHeroOfType0FiresExactlyWhenTheDrawExceedsPoint2) {
  Counts(2, 2);
  Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", 0);
  Set(m_hero, "testBullRushReady", true);
  // The cool-down is a plain draw in [0, 1): the next draw is the charge's.
  Set(m_def, "m_nCrowdControlSpecialAttProbMin", 0.0f);
  Set(m_def, "m_nCrowdControlSpecialAttProbMax", 1.0f);
  int charges = 0, misses = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    m_kit->Seed(seed);
    // Predicts the charge's draw. With the range set to 0 to 1, a cool-down request returns the
    // raw draw, so the first call uses up the number the analysis spends on its cool-down, and the
    // second leaves the next number in the cells. Reseeding then replays the same sequence for
    // Analyse(). An additional draw inside the analysis ahead of the charge would break this
    // prediction.
    ValueCell cells[2] = {};
    Kit().Send(m_def, "command_get_crowd_control_special_att_cooldown_time:number", cells);
    Kit().Send(m_def, "command_get_crowd_control_special_att_cooldown_time:number", cells);
    const float r = CellTraits<float>::Read(cells);
    m_kit->Seed(seed);
    characterrootdoubles::Log().clear();
    // The preceding Analyse() renewed the cool-down, so it has to be put back for every seed or
    // the later rounds would find it running.
    Set(m_crowd, "_nSpecialAttackCooldown", -1.0f);
    Analyse();
    const bool charged = Orders() == Lines({"hero: command_attack_bull_rush()"});
    // The limit itself does not charge: r = 0.5 does, r = 0.2 or r = 0.1 does not.
    EXPECT_EQ(r > 0.2f, charged) << "seed " << seed << " r " << r;
    (charged ? charges : misses)++;
    if (charged) {
      EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(10,0,hero)"}), Said());
    }
  }
  // Guards against a loop that saw one outcome only, in which case the comparison with 0.2 would
  // prove little.
  EXPECT_GT(charges, 0);
  EXPECT_GT(misses, 0);
}

TEST_F(CrowdControlPartnerTest, WithEveryAttackerDownTheHeroGoesForAStandingEnemyInRangeElseHisTargetElseThePartner) {
  Counts(0, 2);
  Entity* down = Enemy("down", Vector(1.0f, 0.0f, 0.0f));
  // Prone and stunned both count as down, and the two attackers cover one case each.
  Set(down, "testProne", true);
  Set(m_enemy, "testStunned", true);
  Attackers({down, m_enemy});
  Entity* standing = Enemy("standing", Vector(0.0f, 0.0f, 4.0f));
  Knows(m_hero, standing, 168);
  EXPECT_EQ(standing, Analyse()) << "mask 168, outside attack distance";
  Forget(m_hero);
  // 8 is one of the bits of 168; alone it does not make the standing enemy eligible, so the choice
  // falls through to the hero's target at 7 m.
  Knows(m_hero, standing, 8);
  Entity* target = Enemy("target", Vector(0.0f, 0.0f, 7.0f));
  SetTarget(m_hero, target);
  EXPECT_EQ(target, Analyse());
  SetTarget(m_hero, nullptr);
  EXPECT_EQ(m_other, Analyse());
  // One attacker standing again: the crowd is not down.
  Set(down, "testProne", false);
  Knows(m_hero, down, perception::kIsAttackingMe);
  EXPECT_EQ(nullptr, Analyse()) << "the attacker 1 m away (mask 1) is within attack distance: nothing to go for";
}

TEST_F(CrowdControlPartnerTest, EachAttackCheckAloneStopsTheAttack) {
  AttackPossible();
  // The baseline has to succeed first, otherwise a row that blocks the attack would prove nothing
  // about its own check.
  IssueAttack(m_enemy);
  ASSERT_EQ(1u, NormalAttacks());
  // Every row breaks one condition and then restores it. The count must stand still after spoil
  // and rise by one after mend, which shows that the broken condition was the cause and that
  // nothing leaks into the next row. Five rows take the count from 1 to 6.
  const struct Row {
    const char* what;
    std::function<void()> spoil;
    std::function<void()> mend;
  } rows[] = {
      {"out of attack distance", [&] { Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 3.5f)); },
       [&] { Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f)); }},
      {"not due", [&] { NoAttackDue(); }, [&] { AttackDue(); }},
      {"refused", [&] { Refuse(m_enemy); }, [&] { Allow(m_enemy); }},
      {"attacking", [&] { Set(m_hero, "testAttacking", true); }, [&] { Set(m_hero, "testAttacking", false); }},
      {"behind", [&] { Forget(m_hero); Knows(m_hero, m_enemy, perception::kWithinAttackRange); },
       [&] { Forget(m_hero); Knows(m_hero, m_enemy, kInRangeInFront); }},
  };
  size_t expected = 1;
  for (const Row& row : rows) {
    row.spoil();
    IssueAttack(m_enemy);
    EXPECT_EQ(expected, NormalAttacks()) << row.what;
    row.mend();
    IssueAttack(m_enemy);
    EXPECT_EQ(++expected, NormalAttacks()) << row.what << " mended";
  }
  // A usable combo comes first, timed 0.7 s an item.
  Entity* combo = Combo("combo", {1, 4, 1});
  Set(m_def, "m_ecrowdctrlcomboattack3", combo);
  IssueAttack(m_enemy);
  EXPECT_EQ(Lines({"hero: command_perform_combo(combo,2.1)"}), LogContaining("hero: command_perform_combo"));
  EXPECT_EQ("hero: command_perform_combo(combo,2.1)", Orders().back());
  EXPECT_EQ(expected, NormalAttacks());
}

TEST_F(CrowdControlPartnerTest, TheLoopGoesForTheChoiceAndStandsFacingThePartnerWithNothingToDo) {
  Counts(1, 0);
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 4.0f));
  // A mask of 0 makes the enemy known but neither in range nor in front, so the loop walks and
  // does not attack.
  Knows(m_hero, m_enemy, 0);
  SetTarget(m_hero, m_enemy);
  Set(Ref(m_hero, "m_eAIBrain"), "aiVelocity", Vector(0.0f, 0.0f, 1.0f));
  Kit().Send(m_crowd, "command_got_focus");
  // Focus only starts the behaviour; the frames run its loop and let the movement reach the hero
  // and his brain.
  Frames(2);
  EXPECT_TRUE(Running(m_crowd));
  EXPECT_EQ("Walk towards target", Text(m_crowd, "_sMovement"));
  EXPECT_EQ(2, Kit().Property<int32_t>(Ref(m_hero, "m_eAIBrain"), "agentType"));
  EXPECT_FLOAT_EQ(0.5f, MoveSpeedOf(m_hero)) << "the global walk speed";
  // Nobody attacks any more: he stands and faces his target.
  Counts(0, 0);
  Set(m_enemy, "worldPos", Vector(5.0f, 0.0f, 0.0f));
  Frames(2);
  EXPECT_EQ(0, Kit().Property<int32_t>(Ref(m_hero, "m_eAIBrain"), "agentType"));
  // Headings run from +z towards +x, so an enemy at (5, 0, 0) seen from the origin lies at
  // atan2(5, 0) = pi/2. At his earlier place straight ahead it would be 0, so the value shows that
  // the facing was worked out anew.
  EXPECT_NEAR(1.5707963f, FaceHeadingOf(m_hero), 1e-5f);
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeedOf(m_hero));
  Kit().Send(m_crowd, "command_lost_focus");
  // The running state ends in the frame after the lost focus, so the check has to wait for it.
  Frame();
  EXPECT_FALSE(Running(m_crowd));
}

TEST_F(CrowdControlPartnerTest, TheDebugViewReusesTheKillTargetLineWithoutATarget) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Kit().SetPropertyValue(box, "text", "");
  Kit().SendValues(m_crowd, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(0));
  // The box starts empty and the whole text is compared, so an additional line, or a change in the
  // wording shared with the kill-target view, fails here.
  EXPECT_EQ("Combat Crowd Control\n  Preconditions for attack kill target not met\n", Text(box, "text"));
}

}  // namespace crowdcontrolpartnertest
