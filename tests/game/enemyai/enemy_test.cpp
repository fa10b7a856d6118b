// Enemy (347): its registration; set-up with the eight children and the
// definition; update pacing; the state switch; the state choice, one row per
// rule; speech; forced states and follow-pivot requests; the reaction ring.
// The characters are written CharacterRoots (a test type derived from it
// keeps the breadcrumb values the state choice reads), the handler is the
// written BehaviorHandler, the definition the written EnemyDef, the brain the
// written CharacterAIBrain, the groups the written GroupManager's, the
// perception the written Perception (never started: its target and known
// enemies set by the test; what it sees is the answer of the kit's
// ScriptedBrain node); the AI world, orchestrator, speech and the basic
// children are the kit's doubles (the children derive from the written
// Behavior); the attack, leader, return and follow-pivot children are the
// written ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/enemy_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/assetkit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace enemytest {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// Binary-exact frames, so that game times compare exactly.
const float kTick = 0.03125f;
const int kBreadcrumbRootIndex = 600;
const int kSetStateMember = 41;
const int kShouldUpdateMember = 40;
const float kEngagement = 4.0f;
// The kit's scripted brain and its neighbours.
const int kFixtureTypes = 610;
// The perception's group-spotted target (no name hash gives its id).
const uint32_t kGroupSpottedTargetId = 0x72ff5fc5u;

// A character that keeps a breadcrumb (the written CharacterRoot does not yet).
struct BreadcrumbRoot : ScriptModule<BreadcrumbRoot, CharacterRoot> {};
const BreadcrumbRoot::Property<float> kBreadcrumbTimer{"m_nBreadcrumbTimer:number", "-1.000000", nullptr, 3};
const BreadcrumbRoot::Property<Vector> kBreadcrumbPosition{"m_vBreadcrumbPosition:vector", nullptr, nullptr, 3};
Script* RegisterBreadcrumbRoot(int index) {
  return RegisterScriptModule<BreadcrumbRoot>(
      ScriptModuleHeader("BreadcrumbRoot", index).Base("PivotNode").Parent("CharacterRoot"), {});
}

