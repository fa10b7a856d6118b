// CharacterAIBrain (117) and Perception (132): their registration; the
// brain's cone target choice, its target lists and its reachability relay;
// the perception's known enemies (memory, bubble pass, group sighting),
// tactical bits, height difference, forced queries, start delay and the
// mended index answers. The own brain is a type derived from
// CharacterAIBrain whose native answers (visible and seen agents, seen,
// hostile, reachability) come from the test; enemy brains are written
// CharacterAIBrains on real brain nodes. Characters, definitions, the AI
// world and the combat orchestrator are fixture types beside this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/characteraibrain_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace brainperceptiontest {

using Lines = std::vector<std::string>;
// Handed to the kit with the double for module 126, so that what the double stands in for can be
// named by the work it belongs to.
const char* const kOrchestratorIssue = "the combat orchestration issue (CombatOrchestrator)";
// Headings and cone angles are passed to the brain in radians; a cone of 2 * kPi is the full
// circle and heading 0 looks along +z.
const float kPi = 3.14159265f;
// Binary-exact frame lengths, so that game times compare exactly.
const float kTick = 0.0078125f;

class BrainPerceptionTest : public ::testing::Test {
protected:
  // The order matters: library doubles, node types and the override are chosen before Start,
  // fixture types are registered once the kit runs, and the character under test comes last
  // because Character() links it to m_def.
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UseAINodeTypes();
    m_kit->UseProgramAnnotator();
    m_kit->OverrideWithStrictDouble(126, &aiperceptionkit::RegisterOrchestrator, kOrchestratorIssue);
    ASSERT_TRUE(m_kit->Start());
    // The Make calls below and in the helpers name these types, so a failed registration ends the
    // set-up here.
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(600));
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    // The orchestrator and the AI world are handed over as globals of library 24, not as
    // properties of a character. Tests therefore steer them through m_orchestrator and m_world
    // without touching brain or perception.
    Kit().SetPropertyValue(m_kit->Library(24), "g_eCombatOrchestrator", EntityRef(m_orchestrator));
    m_world = m_kit->Make("TestWorld", "ai world");
    Kit().SetPropertyValue(m_kit->Library(24), "g_eAIWorld", EntityRef(m_world));
    m_def = m_kit->Make("TestDef", "definition");
    // The true asks for the ScriptedBrain, whose answers the test lists set; every other character
    // in these tests gets the written brain.
    m_self = Character("self", Vector(0, 0, 0), true);
    m_brain = Ref(m_self, "m_eAIBrain");
  }
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Ref(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  // Two overloads: this one wraps a plain pointer in an EntityRef. A bare nullptr would pick the
  // template instead, which is why callers that clear a reference cast it to Entity* first.
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  // T picks the script type that is written, and nothing converts it here: a number property needs
  // 0.0f and not 0, and a truth needs a bool.
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }

  // A character at `at` with its capsule (an actor in group 1), its visual
  // and a brain: the scripted one for the character under test, else a
  // written CharacterAIBrain of faction 1.
  Entity* Character(const char* name, const Vector& at, bool scripted = false) {
    const std::string n = name;
    Entity* root = m_kit->Make("TestCharacter", name, "PivotNode", m_kit->Scene());
    Entity* capsule = m_kit->Make("TestCapsule", (n + " capsule").c_str(), "PivotNode", m_kit->Scene());
    Entity* actor = m_kit->Make("TestActor", (n + " actor").c_str());
    Entity* visual = m_kit->MakeNode("PivotNode", (n + " visual").c_str(), m_kit->Scene());
    Entity* brain = m_kit->Make(scripted ? "ScriptedBrain" : "CharacterAIBrain", (n + " brain").c_str(), "AIBrainNode");
    // The position is kept twice, on the root and on the capsule. Both must agree, so later moves
    // go through Place.
    Set(root, "worldPos", at);
    Set(capsule, "worldPos", at);
    Set(capsule, "actor", actor);
    Set(root, "m_eCharacterPhysics", capsule);
    Set(root, "m_eCharacterVisual", visual);
    Set(root, "m_eAIBrain", brain);
    Set(root, "m_eCharacterDef", m_def);
    // Brain and root point at each other. The helpers hand characters around and reach the brain
    // through the root, while the list handlers answer with the root found from a brain.
    Set(brain, "m_eCharacterRoot", root);
    // The character under test is in faction 0 and all others in faction 1; the bubble pass test
    // reads that 1 back from its first known enemy.
    Set(brain, "agentFaction", scripted ? 0 : 1);
    return root;
  }
  // Moves root and capsule together. An enemy's remembered position in the perception does not
  // follow until a frame runs in which the enemy is seen.
  void Place(Entity* character, const Vector& at) {
    Set(character, "worldPos", at);
    Set(Ref(character, "m_eCharacterPhysics"), "worldPos", at);
  }
  // The list comes back by value but shares its storage with the brain's property, so Clear and
  // PushBack on the temporary change what the brain answers with.
  ScriptList<EntityRef> Listed(const char* name) { return Kit().Property<ScriptList<EntityRef>>(m_brain, name); }
  // Replaces the whole list of visible agents and keeps the given order, which the tests for equal
  // scores depend on. The entries are brains, not the characters passed in.
  void Visible(std::initializer_list<Entity*> enemies) {
    Listed("testVisible").Clear();
    for (Entity* e : enemies) Listed("testVisible").PushBack(EntityRef(Ref(e, "m_eAIBrain")));
  }
  // Like Visible, but for the list that feeds the perception's known enemies. It replaces the
  // list, so Sees({}) makes every enemy unseen from the next frame on.
  void Sees(std::initializer_list<Entity*> enemies) {
    Listed("testSees").Clear();
    for (Entity* e : enemies) Listed("testSees").PushBack(EntityRef(Ref(e, "m_eAIBrain")));
  }
  // Builds the message's cells by hand: cell 0 takes the answer, cells 1 to 3 the three numbers,
  // cell 4 the must-have entity and cell 5 the ignore list. A null mustHave means no such
  // condition.
  Entity* Target(float heading, float cone, float range, Entity* mustHave = nullptr, std::vector<Entity*> ignore = {}) {
    ValueCell cells[16] = {};
    CellTraits<float>::Write(cells + 1, heading);
    CellTraits<float>::Write(cells + 2, cone);
    CellTraits<float>::Write(cells + 3, range);
    CellTraits<EntityRef>::Write(cells + 4, EntityRef(mustHave));
    // A list cell has to be initialised before it is read and destroyed after the call. The handle
    // read from it shares its storage, so the pushes below land in the argument itself.
    CellTraits<ScriptList<EntityRef>>::Type()->InitValue(cells + 5);
    ScriptList<EntityRef> list = CellTraits<ScriptList<EntityRef>>::Read(cells + 5);
    for (Entity* e : ignore) list.PushBack(EntityRef(e));
    Kit().Send(m_brain, "command_get_target(number,number,number,entity,list(entity)):entity", cells);
    CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells + 5);
    // The answer sits in cell 0, apart from the destroyed list in cell 5, so it can still be read
    // here.
    return CellTraits<EntityRef>::Read(cells).Get();
  }
  // For handlers without arguments that answer a list of characters. The list arrives in cell 0
  // and is this method's to free, so its entries are copied to a vector before the cell is
  // destroyed.
  std::vector<Entity*> Targets(const char* signature) {
    ValueCell cells[2] = {};
    Kit().Send(m_brain, signature, cells);
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = CellTraits<ScriptList<EntityRef>>::Read(cells);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells);
    return out;
  }
  // The answers a TestCaller has heard so far, oldest first, with 1 for true and 0 for false. The
  // list keeps growing, so comparing it whole also shows that no extra answer came.
  std::vector<int32_t> Answers(Entity* caller) {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(caller, "testAnswers");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }

  // The kit makes all the entities below; the raw pointers own nothing and are meant for use
  // before TearDown drops the kit.
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_orchestrator = nullptr;
  Entity* m_world = nullptr;
  Entity* m_def = nullptr;
  Entity* m_self = nullptr;
  Entity* m_brain = nullptr;
};

