// CombatPartner (349), the partner's combat analyser: its registration; the
// set-up with the partner and the three children; the behaviour choice
// against seeded draws; the reactions to an attack; the melee test of a
// target the partner fights; the normal attack's two draws; the forced block
// and the engagement call of the analyser loop. The heroes are written
// CharacterRoots with the written BehaviorHandler, Perception (never
// started: known enemies and targets as a test writes them, tactical bits
// from the positions), PartnerDef and Partner (not focused; the analyser is
// its combat child); the fighting children, the partner's idle and follow
// children, the orchestrator, the logic and speech are the kit's doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/combat/combatpartner_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/writtenai.h"

namespace combatpartnertest {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
// Binary-exact frames, so that world times compare exactly.
const float kTick = 0.125f;
// Owner module in the expected member rows below and in the registration table. A member whose
// owner differs from this number is taken over from Behavior unchanged.
const int kModule = 349;
// Position of BehaviorSwitch in CombatPartnerMembers: Behavior's 24 members take 0 to 23, and
// BehaviorSwitch is the eleventh of the own ones, so 24 + 10 = 34. Adding or moving a member
// before it shifts this number and the literal 33 used for SetBehavior.
const int kBehaviorSwitchMember = 34;
// Written to the orchestrator in SetUp. The tests place enemies at 5 to be inside this distance
// and at 15 to be beyond it.
const float kEngagement = 10.0f;

// CombatPartner's own properties (4-16), after Behavior's four.
std::vector<ExpectedProperty> CombatPartnerOwnProperties() {
  // Shared by the entity rows below. The row order is part of the expectation, because the
  // properties are numbered by position after Behavior's four.
  const char* const entity = "Entity";
  return {
      {"_tdummy", "truth", nullptr, "control=button|caption=Debug Tactical Data|msg=command_debug_tactical_information", 3},
      {"_tContinuesTacticalDebug", "truth", "false", "control=truth|caption=Continues Tactical Debug", 3},
      {"_ePartner", entity, nullptr, nullptr, 0},
      {"_ePartnerPerception", entity, nullptr, nullptr, 0},
      {"_eCurrentBehavior", entity, nullptr, nullptr, 0},
      {"_eAttackKillTargetBehavior", entity, nullptr, nullptr, 0},
      {"_eCrowdControlBehavior", entity, nullptr, nullptr, 0},
      {"_eCombatHelpBehavior", entity, nullptr, nullptr, 0},
      {"_nAttackTimer", "number", nullptr, nullptr, 0},
      {"_nSwitchTimer", "number", nullptr, nullptr, 0},
      {"_nSwitch", "number", nullptr, nullptr, 0},
      {"_tForceBlock", "truth", nullptr, nullptr, 0},
      {"_nForceBlockTime", "number", nullptr, nullptr, 0},
  };
}

// The 38 members: Behavior's 24 (the overridden ones owned here), then its own.
std::vector<ExpectedMember> CombatPartnerMembers() {
  // Starts from Behavior's rows, so a change to the base table reaches this expectation without an
  // edit here.
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  // The inherited slots this script overrides keep their index and signature but must name this
  // module as owner. A new override needs its index added here.
  for (int i : {0, 1, 3, 5, 6, 15, 16}) members[i].ownerModule = kModule;
  // Slot 0 is overridden with a different body, so its variable list replaces the inherited one.
  // Names and types are compared in order, and a name may occur twice, as etarget does.
  members[0].params = {"i:integer",        "etarget:Entity",  "iindexintopartnersknownenemystructlist:integer",
                       "ienemybitmaskasseenfrompartner:integer", "ibitmask:integer", "tfreeroamingenemy:truth",
                       "tbehindpartner:truth", "nrand:number", "prefix:string", "nnextatt:number", "s:string",
                       "etarget:Entity"};
  // A short name that keeps the long rows below readable.
  const int m = kModule;
  // The own members in registration order, numbered from 24. The 31 in the command_lost_focus row
  // is the index of StateActive, the eighth row here (24 + 7), which ties that handler to the
  // state; the functions and the state itself carry -1.
  const std::vector<ExpectedMember> own = {
      {"command_time_to_attack:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, m},
      {"command_issue_normal_attack(entity)", EXPECT_HANDLER, 3, {"eRegistratorBehavior:Entity"}, 0, 0, m},
      {"command_attack_animation_stated", EXPECT_HANDLER, 3, {}, 0, 0, m},
      {"command_select_new_target:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, m},
      {"command_may_attack_partners_target(entity):truth", EXPECT_HANDLER, 3, {"eTarget:Entity", "<return>:truth"}, 0, 0, m},
      {"command_debug_tactical_information", EXPECT_HANDLER, 3, {}, 0, 0, m},
      {"command_force_block", EXPECT_HANDLER, 3, {}, 0, 0, m},
      {"StateActive", EXPECT_STATE, 1,
       {"_tengagementspeakspoken:truth", "etarget:Entity", "nheading:number", "tswitchbehavior:truth"}, -1, 0, m},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 31, 0, m},
      {"SetBehavior", EXPECT_FUNCTION, 1, {"eNewBehavior:Entity"}, -1, 0, m},
      {"BehaviorSwitch", EXPECT_FUNCTION, 1,
       {"inumberofattackerspartner:integer", "inumberofattackersself:integer", "inumberofattackers:integer",
        "nswitchchange:number", "iincapasitated:integer", "i:integer"},
       -1, 0, m},
      {"command_nearby_violence(vector,entity)", EXPECT_HANDLER, 3, {"vPos:vector", "eAttacker:Entity"}, 0, 0, m},
      {"command_init_partner_info", EXPECT_HANDLER, 3, {}, 0, 0, m},
      {"PartnerInTrouble", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, m},
  };
  // Appending, not inserting, keeps Behavior's members at 0 to 23, on which the fixed indexes 33
  // and 34 depend.
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Built from the same two functions as the first test below, so the table and that test cannot
// drift apart.
REGISTRATION_TABLE(349) {
  return {{"CombatPartner", kModule, "Node", "Behavior", false, true}, BehaviorProperties(CombatPartnerOwnProperties()),
          CombatPartnerMembers()};
}

// Builds two heroes, the tested one at the origin and his partner ten metres along +z, and takes
// the analyser from the tested hero's Partner behaviour. Tests steer it through definition values,
// canned answers of the doubles and seeded draws, and read the result from properties and from the
// shared log of messages the doubles received.
class CombatPartnerTest : public EnemyAIFixture {
protected:
  // The order matters: the world and its doubles, then the orchestrator and speech in their
  // libraries, then the partner, then the hero, and last the analyser's own set-up, which reads
  // the links made before it. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    // The doubles are chosen in the start callback, so the children created later by name are the
    // logging doubles and not the real scripts.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) {
      behaviordoubles::UsePartnerChildDoubles(kit);
      behaviordoubles::UseCombatChildDoubles(kit);
    }));
    // Reached by the scripts through the library's global, so it must be in place before a test
    // sends the analyser anything. Its answers are set by the tests under the prefix
    // "orchestrator".
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    Set(m_orchestrator, "m_nEngagementDist", kEngagement);
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    // The other hero first: his handler, perception and definition.
    m_otherHandler = MakeHandler("other handler");
    // This perception serves as the partner's view: tests write its known enemies and target to
    // say what the partner sees and fights.
    m_otherPerception = MakePerception(m_otherHandler, "other perception");
    m_otherDef = Definition("other", 0);
    Set(m_otherHandler, "m_eAIDef", m_otherDef);
    m_other = Character("other", Vector(0.0f, 0.0f, 10.0f), m_otherDef, m_otherHandler, m_otherPerception);
    // This hero (type 1) with his Partner, whose combat child is tested.
    m_handler = MakeHandler("handler");
    m_heroPerception = MakePerception(m_handler, "perception");
    m_def = Definition("hero", 1);
    m_hero = Character("hero", Vector(0.0f, 0.0f, 0.0f), m_def, m_handler, m_heroPerception);
    m_logic = m_kit->Make("CharacterRootLogic", "logic");
    Set(m_hero, "m_eLogic", m_logic);
    // Creating the Partner also creates its combat child, which is fetched a few lines further on
    // instead of being made here.
    m_partner = MakeBehaviour("Partner", "partner ai", m_handler, m_hero);
    ASSERT_TRUE(m_partner);
    Set(m_handler, "m_eAIDef", m_def);
    Set(m_handler, "m_eCharacterRoot", m_hero);
    // The set-up message finds the partner through the handler's active root behaviour. With this
    // link empty it changes nothing, as the second test shows.
    Set(m_handler, "_eActiveRootBehavior", m_partner);
    // Must be set before command_init_partner_info, which copies the partner and his perception
    // into the analyser.
    Set(m_partner, "_ePartnerCharacterRoot", m_other);
    m_combat = Ref(m_partner, "_eCombatPartnerBehavior");
    ASSERT_TRUE(m_combat);
    // Sent by hand because the Partner is not focused here. It fills _ePartner and
    // _ePartnerPerception and leaves the three fighting children in the properties read next.
    Kit().Send(m_combat, "command_init_partner_info");
    m_kill = Ref(m_combat, "_eAttackKillTargetBehavior");
    m_crowd = Ref(m_combat, "_eCrowdControlBehavior");
    m_help = Ref(m_combat, "_eCombatHelpBehavior");
    ASSERT_TRUE(m_kill && m_crowd && m_help);
    // Drops the messages of the set-up, so that a test compares its own lines alone.
    Log().clear();
  }
  // A partner definition under a character definition of this type whose
  // low-health point is 30.
  Entity* Definition(const std::string& name, int32_t type) {
    // The partner definition is both a child node of this character definition and linked to it by
    // property, so either way of looking it up finds the same one.
    Entity* characterDef = m_kit->Make("CharacterDef", (name + " character def").c_str());
    Set(characterDef, "m_icharactertype", type);
    // The threshold behind the low-health cases: a hero at 20 does not counter and a partner at 10
    // counts as in trouble, while 100 is above it.
    Set(characterDef, "m_nlowhealthpoint", 30.0f);
    Entity* def = m_kit->Make("PartnerDef", (name + " def").c_str(), "Node", CastToNodeClass(characterDef));
    Set(def, "m_eCharacterDef", characterDef);
    return def;
  }
  // A hero in play whose perception belongs to him, facing +z, with the
  // character definition of his partner definition.
  Entity* Character(const std::string& name, const Vector& at, Entity* def, Entity* handler, Entity* perception) {
    Entity* root = MakeCharacter(name, at, handler, name + " brain");
    Set(root, "m_eCharacterDef", Ref(def, "m_eCharacterDef"));
    // Heading 0 looks along +z, so a larger z than the hero's own is in front of him and a smaller
    // one behind. The front and behind cases in the tests rest on this.
    Set(root, "m_nFaceHeading", 0.0f);
    // The perception was made before the root existed, so the link back to its owner is closed
    // here.
    Set(perception, "_eCharacterRoot", root);
    return root;
  }
  // An enemy in play.
  Entity* Enemy(const std::string& name, const Vector& at) {
    // No behaviour handler: enemies are passive bodies with a position, health and a character
    // definition. Whom they fight is set through the orchestrator's answers.
    Entity* enemy = MakeCharacter(name, at, nullptr, name + " brain");
    Set(enemy, "m_eCharacterDef", m_kit->Make("CharacterDef", (name + " def").c_str()));
    return enemy;
  }
  // Known enemies of a perception, with their positions, bits and sight.
  struct Known {
    // One known enemy as a test writes it: bits go to iTacticalInfo unchanged, and seesMe says
    // whether the enemy sees the owner of the perception.
    Entity* enemy;
    int32_t bits;
    bool seesMe;
  };
  // Replaces the whole list, so an empty vector clears what an earlier step left. Nothing is
  // written back at the end: the list taken from the property is a handle, and its elements are
  // changed in place.
  void SetKnown(Entity* perception, const std::vector<Known>& enemies) {
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(perception, "m_KnownEnemyStructList");
    known.Resize(static_cast<int32_t>(enemies.size()));
    for (int32_t k = 0; k < known.Size(); ++k) {
      known[k]->eCharacterRoot() = EntityRef(enemies[k].enemy);
      // A snapshot of the position at the time of the call. This helper does not follow later
      // moves, so move the enemy first and call it again where the stored position matters.
      known[k]->vPosition() = Kit().Property<Vector>(enemies[k].enemy, "worldPos");
      known[k]->iTacticalInfo() = enemies[k].bits;
      known[k]->tSeesMe() = enemies[k].seesMe;
    }
  }
  void SetTarget(Entity* perception, Entity* target) { characterrootdoubles::SetPerceptionTarget(perception, target); }
  // An attack order, registered for the partner root (a named entity).
  void IssueAttack() { Kit().SendValues(m_combat, "command_issue_normal_attack(entity)", EntityRef(m_partner)); }
  // The first seed (from 1) whose first two draws pass the test.
  uint32_t SeedWhere(const std::function<bool(float, float)>& pass) {
    for (uint32_t seed = 1; seed < 2000; ++seed) {
      m_kit->Seed(seed);
      // Drawn in two statements so that the first value is surely r1; as two arguments of one call
      // their order would be open.
      const float r1 = Builtin(kRandNumberBuiltin);
      const float r2 = Builtin(kRandNumberBuiltin);
      if (pass(r1, r2)) return seed;
    }
    ADD_FAILURE() << "no seed";
    return 1;
  }
  // The next n draws of a seed; the kit is seeded with it again.
  std::vector<float> Draws(uint32_t seed, int n) {
    m_kit->Seed(seed);
    std::vector<float> draws;
    for (int k = 0; k < n; ++k) draws.push_back(Builtin(kRandNumberBuiltin));
    // Rewinds the generator. Without this the tested code would go on after the values returned
    // here.
    m_kit->Seed(seed);
    return draws;
  }
  bool AskWith(const char* signature, Entity* argument) {
    // Cell 0 receives the answer and cell 1 carries the argument.
    ValueCell cells[3] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(argument));
    Kit().Send(m_combat, signature, cells);
    return CellTraits<bool>::Read(cells);
  }
  // Goes straight to the analyser's own reaction. command_react_to_attack would hand the attack to
  // the child in focus instead, if there is one.
  void Attacked(Entity* attacker) { Kit().SendValues(m_combat, "command_when_attacked(entity)", EntityRef(attacker)); }
  // Keeps the three defensive orders in the order given and drops other traffic, such as the lock
  // request that goes with a reaction.
  Lines Reactions() {
    Lines lines;
    for (const std::string& line : Log())
      if (line == "logic: command_counter_attack()" || line == "logic: command_dodge()" || line == "logic: command_block()")
        lines.push_back(line);
    return lines;
  }
  // Keeps what a normal attack sends: the registrations at the orchestrator and the fast or slow
  // order to the logic. A counter attack is not matched, because its name does not begin with
  // command_attack_.
  Lines Orders() {
    Lines lines;
    for (const std::string& line : Log())
      if (line.rfind("logic: command_attack_", 0) == 0 || line.rfind("orchestrator: command_register_", 0) == 0)
        lines.push_back(line);
    return lines;
  }
  // One frame is an eighth of a second, so 8 frames make one second and 16 make two.
  void Frame() { m_kit->Step(kTick); }
  void Frames(int n) { m_kit->StepFrames(n, kTick); }
  // The clock the script's timers are compared with, so deadlines can be tested for exact values.
  float Now() { return WorldLibGameTime(); }

  Entity* m_orchestrator = nullptr;
  // The partner's side: handler, perception, definition and root of the other hero, who runs no
  // Partner behaviour of his own.
  Entity* m_otherHandler = nullptr;
  Entity* m_otherPerception = nullptr;
  Entity* m_otherDef = nullptr;
  Entity* m_other = nullptr;
  // The tested hero's side. Changing m_def changes the chances and distances the analyser reads,
  // since the handler's m_eAIDef points at it.
  Entity* m_handler = nullptr;
  Entity* m_heroPerception = nullptr;
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_partner = nullptr;
  // The analyser under test, created by m_partner and receiving the messages directly from the
  // tests.
  Entity* m_combat = nullptr;
  // The three children are read back from the analyser after its set-up, so the tests compare with
  // the very entities it switches between.
  Entity* m_kill = nullptr;
  Entity* m_crowd = nullptr;
  Entity* m_help = nullptr;
};

