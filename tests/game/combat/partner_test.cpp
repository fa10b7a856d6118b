// Partner (352) and BehaviorFollowPartner (128): registration; set-up with
// the five children and the definition; the state switch and choice; the
// modified states; the walk back onto the mesh; forced states and requests;
// speech. The heroes are written CharacterRoots with the written
// BehaviorHandler, the definition the written PartnerDef, the players the
// written PlayerManager and PlayerCtrl, the brains the kit's ScriptedBrain,
// the perception the written Perception (never started); the idle and follow
// children, the orchestrator and speech are the kit's doubles, the
// follow-pivot, combat and use children the written ones; the AI world answers the
// mesh crossing from the test; rays go to the engine's physics world.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/combat/partner_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/combat/partnerexpectations.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace partnertest {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
// Binary-exact frames, so that world times compare exactly.
const float kTick = 0.125f;
// Headings are compared with multiples of this in radians: 0 points along +z and pi/2 along +x, as
// the walk-back test shows.
const float kPi = 3.14159265f;
const int kFixtureTypes = 610;
// Members called by index through CallScriptMember, so that a test can run one step of the loop
// without a frame around it.
const int kEvaluateMember = 32;
const int kSetStateMember = 33;
// Written to the definition in SetUp and expected back as the brain's maxVisibilityDistance. The
// partner starts 3 m away, well inside it; the speech test moves him to 30 m, outside it.
const float kVision = 10.0f;