class EnemyTest : public ::testing::Test {
public:  // the rows of the state-choice table set the fixture up

  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseWrittenBrain(*m_kit);
    characterrootdoubles::UseWrittenPerception(*m_kit);
    characterrootdoubles::UseWrittenGroups(*m_kit);
    characterrootdoubles::UseGameAIDoubles(*m_kit);
    // What reaches the written Perception is logged beside the body's.
    characterrootdoubles::LogDeliveriesTo(*m_kit, {"CharacterPhysics", "CharacterVisual", "AnimationCtrlVG", "Perception"});
    behaviordoubles::UseEnemyChildDoubles(*m_kit, DoublesForTheBasics());
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterBreadcrumbRoot(kBreadcrumbRootIndex));
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(kFixtureTypes));
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    Set(m_orchestrator, "m_nEngagementDist", kEngagement);
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    m_groups = m_kit->Make("GroupManager", "groups");
    Set(m_kit->Library(27), "g_eGroupManager", m_groups);
    m_def = m_kit->Make("EnemyDef", "definition");
    m_hero = Character("hero", Vector(0.0f, 0.0f, 20.0f), 0);
    m_enemy = Character("enemy", Vector(0.0f, 0.0f, 0.0f), 2);
    m_behavior = MakeBehavior(m_enemy, "perception");
    m_perception = Ref(Ref(m_enemy, "m_eBehaviorHandler"), "m_ePerception");
    Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef(m_hero);
    characterrootdoubles::SetPerceptionTarget(m_perception, m_hero);
    // Its last reachability query found the target reachable.
    characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, true);
  }
  void TearDown() override {
    m_kit.reset();
    characterrootdoubles::ClearAll();
  }
  virtual bool DoublesForTheBasics() const { return true; }

  ScriptKit& Kit() { return m_kit->Kit(); }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }
  Entity* Ref(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  // A character in play with its own character definition (its type, faction 1).
  Entity* Character(const std::string& name, const Vector& at, int32_t type) {
    Entity* def = m_kit->Make("CharacterDef", (name + " def").c_str());
    Set(def, "m_icharactertype", type);
    Set(def, "m_iFaction", 1);
    Set(def, "m_eAIDef", m_def);
    Entity* root = m_kit->Make("BreadcrumbRoot", name.c_str(), "PivotNode", m_kit->Scene());
    EXPECT_TRUE(def && root);
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_eCharacterDef", def);
    Set(root, "_iCharacterType", type);
    Set(root, "m_iStateOfMind", 1);
    return root;
  }
  // The enemy behaviour of a character, under its handler, initialised. Its
  // written Perception (never started: the test writes its target and known
  // enemies) works out its tactical bits from the characters and looks
  // through the kit's scripted brain, which sees the brains of its
  // "testSees" list.
  Entity* MakeBehavior(Entity* character, const std::string& perceptionName) {
    const std::string name = character->GetName();
    Entity* handler = m_kit->Make("BehaviorHandler", (name + " handler").c_str(), "Node", m_kit->Scene());
    Entity* perception = m_kit->Make("Perception", perceptionName.c_str(), "Node", CastToNodeClass(handler));
    Set(perception, "_eAIBrain", m_kit->Make("ScriptedBrain", (perceptionName + " brain").c_str(), "AIBrainNode"));
    Set(perception, "_eCharacterRoot", character);
    Set(handler, "m_ePerception", perception);
    Set(handler, "m_eCharacterRoot", character);
    Set(character, "m_eBehaviorHandler", handler);
    Entity* behavior = m_kit->Make("Enemy", (name + " behavior").c_str(), "Node", CastToNodeClass(handler));
    EXPECT_TRUE(behavior);
    Kit().SendValues(behavior, "command_init(entity)", EntityRef(character));
    return behavior;
  }
  // A new group folder of the written GroupManager holding the characters,
  // in order (each leaves the group it was in).
  Entity* Group(const std::vector<Entity*>& members) {
    const std::string name = "group " + std::to_string(++m_groupCount);
    Entity* folder = m_kit->Make("CharacterGroup", name.c_str(), "Folder", m_kit->Scene());
    for (Entity* member : members) EXPECT_LE(0, characterrootdoubles::JoinGroup(*m_kit, m_groups, folder, member));
    return folder;
  }
  Entity* PerceptionOf(Entity* character) { return Ref(Ref(character, "m_eBehaviorHandler"), "m_ePerception"); }
  // The perception's entry for the character, added when it knows it not.
  void Known(Entity* perception, Entity* character) {
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(perception, "m_KnownEnemyStructList");
    for (int32_t i = 0; i < known.Size(); ++i)
      if (known[i]->eCharacterRoot().Get().Get() == character) return;
    ScriptFunctionLocal<EnemyStruct> entry;
    entry->eCharacterRoot() = EntityRef(character);
    entry->vPosition() = Kit().Property<Vector>(character, "worldPos");
    known.PushBack(entry.Get());
  }
  // Whether the perception sees the character: a known enemy whose brain
  // its brain's node sees (or not).
  void Sees(Entity* perception, Entity* character, bool sees) {
    Known(perception, character);
    Entity* brain = Ref(character, "m_eAIBrain");
    if (!brain) {
      brain = m_kit->Make("ScriptedBrain", (std::string(character->GetName()) + " brain").c_str(), "AIBrainNode");
      Set(character, "m_eAIBrain", brain);
    }
    const ScriptList<EntityRef> seen = Kit().Property<ScriptList<EntityRef>>(Ref(perception, "_eAIBrain"), "testSees");
    const int32_t at = seen.Find(EntityRef(brain));
    if (sees && at < 0) seen.PushBack(EntityRef(brain));
    if (!sees && at >= 0) seen.Erase(at);
  }
  // The target a group mate passed on (declared by its table id).
  Entity* GroupSpotted(Entity* perception) {
    ValueCell cells[kMaxValueCells] = {};
    ReadPropertyById(perception, kGroupSpottedTargetId, cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  }
  void SetGroupSpotted(Entity* perception, Entity* target) {
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(target));
    WritePropertyById(perception, kGroupSpottedTargetId, cells);
  }
  int32_t State() { return Get<int32_t>(m_behavior, "_iState"); }
  float Now() { return WorldLibGameTime(); }
  // Focus, then past the 1.0 s start; from then on only forced updates evaluate.
  void Activate() {
    Set(m_behavior, "_nUpdateInterval", 1000.0f);
    Kit().Send(m_behavior, "command_got_focus");
    m_kit->StepFrames(40, kTick);
  }
  // One forced evaluation, its switch and the frame after.
  int32_t Evaluate() {
    Kit().Send(m_behavior, "command_force_update");
    m_kit->StepFrames(2, kTick);
    return State();
  }
  Lines Said() { return characterrootdoubles::LogOf({"command_add_speak_event_based_on_enum"}); }
  Lines ChildLines(const std::string& message) {
    Lines lines;
    for (const std::string& line : Log())
      if (line.find(": " + message + "(") != std::string::npos && line.find("perception") != 0 && line.find("speak") != 0)
        lines.push_back(line);
    return lines;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_orchestrator = nullptr;
  Entity* m_groups = nullptr;
  int m_groupCount = 0;
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_behavior = nullptr;
  Entity* m_perception = nullptr;
};

// --- Registration.

// Behavior's 24 members (those the enemy gives bodies of its own owned by
// it), then its own 18.
std::vector<ExpectedMember> EnemyMembers() {
  const int m = 347;
  std::vector<ExpectedMember> members =
      BehaviorMembers(m, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                      {"i:integer", "iattno:integer", "eaidef:Entity", "iatt:integer", "i:integer", "tmatches:truth",
                       "enewtarget:Entity", "n:number", "prefix:string", "s:string", "i:integer", "iindex:integer"});
  members[2].messageId = 0x79b12316u;
  members[8].messageId = 0x0283ced6u;
  members[11].params = {"ePivot:Entity", "nDistance:number", "tAlignToZAxis:truth"};
  members[11].messageId = 0xccff32b7u;
  members[12].messageId = 0x701ff5cbu;
  members[13].messageId = 0xb420c019u;
  members[23].messageId = 0x286b9e96u;
  const std::vector<ExpectedMember> own = {
      {"ClearReactHistory", EXPECT_FUNCTION, 1, {}, -1, 0, m},
      {"command_hit_by(characterdamagestruct)", EXPECT_HANDLER, 3, {"damStruct:CharacterDamageStruct"}, 0, 0xe0afb30eu, m},
      {"command_set_forced_state(integer,integer)", EXPECT_HANDLER, 3, {"iEnemyState:integer", "iStopCriteria:integer"}, 0,
       0x857ed8adu, m},
      {"command_set_forced_state_time(number)", EXPECT_HANDLER, 3, {"nTime:number"}, 0, 0xe35c498cu, m},
      {"command_has_forced_state:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x5a3007f3u, m},
      {"command_get_forced_state:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x0bdf8ef7u, m},
      {"command_forced_state_is(integer):truth", EXPECT_HANDLER, 3, {"iState:integer", "<return>:truth"}, 0, 0x59cb00acu, m},
      {"command_got_up", EXPECT_HANDLER, 3, {}, 0, 0x860fbd5du, m},
      {"command_leaving_combat_zone", EXPECT_HANDLER, 3, {}, 0, 0x7f9a9940u, m},
      {"command_entering_combat_zone", EXPECT_HANDLER, 3, {}, 0, 0xd2de900fu, m},
      {"command_dont_move_while_animation_runs(number)", EXPECT_HANDLER, 3, {"nDurationSec:number"}, 0, 0x469f109du, m},
      {"StateActive", EXPECT_STATE, 1,
       {"enewtarget:Entity", "tcanseetarget:truth", "egrouplist:list(Entity)", "egroupmember:Entity",
        "tiswithinengagementdistance:truth", "_forinlistvarindex0_:integer", "ispeakid:integer", "iwantedstate:integer"},
       -1, 0, m},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 35, 0x7b0a5557u, m},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 35, 0x6d6d1d70u, m},
      // The eighth local holds the hang-back decision (the tables leave it unnamed).
      {"Evaluate", EXPECT_STATE, 1,
       {"treachable:truth", "nbreadcrumbmovekilltimer:number", "damstruct:CharacterDamageStruct", "n:number", "n:number",
        "iwantedstate:integer", "etarget:Entity", "thangback:truth", "ndist:number", "tmoveallowed:truth",
        "<return>:integer"},
       -1, 0, m},
      {"command_is_pos_reachable_result(truth)", EXPECT_HANDLER, 3, {"tIsReachable:truth"}, 38, 0x3b42f9c9u, m},
      {"ShouldUpdate:truth", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, m},
      {"SetState(integer)", EXPECT_FUNCTION, 1, {"iNewState:integer", "tforcechange:truth"}, -1, 0, m},
  };
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

REGISTRATION_TABLE(347) {
  const char* e = "Entity";
  return {{"Enemy", 347, "Node", "Behavior", false, true}, {{"m_eCharacterRoot", e, nullptr, nullptr, 3},
                                        {"m_ePerception", e, nullptr, nullptr, 3},
                                        {"m_eBehaviorHandler", e, nullptr, nullptr, 3},
                                        {"m_eAIBrain", e, nullptr, nullptr, 3},
                                        {"_ForcedState", "ForcedStateData", nullptr, nullptr, 3},
                                        {"_tLeavingCombatZone", "truth", nullptr, nullptr, 3},
                                        {"_nForceReturnTime", "number", nullptr, nullptr, 3},
                                        {"_tEngagementSpeak", "truth", "false", nullptr, 0},
                                        {"_tCommunicateTarget", "truth", "false", nullptr, 0},
                                        {"_tFirstTargetSpeak", "truth", "false", nullptr, 0},
                                        {"_nTargetLockUntil", "number", nullptr, nullptr, 0},
                                        {"_iState", "integer", "1", nullptr, 0},
                                        {"_tClearHitHistoryOnHit", "truth", nullptr, nullptr, 0},
                                        {"_eChaseBehavior", e, nullptr, nullptr, 0},
                                        {"_eIdleBehavior", e, nullptr, nullptr, 0},
                                        {"_eAttackBehavior", e, nullptr, nullptr, 0},
                                        {"_eCurrentBehavior", e, nullptr, nullptr, 0},
                                        {"_eFollowPivotBehavior", e, nullptr, nullptr, 0},
                                        {"_eBrainlessAutotargetBehavior", e, nullptr, nullptr, 0},
                                        {"_eHangBackBehavior", e, nullptr, nullptr, 0},
                                        {"_eLeaderBehavior", e, nullptr, nullptr, 0},
                                        {"_eReturnToCombatZone", e, nullptr, nullptr, 0},
                                        {"_nHangBackTime", "number", "-1.000000", nullptr, 0},
                                        {"_tForceUpdate", "truth", nullptr, nullptr, 0},
                                        {"_nHitTime", "number", nullptr, nullptr, 0},
                                        {"_nUpdateTimer", "number", "-1.000000", nullptr, 0},
                                        {"_nUpdateInterval", "number", "0.062500", nullptr, 0},
                                        {"_tHitHistoryReady", "truth", "false", nullptr, 0},
                                        {"_tSpareFlag", "truth", "false", nullptr, 0},
                                        {"_iHitHistory", "list(integer)", nullptr, nullptr, 0},
                                        {"_nLastReactTime", "number", nullptr, nullptr, 0},
                                        {"_iHitHistoryIndex", "integer", nullptr, nullptr, 0}},
          EnemyMembers()};
}

TEST_F(EnemyTest, RegistersItsVariablesAndMembersAfterBehaviorsAndPassesTheChecker) {
  const Script* script = GetScriptByModuleIndex(347);
  ASSERT_NE(nullptr, script);
  EXPECT_EQ(Lines(), CheckRegisteredModule(347));
  EXPECT_EQ(Lines(), CheckBehaviorRule(script));
  ASSERT_EQ(42, script->GetMemberCount());
  EXPECT_EQ(Script::kSecondFlag, script->GetFlags() & Script::kSecondFlag);
  // The root's twelve working cells.
  EXPECT_EQ(12, script->GetMember(0)->GetParamCount());
  const struct {
    int index;
    const char* name;
    int access;
    uint32_t id;
    int block;
  } members[] = {
      {1, "command_init", 3, 0x5cb2e0ffu, 0},               {3, "command_got_focus", 3, 0x07b149fcu, 0},
      {4, "command_lost_focus", 3, 0x7b0a5557u, 0},         {5, "command_react_to_attack", 3, 0xb646e249u, 0},
      {6, "command_when_attacked", 3, 0xf17c19edu, 0},      {7, "command_is_behavior_running", 3, 0x6d6d1d70u, 0},
      {9, "command_force_update", 3, 0x048a1885u, 0},       {10, "command_force_step_back", 3, 0xba809460u, 0},
      {11, "command_set_follow_pivot", 3, 0xccff32b7u, 0},  {13, "command_stop_forced_state", 3, 0xb420c019u, 0},
      {15, "command_fill_debug_view", 3, 0xc5b7befbu, 0},   {24, "ClearReactHistory", 1, 0, -1},
      {25, "command_hit_by", 3, 0xe0afb30eu, 0},            {26, "command_set_forced_state", 3, 0x857ed8adu, 0},
      {27, "command_set_forced_state_time", 3, 0xe35c498cu, 0}, {28, "command_has_forced_state", 3, 0x5a3007f3u, 0},
      {29, "command_get_forced_state", 3, 0x0bdf8ef7u, 0},  {30, "command_forced_state_is", 3, 0x59cb00acu, 0},
      {31, "command_got_up", 3, 0x860fbd5du, 0},            {32, "command_leaving_combat_zone", 3, 0x7f9a9940u, 0},
      {33, "command_entering_combat_zone", 3, 0xd2de900fu, 0}, {34, "command_dont_move_while_animation_runs", 3, 0x469f109du, 0},
      {35, "StateActive", 1, 0, -1},                        {36, "command_lost_focus", 3, 0x7b0a5557u, 35},
      {37, "command_is_behavior_running", 3, 0x6d6d1d70u, 35}, {38, "Evaluate", 1, 0, -1},
      {39, "command_is_pos_reachable_result", 3, 0x3b42f9c9u, 38}, {40, "ShouldUpdate", 1, 0, -1},
      {41, "SetState", 1, 0, -1},
  };
  for (const auto& m : members) {
    SCOPED_TRACE(m.name);
    const ScriptMember* member = script->GetMember(m.index);
    EXPECT_STREQ(m.name, member->GetName().CStr());
    EXPECT_EQ(m.access, member->GetAccess());
    if (m.id) {
      EXPECT_EQ(m.id, member->GetMessageId());
    }
    if (m.block >= 0) {
      EXPECT_EQ(m.block, member->GetParentBlock());
    }
  }
  // StateActive's eight locals, Evaluate's ten and its integer result, SetState's parameter and local.
  EXPECT_EQ(8, script->GetMember(35)->GetParamCount());
  EXPECT_EQ(11, script->GetMember(38)->GetParamCount());
  EXPECT_EQ(2, script->GetMember(41)->GetParamCount());
}

// --- Set-up.

TEST_F(EnemyTest, InitCreatesTheEightChildrenInOrderAndLeavesTheEnemyInactive) {
  Lines inits;
  for (const std::string& line : Log())
    if (line.find(": command_init(enemy)") != std::string::npos) inits.push_back(line.substr(0, line.find(':')));
  // The doubles log their set-up; the written attack, leader, return and
  // follow-pivot children do not.
  EXPECT_EQ(Lines({"BehaviorIdle", "BehaviorBrainlessAutotarget", "ChaseEnemy", "hangback"}),
            inits);
  // The attack child is the written AttackEnemy, made between the chase and
  // the hang-back, with its two movement children under it.
  Entity* attack = Ref(m_behavior, "_eAttackBehavior");
  ASSERT_NE(nullptr, attack);
  EXPECT_EQ(GetScriptByModuleIndex(344), attack->GetType()->GetScript());
  EXPECT_LT(Ref(m_behavior, "_eChaseBehavior")->GetSessionID(), attack->GetSessionID());
  EXPECT_LT(attack->GetSessionID(), Ref(m_behavior, "_eHangBackBehavior")->GetSessionID());
  for (const char* sub : {"_eCircleTargetBehavior", "_eSecondaryAttackBehavior"}) {
    Entity* child = Ref(attack, sub);
    ASSERT_NE(nullptr, child) << sub;
    EXPECT_EQ(attack, static_cast<Entity*>(CastToNodeClass(child)->GetParent())) << sub;
    EXPECT_EQ(m_enemy, Ref(child, "m_eCharacterRoot")) << sub;
  }
  // The last child is the written FollowPivotBehavior, told its character too.
  Entity* follow = Ref(m_behavior, "_eFollowPivotBehavior");
  ASSERT_NE(nullptr, follow);
  EXPECT_STREQ("FollowPivotBehavior", follow->GetType()->GetScript()->GetName().CStr());
  EXPECT_EQ(m_enemy, Ref(follow, "m_eCharacterRoot"));
  const char* slots[] = {"_eIdleBehavior", "_eBrainlessAutotargetBehavior", "_eChaseBehavior", "_eAttackBehavior",
                         "_eHangBackBehavior", "_eLeaderBehavior", "_eReturnToCombatZone", "_eFollowPivotBehavior"};
  for (const char* slot : slots) {
    Entity* child = Ref(m_behavior, slot);
    ASSERT_NE(nullptr, child) << slot;
    EXPECT_EQ(m_behavior, static_cast<Entity*>(CastToNodeClass(child)->GetParent())) << slot;
    // Each child ran Behavior's own set-up.
    EXPECT_EQ(m_enemy, Ref(child, "m_eCharacterRoot")) << slot;
  }
  EXPECT_EQ(enemy::kInactive, State());
  EXPECT_EQ(nullptr, Ref(m_behavior, "_eCurrentBehavior"));
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(m_behavior, "_nForceReturnTime"));
  EXPECT_EQ(Lines(), ChildLines("command_got_focus"));
}

TEST_F(EnemyTest, TheDefinitionComesFromTheListByTypeOrFromTheCharacterDefinition) {
  // AILib's list is empty: the character definition's own (a sound fall-back).
  EXPECT_EQ(m_def, Ref(Ref(m_enemy, "m_eBehaviorHandler"), "m_eAIDef"));
  // Type 2 inside the list: that entry.
  Entity* listed = m_kit->Make("EnemyDef", "listed");
  const ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList");
  defs.Resize(3);
  defs[2] = EntityRef(listed);
  Entity* second = Character("second", Vector(5.0f, 0.0f, 0.0f), 2);
  MakeBehavior(second, "second perception");
  EXPECT_EQ(listed, Ref(Ref(second, "m_eBehaviorHandler"), "m_eAIDef"));
  // A type beyond the list: the fall-back again.
  Entity* third = Character("third", Vector(6.0f, 0.0f, 0.0f), 7);
  MakeBehavior(third, "third perception");
  EXPECT_EQ(m_def, Ref(Ref(third, "m_eBehaviorHandler"), "m_eAIDef"));
}

TEST_F(EnemyTest, SeededIntervalsLieFromTheBaseToBelowBasePlusTheSpread) {
  std::set<float> seen;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    m_kit->Seed(seed);
    Entity* character = Character("seeded " + std::to_string(seed), Vector(0.0f, 0.0f, 1.0f), 2);
    const float interval = Get<float>(MakeBehavior(character, "seeded perception " + std::to_string(seed)), "_nUpdateInterval");
    EXPECT_GE(interval, 0.0625f);
    EXPECT_LT(interval, 0.1625f);
    seen.insert(interval);
  }
  EXPECT_GT(seen.size(), 12u);
}

