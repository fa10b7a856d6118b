// AttackKillTargetPartner (356): registration; the victim masks in order;
// the approach by distance (step back, stop, walk, run, a fleeing target);
// a refused target faced, not chased; the step-around window of the hero of
// type 0 and the electrified armour of the hero of type 1. The world is the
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

namespace attackkilltargetpartnertest {

// The type's index, also used as the owner of the members declared below.
const int kKill = 356;
// Lets a test call the target search directly by member number, without running the behaviour. It
// has to follow any change in the order of the type's members.
const int kLocateMember = 28;
const int32_t kAttackingMe = perception::kIsAttackingMe;
// The flags shared by the three preferred kinds of victim; a test adds prone or stunned to raise
// one above the others.
const int32_t kWeakInMelee = perception::kLowHealth | perception::kWithinMeleeRange | perception::kIsAttackingMe;

// Only the type's own properties are listed here; BehaviorProperties adds those of the parent
// type.
std::vector<ExpectedProperty> KillProperties() {
  return BehaviorProperties({
      {"_eCombatAnalyzer", "Entity", nullptr, nullptr, 0},
      {"_sMovement", "string", nullptr, nullptr, 0},
      {"_nSpecialAttackCooldown", "number", nullptr, nullptr, 0},
      {"_nStepAroundTime", "number", nullptr, nullptr, 0},
  });
}

// The parent's members come first and the type's own rows are appended after them.
std::vector<ExpectedMember> KillMembers() {
  const int k = kKill;
  std::vector<ExpectedMember> members = BehaviorMembers(k, {0, 1, 3, 15}, {"prefix:string", "etarget:Entity", "s:string"});
  const std::vector<ExpectedMember> own = {
      {"command_attack_animation_stated", EXPECT_HANDLER, 3, {}, 0, 0, k},
      {"StateActive", EXPECT_STATE, 1,
       {"_nspeed:number", "_tisfacingtarget:truth", "_twayfindmove:truth", "_ecurrentkilltarget:Entity", "nfacing:number",
        "etarget:Entity", "ndist:number", "nheading:number"},
       -1, 0, k},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 25, 0, k},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 25, 0, k},
      {"LocateNewKillTarget", EXPECT_FUNCTION, 1, {"etarget:Entity", "<return>:Entity"}, -1, 0, k},
      {"command_nearby_violence(vector,entity)", EXPECT_HANDLER, 3, {"vPos:vector", "eAttacker:Entity"}, 0, 0, k},
  };
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Built from the same two functions as the registration test, so both checks describe the type
// identically.
REGISTRATION_TABLE(356) {
  return {{"AttackKillTargetPartner", kKill, "Node", "Behavior", false, true}, KillProperties(), KillMembers()};
}

// Adds one running behaviour and one enemy to the family's world. Tests move the enemy, step a
// frame, and read the movement text, the brain's properties or the log of orders.
class AttackKillTargetPartnerTest : public CombatFamilyFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartFamily());
    m_kill = Fighter("AttackKillTargetPartner");
    ASSERT_TRUE(m_kill);
    m_enemy = Enemy("enemy", Vector(0.0f, 0.0f, 2.0f));
    // Attacks are held back by default so that movement can be tested alone; a test that wants one
    // calls AttackDue.
    NoAttackDue();
  }
  // Moves an entity along z only, so z serves as its distance from the hero.
  void Place(Entity* e, float z) { Set(e, "worldPos", Vector(0.0f, 0.0f, z)); }
  // The enemy attacks the hero and is his target; the behaviour runs.
  void Engage() {
    // Knowledge and target are set before the behaviour gets focus, so its first frame already
    // finds someone to deal with.
    Knows(m_hero, m_enemy, kAttackingMe);
    SetTarget(m_hero, m_enemy);
    Kit().Send(m_kill, "command_got_focus");
    Frame();  // the entry's frame
  }
  // Read after Frame, this is the time of the frame just run, which the timer checks add their
  // offsets to.
  float Now() { return WorldLibGameTime(); }

  Entity* m_kill = nullptr;
  Entity* m_enemy = nullptr;
};

TEST_F(AttackKillTargetPartnerTest, RegistersAsItsTablesOverBehavior) {
  EXPECT_EQ(Lines(), CheckBehaviorType("AttackKillTargetPartner", kKill, KillProperties(), KillMembers()));
  EXPECT_EQ(m_analyser, Ref(m_kill, "_eCombatAnalyzer"));
}