// One hero with a Partner behaviour, one partner hero and the globals they look up. The tests
// script the outside world (combat answer, mesh crossing, positions, health), step frames, then
// read the behaviour's properties and the doubles' log.
class PartnerTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    // The child doubles and the written modules have to be chosen in this callback, before the
    // world starts and entities are made from them.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) {
      behaviordoubles::UsePartnerChildDoubles(kit);
      kit.UseWrittenModule(311);  // PlayerCtrl: the written one holds the heroes
      kit.UseRealPhysicsWorld();
    }));
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(kFixtureTypes));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 512u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    m_world = m_kit->Make("TestWorld", "ai world");
    Set(m_kit->Library(24), "g_eAIWorld", m_world);
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    // The heroes: this one of type 1 (his partner is the player control's
    // entry 0), the other of type 0.
    m_heroDef = CharacterDef("hero def", 1);
    m_def = m_kit->Make("PartnerDef", "partner def", "Node", CastToNodeClass(m_heroDef));
    // These values differ from the ones the modified states write, so a change and its undoing
    // both show: 3, 1, 0.2 and 1.5 are the saved set that Values() returns at the start of a test.
    Set(m_def, "m_nVisualRange", kVision);
    Set(m_def, "m_nMaxTimeBetweenAtt", 3.0f);
    Set(m_def, "m_nMinTimeBetweenAtt", 1.0f);
    Set(m_def, "m_nDamageModifier", 1.5f);
    Set(m_def, "m_ncrowdcontrolprobofreactatt", 0.2f);
    Set(m_def, "m_nMaxTimeAttLowHealth", 6.0f);
    Set(m_def, "m_nMinTimeAttLowHealth", 4.0f);
    // This message files the definition under its character type, here 1 (see
    // partnerdef_test.cpp). It is sent before the behaviour is made, since the behaviour's set-up
    // is expected to leave this definition in the handler.
    Kit().Send(m_def, "initialize_local");
    // The limit for the low-health state. The tests use 10 and 1 as low and 100 as recovered.
    Set(m_heroDef, "m_nlowhealthpoint", 30.0f);
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    m_hero = Hero("hero", Vector(0.0f, 0.0f, 0.0f), m_heroDef, m_handler);
    m_other = Hero("other", Vector(3.0f, 0.0f, 0.0f), CharacterDef("other def", 0), nullptr);
    Set(m_hero, "_iCharacterType", 1);
    Entity* manager = m_kit->Make("PlayerManager", "players");
    Set(m_kit->Library(16), "m_ePlayerManager", manager);
    m_controls = Kit().Property<ScriptList<EntityRef>>(manager, "m_ePlayerCtrlList");
    Entity* first = m_kit->Make("PlayerCtrl", "player 0");
    Entity* second = m_kit->Make("PlayerCtrl", "player 1");
    Set(first, "m_eCharacterRoot", m_other);
    Set(second, "m_eCharacterRoot", m_hero);
    // The order decides who is found: entry 0 holds the other hero and entry 1 this hero himself,
    // so reading the wrong entry would make him his own partner.
    m_controls.PushBack(EntityRef(first));
    m_controls.PushBack(EntityRef(second));
    // Made last, because its initialisation already uses the hero, his brain, the handler and the
    // definition.
    m_partner = MakeBehaviour("Partner", "partner ai", m_handler, m_hero);
    ASSERT_TRUE(m_partner);
    Set(m_handler, "m_eCharacterRoot", m_hero);
  }
  void TearDown() override {
    // The scene was built on the kit, so it is released while the fixture still holds the kit.
    m_physics.reset();
    EnemyAIFixture::TearDown();
  }
  Entity* CharacterDef(const char* name, int32_t type) {
    Entity* def = m_kit->Make("CharacterDef", name);
    Set(def, "m_icharactertype", type);
    return def;
  }
  // A hero in play with a scripted brain at his position.
  Entity* Hero(const std::string& name, const Vector& at, Entity* def, Entity* handler) {
    Entity* root = MakeCharacter(name, at, handler, name + " native brain");
    Entity* brain = m_kit->Make("ScriptedBrain", (name + " brain").c_str(), "AIBrainNode");
    // Replaces the brain in the root's slot, so that eye position, velocity and visibility
    // distance are plain properties the tests can write and read.
    Set(root, "m_eAIBrain", brain);
    Set(root, "m_eCharacterDef", def);
    // 1 is the aggressive state of mind. With 0 Evaluate answers idle even when combat is
    // possible.
    Set(root, "m_iStateOfMind", 1);
    // The eye is placed once, 1.6 m above the start position. Tests that later write worldPos
    // leave it where it is.
    Set(brain, "eyePos", at + Vector(0.0f, 1.6f, 0.0f));
    return root;
  }
  Entity* Child(const char* slot) { return Ref(m_partner, slot); }
  // 0 is no state, 1 idle, 2 follow pivot, 3 follow partner and 4 combat. The numbers do not
  // follow the order of the children, where follow partner comes before follow pivot.
  int32_t State() { return Kit().Property<int32_t>(m_partner, "_iState"); }
  // 0 is none, 1 low health and 2 MEGA_KILL.
  int32_t Modified() { return Kit().Property<int32_t>(m_partner, "_iModifiedState"); }
  // Returns the choice alone. The state switch is a separate member, so a test reads this answer
  // and not _iState.
  int32_t Evaluate() { return CallScriptMember<int32_t>(m_partner, kEvaluateMember); }
  void SetState(int32_t state) { CallScriptMember<void>(m_partner, kSetStateMember, state); }
  void Frame() { m_kit->Step(kTick); }
  void Frames(int n) { m_kit->StepFrames(n, kTick); }
  float Now() { return WorldLibGameTime(); }
  // The answer is looked up by entity name and message, so the key must keep the name
  // "orchestrator" given in SetUp.
  void InCombat(bool combat) { Answers<bool>()["orchestrator.command_is_in_combat"] = combat; }
  // Callers pass 1000 s to have a state that outlasts the test, and state 0 for none.
  void Forced(int32_t state, int32_t criteria, float time) {
    Kit().SendValues(m_partner, "command_set_forced_state(integer,integer,number)", state, criteria, time);
  }
  // Just the two doubled children, idle and follow partner, write to this log. A switch to one of
  // the written children shows as a lost focus without a matching gain.
  Lines Focus() { return characterrootdoubles::LogOf({"command_got_focus", "command_lost_focus"}); }
  // Covers the log since it was last cleared, so a test that expects an exact list clears first or
  // counts from the start.
  Lines Spoken() { return LogStartingWith("speak: command_add_speak_event_based_on_enum"); }
  // The four values the modified states change.
  std::vector<float> Values() {
    // The order matters to the literal lists in the tests: longest and shortest time between
    // attacks, react chance, damage modifier.
    return {Number(m_def, "m_nMaxTimeBetweenAtt"), Number(m_def, "m_nMinTimeBetweenAtt"),
            Number(m_def, "m_ncrowdcontrolprobofreactatt"), Number(m_def, "m_nDamageModifier")};
  }
  // Focused, one frame on: the partner is found.
  void Activate() {
    // The focus message starts the loop, but the partner is looked up in the pass that follows,
    // hence the frame.
    Kit().Send(m_partner, "command_got_focus");
    Frame();
  }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_orchestrator = nullptr;
  Entity* m_world = nullptr;
  Entity* m_heroDef = nullptr;
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_other = nullptr;
  Entity* m_partner = nullptr;
  // A handle on the manager's own list. The pushes in SetUp and the replaced entry in the type 0
  // test must reach the PlayerManager through it.
  ScriptList<EntityRef> m_controls;
};

