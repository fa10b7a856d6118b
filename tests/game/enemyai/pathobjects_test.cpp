// DoorPathObject (200), TriggerStaticPathObj (242), staticpathobj (241) and
// visionblocker (141): their registration; the door's and the passage's
// edge costs and the door's crossings as the middleware's static path
// object asks for them (WayfindStaticPathObject bound to the node, an NPC
// entity whose brain node's volume stands where the test puts it): the side
// choice, the wait at a locked door with its open sequence played once, the
// walk to the far side, the inclusive goal distance, the close sequence and
// the next crossing; a door without sides lets agents pass; the
// pass-through keeps what the caller set; the blocker's start state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace pathobjectstest {

using Lines = std::vector<std::string>;
const char* const kTraverse = "TraversePathObject(entity,vector,AIPathObjectInfo)";

Nav::CActionClass g_actionRecord;

// The crossing's action: the static object writes its speed while the
// script drives.
class CrossingAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override { return &g_actionRecord; }
  void Apply(Nav::CEntity*) override {}
};

// What one "TraversePathObject" answered.
struct Orders {
  bool usePathFinder = false;
  bool done = false;
  Vector destination = Vector(0, 0, 0);
};

// What the middleware made of one crossing call.
struct Move {
  bool driven = false;  // the script holds the agent
  Vector output;        // engine frame
  float speed = -1.0f;  // the action's speed (-1: left alone)
};

class PathObjectsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseAINodeTypes();
    m_kit->UseCharacterNodeType();
    ASSERT_TRUE(m_kit->Start());
    ASSERT_TRUE(WayfindSkel::InitialiseAI());
    g_actionRecord.Register("CPathObjectsTestAction", nullptr, nullptr);
    m_action.reset(new CrossingAction());
    m_speed = static_cast<Nav::CActionSpeed*>(m_action->CreateAttribute(&Nav::g_CActionSpeedRecord));
    ASSERT_NE(nullptr, m_speed);
  }
  void TearDown() override {
    m_object.reset();
    m_agents.clear();
    m_action.reset();
    m_kit.reset();
    Wayfind::Terminate();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Scene() { return reinterpret_cast<Node*>(m_kit->Scene()); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }

  PivotNode* Pivot(const char* type, const char* name, Node* parent, const Vector& at) {
    auto* node = static_cast<PivotNode*>(m_kit->MakeNode(type, name, parent));
    if (node) node->GetTransform().SetWorldPosition(at);
    return node;
  }
  // A door at the origin with its two sides (when given) and its sequences,
  // started as the level starts it; the middleware's object bound to it.
  Entity* Door(bool withSides = true) {
    Entity* door = m_kit->Make("DoorPathObject", "door", "AIStaticPathObjectNode", Scene());
    if (withSides) {
      Pivot("PivotNode", "doorSide1", CastToNodeClass(door), Vector(0, 0, -2));
      Pivot("PivotNode", "doorSide2", CastToNodeClass(door), Vector(0, 0, 2));
    }
    m_open = m_kit->MakeNode("PropertySequenceNode", "open", Scene());
    m_close = m_kit->MakeNode("PropertySequenceNode", "close", Scene());
    Kit().SetPropertyValue(door, "eOpenDoorSequence", EntityRef(m_open));
    Kit().SetPropertyValue(door, "eCloseDoorSequence", EntityRef(m_close));
    Kit().SetPropertyValue(door, "nGoalDist", 0.5f);
    Kit().SetPropertyValue(door, "nTimeCostOfOpeningDoor", 100.0f);
    Kit().SendValues(door, "start");
    Bind(door);
    return door;
  }
  void Bind(Entity* node) {
    m_object.reset(static_cast<WayfindStaticPathObject*>(WayfindStaticPathObject::Create("door", nullptr)));
    m_object->BindToNode(CastToAIStaticPathObjectNode(node));
  }
  // An agent: a brain node whose physics volume stands at `at`, and its
  // middleware entity.
  Nav::CEntity* Agent(const char* name, const Vector& at) {
    Entity* brain = m_kit->MakeNode("AIBrainNode", name, Scene());
    auto* volume = static_cast<CollisionNode*>(m_kit->MakeNode("CollisionNode", (std::string(name) + " body").c_str(), Scene()));
    if (!brain || !volume) return nullptr;
    volume->GetTransform().SetWorldPosition(at);
    Kit().SetPropertyValue(brain, "physicsVolume", static_cast<Entity*>(volume));
    m_bodies.push_back(volume);
    m_brains.push_back(brain);
    m_agents.emplace_back(WayfindNPCEntity::Create(name, brain));
    // As joining a world does: the entity takes its brain node (it has no
    // path finder outside a world, which the crossings do not need).
    m_agents.back()->OnAddedToWorld();
    return m_agents.back().get();
  }
  void MoveAgent(int agent, const Vector& at) { m_bodies[agent]->GetTransform().SetWorldPosition(at); }

  float Cost(const Vector& from, const Vector& to) {
    float cost = -1.0f;
    EXPECT_TRUE(m_object->GetCost(m_agents.empty() ? nullptr : m_agents[0].get(), WayfindSkel::ToMiddlewarePoint(from),
                                  WayfindSkel::ToMiddlewarePoint(to), nullptr, &cost));
    return cost;
  }
  // One crossing call of the middleware for the agent heading for target.
  Move Cross(Nav::CEntity* agent, const Vector& target) {
    Move move;
    m_speed->SetValue(-1.0f);
    bool done = false;
    Nav::CPointWrapper out(Nav::CVector(99, 99, 99));
    move.driven = m_object->MoveEntity(agent, Nav::CPointWrapper(WayfindSkel::ToMiddlewarePoint(target)), *m_action, &done, out, 0, 1);
    move.output = WayfindSkel::ToEnginePoint(out.GetPoint());
    move.speed = m_speed->GetValue();
    return move;
  }
  // "TraversePathObject" sent to the node as the middleware sends it, with
  // the record's truths preset as a caller may set them.
  Orders Traverse(Entity* node, Entity* brain, const Vector& destination, bool presetUse, bool presetDone) {
    StructType* info = AIStaticPathObjectNode::s_pathObjectInfoType;
    Orders orders;
    if (!info) {
      ADD_FAILURE() << "no AIPathObjectInfo";
      return orders;
    }
    ValueCell cells[5] = {};
    SetCellPointer(cells, brain);
    SetCellVector(cells + 1, destination);
    info->InitValue(cells + 4);
    SetCellTruth(info->GetFieldCells(cells + 4, info->FindField("usepathfinder")), presetUse);
    SetCellTruth(info->GetFieldCells(cells + 4, info->FindField("doneusingpathobject")), presetDone);
    EXPECT_TRUE(Kit().Send(node, kTraverse, cells));
    orders.usePathFinder = GetCellTruth(info->GetFieldCells(cells + 4, info->FindField("usepathfinder")));
    orders.done = GetCellTruth(info->GetFieldCells(cells + 4, info->FindField("doneusingpathobject")));
    orders.destination = GetCellVector(info->GetFieldCells(cells + 4, info->FindField("newdestination")));
    info->DestroyValue(cells + 4);
    return orders;
  }
  int Plays(Entity* sequence) { return Kit().CountReceived(sequence, "Play"); }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<WayfindStaticPathObject> m_object;
  std::vector<std::unique_ptr<Nav::CEntity>> m_agents;
  std::vector<CollisionNode*> m_bodies;
  std::vector<Entity*> m_brains;
  std::unique_ptr<CrossingAction> m_action;
  Nav::CActionSpeed* m_speed = nullptr;
  Entity* m_open = nullptr;
  Entity* m_close = nullptr;
};