TEST_F(CombatPartnerTest, RegistersAsItsTablesOverBehavior) {
  // The check returns one line for each difference, so an empty list means that the registered
  // type matches the tables and a failure prints what differs.
  EXPECT_EQ(Lines(), CheckBehaviorType("CombatPartner", kModule, BehaviorProperties(CombatPartnerOwnProperties()),
                                       CombatPartnerMembers()));
}

// Relies on the set-up message already sent in SetUp. The children must be the first nodes below
// the analyser in the order kill, crowd control, help.
TEST_F(CombatPartnerTest, InitTakesThePartnerAndCreatesTheThreeChildrenByName) {
  EXPECT_EQ(m_other, Ref(m_combat, "_ePartner"));
  EXPECT_EQ(m_otherPerception, Ref(m_combat, "_ePartnerPerception"));
  const struct {
    Entity* child;
    const char* script;
  } children[] = {{m_kill, "AttackKillTargetPartner"}, {m_crowd, "CrowdControlPartner"}, {m_help, "CombatHelpPartner"}};
  Node* node = CastToNodeClass(m_combat)->GetFirstChild();
  for (const auto& child : children) {
    EXPECT_EQ(child.script, std::string(child.child->GetType()->GetScript()->GetName().CStr()));
    EXPECT_EQ(m_hero, Ref(child.child, "m_eCharacterRoot")) << child.script;
    EXPECT_EQ(CastToNodeClass(child.child), node) << child.script;
    // Stops at null, so a missing child shows up as a failed comparison instead of a crash.
    node = node ? node->GetNextSibling() : nullptr;
  }
  // The set-up makes the children but puts none in focus; the first choice is left to the loop.
  EXPECT_EQ(nullptr, Ref(m_combat, "_eCurrentBehavior"));
  // Without a root behaviour the partner info stays.
  Set(m_handler, "_eActiveRootBehavior", static_cast<Entity*>(nullptr));
  // Emptied first, so that a set-up which still wrote the partner would be noticed. With m_other
  // left in place both outcomes would look alike.
  Set(m_combat, "_ePartner", static_cast<Entity*>(nullptr));
  Kit().Send(m_combat, "command_init_partner_info");
  EXPECT_EQ(nullptr, Ref(m_combat, "_ePartner"));
}