// Compares the registered type with the expected tables: its own properties on top of those of
// Behavior, its members, and the values of its enums.
TEST_F(PartnerTest, RegistersAsItsTablesOverBehavior) {
  EXPECT_EQ(Lines(), CheckBehaviorType("Partner", 352, BehaviorProperties(partnerexpectations::PartnerOwnProperties()),
                                       partnerexpectations::PartnerMembers()));
  EXPECT_EQ(Lines(), CheckEnumValues(partnerexpectations::PartnerEnumValues()));
}

// The same three tables as in the test above, given under the type's id. A change to the type has
// to reach both through partnerexpectations.
REGISTRATION_TABLE(352) {
  return {{"Partner", 352, "Node", "Behavior", false, true},
          BehaviorProperties(partnerexpectations::PartnerOwnProperties()),
          partnerexpectations::PartnerMembers()};
}

TEST_F(PartnerTest, InitCreatesTheChildrenInOrderTakesTheDefinitionAndIdles) {
  const struct {
    const char* slot;
    const char* script;
  } children[] = {{"_eIdleBehavior", "BehaviorIdle"},
                  {"_eFollowPartnerBehavior", "FollowPartner"},
                  {"_eFollowPivotBehavior", "FollowPivotBehavior"},
                  {"_eCombatPartnerBehavior", "CombatPartner"},
                  {"_eUseBehavior", "UseBehavior"}};
  // Walks the node's child chain beside the table, so the table's order is also the required order
  // of creation.
  Node* node = CastToNodeClass(m_partner)->GetFirstChild();
  for (const auto& child : children) {
    ASSERT_NE(nullptr, Child(child.slot)) << child.slot;
    EXPECT_EQ(child.script, Kit().TextProperty(Child(child.slot), "script")) << child.slot;
    EXPECT_EQ(m_hero, Ref(Child(child.slot), "m_eCharacterRoot")) << child.slot;
    EXPECT_EQ(CastToNodeClass(Child(child.slot)), node) << child.slot;
    // Past the end of the chain the pointer stays null, and a missing child then fails the
    // comparison instead of crashing the walk.
    node = node ? node->GetNextSibling() : nullptr;
  }
  // The other three children are the written ones and leave no line here; their character root was
  // checked in the loop.
  EXPECT_EQ(Lines({"BehaviorIdle: command_init(hero)", "FollowPartner: command_init(hero)"}),
            characterrootdoubles::LogOf({"command_init"}));
  EXPECT_EQ(m_def, Ref(m_handler, "m_eAIDef"));
  EXPECT_FLOAT_EQ(kVision, Number(Ref(m_hero, "m_eAIBrain"), "maxVisibilityDistance"));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_partner, "_iShapeGroupMask"));
  // Idle is entered during set-up already, before the Partner itself has been given the focus.
  EXPECT_EQ(1, State());
  EXPECT_EQ(Child("_eIdleBehavior"), Ref(m_partner, "_eCurrentBehavior"));
  EXPECT_EQ(Lines({"BehaviorIdle: command_got_focus()"}), Focus());
  // Clear deletes them all.
  Kit().Send(m_partner, "command_clear");
  for (const auto& child : children) EXPECT_EQ(nullptr, Child(child.slot)) << child.slot;
  EXPECT_EQ(nullptr, Ref(m_partner, "m_eCharacterRoot"));
}

TEST_F(PartnerTest, SetStateMovesTheFocusOnlyOnAChangeAndUnknownStatesLeaveNone) {
  Log().clear();
  // Set-up left the state at 1, so asking for 1 again must send nothing. A repeated focus message
  // would restart the running child.
  SetState(1);
  EXPECT_EQ(Lines(), Focus());
  SetState(3);
  EXPECT_EQ(Lines({"BehaviorIdle: command_lost_focus()", "FollowPartner: command_got_focus()"}), Focus());
  EXPECT_EQ(Child("_eFollowPartnerBehavior"), Ref(m_partner, "_eCurrentBehavior"));
  Log().clear();
  // 7 has no child. The old child still loses the focus, and the state is stored as 0 rather than
  // as the 7 that was asked for.
  SetState(7);
  EXPECT_EQ(Lines({"FollowPartner: command_lost_focus()"}), Focus());
  EXPECT_EQ(0, State());
  EXPECT_EQ(nullptr, Ref(m_partner, "_eCurrentBehavior"));
}