void ExpectNear(const Vector& expected, const Vector& actual, const char* what) {
  EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
  EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
  EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

REGISTRATION_TABLE(200) {
  const std::vector<std::string> edgeCost = {"eAIBrainNode:Entity", "vEdgeStartPos:vector", "vEdgeEndPos:vector", "<return>:number"};
  return {{"DoorPathObject", 200, "AIStaticPathObjectNode", nullptr, false, false}, {{"eOpenDoorSequence", "Entity", nullptr, "control=entityref|mode=abs|caption=Open Door Sequence", 3},
                          {"eCloseDoorSequence", "Entity", nullptr, "control=entityref|mode=abs|caption=Close Door Sequence", 3},
                          {"tIsDoorLocked", "truth", "true", "control=truth|caption=Is Door Locked", 3},
                          {"nGoalDist", "number", nullptr, "control=slider|min=0.1|max=2.0|caption=Goal Distance", 3},
                          {"nTimeCostOfOpeningDoor", "number", nullptr, "control=spinner|min=1|max=1000|caption=Time cost of opening door", 3},
                          {"eDoorSide1", "Entity", nullptr, "", 3},
                          {"eDoorSide2", "Entity", nullptr, "", 3},
                          {"tOpeningDoor", "truth", "false", nullptr, 3},
                          {"tOpenSequenceFrame", "truth", "false", nullptr, 3},
                          {"tWasUnlocked", "truth", "false", nullptr, 3},
                          {"iTargetDoorSide", "integer", "-1", nullptr, 3},
                          {"tDone", "truth", "false", nullptr, 3}}, {{"_root", EXPECT_ROOT, 3,
                           {"distance:number", "closeddoordistancevalue:number", "naibrainpos:vector", "distancetodoorside1:number",
                            "distancetodoorside2:number", "vcurrentdoorsidepos:vector", "ndisttocurrenttarget:number"}},
                          {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u},
                          {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
                          {"GetEdgeCost(entity,vector,vector)", EXPECT_HANDLER, 3, edgeCost, 0, 0x9ff29295u},
                          {"TraversePathObject(entity,vector,AIPathObjectInfo)", EXPECT_HANDLER, 3,
                           {"eAIBrainNode:Entity", "vCurrentDestination:vector", "newOrders:AIPathObjectInfo"}, 0, 0xdc9ed0adu}}};
}

REGISTRATION_TABLE(242) {
  const std::vector<std::string> edgeCost = {"eAIBrainNode:Entity", "vEdgeStartPos:vector", "vEdgeEndPos:vector", "<return>:number"};
  return {{"TriggerStaticPathObj", 242, "AIStaticPathObjectNode", nullptr, false, false}, {{"m_eOpenSequence", "Entity", nullptr, "control=entityref|caption=Open Sequence|category=Setup", 3},
                          {"m_eCloseSequence", "Entity", nullptr, "control=entityref|caption=Close Sequence|category=Setup", 3},
                          {"_eSide1", "Entity", nullptr, nullptr, 0},
                          {"_eSide2", "Entity", nullptr, nullptr, 0},
                          {"_tValid", "truth", "true", nullptr, 0}}, {{"_root", EXPECT_ROOT, 3, {}},
                          {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
                          {"GetEdgeCost(entity,vector,vector)", EXPECT_HANDLER, 3, edgeCost, 0, 0x9ff29295u}}};
}

REGISTRATION_TABLE(241) {
  return {{"staticpathobj", 241, "Node", nullptr, false, false}, {}, {{"_root", EXPECT_ROOT, 3, {}},
                                        {"TraversePathObject(entity,vector,AIPathObjectInfo)", EXPECT_HANDLER, 3,
                                         {"eAiBrain:Entity", "vDestination:vector", "info:AIPathObjectInfo"}, 0, 0xdc9ed0adu}}};
}

REGISTRATION_TABLE(141) {
  return {{"visionblocker", 141, "Node", nullptr, false, false}, {{"_tStartEnabled", "truth", "true", "control=truth|caption=Start Enabled", 0}}, {{"_root", EXPECT_ROOT, 3, {}},
                                        {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
                                        {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3,
                                         {"p:list(PropertyInstance)"}, 0, 0x286b9e96u}}};
}

TEST_F(PathObjectsTest, TheFourTypesRegisterAsTheirTablesSay) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(200));
  EXPECT_EQ(Lines(), CheckRegisteredModule(242));
  EXPECT_EQ(Lines(), CheckRegisteredModule(241));
  EXPECT_EQ(Lines(), CheckRegisteredModule(141));
  for (int index : {200, 242, 241, 141}) {
    ASSERT_NE(nullptr, GetScriptByModuleIndex(index)) << index;
    EXPECT_EQ(0u, GetScriptByModuleIndex(index)->GetFlags()) << index;
    EXPECT_EQ(0, GetScriptByModuleIndex(index)->GetRootBlock()) << index;
  }
}

// Edge costs as the middleware asks: a locked door adds its time cost, an
// open one and the passage cost the plain three-dimensional length.
TEST_F(PathObjectsTest, EdgesCostTheirLengthPlusTheTimeCostWhileTheDoorIsLocked) {
  Entity* door = Door();
  const struct {
    bool locked;
    Vector from, to;
    float cost;
  } cases[] = {
      {true, Vector(0, 0, 0), Vector(3, 0, 4), 105.0f},
      {false, Vector(0, 0, 0), Vector(3, 0, 4), 5.0f},
      {false, Vector(1, 1, 1), Vector(3, 4, 7), 7.0f},
      {true, Vector(2, 2, 2), Vector(2, 2, 2), 100.0f},
      {false, Vector(2, 2, 2), Vector(2, 2, 2), 0.0f},
  };
  for (const auto& c : cases) {
    Kit().SetPropertyValue(door, "tIsDoorLocked", c.locked);
    EXPECT_FLOAT_EQ(c.cost, Cost(c.from, c.to)) << c.locked << " " << c.to.x;
  }

  Entity* passage = m_kit->Make("TriggerStaticPathObj", "passage", "AIStaticPathObjectNode", Scene());
  Bind(passage);
  EXPECT_FLOAT_EQ(5.0f, Cost(Vector(0, 0, 0), Vector(3, 0, 4)));
  EXPECT_FLOAT_EQ(7.0f, Cost(Vector(1, 1, 1), Vector(3, 4, 7)));
  EXPECT_FLOAT_EQ(0.0f, Cost(Vector(1, 1, 1), Vector(1, 1, 1)));
}

// The side a new crossing heads for is the one farther from the agent; an
// agent exactly between them heads for side 1. The side holds until the
// crossing ends, wherever the agent goes meanwhile.
TEST_F(PathObjectsTest, ANewCrossingHeadsForTheFartherSideAndKeepsIt) {
  Entity* door = Door();
  Kit().SetPropertyValue(door, "tIsDoorLocked", false);
  const struct {
    Vector at;
    int side;
    Vector destination;
  } cases[] = {
      {Vector(3, 0, 0), 1, Vector(0, 0, -2)},
      {Vector(0, 0, -1), 2, Vector(0, 0, 2)},
      {Vector(0, 0, 1), 1, Vector(0, 0, -2)},
  };
  int agent = 0;
  for (const auto& c : cases) {
    Kit().SetPropertyValue(door, "iTargetDoorSide", -1);
    Nav::CEntity* npc = Agent(("agent " + std::to_string(agent)).c_str(), c.at);
    const Move move = Cross(npc, Vector(9, 0, 9));
    EXPECT_FALSE(move.driven) << c.at.z;
    ExpectNear(c.destination, move.output, "the door side");
    EXPECT_EQ(c.side, Get<int32_t>(door, "iTargetDoorSide")) << c.at.z;
    EXPECT_TRUE(Get<bool>(door, "tWasUnlocked"));
    // Stepping over to the other half does not turn the agent round.
    MoveAgent(agent, Vector(c.at.x, 0, -c.at.z * 0.5f));
    EXPECT_EQ(c.side, Get<int32_t>(door, "iTargetDoorSide"));
    ExpectNear(c.destination, Cross(npc, Vector(9, 0, 9)).output, "the same side");
    ++agent;
  }
}

// A locked door holds the agent on every call and plays its open sequence
// once; unlocked, the agent walks to the far side and is done within the
// goal distance (inclusive), the close sequence plays and the next agent
// starts a crossing of its own.
TEST_F(PathObjectsTest, ALockedDoorHoldsTheAgentOpensOnceAndClosesBehindIt) {
  Entity* door = Door();
  Nav::CEntity* first = Agent("first", Vector(0, 0, -2.5f));
  for (int call = 0; call < 4; ++call) {
    const Move move = Cross(first, Vector(0, 0, 6));
    EXPECT_TRUE(move.driven) << call;
    EXPECT_EQ(0.0f, move.speed) << call;
    EXPECT_EQ(1, Plays(m_open)) << call;
    EXPECT_EQ(call == 0, Get<bool>(door, "tOpenSequenceFrame")) << call;
    EXPECT_TRUE(Get<bool>(door, "tOpeningDoor"));
    EXPECT_FALSE(Get<bool>(door, "tWasUnlocked"));
    EXPECT_EQ(2, Get<int32_t>(door, "iTargetDoorSide"));
  }
  // The record the waiting agent gets: stay, not done (whatever came in).
  const Orders waiting = Traverse(door, m_brains[0], Vector(0, 0, 6), true, true);
  EXPECT_FALSE(waiting.usePathFinder);
  EXPECT_FALSE(waiting.done);
  EXPECT_EQ(1, Plays(m_open));
  EXPECT_EQ(0, Plays(m_close));

  Kit().SetPropertyValue(door, "tIsDoorLocked", false);
  const struct {
    float z;  // the agent, walking towards side 2 at z 2
    bool done;
  } walk[] = {{-2.5f, false}, {0.0f, false}, {1.4f, false}, {1.5f, true}};
  Entity* brain = nullptr;
  for (const auto& step : walk) {
    MoveAgent(0, Vector(0, 0, step.z));
    if (!step.done) {
      const Move move = Cross(first, Vector(0, 0, 6));
      EXPECT_FALSE(move.driven) << step.z;
      EXPECT_EQ(-1.0f, move.speed) << step.z;
      ExpectNear(Vector(0, 0, 2), move.output, "the far side");
      EXPECT_EQ(2, Get<int32_t>(door, "iTargetDoorSide"));
      continue;
    }
    // 0.5 from the side: done; the record says so.
    brain = m_brains[0];
    const Orders orders = Traverse(door, brain, Vector(0, 0, 6), false, false);
    EXPECT_TRUE(orders.usePathFinder);
    EXPECT_TRUE(orders.done);
    ExpectNear(Vector(0, 0, 2), orders.destination, "the far side when done");
  }
  EXPECT_EQ(1, Plays(m_close));
  EXPECT_EQ(1, Plays(m_open));
  EXPECT_EQ(-1, Get<int32_t>(door, "iTargetDoorSide"));
  EXPECT_FALSE(Get<bool>(door, "tDone"));
  EXPECT_FALSE(Get<bool>(door, "tOpeningDoor"));
  // The door stays unlocked: the next agent, beyond side 2, heads for side 1.
  Nav::CEntity* second = Agent("second", Vector(0, 0, 3));
  const Move next = Cross(second, Vector(0, 0, -6));
  EXPECT_FALSE(next.driven);
  ExpectNear(Vector(0, 0, -2), next.output, "the next agent's far side");
  EXPECT_EQ(1, Get<int32_t>(door, "iTargetDoorSide"));
  // Locked again, the next agent's wait plays the open sequence anew.
  Kit().SetPropertyValue(door, "iTargetDoorSide", -1);
  Kit().SetPropertyValue(door, "tIsDoorLocked", true);
  EXPECT_TRUE(Cross(second, Vector(0, 0, -6)).driven);
  EXPECT_EQ(2, Plays(m_open));
}

// Open and close sequences play only when they are property sequence nodes
// or animation blend sources.
TEST_F(PathObjectsTest, OnlySequenceNodesAndBlendSourcesArePlayed) {
  Entity* door = Door();
  Entity* source = m_kit->MakeNode("AnimBlendSource", "blend", Scene());
  Entity* plain = m_kit->MakeNode("PivotNode", "plain", Scene());
  ASSERT_NE(nullptr, source);
  const struct {
    Entity* sequence;
    int plays;
  } cases[] = {{source, 1}, {plain, 0}, {nullptr, 0}};
  int agent = 0;
  for (const auto& c : cases) {
    Kit().SetPropertyValue(door, "eOpenDoorSequence", EntityRef(c.sequence));
    Kit().SetPropertyValue(door, "tOpeningDoor", false);
    Kit().SetPropertyValue(door, "iTargetDoorSide", -1);
    EXPECT_TRUE(Cross(Agent(("agent " + std::to_string(agent++)).c_str(), Vector(0, 0, -3)), Vector(0, 0, 6)).driven);
    EXPECT_TRUE(Get<bool>(door, "tOpeningDoor"));
    if (c.sequence) {
      EXPECT_EQ(c.plays, Plays(c.sequence)) << c.sequence->GetName();
    }
  }
  EXPECT_EQ(0, Plays(m_open));
}

// A door without its sides has no far side: every agent passes with its own
// destination and is done with the door at once.
TEST_F(PathObjectsTest, ADoorWithoutSidesLetsAgentsPass) {
  Entity* door = Door(false);
  EXPECT_EQ(nullptr, Get<EntityRef>(door, "eDoorSide1").Get());
  EXPECT_EQ(nullptr, Get<EntityRef>(door, "eDoorSide2").Get());
  Nav::CEntity* agent = Agent("agent", Vector(0, 0, -3));
  Entity* brain = m_brains[0];
  for (bool locked : {true, false}) {
    Kit().SetPropertyValue(door, "tIsDoorLocked", locked);
    const Orders orders = Traverse(door, brain, Vector(4, 0, 6), false, false);
    EXPECT_TRUE(orders.usePathFinder) << locked;
    EXPECT_TRUE(orders.done) << locked;
    ExpectNear(Vector(4, 0, 6), orders.destination, "the agent's own destination");
    const Move move = Cross(agent, Vector(4, 0, 6));
    EXPECT_FALSE(move.driven);
    ExpectNear(Vector(4, 0, 6), move.output, "through the middleware");
  }
  EXPECT_EQ(0, Plays(m_open));
  EXPECT_EQ(0, Plays(m_close));
}

// The passage finds its sides among its children and becomes impassable;
// without them (or a sequence) it is marked invalid, and impassable all the
// same.
TEST_F(PathObjectsTest, ThePassageFindsItsSidesAndBecomesImpassable) {
  Entity* passage = m_kit->Make("TriggerStaticPathObj", "passage", "AIStaticPathObjectNode", Scene());
  Entity* side1 = Pivot("PivotNode", "a", CastToNodeClass(passage), Vector(0, 0, -1));
  Entity* side2 = Pivot("PivotNode", "b", CastToNodeClass(passage), Vector(0, 0, 1));
  Pivot("PivotNode", "c", CastToNodeClass(passage), Vector(0, 0, 3));
  Kit().SetPropertyValue(passage, "m_eOpenSequence", EntityRef(m_kit->MakeNode("PropertySequenceNode", "open", Scene())));
  Kit().SetPropertyValue(passage, "m_eCloseSequence", EntityRef(m_kit->MakeNode("PropertySequenceNode", "close", Scene())));
  auto* node = CastToAIStaticPathObjectNode(passage);
  node->SetImpassable(false);
  Kit().SendValues(passage, "initialize_local");
  EXPECT_EQ(side1, Get<EntityRef>(passage, "_eSide1").Get());
  EXPECT_EQ(side2, Get<EntityRef>(passage, "_eSide2").Get());
  EXPECT_TRUE(Get<bool>(passage, "_tValid"));
  EXPECT_TRUE(node->GetImpassable());

  const struct {
    int children;
    bool sequences;
  } invalid[] = {{0, true}, {1, true}, {2, false}};
  for (const auto& c : invalid) {
    Entity* other = m_kit->Make("TriggerStaticPathObj", "other", "AIStaticPathObjectNode", Scene());
    for (int i = 0; i < c.children; ++i) Pivot("PivotNode", "side", CastToNodeClass(other), Vector(0, 0, 0));
    if (c.sequences) {
      Kit().SetPropertyValue(other, "m_eOpenSequence", EntityRef(m_kit->MakeNode("PropertySequenceNode", "o", Scene())));
      Kit().SetPropertyValue(other, "m_eCloseSequence", EntityRef(m_kit->MakeNode("PropertySequenceNode", "c", Scene())));
    }
    CastToAIStaticPathObjectNode(other)->SetImpassable(false);
    Kit().SendValues(other, "initialize_local");
    EXPECT_FALSE(Get<bool>(other, "_tValid")) << c.children << " " << c.sequences;
    EXPECT_EQ(c.children == 0, Get<EntityRef>(other, "_eSide1").Get() == nullptr) << c.children;
    EXPECT_EQ(nullptr, c.children < 2 ? Get<EntityRef>(other, "_eSide2").Get() : nullptr);
    EXPECT_TRUE(CastToAIStaticPathObjectNode(other)->GetImpassable()) << c.children;
  }
}

// The pass-through keeps the destination, turns the path finder on and
// leaves doneusingpathobject as the caller set it.
TEST_F(PathObjectsTest, ThePassThroughKeepsDoneAsTheCallerSetIt) {
  Entity* pass = m_kit->Make("staticpathobj", "pass", "Node", Scene());
  for (bool presetDone : {false, true}) {
    for (bool presetUse : {false, true}) {
      const Orders orders = Traverse(pass, nullptr, Vector(1, 2, 3), presetUse, presetDone);
      EXPECT_TRUE(orders.usePathFinder);
      EXPECT_EQ(presetDone, orders.done) << presetUse;
      ExpectNear(Vector(1, 2, 3), orders.destination, "the destination");
    }
  }
}

// A blocker takes its enabled state from _tStartEnabled and is hidden
// either way; in the editor it is named "WayfindVisionBlocker".
TEST_F(PathObjectsTest, ABlockerStartsAsSetAndHidden) {
  for (bool enabled : {false, true}) {
    Entity* blocker = m_kit->Make("visionblocker", "blocker", "Node", Scene());
    Kit().SetPropertyValue(blocker, "enabled", !enabled);
    Kit().SetPropertyValue(blocker, "visible", true);
    Kit().SetPropertyValue(blocker, "_tStartEnabled", enabled);
    Kit().SendValues(blocker, "initialize_local");
    EXPECT_EQ(enabled, Get<bool>(blocker, "enabled"));
    EXPECT_FALSE(Get<bool>(blocker, "visible"));
  }
  Entity* blocker = m_kit->Make("visionblocker", "blocker", "Node", Scene());
  EXPECT_TRUE(Get<bool>(blocker, "_tStartEnabled"));
  Kit().SendValues(blocker, "initialize_local");
  EXPECT_TRUE(Get<bool>(blocker, "enabled"));
  EXPECT_FALSE(Get<bool>(blocker, "visible"));
  Kit().Send(blocker, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_EQ(std::string("WayfindVisionBlocker"), Get<ScriptText>(blocker, "autoName").CStr());
}

}  // namespace pathobjectstest