// Kill versus crowd control: the adjusted chance against the seeded draw.
TEST_F(CombatPartnerTest, BehaviorSwitchAdjustsTheChanceInOrderAndDrawsOnce) {
  // Three enemies are enough for the longest list of bits in the rows below, which are handed out
  // to a, b and c in turn.
  Entity* a = Enemy("a", Vector(3.0f, 0.0f, 10.0f));
  Entity* b = Enemy("b", Vector(-3.0f, 0.0f, 10.0f));
  Entity* c = Enemy("c", Vector(0.0f, 0.0f, 13.0f));
  // The partner's perception keeps the bits a row writes.
  Set(m_otherPerception, "_nNextTacticalUpdate", 1.0e9f);
  // kill is the configured base chance, self and partner are the attacker counts the orchestrator
  // reports, and chance is the value expected in _nSwitch. By these rows, the side with two or
  // four more attackers moves it by 0.2, and a partner below 50 health adds 0.1: 0.5 - 0.2 + 0.1 =
  // 0.4. Eleven attackers together also add 0.1. An enemy counts as incapacitated only with bit 1
  // beside 16 or 64, so 17 and 65 count and 16, 64 and 80 do not.
  const struct Row {
    const char* what;
    float kill;
    int32_t self, partner;
    float partnerHealth;
    std::vector<int32_t> partnerEnemyBits;
    float chance;
  } rows[] = {
      {"S 0, P 2 (health 60)", 0.5f, 0, 2, 60.0f, {}, 0.3f},
      {"S 0, P 2, partner below 50", 0.5f, 0, 2, 40.0f, {}, 0.4f},
      {"adjusted 1.2", 1.2f, 2, 2, 100.0f, {}, 1.2f},
      {"adjusted -0.2", -0.2f, 2, 2, 100.0f, {}, -0.2f},
      {"S 4, P 0", 0.5f, 4, 0, 100.0f, {}, 0.7f},
      {"S 0, P 4", 0.5f, 0, 4, 100.0f, {}, 0.3f},
      {"S 6, P 5: over ten", 0.5f, 6, 5, 100.0f, {}, 0.6f},
      {"two of three incapacitated", 0.5f, 2, 2, 100.0f, {17, 65, 1}, 0.4f},
      {"one of two: not more than half", 0.5f, 2, 2, 100.0f, {17 | 64, 1}, 0.5f},
      {"stunned and prone but not attacking", 0.5f, 2, 2, 100.0f, {16, 64, 16 | 64}, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Set(m_def, "m_nKillvsCrowdControl", row.kill);
    // The answers are keyed by the argument's name, so the two heroes can have different counts
    // for the same question.
    Answers<int32_t>()["orchestrator.command_get_number_of_attackers(hero)"] = row.self;
    Answers<int32_t>()["orchestrator.command_get_number_of_attackers(other)"] = row.partner;
    Set(m_other, "m_nHealth", row.partnerHealth);
    std::vector<Known> known;
    Entity* enemies[] = {a, b, c};
    // Rows without bits give an empty list, which also removes the enemies of the row before.
    for (size_t k = 0; k < row.partnerEnemyBits.size(); ++k) known.push_back({enemies[k], row.partnerEnemyBits[k], true});
    SetKnown(m_otherPerception, known);
    int crowd = 0;
    // Twelve seeds compare the same chance with different draws, so that the rule is checked and
    // not one lucky outcome.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      const float r = Draws(seed, 1)[0];
      // Emptied before each draw, so that the result is a fresh choice and not one kept from the
      // previous seed.
      Set(m_combat, "_eCurrentBehavior", static_cast<Entity*>(nullptr));
      CallScriptMember<void>(m_combat, kBehaviorSwitchMember);
      // The chance is kept as calculated and is not limited to the range 0 to 1: 1.2 and -0.2 are
      // expected back as they are.
      EXPECT_NEAR(row.chance, Number(m_combat, "_nSwitch"), 1e-5f);
      // Crowd control wins when the chance reaches the draw. With 0.3, a draw of 0.25 gives crowd
      // control and one of 0.35 gives the kill behaviour.
      const bool wantCrowd = row.chance >= r;
      EXPECT_EQ(wantCrowd ? m_crowd : m_kill, Ref(m_combat, "_eCurrentBehavior")) << "draw " << r;
      crowd += wantCrowd;
    }
    // The extremes do not depend on the seed: 1.2 is above any draw, so all twelve go to crowd
    // control, and -0.2 is below any, so none does.
    if (row.chance > 1.0f) {
      EXPECT_EQ(12, crowd);
    }
    if (row.chance < 0.0f) {
      EXPECT_EQ(0, crowd);
    }
  }
}