TEST_F(PartnerTest, EvaluateAnswersByItsRulesInOrder) {
  // The written combat child is ready while the hero has a target.
  Entity* thug = Hero("thug", Vector(0.0f, 0.0f, 4.0f), CharacterDef("thug def", 9), nullptr);
  // Rows are arranged so that an earlier rule beats a later one that also applies. The first row
  // could answer 4 by combat, yet the forced 5 wins; the second has combat and a living partner,
  // yet the state of mind gives 1.
  const struct Row {
    const char* what;
    int32_t forced, mind;
    bool combat, ready, partner;
    float partnerHealth;
    int32_t want;
  } rows[] = {
      {"forced", 5, 1, true, true, true, 100.0f, 5},
      {"not aggressive", 0, 0, true, true, true, 100.0f, 1},
      {"in combat and ready", 0, 1, true, true, true, 100.0f, 4},
      {"in combat, not ready: partner alive", 0, 1, true, false, true, 100.0f, 3},
      {"partner alive", 0, 1, false, true, true, 100.0f, 3},
      {"partner dead", 0, 1, false, true, true, 0.0f, 1},
      {"no partner", 0, 1, false, true, false, 100.0f, 1},
  };
  for (const Row& row : rows) {
    // Drops the forced state of the row before, which would otherwise answer for the remaining
    // rows.
    Kit().Send(m_partner, "command_stop_forced_state");
    if (row.forced) Forced(row.forced, 2, 1000.0f);
    Set(m_hero, "m_iStateOfMind", row.mind);
    InCombat(row.combat);
    Target(row.ready ? thug : nullptr);
    // Written directly into the property. No frame runs in this test, so the loop does not look
    // the partner up again and overwrite it.
    Set(m_partner, "_ePartnerCharacterRoot", row.partner ? m_other : nullptr);
    Set(m_other, "m_nHealth", row.partnerHealth);
    // Example: in combat but without a target the combat child is not ready, so the choice falls
    // through to the living partner and gives 3. With the partner's health at 0 that rule fails
    // too and 1 remains.
    EXPECT_EQ(row.want, Evaluate()) << row.what;
  }
}

TEST_F(PartnerTest, TheLoopFindsThePartnerByTypeAndFollowsHim) {
  Set(m_handler, "_eActiveRootBehavior", m_partner);
  Activate();
  EXPECT_EQ(m_other, Ref(m_partner, "_ePartnerCharacterRoot"));
  EXPECT_EQ(m_other, Ref(Child("_eCombatPartnerBehavior"), "_ePartner")) << "the combat child was told the partner";
  // One pass does both steps: it finds the partner first and then chooses, since state 3 needs a
  // living partner.
  EXPECT_EQ(3, State());
  EXPECT_TRUE(behaviordoubles::IsRunning(*m_kit, Child("_eFollowPartnerBehavior")));
  // Zeroed cells read as a null entity if the message is left unanswered, so the comparison fails
  // cleanly.
  ValueCell cells[2] = {};
  Kit().Send(m_partner, "command_get_partner:entity", cells);
  EXPECT_EQ(m_other, static_cast<Entity*>(GetCellPointer(cells)));
}

TEST_F(PartnerTest, AKorvaneHeroTakesThePlayerControlsEntry1) {
  // Changed after set-up, and on the definition alone: the root's _iCharacterType is still 1. The
  // lookup therefore follows the definition as it stands when the pass runs.
  Set(Ref(m_hero, "m_eCharacterDef"), "m_icharactertype", 0);
  Entity* third = Hero("third", Vector(0.0f, 0.0f, 4.0f), CharacterDef("third def", 1), nullptr);
  // Entry 1 held the hero himself. A third character there tells this entry apart from both the
  // hero and entry 0.
  Set(m_controls[1].Get().Get(), "m_eCharacterRoot", third);
  Activate();
  EXPECT_EQ(third, Ref(m_partner, "_ePartnerCharacterRoot"));
}

