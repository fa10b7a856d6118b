// The secondary attacker (SecondaryAttackerEnemy, 341), the step-aside
// (BehaviorStepAside, 353) and the movement test (BehaviorMovementTest, 355).
// Each runs on a written CharacterRoot with the written BehaviorHandler and
// EnemyDef, CharacterAIBrain, Perception (never started: its target and
// reachability set by the test), AIWorld and GroupManager, the kit's speech controller and combat
// orchestrator. What the character was
// told is read from its preferred move heading, face heading and speed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/enemyai/behavior_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace secondarybehaviorstest {

using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// Frame() steps the kit by this much, so the numbers below rest on it: a turn rate of 200 degrees
// a second gives 20 degrees a frame, and 40 frames make the 4 seconds of the flick test.
const float kFrame = 0.1f;
const float kPi = 3.14159265f;
const float kWalkSpeed = 0.3f;
// The speed the secondary attacker is expected to send when it may not move or its target is
// unreachable. It lies below the 0.3 cut, so it can be told apart from the smoothed speeds such as
// 0.495 and 0.505.
const float kIdleSpeed = 0.15f;
// An arbitrary marker: SetUp writes it into the enemy's character definition and the taunt's
// logged line must carry it back.
const int32_t kSpeakerType = 7;
// The bands of the secondary attacker: attack distance, melee range and
// engagement distance.
const float kAttackDistance = 2.0f;
const float kMeleeMax = 4.0f;
// Together the three limits make half-open bands, each limit belonging to the outer one: back off
// below 2, taunt from 2 to under 4, flank from 4 to under 10, far from 10 on.
const float kEngagement = 10.0f;

// The attack behaviour the secondary attacker sits under, as far as it asks
// it: whether it may move.
struct MayMoveParent : ScriptModule<MayMoveParent> {};
// The answer is a property, so a test can change it between two calls on the same parent; it
// starts as true, and tests that never touch it may move.
const MayMoveParent::Property<bool> kMayMoveAnswer{"testMayMove:truth", "true", nullptr};
constexpr ScriptMessage<bool()> kMayMove{"command_may_move:truth"};
struct MayMoveRoot : MayMoveParent::Block<MayMoveRoot> {
  // Reads the property anew for each message, so a change through MayMove() counts from the next
  // question on.
  void OnMayMove(ScriptReply<bool> out) { out = Property(kMayMoveAnswer).Get(); }
};
// Based on Node because the secondary attacker is made as its scene child. The index is chosen by
// the caller, and the type has to be registered before SetUp makes an entity of it by name.
Script* RegisterMayMoveParent(int index) {
  return RegisterScriptModule<MayMoveParent>(ScriptModuleHeader("TestAttackParent", index).Base("Node"),
                                             {RootBlock<MayMoveRoot>(), On<&MayMoveRoot::OnMayMove>(kMayMove)});
}

