// AttackEnemy (344) and its circling child CircleTargetEnemy02 (346): their
// registrations; the request cycle with the combat orchestrator, grants with
// their combos and lines, the punish strike, the focus of the movement
// children by attack state and role; the circling's bands, sides and
// stand-still. They run on written CharacterRoots with the written
// BehaviorHandler, EnemyDef, CharacterAIBrain (its writes logged by the kit),
// Perception (never started: target and role set by the test), AIWorld and
// GroupManager, the
// kit's recording orchestrator, logic and speech controller, and a real animation
// controller whose current state says whether the enemy attacks. The
// SecondaryAttackerEnemy child is still the stub type: only its creation and
// the focus it is given are looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/debugtext.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace attackenemytest {

using characterrootdoubles::Answers;
using characterrootdoubles::ListAnswers;
using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// Binary-exact frames: timers compare exactly.
const float kFrame = 0.125f;
const float kAttackDistance = 3.0f;  // the definition's default
const float kMinDistance = 1.0f;     // the definition's default
const int32_t kSpeakerType = 7;

class AttackEnemyTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { characterrootdoubles::UseGameAIDoubles(kit); }));
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    m_globals = m_kit->Make("GlobalAiParameters", "globals");
    Set(m_kit->Library(27), "g_eGlobalAiParameters", m_globals);
    m_def = m_kit->Make("EnemyDef", "definition");
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    m_enemy = Character("enemy", Vector(0.0f, 0.0f, 0.0f), kSpeakerType, m_handler);
    m_brain = Ref(m_enemy, "m_eAIBrain");
    Set(m_handler, "m_eCharacterRoot", m_enemy);
    m_hero = Character("hero", Vector(0.0f, 0.0f, 2.5f), 0, m_handler);
    m_control = characterrootdoubles::MakeAnimationCtrl(*m_kit, "control");
    Set(m_enemy, "m_eAnimationCtrl", m_control);
    m_state = m_kit->Make("AnimationStateVG", "state");
    Set(m_state, "m_tisattackstate", false);
    characterrootdoubles::SetMainPage(m_control, m_state);
    // The hero's logic is in a state: it may be attacked.
    Entity* heroLogic = m_kit->Make("CharacterRootLogic", "hero logic");
    Set(heroLogic, "m_eCurAnimState", m_kit->Make("AnimationStateVG", "hero state"));
    Set(m_hero, "m_eLogic", heroLogic);
    // The enemy's logic takes the attack orders.
    Set(m_enemy, "m_eLogic", m_kit->Make("CharacterRootLogic", "logic"));
    Target(m_hero);
    ASSERT_TRUE(m_def && m_handler && m_perception && m_brain && m_control && m_state);
  }
  // A written character in play with its own written brain (faction 1)
  // and character definition.
  Entity* Character(const std::string& name, const Vector& at, int32_t type, Entity* handler) {
    Entity* root = MakeCharacter(name, at, handler, name + " brain");
    Entity* def = m_kit->Make("CharacterDef", (name + " def").c_str());
    Set(def, "m_icharactertype", type);
    Set(Ref(root, "m_eAIBrain"), "agentFaction", 1);
    Set(root, "m_eCharacterDef", def);
    return root;
  }
  // The attack behaviour of the enemy, under its handler, told its character.
  Entity* Attack() {
    Entity* attack = m_kit->Make("AttackEnemy", "attack", "Node", CastToNodeClass(m_handler));
    EXPECT_TRUE(attack);
    Kit().SendValues(attack, "command_init(entity)", EntityRef(m_enemy));
    return attack;
  }
  Entity* Circle(Entity* attack) { return Ref(attack, "_eCircleTargetBehavior"); }
  Entity* Secondary(Entity* attack) { return Ref(attack, "_eSecondaryAttackBehavior"); }
  void CoolDownUntil(float stamp) {
    Answers<float>()["orchestrator.command_get_attack_cool_down_timestamp"] = stamp;
  }
  void Frame() { m_kit->Step(kFrame); }
  void Frames(int n) { m_kit->StepFrames(n, kFrame); }
  float Now() { return WorldLibGameTime(); }
  // The request re-check time, declared by its table id.
  float NextRequestCheck(Entity* attack) {
    ValueCell cells[kMaxValueCells] = {};
    ReadPropertyById(attack, 0xc1e93972u, cells);
    return CellTraits<float>::Read(cells);
  }
  Lines Matching(const std::string& part) { return LogContaining(part); }
  Lines Requests() { return Matching("orchestrator: command_request_attack"); }
  Lines Removals() { return Matching("orchestrator: command_remove_attack_request"); }
  Lines Orders() {
    Lines lines;
    for (const std::string& line : Log())
      if (line.rfind("logic: command_attack_", 0) == 0 || line.rfind("logic: command_perform_combo", 0) == 0)
        lines.push_back(line);
    return lines;
  }
  Lines Said() { return Matching("speak: command_add_speak_event_based_on_enum"); }
  void Grant(Entity* attack) { Kit().Send(attack, "command_may_attack"); }
  // A combo string of items of these kinds.
  Entity* Combo(const char* name, const std::vector<int32_t>& kinds) {
    Entity* combo = m_kit->Make("CharacterComboString", name);
    ScriptFunctionLocal<ScriptList<ComboItemStruct>> items;
    for (int32_t kind : kinds) {
      ScriptFunctionLocal<ComboItemStruct> item;
      item->iComboItem() = kind;
      items.Get().PushBack(item.Get());
    }
    Kit().SetPropertyValue(combo, "m_ComboItemStructList", items.Get());
    return combo;
  }

  Entity* m_orchestrator = nullptr;
  Entity* m_globals = nullptr;
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_brain = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_control = nullptr;
  Entity* m_state = nullptr;
};