// --- Pacing and switching.

TEST_F(EnemyTest, ShouldUpdateAnswersFirstThenEveryIntervalReArmedToTheFullInterval) {
  Set(m_behavior, "_nUpdateInterval", 0.1f);
  m_kit->Step(0.0625f);
  EXPECT_TRUE(CallScriptMember<bool>(m_behavior, kShouldUpdateMember));
  EXPECT_FLOAT_EQ(0.1f, Get<float>(m_behavior, "_nUpdateTimer"));
  m_kit->Step(0.0625f);
  EXPECT_FALSE(CallScriptMember<bool>(m_behavior, kShouldUpdateMember));
  m_kit->Step(0.0625f);
  // Overshot by 0.025: the timer holds the full interval, not 0.075.
  EXPECT_TRUE(CallScriptMember<bool>(m_behavior, kShouldUpdateMember));
  EXPECT_FLOAT_EQ(0.1f, Get<float>(m_behavior, "_nUpdateTimer"));
  // A forced update answers once.
  Kit().Send(m_behavior, "command_force_update");
  m_kit->Step(0.0625f);
  EXPECT_TRUE(CallScriptMember<bool>(m_behavior, kShouldUpdateMember));
  EXPECT_FALSE(Get<bool>(m_behavior, "_tForceUpdate"));
  m_kit->Step(0.0f);
  EXPECT_FALSE(CallScriptMember<bool>(m_behavior, kShouldUpdateMember));
}

TEST_F(EnemyTest, SetStateKeepsARunningChildAndRestartsAStoppedOne) {
  Entity* chase = Ref(m_behavior, "_eChaseBehavior");
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kChasing));
  EXPECT_EQ(Lines({"ChaseEnemy: command_got_focus()"}), ChildLines("command_got_focus"));
  EXPECT_EQ(chase, Ref(m_behavior, "_eCurrentBehavior"));
  Log().clear();
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kChasing));
  EXPECT_EQ(Lines(), ChildLines("command_got_focus"));
  EXPECT_EQ(Lines(), ChildLines("command_lost_focus"));
  // The child stopped by itself: the same state restarts it.
  behaviordoubles::SetRunning(*m_kit, chase, false);
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kChasing));
  EXPECT_EQ(Lines({"ChaseEnemy: command_lost_focus()", "ChaseEnemy: command_got_focus()"}),
            characterrootdoubles::LogOf({"command_lost_focus", "command_got_focus"}));
  EXPECT_TRUE(behaviordoubles::IsRunning(*m_kit, chase));
  // Another state moves the focus; NO_STATE leaves none.
  Log().clear();
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kHangBack));
  EXPECT_EQ(Lines({"ChaseEnemy: command_lost_focus()", "hangback: command_got_focus()"}),
            characterrootdoubles::LogOf({"command_lost_focus", "command_got_focus"}));
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kNoState));
  EXPECT_EQ(nullptr, Ref(m_behavior, "_eCurrentBehavior"));
  EXPECT_EQ(enemy::kNoState, State());
}