// Sets up one enemy at the origin and a hero 8 ahead of it on +z, both on the same handler, with
// the parent node that answers whether the secondary attacker may move. The tests steer by writing
// properties (hero position, target, parent's answer, definition) before stepping frames, and
// judge by the headings and speed the enemy was told. Behaviours are made by each test, not here,
// because several tests need a fresh one per case.
class SecondaryBehaviorsTest : public EnemyAIFixture {
protected:
  // The order follows the references: the world comes first, the definition before the handler
  // that points to it, the handler before the perception and the characters built on it. The
  // global parameters and the orchestrator are handed over through library properties, so they are
  // in place before a behaviour is created.
  void SetUp() override {
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { kit.UseProgramAnnotator(); }));
    ASSERT_NE(nullptr, RegisterMayMoveParent(600));
    Entity* speak = m_kit->Make("SpeakCtrl", "speak");
    Set(m_kit->Library(21), "m_eSpeakCtrl", speak);
    Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
    Set(globals, "g_nFullSpeed", 0.9f);
    Set(globals, "g_nWalkSpeed", kWalkSpeed);
    Set(globals, "g_nIdleSpeed", kIdleSpeed);
    Set(globals, "m_nMeleeMaxDistance", kMeleeMax);
    Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
    // The name matters: the key under which Ally() stores the attackers' answer,
    // "orchestrator.command_get_attackers", begins with it. Renaming this entity alone would leave
    // the ally lists unanswered.
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_orchestrator, "m_nEngagementDist", kEngagement);
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    m_def = Definition("definition", 4.0f);
    m_handler = Handler("handler", m_def);
    MakePerception(m_handler);
    m_enemy = Character("enemy", Vector(0.0f, 0.0f, 0.0f), m_handler);
    m_brain = Ref(m_enemy, "m_eAIBrain");
    // With the engagement distance at 10 and the melee limit at 4, a distance of 8 puts the hero
    // in the flank band until a test moves it.
    m_hero = Character("hero", Vector(0.0f, 0.0f, 8.0f), m_handler);
    Entity* characterDef = m_kit->Make("CharacterDef", "character definition");
    Set(characterDef, "m_icharactertype", kSpeakerType);
    Set(m_enemy, "m_eCharacterDef", characterDef);
    Set(m_enemy, "m_eCharacterVisual", m_kit->MakeNode("PivotNode", "enemy visual", m_kit->Scene()));
    // Enemy and hero were both made with this handler, so its character is set explicitly to the
    // enemy once both exist.
    Set(m_handler, "m_eCharacterRoot", m_enemy);
    m_parent = m_kit->Make("TestAttackParent", "attack", "Node", m_kit->Scene());
    // A fatal failure here keeps the test body from running, so the tests use these three without
    // checking them again.
    ASSERT_TRUE(m_perception && m_brain && m_parent);
  }
  void TearDown() override {
    // Every test on this fixture also asserts that the kit recorded no strict failure. The list
    // has to be read before the base class tears down.
    EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
    EnemyAIFixture::TearDown();
  }
  Vector Position(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  // An enemy definition with its combat influence sphere.
  Entity* Definition(const char* name, float sphere) {
    Entity* def = m_kit->Make("EnemyDef", name);
    Set(def, "m_nAttackDistance", kAttackDistance);
    // A turn is refused from half of this value on, so 180 lets through turns under 90 degrees,
    // which covers the ally layouts below; the half-turn test overwrites it.
    Set(def, "m_nMaxTurnDeg", 180.0f);
    Set(def, "m_nCombatInfluenceSphere", sphere);
    return def;
  }
  // Each handler carries the definition it is given, which is how an ally gets a sphere of its own
  // while enemy and hero share one.
  Entity* Handler(const char* name, Entity* def) {
    Entity* handler = MakeHandler(name);
    Set(handler, "m_eAIDef", def);
    return handler;
  }
  // A written character in play at a position, with its own written brain
  // (faction 1) and the given handler.
  Entity* Character(const std::string& name, const Vector& at, Entity* handler) {
    Entity* root = MakeCharacter(name, at, handler, name + " brain");
    // Faction 1 is what lets a character count as an ally; the layouts below show faction 0 being
    // dropped unless it is a placeholder.
    Set(Ref(root, "m_eAIBrain"), "agentFaction", 1);
    return root;
  }
  // Another attacker of the hero: its own definition and handler.
  struct AllySetup {
    Vector at;
    // Measured from the ally to the enemy at the origin: an ally at (1, 0, 1) is 1.41 away, inside
    // a sphere of 4 but outside one of 1. Its 7.07 to the hero does not matter, or the sphere of 4
    // would drop it too.
    float sphere = 4.0f;
    int32_t faction = 1;
    bool placeholder = false;
  };
  // Names are numbered by the current list length, so numbering restarts after ClearAllies(). The
  // complete list is stored as the orchestrator's answer after each addition, which keeps the
  // answer and m_allies the same.
  Entity* Ally(const AllySetup& setup) {
    const std::string name = "ally " + std::to_string(m_allies.size());
    Entity* def = Definition((name + " definition").c_str(), setup.sphere);
    Entity* ally = Character(name, setup.at, Handler((name + " handler").c_str(), def));
    Set(Ref(ally, "m_eAIBrain"), "agentFaction", setup.faction);
    Set(ally, "m_tIsPlaceHolder", setup.placeholder);
    m_allies.push_back(ally);
    characterrootdoubles::ListAnswers()["orchestrator.command_get_attackers"] = m_allies;
    return ally;
  }
  // Takes the allies out of the orchestrator's answer without destroying their entities; they stay
  // in the world but are no longer reported as attackers.
  void ClearAllies() {
    m_allies.clear();
    characterrootdoubles::ListAnswers()["orchestrator.command_get_attackers"].clear();
  }
  // Makes a new secondary attacker under the parent node, which receives its may-move questions,
  // and then binds it to the enemy. Calling it again gives one with fresh headings, speed and
  // pivot, so cases in a loop do not inherit smoothing from each other.
  Entity* Secondary() {
    Entity* secondary = m_kit->Make("SecondaryAttackerEnemy", "secondary", "Node", CastToNodeClass(m_parent));
    EXPECT_TRUE(secondary);
    Kit().SendValues(secondary, "command_init(entity)", EntityRef(m_enemy));
    return secondary;
  }
  Entity* Behaviour(const char* script) { return MakeBehaviour(script, script, m_handler, m_enemy); }
  void MayMove(bool may) { Set(m_parent, "testMayMove", may); }
  void Frame() { m_kit->Step(kFrame); }
  // Calls the behaviour's plain function by name on its own task with the
  // argument and result cells given.
  void CallFunction(Entity* behaviour, const char* name, ValueCell* cells) { Kit().CallFunction(behaviour, name, cells); }
  // The function takes no arguments, so its truth result is read from the first cell. The heading
  // it chose is not returned; it is left in _nMoveHeading.
  bool DetermineForwardHeading(Entity* secondary) {
    ValueCell cells[2] = {};
    CallFunction(secondary, "DetermineForwardHeading", cells);
    return CellTraits<bool>::Read(cells);
  }
  // The cells are positional and must follow the registered parameters: move heading, face
  // heading, speed, force. Both headings are plain numbers, so swapping them would go unnoticed
  // here and show only in the results.
  void SetMovement(Entity* secondary, float move, float face, float speed, bool force) {
    ValueCell cells[4] = {};
    CellTraits<float>::Write(cells + 0, move);
    CellTraits<float>::Write(cells + 1, face);
    CellTraits<float>::Write(cells + 2, speed);
    CellTraits<bool>::Write(cells + 3, force);
    CallFunction(secondary, "SetMovement", cells);
  }
  Lines Matching(const std::string& start) { return LogStartingWith(start); }
  // Asked of the handler rather than written as a constant, so the flank expectation follows
  // whatever run speed the handler derives.
  float RunSpeed() {
    ValueCell cells[2] = {};
    Kit().Send(m_handler, "command_get_run_speed:number", cells);
    return CellTraits<float>::Read(cells);
  }
  float MoveHeading() { return MoveHeadingOf(m_enemy); }
  float FaceHeading() { return FaceHeadingOf(m_enemy); }
  float MoveSpeed() { return MoveSpeedOf(m_enemy); }

  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_brain = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_orchestrator = nullptr;
  Entity* m_parent = nullptr;
  std::vector<Entity*> m_allies;
};

// --- Registration.