// --- Registration.

const char* const kEntity = "Entity";
std::vector<ExpectedMember> Plus(std::vector<ExpectedMember> members, const std::vector<ExpectedMember>& own) {
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

std::vector<RegistrationTable> AttackEnemyTables() {
  const int a = 344, c = 346;
  const std::vector<ExpectedProperty> attackProperties = BehaviorProperties({
      {"_eTargetCharacter", kEntity, nullptr, nullptr, 0},
      {"_eCircleTargetBehavior", kEntity, nullptr, nullptr, 0},
      {"_eSecondaryAttackBehavior", kEntity, nullptr, nullptr, 0},
      {"_eCurrentBehavior", kEntity, nullptr, nullptr, 0},
      {"_tHaveRequested", "truth", "false", nullptr, 0},
      {"_tMeleeSpeak", "truth", "false", nullptr, 0},
      {"_nRequestCheckInterval", "number", "2.000000", nullptr, 0, 0xe8dc2217u},
      {"_nNextRequestCheckTime", "number", nullptr, nullptr, 0, 0xc1e93972u},
      {"_tDoCombo", "truth", nullptr, nullptr, 0},
      {"_nPunishTimer", "number", nullptr, nullptr, 0},
      {"_nDontMoveTimer", "number", nullptr, nullptr, 0},
  });
  const std::vector<ExpectedMember> attackMembers = Plus(
      BehaviorMembers(a, {0, 1, 3, 15}, {"prefix:string", "s:string"}),
      {
          {"command_dont_move_while_animation_runs(number)", EXPECT_HANDLER, 3, {"nDurationSec:number"}, 0, 0x469f109du, a},
          {"command_may_move:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x3e7d012au, a},
          {"StateActive", EXPECT_STATE, 1, {"ecombo:Entity", "vdir:vector", "nlength:number", "tstartcirceling:truth"}, -1, 0, a},
          {"command_lost_focus", EXPECT_HANDLER, 3, {}, 26, 0x7b0a5557u, a},
          {"command_may_attack", EXPECT_HANDLER, 3, {}, 26, 0xc87e0343u, a},
          {"command_break_off_attack", EXPECT_HANDLER, 3, {}, 26, 0x290e6f89u, a},
          {"command_taunt", EXPECT_HANDLER, 3, {}, 26, 0x2a1818b7u, a},
          {"command_force_step_back", EXPECT_HANDLER, 3, {}, 26, 0xba809460u, a},
          {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 26, 0x6d6d1d70u, a},
          {"FindUsableCombo", EXPECT_FUNCTION, 1,
           {"eusablecombolist:list(Entity)", "icurrentweapon:integer", "<return>:Entity"}, -1, 0, a},
          {"TryAddComboToList", EXPECT_FUNCTION, 1,
           {"eCombo:Entity", "iMultiplum:integer", "iWeapon:integer", "eList:list(Entity)", "tok:truth", "iindex:integer"},
           -1, 0, a},
          {"TerminateSubState", EXPECT_FUNCTION, 1, {}, -1, 0, a},
          {"CharacterFaceTarget", EXPECT_FUNCTION, 1, {"vdir:vector", "nheading:number"}, -1, 0, a},
          {"IsAttacking", EXPECT_FUNCTION, 1, {"estate:Entity", "<return>:truth"}, -1, 0, a},
      });
  const std::vector<ExpectedProperty> circleProperties = BehaviorProperties({
      {"_vMovementPosition", "vector", nullptr, nullptr, 0},
      {"_nRecalcPositionTimer", "number", "-1.000000", nullptr, 0},
      {"_SpareCell", "integer", nullptr, nullptr, 0, 0x004aa22au},
      {"nsign", "number", "0.000000", nullptr, 0},
      {"nStandStillTimer", "number", nullptr, nullptr, 0},
  });
  const std::vector<ExpectedMember> circleMembers = Plus(
      BehaviorMembers(c, {0, 1, 3, 5, 6, 15, 16}, {"prefix:string"}),
      {
          {"ActiveState", EXPECT_STATE, 1,
           {"nheading:number", "nfacing:number", "ncurrentspeed:number", "nrequestedspeed:number", "nnopathtimer:number",
            "tsetmovementlastframe:truth", "tmoving:truth"},
           -1, 0, c},
          {"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u, c},
          {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 24, 0x6d6d1d70u, c},
          {"command_force_step_back", EXPECT_HANDLER, 3, {}, 24, 0xba809460u, c},
          {"SetMovementPosition", EXPECT_FUNCTION, 1,
           {"ndistancetotarget:number", "vdirection:vector", "otherattackerslist:list(Entity)", "nleftweight:number",
            "nrightweight:number", "vdir:vector", "i:integer", "vallydir:vector", "nangle:number", "ncoefficient:number",
            "nweight:number", "vdirection:vector"},
           -1, 0, c},
          {"ClampDirection", EXPECT_FUNCTION, 1, {"vNormalizedDirection:vector", "nFacing:number", "<return>:vector"}, -1, 0, c},
          {"GetAllies", EXPECT_FUNCTION, 1, {"Ret:list(Entity)", "i:integer"}, -1, 0, c},
          {"IWhantToMove", EXPECT_FUNCTION, 1, {"ndist:number", "otherattackerslist:list(Entity)", "<return>:truth"}, -1, 0, c},
      });
  struct Case {
    const char* name;
    int index;
    const std::vector<ExpectedProperty>& properties;
    const std::vector<ExpectedMember>& members;
  } cases[] = {{"AttackEnemy", a, attackProperties, attackMembers}, {"CircleTargetEnemy02", c, circleProperties, circleMembers}};
  std::vector<RegistrationTable> tables;
  for (const Case& k : cases) tables.push_back({{k.name, k.index, "Node", "Behavior", false, true}, k.properties, k.members});
  return tables;
}
const RegistrationTablesEntry kAttackEnemyTablesEntry(&AttackEnemyTables, {344, 346});

TEST_F(AttackEnemyTest, BothRegisterWithTheirTablesOverBehavior) {
  for (const RegistrationTable& t : AttackEnemyTables())
    EXPECT_EQ(Lines(), CheckBehaviorType(t.type.name, t.type.moduleIndex, t.properties, t.members)) << t.type.name;
}

// --- Set-up and focus.

TEST_F(AttackEnemyTest, InitMakesTheTwoMovementChildrenAndMayMoveFollowsTheTimer) {
  Entity* attack = Attack();
  Entity* circle = Circle(attack);
  Entity* secondary = Secondary(attack);
  ASSERT_NE(nullptr, circle);
  ASSERT_NE(nullptr, secondary);
  EXPECT_EQ(GetScriptByModuleIndex(346), circle->GetType()->GetScript());
  EXPECT_EQ(GetScriptByModuleIndex(341), secondary->GetType()->GetScript());
  for (Entity* child : {circle, secondary}) {
    EXPECT_EQ(attack, static_cast<Entity*>(CastToNodeClass(child)->GetParent()));
    EXPECT_EQ(m_enemy, Ref(child, "m_eCharacterRoot"));
  }
  EXPECT_FLOAT_EQ(-1.0f, Number(circle, "nStandStillTimer"));
  EXPECT_FLOAT_EQ(-1.0f, Number(attack, "_nDontMoveTimer"));
  auto mayMove = [&]() {
    ValueCell cells[2] = {};
    Kit().Send(attack, "command_may_move:truth", cells);
    return CellTraits<bool>::Read(cells);
  };
  EXPECT_TRUE(mayMove()) << "the clock is above -1";
  Kit().SendValues(attack, "command_dont_move_while_animation_runs(number)", 0.25f);
  EXPECT_FALSE(mayMove());
  Frames(2);  // the clock reaches the timer: still not greater
  EXPECT_FALSE(mayMove());
  Frame();
  EXPECT_TRUE(mayMove());
}

TEST_F(AttackEnemyTest, AnAttackStateEndsTheCirclingAndTurnsTheCharacterEveryFrameThenTheRoleRunsAgain) {
  Entity* attack = Attack();
  Entity* circle = Circle(attack);
  Focus(attack);
  Frames(3);
  ASSERT_TRUE(Running(circle));
  EXPECT_EQ(circle, Ref(attack, "_eCurrentBehavior"));
  // An attack animation on the hero, who stands to the enemy's right.
  Set(m_hero, "worldPos", Vector(2.0f, 0.0f, 0.0f));
  Set(m_enemy, "m_eAttackTarget", m_hero);
  Set(m_state, "m_tisattackstate", true);
  for (int i = 0; i < 3; ++i) {
    const int moves = Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)");
    Set(m_enemy, "_nPrefFaceHeading", 0.0f);
    Frame();
    EXPECT_FALSE(Running(circle)) << i;
    EXPECT_EQ(nullptr, Ref(attack, "_eCurrentBehavior")) << i;
    // From the second frame on only the turn moves it (in the first the
    // circling may have run before it was stopped).
    if (i > 0) {
      EXPECT_EQ(moves + 1, Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)")) << i;
    }
    EXPECT_NEAR(1.5707963f, Number(m_enemy, "_nPrefFaceHeading"), 1e-4f) << i;
    EXPECT_FLOAT_EQ(0.0f, Number(m_enemy, "_nPrefMoveSpeed")) << i;
  }
  // The animation leaves the attack state: the primary attacker circles again.
  Set(m_state, "m_tisattackstate", false);
  Frame();
  EXPECT_EQ(circle, Ref(attack, "_eCurrentBehavior"));
  Frame();
  EXPECT_TRUE(Running(circle));
}

TEST_F(AttackEnemyTest, AFlippedRoleHandsTheFocusOverWithinOneFrameAndBack) {
  Entity* attack = Attack();
  Entity* circle = Circle(attack);
  Entity* secondary = Secondary(attack);
  Focus(attack);
  Frames(3);
  ASSERT_TRUE(Running(circle));
  const int secondaryFocus = Kit().CountReceived(secondary, "command_got_focus");
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsPrimaryAttackerId, false);
  Frame();
  EXPECT_FALSE(Running(circle));
  EXPECT_EQ(secondary, Ref(attack, "_eCurrentBehavior"));
  EXPECT_LT(secondaryFocus, Kit().CountReceived(secondary, "command_got_focus"));
  // Back to primary: the circling has the focus again in the next frame.
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsPrimaryAttackerId, true);
  const int circleFocus = Kit().CountReceived(circle, "command_got_focus");
  Frame();
  EXPECT_EQ(circle, Ref(attack, "_eCurrentBehavior"));
  EXPECT_EQ(circleFocus + 1, Kit().CountReceived(circle, "command_got_focus"));
  Frame();
  EXPECT_TRUE(Running(circle));
}