// --- The state choice, one row per rule.

TEST_F(EnemyTest, EachRuleOfTheStateChoiceDecidesInItsOrder) {
  Activate();
  // Idling on focus; the first pass after the 1.0 s start chases the far hero.
  ASSERT_EQ(Lines({"BehaviorIdle: command_got_focus()", "ChaseEnemy: command_got_focus()"}), ChildLines("command_got_focus"));
  struct Row {
    const char* rule;
    void (*setUp)(EnemyTest&);
    int32_t expected;
  };
  // The hero stands 20 m off (beyond twice the engagement distance).
  const Row rows[] = {
      {"2 a dead enemy is inactive before a recent hit",
       [](EnemyTest& t) {
         t.Set(t.m_enemy, "m_nHealth", 0.0f);
         t.Set(t.m_behavior, "_nHitTime", t.Now() - 0.0625f);
       },
       enemy::kInactive},
      {"3 a hit 0.19 s ago beats a forced order",
       [](EnemyTest& t) {
         t.Kit().SendValues(t.m_behavior, "command_set_forced_state(integer,integer)", int32_t(enemy::kHangBack), int32_t(2));
         t.Kit().SendValues(t.m_behavior, "command_set_forced_state_time(number)", 30.0f);
         t.Set(t.m_behavior, "_nHitTime", t.Now() + kTick - 0.1875f);  // 0.1875 s before the next frame
       },
       enemy::kBrainlessAutotarget},
      {"4 stunned after the hang-back time idles", [](EnemyTest& t) { t.Set(t.m_enemy, "_nStunTimeLeft", 5.0f); },
       enemy::kIdling},
      {"4 stunned while hanging back goes on to the distance rules",
       [](EnemyTest& t) {
         t.Set(t.m_enemy, "_nStunTimeLeft", 5.0f);
         t.Set(t.m_behavior, "_nHangBackTime", t.Now() + 5.0f);
       },
       enemy::kChasing},
      {"5 a forced order wins at the next pass",
       [](EnemyTest& t) {
         t.Kit().SendValues(t.m_behavior, "command_set_forced_state(integer,integer)", int32_t(enemy::kHangBack), int32_t(2));
         t.Kit().SendValues(t.m_behavior, "command_set_forced_state_time(number)", 30.0f);
       },
       enemy::kHangBack},
      {"10 passive and leaving the zone returns",
       [](EnemyTest& t) {
         t.Set(t.m_enemy, "m_iStateOfMind", 0);
         t.Kit().Send(t.m_behavior, "command_leaving_combat_zone");
       },
       enemy::kReturnToCombatZone},
      {"10 passive idles", [](EnemyTest& t) { t.Set(t.m_enemy, "m_iStateOfMind", 0); }, enemy::kIdling},
      {"11 aggressive and leaving returns, the target within melee reach, while the return child runs with its preconditions",
       [](EnemyTest& t) {
         t.Set(t.m_hero, "worldPos", Vector(0.0f, 0.0f, 3.5f));
         t.Kit().Send(t.m_behavior, "command_leaving_combat_zone");
         // The written return child runs: its group has a combat zone and a
         // return position far from the enemy.
         Entity* group = t.Group({t.m_enemy});
         t.Set(group, "m_ezonetrigger", t.m_kit->MakeNode("PivotNode", "zone", t.m_kit->Scene()));
         t.Set(group, "m_vreturnposition", Vector(0.0f, 0.0f, -30.0f));
         Entity* back = t.Ref(t.m_behavior, "_eReturnToCombatZone");
         t.Kit().Send(back, "command_got_focus");
         t.m_kit->StepFrames(2, kTick);
       },
       enemy::kReturnToCombatZone},
      {"11 the same with the return child idle attacks",
       [](EnemyTest& t) {
         t.Set(t.m_hero, "worldPos", Vector(0.0f, 0.0f, 3.5f));
         t.Kit().Send(t.m_behavior, "command_leaving_combat_zone");
       },
       enemy::kAttacking},
      {"12 no target idles", [](EnemyTest&) { Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef(); },
       enemy::kIdling},
      {"13 leaving with the target beyond melee distance returns",
       [](EnemyTest& t) { t.Kit().Send(t.m_behavior, "command_leaving_combat_zone"); }, enemy::kReturnToCombatZone},
      {"15 no target of the perception idles",
       [](EnemyTest& t) { characterrootdoubles::SetPerceptionTarget(t.m_perception, nullptr); }, enemy::kIdling},
      {"16 wounded with two attackers hangs back",
       [](EnemyTest& t) {
         t.Set(t.m_enemy, "m_nHealth", 10.0f);
         Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 2;
       },
       enemy::kHangBack},
      {"16 wounded alone fights on", [](EnemyTest& t) { t.Set(t.m_enemy, "m_nHealth", 10.0f); }, enemy::kChasing},
      {"16 no hang-back in the definition",
       [](EnemyTest& t) {
         t.Set(t.m_enemy, "m_nHealth", 10.0f);
         t.Set(t.m_def, "m_tHasHangback", false);
         Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 2;
       },
       enemy::kChasing},
      {"18 beyond twice the engagement distance chases", [](EnemyTest&) {}, enemy::kChasing},
      {"19 within the engagement distance attacks",
       [](EnemyTest& t) { t.Set(t.m_hero, "worldPos", Vector(0.0f, 0.0f, 3.5f)); }, enemy::kAttacking},
      {"19 at exactly the engagement distance does not attack",
       [](EnemyTest& t) { t.Set(t.m_hero, "worldPos", Vector(0.0f, 0.0f, kEngagement)); }, enemy::kChasing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    // Back to a plain aggressive enemy in the middle of idling.
    Set(m_enemy, "m_nHealth", 100.0f);
    Set(m_enemy, "m_iStateOfMind", 1);
    Set(m_enemy, "_nStunTimeLeft", 0.0f);
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 20.0f));
    Set(m_def, "m_tHasHangback", true);
    Set(m_behavior, "_nHitTime", -100.0f);
    Set(m_behavior, "_nHangBackTime", -1.0f);
    Kit().Send(m_behavior, "command_stop_forced_state");
    Kit().Send(m_behavior, "command_entering_combat_zone");
    Kit().Send(Ref(m_behavior, "_eReturnToCombatZone"), "command_lost_focus");
    Set(m_enemy, "m_iGroupID", -1);
    Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef(m_hero);
    characterrootdoubles::SetPerceptionTarget(m_perception, m_hero);
    Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = 1;
    CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kIdling));
    row.setUp(*this);
    EXPECT_EQ(row.expected, Evaluate());
  }
}

TEST_F(EnemyTest, AtExactlyTwiceTheEngagementDistanceAnAttackerThatMayNotMoveStaysAttacking) {
  Activate();
  Set(m_orchestrator, "_iPrevFrameCounter", 6);  // not below "max 2ndary runners" (6)
  Set(m_enemy, "_nPrefMoveSpeed", 0.0f);
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  // Rule 18 takes only what lies beyond; rule 21 keeps the attacker.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f * kEngagement));
  EXPECT_EQ(enemy::kAttacking, Evaluate());
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 6.0f));
  EXPECT_EQ(enemy::kAttacking, Evaluate());
  // Moving: it chases again; beyond twice the distance it chases anyway.
  Set(m_enemy, "_nPrefMoveSpeed", 0.5f);
  EXPECT_EQ(enemy::kChasing, Evaluate());
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  Set(m_enemy, "_nPrefMoveSpeed", 0.0f);
  Set(m_orchestrator, "_iPrevFrameCounter", 5);
  EXPECT_EQ(enemy::kChasing, Evaluate());
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  Set(m_orchestrator, "_iPrevFrameCounter", 6);
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 2.0f * kEngagement + 0.5f));
  EXPECT_EQ(enemy::kChasing, Evaluate());
}

