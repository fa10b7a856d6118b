// AIWorld (232), GroupManager (124) and OnOffEnemies (123): their
// registration; the AI-mesh trace test between two characters (the node's
// answers scripted by a type derived from AIWorld); the groups by folder
// with their codes, copies, deletion and the scene-deactivating reset; the
// faction switch two seconds of game time after the scene-activated event.
// The game-event control is the written one; the combat orchestrator is a
// double beside this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/enemyai/aiworld_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace aiworldgroupstest {

using Lines = std::vector<std::string>;
// 255/128 s: just past 1.99 s, and exact in binary.
const float kBeforeTwoSeconds = 1.9921875f;
const char* const kOrchestratorIssue = "the combat orchestration issue (CombatOrchestrator)";

// --- An AIWorld whose node answers from the test: inside the mesh or not,
// and where a trace stops; it records the trace's start and radius.
struct TracedAIWorld : ScriptModule<TracedAIWorld, AIWorld> {};
// Answer to the inside-the-mesh question; true by default, so a trace starts at the capsule unless
// a test clears it.
const TracedAIWorld::Property<bool> kInside{"testInside:truth", "true", nullptr, 3};
const TracedAIWorld::Property<Vector> kHit{"testHit:vector", nullptr, nullptr, 3};
const TracedAIWorld::Property<Vector> kTraceFrom{"testTraceFrom:vector", nullptr, nullptr, 3};
// -1 stands until the first trace, so a test cannot mistake the default for a recorded radius.
const TracedAIWorld::Property<float> kTraceRadius{"testTraceRadius:number", "-1", nullptr, 3};
// Replaces AIWorld's root block and answers the two node queries, so AIWorld's own command
// handlers run against values the test sets. A trace leaves its start and radius in properties for
// the test to read.
struct TracedRoot : TracedAIWorld::Block<TracedRoot> {
  SCRIPT_LOCAL(Vector, vfrom);
  // Loops over a wait without end, so the root state does not finish while the test sends
  // commands.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnIsInsideMesh(ScriptReply<bool> out, Vector) { out = Property(kInside).Get(); }
  // The end point is ignored: the trace stops wherever testHit says. Start and radius are stored
  // because they are what the tests check about the caller.
  void OnTraceLine(ScriptReply<Vector> out, Vector from, Vector, float radius) {
    Property(kTraceFrom) = from;
    Property(kTraceRadius) = radius;
    out = Property(kHit).Get();
  }
};
Script* RegisterTracedAIWorld(int index) {
  using B = TracedRoot;
  // AIWorld is named as the parent, so messages without a handler here, such as initialize_local
  // and the crossing commands, go to the code under test. Override marks the root as a replacement
  // for the parent's.
  return RegisterScriptModule<TracedAIWorld>(
      ScriptModuleHeader("TracedAIWorld", index).Base("AIWorldNode").Parent("AIWorld"),
      {Override(RootBlock<B>()), On<&B::OnIsInsideMesh>(aiworld::kIsInsideMesh), On<&B::OnTraceLine>(aiworld::kTraceLine)});
}