TEST_F(AttackEnemyTest, LeavingTheStateEndsTheChildClearsTheOpponentAndWithdrawsTheRequest) {
  Entity* attack = Attack();
  Entity* circle = Circle(attack);
  Focus(attack);
  Frames(3);
  ASSERT_TRUE(Running(circle));
  Set(m_enemy, "m_eNextAttackTarget", m_hero);
  Log().clear();
  Kit().Send(attack, "command_lost_focus");
  EXPECT_FALSE(Running(circle));
  EXPECT_FALSE(Running(attack));
  EXPECT_EQ(nullptr, Ref(attack, "_eCurrentBehavior"));
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eNextAttackTarget"));
  EXPECT_EQ(Lines({"orchestrator: command_remove_attack_request(enemy)"}), Removals());
  // No target: the state ends by itself, with the same clean-up.
  Focus(attack);
  Frames(2);
  Log().clear();
  Target(nullptr);
  Frame();
  EXPECT_FALSE(Running(attack));
  EXPECT_EQ(Lines({"orchestrator: command_remove_attack_request(enemy)"}), Removals());
}

TEST_F(AttackEnemyTest, TheDebugViewShowsRequestRoleAndPunishTimerThenTheChildsView) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Entity* attack = Attack();
  auto view = [&]() {
    Kit().SetPropertyValue(box, "text", "old\n");
    Kit().SendValues(attack, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
    return Kit().TextProperty(box, "text");
  };
  // Before the first state no child has the focus and the timer is still 0
  // (it is switched off only by the state).
  EXPECT_EQ("old\n  Attack (Enemy): (PRIMARY)\n  Punish Timer: " + FormatDebugText("%n", g_numberType, 0.0) + "\n", view());
  Focus(attack);
  Frames(2);
  EXPECT_EQ("old\n  Attack (Enemy): (Have Requested an Attack)(PRIMARY)\n   SubCombatBehavior: Circletarget 02\n", view());
  // In the punish zone, attacking and a secondary attacker: no child, the timer shown.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.5f));
  Set(m_enemy, "m_eAttackTarget", m_hero);
  Set(m_state, "m_tisattackstate", true);
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsPrimaryAttackerId, false);
  Frame();
  EXPECT_EQ("old\n  Attack (Enemy): (Have Requested an Attack)(Is Attacking)(SECONDARY)\n  Punish Timer: " +
                FormatDebugText("%n", g_numberType, 0.5) + "\n",
            view());
}