TEST_F(PartnerTest, ACombatChildThatTakesTheFocusStopsThePassAndTheExitStepsRun) {
  const std::vector<float> saved = Values();
  // A known enemy without a target: the combat child's precondition asks the
  // orchestrator about it, and that takes the focus away.
  Entity* thug = Hero("thug", Vector(0.0f, 0.0f, 4.0f), CharacterDef("thug def", 9), nullptr);
  // The thug stands 4 m away, inside this distance, so that the combat child goes on to ask about
  // him.
  Set(m_orchestrator, "m_nEngagementDist", 10.0f);
  Activate();
  ASSERT_EQ(3, State());
  // Runs inside the partner's own pass, at the moment the combat child asks the orchestrator. The
  // focus is lost in the middle of the choice, not between two frames.
  characterrootdoubles::RecordHook() = [this](const std::string& line) {
    if (line == "orchestrator: command_get_target(thug)") Kit().Send(m_partner, "command_lost_focus");
  };
  const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
  // Fills the perception's list by hand, because the perception is never started and would not
  // find the thug itself.
  known.Resize(1);
  known[0]->eCharacterRoot() = EntityRef(thug);
  known[0]->vPosition() = Vector(0.0f, 0.0f, 4.0f);
  // This pass enters MEGA_KILL, then asks the combat child.
  InCombat(true);
  // Far apart and cut off by the mesh: together with combat this is what MEGA_KILL needs.
  Set(m_other, "worldPos", Vector(20.0f, 0.0f, 0.0f));
  Set(m_world, "testBlocked", m_other);
  Forced(0, 0, 0.0f);
  // Cleared after the preparations, so the expected list holds this one pass.
  Log().clear();
  Frame();
  // The order shows the cause: first the question, then the lost focus. No child gains the focus
  // afterwards, so the interrupted pass did not go on to switch states.
  EXPECT_EQ(Lines({"orchestrator: command_get_target(thug)", "FollowPartner: command_lost_focus()"}),
            characterrootdoubles::LogOf({"command_get_target", "command_lost_focus", "command_got_focus"}));
  EXPECT_EQ(0, State());
  EXPECT_EQ(nullptr, Ref(m_partner, "_eCurrentBehavior"));
  EXPECT_EQ(0, Modified());
  // MEGA_KILL had already changed the shared definition in this pass. If leaving did not put the
  // values back, they would stay changed for as long as the definition is used.
  EXPECT_EQ(saved, Values());
  Frames(3);
  EXPECT_EQ(0, State()) << "left: nothing runs until the next focus";
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_got_focus"}));
}

TEST_F(PartnerTest, MegaKillNeedsBothDistanceAndAMeshCrossingAndItsValuesAreRestored) {
  const std::vector<float> saved = Values();
  Activate();
  InCombat(true);
  // Distance alone and a blocked mesh alone both leave the state at 0; the third row has both and
  // gives 2. The distance limit lies somewhere from 5 m up to below 20 m, and the test does not
  // fix it further.
  const struct {
    Vector at;
    bool blocked;
    int32_t want;
  } rows[] = {{Vector(20.0f, 0.0f, 0.0f), false, 0}, {Vector(5.0f, 0.0f, 0.0f), true, 0}, {Vector(20.0f, 0.0f, 0.0f), true, 2}};
  for (const auto& row : rows) {
    Set(m_other, "worldPos", row.at);
    Set(m_world, "testBlocked", row.blocked ? m_other : nullptr);
    Frame();
    EXPECT_EQ(row.want, Modified()) << row.at.x << " " << row.blocked;
  }
  // Against the saved 3, 1, 0.2 and 1.5: both attack times drop, the damage modifier rises to 10
  // and the react chance is left alone.
  EXPECT_EQ((std::vector<float>{0.5f, 0.0f, 0.2f, 10.0f}), Values());
  // Reunited: the saved values come back.
  Set(m_world, "testBlocked", static_cast<Entity*>(nullptr));
  // The partner is still 20 m away. Losing the mesh crossing is enough to end the state.
  Frame();
  EXPECT_EQ(0, Modified());
  EXPECT_EQ(saved, Values());
  // Out of combat ends it too.
  Set(m_world, "testBlocked", m_other);
  Frame();
  // Entering a second time also checks that the originals are saved afresh: had the changed values
  // been kept as the saved ones, the last comparison would fail.
  EXPECT_EQ(2, Modified());
  InCombat(false);
  Frame();
  EXPECT_EQ(0, Modified());
  EXPECT_EQ(saved, Values());
}