REGISTRATION_TABLE(117) {
  const char* e = "Entity";
  // The order and the repeats are part of the expectation: agents:list(AIAgentInfo), for one,
  // stands here three times. Sorting the list or merging equal names would break the comparison.
  const std::vector<std::string> brainLocals = {
      "etargetlist:list(Entity)", "agents:list(AIAgentInfo)", "agentinfo:AIAgentInfo", "_forinlistvarindex0_:integer",
      "etargetlist:list(Entity)", "agents:list(AIAgentInfo)", "agentinfo:AIAgentInfo", "_forinlistvarindex0_:integer",
      "empty:list(Entity)", "tforcetesttarget:truth", "vcharacterworldpos:vector", "vcharacterdirection:vector",
      "nhalfconeangle:number", "vconeboundaryleft:vector", "vconeboundaryright:vector", "vdirectiontoenemy:vector",
      "vdirectiontoenemynormalized:vector", "nenemydistancelist:list(number)", "venemyworldposlist:list(vector)",
      "eenemyenitytlist:list(Entity)", "agents:list(AIAgentInfo)", "agentinfo:AIAgentInfo", "eenemychar:Entity",
      "eenemyworldpos:vector", "ttestenemy:truth", "v0:vector", "v1:vector", "v2:vector", "ndistanceperpendicular:number",
      "ndistanceforward:number", "ndistance:number", "_forinlistvarindex0_:integer"};
  // For a member, the number after its kind is its access: 3 for the root and the handlers, 1 for
  // the state. For a handler, the 0 after the locals is its parent block, the root, and the
  // hexadecimal number is its message id.
  return {{"CharacterAIBrain", 117, "AIBrainNode", nullptr, false, false}, {{"m_eCharacterRoot", e, nullptr, nullptr, 3},
                 {"m_nPerpendicularFactor", "number", "3.000000", nullptr, 3},
                 {"i", "integer", "0", nullptr, 0},
                 {"j", "integer", "0", nullptr, 0},
                 {"_ePosReachableCaller", e, nullptr, nullptr, 0},
                 {"_eSpare1", e, nullptr, nullptr, 0, 0x2cf7057bu},
                 {"_eSpare2", e, nullptr, nullptr, 0, 0xe94bef34u},
                 {"_iActiveFlags", "integer", "-1", nullptr, 0, 0x3bd69fd8u}}, {{"_root", EXPECT_ROOT, 3, brainLocals},
                 {"command_is_pos_reachable(entity,vector)", EXPECT_HANDLER, 3, {"eCaller:Entity", "vTargetPos:vector"}, 0, 0x32c0080au},
                 {"IsPosReachableResult(truth)", EXPECT_HANDLER, 3, {"tAnswer:truth"}, 0, 0x3349be0cu},
                 {"command_deactivate", EXPECT_HANDLER, 3, {}, 0, 0x0d645e53u},
                 {"command_activate", EXPECT_HANDLER, 3, {}, 0, 0xb508553au},
                 {"command_get_all_targets", EXPECT_HANDLER, 3, {"<return>:list(Entity)"}, 0, 0x844a3527u},
                 {"command_get_all_targets_no_exception", EXPECT_HANDLER, 3, {"<return>:list(Entity)"}, 0, 0x054abf87u},
                 {"command_get_target_empty_ignore(number,number,number,entity)", EXPECT_HANDLER, 3,
                  {"nHeading:number", "nConeAngle:number", "nConeRange:number", "eMustHaveAttackTarget:Entity", "<return>:Entity"}, 0,
                  0xdac28f68u},
                 {"command_get_target(number,number,number,entity,list(entity))", EXPECT_HANDLER, 3,
                  {"nHeading:number", "nConeAngle:number", "nConeRange:number", "eMustHaveAttackTarget:Entity",
                   "IgnoreCharacterRootList:list(Entity)", "<return>:Entity"},
                  0, 0x7cf77a1du},
                 {"StateAnswerRefusal", EXPECT_STATE, 1, {}}}};
}