// --- Requests.

TEST_F(AttackEnemyTest, ARequestNeedsTheTargetStrictlyInsideAttackDistanceAndTheClockPastTheCoolDown) {
  struct Row {
    const char* what;
    float distance;
    bool coolDownAtClock;
    bool requested;
  } rows[] = {
      {"exactly attack distance + 0.1", kAttackDistance + 0.1f, false, false},
      {"just inside", std::nextafter(kAttackDistance + 0.1f, 0.0f), false, true},
      {"inside, the cool-down stamp equal to the clock", 2.0f, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Entity* attack = Attack();
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, row.distance));
    CoolDownUntil(0.0f);
    Focus(attack);
    Frame();  // the start
    if (row.coolDownAtClock) CoolDownUntil(Now() + kFrame);  // the clock of the next frame
    Log().clear();
    Frame();
    EXPECT_EQ(row.requested ? Lines({"orchestrator: command_request_attack(enemy,attack)"}) : Lines(), Requests());
    EXPECT_EQ(row.requested, Truth(attack, "_tHaveRequested"));
    if (row.coolDownAtClock) {
      Frame();  // one frame later the clock is past it
      EXPECT_EQ(Lines({"orchestrator: command_request_attack(enemy,attack)"}), Requests());
    }
    Kit().Send(attack, "command_lost_focus");
  }
}