// The distances run against the priorities: "near" is closest at 1 and "prone" is at 3, yet
// "prone" is chosen first. The kind of victim therefore outranks distance.
TEST_F(AttackKillTargetPartnerTest, TheVictimIsTheClosestOfTheFirstMaskTheAnalyserAllows) {
  Entity* near = Enemy("near", Vector(0.0f, 0.0f, 1.0f));
  Entity* weak = Enemy("weak", Vector(0.0f, 0.0f, 2.0f));
  Entity* prone = Enemy("prone", Vector(0.0f, 0.0f, 3.0f));
  Entity* stunned = Enemy("stunned", Vector(0.0f, 0.0f, 3.5f));
  Knows(m_hero, near, kAttackingMe);
  Knows(m_hero, weak, kWeakInMelee);
  Knows(m_hero, prone, kWeakInMelee | perception::kIsProne);
  Knows(m_hero, stunned, kWeakInMelee | perception::kIsStunned);
  const auto locate = [&]() { return CallScriptMember<EntityRef>(m_kill, kLocateMember).Get(); };
  EXPECT_EQ(prone, locate());
  // Refusals add up, so each one exposes the next choice: prone, stunned, weak, then merely
  // attacking.
  Refuse(prone);
  EXPECT_EQ(stunned, locate());
  Refuse(stunned);
  EXPECT_EQ(weak, locate());
  Refuse(weak);
  EXPECT_EQ(near, locate());
  Refuse(near);
  // The fixture's own enemy also stands nearby, but this test gives the hero no knowledge of it,
  // so nobody is left.
  EXPECT_EQ(nullptr, locate());
}

TEST_F(AttackKillTargetPartnerTest, TheApproachFollowsTheDistanceAndAFleeingTargetIsRunAfter) {
  Engage();
  Entity* brain = Ref(m_hero, "m_eAIBrain");
  // The enemy looks along +z, away from the hero.
  const struct Row {
    float z;
    const char* movement;
    int32_t agent;
  } rows[] = {{0.8f, "Step back", 0},
              {2.0f, "Stop", 0},
              {3.5f, "Walk towards target", 2},
              {6.0f, "Run after target", 2}};
  // The rows run in one world, so state carries over from one to the next; the target lock checked
  // after the loop was set in the first row.
  for (const Row& row : rows) {
    Place(m_enemy, row.z);
    Set(brain, "aiVelocity", Vector(0.0f, 0.0f, 1.0f));
    Frame();
    EXPECT_EQ(row.movement, Text(m_kill, "_sMovement")) << row.z;
    EXPECT_EQ(row.agent, Kit().Property<int32_t>(brain, "agentType")) << row.z;
  }
  EXPECT_EQ(m_enemy, Ref(m_hero, "m_eTargetLockEntity")) << "set on stepping back";
  // The brain follows the enemy's brain, not the enemy entity itself.
  EXPECT_EQ(Ref(m_enemy, "m_eAIBrain"), Ref(brain, "followTarget"));
  EXPECT_FLOAT_EQ(3.0f, Number(brain, "followDist"));
  // Faster than walking with its back to the hero: it flees.
  Place(m_enemy, 3.5f);
  // The distance is that of the walking row, so the change to running comes from the enemy's speed
  // and facing alone.
  Set(m_enemy, "m_nMoveSpeed", 2.0f);
  Frame();
  EXPECT_EQ("Run after target that flees", Text(m_kill, "_sMovement"));
  // Turned to face the hero it is walked to.
  Set(Ref(m_enemy, "m_eCharacterVisual"), "worldOrient", Quat(0.0f, 1.0f, 0.0f, 0.0f));
  Frame();
  EXPECT_EQ("Walk towards target", Text(m_kill, "_sMovement"));
  EXPECT_EQ(Lines(), NormalAttacksIssued()) << "no attack was due";
}

TEST_F(AttackKillTargetPartnerTest, ARefusedTargetIsFacedAtIdleSpeedWithinTwiceTheAttackDistanceAndStoodAtInside) {
  // Refused before the behaviour starts, so no frame treats the enemy as an allowed target.
  Refuse(m_enemy);
  Place(m_enemy, 4.5f);
  Engage();
  Frame();
  EXPECT_FALSE(LogContaining("hero: command_look_at_pivotnode(enemy,0.5)").empty());
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeedOf(m_hero));
  EXPECT_FLOAT_EQ(0.0f, FaceHeadingOf(m_hero));
  // The walking and running rows of the approach test give 2 here.
  EXPECT_EQ(3, Kit().Property<int32_t>(Ref(m_hero, "m_eAIBrain"), "agentType")) << "not chased";
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity"));
  // Moved inside the attack distance: the hero now locks on to the target and stands still, though
  // it is still refused.
  Place(m_enemy, 2.0f);
  Frame();
  EXPECT_EQ(m_enemy, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_FLOAT_EQ(0.0f, MoveSpeedOf(m_hero));
}