TEST_F(CombatPartnerTest, SetBehaviorMovesTheFocusOnlyOnAChange) {
  // Index of SetBehavior in the member table: nine own members stand before it, so 24 + 9.
  const int setBehavior = 33;
  CallScriptMember<void>(m_combat, setBehavior, EntityRef(m_kill));
  // The repeated call must leave no line in the log. A second command_got_focus would restart a
  // child that is already fighting.
  CallScriptMember<void>(m_combat, setBehavior, EntityRef(m_kill));
  CallScriptMember<void>(m_combat, setBehavior, EntityRef(m_crowd));
  // On a change the old child is told first and the new one afterwards, so two children are not in
  // focus at the same time.
  EXPECT_EQ(Lines({"AttackKillTargetPartner: command_got_focus()", "AttackKillTargetPartner: command_lost_focus()",
                   "CrowdControlPartner: command_got_focus()"}),
            characterrootdoubles::LogOf({"command_got_focus", "command_lost_focus"}));
  EXPECT_EQ(m_crowd, Ref(m_combat, "_eCurrentBehavior"));
  // An attack on the analyser goes to the child in focus, else to itself.
  Entity* thug = Enemy("thug", Vector(0.0f, 0.0f, 2.0f));
  Log().clear();
  Kit().SendValues(m_combat, "command_react_to_attack(entity)", EntityRef(thug));
  // The child gets the attack as command_when_attacked, and the analyser does not react on its own
  // as well.
  EXPECT_EQ(Lines({"CrowdControlPartner: command_when_attacked(thug)"}), characterrootdoubles::LogOf({"command_when_attacked"}));
  Set(m_combat, "_eCurrentBehavior", static_cast<Entity*>(nullptr));
  // A react chance of 1 takes the first draw out of the matter, so the lock request depends only
  // on who handles the attack.
  Set(m_def, "m_ncrowdcontrolprobofreactatt", 1.0f);
  Answers<bool>()["orchestrator.command_force_lock_target"] = true;
  Log().clear();
  Kit().SendValues(m_combat, "command_react_to_attack(entity)", EntityRef(thug));
  // The forced lock on the attacker shows that the analyser ran its own reaction, since no child
  // was there to take it.
  EXPECT_EQ(Lines({"orchestrator: command_force_lock_target(hero,thug)"}),
            characterrootdoubles::LogOf({"command_force_lock_target"}));
}