// --- A character as the three types read it.
struct TestCharacter : ScriptModule<TestCharacter> {};
const TestCharacter::Property<EntityRef> kCharacterPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr, 3};
const TestCharacter::Property<Vector> kBreadcrumb{"m_vBreadcrumbPosition:vector", nullptr, nullptr, 3};
const TestCharacter::Property<EntityRef> kCharacterDef{"m_eCharacterDef:entity", nullptr, nullptr, 3};
// The group test writes 25 here for the one character that is refused with -2 in spite of standing
// in a proper group folder.
const TestCharacter::Property<int32_t> kCharacterType{"_iCharacterType:integer", "0", nullptr, 3};
const TestCharacter::Property<bool> kPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
const TestCharacter::Property<EntityRef> kHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
struct TestDef : ScriptModule<TestDef> {};
const TestDef::Property<int32_t> kFaction{"m_iFaction:integer", "1", nullptr, 3};
// A behaviour handler that records the root behaviours it is given.
struct TestHandler : ScriptModule<TestHandler> {};
// Keeps the indices in order of arrival instead of just the last one, so a doubled or missing
// command shows. The tests expect -1 for switching off and 0 for switching on.
const TestHandler::Property<ScriptList<int32_t>> kRootIndices{"testRootIndices:list(integer)", nullptr, nullptr, 3};
constexpr ScriptMessage<void(int32_t)> kSetRootBehavior{"command_set_root_behavior(iIndex:integer)"};
struct HandlerRoot : TestHandler::Block<HandlerRoot> {
  void OnSetRootBehavior(int32_t i) { Property(kRootIndices).PushBack(i); }
};
// A folder type for the group tests ("CharacterGroup" and "CharacterSpawner"
// are written modules; their types on Folder are what the manager asks for).
Script* RegisterFixtureTypes(int first) {
  // Uses three module indices in a row from first. SetUp passes 601, so these are 601 to 603, next
  // to the traced world at 600.
  RegisterScriptModule<TestCharacter>(ScriptModuleHeader("TestCharacter", first).Base("PivotNode"), {});
  RegisterScriptModule<TestDef>(ScriptModuleHeader("TestDef", first + 1).Base("Node"), {});
  return RegisterScriptModule<TestHandler>(ScriptModuleHeader("TestHandler", first + 2).Base("Node"),
                                           {RootBlock<HandlerRoot>(), On<&HandlerRoot::OnSetRootBehavior>(kSetRootBehavior)});
}

// --- CombatOrchestrator (126): the faction's characters from the test.
struct OrchestratorD : ScriptModule<OrchestratorD> {};
const OrchestratorD::Property<ScriptList<EntityRef>> kFactionList{"orchestratorDoubleFaction:list(entity)", nullptr, nullptr};
// -9 is no faction of these tests and marks that nobody has asked yet.
const OrchestratorD::Property<int32_t> kAskedFaction{"orchestratorDoubleAsked:integer", "-9", nullptr};
constexpr ScriptMessage<void(int32_t, ScriptList<EntityRef>)> kGetFaction{
    "command_get_faction(iFaction:integer,returnList:list(entity))"};
struct OrchestratorRoot : OrchestratorD::Block<OrchestratorRoot> {
  // Fills the list the caller passed in rather than sending a reply; the parameter is a handle, so
  // PushBack reaches the caller's list. It hands out the same characters whatever faction is asked
  // and records the number, which the test checks apart.
  void OnGetFaction(int32_t faction, ScriptList<EntityRef> list) {
    Property(kAskedFaction) = faction;
    for (int32_t i = 0; i < Property(kFactionList).Size(); ++i) list.PushBack(Property(kFactionList)[i].Get());
  }
};
Script* RegisterOrchestrator(int index) {
  return RegisterScriptModule<OrchestratorD>(ScriptModuleHeader("CombatOrchestrator", index).Base("Node"),
                                             {RootBlock<OrchestratorRoot>(), On<&OrchestratorRoot::OnGetFaction>(kGetFaction)});
}