REGISTRATION_TABLE(132) {
  const char* e = "Entity";
  // The number after each member row is its index. Rows 11 to 14 give 10, StateActive, as their
  // parent block, so a member inserted before that state shifts those references as well as the
  // indices sampled in the registration test.
  return {{"Perception", 132, "Node", nullptr, false, true}, {{"_tShowTacticalInfo", "truth", nullptr,
                  "control=button|name=Show Tactical Info|caption=Show Tactical Information|msg=command_debug_tactical_info", 3,
                  0x4114706au},
                 {"m_KnownEnemyStructList", "list(EnemyStruct)", nullptr, nullptr, 3},
                 {"m_eGroupSpottedTarget", e, nullptr, nullptr, 3, 0x72ff5fc5u},
                 {"m_tIsWayfindTargetReachable", "truth", nullptr, nullptr, 3, 0x8e196315u},
                 {"m_nTacticalUpdateTime", "number", "0.500000", "control=slider|min=0.01|max=10.0|caption=Tactical Info Update Timer", 3,
                  0x0faf9d99u},
                 {"m_eTarget", e, nullptr, nullptr, 3, 0x99046d8au},
                 {"m_tIsPrimaryAttacker", "truth", "false", nullptr, 3, 0x13cf489eu},
                 {"m_nClosestEnemyHeightDiff", "number", "-1.000000", nullptr, 3, 0x483e3c33u},
                 {"_eCharacterRoot", e, nullptr, nullptr, 0},
                 {"_eAIBrain", e, nullptr, nullptr, 0},
                 {"_nMemoryTime", "number", "1.000000", nullptr, 0, 0x668e0440u},
                 {"_SeenEnemyList", "list(AIAgentInfo)", nullptr, nullptr, 0, 0x9b213940u},
                 {"_eFakeTarget", e, nullptr, nullptr, 0},
                 {"_nQueryInterval", "number", "1.000000", nullptr, 0, 0x50540927u},
                 {"_nNextQuery", "number", "0.000000", nullptr, 0},
                 {"_tQueryPending", "truth", "false", nullptr, 0, 0x8badaccdu},
                 {"_nNextTacticalUpdate", "number", "-1.000000", nullptr, 0},
                 {"_tDebugKnownEnemy", "truth", nullptr, "control=button|msg=command_debug_known_enemy|caption=Show Known Enemies", 0},
                 {"_eForcedQueryCaller", e, nullptr, nullptr, 0, 0x10b81d77u},
                 {"_eForcedQueryRequest", e, nullptr, nullptr, 0, 0xf075e319u},
                 {"_vForcedQueryPos", "vector", nullptr, nullptr, 0, 0xc9b8199eu}}, {
              {"_root", EXPECT_ROOT, 3, {"iindex:integer", "i:integer", "i:integer", "iindex:integer"}, -1, 0, 132},  // 0
              {"command_get_target:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x89e4fb84u, 132},  // 1
              {"command_update_tactical_info", EXPECT_HANDLER, 3, {}, 0, 0x7f7dbc26u, 132},  // 2
              {"command_debug_tactical_info", EXPECT_HANDLER, 3, {}, 0, 0xb1b838b3u, 132},  // 3
              {"command_get_known_enemy_index(entity):integer", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:integer"}, 0, 0xaf1c562bu, 132},  // 4
              {"command_tactical_query(entity,integer):truth", EXPECT_HANDLER, 3, {"eTarget:Entity", "iBitmask:integer", "<return>:truth"}, 0, 0x10f98685u, 132},  // 5
              {"command_tactical_query_indexed(integer,integer):truth", EXPECT_HANDLER, 3, {"iIndex:integer", "iBitmask:integer", "<return>:truth"}, 0, 0xfbb3b216u, 132},  // 6
              {"command_character_placeholding_out(entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 0, 0x45118632u, 132},  // 7
              {"command_can_see_target_index(integer):truth", EXPECT_HANDLER, 3, {"iIndex:integer", "<return>:truth"}, 0, 0x16bec83eu, 132},  // 8
              {"command_can_see_target:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x01122e69u, 132},  // 9
              {"StateActive", EXPECT_STATE, 1, {}, -1, 0, 132},  // 10
              {"command_is_pos_reachable_result(truth)", EXPECT_HANDLER, 3, {"tIsReachable:truth"}, 10, 0x3b42f9c9u, 132},  // 11
              {"command_force_is_pos_reachable(entity,vector)", EXPECT_HANDLER, 3, {"eCaller:Entity", "vTargetPos:vector"}, 10, 0xf7c4dffau, 132},  // 12
              {"start_force_pos_reachable", EXPECT_HANDLER, 3, {}, 10, 0x29b9e480u, 132},  // 13
              {"command_force_pos_reachable_update", EXPECT_HANDLER, 3, {}, 10, 0x81476519u, 132},  // 14
              {"UpdateIsWayfindTargetReachable", EXPECT_FUNCTION, 1, {"iagenttype:integer", "vpos:vector"}, -1, 0, 132},  // 15
              {"UpdateKnownEnemies", EXPECT_FUNCTION, 1, {"i:integer", "ndelta:number", "etmp:EnemyStruct"}, -1, 0, 132},  // 16
              {"UpdateEnemyInfo", EXPECT_FUNCTION, 1, {"iIndex:integer", "<return>:truth"}, -1, 0, 132},  // 17
              {"AddNewKnownEnemies", EXPECT_FUNCTION, 1, {"tnewgroupofenemyspotted:truth", "i:integer", "k:integer", "k:integer"}, -1, 0, 132},  // 18
              {"KnownEnemyStructListErase", EXPECT_FUNCTION, 1, {"iIndex:integer"}, -1, 0, 132},  // 19
              {"GetKnownEnemyIndex", EXPECT_FUNCTION, 1, {"eEnemyCharacterRoot:Entity", "i:integer", "<return>:integer"}, -1, 0, 132},  // 20
              {"KnownEnemyStructListPushBack", EXPECT_FUNCTION, 1, {"eNewEnemyCharacterRoot:Entity", "enewwayfindentity:Entity", "e:EnemyStruct"}, -1, 0, 132},  // 21
              {"ShouldUpdateTacticalInfo", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, 132},  // 22
              {"UpdateTacticalInfo", EXPECT_FUNCTION, 1, {"i:integer"}, -1, 0, 132},  // 23
              {"UpdateTacticalInfoForEnemy", EXPECT_FUNCTION, 1, {"iKnownEnemyIndex:integer", "ibitmask:integer", "eenemy:Entity", "vtargetdir:vector", "vright:vector"}, -1, 0, 132},  // 24
              {"HasBit", EXPECT_FUNCTION, 1, {"iB1:integer", "iB2:integer", "<return>:truth"}, -1, 0, 132},  // 25
              {"DebugTacticalInfo", EXPECT_FUNCTION, 1, {"qorient:quaternion", "sindent:string", "i:integer", "s:string", "vorient:vector", "vright:vector", "vpos:vector"}, -1, 0, 132},  // 26
              {"init(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0, 0x658446feu, 132},  // 27
              {"command_debug_known_enemy", EXPECT_HANDLER, 3, {}, 0, 0xb6975ea3u, 132},  // 28
              {"ShowKnownEnemies", EXPECT_FUNCTION, 1, {"v:vector", "i:integer", ":integer", "etarget:Entity"}, -1, 0, 132},  // 29
          }};
}

// CheckRegisteredModule answers one line for each difference from the table, so an empty list
// means agreement. The checks after it read the script directly and do not lean on that
// comparison.
TEST_F(BrainPerceptionTest, BothRegisterAsTheirTablesSay) {
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(117));
  EXPECT_EQ(10, GetScriptByModuleIndex(117)->GetMemberCount());
  EXPECT_EQ(0u, GetScriptByModuleIndex(117)->GetFlags());
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(132));
  const Script* perception = GetScriptByModuleIndex(132);
  // An assertion that stops the test, because the sample below reaches up to index 29 and would
  // otherwise use members that are not there.
  ASSERT_EQ(30, perception->GetMemberCount());
  EXPECT_EQ(Script::kSecondFlag, perception->GetFlags());
  // A sample by index, taken at the start and end of the table and around StateActive. GetName
  // gives the bare name, without the argument types and return type that the table spells out.
  const struct {
    int index;
    const char* name;
    int access;
    uint32_t id;
  } members[] = {{0, "_root", 3, 0},          {1, "command_get_target", 3, 0x89e4fb84u},
                 {4, "command_get_known_enemy_index", 3, 0xaf1c562bu},
                 {9, "command_can_see_target", 3, 0x01122e69u}, {10, "StateActive", 1, 0},
                 {11, "command_is_pos_reachable_result", 3, 0x3b42f9c9u}, {14, "command_force_pos_reachable_update", 3, 0x81476519u},
                 {16, "UpdateKnownEnemies", 1, 0},  {20, "GetKnownEnemyIndex", 1, 0},  {25, "HasBit", 1, 0},
                 {27, "init", 3, 0x658446feu},      {28, "command_debug_known_enemy", 3, 0xb6975ea3u}, {29, "ShowKnownEnemies", 1, 0}};
  for (const auto& m : members) {
    SCOPED_TRACE(m.name);
    const ScriptMember* member = perception->GetMember(m.index);
    EXPECT_STREQ(m.name, member->GetName().CStr());
    EXPECT_EQ(m.access, member->GetAccess());
    // The root, the state and the plain functions have an id of 0 in the sample, which here means
    // that no message id is compared.
    if (m.id) {
      EXPECT_EQ(m.id, member->GetMessageId());
    }
  }
  // The forced-query members are answered inside StateActive only.
  EXPECT_EQ(10, perception->GetMember(11)->GetParentBlock());
  // init belongs to the root block, so it can be received before StateActive has begun; that is
  // how the perception gets started at all.
  EXPECT_EQ(0, perception->GetMember(27)->GetParentBlock());
}

// --- The brain.

TEST_F(BrainPerceptionTest, TheConeTargetIsTheBestScoredEnemyThatPassesEveryTest) {
  // The enemy aside stands at (1, 4.899), which is also 5 away, because 1 + 24 = 25. With equal
  // distances, the sideways offset alone makes it lose to the one ahead.
  const float d = 5.0f;
  Entity* ahead = Character("ahead", Vector(0, 0, d));
  Entity* aside = Character("aside", Vector(1.0f, 0, std::sqrt(d * d - 1.0f)));
  // Mirror images about the heading, both sqrt(17) away, so their scores are equal and the order
  // in the visible list decides.
  Entity* left = Character("left", Vector(-1.0f, 0, 4.0f));
  Entity* right = Character("right", Vector(1.0f, 0, 4.0f));
  Entity* behind = Character("behind", Vector(0, 0, -3.0f));
  Entity* near = Character("near", Vector(0, 0, 2.0f));
  // Exactly 4 away with no rounding, so a range of 4 tests the limit itself: an enemy at the range
  // is outside, and one at 4 with a range of 4.01 is inside.
  Entity* edge = Character("edge", Vector(0, 0, 4.0f));
  const float cone = kPi / 2.0f;
  struct Case {
    const char* what;
    std::vector<Entity*> visible;
    float cone, range;
    Entity* expected;
  };
  // The pairs with equal scores are run in both orders: whichever enemy is listed first wins, so a
  // later one must score strictly better to replace it.
  const Case cases[] = {
      {"equal distance: the one ahead", {aside, ahead}, cone, 10.0f, ahead},
      {"equal scores keep the brain's order", {left, right}, cone, 10.0f, left},
      {"equal scores keep the brain's order, reversed", {right, left}, cone, 10.0f, right},
      {"at the range: outside", {edge}, cone, 4.0f, nullptr},
      {"just inside the range", {edge}, cone, 4.01f, edge},
      {"behind, outside the cone", {behind}, cone, 10.0f, nullptr},
      {"a full cone admits all", {behind}, 2.0f * kPi, 10.0f, behind},
      {"none visible", {}, cone, 10.0f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled by hand because Visible takes a braced list and the cases hold vectors.
    Listed("testVisible").Clear();
    for (Entity* e : c.visible) Listed("testVisible").PushBack(EntityRef(Ref(e, "m_eAIBrain")));
    EXPECT_EQ(c.expected, Target(0.0f, c.cone, c.range));
  }
  // Each exclusion of the nearest enemy leaves the farther one.
  Visible({near, ahead});
  // The baseline for the exclusions: near, at 2, beats ahead, at 5. Each check below makes near
  // ineligible in one way and undoes it before the next, so a failure points to one rule.
  EXPECT_EQ(near, Target(0.0f, cone, 10.0f));
  EXPECT_EQ(ahead, Target(0.0f, cone, 10.0f, nullptr, {near}));
  Set(near, "testImmune", true);
  EXPECT_EQ(ahead, Target(0.0f, cone, 10.0f));
  Set(near, "testImmune", false);
  // The block comes from the AI world double and not from the character, so nothing on near itself
  // changes for this check.
  Set(m_world, "testBlocked", near);
  EXPECT_EQ(ahead, Target(0.0f, cone, 10.0f));
  Set(m_world, "testBlocked", static_cast<Entity*>(nullptr));
  // Disabling the capsule's node is enough to rule the character out, although it is alive and
  // still in the visible list.
  CastToNodeClass(Ref(near, "m_eCharacterPhysics"))->SetEnabled(false);
  EXPECT_EQ(ahead, Target(0.0f, cone, 10.0f));
  CastToNodeClass(Ref(near, "m_eCharacterPhysics"))->SetEnabled(true);
  Set(near, "m_nHealth", 0.0f);
  EXPECT_EQ(ahead, Target(0.0f, cone, 10.0f));
  // Near must be alive again for the must-have checks, where it has to win in the end; any health
  // above zero would serve here.
  Set(near, "m_nHealth", 50.0f);
  // A must-have attacker: only enemies attacking it, or that gave it up on
  // being dodged.
  Entity* victim = Character("victim", Vector(5, 0, 5));
  // Nobody attacks the victim yet, so both visible enemies fail the condition. The victim is not
  // in the visible list and cannot be the answer either.
  EXPECT_EQ(nullptr, Target(0.0f, cone, 10.0f, victim));
  Set(ahead, "m_eAttackTarget", victim);
  EXPECT_EQ(ahead, Target(0.0f, cone, 10.0f, victim));
  // Near has no attack target, only the dodge link, and that alone makes it count. It wins over
  // ahead because both now qualify and it is nearer.
  Set(near, "m_eDodgeEnemy", victim);
  EXPECT_EQ(near, Target(0.0f, cone, 10.0f, victim));
  // The empty-ignore form; the heading turns the cone.
  ValueCell cells[8] = {};
  // Cell 4 keeps its zeroes and so passes no must-have entity. A heading of kPi looks along -z,
  // which puts behind, at z = -3, inside the cone and near, at z = 2, outside it.
  CellTraits<float>::Write(cells + 1, kPi);
  CellTraits<float>::Write(cells + 2, cone);
  CellTraits<float>::Write(cells + 3, 10.0f);
  Visible({near, behind});
  Kit().Send(m_brain, "command_get_target_empty_ignore(number,number,number,entity):entity", cells);
  EXPECT_EQ(behind, CellTraits<EntityRef>::Read(cells).Get());
  // What the strict doubles noted during the test is gathered in this list, so it is compared
  // last, after all the calls have been made.
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(BrainPerceptionTest, TheTargetListsLeaveOutOnlyARagdollCapsuleOnce) {
  Entity* standing = Character("standing", Vector(0, 0, 3));
  Entity* ragdoll = Character("ragdoll", Vector(0, 0, 4));
  // The group of the capsule's actor is the one thing that makes this character a ragdoll here;
  // its health, its brain and its place in the visible list are like those of the other.
  Set(Ref(Ref(ragdoll, "m_eCharacterPhysics"), "actor"), "collisionGroup", 20);
  Visible({ragdoll, standing});
  EXPECT_EQ((std::vector<Entity*>{standing}), Targets("command_get_all_targets:list(entity)"));
  // The form without the exception keeps the ragdoll, and in the brain's order: it comes first as
  // it was listed, not sorted by distance.
  EXPECT_EQ((std::vector<Entity*>{ragdoll, standing}), Targets("command_get_all_targets_no_exception:list(entity)"));
  Kit().SendValues(m_brain, "command_activate");
  // The flags are registered with -1, so the 6 shows that command_activate really wrote them.
  EXPECT_EQ(6, (PropertyRef<int32_t>(m_brain, characteraibrain::kActiveFlags.GetModule(), characteraibrain::kActiveFlags.GetIndex()).Get()));
}

TEST_F(BrainPerceptionTest, TheReachabilityAnswerGoesToTheLastCallerOnlyAndARefusalIsAnsweredNextFrame) {
  Entity* first = m_kit->Make("TestCaller", "first");
  Entity* second = m_kit->Make("TestCaller", "second");
  // Both requests are passed on, hence two queries, but the brain remembers a single caller and
  // the second request replaces the first. The first caller gets no answer at all.
  Kit().SendValues(m_brain, "command_is_pos_reachable(entity,vector)", EntityRef(first), Vector(1, 0, 1));
  Kit().SendValues(m_brain, "command_is_pos_reachable(entity,vector)", EntityRef(second), Vector(2, 0, 2));
  EXPECT_EQ(2, Kit().Property<int32_t>(m_brain, "testQueries"));
  // A frame alone brings no answer: the scripted brain accepted the query, so the caller waits
  // until the result message arrives.
  m_kit->Step(kTick);
  EXPECT_TRUE(Answers(second).empty());
  // Delivering the answer also forgets the caller. That is why the next result, sent without a new
  // request, finds nobody to go to.
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", true);
  EXPECT_TRUE(Answers(first).empty());
  EXPECT_EQ((std::vector<int32_t>{1}), Answers(second));
  // An answer without a caller is dropped.
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", false);
  EXPECT_EQ((std::vector<int32_t>{1}), Answers(second));
  // A written brain on a node without a middleware entity refuses the
  // query: its caller hears false in a later frame (once), not at once.
  Entity* plain = Ref(Character("plain", Vector(0, 0, 0)), "m_eAIBrain");
  Kit().SendValues(plain, "command_is_pos_reachable(entity,vector)", EntityRef(first), Vector(1, 0, 1));
  EXPECT_TRUE(Answers(first).empty());
  // Two frames leave room for the delayed refusal, and the two after it show that it is not
  // repeated. The first caller had heard nothing before, so the single 0 comes from this refusal.
  m_kit->StepFrames(2, kTick);
  EXPECT_EQ((std::vector<int32_t>{0}), Answers(first));
  m_kit->StepFrames(2, kTick);
  EXPECT_EQ((std::vector<int32_t>{0}), Answers(first));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// --- The perception.

// The character under test with its recording handler (definition: the
// test's) and its perception; the perception is started by the handler's
// command_init and its start delay is over after one frame of 1.25 s.
class PerceptionTest : public BrainPerceptionTest {
protected:
  void SetUp() override {
    BrainPerceptionTest::SetUp();
    m_handler = m_kit->Make("RecordingHandler", "self handler", "Node", m_kit->Scene());
    // The perception is made as a child of the handler's node. No property set here links the two,
    // so this place in the tree is what ties them together when command_init reaches the handler.
    m_perception = m_kit->Make("Perception", "Perception", "Node", CastToNodeClass(m_handler));
    Set(m_self, "m_eBehaviorHandler", m_handler);
    Set(m_handler, "m_eAIDef", m_def);
  }
  // Changes to the character, such as another brain or agent type, have to be made before this
  // call if the start is to see them. The 1.25 s is longer than the longest start delay of 1.1 s,
  // so the state runs whatever delay was drawn.
  void Start() {
    Kit().SendValues(m_handler, "command_init(entity)", EntityRef(m_self));
    m_kit->Step(1.25f);
  }
  // A typed reference to one of the perception's own properties, found by module and index. It can
  // be read with Get and also assigned, which the tests use to set the target directly.
  template <typename T>
  PropertyRef<T> Var(const Perception::Property<T>& p) {
    return PropertyRef<T>(m_perception, p.GetModule(), p.GetIndex());
  }
  // Entries are in the perception's current order, which can change from frame to frame as the
  // list is sorted, so an index holds only until the next step.
  ScriptList<EnemyStruct> Known() { return Var(perception::kKnownEnemyStructList).Get(); }
  std::vector<Entity*> KnownEnemies() {
    std::vector<Entity*> out;
    const ScriptList<EnemyStruct> list = Known();
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]->eCharacterRoot().Get().Get());
    return out;
  }
  // The enemies reported to the handler as first sightings, in the order they were reported.
  std::vector<Entity*> Spotted() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_handler, "testSpotted");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  // Sends a message with the answer first and the arguments packed behind it, each taking as many
  // cells as its type needs. The argument types must match the signature exactly, hence the
  // EntityRef wrappers at the calls. The answer cell is not destroyed, so this suits plain values;
  // a list needs the care that Targets takes.
  template <typename T, typename... A>
  T Ask(const char* signature, const A&... args) {
    ValueCell cells[16] = {};
    // Arguments start behind the answer's own cells. The comma fold runs from left to right, so
    // each write is finished and the position moved on before the next argument is placed.
    int at = CellTraits<T>::kCells;
    ((CellTraits<A>::Write(cells + at, args), at += CellTraits<A>::kCells), ...);
    Kit().Send(m_perception, signature, cells);
    return CellTraits<T>::Read(cells);
  }
  // The query is sent with an empty mask and its answer dropped: it serves to make the perception
  // work out the enemy's bits anew, which are then read from its entry. The -1 stands for an enemy
  // that is not listed.
  int32_t Bits(Entity* enemy) {
    Ask<bool>("command_tactical_query(entity,integer):truth", EntityRef(enemy), 0);
    const ScriptList<EnemyStruct> list = Known();
    for (int32_t i = 0; i < list.Size(); ++i)
      if (list[i]->eCharacterRoot().Get().Get() == enemy) return list[i]->iTacticalInfo();
    return -1;
  }

  // Runs one of the perception's private plain functions, as its own code would.
  void CallFunction(const char* name) {
    // Zeroed cells are enough because the function called here takes no arguments and returns
    // nothing.
    ValueCell cells[4] = {};
    Kit().CallFunction(m_perception, name, cells);
  }

  Entity* m_handler = nullptr;
  Entity* m_perception = nullptr;
};

TEST_F(PerceptionTest, InitSetsTheBrainAndStartsTheStateThatDropsTheTargetWhenLeft) {
  Start();
  EXPECT_EQ(m_self, Ref(m_perception, "_eCharacterRoot"));
  EXPECT_EQ(m_brain, Ref(m_perception, "_eAIBrain"));
  // A half angle of 180 degrees makes the brain see all round, so enemies behind the character can
  // become known too.
  EXPECT_FLOAT_EQ(180.0f, Kit().Property<float>(m_brain, "maxVisibilityHalfAngleDeg"));
  // This flag turns true when the start delay is over, which the test of the seeded delays uses as
  // its signal.
  EXPECT_TRUE(Var(perception::kIsWayfindTargetReachable).Get());
  Entity* e = Character("e", Vector(0, 0, 3));
  // Set directly, past any choosing of targets, so the checks concern just the handler that
  // returns it and the state that clears it.
  Var(perception::kTarget) = EntityRef(e);
  EXPECT_EQ(e, Ask<EntityRef>("command_get_target:entity").Get());
  // A second init restarts the state: the target is dropped on leaving.
  Kit().SendValues(m_perception, "init(entity)", EntityRef(m_self));
  // The restart shows its effect in the following frame, so the check waits for one.
  m_kit->Step(kTick);
  EXPECT_EQ(nullptr, Var(perception::kTarget).Get().Get());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PerceptionTest, AnUnseenEnemyIsRememberedOneSecondAtItsLastPositionAndADeadOneGoesAtOnce) {
  Start();
  Entity* e = Character("e", Vector(0, 0, 3));
  Sees({e});
  m_kit->Step(kTick);
  ASSERT_EQ((std::vector<Entity*>{e}), KnownEnemies());
  // The enemy moves and drops out of sight before the next frame, so the perception has no chance
  // to see it at z = 6.
  Place(e, Vector(0, 0, 6));
  Sees({});
  // Two halves make exactly the memory time of 1.0 s, and the enemy is still known: forgetting
  // needs strictly more than that. The single tick further on brings 1.0078 s and removes it.
  m_kit->Step(0.5f);
  m_kit->Step(0.5f);
  ASSERT_EQ((std::vector<Entity*>{e}), KnownEnemies());
  // Still 3, the place where it was last seen, although the character has been at 6 for the whole
  // second.
  EXPECT_EQ(3.0f, Known()[0]->vPosition().Get().z);
  m_kit->Step(kTick);
  EXPECT_TRUE(KnownEnemies().empty());
  // Seen again, then dead: gone in the next frame.
  Sees({e});
  m_kit->Step(kTick);
  ASSERT_EQ((std::vector<Entity*>{e}), KnownEnemies());
  EXPECT_EQ(6.0f, Known()[0]->vPosition().Get().z);
  // The enemy stays in the seen list, so neither sight nor memory can account for its removal; a
  // health of zero is enough.
  Set(e, "m_nHealth", 0.0f);
  m_kit->Step(kTick);
  EXPECT_TRUE(KnownEnemies().empty());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PerceptionTest, OneBubblePassPerFrameAndAFirstSightingTellsTheHandlerOnce) {
  Start();
  Entity* far = Character("far", Vector(0, 0, 5));
  Entity* middle = Character("middle", Vector(0, 0, 3));
  Entity* close = Character("close", Vector(0, 0, 1));
  // Listed from far to near on purpose, so that the sorting has work to do in the frames that
  // follow.
  Sees({far, middle, close});
  m_kit->Step(kTick);
  // In the frame that adds them, the enemies keep the order in which they were seen; the sorting
  // pass does not yet show.
  EXPECT_EQ((std::vector<Entity*>{far, middle, close}), KnownEnemies());
  // Three enemies appear together but one report goes out, carrying the first one added.
  EXPECT_EQ((std::vector<Entity*>{far}), Spotted());
  EXPECT_EQ(1, Known()[0]->iFaction());
  m_kit->Step(kTick);
  // One pass from the back over the distances 5, 3, 1: 3 and 1 swap to give 5, 1, 3, then 5 and 1
  // swap to give 1, 5, 3. The nearest reaches the front in a single frame, while the rest may
  // still be out of order.
  EXPECT_EQ((std::vector<Entity*>{close, far, middle}), KnownEnemies());
  m_kit->Step(kTick);
  // The second pass turns 1, 5, 3 into 1, 3, 5. A pass running from the front would have given 3,
  // 1, 5 after the first frame.
  EXPECT_EQ((std::vector<Entity*>{close, middle, far}), KnownEnemies());
  Entity* later = Character("later", Vector(0, 0, 9));
  Sees({far, middle, close, later});
  m_kit->Step(kTick);
  EXPECT_EQ(4u, KnownEnemies().size());
  // The newcomer joins enemies that are already known, so the handler is not told again.
  EXPECT_EQ((std::vector<Entity*>{far}), Spotted());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PerceptionTest, TheClosestHeightDifferenceIsTheSmallestOrAMarker) {
  Start();
  // The value before any enemy is known; the perception has already been running, so this is not
  // just an unstarted object.
  EXPECT_EQ(perception::kNoEnemyHeightDiff, Var(perception::kClosestEnemyHeightDiff).Get());
  Entity* high = Character("high", Vector(0, 2, 3));
  Entity* low = Character("low", Vector(0, -0.5f, 4));
  Sees({high});
  // Two frames: the first puts the enemy on the list, the second runs the update over a list that
  // already holds it.
  m_kit->Step(kTick);
  m_kit->Step(kTick);
  EXPECT_FLOAT_EQ(2.0f, Var(perception::kClosestEnemyHeightDiff).Get());
  Sees({high, low});
  m_kit->Step(kTick);
  m_kit->Step(kTick);
  // The low enemy is at -0.5, so the difference is taken without its sign, and 0.5 is smaller than
  // the 2 of the high one.
  EXPECT_FLOAT_EQ(0.5f, Var(perception::kClosestEnemyHeightDiff).Get());
  // The enemies die one after the other, so that the list empties in a known frame: the one in
  // which high is removed.
  Set(low, "m_nHealth", 0.0f);
  m_kit->Step(kTick);
  Set(high, "m_nHealth", 0.0f);
  m_kit->Step(kTick);
  // Losing the last enemy gives a marker of its own for that frame, and the next frame without
  // enemies goes back to the ordinary one. Code that reads the height has to expect both besides
  // real differences.
  EXPECT_EQ(perception::kLostEnemyHeightDiff, Var(perception::kClosestEnemyHeightDiff).Get());
  m_kit->Step(kTick);
  EXPECT_EQ(perception::kNoEnemyHeightDiff, Var(perception::kClosestEnemyHeightDiff).Get());
}

TEST_F(PerceptionTest, TacticalBitsCarryOneOfEachPairAsTheEnemyStands) {
  using namespace perception;
  Start();
  // The enemy has to be on the list before its bits can be asked for. It stays in the seen list
  // for the whole test, so each step below takes over its new position.
  Entity* e = Character("e", Vector(0, 0, 1.5f));
  Sees({e});
  m_kit->Step(kTick);
  struct Case {
    const char* what;
    Vector at;
    bool stunned, prone;
    float health;
    bool target, attacking;
    int32_t bits;
  };
  // The bits shared by the cases with an enemy that is neither stunned nor prone nor the target.
  // The sums work like a bitwise or as long as no bit is added twice.
  const int32_t common = kIsNotStunned + kIsNotProne + kIsNotStunnedOrProne + kNotCurrentTarget;
  // The limits and ties are part of the cases. At 3 the enemy is outside melee, 2.5 is inside
  // melee but outside attack distance. Straight ahead or behind, with no sideways offset, counts
  // as left; at a right angle, with no forward part, counts as rear. kIsNotStunnedOrProne is
  // absent only when both hold, so the enemy that is just stunned still carries it.
  const Case cases[] = {
      {"at the melee distance", Vector(0, 0, 3), false, false, 100, false, false,
       kOutsideMeleeRange + common + kPlacementFront + kPlacementLeft},
      {"inside melee and attack distance", Vector(0, 0, 1.5f), false, false, 100, false, false,
       kWithinMeleeRange + kWithinAttackRange + common + kPlacementFront + kPlacementLeft},
      {"inside melee distance only", Vector(0, 0, 2.5f), false, false, 100, false, false,
       kWithinMeleeRange + common + kPlacementFront + kPlacementLeft},
      {"stunned and prone", Vector(0, 0, 1.5f), true, true, 100, false, false,
       kWithinMeleeRange + kWithinAttackRange + kIsStunned + kIsProne + kNotCurrentTarget + kPlacementFront + kPlacementLeft},
      {"stunned only", Vector(0, 0, 1.5f), true, false, 100, false, false,
       kWithinMeleeRange + kWithinAttackRange + kIsStunned + kIsNotProne + kIsNotStunnedOrProne + kNotCurrentTarget +
           kPlacementFront + kPlacementLeft},
      {"at a right angle to the face, to the right", Vector(1.5f, 0, 0), false, false, 100, false, false,
       kWithinMeleeRange + kWithinAttackRange + common + kPlacementRear + kPlacementRight},
      {"behind", Vector(0, 0, -1.5f), false, false, 100, false, false,
       kWithinMeleeRange + kWithinAttackRange + common + kPlacementRear + kPlacementLeft},
      {"weak current target attacking me", Vector(0, 0, 1.5f), false, false, 30, true, true,
       kIsAttackingMe + kWithinMeleeRange + kWithinAttackRange + kIsNotStunned + kIsNotProne + kIsNotStunnedOrProne +
           kCurrentTarget + kLowHealth + kPlacementFront + kPlacementLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place(e, c.at);
    // The step comes first because the bits use the stored position, which changes in a frame. The
    // states set after it are read when Bits asks for fresh bits, so they need no frame.
    m_kit->Step(kTick);
    Set(e, "testStunned", c.stunned);
    Set(e, "testProne", c.prone);
    Set(e, "m_nHealth", c.health);
    Var(kTarget) = EntityRef(c.target ? e : nullptr);
    Set(m_orchestrator, "orchestratorDoubleAttacker", c.attacking ? e : nullptr);
    // The attacker counts as attacking this character because the victim is m_self; in cases
    // without an attack the attacker is empty and the victim alone sets no bit.
    Set(m_orchestrator, "orchestratorDoubleVictim", m_self);
    EXPECT_EQ(c.bits, Bits(e));
  }
  // A query answers from fresh bits; the indexed one from the stored bits.
  Var(kTarget) = EntityRef();
  Set(m_orchestrator, "orchestratorDoubleAttacker", static_cast<Entity*>(nullptr));
  Set(e, "m_nHealth", 100.0f);
  Place(e, Vector(0, 0, 2.5f));
  m_kit->Step(kTick);
  // At 2.5 ahead both bits of the mask are set, so this query also stores them for the indexed
  // ones below.
  EXPECT_TRUE(Ask<bool>("command_tactical_query(entity,integer):truth", EntityRef(e), kWithinMeleeRange + kPlacementFront));
  Place(e, Vector(0, 0, -2.5f));
  m_kit->Step(kTick);
  // The enemy now stands behind, but the frame has not renewed its bits, so index 0 answers from
  // the front position.
  EXPECT_TRUE(Ask<bool>("command_tactical_query_indexed(integer,integer):truth", 0, kWithinMeleeRange + kPlacementFront));
  // Still within melee distance but no longer in front, and the answer is false: a query needs all
  // the bits of its mask, not just one.
  EXPECT_FALSE(Ask<bool>("command_tactical_query(entity,integer):truth", EntityRef(e), kWithinMeleeRange + kPlacementFront));
  // The same question that was true a moment ago: the query by entity wrote its fresh bits into
  // the entry, so the indexed form now sees them.
  EXPECT_FALSE(Ask<bool>("command_tactical_query_indexed(integer,integer):truth", 0, kWithinMeleeRange + kPlacementFront));
  // One enemy is listed, so index 1 is past the end. An empty mask asks for nothing, and the
  // answer is false all the same, as it is below for an entity that is no known enemy.
  EXPECT_FALSE(Ask<bool>("command_tactical_query_indexed(integer,integer):truth", 1, 0));
  EXPECT_FALSE(Ask<bool>("command_tactical_query(entity,integer):truth", EntityRef(m_def), 0));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// The debug views draw only arrows on the annotator: the tactical view one
// thin green arrow from each enemy attacking the character to it; the known
// enemies' view one from above the character to above each known enemy, red
// for the current target and blue for the others.
TEST_F(PerceptionTest, TheDebugViewsDrawTheirArrows) {
  using namespace perception;
  Start();
  Entity* a = Character("a", Vector(0, 0, 1.5f));
  Entity* b = Character("b", Vector(2, 0, 0));
  // Off the origin, so that an arrow drawn from the origin instead of from the character would be
  // noticed.
  Place(m_self, Vector(1, 0, -1));
  Sees({a, b});
  // Just one frame: b is nearer (1.41 against 2.69), and a further sorting pass would move it
  // before a and change the order of the arrows expected below.
  m_kit->Step(kTick);
  ASSERT_EQ((std::vector<Entity*>{a, b}), KnownEnemies());
  Set(m_orchestrator, "orchestratorDoubleAttacker", b);
  Set(m_orchestrator, "orchestratorDoubleVictim", m_self);
  Bits(a);
  Bits(b);
  // Makes sure of the starting point: the attack bit is set for b and not for a, so a missing or
  // extra arrow is the fault of the drawing and not of the bits.
  ASSERT_NE(0, Bits(b) & kIsAttackingMe);
  ASSERT_EQ(0, Bits(a) & kIsAttackingMe);
  const Vector self(1, 0, -1);
  const Vector up(0, 1, 0);
  struct Drawn {
    Vector tail, tip, colour;
    float diameter;
  };
  // Compares with everything drawn since the start of the test, so want has to grow along with the
  // views. Positions allow for rounding, while a colour has to match exactly.
  auto expect = [&](const std::vector<Drawn>& want, const std::string& what) {
    const std::vector<GameModuleKit::DrawnArrow> got = m_kit->DrawnArrows();
    // This leaves just the lambda, but it must come first: the loop below indexes got by the size
    // of want.
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string one = what + " " + std::to_string(i);
      EXPECT_EQ("perception", got[i].channel) << one;
      EXPECT_NEAR(0.0f, (want[i].tail - got[i].tail).Length(), 1e-4f) << one << " tail";
      EXPECT_NEAR(0.0f, (want[i].tip - got[i].tip).Length(), 1e-4f) << one << " tip";
      EXPECT_NEAR(0.0f, (want[i].colour - got[i].colour).Length(), 0.0f) << one << " colour";
      EXPECT_NEAR(want[i].diameter, got[i].diameter, 1e-6f) << one << " diameter";
    }
  };
  Kit().SendValues(m_perception, "command_debug_tactical_info");
  std::vector<Drawn> want = {{Vector(2, 0, 0), self, Vector(0, 1, 0), 0.01f}};
  expect(want, "tactical view");
  Var(kTarget) = EntityRef(b);
  CallFunction("ShowKnownEnemies");
  // Added behind the tactical arrow, which is still on record. The order is that of the known
  // list: a in blue, then b, now the target, in red.
  want.push_back({self + up, Vector(0, 0, 1.5f) + up, Vector(0, 0, 1), 0.05f});
  want.push_back({self + up, Vector(2, 0, 0) + up, Vector(1, 0, 0), 0.05f});
  expect(want, "known enemies");
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PerceptionTest, AForcedQueryIsAnsweredToItsCallerAndAWaitingOneGoesNext) {
  Set(m_brain, "agentType", 3);  // wandering: no regular queries
  Start();
  Entity* first = m_kit->Make("TestCaller", "first");
  Entity* second = m_kit->Make("TestCaller", "second");
  Kit().SendValues(m_perception, "command_force_is_pos_reachable(entity,vector)", EntityRef(first), Vector(1, 0, 1));
  // The query goes out within the call, without waiting for a frame. That the count is 1 also
  // shows that no regular query was sent during the start.
  EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "testQueries"));
  EXPECT_TRUE(Var(perception::kQueryPending).Get());
  // With one query in flight, this request is stored and not sent, so the count stays at 1.
  Kit().SendValues(m_perception, "command_force_is_pos_reachable(entity,vector)", EntityRef(second), Vector(2, 0, 2));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "testQueries"));
  m_kit->Step(kTick);
  // The brain passes the result to the perception, which answers the first caller and sends the
  // waiting request in the same call. The count is therefore 2 with no frame in between, and the
  // pending flag stays true for the new query.
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", true);
  EXPECT_EQ((std::vector<int32_t>{1}), Answers(first));
  EXPECT_TRUE(Answers(second).empty());
  EXPECT_EQ(2, Kit().Property<int32_t>(m_brain, "testQueries"));
  EXPECT_TRUE(Var(perception::kQueryPending).Get());
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", false);
  EXPECT_EQ((std::vector<int32_t>{0}), Answers(second));
  EXPECT_EQ((std::vector<int32_t>{1}), Answers(first));
  // With nobody waiting, the second answer ends the pending state. Its false is also kept as the
  // perception's own reachability.
  EXPECT_FALSE(Var(perception::kQueryPending).Get());
  EXPECT_FALSE(Var(perception::kIsWayfindTargetReachable).Get());
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(PerceptionTest, TheRegularQueryRunsOncePerIntervalWithOneInFlight) {
  Start();
  // Idle without a target: one query (of the zero position) at the start.
  EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "testQueries"));
  // The interval of 1 s has passed, but the first query is still unanswered, so no second one is
  // sent.
  m_kit->Step(1.5f);
  EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "testQueries"));
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", false);
  EXPECT_FALSE(Var(perception::kIsWayfindTargetReachable).Get());
  // The pass that found the query in flight set the next one a second on.
  m_kit->Step(1.0f);
  // The next time was set to 1.5 + 1.0 = 2.5 s after the start. At exactly 2.5 s nothing is sent
  // yet; the query goes out one tick later.
  EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "testQueries"));
  m_kit->Step(kTick);
  EXPECT_EQ(2, Kit().Property<int32_t>(m_brain, "testQueries"));
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", true);
  // Half an interval after the second query and with its answer in, nothing is due. This makes the
  // forced update below the only reason for the third.
  m_kit->Step(0.5f);
  EXPECT_EQ(2, Kit().Property<int32_t>(m_brain, "testQueries"));
  // Forced to update: the next pass queries at once.
  Kit().SendValues(m_perception, "command_force_pos_reachable_update");
  m_kit->Step(kTick);
  EXPECT_EQ(3, Kit().Property<int32_t>(m_brain, "testQueries"));
  // Another mode than idle, goto or follow: unreachable, no query.
  Kit().SendValues(m_brain, "IsPosReachableResult(truth)", true);
  Set(m_brain, "agentType", 4);
  m_kit->Step(2.0f);
  EXPECT_FALSE(Var(perception::kIsWayfindTargetReachable).Get());
  EXPECT_EQ(3, Kit().Property<int32_t>(m_brain, "testQueries"));
}