TEST_F(EnemyTest, AStuckAggressiveEnemyPlacedInactiveIsKilledEveryFrameAfterTenSeconds) {
  Activate();
  Set(m_enemy, "_tStartActivated", false);
  Set(m_enemy, "m_vBreadcrumbPosition", Vector(3.0f, 0.0f, 0.0f));
  Set(m_enemy, "m_nBreadcrumbTimer", Now() - 3.0f);
  Kit().Send(m_behavior, "command_force_update");
  m_kit->StepFrames(4, kTick);
  // Walking: idling, steered towards the breadcrumb at full speed.
  EXPECT_EQ(enemy::kIdling, State());
  EXPECT_GE(Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)"), 2);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_enemy, "_nPrefMoveSpeed"));
  EXPECT_EQ(0, Kit().CountReceived(m_enemy, "command_uberkill"));
  m_kit->StepFrames(9 * 32, kTick);
  EXPECT_EQ(0, Kit().CountReceived(m_enemy, "command_uberkill"));
  m_kit->StepFrames(40, kTick);
  const int kills = Kit().CountReceived(m_enemy, "command_uberkill");
  EXPECT_GE(kills, 2);
  EXPECT_EQ(kills, Kit().CountReceived(m_enemy, "command_give_damage(CharacterDamageStruct):truth"));
  EXPECT_LE(Get<float>(m_enemy, "m_nHealth"), 0.0f);
  // The real character takes the kill again each frame while the walk lasts.
  m_kit->StepFrames(3, kTick);
  EXPECT_EQ(kills + 3, Kit().CountReceived(m_enemy, "command_uberkill"));
  // The walk ends: the character stops, and the dead enemy is inactive.
  Set(m_enemy, "m_nBreadcrumbTimer", -1.0f);
  m_kit->StepFrames(2, kTick);
  EXPECT_FLOAT_EQ(0.0f, Get<float>(m_enemy, "_nPrefMoveSpeed"));
  EXPECT_EQ(enemy::kInactive, Evaluate());
}

TEST_F(EnemyTest, AStuckEnemyPlacedActivatedWalksOnWithoutEnd) {
  Activate();
  Set(m_enemy, "m_nBreadcrumbTimer", Now() - 3.0f);
  Kit().Send(m_behavior, "command_force_update");
  m_kit->StepFrames(12 * 32, kTick);
  EXPECT_EQ(0, Kit().CountReceived(m_enemy, "command_uberkill"));
  EXPECT_GT(Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)"), 300);
  EXPECT_FLOAT_EQ(100.0f, Get<float>(m_enemy, "m_nHealth"));
  // A passive enemy never walks.
  Set(m_enemy, "m_nBreadcrumbTimer", -1.0f);
  m_kit->StepFrames(2, kTick);
  Set(m_enemy, "m_iStateOfMind", 0);
  Set(m_enemy, "m_nBreadcrumbTimer", Now() - 3.0f);
  const int moves = Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)");
  EXPECT_EQ(enemy::kIdling, Evaluate());
  m_kit->StepFrames(10, kTick);
  EXPECT_EQ(moves, Kit().CountReceived(m_enemy, "command_set_movement(number,number,number)"));
}

TEST_F(EnemyTest, AnUnreachableTargetWaitsForTheAnswerOrTwoSeconds) {
  Activate();
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  Set(m_hero, "m_vBreadcrumbPosition", Vector(1.0f, 0.0f, 19.0f));
  Kit().Send(m_behavior, "command_force_update");
  m_kit->StepFrames(4, kTick);
  EXPECT_EQ(Lines({"perception: command_force_is_pos_reachable(enemy behavior,(1,0,19))"}),
            characterrootdoubles::LogOf({"command_force_is_pos_reachable"}));
  // Waiting: the state stays.
  m_kit->StepFrames(10, kTick);
  EXPECT_EQ(enemy::kAttacking, State());
  // The answer ends the sleep in its frame.
  Kit().SendValues(m_behavior, "command_is_pos_reachable_result(truth)", true);
  m_kit->Step(kTick);
  EXPECT_EQ(enemy::kChasing, State());
  // Unanswered: idling at 2.0 s, not before.
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  Kit().Send(m_behavior, "command_force_update");
  m_kit->StepFrames(4 + 60, kTick);
  EXPECT_EQ(enemy::kAttacking, State());
  m_kit->StepFrames(6, kTick);
  EXPECT_EQ(enemy::kIdling, State());
}

// --- Speech.

TEST_F(EnemyTest, TheEngagementLineIsConsideredOnlyOnTheFirstSwitchToAttacking) {
  Sees(m_perception, m_hero, false);
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  EXPECT_TRUE(Get<bool>(m_behavior, "_tEngagementSpeak"));
  Sees(m_perception, m_hero, true);
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kChasing));
  CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  EXPECT_EQ(Lines(), Said());
  // Another enemy that sees its target says it once.
  Entity* other = Character("other", Vector(2.0f, 0.0f, 0.0f), 2);
  Entity* behavior = MakeBehavior(other, "other perception");
  characterrootdoubles::SetPerceptionTarget(PerceptionOf(other), m_hero);
  Sees(PerceptionOf(other), m_hero, true);
  CallScriptMember<void>(behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  CallScriptMember<void>(behavior, kSetStateMember, static_cast<int32_t>(enemy::kChasing));
  CallScriptMember<void>(behavior, kSetStateMember, static_cast<int32_t>(enemy::kAttacking));
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(5,2,other)"}), Said());
}

TEST_F(EnemyTest, TheGroupCallComesOnceWithAMateAndNoMemberNearTheTargetThenNoTaunt) {
  Entity* mate = Character("mate", Vector(-2.0f, 0.0f, 0.0f), 2);
  MakeBehavior(mate, "mate perception");
  Answers<bool>()["orchestrator.command_change_target"] = true;
  Sees(m_perception, m_hero, true);
  // Turned away from the target (no taunt) and alone: no call.
  Set(m_enemy, "m_nFaceHeading", 3.14159265f);
  Group({m_enemy});
  Activate();
  m_kit->StepFrames(2, kTick);
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_add_speak_event_based_on_enum"}));
  // A mate near the target: no call.
  Group({m_enemy, mate});
  Set(mate, "worldPos", Vector(0.0f, 0.0f, 18.0f));
  Set(m_behavior, "_nTargetLockUntil", -1.0f);
  Evaluate();
  EXPECT_FALSE(Get<bool>(m_behavior, "_tCommunicateTarget"));
  // Both far: one call, 4 or 18 by the draw; never again, and no taunt after
  // it, though the enemy now faces its target.
  Set(mate, "worldPos", Vector(-2.0f, 0.0f, 0.0f));
  Set(m_behavior, "_nTargetLockUntil", -1.0f);
  Evaluate();
  Set(m_enemy, "m_nFaceHeading", 0.0f);
  for (int pass = 0; pass < 4; ++pass) {
    Set(m_behavior, "_nTargetLockUntil", -1.0f);
    Evaluate();
  }
  const Lines said = Said();
  ASSERT_EQ(1u, said.size());
  EXPECT_TRUE(said[0] == "speak: command_add_speak_event_based_on_enum(4,2,enemy)" ||
              said[0] == "speak: command_add_speak_event_based_on_enum(18,2,enemy)")
      << said[0];
  EXPECT_TRUE(Get<bool>(m_behavior, "_tFirstTargetSpeak"));
  // The mate, which knows no enemy, was given the target.
  EXPECT_EQ(m_hero, GroupSpotted(PerceptionOf(mate)));
}

TEST_F(EnemyTest, AnEnemyAloneTauntsTheTargetItFacesOnceAndNotATargetPassedOn) {
  Answers<bool>()["orchestrator.command_change_target"] = true;
  Group({m_enemy});
  Activate();
  for (int pass = 0; pass < 3; ++pass) {
    Set(m_behavior, "_nTargetLockUntil", -1.0f);
    Evaluate();
  }
  EXPECT_EQ(Lines({"speak: command_add_speak_event_based_on_enum(20,2,enemy)"}), Said());
  EXPECT_TRUE(Get<bool>(m_behavior, "_tFirstTargetSpeak"));
  EXPECT_FALSE(Get<bool>(m_behavior, "_tCommunicateTarget"));
  // A target a group mate passed on: no taunt.
  Entity* other = Character("other", Vector(0.0f, 0.0f, 1.0f), 2);
  Entity* behavior = MakeBehavior(other, "perception");
  characterrootdoubles::SetPerceptionTarget(PerceptionOf(other), m_hero);
  SetGroupSpotted(PerceptionOf(other), m_hero);
  Log().clear();
  Group({other});
  m_behavior = behavior;
  Activate();
  EXPECT_EQ(Lines(), Said());
}