TEST_F(AttackEnemyTest, ADroppedRequestIsRemovedAtTheTwoSecondReCheckAndRequestedAgain) {
  Entity* attack = Attack();
  Focus(attack);
  Frames(2);
  ASSERT_EQ(1u, Requests().size());
  const float requestedAt = Now();
  EXPECT_FLOAT_EQ(requestedAt + 2.0f, NextRequestCheck(attack));
  // The orchestrator holds it: the re-check keeps it.
  Answers<bool>()["orchestrator.command_has_requested_attack"] = true;
  Log().clear();
  Frames(17);  // past the 2 s
  EXPECT_EQ(Lines(), Removals());
  EXPECT_FLOAT_EQ(requestedAt + 2.125f + 2.0f, NextRequestCheck(attack));
  // The orchestrator dropped it: removed at the next re-check, not before.
  Answers<bool>()["orchestrator.command_has_requested_attack"] = false;
  Frames(16);  // up to the re-check time, not past it
  EXPECT_EQ(Lines(), Removals());
  EXPECT_TRUE(Truth(attack, "_tHaveRequested"));
  Frame();
  EXPECT_EQ(Lines({"orchestrator: command_remove_attack_request(enemy)"}), Removals());
  EXPECT_FALSE(Truth(attack, "_tHaveRequested"));
  Log().clear();
  Frame();
  EXPECT_EQ(1u, Requests().size());
  // A break-off forgets the request without a word.
  Log().clear();
  Kit().Send(attack, "command_break_off_attack");
  EXPECT_FALSE(Truth(attack, "_tHaveRequested"));
  EXPECT_EQ(Lines(), Removals());
}

// --- Grants.

TEST_F(AttackEnemyTest, AGrantWhileTheTargetMayNotBeAttackedChangesNothing) {
  Entity* attack = Attack();
  // Requested (inside attack distance + 0.1), but beyond the reach MayAttack allows.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, kAttackDistance + 0.05f));
  Focus(attack);
  Frames(2);
  ASSERT_TRUE(Truth(attack, "_tHaveRequested"));
  Entity* circle = Circle(attack);
  ASSERT_TRUE(Running(circle));
  Set(attack, "_nPunishTimer", 0.25f);
  Log().clear();
  Grant(attack);
  EXPECT_EQ(Lines(), Orders());
  EXPECT_TRUE(Truth(attack, "_tHaveRequested"));
  EXPECT_FLOAT_EQ(0.25f, Number(attack, "_nPunishTimer"));
  EXPECT_TRUE(Running(circle));
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eNextAttackTarget"));
  // Outside the state a grant is not handled.
  Kit().Send(attack, "command_lost_focus");
  Log().clear();
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Grant(attack);
  EXPECT_EQ(Lines(), Orders());
}

TEST_F(AttackEnemyTest, CombosAreDrawnByWeightAndTimedBySevenTenthsOfASecondPerItem) {
  Entity* three = Combo("three", {1, 1, 4});  // weapon type 0 throughout
  Entity* one = Combo("one", {7, 1});         // kind 7 needs no weapon
  Entity* club = Combo("club", {2, 5});       // weapon type 1 throughout
  Set(m_def, "m_ecomboattack1", three);
  Set(m_def, "m_ifreqofcomboattack1", 3);
  Set(m_def, "m_ecomboattack4", club);
  Set(m_def, "m_ifreqofcomboattack4", 10);
  Set(m_def, "m_ecomboattack9", one);
  Set(m_def, "m_ifreqofcomboattack9", 1);
  characterrootdoubles::SetAnimationEnum(m_control, 5, 0);
  Entity* attack = Attack();
  Focus(attack);
  Frames(2);
  Log().clear();
  for (int i = 0; i < 1000; ++i) {
    Set(attack, "_tDoCombo", true);
    Grant(attack);
  }
  int threes = 0, ones = 0, others = 0;
  for (const std::string& line : Orders()) {
    if (line == "logic: command_perform_combo(three,2.1)") {
      ++threes;
    } else if (line == "logic: command_perform_combo(one,1.4)") {
      ++ones;
    } else {
      ++others;
      ADD_FAILURE() << line;
      if (others > 3) break;
    }
  }
  EXPECT_EQ(1000, threes + ones);
  EXPECT_NEAR(750, threes, 45) << "weights 3 and 1";
  EXPECT_EQ(1000, static_cast<int>(Matching("orchestrator: command_register_combo(enemy)").size()));
  // With weapon type 1 only the club fits.
  characterrootdoubles::SetAnimationEnum(m_control, 5, 1);
  Log().clear();
  Set(attack, "_tDoCombo", true);
  Grant(attack);
  EXPECT_EQ(Lines({"logic: command_perform_combo(club,1.4)"}), Orders());
  // With weapon type 2 none fits: a single attack.
  characterrootdoubles::SetAnimationEnum(m_control, 5, 2);
  Log().clear();
  Set(attack, "_tDoCombo", true);
  Grant(attack);
  ASSERT_EQ(1u, Orders().size());
  EXPECT_EQ(0u, Orders()[0].find("logic: command_attack_"));
}

TEST_F(AttackEnemyTest, FastOrSlowFollowsTheProbabilityOfTheDefinitionType) {
  // The definition types hold the probability at different numbers; each is
  // read after its type is known, and any other definition attacks slow.
  Entity* partner = m_kit->Make("PartnerDef", "partner definition");
  Entity* plain = m_kit->Make("AiDef", "plain definition");
  Set(m_def, "m_nProbOfFastAtt", 0.25f);
  Set(partner, "m_nProbOfFastAtt", 0.75f);
  const struct Row {
    Entity* def;
    int fastLow, fastHigh;
  } rows[] = {{m_def, 200, 300}, {partner, 700, 800}, {plain, 0, 0}};
  for (const Row& row : rows) {
    Set(row.def, "m_nAttackDistance", kAttackDistance);
    Set(m_handler, "m_eAIDef", row.def);
    Entity* attack = Attack();
    Focus(attack);
    Frames(2);
    Log().clear();
    for (int i = 0; i < 1000; ++i) {
      Set(attack, "_tDoCombo", false);
      Grant(attack);
    }
    const int fast = static_cast<int>(Matching("logic: command_attack_fast()").size());
    const int slow = static_cast<int>(Matching("logic: command_attack_slow()").size());
    EXPECT_EQ(1000, fast + slow) << row.def->GetName();
    EXPECT_LE(row.fastLow, fast) << row.def->GetName();
    EXPECT_GE(row.fastHigh, fast) << row.def->GetName();
    EXPECT_EQ(1000, static_cast<int>(Matching("orchestrator: command_register_attack(enemy,attack)").size()));
    Kit().Send(attack, "command_lost_focus");
  }
}