TEST_F(PartnerTest, LowHealthCallsForHelpAtOnceThenEveryHelpTimeAndLeavesMegaKillFirst) {
  const std::vector<float> saved = Values();
  Activate();
  InCombat(true);
  Set(m_other, "worldPos", Vector(20.0f, 0.0f, 0.0f));
  Set(m_world, "testBlocked", m_other);
  Frame();
  ASSERT_EQ(2, Modified());
  // Low health while cut off stays MEGA_KILL; once reunited it first leaves it.
  Set(m_hero, "m_nHealth", 10.0f);
  // Health 10 is below the limit of 30, but MEGA_KILL holds as long as its own conditions do.
  Frame();
  EXPECT_EQ(2, Modified());
  Set(m_world, "testBlocked", static_cast<Entity*>(nullptr));
  Log().clear();
  // A pass makes one change of modified state. This one just restores the values, and the call for
  // help must wait for the next.
  Frame();
  EXPECT_EQ(0, Modified());
  EXPECT_EQ(saved, Values());
  EXPECT_EQ(Lines(), Spoken());
  Frame();
  EXPECT_EQ(1, Modified());
  // The low-health times 6 and 4 replace 3 and 1, the react chance becomes 1, and the damage
  // modifier keeps its 1.5.
  EXPECT_EQ((std::vector<float>{6.0f, 4.0f, 1.0f, 1.5f}), Values());
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(17,1,hero)"}), Spoken());
  // The next call 30 s of world time later.
  const float first = Now();
  // With frames of 0.125 s, 240 frames end exactly at 30 s and must still show one call. The 241st
  // passes the limit and brings the second.
  while (Now() <= first + 30.0f) {
    Frame();
    // The frame that ends the loop is left out of the check, because it is the one that may speak
    // again.
    if (Now() <= first + 30.0f) {
      ASSERT_EQ(1u, Spoken().size()) << Now();
    }
  }
  EXPECT_EQ(2u, Spoken().size());
  // Health back: the values come back.
  Set(m_hero, "m_nHealth", 100.0f);
  Frame();
  EXPECT_EQ(0, Modified());
  EXPECT_EQ(saved, Values());
}

TEST_F(PartnerTest, WithoutADefinitionTheHeroIdlesAndTouchesNoValues) {
  // Set-up had filled this in. It is emptied before the focus, so no pass of the loop runs with a
  // definition.
  Set(m_handler, "m_eAIDef", static_cast<Entity*>(nullptr));
  Activate();
  InCombat(true);
  Set(m_hero, "m_nHealth", 1.0f);
  Set(m_world, "testBlocked", m_other);
  Set(m_other, "worldPos", Vector(50.0f, 0.0f, 0.0f));
  // Low health, distance, blocked mesh and combat all hold here, and the partner is alive. Without
  // a definition none of it counts and the state stays idle.
  Frames(4);
  EXPECT_EQ(0, Modified());
  EXPECT_EQ(1, State());
  EXPECT_EQ(Lines(), Spoken());
  // The definition still exists, though the handler no longer points to it, so its value can be
  // checked for unwanted writes.
  EXPECT_FLOAT_EQ(3.0f, Number(m_def, "m_nMaxTimeBetweenAtt"));
}