TEST_F(EnemyTest, SeededDrawsReachTheHeroLinesAndTheGenericLine) {
  std::set<std::string> lines[2];
  Answers<bool>()["orchestrator.command_change_target"] = true;
  Entity* heroes[2] = {m_hero, Character("brannock", Vector(0.0f, 0.0f, 20.0f), 1)};
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    for (int type = 0; type < 2; ++type) {
      Log().clear();
      m_kit->Seed(seed * 2 + type);
      const std::string name = "caller " + std::to_string(seed) + "-" + std::to_string(type);
      Entity* caller = Character(name, Vector(0.0f, 0.0f, 0.0f), 2);
      m_behavior = MakeBehavior(caller, "perception");
      characterrootdoubles::SetPerceptionTarget(PerceptionOf(caller), heroes[type]);
      Group({caller, m_enemy});
      Activate();
      const Lines said = Said();
      ASSERT_EQ(1u, said.size());
      lines[type].insert(said[0].substr(said[0].find('(') + 1, 2));
    }
  }
  EXPECT_EQ(std::set<std::string>({"4,", "18"}), lines[0]);
  EXPECT_EQ(std::set<std::string>({"4,", "19"}), lines[1]);
}

TEST_F(EnemyTest, GettingUpTauntsOnlyAHeroTarget) {
  const struct {
    int32_t type;
    const char* line;
  } cases[] = {{0, "speak: command_add_speak_event_based_on_enum(22,2,enemy)"},
               {1, "speak: command_add_speak_event_based_on_enum(23,2,enemy)"},
               {2, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Log().clear();
    Entity* target = Character("target " + std::to_string(c.type), Vector(0.0f, 0.0f, 5.0f), c.type);
    Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef(target);
    Kit().Send(m_behavior, "command_got_up");
    EXPECT_EQ(c.line ? Lines({c.line}) : Lines(), Said());
  }
  Log().clear();
  Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef();
  Kit().Send(m_behavior, "command_got_up");
  EXPECT_EQ(Lines(), Said());
}

TEST_F(EnemyTest, LeavingTheZoneForcesTheReturnAfterTenSecondsAndEnteringEndsIt) {
  Activate();
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 3.5f));  // within melee and engagement distance
  ASSERT_EQ(enemy::kAttacking, Evaluate());
  Log().clear();
  Kit().Send(m_behavior, "command_leaving_combat_zone");
  EXPECT_EQ(1, Kit().CountReceived(Ref(m_behavior, "_eAttackBehavior"), "command_leaving_combat_zone"));
  EXPECT_TRUE(Get<bool>(m_behavior, "_tLeavingCombatZone"));
  EXPECT_FLOAT_EQ(Now() + 10.0f, Get<float>(m_behavior, "_nForceReturnTime"));
  // Aggressive, near its target, the return child idle: it fights on until the 10 s are over.
  m_kit->StepFrames(9 * 32, kTick);
  EXPECT_EQ(enemy::kAttacking, Evaluate());
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_force_return"}));
  m_kit->StepFrames(32, kTick);
  Entity* back = Ref(m_behavior, "_eReturnToCombatZone");
  EXPECT_EQ(0, Kit().CountReceived(back, "command_force_return"));
  EXPECT_EQ(enemy::kReturnToCombatZone, Evaluate());
  EXPECT_EQ(1, Kit().CountReceived(back, "command_force_return"));
  EXPECT_EQ(back, Ref(m_behavior, "_eCurrentBehavior"));
  // Back in the zone: the order is gone and the current child hears of it.
  Kit().Send(m_behavior, "command_entering_combat_zone");
  EXPECT_EQ(1, Kit().CountReceived(back, "command_entering_combat_zone"));
  EXPECT_FALSE(Get<bool>(m_behavior, "_tLeavingCombatZone"));
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(m_behavior, "_nForceReturnTime"));
  EXPECT_EQ(enemy::kAttacking, Evaluate());
}

TEST_F(EnemyTest, AnAttackLocksTheTargetAndTellsTheCurrentChild) {
  Activate();
  Log().clear();
  Kit().SendValues(m_behavior, "command_when_attacked(entity)", EntityRef(m_hero));
  EXPECT_EQ(Lines({"ChaseEnemy: command_when_attacked(hero)"}), characterrootdoubles::LogOf({"command_when_attacked"}));
  EXPECT_FLOAT_EQ(Now(), Get<float>(m_behavior, "_nHitTime"));
  // The definition's target-lock time (1.0 s by default).
  EXPECT_FLOAT_EQ(Now() + 1.0f, Get<float>(m_behavior, "_nTargetLockUntil"));
  EXPECT_EQ(enemy::kBrainlessAutotarget, Evaluate());
}

TEST_F(EnemyTest, LosingTheFocusLeavesTheActiveStateInactiveWithoutAForcedState) {
  Activate();
  Kit().SendValues(m_behavior, "command_set_forced_state(integer,integer)", int32_t(enemy::kHangBack), int32_t(2));
  Kit().SendValues(m_behavior, "command_set_forced_state_time(number)", 30.0f);
  m_kit->StepFrames(2, kTick);
  ASSERT_EQ(enemy::kHangBack, State());
  ValueCell running[2] = {};
  Kit().Send(m_behavior, "command_is_behavior_running:truth", running);
  EXPECT_TRUE(CellTraits<bool>::Read(running));
  Log().clear();
  Kit().Send(m_behavior, "command_lost_focus");
  EXPECT_EQ(Lines({"hangback: command_lost_focus()"}), characterrootdoubles::LogOf({"command_lost_focus"}));
  EXPECT_EQ(enemy::kInactive, State());
  EXPECT_EQ(nullptr, Ref(m_behavior, "_eCurrentBehavior"));
  ValueCell has[2] = {};
  Kit().Send(m_behavior, "command_has_forced_state:truth", has);
  EXPECT_FALSE(CellTraits<bool>::Read(has));
  ValueCell after[2] = {};
  Kit().Send(m_behavior, "command_is_behavior_running:truth", after);
  EXPECT_FALSE(CellTraits<bool>::Read(after));
  // Nothing evaluates any more.
  m_kit->StepFrames(10, kTick);
  EXPECT_EQ(enemy::kInactive, State());
}

// Enemy over the written child behaviours: the children it makes by type
// name are the written types, and a state it switches to runs in its child.
class EnemyOverTheWrittenBasicsTest : public EnemyTest {
public:
  bool DoublesForTheBasics() const override { return false; }
};

TEST_F(EnemyOverTheWrittenBasicsTest, MakesTheWrittenChildrenAndRunsAForcedStateInOne) {
  const struct {
    const char* slot;
    int module;
    const char* root;  // the autotarget sets its own root in its own init
  } written[] = {{"_eIdleBehavior", 340, "m_eCharacterRoot"},
                 {"_eBrainlessAutotargetBehavior", 354, "_eCharacterRoot"},
                 {"_eChaseBehavior", 345, "m_eCharacterRoot"},
                 {"_eHangBackBehavior", 338, "m_eCharacterRoot"}};
  for (const auto& w : written) {
    Entity* child = Ref(m_behavior, w.slot);
    ASSERT_NE(nullptr, child) << w.slot;
    EXPECT_EQ(GetScriptByModuleIndex(w.module), child->GetType()->GetScript()) << w.slot;
    EXPECT_EQ(m_enemy, Ref(child, w.root)) << w.slot;
  }
  Activate();
  Kit().SendValues(m_behavior, "command_set_forced_state(integer,integer)", int32_t(enemy::kHangBack), int32_t(2));
  Kit().SendValues(m_behavior, "command_set_forced_state_time(number)", 30.0f);
  m_kit->StepFrames(2, kTick);
  ASSERT_EQ(enemy::kHangBack, State());
  Entity* hang = Ref(m_behavior, "_eHangBackBehavior");
  EXPECT_EQ(hang, Ref(m_behavior, "_eCurrentBehavior"));
  ValueCell running[2] = {};
  Kit().Send(m_behavior, "command_is_behavior_running:truth", running);
  EXPECT_TRUE(CellTraits<bool>::Read(running)) << "the written hang-back runs its own state";
  EXPECT_TRUE(Get<bool>(m_enemy, "_tInHangBackMode")) << "the hang-back told the character on entry";
}