TEST_F(AttackEnemyTest, AGrantSpeaksTheLineOfTheTargetsTypeAndTheMeleeLineComesOnceInALife) {
  Entity* attack = Attack();
  Focus(attack);
  Frames(2);
  // The melee line on the way in (within 4.5 m), once.
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(6,7,enemy)"}), Said());
  const struct {
    int32_t type;
    const char* line;
  } rows[] = {{0, "speak: command_add_speak_event_based_on_enum(24,7,enemy)"},
              {1, "speak: command_add_speak_event_based_on_enum(25,7,enemy)"},
              {2, nullptr}};
  for (const auto& row : rows) {
    Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", row.type);
    Log().clear();
    Grant(attack);
    EXPECT_EQ(row.line ? Lines({row.line}) : Lines(), Said()) << row.type;
    EXPECT_FALSE(Truth(attack, "_tHaveRequested"));
    EXPECT_FLOAT_EQ(0.5f, Number(attack, "_nPunishTimer"));
  }
  // A second activation: no second melee line.
  Log().clear();
  Kit().Send(attack, "command_lost_focus");
  Focus(attack);
  Frames(3);
  EXPECT_EQ(Lines(), Matching("enum(6,"));
  // A taunt, inside the state only.
  Kit().Send(attack, "command_taunt");
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(1,7,enemy)"}), Said());
}

// --- Punish.

TEST_F(AttackEnemyTest, ThePunishTimerStartsInTheZoneFiresBelowZeroOnlyWithARequestAndStopsOutside) {
  Entity* attack = Attack();
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.5f));  // inside the punish zone (1.0)
  CoolDownUntil(1.0e6f);                               // no request for now
  Focus(attack);
  Frame();
  EXPECT_FLOAT_EQ(-1.0f, Number(attack, "_nPunishTimer"));
  Frame();
  EXPECT_FLOAT_EQ(0.5f, Number(attack, "_nPunishTimer")) << "on entering the zone";
  Frames(4);
  EXPECT_FLOAT_EQ(0.0f, Number(attack, "_nPunishTimer"));
  // No request stands: it runs on below 0 without a strike.
  Log().clear();
  Frames(3);
  EXPECT_FLOAT_EQ(-0.375f, Number(attack, "_nPunishTimer"));
  EXPECT_EQ(Lines(), Orders());
  // A request: it strikes in the same frame past the queue and starts again.
  CoolDownUntil(0.0f);
  Frame();
  Lines requestLines = Requests();
  for (const std::string& line : Removals()) requestLines.push_back(line);
  EXPECT_EQ(Lines({"orchestrator: command_request_attack(enemy,attack)",
                   "orchestrator: command_remove_attack_request(enemy)"}),
            requestLines);
  EXPECT_EQ(1u, Orders().size());
  EXPECT_FALSE(Truth(attack, "_tHaveRequested"));
  EXPECT_FLOAT_EQ(0.5f - kFrame, Number(attack, "_nPunishTimer")) << "0.5 again, then one frame";
  // Stunned: back to 0.5 every frame.
  Set(m_enemy, "_nStunTimeLeft", 5.0f);
  Frames(2);
  EXPECT_FLOAT_EQ(0.5f, Number(attack, "_nPunishTimer"));
  Set(m_enemy, "_nStunTimeLeft", 0.0f);
  // Outside the zone: off.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 1.5f));
  Frame();
  EXPECT_FLOAT_EQ(-1.0f, Number(attack, "_nPunishTimer"));
}

TEST_F(AttackEnemyTest, AtExactlyZeroThePunishTimerDoesNotFireAndAPausingOrchestratorHoldsIt) {
  Entity* attack = Attack();
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.5f));
  Focus(attack);
  Frames(2);  // requested, timer 0.5
  ASSERT_TRUE(Truth(attack, "_tHaveRequested"));
  Answers<bool>()["orchestrator.command_has_requested_attack"] = true;
  Log().clear();
  Frames(4);  // 0.375, 0.25, 0.125, 0
  ASSERT_FLOAT_EQ(0.0f, Number(attack, "_nPunishTimer"));
  Frame();  // sees 0: no strike
  EXPECT_EQ(Lines(), Orders());
  EXPECT_FLOAT_EQ(-kFrame, Number(attack, "_nPunishTimer"));
  Answers<bool>()["orchestrator.command_is_pausing"] = true;
  Frame();
  EXPECT_EQ(Lines(), Orders());
  Answers<bool>()["orchestrator.command_is_pausing"] = false;
  Frame();
  EXPECT_EQ(1u, Orders().size());
}