class AIWorldGroupsTest : public ::testing::Test {
protected:
  // The double for 126 and the node types are put in before Start, the test's own types are
  // registered after it. The event control is made here because initialising a GroupManager or an
  // OnOffEnemies signs it up there.
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UseAINodeTypes();
    m_kit->OverrideWithStrictDouble(126, &RegisterOrchestrator, kOrchestratorIssue);
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterTracedAIWorld(600));
    ASSERT_NE(nullptr, RegisterFixtureTypes(601));
    m_events = m_kit->MakeGameEventCtrl("events");
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Kit().SetPropertyValue(m_kit->Library(24), "g_eCombatOrchestrator", EntityRef(m_orchestrator));
    m_enemyDef = Def("enemy definition", 1);
  }
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }

  Entity* Def(const char* name, int32_t faction) {
    Entity* def = m_kit->Make("TestDef", name);
    Kit().SetPropertyValue(def, "m_iFaction", faction);
    return def;
  }
  // A character below parent, with its capsule at `at`.
  Entity* Character(const char* name, Node* parent, Entity* def, const Vector& at = Vector(0, 0, 0)) {
    Entity* root = m_kit->Make("TestCharacter", name, "PivotNode", parent);
    // The capsule is a separate node, and the position goes there, not on the root: the trace runs
    // from capsule to capsule.
    Entity* physics = m_kit->MakeNode("PivotNode", (std::string(name) + " capsule").c_str());
    Kit().SetPropertyValue(physics, "worldPos", at);
    Kit().SetPropertyValue(root, "m_eCharacterPhysics", EntityRef(physics));
    Kit().SetPropertyValue(root, "m_eCharacterDef", EntityRef(def));
    return root;
  }
  Node* Folder(const char* script, const char* name) {
    return CastToNodeClass(script ? m_kit->Make(script, name, "Folder", m_kit->Scene()) : m_kit->MakeNode("Folder", name, m_kit->Scene()));
  }
  // Sends a command and returns its reply. The reply's cells come first and the arguments are
  // packed after them, each one moving at by its own cell count. The caller names the return type
  // twice, as T and at the end of the signature, and the two must agree.
  template <typename T, typename... A>
  T Ask(Entity* e, const char* signature, const A&... args) {
    ValueCell cells[16] = {};
    int at = CellTraits<T>::kCells;
    ((CellTraits<A>::Write(cells + at, args), at += CellTraits<A>::kCells), ...);
    Kit().Send(e, signature, cells);
    const T value = CellTraits<T>::Read(cells);
    if constexpr (CellTraits<T>::kHeap) CellTraits<T>::Type()->DestroyValue(cells);
    return value;
  }
  // Asks for a group and turns the reply into a vector. The list takes one cell, so the id goes
  // into cells[1]. Entities are copied out before DestroyValue releases the reply list.
  std::vector<Entity*> Group(Entity* manager, int32_t id) {
    ValueCell cells[4] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    Kit().Send(manager, "command_get_group(integer):list(entity)", cells);
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = CellTraits<ScriptList<EntityRef>>::Read(cells);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells);
    return out;
  }
  int32_t Add(Entity* manager, Entity* character) { return Ask<int32_t>(manager, "command_add(entity):integer", EntityRef(character)); }
  Entity* WorldLibEntity(const char* name) { return Kit().Property<EntityRef>(m_kit->Library(24), name).Get(); }
  Entity* AILibEntity(const char* name) { return Kit().Property<EntityRef>(m_kit->Library(27), name).Get(); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_events = nullptr;
  Entity* m_orchestrator = nullptr;
  Entity* m_enemyDef = nullptr;
};