// The debug view: title, mind, target with its lock, state with the child's
// session id, the child's own view 8 deeper, then the hit ring newest first.
TEST_F(EnemyTest, TheDebugViewShowsTheTitleTargetStateChildAndTheRingNewestFirst) {
  Activate();
  ASSERT_EQ(enemy::kChasing, State());
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Kit().SetPropertyValue(box, "text", "old\n");
  Set(m_behavior, "_nTargetLockUntil", Now() + 0.5f);
  Kit().SendValues(m_behavior, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(2));
  std::vector<std::string> lines;
  {
    const std::string text = Kit().TextProperty(box, "text");
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(8u, lines.size()) << Kit().TextProperty(box, "text");
  EXPECT_EQ("old", lines[0]);
  EXPECT_EQ(0u, lines[1].find("  Enemy (100.000000) - "));
  EXPECT_EQ(": ", lines[1].substr(lines[1].size() - 2));
  EXPECT_EQ(0u, lines[2].find("    Mind: "));
  EXPECT_EQ(0u, lines[3].find("    Target: "));
  EXPECT_NE(std::string::npos, lines[3].find(" TARGET LOCK (0.5"));
  EXPECT_EQ(0u, lines[4].find("    State: "));
  EXPECT_NE(std::string::npos, lines[4].find(" (" + std::to_string(Ref(m_behavior, "_eChaseBehavior")->GetSessionID()) + ") "));
  EXPECT_EQ("ChaseEnemy at 10", lines[5]);
  EXPECT_EQ("    React-to-attack ", lines[6]);
  // No hit yet: the ring has no slots to list.
  EXPECT_EQ("    --------------- ", lines[7]);
}

// --- Forced states and follow-pivot requests.

TEST_F(EnemyTest, StoppingTheCurrentForcedStateLeavesNoStateUntilTheNextEvaluation) {
  Activate();
  Kit().SendValues(m_behavior, "command_set_forced_state(integer,integer)", int32_t(enemy::kHangBack), int32_t(2));
  Kit().SendValues(m_behavior, "command_set_forced_state_time(number)", 30.0f);
  m_kit->StepFrames(2, kTick);
  ASSERT_EQ(enemy::kHangBack, State());
  Entity* hang = Ref(m_behavior, "_eHangBackBehavior");
  EXPECT_EQ(hang, Ref(m_behavior, "_eCurrentBehavior"));
  Set(m_behavior, "_nUpdateTimer", 1000.0f);
  Log().clear();
  Kit().Send(m_behavior, "command_stop_forced_state");
  EXPECT_EQ(enemy::kNoState, State());
  EXPECT_EQ(Lines({"hangback: command_lost_focus()"}), characterrootdoubles::LogOf({"command_lost_focus"}));
  EXPECT_EQ(nullptr, Ref(m_behavior, "_eCurrentBehavior"));
  // Stopping asked for an update: the next pass evaluates.
  m_kit->StepFrames(2, kTick);
  EXPECT_EQ(enemy::kChasing, State());
}

TEST_F(EnemyTest, AFollowPivotRequestOrdersTheFollowStateOnceWithAtLeastOneMetre) {
  Entity* pivot = m_kit->MakeNode("PivotNode", "pivot", m_kit->Scene());
  Set(pivot, "worldPos", Vector(0.0f, 0.0f, 10.0f));
  Entity* follow = Ref(m_behavior, "_eFollowPivotBehavior");
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 0.5f, true);
  EXPECT_EQ(1, Kit().CountReceived(follow, "command_set_target(entity,number,truth)"));
  EXPECT_EQ(pivot, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(follow, "_nFollowPivotDistance"));
  EXPECT_TRUE(Get<bool>(follow, "_tAlignToZAxis"));
  ValueCell cells[4] = {};
  CellTraits<int32_t>::Write(cells + 1, enemy::kFollowPivot);
  Kit().Send(m_behavior, "command_forced_state_is(integer):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  const ForcedStateData forced = Kit().Property<ForcedStateData>(m_behavior, "_ForcedState");
  EXPECT_EQ(enemy::kFollowPivot, forced.iForcedState());
  EXPECT_EQ(12, forced.iForcedStateStopCriteriaBitMask());
  // The same pivot while the walk runs: nothing changes.
  Kit().Send(follow, "command_got_focus");
  m_kit->StepFrames(3, kTick);
  ValueCell running[2] = {};
  Kit().Send(follow, "command_is_running:truth", running);
  ASSERT_TRUE(CellTraits<bool>::Read(running)) << "walking towards the pivot";
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(pivot), 3.0f, false);
  EXPECT_EQ(1, Kit().CountReceived(follow, "command_set_target(entity,number,truth)"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(follow, "_nFollowPivotDistance"));
  EXPECT_TRUE(Get<bool>(follow, "_tAlignToZAxis"));
  // A null pivot does nothing either.
  Kit().SendValues(m_behavior, "command_set_follow_pivot(entity,number,truth)", EntityRef(), 3.0f, false);
  EXPECT_EQ(1, Kit().CountReceived(follow, "command_set_target(entity,number,truth)"));
}

// --- The reaction ring.

class EnemyReactionTest : public EnemyTest {
protected:
  void SetUp() override {
    EnemyTest::SetUp();
    m_logic = m_kit->Make("CharacterRootLogic", "hero logic");
    m_attack = m_kit->Make("AnimationStateVG", "attack state");
    Set(m_hero, "m_eLogic", m_logic);
    Set(m_logic, "m_eCurAnimState", m_attack);
    Answers<bool>()["orchestrator.command_force_lock_target"] = true;
    // The hero, a known enemy of the perception, in front of the enemy.
    Known(m_perception, m_hero);
  }
  // Reaction r (1-5): its attack sequence, newest first, its result and its clear flag.
  void Reaction(int r, const std::vector<int32_t>& sequence, int32_t result, bool clear = false) {
    const std::string prefix = "m_idrs0" + std::to_string(r);
    for (size_t i = 0; i < sequence.size(); ++i) Set(m_def, (prefix + "attack0" + std::to_string(i + 1)).c_str(), sequence[i]);
    Set(m_def, (prefix + "result").c_str(), result);
    Set(m_def, ("m_tdrs0" + std::to_string(r) + "shouldclear").c_str(), clear);
    Kit().Send(m_def, "command_initialize_DRS");
  }
  // An attack of type by the hero; then what reached the enemy's character.
  Lines Attack(int32_t type) {
    Log().clear();
    Set(m_attack, "m_ianimationtype", type);
    Kit().SendValues(m_behavior, "command_react_to_attack(entity)", EntityRef(m_hero));
    Lines lines;
    for (const auto& message : Kit().ReceivedBy(m_enemy)) {
      if (message.sender != m_behavior) continue;
      for (const char* name : {"command_block", "command_dodge", "command_delayed_counter_attack(number,entity)"})
        if (message.messageId == ScriptSignatureId(name)) lines.push_back(name);
    }
    Kit().ClearLog();
    return lines;
  }
  std::vector<int32_t> Ring() {
    const ScriptList<int32_t> ring = Kit().Property<ScriptList<int32_t>>(m_behavior, "_iHitHistory");
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ring.Size(); ++i) out.push_back(ring[i].Get());
    return out;
  }
  int32_t Index() { return Get<int32_t>(m_behavior, "_iHitHistoryIndex"); }
  Entity* m_logic = nullptr;
  Entity* m_attack = nullptr;
};

TEST_F(EnemyReactionTest, TheFirstHitLandsInSlotOneAndRefusedAttacksLeaveTheRing) {
  Kit().ClearLog();
  // Refused lock, no-reaction flag, from behind: nothing recorded.
  Answers<bool>()["orchestrator.command_force_lock_target"] = false;
  Attack(2);
  EXPECT_TRUE(Ring().empty());
  Answers<bool>()["orchestrator.command_force_lock_target"] = true;
  Set(m_hero, "m_iUninterruptible", 1);
  Attack(2);
  EXPECT_TRUE(Ring().empty());
  Set(m_hero, "m_iUninterruptible", 0);
  Set(m_enemy, "m_nFaceHeading", 3.14159265f);  // the hero at the enemy's rear
  Attack(2);
  EXPECT_TRUE(Ring().empty());
  Set(m_enemy, "m_nFaceHeading", 0.0f);
  Attack(2);
  EXPECT_EQ(std::vector<int32_t>({0, 2, 0, 0, 0, 0, 0, 0, 0}), Ring());
  EXPECT_EQ(1, Index());
  // NOTSET moves the index only.
  Attack(3);
  Attack(0);
  EXPECT_EQ(std::vector<int32_t>({0, 2, 3, 0, 0, 0, 0, 0, 0}), Ring());
  EXPECT_EQ(3, Index());
  // The ring wraps after slot 8.
  for (int32_t type : {4, 5, 9, 10, 11, 12}) Attack(type);
  EXPECT_EQ(std::vector<int32_t>({12, 2, 3, 0, 4, 5, 9, 10, 11}), Ring());
  EXPECT_EQ(0, Index());
}