TEST_F(PartnerTest, OffTheMeshTheHeroWalksBackAfterTwoSecondsUnlessForced) {
  Entity* body = m_kit->MakeNode("PivotNode", "hero body", m_kit->Scene());
  Set(body, "worldPos", Vector(0.0f, 0.0f, 0.0f));
  Set(m_hero, "m_eCharacterPhysics", body);
  // Straight behind the hero, 10 m along -z. The way back is then a half turn, which may come out
  // as pi or -pi, hence the fabs below.
  Set(m_hero, "m_vLastValidPosition", Vector(0.0f, 0.0f, -10.0f));
  Activate();
  // A marker: as long as the speed reads 0.5, nothing has steered the hero since this call.
  Kit().SendValues(m_hero, "command_set_movement(number,number,number)", 0.25f, 0.25f, 0.5f);
  const float left = Now();
  Set(m_hero, "m_nLeftAIMeshTime", left);
  // Runs 16 frames of 0.125 s, the last ending exactly 2 s after he left the mesh. Even then he is
  // not steered; the next frame, at 2.125 s, starts the walk.
  while (Now() + kTick <= left + 2.0f) {
    Frame();
    ASSERT_FLOAT_EQ(0.5f, MoveSpeedOf(m_hero)) << Now();
  }
  Frame();
  EXPECT_FLOAT_EQ(1.0f, MoveSpeedOf(m_hero));
  EXPECT_NEAR(kPi, std::fabs(MoveHeadingOf(m_hero)), 1e-4f);
  // The walk back is not a state of its own; the hero counts as idle meanwhile.
  EXPECT_EQ(1, State());
  // It ends when he is back: standing, along the brain's velocity.
  Set(Ref(m_hero, "m_eAIBrain"), "aiVelocity", Vector(1.0f, 0.0f, 0.0f));
  // -1 stands for being on the mesh.
  Set(m_hero, "m_nLeftAIMeshTime", -1.0f);
  Frame();
  EXPECT_FLOAT_EQ(0.0f, MoveSpeedOf(m_hero));
  // The velocity (1, 0, 0) gives the heading pi/2, for the movement and for the facing.
  EXPECT_NEAR(kPi / 2.0f, MoveHeadingOf(m_hero), 1e-4f);
  EXPECT_NEAR(kPi / 2.0f, FaceHeadingOf(m_hero), 1e-4f);
  // Under a forced state he is not steered at all.
  Forced(3, 2, 1000.0f);
  Kit().SendValues(m_hero, "command_set_movement(number,number,number)", 0.25f, 0.25f, 0.5f);
  Set(m_hero, "m_nLeftAIMeshTime", Now() - 5.0f);
  Frames(4);
  EXPECT_FLOAT_EQ(0.5f, MoveSpeedOf(m_hero));
}