// --- CircleTargetEnemy02.

class CircleTargetTest : public AttackEnemyTest {
protected:
  // The circling behaviour alone, under the handler.
  Entity* Circling() {
    Entity* circle = m_kit->Make("CircleTargetEnemy02", "circle", "Node", CastToNodeClass(m_handler));
    EXPECT_TRUE(circle);
    Kit().SendValues(circle, "command_init(entity)", EntityRef(m_enemy));
    return circle;
  }
  Vector GotoPos() { return Kit().Property<Vector>(m_brain, "gotoPos"); }
  int32_t Agent() { return Kit().Property<int32_t>(m_brain, "agentType"); }
  // An attacker of the hero at a position, its definition's sphere as given.
  Entity* Ally(const std::string& name, const Vector& at, float sphere, bool placeholder = false) {
    Entity* def = m_kit->Make("EnemyDef", (name + " definition").c_str());
    Set(def, "m_nCombatInfluenceSphere", sphere);
    Entity* handler = m_kit->Make("BehaviorHandler", (name + " handler").c_str());
    Set(handler, "m_eAIDef", def);
    Entity* ally = Character(name, at, 3, handler);
    Set(ally, "m_tIsPlaceHolder", placeholder);
    ListAnswers()["orchestrator.command_get_attackers"].push_back(ally);
    return ally;
  }
};

void ExpectNear(const Vector& expected, const Vector& actual, const char* what) {
  EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
  EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
  EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

TEST_F(CircleTargetTest, TheGoalLiesBehindInTheNearBandBesideInTheRingAndOnTheWayInBeyond) {
  const struct {
    const char* what;
    float distance;
    bool beside;
    Vector goal;
  } rows[] = {
      {"at the minimum distance: near band", kMinDistance, false, Vector(0.0f, 0.0f, kMinDistance - 2.8f)},
      {"inside it", 0.5f, false, Vector(0.0f, 0.0f, 0.5f - 2.8f)},
      {"at the attack distance: the ring", kAttackDistance, true, Vector(2.8f, 0.0f, kAttackDistance)},
      {"beyond: on the way in", 4.0f, false, Vector(0.0f, 0.0f, 4.0f - 2.9f)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, row.distance));
    Entity* circle = Circling();
    Focus(circle);
    Frame();
    EXPECT_EQ(3, Agent()) << "wander on the first frame";
    Frame();
    EXPECT_EQ(1, Agent());
    Vector goal = row.goal;
    if (row.beside) {
      // No ally: a side at random; the goal beside the target on that side.
      const float sign = Number(circle, "nsign");
      ASSERT_TRUE(sign == 1.0f || sign == -1.0f);
      goal.x *= sign;
    }
    ExpectNear(goal, GotoPos(), row.what);
    Kit().Send(circle, "command_lost_focus");
  }
}

TEST_F(CircleTargetTest, TheSideIsTheLessCrowdedOneInFrontTiesGoPositiveAndAZeroSphereCountsNothing) {
  // The enemy faces the hero at 2 m along +z; side P is +x.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  const struct Layout {
    const char* what;
    std::vector<std::pair<Vector, float>> allies;  // position, sphere
    bool placeholderZero;                           // a placeholder with sphere 0 ahead on P
    float sign;
  } layouts[] = {
      {"equal weights", {{Vector(1.0f, 0.0f, 1.0f), 3.0f}, {Vector(-1.0f, 0.0f, 1.0f), 3.0f}}, false, 1.0f},
      {"exactly ahead counts on P", {{Vector(0.0f, 0.0f, 1.0f), 3.0f}}, false, -1.0f},
      {"crowded N", {{Vector(-1.0f, 0.0f, 1.0f), 3.0f}}, false, 1.0f},
      {"crowded P", {{Vector(1.0f, 0.0f, 0.5f), 3.0f}, {Vector(-2.0f, 0.0f, 0.5f), 3.0f}}, false, -1.0f},
      {"behind does not count", {{Vector(1.0f, 0.0f, -1.0f), 3.0f}, {Vector(-1.0f, 0.0f, 1.0f), 3.0f}}, false, 1.0f},
      {"a zero sphere weighs nothing", {{Vector(1.0f, 0.0f, 0.5f), 3.0f}, {Vector(-2.0f, 0.0f, 0.5f), 3.0f}}, true, -1.0f},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    ListAnswers().clear();
    int n = 0;
    for (const auto& a : layout.allies) Ally("ally " + std::to_string(n++), a.first, a.second);
    if (layout.placeholderZero) Ally("placeholder", Vector(0.5f, 0.0f, 1.0f), 0.0f, true);
    ListAnswers()["orchestrator.command_get_attackers"].push_back(m_enemy);
    Entity* circle = Circling();
    Focus(circle);
    Frames(2);
    EXPECT_EQ(layout.sign, Number(circle, "nsign"));
    ExpectNear(Vector(2.8f * layout.sign, 0.0f, 2.0f), GotoPos(), layout.what);
    Kit().Send(circle, "command_lost_focus");
  }
}