const char* const kEntity = "Entity";
std::vector<ExpectedMember> Overridden(int own, std::initializer_list<int> indices) {
  return BehaviorMembers(own, indices, {"prefix:string"});
}
// Takes the first list by value and appends to that copy. The order has to stay inherited members
// first, own members after, since handlers refer to their state by its position in the combined
// list.
std::vector<ExpectedMember> Plus(std::vector<ExpectedMember> members, std::vector<ExpectedMember> own) {
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// The one source of the expected tables, used both by the registration entry and by the test
// below, so the two cannot drift apart.
std::vector<RegistrationTable> SecondaryBehaviorTables() {
  struct Case {
    const char* name;
    int index;
    std::vector<ExpectedProperty> properties;
    std::vector<ExpectedMember> members;
  };
  const int secondary = 341, stepAside = 353, movementTest = 355;
  // Shared by two of the types, which differ in the state that owns the handler. The number before
  // the hash is that state's position in the member list: StateActive is 24, so in the movement
  // test the walking state is 26 and StateFlick 29. Inserting a member shifts those numbers.
  const ExpectedMember debugView{"command_fill_debug_view(entity,integer)", EXPECT_HANDLER, 3,
                                 {"eTextBox:Entity", "iIndentation:integer"}, 24, 0xc5b7befbu};
  const std::vector<Case> cases = {
      {"SecondaryAttackerEnemy", secondary,
       BehaviorProperties({{"_OtherAttackersList", "list(Entity)", nullptr, nullptr, 0, 0x6b847414u},
             {"_nMoveHeading", "number", nullptr, nullptr, 0, 0x66fca527u},
             {"_nFaceHeading", "number", nullptr, nullptr, 0, 0x7848152eu},
             {"_sDebugString", "string", nullptr, nullptr, 0, 0xc7b01e11u},
             {"_nMaxTurnRate", "number", nullptr, nullptr, 0, 0xbf149bc4u},
             {"_nPrevMoveHeading", "number", nullptr, nullptr, 0, 0x370b4702u},
             {"_nPrevHeading", "number", nullptr, nullptr, 0, 0x7063101cu},
             {"_nPrevSpeed", "number", nullptr, nullptr, 0, 0xe250f2a9u},
             {"_eGotoPivot", kEntity, nullptr, nullptr, 0, 0x15383b01u}}),
       Plus(Overridden(secondary, {0, 1, 3, 15}),
            {{"StateActive", EXPECT_STATE, 1,
              {"etarget:Entity", "vdir:vector", "ndistance:number", "nheading:number"}, -1, 0, secondary},
             {"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u, secondary},
             {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 24, 0x6d6d1d70u, secondary},
             {"GetAllies", EXPECT_FUNCTION, 1, {"eTarget:Entity", "Ret:list(Entity)", "i:integer"}, -1, 0, secondary},
             {"DetermineForwardHeading", EXPECT_FUNCTION, 1,
              {"etarget:Entity", "nleftweight:number", "nrightweight:number", "vdir:vector", "nleftangle:number",
               "nrightangle:number", "ileftindex:integer", "irightindex:integer", "i:integer", "vallydir:vector",
               "nallylength:number", "nangle:number", "ncoefficient:number", "nweight:number", "vmovedirection:vector",
               "nweight:number", "nsign:number", "vmovedir:vector", "vmovetopos:vector", "vactualheading:vector",
               "<return>:truth"},
              -1, 0, secondary},
             {"SetMovement", EXPECT_FUNCTION, 1,
              {"nMoveHeading:number", "nFaceHeading:number", "nSpeed:number", "tForce:truth"}, -1, 0, secondary}})},
      {"BehaviorStepAside", stepAside,
       BehaviorProperties({{"_eCharacterRoot", kEntity, nullptr, nullptr, 0},
             {"_eTargetCharacter", kEntity, nullptr, nullptr, 0},
             {"_tShowDebug", "truth", nullptr, "control=truth|caption=Show debug|category=Debug", 0},
             {"_tIsSteppingAside", "truth", nullptr, nullptr, 0},
             {"_ePerception", kEntity, nullptr, nullptr, 0}}),
       Plus(Overridden(stepAside, {0, 1, 3, 4, 15}),
            {{"StateActive", EXPECT_STATE, 1,
              {"nmoveawayduration:number", "nmoveawaytimeleft:number", "nmoveawayheading:number",
               "nmoveawaythrottle:number", "nacceleratetimeleft:number", "naccelerateduration:number",
               "ndisttotarget:number", "vtargetvelocity:vector", "vperpendicular:vector", "param:number",
               "ncharacterwidth:number", "factor:number", "prefix:string"},
              -1, 0, stepAside},
             {"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u, stepAside},
             {debugView.name, EXPECT_HANDLER, 3, debugView.params, 24, 0xc5b7befbu, stepAside},
             {"command_is_stepping_aside:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x4c7b1bd9u, stepAside},
             {"command_set_target(entity)", EXPECT_HANDLER, 3, {"eTargetCharacter:Entity"}, 0, 0xf536e58cu, stepAside},
             {"HalfBell", EXPECT_FUNCTION, 1, {"t:number", "t2:number", "<return>:number"}, -1, 0, stepAside},
             {"BellFactor", EXPECT_FUNCTION, 1,
              {"elapsed:number", "totaltime:number", "value:number", "halftime:number", "<return>:number"}, -1, 0,
              stepAside},
             {"IsPosBehind", EXPECT_FUNCTION, 1,
              {"vPos:vector", "eCharacterRoot:Entity", "characterdir:vector", "targetdir:vector", "dot:number",
               "<return>:truth"},
              -1, 0, stepAside}})},
      {"BehaviorMovementTest", movementTest,
       BehaviorProperties({{"NumMoves", "integer", "4", nullptr, 0},
             {"_eTargetPos", "vector", nullptr, nullptr, 0},
             {"_nMoveHeading", "number", "0.000000", nullptr, 0},
             {"_nFaceHeading", "number", "0.000000", nullptr, 0},
             {"_vOldPos", "vector", nullptr, nullptr, 3},
             {"_nNextTrailTime", "number", "0.000000", nullptr, 3}}),
       Plus(Overridden(movementTest, {0, 1, 3, 4, 15}),
            {{"StateActive", EXPECT_STATE, 1, {}, -1, 0, movementTest},
             {"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u, movementTest},
             {"StateWalkingOrRunnning", EXPECT_STATE, 1,
              {"tiswalking:truth", "nspeed:number", "icurrenttestmove:integer", "vdir:vector", "vdir:vector",
               "vdir:vector", "vdir:vector", "prefix:string"},
              -1, 0, movementTest},
             {debugView.name, EXPECT_HANDLER, 3, debugView.params, 26, 0xc5b7befbu, movementTest},
             {"command_next_move", EXPECT_HANDLER, 3, {}, 26, 0x19d19da3u, movementTest},
             {"StateFlick", EXPECT_STATE, 1, {"nnextflickallowed:number", "prefix:string"}, -1, 0, movementTest},
             {"command_next_move", EXPECT_HANDLER, 3, {}, 29, 0x19d19da3u, movementTest},
             {debugView.name, EXPECT_HANDLER, 3, debugView.params, 29, 0xc5b7befbu, movementTest},
             {"DrawTrail", EXPECT_FUNCTION, 1, {}, -1, 0, movementTest}})},
  };
  std::vector<RegistrationTable> tables;
  // The type header is the same for the three: based on Node, derived from Behavior. Only name,
  // index, properties and members vary per case.
  for (const Case& c : cases) tables.push_back({{c.name, c.index, "Node", "Behavior", false, true}, c.properties, c.members});
  return tables;
}
// The indices are repeated by hand and have to match the ones in the function.
const RegistrationTablesEntry kSecondaryBehaviorTablesEntry(&SecondaryBehaviorTables, {341, 353, 355});

TEST_F(SecondaryBehaviorsTest, TheThreeRegisterWithTheirTablesOverBehavior) {
  // The checks return lists of lines and an empty list is the pass, so a mismatch prints its own
  // lines in the failure message.
  for (const RegistrationTable& t : SecondaryBehaviorTables())
    EXPECT_EQ(Lines(), CheckBehaviorType(t.type.name, t.type.moduleIndex, t.properties, t.members)) << t.type.name;
  // The test moves, as bare names.
  EXPECT_EQ(Lines(), CheckEnumValues({{"TESTMOVE", "BACK", 1},
                                      {"TESTMOVE", "FORWARD", 0},
                                      {"TESTMOVE", "STRAFE_LEFT", 2},
                                      {"TESTMOVE", "STRAFE_RIGHT", 3}}));
}

// --- SecondaryAttackerEnemy.

TEST_F(SecondaryBehaviorsTest, InitMakesTheGotoPivotAndTheTurnRate) {
  Entity* secondary = Secondary();
  EXPECT_EQ(m_enemy, Ref(secondary, "m_eCharacterRoot")) << "command_init passes on to Behavior";
  ValueCell rate[2] = {};
  // The id has its top bit set and does not fit a positive int32_t, hence the cast. It is the same
  // id the expected table gives for this property.
  secondary->GetProperty(static_cast<int32_t>(0xBF149BC4u), rate);  // _nMaxTurnRate, known by its id
  // The rate is kept in radians a second: 200 degrees become about 3.4907.
  EXPECT_NEAR(200.0f * kPi / 180.0f, CellTraits<float>::Read(rate), 1e-5f);
  Entity* pivot = Ref(secondary, "_eGotoPivot");
  ASSERT_NE(nullptr, pivot);
  EXPECT_STREQ("Secondary Goto Target Node", pivot->GetName());
  EXPECT_EQ(static_cast<Node*>(CastToNodeClass(secondary)), CastToNodeClass(pivot)->GetParent());
}

// The ally layouts DetermineForwardHeading weighs. The character stands at
// the origin, the hero at (0, 0, 8): side P is +x (the visual's local +X).
TEST_F(SecondaryBehaviorsTest, DetermineForwardHeadingPassesOnTheEmptierSide) {
  // The distance of an ally at (1, 0, 1). In a sphere of 4 its closeness is 1 - 1.414/4 = 0.646,
  // and the chosen point lies that far beyond the ally: x = 1.646 at z = 1, a heading of about
  // 1.025 radians.
  const float r2 = std::sqrt(2.0f);
  struct Case {
    const char* what;
    std::vector<AllySetup> allies;
    bool result;
    Vector moveTo;  // the point the chosen heading aims at
    int kept;       // the allies GetAllies keeps
  };
  // The rows cover both sides, a tie, and the ways an ally is dropped or weighs nothing. On a tie
  // side P wins. With two allies on P against one on N the point moves to x = -1.646. When the
  // emptier side has no ally to pass, the point lies 3 beside the hero instead, here (-3, 0, 8).
  const std::vector<Case> cases = {
      {"no allies: straight at the target", {}, true, Vector(0, 0, 8), 0},
      {"equal weights: side P past its ally", {{Vector(1, 0, 1)}, {Vector(-1, 0, 1)}}, true,
       Vector(1.0f + (1.0f - r2 / 4.0f), 0, 1), 2},
      {"crowded P: side N past its ally", {{Vector(1, 0, 1)}, {Vector(2, 0, 2)}, {Vector(-1, 0, 1)}}, true,
       Vector(-1.0f - (1.0f - r2 / 4.0f), 0, 1), 3},
      {"an ally exactly ahead weighs on P without an index: N past the target + 3", {{Vector(0, 0, 2)}}, true,
       Vector(-3.0f, 0, 8), 1},
      {"an ally behind weighs nothing: the face heading", {{Vector(0, 0, -1)}}, true, Vector(0, 0, 8), 1},
      {"outside its own sphere: no ally", {{Vector(1, 0, 1), 1.0f}}, true, Vector(0, 0, 8), 0},
      {"faction 0: no ally", {{Vector(1, 0, 1), 4.0f, 0}}, true, Vector(0, 0, 8), 0},
      {"a placeholder stays, but without a sphere it weighs nothing", {{Vector(1, 0, 1), 0.0f, 0, true}}, true,
       Vector(0, 0, 8), 1},
  };
  Target(m_hero);
  for (const Case& c : cases) {
    // Without this the allies of earlier rows would still be reported and change both the weights
    // and the kept count.
    ClearAllies();
    for (const AllySetup& setup : c.allies) Ally(setup);
    Entity* secondary = Secondary();
    Set(secondary, "_nFaceHeading", 0.0f);
    // Starts off every expected result, so a heading that was never written cannot pass for the
    // straight-ahead heading 0.
    Set(secondary, "_nMoveHeading", 1.0f);
    EXPECT_EQ(c.result, DetermineForwardHeading(secondary)) << c.what;
    EXPECT_NEAR(std::atan2(c.moveTo.x, c.moveTo.z), Number(secondary, "_nMoveHeading"), 1e-5f) << c.what;
    EXPECT_EQ(c.kept, Kit().Property<ScriptList<EntityRef>>(secondary, "_OtherAttackersList").Size()) << c.what;
  }
}

TEST_F(SecondaryBehaviorsTest, ATurnOfExactlyHalfTheMaximumIsRefused) {
  Target(m_hero);
  Ally({Vector(0, 0, 2)});
  // The move aims at (-3, 0, 8): the turn from the line to the target in
  // degrees, as the character's arithmetic gives it.
  const float dz = 8.0f * (1.0f / std::sqrt(73.0f));
  // About 20.56 degrees. The row below relies on exact equality with the character's own float
  // result, so the order of operations and the factor must stay as they are; an equal formula that
  // rounds differently would shift the limit.
  const float turn = std::acos(dz) * 360.0f * 0.1591549962759018f;
  struct Case {
    float maxTurnDeg;
    bool result;
  };
  // The comparison is strict: a maximum of 41.11 degrees, exactly twice the turn, is refused, and
  // the next larger float is accepted. A maximum of 0 refuses as well.
  const Case cases[] = {{2.0f * turn, false}, {std::nextafter(2.0f * turn, 1000.0f), true}, {0.0f, false}};
  for (const Case& c : cases) {
    // Written before the secondary attacker is made; the definition belongs to the shared handler,
    // so the value holds until the next row replaces it.
    Set(m_def, "m_nMaxTurnDeg", c.maxTurnDeg);
    Entity* secondary = Secondary();
    Set(secondary, "_nMoveHeading", 1.0f);
    EXPECT_EQ(c.result, DetermineForwardHeading(secondary)) << c.maxTurnDeg;
    EXPECT_NEAR(c.result ? std::atan2(-3.0f, 8.0f) : 1.0f, Number(secondary, "_nMoveHeading"), 1e-5f)
        << "a refused turn keeps the heading";
  }
  Target(nullptr);
  EXPECT_FALSE(DetermineForwardHeading(Secondary())) << "no target";
}

TEST_F(SecondaryBehaviorsTest, SetMovementRampsHeadingsAndSpeedAndCutsBelow03) {
  // The largest turn in one frame: 20 degrees, about 0.349 radians. The call asks for a quarter
  // turn each way from 0, so both headings must stop at this limit.
  const float turn = 200.0f * kPi / 180.0f * kFrame;
  struct Case {
    const char* what;
    float startSpeed;
    float wanted;
    bool mayMove;
    bool force;
    bool reachable;
    float smoothed;  // the smoothed speed after the call
    // What the character is told, which differs from the smoothed speed when movement is withheld:
    // the ramp goes on inside while the idle speed goes out.
    float sent;
  };
  const Case cases[] = {
      {"down by 0.005 a frame", 0.5f, 0.0f, true, false, true, 0.495f, 0.495f},
      {"up by 0.005 a frame", 0.2f, 1.0f, true, false, true, 0.205f, 0.205f},
      {"wanted 0 below 0.3: cut", 0.29f, 0.0f, true, false, true, 0.0f, 0.0f},
      {"wanted 0.001 below 0.3: no cut", 0.29f, 0.001f, true, false, true, 0.285f, 0.285f},
      {"may not move: idle speed sent, smoothing goes on", 0.5f, 1.0f, false, false, true, 0.505f, kIdleSpeed},
      {"forced: moves although it may not", 0.5f, 1.0f, false, true, true, 0.505f, 0.505f},
      {"unreachable: idle speed even forced", 0.5f, 1.0f, true, true, false, 0.505f, kIdleSpeed},
  };
  Entity* secondary = Secondary();
  Frame();  // the frame time is the kit's frame
  for (const Case& c : cases) {
    MayMove(c.mayMove);
    characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, c.reachable);
    // The three remembered values are written back for each row because one secondary attacker
    // serves them all and would otherwise ramp on from the row before.
    Set(secondary, "_nPrevSpeed", c.startSpeed);
    Set(secondary, "_nPrevMoveHeading", 0.0f);
    Set(secondary, "_nPrevHeading", 0.0f);
    // The counter is cumulative, so the check uses the difference. One question is expected even
    // for a forced move, where the answer does not decide.
    const int asked = Kit().CountReceived(m_parent, "command_may_move:truth");
    SetMovement(secondary, kPi / 2.0f, -kPi / 2.0f, c.wanted, c.force);
    EXPECT_EQ(asked + 1, Kit().CountReceived(m_parent, "command_may_move:truth")) << c.what << ": asked before each move";
    EXPECT_NEAR(c.smoothed, Number(secondary, "_nPrevSpeed"), 1e-5f) << c.what;
    EXPECT_NEAR(c.sent, MoveSpeed(), 1e-5f) << c.what;
    EXPECT_NEAR(turn, MoveHeading(), 1e-5f) << c.what;
    EXPECT_NEAR(-turn, FaceHeading(), 1e-5f) << c.what;
  }
}

TEST_F(SecondaryBehaviorsTest, BandLimitsFallOutward) {
  struct Case {
    float distance;
    const char* band;
  };
  // Each limit is tried from just inside and exactly on it: 1.999 backs off and 2.0 taunts, 3.999
  // taunts and 4.0 flanks, 9.999 flanks and 10.0 is far.
  const Case cases[] = {{1.999f, "back off"}, {kAttackDistance, "taunt"}, {3.999f, "taunt"},
                        {kMeleeMax, "flank"},  {9.999f, "flank"},        {kEngagement, "far"}};
  Target(m_hero);
  for (const Case& c : cases) {
    const std::string what = std::string(c.band) + " at " + std::to_string(c.distance);
    Set(m_hero, "worldPos", Vector(0, 0, c.distance));
    // The perception serves as an entity that is neither the hero nor null, so the three outcomes
    // can be told apart: locked on the hero, lock cleared, lock left alone.
    Set(m_enemy, "m_eTargetLockEntity", m_perception);  // a marker: untouched by the far band
    Log().clear();
    Entity* secondary = Secondary();
    Focus(secondary);
    Frame();
    Frame();
    const std::string band = c.band;
    Entity* pivot = Ref(secondary, "_eGotoPivot");
    Entity* lock = Ref(m_enemy, "m_eTargetLockEntity");
    if (band == "back off") {
      EXPECT_EQ(m_hero, lock) << what;
      // Backing off puts the pivot an engagement distance from the enemy, directly away from the
      // hero: hero on +z, pivot at z = -10.
      EXPECT_NEAR(0.0f, (Position(pivot) - Vector(0, 0, -kEngagement)).Length(), 1e-4f) << what;
    } else if (band == "taunt") {
      EXPECT_EQ(m_hero, lock) << what;
      EXPECT_NEAR(0.0f, (Position(pivot) - Vector(0, 0, c.distance)).Length(), 1e-4f) << what;
      // One line after two frames: the first frame after gaining focus says nothing, the second is
      // the first taunting one. The log was cleared above, so lines of earlier rows do not count.
      EXPECT_EQ(Lines{"speak: command_add_speak_event_based_on_enum(1," + std::to_string(kSpeakerType) + ",enemy)"},
                Matching("speak: "))
          << what;
    } else if (band == "flank") {
      EXPECT_EQ(nullptr, lock) << what;
      EXPECT_NEAR(0.0f, (Position(pivot) - Vector(0, 0, 1)).Length(), 1e-4f) << what << ": a metre ahead";
    } else {
      EXPECT_EQ(m_perception, lock) << what;
      EXPECT_NEAR(0.0f, (Position(pivot) - Vector(0, 0, c.distance)).Length(), 1e-4f) << what;
    }
    if (band != "taunt") {
      EXPECT_EQ(Lines(), Matching("speak: ")) << what;
    }
    EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "agentType")) << what << ": goto";
    // In the first frame the pivot still stands at the hero, and that position reaches the brain
    // in the second, while the pivot itself has moved on. At 1.999 the brain therefore still heads
    // for z = 1.999 although the pivot is already at z = -10.
    EXPECT_NEAR(0.0f, (Kit().Property<Vector>(m_brain, "gotoPos") - Vector(0, 0, c.distance)).Length(), 1e-4f)
        << what << ": the brain walks to the pivot of the frame before";
    // The enemy is shared by the rows; the finished behaviour must stop before the next one starts
    // to drive it.
    LoseFocus(secondary);
  }
}

TEST_F(SecondaryBehaviorsTest, BackOffMovesWhileMayMoveIsFalseAndTheOtherBandsIdle) {
  // Only backing off overrides this answer. The other distances, one per band, must send the idle
  // speed whatever speed they want.
  MayMove(false);
  Target(m_hero);
  Set(m_brain, "aiVelocity", Vector(0, 0, -1));
  struct Case {
    float distance;
    float sent;
  };
  // The smoothed speed starts at 0.5 and falls by 0.005 a frame towards the
  // wanted one.
  const Case cases[] = {{1.0f, 0.495f}, {3.0f, kIdleSpeed}, {6.0f, kIdleSpeed}, {12.0f, kIdleSpeed}};
  for (const Case& c : cases) {
    Set(m_hero, "worldPos", Vector(0, 0, c.distance));
    // The behaviour takes its first smoothed speed from the character, so this has to be written
    // before it gains focus. Two frames then give a single step, 0.5 - 0.005 = 0.495.
    Set(m_enemy, "m_nMoveSpeed", 0.5f);
    Entity* secondary = Secondary();
    Focus(secondary);
    Frame();
    Frame();
    EXPECT_NEAR(c.sent, MoveSpeed(), 1e-5f) << c.distance;
    LoseFocus(secondary);
  }
}

TEST_F(SecondaryBehaviorsTest, TauntingFramesSayTheLineAndMarkTheCharacter) {
  Set(m_hero, "worldPos", Vector(0, 0, 3));
  Target(m_hero);
  Entity* secondary = Secondary();
  Focus(secondary);
  Frame();
  EXPECT_TRUE(Running(secondary));
  for (int i = 0; i < 3; ++i) Frame();
  // Four frames have passed since focus, and the first of them says nothing.
  EXPECT_EQ(3u, Matching("speak: ").size()) << "one line per taunting frame";
  const std::vector<GameModuleKit::DrawnArrow> arrows = m_kit->DrawnArrows();
  ASSERT_FALSE(arrows.empty());
  EXPECT_EQ("AI", arrows.back().channel);
  // The mark is an upright arrow two units long, from 1.5 to 3.5 above the enemy at the origin.
  EXPECT_NEAR(0.0f, (arrows.back().tail - Vector(0, 1.5f, 0)).Length(), 1e-4f);
  EXPECT_NEAR(0.0f, (arrows.back().tip - Vector(0, 3.5f, 0)).Length(), 1e-4f);
  EXPECT_NEAR(0.0f, (arrows.back().colour - Vector(0, 0, 1)).Length(), 0.0f);
  EXPECT_NEAR(0.05f, arrows.back().diameter, 1e-6f);
  // The face heading turns at 200 degrees a second, the speed is cut to 0.
  EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
  // Without a target the state ends.
  Target(nullptr);
  // The target is looked up again while the state runs, so one frame is enough for it to end.
  Frame();
  EXPECT_FALSE(Running(secondary));
}

TEST_F(SecondaryBehaviorsTest, FlankWithEveryRunnerPlaceTakenAndStandingOnlyTurns) {
  // At 6 no runner place is left, and at 5 further down there is one; the pair pins the limit.
  Set(m_orchestrator, "_iPrevFrameCounter", 6);
  Set(m_hero, "worldPos", Vector(6, 0, 0));
  Target(m_hero);
  Set(m_enemy, "m_eTargetLockEntity", m_perception);
  Set(m_enemy, "m_nMoveSpeed", kIdleSpeed);
  // Sets the told speed to 0 first, so the idle speed read below has to come from the behaviour
  // and cannot be left over.
  Kit().SendValues(m_enemy, "command_set_move_speed(number)", 0.0f);
  Entity* secondary = Secondary();
  Focus(secondary);
  Frame();
  Frame();
  EXPECT_EQ(m_perception, Ref(m_enemy, "m_eTargetLockEntity")) << "the lock is not touched";
  // The hero at (6, 0, 0) lies along +x, so facing it means atan2(6, 0), a quarter turn.
  EXPECT_NEAR(kPi / 2.0f, Number(secondary, "_nMoveHeading"), 1e-5f);
  EXPECT_NEAR(kIdleSpeed, MoveSpeed(), 1e-5f);
  // A free place: it flanks, running.
  Set(m_orchestrator, "_iPrevFrameCounter", 5);
  Set(m_brain, "aiVelocity", Vector(1, 0, 0));
  // The ramp moves by only 0.005 a frame. Starting it at the run speed lets a single frame show
  // the speed the flank asks for.
  Set(secondary, "_nPrevSpeed", RunSpeed());
  Frame();
  EXPECT_EQ(nullptr, Ref(m_enemy, "m_eTargetLockEntity"));
  EXPECT_NEAR(RunSpeed(), MoveSpeed(), 1e-5f);
}

TEST_F(SecondaryBehaviorsTest, DebugViewAppendsItsLine) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Entity* secondary = Secondary();
  Kit().SetPropertyValue(box, "text", "old\n");
  Set(secondary, "_sDebugString", "flanking");
  Kit().SendValues(secondary, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
  // The indentation argument 2 becomes two leading spaces, and the text already in the box is kept
  // in front.
  EXPECT_EQ("old\n  Secondary Attacker flanking\n", Kit().TextProperty(box, "text"));
}

// --- BehaviorStepAside.

float HalfBell(float t) {
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  // The expected ramp, clamped to 0..1 and rising: 0 at t = 0, about 0.354 at 0.5 and 1 at 1. The
  // step-aside's speed is 0.3 times this, so it starts at exactly 0.
  return (1.0f - std::cos(kPi * t)) * std::sin(kPi * t / 2.0f) / 2.0f;
}

// Adds the step-aside's queries and a runner with a set velocity. The enemy stays at the origin,
// so a runner's position is also its offset from the character.
class StepAsideTest : public SecondaryBehaviorsTest {
protected:
  bool SteppingAside(Entity* stepAside) {
    ValueCell cells[2] = {};
    Kit().Send(stepAside, "command_is_stepping_aside:truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  // A running total over the test; callers compare it before and after a frame.
  int Movements() { return Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)"); }
  Entity* Runner(const Vector& at, const Vector& velocity) {
    Entity* runner = Character("runner", at, m_handler);
    Set(runner, "m_vVelocity", velocity);
    return runner;
  }
};

TEST_F(StepAsideTest, NoCollisionCourseNoStepAside) {
  struct Case {
    const char* what;
    Vector at;
    Vector velocity;
    bool steps;
  };
  // Each row misses or meets one condition. At (0.8, 0, 0.5) the runner is only 0.94 away, inside
  // the reach of 1.0, so it is the sideways 0.8 that refuses it; 0.79 steps aside. Both limits are
  // exclusive. A horizontal speed of 0.01 counts as standing while 0.02 counts as running, and the
  // -5 in y adds nothing.
  const Case cases[] = {
      {"standing (0.01)", Vector(0, 0, 0.5f), Vector(0, 0, -0.01f), false},
      {"moving away", Vector(0, 0, 0.5f), Vector(0, 0, 1), false},
      {"exactly 1.0 away", Vector(0, 0, 1.0f), Vector(0, 0, -1), false},
      {"passing 0.8 aside", Vector(0.8f, 0, 0.5f), Vector(0, 0, -1), false},
      {"passing 0.79 aside", Vector(0.79f, 0, 0.5f), Vector(0, 0, -1), true},
      {"running in fast, only its vertical speed ignored", Vector(0, 0, 0.5f), Vector(0, -5, -0.02f), true},
  };
  for (const Case& c : cases) {
    Entity* stepAside = Behaviour("BehaviorStepAside");
    // The target is set before focus, so the first frame already judges the course and sends its
    // one movement.
    Kit().SendValues(stepAside, "command_set_target(entity)", EntityRef(Runner(c.at, c.velocity)));
    const int before = Movements();
    Focus(stepAside);
    Frame();
    EXPECT_EQ(c.steps, SteppingAside(stepAside)) << c.what;
    EXPECT_EQ(c.steps ? before + 1 : before, Movements()) << c.what;
    LoseFocus(stepAside);
  }
}

TEST_F(StepAsideTest, HeadOnGoesToTheMinusSideAndRenewedCoursesKeepAccelerating) {
  Entity* stepAside = Behaviour("BehaviorStepAside");
  EXPECT_EQ(m_enemy, Ref(stepAside, "_eCharacterRoot"));
  EXPECT_EQ(m_perception, Ref(stepAside, "_ePerception"));
  EXPECT_EQ(nullptr, Ref(stepAside, "m_eCharacterRoot")) << "the inherited references stay null";
  Focus(stepAside);
  Frame();
  EXPECT_FALSE(SteppingAside(stepAside)) << "no target yet";
  // Straight at the character from the front (+z), along -z: the
  // perpendicular is (-1, 0, 0), the minus side +x (heading pi/2).
  Entity* runner = Runner(Vector(0, 0, 0.5f), Vector(0, 0, -1));
  Kit().SendValues(stepAside, "command_set_target(entity)", EntityRef(runner));
  for (int frame = 0; frame < 5; ++frame) {
    Frame();
    EXPECT_TRUE(SteppingAside(stepAside)) << frame;
    EXPECT_NEAR(kPi / 2.0f, MoveHeading(), 1e-5f) << frame;
    EXPECT_NEAR(0.0f, FaceHeading(), 1e-5f) << frame << ": facing the runner";
    // Frame 0 is stepping aside but has speed 0, and frame 4 has about 0.061. Had the acceleration
    // restarted with each renewed course, the speed would stay at 0.
    EXPECT_NEAR(0.3f * HalfBell(0.1f * frame), MoveSpeed(), 1e-4f) << frame << ": one acceleration, not renewed";
  }
  // Off course (moving away): the time left runs down and governs.
  Set(runner, "m_vVelocity", Vector(0, 0, 1));
  // While the runner was on course the time left was kept at 1.0, so the first frame off course
  // leaves 0.9. The speed now follows the time left and falls from about 0.289 towards 0.
  const float left[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
  for (float t : left) {
    Frame();
    EXPECT_TRUE(SteppingAside(stepAside)) << t;
    EXPECT_NEAR(0.3f * HalfBell(t), MoveSpeed(), 1e-4f) << t;
  }
  // The first of these uses up the last tenth and the second lets the end take effect.
  for (int i = 0; i < 2; ++i) Frame();
  EXPECT_FALSE(SteppingAside(stepAside)) << "run out";
  const int movements = Movements();
  Frame();
  EXPECT_EQ(movements, Movements());
  // A new course after the run-out accelerates anew; on the minus side of
  // the runner's line (the perpendicular is -x) it goes further that way.
  Set(runner, "worldPos", Vector(0.3f, 0, 0.5f));
  Set(runner, "m_vVelocity", Vector(0, 0, -1));
  Frame();
  // Speed 0 is the start of a new acceleration; continuing an old one would give more.
  EXPECT_NEAR(0.0f, MoveSpeed(), 1e-6f);
  EXPECT_NEAR(-kPi / 2.0f, MoveHeading(), 1e-5f);
  // Outside the state nothing steps aside; the target may still be set.
  LoseFocus(stepAside);
  Frame();
  EXPECT_FALSE(SteppingAside(stepAside));
  Kit().SendValues(stepAside, "command_set_target(entity)", EntityRef(m_hero));
  EXPECT_EQ(m_hero, Ref(stepAside, "_eTargetCharacter"));
}

TEST_F(StepAsideTest, DebugViewsNameTheRunnerWhileActive) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Entity* stepAside = Behaviour("BehaviorStepAside");
  auto view = [&]() {
    // Resets the box before each fill, so every returned text shows exactly one append.
    Kit().SetPropertyValue(box, "text", "old\n");
    Kit().SendValues(stepAside, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
    return Kit().TextProperty(box, "text");
  };
  EXPECT_EQ("old\n  BehaviorStepAside not active! \n", view());
  Focus(stepAside);
  Frame();
  EXPECT_EQ("old\n  BehaviorStepAside: \n", view());
  Kit().SendValues(stepAside, "command_set_target(entity)", EntityRef(m_hero));
  // The runner's debug name ends in its session id.
  const std::string active = view();
  const std::string start = "old\n  BehaviorStepAside: \n    StepAsideFrom: ";
  const std::string end = " (" + std::to_string(Kit().Property<int32_t>(m_hero, "id")) + ")\n";
  EXPECT_EQ(start, active.substr(0, start.size())) << active;
  // Something must stand between the two parts, so the runner's name is not empty. The assertion
  // also keeps the subtraction in the next line from wrapping around on a short text.
  ASSERT_LT(start.size() + end.size(), active.size());
  EXPECT_EQ(end, active.substr(active.size() - end.size())) << active;
}

// --- BehaviorMovementTest.

float AngleBetween(float a, float b) {
  // Folds the difference into 0..pi, so equal directions written differently compare as equal:
  // -pi/2 and 3pi/2 differ by 2pi, which becomes 0. The plain difference would fail where a
  // heading has been wrapped.
  const float d = std::fmod(std::fabs(a - b), 2.0f * kPi);
  return d > kPi ? 2.0f * kPi - d : d;
}

TEST_F(SecondaryBehaviorsTest, MovementTestCirclesAFixedPointInItsFourMoves) {
  Entity* test = Behaviour("BehaviorMovementTest");
  EXPECT_EQ(m_enemy, Ref(test, "m_eCharacterRoot")) << "command_init passes on to Behavior";
  Focus(test);
  Frame();
  // The point is taken once, 4 along +x from where the character stood in this frame. Moving the
  // character afterwards must not move it.
  EXPECT_NEAR(0.0f, (Kit().Property<Vector>(test, "_eTargetPos") - Vector(4, 0, 0)).Length(), 1e-6f);
  // The character stands at (4, 0, -4): the point lies along +z (h = 0).
  Set(m_enemy, "worldPos", Vector(4, 0, -4));
  const float h = 0.0f;
  struct Case {
    const char* move;
    float moveHeading;
    float faceHeading;
  };
  // Headings are relative to h, the direction to the point. Moving at a right angle to it makes
  // the circle; the moves differ in which way they circle and where they face. The fifth row shows
  // the return to FORWARD after four moves.
  const Case cases[] = {
      {"FORWARD", h + kPi / 2.0f, h + kPi / 2.0f},
      {"BACK", h + kPi / 2.0f, h - kPi / 2.0f},
      {"STRAFE_LEFT", h + kPi / 2.0f, h},
      {"STRAFE_RIGHT", h - kPi / 2.0f, h},
      {"FORWARD", h + kPi / 2.0f, h + kPi / 2.0f},
  };
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  for (const Case& c : cases) {
    Frame();
    EXPECT_LT(AngleBetween(c.moveHeading, MoveHeading()), 1e-5f) << c.move;
    EXPECT_LT(AngleBetween(c.faceHeading, FaceHeading()), 1e-5f) << c.move;
    EXPECT_NEAR(0.2f, MoveSpeed(), 1e-6f) << c.move;
    Kit().SetPropertyValue(box, "text", "");
    Kit().SendValues(test, "command_fill_debug_view(entity,integer)", EntityRef(box), 0);
    EXPECT_EQ(std::string("BehaviorMovementTest: \n  WALKING\n    CurrentMove: ") + c.move + "\n",
              Kit().TextProperty(box, "text"));
    // Sent after the checks, so the next row's frame already runs the following move.
    Kit().Send(test, "command_next_move");
  }
}

TEST_F(SecondaryBehaviorsTest, MovementTestCyclesThroughNumMovesAndIgnoresACountBelowOne) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  Entity* test = Behaviour("BehaviorMovementTest");
  auto current = [&]() {
    Kit().SetPropertyValue(box, "text", "");
    Kit().SendValues(test, "command_fill_debug_view(entity,integer)", EntityRef(box), 0);
    const std::string text = Kit().TextProperty(box, "text");
    const std::string key = "CurrentMove: ";
    const size_t at = text.find(key);
    // Takes what follows the key without the closing newline, or "none" when the view shows no
    // current move.
    return at == std::string::npos ? std::string("none") : text.substr(at + key.size(), text.size() - at - key.size() - 1);
  };
  Set(test, "NumMoves", 2);
  Focus(test);
  Frame();
  const char* const alternating[] = {"FORWARD", "BACK", "FORWARD", "BACK"};
  for (const char* expected : alternating) {
    EXPECT_EQ(expected, current());
    Kit().Send(test, "command_next_move");
  }
  // The four steps above end on FORWARD again. A count below one must leave the move as it is, so
  // FORWARD stays through both rows.
  for (int32_t count : {0, -3}) {
    Set(test, "NumMoves", count);
    Kit().Send(test, "command_next_move");
    EXPECT_EQ("FORWARD", current()) << count;
  }
  Frame();
  EXPECT_NEAR(0.2f, MoveSpeed(), 1e-6f) << "the walk goes on";
}

TEST_F(SecondaryBehaviorsTest, MovementTestLeavesATrailPointEveryFifthOfASecond) {
  // Frames of 0.15 s: a point is due every second frame (0.3 s apart).
  Entity* test = Behaviour("BehaviorMovementTest");
  Focus(test);
  m_kit->Step(0.15f);
  std::vector<float> stamps;
  for (int i = 0; i < 8; ++i) {
    // A new position per frame makes the stored one tell which frame left the point.
    Set(m_enemy, "worldPos", Vector(static_cast<float>(i), 0, 0));
    m_kit->Step(0.15f);
    const float stamp = Number(test, "_nNextTrailTime");
    // The first pass is recorded whatever the stamp is, so a point is expected in the first frame
    // of the loop already. Later ones are noticed by the stamp changing, at passes 2, 4 and 6.
    if (stamps.empty() || stamps.back() != stamp) {
      stamps.push_back(stamp);
      EXPECT_NEAR(Kit().Property<float>(m_kit->Library(24), "worldLibDoubleRealClock") + 0.2f, stamp, 1e-4f);
      EXPECT_NEAR(0.0f, (Kit().Property<Vector>(test, "_vOldPos") - Vector(static_cast<float>(i), 0, 0)).Length(), 1e-6f);
    }
  }
  ASSERT_LE(3u, stamps.size());
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_NEAR(0.3f, stamps[i] - stamps[i - 1], 1e-4f) << i;
}

TEST_F(SecondaryBehaviorsTest, FlickTestStepsAQuarterTurnEvery15Seconds) {
  Entity* test = Behaviour("BehaviorMovementTest");
  Focus(test);
  Frame();
  Frame();
  // The walking test has no end of its own: the flick state is entered
  // above the active state as its nested state would be.
  Script* script = test->GetType()->GetScript();
  int root = 0;
  const ScriptCoroutine flick = behavior::StateBodyAt(test, 29, &root);
  ASSERT_NE(nullptr, flick);
  // Enters block 29, the flick state, above block 24, the active state. Both numbers are positions
  // in the member table, so a change to the member order has to be followed here.
  ASSERT_TRUE(Kit().GetTask(test)->EnterBlockAbove(24, flick, 29, test, script, 0));
  Set(test, "_nMoveHeading", 0.0f);
  // A value other than 0, so the flick frames, which send it, differ from the frames between them,
  // where headings and speed are told as 0.
  Set(test, "_nFaceHeading", 0.25f);
  Frame();  // the flick state starts and waits a frame
  std::vector<float> steps;
  float heading = 0.0f;
  // Forty frames are 4 seconds: flicks come at the start, after about 1.5 and after about 3
  // seconds, and a fourth would need at least 4.5.
  for (int i = 0; i < 40; ++i) {
    const int before = Kit().CountReceived(m_enemy, "command_step");
    Frame();
    if (Kit().CountReceived(m_enemy, "command_step") > before) {
      steps.push_back(Kit().Property<float>(m_kit->Library(24), "worldLibDoubleGameClock"));
      // The quarter turns add up from the starting heading 0, giving pi/2, pi and 3pi/2.
      heading += kPi / 2.0f;
      EXPECT_LT(AngleBetween(heading, MoveHeading()), 1e-5f);
      EXPECT_NEAR(0.25f, FaceHeading(), 1e-6f);
      EXPECT_NEAR(1.0f, MoveSpeed(), 1e-6f);
    } else {
      EXPECT_FLOAT_EQ(0.0f, MoveSpeed()) << i;
      EXPECT_FLOAT_EQ(0.0f, MoveHeading()) << i;
      EXPECT_FLOAT_EQ(0.0f, FaceHeading()) << i;
    }
    if (i == 0) {
      EXPECT_EQ(1u, steps.size()) << "the first flick in the first frame";
    }
  }
  ASSERT_EQ(3u, steps.size());
  for (size_t i = 1; i < steps.size(); ++i) {
    // The wait is checked once a frame, so a flick comes at 1.5 seconds or up to one frame later,
    // at 1.6. The small margin absorbs clock rounding.
    EXPECT_LT(1.5f, steps[i] - steps[i - 1] + 1e-4f);
    EXPECT_GT(1.6f + 1e-4f, steps[i] - steps[i - 1]);
  }
  // command_next_move ends the flick state: the active state goes on to a
  // fresh one, which flicks at once instead of 1.5 s after the last flick.
  Kit().Send(test, "command_next_move");
  const int before = Kit().CountReceived(m_enemy, "command_step");
  Frame();
  Frame();
  // The loop ended less than a second after the last flick, and two more frames still stay under
  // 1.5, so this flick can only come from a fresh state.
  EXPECT_EQ(before + 1, Kit().CountReceived(m_enemy, "command_step"));
}

}  // namespace secondarybehaviorstest