TEST_F(PartnerTest, ForcedStatesTakeEffectAtTheNextEvaluateAndStepBackLastsHalfASecondFromTheCall) {
  Activate();
  ASSERT_EQ(3, State());
  Entity* pivot = m_kit->MakeNode("PivotNode", "pivot", m_kit->Scene());
  Set(pivot, "worldPos", Vector(0.0f, 0.0f, 8.0f));
  // Asks which child is being forced. It answers null while a request is stored but not yet taken
  // up.
  auto forcedBehaviour = [&]() {
    ValueCell cells[2] = {};
    Kit().Send(m_partner, "command_get_forced_state:entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  };
  // A follow-pivot request: at least 0.6 m, forced until the walk ends.
  Kit().SendValues(m_partner, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 0.2f, false);
  Entity* follow = Child("_eFollowPivotBehavior");
  EXPECT_FLOAT_EQ(0.6f, Number(follow, "_nFollowPivotDistance"));
  EXPECT_EQ(pivot, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_EQ(nullptr, forcedBehaviour()) << "not before the next Evaluate";
  Frame();
  EXPECT_EQ(2, State());
  EXPECT_EQ(follow, forcedBehaviour());
  Frames(2);
  // The same pivot again while it is followed changes nothing.
  Kit().SendValues(m_partner, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 3.0f, true);
  EXPECT_FLOAT_EQ(0.6f, Number(follow, "_nFollowPivotDistance"));
  EXPECT_FALSE(Truth(follow, "_tAlignToZAxis"));
  // A null pivot or use trigger is ignored.
  Kit().SendValues(m_partner, "command_set_follow_pivot(entity,number,truth)", EntityRef(), 3.0f, true);
  Kit().SendValues(m_partner, "command_use(entity)", EntityRef());
  // The null requests must also leave the running forced state in place, not just avoid a new one.
  EXPECT_EQ(2, Kit().Property<ForcedStateData>(m_partner, "_ForcedState").iForcedState());
  // A step back: idle for 0.5 s of world time from the call.
  Kit().Send(m_partner, "command_stop_forced_state");
  Frame();
  ASSERT_EQ(3, State());
  // Lets 2.5 s pass, so that a stop time counted from anything earlier than the call would show.
  Frames(20);
  const float call = Now();
  Kit().Send(m_partner, "command_force_step_back");
  EXPECT_FLOAT_EQ(call + 0.5f, Kit().Property<ForcedStateData>(m_partner, "_ForcedState").nForcedStateStopTime());
  Frame();
  EXPECT_EQ(1, State());
  // The frame above and three here end exactly 0.5 s after the call, and the hero is still idle at
  // that moment.
  while (Now() + kTick <= call + 0.5f) {
    Frame();
    ASSERT_EQ(1, State()) << Now() - call;
  }
  Frame();
  Frame();
  // Two frames later, 0.75 s after the call, he follows the partner again.
  EXPECT_EQ(3, State());
}

TEST_F(PartnerTest, SpottingAGroupSaysWhetherThePartnerIsInSight) {
  Activate();
  // Clears the log first, so the returned lines belong to this one sighting.
  auto spot = [&](Entity* target) {
    Log().clear();
    Kit().SendValues(m_partner, "command_new_enemy_group_spotted(entity)", EntityRef(target));
    return Spoken();
  };
  Entity* thug = Hero("thug", Vector(0.0f, 0.0f, 10.0f), CharacterDef("thug def", 9), nullptr);
  Entity* boss = Hero("boss", Vector(0.0f, 0.0f, 10.0f), CharacterDef("boss def", 25), nullptr);
  m_physics->Step(1.0f / 60.0f);
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(4,1,hero)"}), spot(thug)) << "a clear line";
  // Centred halfway between the two heroes, at x 0 and x 3, and at their eye height of 1.6, so it
  // cuts the line from eye to eye.
  m_physics->Box(Vector(1.5f, 1.6f, 0.0f), Vector(0.1f, 1.0f, 1.0f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(3,1,hero)"}), spot(thug)) << "blocked";
  Set(m_other, "worldPos", Vector(30.0f, 0.0f, 0.0f));
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(3,1,hero)"}), spot(thug)) << "out of range";
  Set(m_other, "worldPos", Vector(3.0f, 0.0f, 0.0f));
  // Type 25 keeps the hero silent although the partner is back at 3 m.
  EXPECT_EQ(Lines(), spot(boss)) << "an underboss";
  InCombat(true);
  EXPECT_EQ(Lines(), spot(thug)) << "the partner fights";
  // The log is empty here, as the last sighting cleared it and said nothing. Getting up is
  // announced even while the orchestrator reports combat.
  Kit().Send(m_partner, "command_got_up");
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(22,1,hero)"}), Spoken());
}

TEST_F(PartnerTest, TheDebugViewShowsHeroMindPartnerTargetStatesThenTheChild) {
  Activate();
  // Forces the state he is already in, so the name stays FOLLOW_PARTNER and just the forced mark
  // is added.
  Forced(3, 2, 1000.0f);
  Frame();
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Kit().SetPropertyValue(box, "text", "");
  Kit().SendValues(m_partner, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(2));
  std::vector<std::string> lines;
  const std::string text = Kit().TextProperty(box, "text");
  size_t at = 0;
  // A line counts when a newline ends it; text after the last newline would be dropped. The
  // child's line must therefore be terminated as well to make up the seven.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(7u, lines.size()) << text;
  EXPECT_EQ(": ", lines[0].substr(lines[0].size() - 2));
  EXPECT_EQ("  Mind: AGGRESSIVE", lines[1]);
  EXPECT_EQ(0u, lines[2].find("  Partner: ")) << lines[2];
  // The 11 characters are the length of " Dist: 3.00", the distance between the start positions.
  // The beginning and the end are compared separately, because the name lies between them.
  EXPECT_EQ(" Dist: 3.00", lines[2].substr(lines[2].size() - 11)) << lines[2];
  EXPECT_EQ("  Target: -", lines[3]);
  EXPECT_EQ(0u, lines[4].find("  Modified State: NONE (DamageModifier: 1.5")) << lines[4];
  EXPECT_EQ("  State: FOLLOW_PARTNER (FORCED STATE)", lines[5]);
  // Written by the child's double, which shows the number it was handed: 6, where the partner was
  // called with 2.
  EXPECT_EQ("FollowPartner at 6", lines[6]);
}

TEST_F(PartnerTest, BehaviorFollowPartnerIsAnEmptyTypeWithItsRoot) {
  // No base class and no properties; the root at 3 is its single expected member.
  const ExpectedType type{"BehaviorFollowPartner", 128, "Node", nullptr, false, false};
  EXPECT_EQ(Lines(), CheckRegistration(GetScriptHandle(128), type, {}, {{"_root", EXPECT_ROOT, 3, {}}}));
}

// Must agree with the expectation in the test above, which spells out the same type and root
// member.
REGISTRATION_TABLE(128) {
  return {{"BehaviorFollowPartner", 128, "Node", nullptr, false, false}, {}, {{"_root", EXPECT_ROOT, 3, {}}}};
}

}  // namespace partnertest