TEST_F(CircleTargetTest, TheSideIsKeptForTwoSecondsThenChosenAgain) {
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Entity* n = Ally("n", Vector(-1.0f, 0.0f, 1.0f), 3.0f);
  Entity* circle = Circling();
  Focus(circle);
  Frames(2);
  ASSERT_EQ(1.0f, Number(circle, "nsign"));
  const float chosenAt = Number(circle, "_nRecalcPositionTimer") - 2.0f;
  // The crowd moves to P: the side stays until the 2 s are past.
  Set(n, "worldPos", Vector(1.0f, 0.0f, 1.0f));
  Set(m_brain, "agentType", 3);  // so that it keeps wanting to move
  while (Now() < chosenAt + 2.0f) {
    Frame();
    Set(m_brain, "agentType", 3);
    EXPECT_EQ(1.0f, Number(circle, "nsign")) << Now();
  }
  Frames(2);
  EXPECT_EQ(-1.0f, Number(circle, "nsign"));
}

TEST_F(CircleTargetTest, AmongAlliesItStandsStillOnceInItsLife) {
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Ally("ally", Vector(1.0f, 0.0f, 1.0f), 3.0f);
  Entity* circle = Circling();
  Focus(circle);
  Frames(3);  // start, plan (Goto), then the ring with an ally: the wait begins
  const float until = Number(circle, "nStandStillTimer");
  EXPECT_GE(until, Now() + 0.5f - kFrame);
  EXPECT_LE(until, Now() + 3.0f);
  // Standing: facing the hero, speed 0, until the timer.
  while (Now() + kFrame < until) {
    Frame();
    EXPECT_FLOAT_EQ(0.0f, Number(m_enemy, "_nPrefMoveSpeed"));
    EXPECT_FLOAT_EQ(until, Number(circle, "nStandStillTimer"));
  }
  // A new focus keeps the timer: it never waits again.
  Kit().Send(circle, "command_lost_focus");
  Frames(30);
  Focus(circle);
  Frames(3);
  EXPECT_FLOAT_EQ(until, Number(circle, "nStandStillTimer"));
  const int gotos = static_cast<int>(Matching("brain: gotoPos=").size());
  Frame();
  EXPECT_LT(gotos, static_cast<int>(Matching("brain: gotoPos=").size())) << "it moves at once";
}

TEST_F(CircleTargetTest, ASpeedOfExactlyOneTenthCountsAsStandingForThePathTest) {
  // The run speed of the handler, reached in one frame.
  Set(m_def, "m_nAllowedSpeedChange", 100.0f);
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.5f));  // the near band: it always wants to move
  const struct {
    float runSpeed;
    bool headingKept;
  } rows[] = {{0.1f, false}, {0.5f, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.runSpeed);
    Set(m_handler, "_nRunSpeed", row.runSpeed);
    Entity* circle = Circling();
    Focus(circle);
    Frames(2);
    Set(m_brain, "aiVelocity", Vector(-1.0f, 0.0f, 0.0f));
    Frame();
    ASSERT_FLOAT_EQ(row.runSpeed, Number(m_enemy, "_nPrefMoveSpeed"));
    ASSERT_NEAR(-1.5707963f, Number(m_enemy, "_nPrefMoveHeading"), 1e-4f);
    // The brain gives no velocity: a character that moved keeps its heading
    // (no path); one that stood stays standing, facing its target, and does
    // not walk off along the +x a zero vector would give.
    Set(m_brain, "aiVelocity", Vector(0.0f, 0.0f, 0.0f));
    Frame();
    EXPECT_EQ(row.headingKept, std::fabs(Number(m_enemy, "_nPrefMoveHeading") + 1.5707963f) < 1e-4f);
    if (!row.headingKept) {
      EXPECT_NEAR(Number(m_enemy, "_nPrefFaceHeading"), Number(m_enemy, "_nPrefMoveHeading"), 1e-4f);
      EXPECT_GT(std::fabs(Number(m_enemy, "_nPrefMoveHeading") - 1.5707963f), 0.1f);
      EXPECT_FLOAT_EQ(0.0f, Number(m_enemy, "_nPrefMoveSpeed"));
    }
    Kit().Send(circle, "command_lost_focus");
  }
}

TEST_F(CircleTargetTest, ATargetBeyondMeleeReachEndsItAndAnAttackStopsItUntilTheNextFocus) {
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Entity* circle = Circling();
  Focus(circle);
  Frames(3);
  ASSERT_TRUE(Running(circle));
  EXPECT_EQ(m_hero, Ref(m_enemy, "m_eTargetLockEntity"));
  // When attacked everything stops, the idle root included.
  Kit().SendValues(circle, "command_when_attacked(entity)", EntityRef(m_hero));
  EXPECT_FALSE(Running(circle));
  const int moves = Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)");
  Frames(3);
  EXPECT_EQ(moves, Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)"));
  Focus(circle);
  Frames(3);
  EXPECT_TRUE(Running(circle));
  // Beyond the maximum melee distance (4.5 m): the preconditions fail.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 4.75f));
  Frame();
  EXPECT_FALSE(Running(circle));
  // No target and none to acquire: they fail too.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Target(nullptr);
  Focus(circle);
  Frame();
  EXPECT_FALSE(Running(circle));
  EXPECT_EQ(1u, Matching("orchestrator: command_acquire_target(enemy)").size());
}

}  // namespace attackenemytest