REGISTRATION_TABLE(232) {
  return {{"AIWorld", 232, "AIWorldNode", nullptr, false, false}, {{"m_nEntityRadiusSqr", "number", "0.000000", nullptr, 3}}, {{"_root", EXPECT_ROOT, 3, {"vfrom:vector"}},
                                        {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
                                        {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u},
                                        {"command_is_trace_line_between_characters_crossing_ai_mesh(entity,entity)", EXPECT_HANDLER, 3,
                                         {"eFromCharacterRoot:Entity", "eToCharacterRoot:Entity", "<return>:truth"}, 0, 0x86e3bf85u},
                                        {"command_is_trace_line_between_characters_crossing_ai_mesh_using_breadcrumb(entity,entity)",
                                         EXPECT_HANDLER, 3, {"eFromCharacterRoot:Entity", "eToCharacterRoot:Entity", "<return>:truth"}, 0,
                                         0x3d42fae7u}}};
}

REGISTRATION_TABLE(124) {
  return {{"GroupManager", 124, "Node", nullptr, false, false}, {{"_GroupList", "list(list(Entity))", nullptr, nullptr, 0},
                               {"_eEmptyList", "list(Entity)", nullptr, nullptr, 0},
                               {"_FolderList", "list(Entity)", nullptr, nullptr, 0}}, {{"_root", EXPECT_ROOT, 3, {"groupnum:integer", "characternum:integer", "efolder:Entity", "add:truth", "i:integer"}},
                               {"command_get_group(integer)", EXPECT_HANDLER, 3, {"groupID:integer", "<return>:list(Entity)"}, 0, 0x671980dau},
                               {"command_get_group_entity(integer)", EXPECT_HANDLER, 3, {"iGroupId:integer", "<return>:Entity"}, 0, 0xbc89bba3u},
                               {"command_delete_group_entity(entity)", EXPECT_HANDLER, 3, {"eCharacter:Entity"}, 0, 0xc3c9e6cfu},
                               {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
                               {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu},
                               {"command_add(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:integer"}, 0, 0x02dab1c6u},
                               {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
                                {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u}}};
}

// StateActive comes first in the member list, so _root has index 1. The handlers name that index
// in the column before the last, where the tables of 232 and 124 have 0.
REGISTRATION_TABLE(123) {
  return {{"OnOffEnemies", 123, "Node", nullptr, false, true}, {{"m_iFaction", "integer", "1", "control=autodropdown|items=AIAGENTFACTION|caption=Faction", 3},
                               {"_tdummy01", "truth", nullptr, "control=button|name=Deactivate All|msg=command_deactivate_all", 3},
                               {"_tdummy02", "truth", nullptr, "control=button|name=Activate All|msg=command_activate_all", 3},
                               {"m_tDisableAtSceneStart", "truth", nullptr, "control=truth|caption=Disable at scene start", 3},
                               {"_eenemies", "list(Entity)", nullptr, nullptr, 0}}, {{"StateActive", EXPECT_STATE, 1, {}},
                               {"_root", EXPECT_ROOT, 3, {"i:integer", "i:integer"}},
                               {"command_deactivate_all", EXPECT_HANDLER, 3, {}, 1, 0xa2f1f9c3u},
                               {"command_activate_all", EXPECT_HANDLER, 3, {}, 1, 0xd2567a9bu},
                               {"initialize_local", EXPECT_HANDLER, 3, {}, 1, 0x7cdedb82u},
                               {"initialize_external", EXPECT_HANDLER, 3, {}, 1, 0x2ae98f9bu},
                               {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
                                {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 1, 0xeee497d4u},
                               {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 1,
                                0x286b9e96u}}};
}

TEST_F(AIWorldGroupsTest, TheThreeTypesRegisterAsTheirTablesSay) {
  const char* e = "Entity";
  EXPECT_EQ(Lines(), CheckRegisteredModule(232));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(124));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(123));
  EXPECT_EQ(Script::kSecondFlag, GetScriptByModuleIndex(123)->GetFlags());
  EXPECT_EQ(1, GetScriptByModuleIndex(123)->GetRootBlock());
  EXPECT_EQ(0u, GetScriptByModuleIndex(124)->GetFlags());
  (void)e;
}

// The trace from the source's capsule (or its breadcrumb when the capsule
// stands off the mesh) to the target's: blocked when it stops farther than
// one entity radius (0.5) short of the target.
TEST_F(AIWorldGroupsTest, TheTraceCrossesTheMeshWhenItStopsMoreThanOneRadiusShort) {
  Entity* world = m_kit->Make("TracedAIWorld", "ai world", "AIWorldNode", m_kit->Scene());
  // Set before initialize_local, because the square is taken there: 0.5 becomes the 0.25 expected
  // below. A later change would leave the stored square behind.
  Kit().SetPropertyValue(world, "entityRadius", 0.5f);
  Kit().SendValues(world, "initialize_local");
  // Initialising makes the world known through library 24; deinitialize at the end of the test
  // takes the reference back to null.
  EXPECT_EQ(world, WorldLibEntity("g_eAIWorld"));
  EXPECT_EQ(0x2000, Kit().Property<int32_t>(world, "collisionMask"));
  EXPECT_FLOAT_EQ(0.25f, Kit().Property<float>(world, "m_nEntityRadiusSqr"));
  Entity* from = Character("from", m_kit->Scene(), m_enemyDef, Vector(1, 0, 2));
  Entity* to = Character("to", m_kit->Scene(), m_enemyDef, Vector(10, 0, 2));
  // The breadcrumbs lie away from the capsules, so the recorded start tells which of the two
  // positions was used.
  Kit().SetPropertyValue(from, "m_vBreadcrumbPosition", Vector(-3, 0, -4));
  Kit().SetPropertyValue(to, "m_vBreadcrumbPosition", Vector(7, 0, 7));
  // shortBy is the gap left before the target at x = 10. Squared, 0.4 gives 0.16, below 0.25, and
  // the line counts as free; 0.6 gives 0.36 and counts as crossing. With inside false the start
  // moves to the breadcrumb (-3, 0, -4), while the end stays the target's capsule.
  const struct {
    bool inside;
    float shortBy;
    bool crossing;
    Vector start;
  } cases[] = {{true, 0.4f, false, Vector(1, 0, 2)}, {true, 0.6f, true, Vector(1, 0, 2)}, {true, 0.0f, false, Vector(1, 0, 2)},
               {false, 0.6f, true, Vector(-3, 0, -4)}, {false, 0.4f, false, Vector(-3, 0, -4)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "inside " << c.inside << " short by " << c.shortBy);
    Kit().SetPropertyValue(world, "testInside", c.inside);
    Kit().SetPropertyValue(world, "testHit", Vector(10 - c.shortBy, 0, 2));
    EXPECT_EQ(c.crossing, Ask<bool>(world, "command_is_trace_line_between_characters_crossing_ai_mesh(entity,entity):truth",
                                    EntityRef(from), EntityRef(to)));
    const Vector start = Kit().Property<Vector>(world, "testTraceFrom");
    EXPECT_EQ(c.start.x, start.x);
    EXPECT_EQ(c.start.z, start.z);
    EXPECT_FLOAT_EQ(0.5f, Kit().Property<float>(world, "testTraceRadius"));
  }
  // Between the breadcrumbs, with the thin radius.
  Kit().SetPropertyValue(world, "testInside", true);
  // The target's breadcrumb is at z = 7, so the gap is 0.55, squared 0.3025 against 0.25:
  // crossing. At 6.55 below, the gap is 0.45, squared 0.2025, and the line is free.
  Kit().SetPropertyValue(world, "testHit", Vector(7, 0, 6.45f));
  EXPECT_TRUE(Ask<bool>(world, "command_is_trace_line_between_characters_crossing_ai_mesh_using_breadcrumb(entity,entity):truth",
                        EntityRef(from), EntityRef(to)));
  EXPECT_EQ(-3.0f, Kit().Property<Vector>(world, "testTraceFrom").x);
  // The thin radius affects the trace itself; the tolerance at the end is still the entity radius
  // of 0.5, as the hits before and after this line show.
  EXPECT_FLOAT_EQ(0.01f, Kit().Property<float>(world, "testTraceRadius"));
  Kit().SetPropertyValue(world, "testHit", Vector(7, 0, 6.55f));
  EXPECT_FALSE(Ask<bool>(world, "command_is_trace_line_between_characters_crossing_ai_mesh_using_breadcrumb(entity,entity):truth",
                         EntityRef(from), EntityRef(to)));
  Kit().SendValues(world, "deinitialize");
  EXPECT_EQ(nullptr, WorldLibEntity("g_eAIWorld"));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(AIWorldGroupsTest, GroupsFollowTheFoldersWithTheirCodesAndStartAgainAfterTheSceneDeactivates) {
  Entity* manager = m_kit->Make("GroupManager", "groups", "Node", m_kit->Scene());
  Kit().SendValues(manager, "initialize_local");
  Kit().SendValues(manager, "initialize_external");
  EXPECT_EQ(manager, AILibEntity("g_eGroupManager"));
  // The entry reads as event id and receiver's name: event 2, the scene deactivating, for the node
  // called groups.
  EXPECT_EQ(Lines{"2 groups"}, m_kit->GameEventRegistrations(m_events));

  Node* first = Folder("CharacterGroup", "first group");
  Node* second = Folder("CharacterGroup", "second group");
  Node* spawner = Folder("CharacterSpawner", "spawner");
  Node* plain = Folder(nullptr, "plain");
  Entity* neutral = Def("neutral definition", 2);
  Entity* a = Character("a", first, m_enemyDef);
  Entity* b = Character("b", first, m_enemyDef);
  Entity* c = Character("c", second, m_enemyDef);
  // Stands in a group folder but has type 25, and the neutral definition too. Its -2 beside the
  // plain neutral's -1 shows that the type decides before the faction does.
  Entity* boss = Character("boss", first, neutral);
  Kit().SetPropertyValue(boss, "_iCharacterType", 25);
  // Codes in order of adding. A folder gets the next number when its first accepted character
  // arrives, so the first group is 0 and the second 1. -1 stands for the neutral faction, a plain
  // folder or no parent; -2 for type 25 or a spawner folder. Adding a again is accepted with 0.
  const struct {
    Entity* character;
    int32_t code;
  } adds[] = {{a, 0},
              {b, 0},
              {c, 1},
              {Character("neutral", first, neutral), -1},
              {boss, -2},
              {Character("spawned", spawner, m_enemyDef), -2},
              {Character("plain", plain, m_enemyDef), -1},
              {Character("orphan", nullptr, m_enemyDef), -1},
              {a, 0}};
  for (const auto& add : adds) EXPECT_EQ(add.code, Add(manager, add.character)) << add.character->GetName();
  // Arrival order is kept and duplicates are not filtered: a was added twice and appears twice.
  EXPECT_EQ((std::vector<Entity*>{a, b, a}), Group(manager, 0));
  EXPECT_EQ((std::vector<Entity*>{c}), Group(manager, 1));
  EXPECT_TRUE(Group(manager, -1).empty());
  EXPECT_TRUE(Group(manager, 2).empty());
  EXPECT_EQ(second, Ask<EntityRef>(manager, "command_get_group_entity(integer):entity", 1).Get());
  EXPECT_EQ(nullptr, Ask<EntityRef>(manager, "command_get_group_entity(integer):entity", 2).Get());
  EXPECT_EQ(nullptr, Ask<EntityRef>(manager, "command_get_group_entity(integer):entity", -1).Get());
  // A copy: changing the answer leaves the group as it is.
  ValueCell cells[4] = {};
  // Sent by hand instead of through Group, because the reply list itself has to be changed before
  // it is released.
  CellTraits<int32_t>::Write(cells + 1, 0);
  Kit().Send(manager, "command_get_group(integer):list(entity)", cells);
  CellTraits<ScriptList<EntityRef>>::Read(cells).Clear();
  CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells);
  // Had the reply been a handle on the manager's own list, the Clear would have emptied the group.
  EXPECT_EQ(3u, Group(manager, 0).size());
  // The first occurrence goes; a character in no group changes nothing.
  Kit().SendValues(manager, "command_delete_group_entity(entity)", EntityRef(a));
  Kit().SendValues(manager, "command_delete_group_entity(entity)", EntityRef(m_enemyDef));
  // Of a, b, a the first a is gone, so b moves to the front: one deletion removes one entry.
  EXPECT_EQ((std::vector<Entity*>{b, a}), Group(manager, 0));
  Kit().SendValues(manager, "command_delete_group_entity(entity)", EntityRef(c));
  EXPECT_TRUE(Group(manager, 1).empty());
  // Emptying a group does not give up its number: 1 still leads to the second folder.
  EXPECT_EQ(second, Ask<EntityRef>(manager, "command_get_group_entity(integer):entity", 1).Get());
  // Another event changes nothing; the scene deactivating forgets all.
  Kit().SendValues(manager, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(2u, Group(manager, 0).size());
  Kit().SendValues(manager, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_TRUE(Group(manager, 0).empty());
  // c was in group 1 before. Now its folder is the first to arrive, so it gets 0: the folders were
  // forgotten along with the characters.
  EXPECT_EQ(0, Add(manager, c));
  EXPECT_EQ((std::vector<Entity*>{c}), Group(manager, 0));
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

TEST_F(AIWorldGroupsTest, TheFactionIsSwitchedOffTwoSecondsOfGameTimeAfterTheSceneBecameActive) {
  Entity* handlers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "enemy " + std::to_string(i);
    Entity* character = Character(name.c_str(), m_kit->Scene(), m_enemyDef);
    handlers[i] = m_kit->Make("TestHandler", (name + " handler").c_str());
    Kit().SetPropertyValue(character, "m_eBehaviorHandler", EntityRef(handlers[i]));
    // The list read from the orchestrator is a handle, so PushBack fills the double's own list,
    // which it later gives out.
    Kit().Property<ScriptList<EntityRef>>(m_orchestrator, "orchestratorDoubleFaction").PushBack(EntityRef(character));
    if (i == 1) Kit().SetPropertyValue(character, "m_tIsPlaceHolder", true);
  }
  auto indices = [&](int i) {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(handlers[i], "testRootIndices");
    for (int32_t k = 0; k < list.Size(); ++k) out.push_back(list[k]);
    return out;
  };
  for (bool disable : {true, false}) {
    SCOPED_TRACE(disable ? "disable at scene start" : "flag clear");
    for (Entity* h : handlers) Kit().Property<ScriptList<int32_t>>(h, "testRootIndices").Clear();
    Entity* onoff = m_kit->Make("OnOffEnemies", "on off", "Node", m_kit->Scene());
    // Not the default of 1, so the 2 the orchestrator records must have come from this property.
    Kit().SetPropertyValue(onoff, "m_iFaction", 2);
    Kit().SetPropertyValue(onoff, "m_tDisableAtSceneStart", disable);
    Kit().SendValues(onoff, "initialize_external");
    const Lines registered = m_kit->GameEventRegistrations(m_events);
    // The first pass's node is still registered during the second, and both are called on off,
    // hence 2. The registration does not depend on the flag: the node signs up even when it will
    // not switch the faction off.
    EXPECT_EQ(disable ? 1 : 2, std::count(registered.begin(), registered.end(), "1 on off"));
    Kit().SendValues(onoff, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f, EntityRef());
    // The state starts in the next frame; 1.99 s of game time later
    // (binary-exact steps at half speed) nothing yet, at 2.0 s the faction
    // goes off.
    m_kit->SetTimeMultiplier(0.5f);
    // A frame of no length starts the state without using up game time.
    m_kit->Step(0.0f);
    // At half speed the step of 3.984375 s gives 1.9921875 s of game time. A timer on real time
    // would have fired by now, and the empty list shows that it has not.
    m_kit->Step(2.0f * kBeforeTwoSeconds);
    EXPECT_TRUE(indices(0).empty());
    // The remaining 0.015625 s gives 0.0078125 s of game time, and the sum is exactly 2, since
    // these values are exact in binary. With a rounded step the sum could fall short of the limit.
    m_kit->Step(2.0f * (2.0f - kBeforeTwoSeconds));
    if (disable) {
      EXPECT_EQ(2, Kit().Property<int32_t>(m_orchestrator, "orchestratorDoubleAsked"));
      EXPECT_EQ((std::vector<int32_t>{-1}), indices(0));
      EXPECT_EQ((std::vector<int32_t>{-1}), indices(2));
    } else {
      EXPECT_TRUE(indices(0).empty());
    }
    // The character out of play is left alone.
    EXPECT_TRUE(indices(1).empty());
    // Back to normal speed, so the next pass begins as the first did.
    m_kit->SetTimeMultiplier(1.0f);
    // Without this the -1 entries of the delayed switch would stand before the 0 in the lists
    // compared below.
    for (Entity* h : handlers) Kit().Property<ScriptList<int32_t>>(h, "testRootIndices").Clear();
    // Works whatever the scene-start flag says: both passes expect the same 0 from the direct
    // command.
    Kit().SendValues(onoff, "command_activate_all");
    EXPECT_EQ((std::vector<int32_t>{0}), indices(0));
    EXPECT_EQ((std::vector<int32_t>{0}), indices(2));
    EXPECT_TRUE(indices(1).empty());
  }
  EXPECT_EQ(Lines(), m_kit->GetStrictFailures());
}

}  // namespace aiworldgroupstest