TEST_F(PerceptionTest, SeededStartDelaysFallBetweenATenthAndOneAndATenthSeconds) {
  std::vector<float> delays;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Entity* perception = m_kit->Make("Perception", ("perception " + std::to_string(seed)).c_str(), "Node", m_kit->Scene());
    // Seeded just before init, since the delay is drawn after this point; making the entity cannot
    // use up a number of the seeded sequence.
    m_kit->Seed(seed);
    Kit().SendValues(perception, "init(entity)", EntityRef(m_self));
    PropertyRef<bool> started(perception, perception::kIsWayfindTargetReachable.GetModule(),
                              perception::kIsWayfindTargetReachable.GetIndex());
    float waited = 0.0f;
    // A frame of no length lets the state begin, so that the waiting below counts from there.
    m_kit->Step(0.0f);
    // The bound of 2 s ends the loop if the flag is not set; the upper check below then fails and
    // the test does not hang.
    while (!started.Get() && waited < 2.0f) {
      m_kit->Step(kTick);
      waited += kTick;
    }
    // The delay is measured in whole ticks, so each limit is widened by one tick.
    EXPECT_LE(0.1f - kTick, waited);
    EXPECT_GT(1.1f + kTick, waited);
    delays.push_back(waited);
    // The perception stays in the scene while the next seed is measured, so it is given an empty
    // character before going on.
    Kit().SendValues(perception, "init(entity)", EntityRef());
  }
  std::sort(delays.begin(), delays.end());
  // The shortest and longest delays must differ by more than four ticks, 0.03125 s, so a delay
  // that ignored the seed would fail even though it lay within the limits.
  EXPECT_LT(delays.front() + 4 * kTick, delays.back());
}