TEST_F(EnemyReactionTest, SequencesMatchNewestFirstWithTheWildcardAndTheFirstReactionWins) {
  Reaction(1, {3, 17}, 6);        // a 3 after any attack: block
  Reaction(2, {3}, 7);            // a 3: dodge (loses to reaction 1 when both match)
  Reaction(3, {5, 17, 17, 17}, 8);  // longer than what is recorded: fails on an empty slot
  // A first 3: 17 never matches an empty slot, so reaction 2 fires.
  EXPECT_EQ(Lines({"command_dodge"}), Attack(3));
  EXPECT_TRUE(Get<bool>(m_behavior, "_tClearHitHistoryOnHit"));
  EXPECT_EQ(m_hero, Ref(m_enemy, "m_eNextAttackTarget"));
  // Then a 3 after a 3: both match; reaction 1 wins.
  EXPECT_EQ(Lines({"command_block"}), Attack(3));
  // A 5 after two hits: reaction 3 needs four.
  EXPECT_EQ(Lines(), Attack(5));
  // Every evaluation of the table drops a pending clear-on-hit.
  EXPECT_FALSE(Get<bool>(m_behavior, "_tClearHitHistoryOnHit"));
  // The fourth hit fills reaction 3's sequence: a counter.
  EXPECT_EQ(Lines({"command_block", "command_delayed_counter_attack(number,entity)"}), Attack(5));
}

TEST_F(EnemyReactionTest, ACounterBlocksFirstAndABrokenBlockClearsTheRingOnTheNextHit) {
  Reaction(1, {4}, 8);
  Reaction(2, {2}, 6);
  EXPECT_EQ(Lines({"command_block", "command_delayed_counter_attack(number,entity)"}), Attack(4));
  // A block sets the clear-on-hit; the hit that breaks it empties the ring.
  EXPECT_EQ(Lines({"command_block"}), Attack(2));
  EXPECT_TRUE(Get<bool>(m_behavior, "_tClearHitHistoryOnHit"));
  Kit().Send(m_behavior, "command_hit_by(CharacterDamageStruct)");
  EXPECT_EQ(std::vector<int32_t>(9, 0), Ring());
  EXPECT_EQ(0, Index());
  EXPECT_FALSE(Get<bool>(m_behavior, "_tClearHitHistoryOnHit"));
  // Without a pending clear a hit keeps the ring.
  Attack(9);
  Kit().Send(m_behavior, "command_hit_by(CharacterDamageStruct)");
  EXPECT_EQ(9, Ring()[1]);
}

TEST_F(EnemyReactionTest, TheRingIsForgottenAfterTheDecayTimeAndWhenAClearingReactionFires) {
  Attack(2);
  m_kit->StepFrames(3 * 32, kTick);
  Attack(3);
  EXPECT_EQ(std::vector<int32_t>({0, 2, 3, 0, 0, 0, 0, 0, 0}), Ring());
  m_kit->StepFrames(4 * 32 + 1, kTick);
  Attack(4);
  EXPECT_EQ(std::vector<int32_t>({0, 4, 0, 0, 0, 0, 0, 0, 0}), Ring());
  Reaction(1, {5}, 6, true);
  EXPECT_EQ(Lines({"command_block"}), Attack(5));
  EXPECT_EQ(std::vector<int32_t>(9, 0), Ring());
}

// --- Rule 19 on the sample's AI level as the run builds it: the level's
// path data (its mesh walled round the floor and along the wall, open at
// the door) played by the middleware under a world node of the written
// AIWorld, initialised as the run initialises the AI level, so that
// WorldLib holds it. Within the engagement distance an enemy attacks the
// hero only when the line between them stays on the mesh.
class EnemyOnTheSampleAILevelTest : public EnemyTest {
public:
  void SetUp() override {
    EnemyTest::SetUp();
    m_assets.reset(new AssetKit());
    ASSERT_NE(nullptr, AIAsset::Register());
    HierStreamHost::Reset();
    HierStreamHost::s_completeInCall = true;
    HierStreamHost::Files()[kSampleAIDatabasePath] = WriteHierDatabase(SampleAIDatabase());
    Wayfind::CParamBlock block;
    WayfindSkel::FillParamBlock(block);
    HierStreamHost::Install(block);
    RegisterWayfindEngineClasses();
    InstallPathObjectFactories();
    InstallAIMiddlewareWorlds();
    ASSERT_TRUE(Wayfind::Initialise(block));
    m_aiStarted = true;
    ASSERT_TRUE(MakeSampleAsset());
    m_world = m_kit->Make("AIWorld", "ai world", "AIWorldNode", m_kit->Scene());
    AIWorldNode* node = CastToAIWorldNode(m_world);
    ASSERT_NE(nullptr, node);
    node->SetAIWorldAssetName(kSampleAIAssetPath);
    // A middleware character on the floor, whose presence streams the
    // level's sector in as the run's characters do.
    AIBrainNode* walker = AIBrainNode::Cast(m_kit->Kit().CreateNativeEntity("AIBrainNode"));
    CollisionNode* volume = CastToCollisionNode(m_kit->Kit().CreateNativeEntity("CollisionNode"));
    ASSERT_TRUE(walker && volume);
    m_streamers = {walker, volume};
    volume->GetTransform().SetWorldPosition(SampleAIFloorPoint(0.0f, -10.0f) + Vector(0.0f, kSampleAIBodyHeight / 2.0f, 0.0f));
    volume->UpdateWorldTransform();
    walker->SetAIPhysicsVolume(volume);
    node->OnScenePlay();
    ASSERT_TRUE(node->IsPathDataValid());
    for (int i = 0; i < 5; ++i) {
      walker->Update();
      node->Update();
    }
    ASSERT_TRUE(node->IsInsideMesh(SampleAIFloorPoint(-8.0f, -10.0f)));
    Kit().Send(m_world, "initialize_local");
    ASSERT_EQ(m_world, WorldLibAIWorld().Get());
  }
  void TearDown() override {
    if (m_world) m_kit->Kit().DeleteEntity(m_world);
    m_world = nullptr;
    for (Entity* e : m_streamers) m_kit->Kit().DeleteEntity(e);
    m_streamers.clear();
    if (m_aiStarted) WayfindSkel::ShutdownAI();
    SetAIMiddlewareWorlds(nullptr);
    HierStreamHost::Reset();
    if (m_assets) m_assets->Manager().DeleteAllAssets();
    AIAsset::Unregister();
    m_assets.reset();
    EnemyTest::TearDown();
  }
  // The level's path-data asset, its derived body in memory.
  bool MakeSampleAsset() {
    AIAsset* asset = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, kSampleAIAssetPath));
    if (!asset) return false;
    const std::string bytes = SampleAIAssetBytes();
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    writer.WriteInt32(static_cast<int32_t>(bytes.size()));
    body.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    body.SeekToStart();
    if (!asset->ReadDerived(body)) return false;
    asset->SetLoadedFrom(1, 0);
    return true;
  }
  // A character standing on the floor at (x, z): its root and its capsule
  // (the physics node the world traces from) at the body's centre.
  void Stand(Entity* character, float x, float z) {
    Vector at = SampleAIFloorPoint(x, z);
    at.y += kSampleAIBodyHeight / 2.0f;
    Entity* physics = Ref(character, "m_eCharacterPhysics");
    if (!physics) {
      physics = m_kit->MakeNode("PivotNode", (std::string(character->GetName()) + " capsule").c_str(), m_kit->Scene());
      Set(character, "m_eCharacterPhysics", physics);
    }
    Set(physics, "worldPos", at);
    Set(character, "worldPos", at);
  }

  std::unique_ptr<AssetKit> m_assets;
  bool m_aiStarted = false;
  Entity* m_world = nullptr;
  std::vector<Entity*> m_streamers;
};

TEST_F(EnemyOnTheSampleAILevelTest, AnEnemyWhoseLineToTheHeroCrossesTheMeshEdgeDoesNotAttack) {
  Activate();
  // Each pair 3 m apart, within the engagement distance.
  const struct {
    const char* what;
    float enemyX, enemyZ, heroX, heroZ;
    bool crossing;
    int32_t expected;
  } rows[] = {
      {"in the open, in front of the wall", -8.0f, -12.0f, -8.0f, -9.0f, false, enemy::kAttacking},
      {"either side of the wall, through the door", 0.0f, -23.5f, 0.0f, -20.5f, false, enemy::kAttacking},
      {"either side of the wall, beside the door", -8.0f, -23.5f, -8.0f, -20.5f, true, enemy::kChasing},
      {"the hero off the floor's edge", kSampleAIFloorMaxX - 1.5f, -10.0f, kSampleAIFloorMaxX + 1.5f, -10.0f, true,
       enemy::kChasing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Stand(m_enemy, row.enemyX, row.enemyZ);
    Stand(m_hero, row.heroX, row.heroZ);
    Kit().Send(m_behavior, "command_stop_forced_state");
    CallScriptMember<void>(m_behavior, kSetStateMember, static_cast<int32_t>(enemy::kIdling));
    ValueCell cells[3] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_enemy));
    CellTraits<EntityRef>::Write(cells + 2, EntityRef(m_hero));
    Kit().Send(m_world, "command_is_trace_line_between_characters_crossing_ai_mesh(entity,entity):truth", cells);
    EXPECT_EQ(row.crossing, CellTraits<bool>::Read(cells));
    EXPECT_EQ(row.expected, Evaluate());
  }
}

}  // namespace enemytest