// Two draws decide a reaction: the first against the react chance, the second among the shares for
// counter, dodge and block. A counter needs the attacker in front, and no reaction follows if the
// forced lock on him is refused.
TEST_F(CombatPartnerTest, ReactionsFollowTheDrawsSharesAndPlacement) {
  Entity* front = Enemy("front", Vector(0.0f, 0.0f, 2.0f));
  Entity* behind = Enemy("behind", Vector(0.0f, 0.0f, -2.0f));
  SetKnown(m_heroPerception, {{front, 0, true}, {behind, 0, true}});
  // The tolerance stays clear of the borders between the shares 0.3, 0.3 and 0.4, at 0.3 and 0.6:
  // draws around 0.2, 0.5 and 0.8 stay within 0.15 to 0.25, 0.45 to 0.55 and 0.75 to 0.85.
  const auto around = [](float r, float at) { return std::fabs(r - at) < 0.05f; };
  // draws picks the seed and want is the order expected from it. The second draw is walked down
  // the shares, each one passed over being taken off: 0.8 from behind becomes 0.5 and then 0.2,
  // which is below the block share of 0.4. From behind, 0.2 cannot counter; the counter share is
  // still taken off and the rest is floored, so dodge wins.
  const struct Row {
    const char* what;
    float react, counter, dodge, block;
    bool lock;
    Entity* attacker;
    std::function<bool(float, float)> draws;
    Lines want;
  } rows[] = {
      {"draw 0.2 behind: the counter share floors it, dodge", 1.0f, 0.3f, 0.3f, 0.4f, true, behind,
       [&](float, float r2) { return around(r2, 0.2f); }, {"logic: command_dodge()"}},
      {"draw 0.2 in front: counter", 1.0f, 0.3f, 0.3f, 0.4f, true, front,
       [&](float, float r2) { return around(r2, 0.2f); }, {"logic: command_counter_attack()"}},
      {"draw 0.8 behind: block", 1.0f, 0.3f, 0.3f, 0.4f, true, behind,
       [&](float, float r2) { return around(r2, 0.8f); }, {"logic: command_block()"}},
      {"draw 0.5 in front: both shares off, dodge", 1.0f, 0.3f, 0.3f, 0.4f, true, front,
       [&](float, float r2) { return around(r2, 0.5f); }, {"logic: command_dodge()"}},
      {"shares 0/1/0: dodge", 1.0f, 0.0f, 1.0f, 0.0f, true, front, [](float, float) { return true; },
       {"logic: command_dodge()"}},
      {"shares 0/1/0, another draw: dodge", 1.0f, 0.0f, 1.0f, 0.0f, true, behind,
       [&](float, float r2) { return r2 > 0.9f; }, {"logic: command_dodge()"}},
      {"a share of 0.01 never wins after a subtraction", 1.0f, 0.0f, 0.01f, 0.01f, true, behind,
       [&](float, float r2) { return r2 < 0.005f; }, {}},
      {"a failed lock", 1.0f, 0.0f, 1.0f, 0.0f, false, front, [](float, float) { return true; }, {}},
      {"the react chance not met", 0.2f, 0.0f, 1.0f, 0.0f, true, front, [](float r1, float) { return r1 > 0.2f; }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Set(m_def, "m_ncrowdcontrolprobofreactatt", row.react);
    Set(m_def, "m_ncrowdcontrolprobofcounteratt", row.counter);
    Set(m_def, "m_ncrowdcontrolprobofdodge", row.dodge);
    Set(m_def, "m_ncrowdcontrolprobofblock", row.block);
    // With the lock refused the row expects nothing, although its dodge share is 1.
    Answers<bool>()["orchestrator.command_force_lock_target"] = row.lock;
    const uint32_t seed = SeedWhere(row.draws);
    // SeedWhere has used up draws while searching, so the seed is set again right before the
    // attack.
    m_kit->Seed(seed);
    Log().clear();
    Attacked(row.attacker);
    EXPECT_EQ(row.want, Reactions());
  }
  // A low-health hero does not counter.
  Set(m_hero, "m_nHealth", 20.0f);
  // Both chances are 1 and the attacker stands in front, so a healthy hero would counter. At 20
  // health, below 30, the counter drops out and the full dodge share takes any draw, which is why
  // no seed is needed.
  Set(m_def, "m_ncrowdcontrolprobofreactatt", 1.0f);
  Set(m_def, "m_ncrowdcontrolprobofcounteratt", 1.0f);
  Set(m_def, "m_ncrowdcontrolprobofdodge", 1.0f);
  Answers<bool>()["orchestrator.command_force_lock_target"] = true;
  Log().clear();
  Attacked(front);
  EXPECT_EQ(Lines({"logic: command_dodge()"}), Reactions());
}

// Follows the hold through the loop: the attack sets a flag and an end time, the active state
// repeats the block while they last, and both are reset afterwards.
TEST_F(CombatPartnerTest, ABlockIsHeldTwoSecondsAndASecondOneRenewsIt) {
  Entity* behind = Enemy("behind", Vector(0.0f, 0.0f, -2.0f));
  // With react and block at 1 and the other shares at 0, the result does not depend on the draws,
  // so the test needs no seed.
  Set(m_def, "m_ncrowdcontrolprobofreactatt", 1.0f);
  Set(m_def, "m_ncrowdcontrolprobofcounteratt", 0.0f);
  Set(m_def, "m_ncrowdcontrolprobofdodge", 0.0f);
  Set(m_def, "m_ncrowdcontrolprobofblock", 1.0f);
  Answers<bool>()["orchestrator.command_force_lock_target"] = true;
  // The hold is repeated by the active state, so the analyser must be in focus. The attack alone
  // would give a single block.
  Kit().Send(m_combat, "command_got_focus");
  Frame();
  Attacked(behind);
  const float first = Now();
  EXPECT_TRUE(Truth(m_combat, "_tForceBlock"));
  // The end time is counted from the attack, not from the next frame.
  EXPECT_FLOAT_EQ(first + 2.0f, Number(m_combat, "_nForceBlockTime"));
  Log().clear();
  // Blocking every frame; a second block one second on renews it.
  Frames(8);
  // Eight frames are one second, half of the hold, and bring one block order each.
  EXPECT_EQ(8u, Reactions().size());
  // Comes one second into the first hold, so the end moves from first + 2 to second + 2, which is
  // first + 3.
  Attacked(behind);
  const float second = Now();
  EXPECT_FLOAT_EQ(second + 2.0f, Number(m_combat, "_nForceBlockTime"));
  Log().clear();
  int frames = 0;
  // Stops one frame short of the end: with steps of 0.125 it runs 15 times and reaches 1.875 s.
  // The first block would have ended after 8 of these frames, so a count of 15 proves the renewal.
  while (Now() + kTick < second + 2.0f) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(static_cast<size_t>(frames), Reactions().size()) << "held past the first block's end";
  // Two frames carry the clock to the end and past it, so the check does not depend on which of
  // the two frames sees the hold expire.
  Frame();
  Frame();
  EXPECT_FALSE(Truth(m_combat, "_tForceBlock"));
  // -1 marks the timer as not running.
  EXPECT_FLOAT_EQ(-1.0f, Number(m_combat, "_nForceBlockTime"));
  Log().clear();
  Frames(4);
  EXPECT_EQ(Lines(), Reactions());
}

// A target the partner fights: free outside his melee range or behind him
// in it, left to him in front of him in it.
TEST_F(CombatPartnerTest, TheMeleeTestLeavesThePartnersDuelToHim) {
  // The partner stands at z = 10 and faces +z. The rows move the enemy to 12 and 8, two metres in
  // front of and behind him, and to 16 and 4, six metres away and so outside his melee range.
  Entity* thug = Enemy("thug", Vector(0.0f, 0.0f, 12.0f));
  SetKnown(m_heroPerception, {{thug, 0, true}});
  SetKnown(m_otherPerception, {{thug, 0, true}});
  // The lock is granted throughout, so a failed selection in the rows can come only from the melee
  // test.
  Answers<bool>()["orchestrator.command_lock_target"] = true;
  // fightsPartner means that the enemy's own target is the partner, partnerTargets that the
  // partner has chosen this enemy. Either one is enough to make it the partner's duel.
  const struct Row {
    const char* what;
    float z;
    bool fightsPartner, partnerTargets;
    bool want;
  } rows[] = {
      {"not fighting the partner", 12.0f, false, false, true},
      {"fighting him, in front in melee", 12.0f, true, false, false},
      {"his target, in front in melee", 12.0f, false, true, false},
      {"fighting him, behind in melee", 8.0f, true, false, true},
      {"fighting him, outside melee", 16.0f, true, false, true},
      {"fighting him, outside melee behind", 4.0f, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Set(thug, "worldPos", Vector(0.0f, 0.0f, row.z));
    SetKnown(m_otherPerception, {{thug, 0, true}});
    // Makes the tactical update due at once, so the bits follow the enemy's new position. Without
    // it the bits of the previous row could decide.
    Set(m_otherPerception, "_nNextTacticalUpdate", 0.0f);
    // The orchestrator is asked whom the enemy is locked on; an empty answer means that he fights
    // nobody.
    Answers<EntityRef>()["orchestrator.command_get_target(thug)"] = EntityRef(row.fightsPartner ? m_other : nullptr);
    SetTarget(m_otherPerception, row.partnerTargets ? thug : nullptr);
    EXPECT_EQ(row.want, AskWith("command_may_attack_partners_target(entity):truth", thug));
    // The same answer decides the selection.
    Set(m_otherPerception, "_nNextTacticalUpdate", 0.0f);
    Log().clear();
    // The selection must refuse the same enemies. A refused one may not even be offered to the
    // orchestrator, hence the empty list of lock requests below.
    EXPECT_EQ(row.want, Ask(m_combat, "command_select_new_target:truth"));
    EXPECT_EQ(row.want ? Lines({"orchestrator: command_lock_target(hero,thug)"}) : Lines(),
              characterrootdoubles::LogOf({"command_lock_target"}));
  }
  // Without a partner no enemy fights him: one nobody targets is free.
  Answers<EntityRef>()["orchestrator.command_get_target(thug)"] = EntityRef();
  // Partner and perception are emptied together, which covers a hero without a partner. The
  // question must then be answered without them.
  Set(m_combat, "_ePartner", static_cast<Entity*>(nullptr));
  Set(m_combat, "_ePartnerPerception", static_cast<Entity*>(nullptr));
  EXPECT_TRUE(AskWith("command_may_attack_partners_target(entity):truth", thug));
  // A place holder or dead enemy is never attacked.
  Set(thug, "m_nHealth", 0.0f);
  // Health is tested even when there is no partner to consider, and the selection has to agree.
  EXPECT_FALSE(AskWith("command_may_attack_partners_target(entity):truth", thug));
  EXPECT_FALSE(Ask(m_combat, "command_select_new_target:truth"));
}

// The known enemies are tried in list order until a lock is granted. The dead one comes first, so
// a missing check of his health would show as a lock request for him.
TEST_F(CombatPartnerTest, SelectionSkipsUnusableAndRefusedEnemiesAndTakesTheFirstLock) {
  Entity* dead = Enemy("dead", Vector(0.0f, 0.0f, 2.0f));
  Entity* refused = Enemy("refused", Vector(0.0f, 0.0f, 3.0f));
  Entity* taken = Enemy("taken", Vector(0.0f, 0.0f, 4.0f));
  Set(dead, "m_nHealth", 0.0f);
  SetKnown(m_heroPerception, {{dead, 0, true}, {refused, 0, true}, {taken, 0, true}});
  // A refusal must not end the search: the next enemy is still offered.
  Answers<bool>()["orchestrator.command_lock_target(hero,refused)"] = false;
  Answers<bool>()["orchestrator.command_lock_target(hero,taken)"] = true;
  EXPECT_TRUE(Ask(m_combat, "command_select_new_target:truth"));
  // The old lock is given up before the first new one is asked for. The dead enemy leaves no line
  // at all.
  EXPECT_EQ(Lines({"orchestrator: command_remove_is_attacking(hero)", "orchestrator: command_lock_target(hero,refused)",
                   "orchestrator: command_lock_target(hero,taken)"}),
            characterrootdoubles::LogOf({"command_remove_is_attacking", "command_lock_target"}));
  // With both living enemies refused, the answer is false and the hero is left without a target.
  Answers<bool>()["orchestrator.command_lock_target(hero,taken)"] = false;
  EXPECT_FALSE(Ask(m_combat, "command_select_new_target:truth"));
}

// The combo draw first, then (without a combo) the fast draw.
TEST_F(CombatPartnerTest, ANormalAttackFollowsTheTwoSeededDraws) {
  // Two metres away, within attack reach; the end of this test uses 20 as the case out of reach.
  Entity* thug = Enemy("thug", Vector(0.0f, 0.0f, 2.0f));
  SetTarget(m_heroPerception, thug);
  Set(m_def, "m_nProbofComboAtt", 0.3f);
  Set(m_def, "m_nProbofFastAtt", 0.6f);
  int combos = 0, fast = 0, slow = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    // Draws rewinds the generator, so the order below meets these same two values as combo draw
    // and fast draw.
    const std::vector<float> r = Draws(seed, 2);
    Log().clear();
    IssueAttack();
    // The registration comes first in either case and names the behaviour that asked for the
    // attack, here the partner root.
    Lines want = {"orchestrator: command_register_attack(hero,partner ai)"};
    // The chance must be above the draw. A first draw of 0.2 gives a combo and sends no fast or
    // slow order; 0.5 followed by 0.4 gives a fast attack, 0.5 followed by 0.7 a slow one.
    if (0.3f > r[0]) {
      want.push_back("orchestrator: command_register_combo(hero)");
      ++combos;
    } else {
      want.push_back(0.6f > r[1] ? "logic: command_attack_fast()" : "logic: command_attack_slow()");
      ++(0.6f > r[1] ? fast : slow);
    }
    ASSERT_EQ(want, Orders()) << seed << ": " << r[0] << " " << r[1];
  }
  // Guards the loop itself: if the 40 seeds missed one of the three outcomes, the comparisons
  // above would say nothing about it.
  EXPECT_TRUE(combos > 0 && fast > 0 && slow > 0) << combos << " " << fast << " " << slow;
  // A hero who is attacking gets no combo: the second draw decides.
  Set(m_hero, "m_eAttackTarget", thug);
  // Attacking here takes both an attack target on the hero and a current animation state marked as
  // an attack state.
  Entity* state = m_kit->Make("AnimationStateVG", "attack state");
  Set(state, "m_tisattackstate", true);
  Set(m_logic, "m_eCurAnimState", state);
  // A certain combo, so a fast attack in the result can come only from the exclusion of heroes who
  // are attacking.
  Set(m_def, "m_nProbofComboAtt", 1.0f);
  // The condition is on the second draw, because the fast chance of 0.6 is compared with that one.
  const uint32_t seed = SeedWhere([](float, float r2) { return r2 < 0.6f; });
  m_kit->Seed(seed);
  Log().clear();
  IssueAttack();
  EXPECT_EQ(Lines({"orchestrator: command_register_attack(hero,partner ai)", "logic: command_attack_fast()"}),
            Orders());
  // Another definition type is read at its own declarations: an EnemyDef's
  // combo chance of 1 always combos; an AiDef has none and attacks slow.
  Set(m_hero, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  // The EnemyDef spells its chances with a capital O in ProbOf, unlike the PartnerDef, so each
  // type needs its own property access.
  Entity* enemyDef = m_kit->Make("EnemyDef", "enemy def");
  Set(enemyDef, "m_nProbOfComboAtt", 1.0f);
  // Both chances are 1, and the combo must still win because it is decided first.
  Set(enemyDef, "m_nProbOfFastAtt", 1.0f);
  Entity* aiDef = m_kit->Make("AiDef", "ai def");
  const struct {
    Entity* def;
    Lines want;
  } kinds[] = {{enemyDef, {"orchestrator: command_register_attack(hero,partner ai)", "orchestrator: command_register_combo(hero)"}},
               {aiDef, {"orchestrator: command_register_attack(hero,partner ai)", "logic: command_attack_slow()"}}};
  for (const auto& kind : kinds) {
    // The definition is looked up through the handler when the order arrives, so swapping it here
    // is enough.
    Set(m_handler, "m_eAIDef", kind.def);
    Log().clear();
    IssueAttack();
    EXPECT_EQ(kind.want, Orders()) << kind.def->GetName();
  }
  // Puts the hero's own definition back, so that the last case is refused for the distance alone.
  Set(m_handler, "m_eAIDef", m_def);
  // Out of reach nothing is issued and nothing drawn.
  Set(thug, "worldPos", Vector(0.0f, 0.0f, 20.0f));
  // The value is noted and the generator rewound. If the refused order drew even once, the
  // comparison at the end would meet a later value.
  const float next = Draws(5, 1)[0];
  Log().clear();
  IssueAttack();
  EXPECT_EQ(Lines(), Orders());
  EXPECT_EQ(next, Builtin(kRandNumberBuiltin));
}

TEST_F(CombatPartnerTest, TheAttackTimerRunsFromTheAnimationStart) {
  // Equal limits turn the random time between attacks into exactly 2 seconds.
  Set(m_def, "m_nMaxTimeBetweenAtt", 2.0f);
  Set(m_def, "m_nMinTimeBetweenAtt", 2.0f);
  Kit().Send(m_combat, "command_got_focus");
  Frame();
  // After the focus the timer is unset at -1, and an unset timer allows an attack at once.
  EXPECT_FLOAT_EQ(-1.0f, Number(m_combat, "_nAttackTimer"));
  EXPECT_TRUE(Ask(m_combat, "command_time_to_attack:truth"));
  // The wait begins when the attack animation starts, not when the order is issued.
  Kit().Send(m_combat, "command_attack_animation_stated");
  const float start = Now();
  EXPECT_FLOAT_EQ(start + 2.0f, Number(m_combat, "_nAttackTimer"));
  EXPECT_FALSE(Ask(m_combat, "command_time_to_attack:truth"));
  // 16 frames of 0.125 bring the clock exactly to the end time, so the moment itself already
  // counts as time to attack.
  Frames(16);
  EXPECT_TRUE(Ask(m_combat, "command_time_to_attack:truth"));
}

// The engagement call: once per activation, aloud only when the first known
// enemy sees the hero.
TEST_F(CombatPartnerTest, TheEngagementCallIsMadeOncePerActivationAndOnlyWhenSeen) {
  // Five metres, within the engagement distance of 10, so the call depends on the enemy's sight
  // alone.
  Entity* thug = Enemy("thug", Vector(0.0f, 0.0f, 5.0f));
  SetTarget(m_heroPerception, thug);
  SetKnown(m_heroPerception, {{thug, 0, false}});
  // Collects the speech requests since the log was last cleared, whatever their arguments.
  const auto said = [&]() { return LogStartingWith("speak: command_add_speak_event_based_on_enum"); };
  Kit().Send(m_combat, "command_got_focus");
  Frames(3);
  EXPECT_EQ(Lines(), said()) << "unseen";
  // The unseen first pass has already used up this activation's call, so being seen later does not
  // bring it back.
  SetKnown(m_heroPerception, {{thug, 0, true}});
  Frames(3);
  EXPECT_EQ(Lines(), said()) << "made already this activation";
  // Losing and regaining the focus starts a new activation, in which the call may be made again.
  Kit().Send(m_combat, "command_lost_focus");
  Kit().Send(m_combat, "command_got_focus");
  Frames(3);
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(5,1,hero)"}), said());
  Frames(3);
  // The log was not cleared, so a size of 1 means that the three further frames added no second
  // call.
  EXPECT_EQ(1u, said().size());
  // Beyond the engagement distance nothing holds and nothing is said.
  Kit().Send(m_combat, "command_lost_focus");
  Set(thug, "worldPos", Vector(0.0f, 0.0f, 15.0f));
  // Renewed after the move, so that the stored position agrees with the new distance of 15.
  SetKnown(m_heroPerception, {{thug, 0, true}});
  Log().clear();
  Kit().Send(m_combat, "command_got_focus");
  Frames(3);
  EXPECT_EQ(Lines(), said());
}

// The loop: the lock within twice the attack distance, the choice, help
// for a partner in trouble, the turn towards him without a target, and the
// exit.
TEST_F(CombatPartnerTest, TheLoopLocksChoosesHelpsAndLeaves) {
  // One long run of the active state. The later steps depend on the child and timer left by the
  // earlier ones, so their order cannot be changed freely.
  Entity* thug = Enemy("thug", Vector(0.0f, 0.0f, 5.0f));
  SetTarget(m_heroPerception, thug);
  SetKnown(m_heroPerception, {{thug, 0, true}});
  // The lock holds within twice this distance, 6 metres: the enemy at 5 is locked, and at 7 the
  // lock is let go.
  Set(m_def, "m_nAttackDistance", 3.0f);
  // Long enough that the timer does not run out during the test, so the later changes of child
  // must have other causes.
  Set(m_def, "m_nTimeBetweenSwitch", 10.0f);
  Set(m_def, "m_nKillvsCrowdControl", 5.0f);  // always crowd control
  Kit().Send(m_combat, "command_got_focus");
  // Taken before the step, because the switch timer is set from the time the scripts see during
  // the frame, which is the time before it advances.
  const float pass = Now();  // the world time the frame's scripts see
  Frame();
  EXPECT_EQ(thug, Ref(m_hero, "m_eTargetLockEntity")) << "5 m is within 6 m";
  EXPECT_EQ(m_crowd, Ref(m_combat, "_eCurrentBehavior"));
  EXPECT_FLOAT_EQ(pass + 10.0f, Number(m_combat, "_nSwitchTimer"));
  // Seven metres is beyond the lock range but within the engagement distance, so the lock goes
  // while the fight and the chosen child stay.
  Set(thug, "worldPos", Vector(0.0f, 0.0f, 7.0f));
  Log().clear();
  Frame();
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_got_focus", "command_lost_focus"})) << "no re-choice yet";
  // A child that stops is chosen again at once.
  behaviordoubles::SetRunning(*m_kit, m_crowd, false);
  // A chance this low loses against any draw, so the new choice must be the kill behaviour.
  Set(m_def, "m_nKillvsCrowdControl", -5.0f);
  Frame();
  EXPECT_EQ(m_kill, Ref(m_combat, "_eCurrentBehavior"));
  // The partner in trouble: help, whatever the timer.
  Set(m_other, "m_nHealth", 10.0f);
  // The kill child is still running and the switch timer is not due, so only the partner's health
  // of 10, below 30, can cause the change.
  Frame();
  EXPECT_EQ(m_help, Ref(m_combat, "_eCurrentBehavior"));
  Set(m_other, "m_nHealth", 100.0f);
  // Without target and enemies the hero turns towards the partner (now at
  // +x) at idle speed; the precondition holds for a partner in trouble.
  SetTarget(m_heroPerception, nullptr);
  SetKnown(m_heroPerception, {});
  // With no enemy and no target left, a partner in trouble is what keeps the analyser active, so
  // that the turn towards him can be seen.
  Set(m_other, "m_nHealth", 10.0f);
  Set(m_other, "worldPos", Vector(10.0f, 0.0f, 0.0f));
  ValueCell idle[2] = {};
  // The expected speed is asked from the definition itself, so the test does not repeat its value.
  Kit().Send(m_def, "command_get_idle_speed:number", idle);
  Frame();
  // Heading 0 is +z and +x is a quarter turn, pi / 2. Movement and facing must both point there.
  EXPECT_NEAR(1.5707964f, MoveHeadingOf(m_hero), 1e-5f);
  EXPECT_NEAR(1.5707964f, FaceHeadingOf(m_hero), 1e-5f);
  EXPECT_FLOAT_EQ(CellTraits<float>::Read(idle), MoveSpeedOf(m_hero));
  // The exit: no lock, the child told.
  Set(m_hero, "m_eTargetLockEntity", thug);
  // Set by hand, since the hero holds no lock at this point and the exit must be seen to clear
  // one.
  Log().clear();
  Kit().Send(m_combat, "command_lost_focus");
  EXPECT_EQ(nullptr, Ref(m_hero, "m_eTargetLockEntity"));
  EXPECT_EQ(Lines({"CombatHelpPartner: command_lost_focus()"}), characterrootdoubles::LogOf({"command_lost_focus"}));
  // Losing the focus passes the message on but does not empty the property.
  EXPECT_EQ(m_help, Ref(m_combat, "_eCurrentBehavior")) << "kept until it reports it stopped";
}

// The precondition is asked while the analyser is not in focus, as a parent would ask before
// choosing it.
TEST_F(CombatPartnerTest, PreconditionsAndTheDebugView) {
  Entity* thug = Enemy("thug", Vector(0.0f, 0.0f, 5.0f));
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  // Empties the box before each fill, so that a view is compared without text from the one before.
  const auto view = [&]() {
    Kit().SetPropertyValue(box, "text", "");
    Kit().SendValues(m_combat, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(2));
    return Kit().TextProperty(box, "text");
  };
  EXPECT_FALSE(Ask(m_combat, "command_check_preconditions:truth")) << "no enemy, no target";
  EXPECT_EQ("  Combat Analyzer:\n  Preconditions for combat not met\n", view());
  SetKnown(m_heroPerception, {{thug, 0, true}});
  Set(thug, "worldPos", Vector(0.0f, 0.0f, 15.0f));
  // The hero has a target from here on, so the refusal that follows is due to the distance and not
  // to a missing target.
  SetTarget(m_heroPerception, thug);
  EXPECT_FALSE(Ask(m_combat, "command_check_preconditions:truth")) << "the first enemy beyond the engagement distance";
  Set(m_other, "m_nHealth", 10.0f);
  // The partner's trouble overrides the distance: nothing else has changed since the refusal
  // above.
  EXPECT_TRUE(Ask(m_combat, "command_check_preconditions:truth")) << "the partner in trouble";
  Set(m_other, "m_nHealth", 100.0f);
  Set(thug, "worldPos", Vector(0.0f, 0.0f, 5.0f));
  EXPECT_TRUE(Ask(m_combat, "command_check_preconditions:truth")) << "a target";
  // Puts a child in focus without running the loop, so that the view has a current behaviour to
  // name in its last line.
  CallScriptMember<void>(m_combat, 33, EntityRef(m_kill));
  const std::string text = view();
  // The view is checked in pieces because lines such as the cool down contain values that are not
  // fixed here.
  EXPECT_EQ(0u, text.find("  Combat Analyzer:\n  Current Target: ")) << text;
  EXPECT_NE(std::string::npos, text.find("  Target Lock Entity: none\n")) << text;
  EXPECT_NE(std::string::npos, text.find("  Attack Cool down (sec next att): ")) << text;
  EXPECT_NE(std::string::npos, text.find("  Switch Target ")) << text;
  // The expected ending has 29 characters: 23 for the name, 5 for " at 6" and the line break.
  // Another child name needs another length.
  EXPECT_EQ("AttackKillTargetPartner at 6\n", text.substr(text.size() - 29)) << text;
  // The editor button: the perception's debug view, then the scene pauses.
  Kit().ClearLog();
  // The scene must be playing first, or the pause could not be told from a scene that had not
  // started.
  m_kit->Scene()->StartPlay();
  Kit().Send(m_combat, "command_debug_tactical_information");
  // The analyser passes the request to the hero's own perception, once, and not to the partner's.
  EXPECT_EQ(1, Kit().CountReceived(m_heroPerception, "command_debug_tactical_info"));
  EXPECT_EQ(PLAYMODE_PAUSED, m_kit->Scene()->GetPlayMode());
}

}  // namespace combatpartnertest