// The log of orders grows through the whole test, so each check lists the earlier orders as well.
TEST_F(AttackKillTargetPartnerTest, TheFirstDueAttackOpensTheStepAroundWindowWhichTheAttackStartCloses) {
  Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", 0);
  Engage();
  EXPECT_EQ(Lines(), Orders());
  AttackDue();
  Frame();
  // The window ends five seconds after the frame in which the attack fell due.
  EXPECT_FLOAT_EQ(Now() + 5.0f, Number(m_kill, "_nStepAroundTime"));
  EXPECT_GE(Number(m_kill, "_nSpecialAttackCooldown"), Now() + 4.0f);
  EXPECT_EQ(Lines({"hero: command_attack_step_around()"}), Orders());
  EXPECT_EQ(Lines({"orchestrator: command_register_attack(hero,analyser)"}), LogContaining("command_register_attack"));
  // Stepping around: the fast attack follows.
  Set(m_hero, "testSteppingAround", true);
  Frame();
  EXPECT_EQ(Lines({"hero: command_attack_step_around()", "hero: command_attack_fast()"}), Orders());
  // The attack starts: the window closes and the analyser hears of it.
  Kit().Send(m_kill, "command_attack_animation_stated");
  // -1 marks the window as closed.
  EXPECT_FLOAT_EQ(-1.0f, Number(m_kill, "_nStepAroundTime"));
  EXPECT_FLOAT_EQ(Now() + kAttackInterval, Number(m_analyser, "_nAttackTimer")) << "the analyser paces the next attack";
  Frame();
  // The extra frame adds nothing: the analyser's timer was just moved ahead, so no further attack
  // is due.
  EXPECT_EQ(1u, NormalAttacksIssued().size());
  EXPECT_EQ(2u, Orders().size());
}

TEST_F(AttackKillTargetPartnerTest, TheHeroOfType1UsesTheArmourOnlyWithMoreThanThreeKnownEnemiesTheThirdClose) {
  Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", 1);
  // Ready from the start, so a missing armour order can only come from the enemies around the
  // hero.
  Set(m_hero, "testArmorReady", true);
  Knows(m_hero, Enemy("second", Vector(1.0f, 0.0f, 0.0f)), 0);
  Engage();
  AttackDue();
  // Two, then three known enemies (the third 1 m away): never the armour.
  for (int known = 2; known <= 4; ++known) {
    // Cleared every time so that the cooldown cannot be what holds the armour back.
    Set(m_kill, "_nSpecialAttackCooldown", 0.0f);
    Frame();
    if (known == 4) break;
    EXPECT_EQ(Lines(size_t(known - 1), "hero: command_attack_fast()"), Orders()) << known << " known: no armour";
    EXPECT_EQ(size_t(known - 1), NormalAttacksIssued().size()) << known << " known";
    // The third enemy stands 1 away and the fourth 6 away, so the last pass has more than three
    // known while the third is still close.
    Knows(m_hero, Enemy(known == 2 ? "third" : "fourth", Vector(known == 2 ? -1.0f : 0.0f, 0.0f, known == 2 ? 0.0f : -6.0f)), 0);
  }
  EXPECT_EQ(Lines({"hero: command_attack_electrify_armor()"}), LogContaining("hero: command_attack_electrify_armor"));
  EXPECT_EQ("hero: command_attack_electrify_armor()", Orders().back());
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(11,1,hero)"}), Said());
  // With a charge left and a healthy target: the throw, in the analyser's name.
  Set(m_hero, "m_nElectrifyTime", 0.5f);
  Set(m_enemy, "m_nHealth", 90.0f);
  Frame();
  EXPECT_EQ("hero: command_attack_throw()", Orders().back());
  // The charge and the health are unchanged, so being prone is enough to turn the throw back into
  // a fast attack.
  Set(m_enemy, "testProne", true);
  Frame();
  EXPECT_EQ("hero: command_attack_fast()", Orders().back());
}

}  // namespace attackkilltargetpartnertest