// The index of a character neither listed nor hostile is -1: nothing is
// overwritten, erased or reported in its name; indices outside the list
// answer false.
TEST_F(PerceptionTest, AStrangerHasNoIndexAndIndicesOutsideTheListAnswerFalse) {
  Start();
  // Already in order of distance, so the sorting passes leave them alone and the indices 0, 1 and
  // 2 hold for the whole test.
  Entity* a = Character("a", Vector(0, 0, 1));
  Entity* b = Character("b", Vector(0, 0, 2));
  Entity* c = Character("c", Vector(0, 0, 3));
  Entity* stranger = Character("stranger", Vector(0, 0, 4));
  Sees({a, b, c});
  m_kit->Step(kTick);
  ASSERT_EQ(3u, KnownEnemies().size());
  // Switched off after the three are listed: they stay known, while the stranger is now neither
  // listed nor hostile.
  Set(m_brain, "testHostile", false);
  EXPECT_EQ(-1, Ask<int32_t>("command_get_known_enemy_index(entity):integer", EntityRef(stranger)));
  EXPECT_EQ(1, Ask<int32_t>("command_get_known_enemy_index(entity):integer", EntityRef(b)));
  // With an index of -1 there is nothing to erase, and the list must come through unchanged, its
  // last and first entries included.
  Kit().SendValues(m_perception, "command_character_placeholding_out(entity)", EntityRef(stranger));
  EXPECT_EQ((std::vector<Entity*>{a, b, c}), KnownEnemies());
  Var(perception::kTarget) = EntityRef(stranger);
  EXPECT_FALSE(Ask<bool>("command_can_see_target:truth"));
  Var(perception::kTarget) = EntityRef(c);
  EXPECT_TRUE(Ask<bool>("command_can_see_target:truth"));
  // Just below the list, its size of 3 as the first index past the end, and one far beyond; index
  // 2 after it is the last that counts.
  for (int32_t index : {-1, 3, 100}) EXPECT_FALSE(Ask<bool>("command_can_see_target_index(integer):truth", index)) << index;
  EXPECT_TRUE(Ask<bool>("command_can_see_target_index(integer):truth", 2));
  // A listed character leaving play goes; the current target tells the
  // orchestrator.
  Kit().SendValues(m_perception, "command_character_placeholding_out(entity)", EntityRef(c));
  EXPECT_EQ((std::vector<Entity*>{a, b}), KnownEnemies());
  // Exactly one report: c was the current target when it left, and the stranger's leaving earlier
  // sent none.
  EXPECT_EQ(1, Kit().Property<int32_t>(m_orchestrator, "orchestratorDoubleRemoved"));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

// A brain without a middleware entity refuses every query; its perception
// hears false from the brain's task and goes on querying each interval.
TEST_F(PerceptionTest, RefusedQueriesAreAnsweredFalseAndTheQueriesGoOn) {
  Entity* plain = Ref(Character("plain", Vector(0, 0, 0)), "m_eAIBrain");
  // Swapped before Start, because init takes the brain from the character and would otherwise keep
  // the scripted one, which accepts queries.
  Set(m_self, "m_eAIBrain", plain);
  Start();
  for (int interval = 0; interval < 3; ++interval) {
    SCOPED_TRACE(interval);
    m_kit->Step(kTick);
    // The refusal has to clear the pending flag as a real answer does. If it stayed set, the
    // perception would wait for that answer and send no further regular query.
    EXPECT_FALSE(Var(perception::kQueryPending).Get());
    EXPECT_FALSE(Var(perception::kIsWayfindTargetReachable).Get());
    // Set back to true by hand, so that the false found in the next round must come from a new
    // refusal and not be left over from this one.
    Var(perception::kIsWayfindTargetReachable) = true;
    m_kit->Step(1.0f);
  }
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

}  // namespace brainperceptiontest
