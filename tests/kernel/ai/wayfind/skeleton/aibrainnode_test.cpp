// The AI brain node without a world: its registered type (enumerations,
// properties with their descriptors, messages), the accessor rules, the
// editor groups and the reference channels; and the fake target's owner.
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/dialogs.h"
#include "tests/support/fakescene.h"
#include "tests/support/logcapture.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Message texts raised during a test, in order. This is a global because the box handler is a
// plain function with no argument through which a fixture could pass itself. SetUp clears it so
// that one test's boxes don't count in the next.
std::vector<std::string> g_boxes;
// Takes the place of the real dialog and returns IDOK at once, so a box can't stop the run waiting
// for a click. Null text is stored as an empty string, because building a std::string from a null
// pointer is undefined.
int RecordBox(HWND, LPCSTR text, LPCSTR, UINT) {
  g_boxes.push_back(text ? text : "");
  return IDOK;
}

// Gives each test a fresh script runtime, scene and set of registered types, plus helpers that
// reach the nodes as script and the editor would: properties by id, messages by signature.
// Entities made through Make are held in m_entities and deleted in TearDown, so tests don't have
// to free them.
class AIBrainNodeTest : public ::testing::Test {
protected:
  // The order matters: the script runtime comes first because the types register into it, and the
  // scene graph types come before the brain node's, whose properties are numbered after the node
  // type's and whose physicsVolume filter points to CollisionNode's type.
  void SetUp() override {
    OpenTestScriptRuntime(&m_types, &m_registry);
    RegisterSceneGraphTypes();
    m_scene = new FakeScene();
    RegisterAIBrainNodeType();
    RegisterAIFakeTargetType();
    // Whether the note was shown is static state that outlives a test. Without this reset, the
    // test that expects exactly one box would depend on which tests ran before it.
    AIFakeTarget::ResetNote();
    // The debug state is shared by the brain nodes, so a value one test writes would still be set
    // in the next.
    AIBrainNode::SetDebugRenderState(0);
    g_boxes.clear();
    // The earlier handler is kept so that TearDown can put it back; otherwise RecordBox would stay
    // installed after this fixture is gone.
    m_previousBox = SetMessageBoxHandler(RecordBox);
  }
  // Undoes SetUp backwards. The entities must go while their types are still registered and the
  // scene still exists, so they are deleted before either is taken down.
  void TearDown() override {
    SetMessageBoxHandler(m_previousBox);
    // Newest first. The index is signed so that an empty list starts at -1 and the loop ends at
    // once. Some tests delete an entity themselves, so the pointer is fetched through the
    // EntityRef at this point; a raw pointer kept since creation would dangle.
    for (int i = static_cast<int>(m_entities.size()) - 1; i >= 0; --i) DeleteEntity(m_entities[i].Get());
    m_entities.clear();
    UnregisterAIFakeTargetType();
    UnregisterAIBrainNodeType();
    delete m_scene;
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_registry);
  }

  // T must be the class that the given type creates, since the cast is unchecked. The new entity
  // goes into m_entities before it is returned, so it is cleaned up even if the test fails early.
  template <class T>
  T* Make(EntityType* type) {
    Entity* entity = type->CreateInstance(0);
    m_entities.push_back(EntityRef(entity));
    return static_cast<T*>(entity);
  }
  AIBrainNode* Brain() { return Make<AIBrainNode>(AIBrainNode::s_type); }
  AIFakeTarget* Fake() { return Make<AIFakeTarget>(AIFakeTarget::s_type); }
  // A collision node at a world position. Besides serving as a physics volume, it is the tests'
  // handy entity that is not a brain node: a target, a danger, or a wrong owner.
  CollisionNode* Volume(const Vector& at) {
    CollisionNode* node = Make<CollisionNode>(CollisionNode::s_type);
    node->GetTransform().SetWorldPosition(at);
    return node;
  }

  // Property access through the registered accessors.
  void Get(Entity* e, const char* name, ValueCell* out) { e->GetProperty(GetPropertyId(name), out); }
  // Goes through the registered setter, so clamping, clearing and other side effects take place.
  // Tests that want to avoid these write the field directly.
  void Set(Entity* e, const char* name, const ValueCell* in) { e->SetProperty(GetPropertyId(name), in); }
  // R is deduced from the reader function, so GetCellFloat yields a float and GetCellVector a
  // Vector. The cells start zeroed, so no stale stack data can pass for a result.
  template <typename R>
  R Read(Entity* e, const char* name, R (*read)(const ValueCell*)) {
    ValueCell c[4] = {};
    Get(e, name, c);
    return read(c);
  }
  // V and W are deduced separately because a writer may take its value by reference. For a const
  // Vector& parameter a single type would be deduced both as Vector and as const Vector&, and the
  // call would not compile.
  template <typename V, typename W>
  void Write(Entity* e, const char* name, void (*write)(ValueCell*, W), const V& v) {
    ValueCell c[4] = {};
    write(c, v);
    Set(e, name, c);
  }
  float GetNumber(Entity* e, const char* name) { return Read(e, name, GetCellFloat); }
  void SetNumber(Entity* e, const char* name, float v) { Write(e, name, SetCellFloat, v); }
  int32_t GetInt(Entity* e, const char* name) { return Read(e, name, GetCellInt); }
  void SetInt(Entity* e, const char* name, int32_t v) { Write(e, name, SetCellInt, v); }
  bool GetTruth(Entity* e, const char* name) { return Read(e, name, GetCellTruth); }
  void SetTruth(Entity* e, const char* name, bool v) { Write(e, name, SetCellTruth, v); }
  Vector GetVec(Entity* e, const char* name) { return Read(e, name, GetCellVector); }
  void SetVec(Entity* e, const char* name, const Vector& v) { Write(e, name, SetCellVector, v); }
  Entity* GetEntity(Entity* e, const char* name) { return Read(e, name, GetCellEntity); }
  // Null is a valid value here: tests use it to clear physicsVolume and to detach a fake target
  // from its owner.
  void SetEntity(Entity* e, const char* name, Entity* v) {
    ValueCell c[4] = {};
    SetCellPointer(c, v);
    Set(e, name, c);
  }
  // Sends by signature; the result cells come first.
  void Send(Entity* e, const char* signature, ValueCell* cells) {
    // An unknown signature gives -1, which as uint32_t would become 4294967295, so it is stopped
    // before the cast. The ASSERT leaves just this helper: the test is marked failed but carries
    // on with its cells as they were.
    const int id = GetMessageId(signature);
    ASSERT_NE(-1, id) << signature;
    e->SendMessage(static_cast<uint32_t>(id), cells);
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  FakeScene* m_scene = nullptr;
  // References to the entities from Make, in creation order; TearDown walks them from the back.
  std::vector<EntityRef> m_entities;
  MessageBoxHandler m_previousBox = nullptr;
};

// ---------------------------------------------------------------- type

struct PropertyRow {
  const char* name;
  const char* descriptor;
  bool hidden;
  // True where the type registers no setter at all, which is what the test compares it with.
  bool readOnly;
};

// Descriptors shared by several rows. They are compared as whole strings, so even a changed blank
// or a different key order fails the test.
const char* const kAgentSettings = "control=string|category=Agent Type Settings";
const char* const kAgentTruth = "control=truth|category=Agent Type Settings";
const char* const kPathSettings = "control=string|category=Pathfinding Settings";

// The row order is part of the contract: row i is checked against the i-th property after the
// inherited ones, so a property registered in the middle shifts every row behind it. The
// physicsVolume filter check relies on that row having index 2. Rows with an empty descriptor are
// hidden ones without an editor control.
const PropertyRow kProperties[] = {
    {"wayfindName", "control=string", false, true},
    {"aiVelocity", "control=string", false, false},
    {"physicsVolume", "control=entityref|mode=Rel|caption=Physics Volume", false, false},
    {"agentFaction", "control=dropdown|items=Player:0,Enemy:1,Neutral:2", false, false},
    {"agentType", "control=dropdown|items=Idle:0,Goto:1,Follow:2,Wander:3,Flee:4,Hide:5", false, false},
    {"debugRendering",
     "control=dropdown|items=None:0,Visible Objects:1,Visible Agents:2,Visible Enemies:3,Seen Agents:4,Seen "
     "Enemies:5,Nearest Agent:6,Nearest Visible Agent:7,Nearest Visible Enemy:8,Nearest Seen Agent:9,Nearest Seen "
     "Enemy:10,Nearest Reachable Vertex:11",
     true, false},
    {"followTarget", "control=entityref|mode=Abs|caption=Follow Target|category=Agent Type Settings", false, false},
    {"followDist", kAgentSettings, false, false},
    {"followAngle", kAgentSettings, false, false},
    {"followCurrentDist", kAgentSettings, false, true},
    {"followHasArrived", kAgentTruth, false, true},
    {"fleeTarget", "control=entityref|mode=Abs|caption=Flee Target|category=Agent Type Settings", false, false},
    {"fleeIsInDanger", kAgentTruth, false, true},
    {"fleeHasArrived", kAgentTruth, false, true},
    {"gotoPos", kAgentSettings, false, false},
    {"gotoDistanceLeft", kAgentSettings, false, true},
    {"hideTarget", "control=entityref|mode=Abs|caption=Hide Target|category=Agent Type Settings", false, false},
    {"hideIsHidden", kAgentTruth, false, true},
    {"hideHasArrived", kAgentTruth, false, true},
    {"subGoalMinDist", kPathSettings, false, false},
    {"endGoalMinDist", kPathSettings, false, false},
    {"endGoalMaxDist", kPathSettings, false, false},
    {"subGoalSlowDownDist", "", true, false},
    {"endGoalSlowDownDist", "", true, false},
    {"maxDeltaAnglePerFrame", "", true, false},
    {"maxSpeed", kPathSettings, false, false},
    {"pathFindingConstraint", "control=dropdown|items=Shortest Path:0,Stealth:1|category=Pathfinding Settings", false,
     false},
    {"pathSearchRadius", "control=slider|min=10.0|max=100.0|category=Pathfinding Settings", false, false},
    {"dynamicAvoidanceType",
     "control=dropdown|items=Biped:0,Vehicle:1|caption=Dynamic Avoidance Type|category=Dynamic Obstacle Avoidance",
     false, false},
    {"bipedDynamicAvoidanceLookAheadDistance",
     "control=string|caption=Look Ahead Distance|category=Dynamic Obstacle Avoidance", false, false},
    {"bipedDynamicAvoidanceLookAheadWidth", "control=string|caption=Look Ahead Width|category=Dynamic Obstacle Avoidance",
     false, false},
    {"bipedDynamicAvoidancePassingDistance",
     "control=string|caption=Passing Distance|category=Dynamic Obstacle Avoidance", false, false},
    {"bipedDynamicAvoidanceMaxDegreeRotationPerSec",
     "control=string|caption=Max Rotation/Sec (degrees)|category=Dynamic Obstacle Avoidance", false, false},
    {"bipedDynamicAvoidanceUpdateFrequencyInSeconds",
     "control=string|caption=Update Frequency In Seconds|category=Dynamic Obstacle Avoidance", false, false},
    {"vehicleDynamicAvoidanceMaxEntityDistance",
     "control=string|caption=Avoidance Radius|category=Dynamic Obstacle Avoidance", false, false},
    {"vehicleDynamicAvoidanceMinAvoidanceTime",
     "control=string|caption=Min Avoidance Duration|category=Dynamic Obstacle Avoidance", false, false},
    {"vehicleDynamicAvoidanceAggresion", "control=string|caption=Aggression|category=Dynamic Obstacle Avoidance", false,
     false},
    {"vehicleDynamicAvoidanceTooLateCutoffTime",
     "control=string|caption=Too late to react cutoff (sec)|category=Dynamic Obstacle Avoidance", false, false},
    {"vehicleDynamicAvoidanceTooSoonCutoffTime",
     "control=string|caption=Too early to react cutoff (sec)|category=Dynamic Obstacle Avoidance", false, false},
    {"eyePos", "control=string", false, false},
    {"headDir", "control=string", false, false},
    {"maxVisibilityHalfAngleDeg", "control=string", false, false},
    {"maxVisibilityDistance", "control=string", false, false},
    {"isReferencePoint", "control=truth|category=AI Reference Position", false, false},
    {"referenceRadius", "control=slider|category=AI Reference Position", false, false},
    {"referenceChannel", "control=static|category=AI Reference Position", false, true},
    {"showPath", "control=truth|caption=Path|category=AI Debug Rendering", true, false},
    {"showVelocityVector", "control=truth|caption=Velocity|category=AI Debug Rendering", true, false},
    {"showDynamicAvoidance", "control=truth|caption=Dynamic Avoidance|category=AI Debug Rendering", true, false},
    {"showVisionAcuteness", "control=truth|caption=Vision|category=AI Debug Rendering", true, false},
    {"showVisibilityInfo", "control=truth|caption=Visibility Info|category=AI Debug Rendering", true, false},
    {"brainDebugRenderingFlags", "", true, false},
};

// Walks the registered descriptors and the table side by side, so a wrong order, name, text or
// flag shows up at its row.
TEST_F(AIBrainNodeTest, PropertiesRegisterInOrderWithTheirDescriptorsAndFlags) {
  EntityType* type = AIBrainNode::s_type;
  // The inherited node properties come first in the type, so the brain node's own start at this
  // index.
  const int first = RegisterNodeType()->GetNativePropertyCount();
  const int count = static_cast<int>(sizeof(kProperties) / sizeof(kProperties[0]));
  // An ASSERT because the loop below indexes by the table's size: with fewer registered properties
  // it would ask for descriptors that don't exist.
  ASSERT_EQ(first + count, type->GetNativePropertyCount());
  for (int i = 0; i < count; ++i) {
    const PropertyRow& row = kProperties[i];
    const PropertyDescriptor* d = type->GetDescriptor(first + i);
    EXPECT_EQ(GetPropertyId(row.name), d->m_globalId) << row.name;
    EXPECT_STREQ(row.descriptor, d->m_editorDescriptor.CStr()) << row.name;
    EXPECT_EQ(row.hidden, d->IsHidden()) << row.name;
    EXPECT_EQ(row.readOnly, !d->HasSetter()) << row.name;
  }
  // physicsVolume takes collision nodes only.
  EXPECT_EQ(CollisionNode::s_type, type->GetDescriptor(first + 2)->m_filterType);
}

TEST_F(AIBrainNodeTest, EnumerationsAndMessagesAreRegistered) {
  // The three enumerations each start again at 0, and their values must equal the numbers in the
  // dropdown descriptors. ALLYFACTION, for example, is 0, the item agentFaction shows as Player.
  const struct {
    const char* name;
    int value;
  } enums[] = {{"IDLEAGENT", 0},   {"GOTOAGENT", 1},      {"FOLLOWAGENT", 2},    {"WANDERAGENT", 3},
               {"FLEEAGENT", 4},   {"HIDEAGENT", 5},      {"ALLYFACTION", 0},    {"ENEMYFACTION", 1},
               {"NEUTRALFACTION", 2}, {"SHORTESTPATH", 0}, {"STEALTH", 1}};
  for (const auto& e : enums) {
    // Starts at -1, which no expected value uses, so a lookup that finds the name but leaves the
    // output unwritten still fails.
    int value = -1;
    EXPECT_NE(-1, FindEnumValue(e.name, &value)) << e.name;
    EXPECT_EQ(e.value, value) << e.name;
  }
  // Messages are looked up by their full signature: the name, the argument types in brackets, then
  // the result type after a colon. Changing an argument or result type therefore makes a different
  // message.
  const char* const handled[] = {
      "Activate", "Deactivate", "AddDangerousEntity(entity)", "RemoveDangerousEntity(entity)",
      "ClearDangerousEntities", "IsPosReachable(vector):truth", "GetCurrentPath(list(vector)):truth",
      "IsAvoidingObstacle:truth", "GetObstacleAvoidanceDirection:vector", "IsTargetSeen(entity,entity):truth",
      "IsTargetHostile(entity):truth", "GetNearestAIAgent:entity", "GetNearestReachableVertex:integer",
      "GetAllAIAgents(list(AIAgentInfo))", "GetVisibleAIAgents(list(AIAgentInfo))",
      "GetVisibleAIEnemies(list(AIAgentInfo))", "GetVisibleAIAllies(list(AIAgentInfo))",
      "GetSeenAIEnemies(list(AIAgentInfo))", "GetSeenAIAllies(list(AIAgentInfo))",
      "GetNearbyAIAgents(number,list(AIAgentInfo))"};
  for (const char* signature : handled) {
    const int id = GetMessageId(signature);
    // Checked before the cast below, which would turn -1 into a huge message id.
    ASSERT_NE(-1, id) << signature;
    EXPECT_TRUE(AIBrainNode::s_type->HasMessage(static_cast<uint32_t>(id))) << signature;
  }
  // Declared for script handlers, with no native handler.
  EXPECT_EQ(static_cast<uint32_t>(GetMessageId("IsPosReachableResult(truth)")), AIBrainNode::s_isPosReachableResultId);
  // An ASSERT, since the next line dereferences the pointer. This is the struct type behind the
  // AIAgentInfo lists in the signatures above.
  ASSERT_NE(nullptr, AIBrainNode::s_agentInfoType);
  EXPECT_EQ(7, AIBrainNode::s_agentInfoType->GetFieldCount());
}

// The values are read through the properties, so this pins both the constructor's defaults and
// what the getters make of them on a node without an entity.
TEST_F(AIBrainNodeTest, ANewNodeReadsItsDefaults) {
  AIBrainNode* node = Brain();
  const struct {
    const char* name;
    float value;
  } numbers[] = {{"maxSpeed", 5},
                 {"followDist", 2.5f},
                 {"followAngle", 180},
                 {"subGoalMinDist", 0.5f},
                 {"endGoalMinDist", 0.5f},
                 {"endGoalMaxDist", 2.5f},
                 {"pathSearchRadius", 50},
                 {"bipedDynamicAvoidanceLookAheadDistance", 8},
                 {"bipedDynamicAvoidanceLookAheadWidth", 4},
                 {"bipedDynamicAvoidancePassingDistance", 0.5f},
                 {"bipedDynamicAvoidanceMaxDegreeRotationPerSec", 360},
                 {"bipedDynamicAvoidanceUpdateFrequencyInSeconds", 0.1f},
                 {"vehicleDynamicAvoidanceMaxEntityDistance", 10},
                 {"vehicleDynamicAvoidanceMinAvoidanceTime", 0.4f},
                 {"vehicleDynamicAvoidanceAggresion", 0.5f},
                 {"vehicleDynamicAvoidanceTooLateCutoffTime", -1},
                 {"vehicleDynamicAvoidanceTooSoonCutoffTime", 10},
                 {"maxVisibilityHalfAngleDeg", 70},
                 {"maxVisibilityDistance", 50},
                 {"referenceRadius", 40}};
  for (const auto& n : numbers) EXPECT_FLOAT_EQ(n.value, GetNumber(node, n.name)) << n.name;
  EXPECT_EQ(IDLEAGENT, GetInt(node, "agentType"));
  EXPECT_EQ(ENEMYFACTION, GetInt(node, "agentFaction"));
  // -1 stands for no channel, since 0 is a valid one: channels run from 0 to 15.
  EXPECT_EQ(-1, GetInt(node, "referenceChannel"));
  // The flag starts out true although no channel is held, as the line above shows. Being marked as
  // a reference point and holding a channel are two separate states.
  EXPECT_TRUE(GetTruth(node, "isReferencePoint"));
  // The default head direction is along +z.
  EXPECT_EQ(0.0f, GetVec(node, "headDir").x);
  EXPECT_EQ(1.0f, GetVec(node, "headDir").z);
  EXPECT_STREQ("", node->GetWayfindName());
  EXPECT_EQ(nullptr, node->GetAIEntity());
}

// ---------------------------------------------------------------- accessors

TEST_F(AIBrainNodeTest, ANewAgentTypeClearsTargetsOutputsAndGotoPosButTheSameKeepsThem) {
  // GOTOAGENT is set before filling for two reasons: the second write of it must be no change, and
  // gotoDistanceLeft reads zero under any other behaviour, so the 9 could not be seen.
  AIBrainNode* node = Brain();
  CollisionNode* target = Volume(Vector(1, 0, 0));
  SetInt(node, "agentType", GOTOAGENT);
  // Inputs go in through their properties, while the outputs are written straight to the fields
  // because they are registered without setters. followDist is set as well, as an example of a
  // setting that must survive the change of type.
  auto fill = [&]() {
    SetEntity(node, "followTarget", target);
    SetEntity(node, "fleeTarget", target);
    SetEntity(node, "hideTarget", target);
    SetVec(node, "gotoPos", Vector(3, 4, 5));
    SetNumber(node, "followDist", 7);
    node->m_gotoDistanceLeft = 9;
    node->m_followCurrentDist = 2;
    node->m_followHasArrived = node->m_fleeIsInDanger = node->m_fleeHasArrived = 1;
    node->m_hideIsHidden = node->m_hideHasArrived = 1;
  };
  fill();
  // Writing the value already held must leave everything in place. If it cleared, an editor or
  // script that sets the same type again would lose the targets.
  SetInt(node, "agentType", GOTOAGENT);
  EXPECT_EQ(target, GetEntity(node, "hideTarget"));
  EXPECT_FLOAT_EQ(9, GetNumber(node, "gotoDistanceLeft"));
  EXPECT_FLOAT_EQ(4, GetVec(node, "gotoPos").y);

  // A real change, from 1 to 2, so targets, outputs and gotoPos fall back to null, false and zero.
  SetInt(node, "agentType", FOLLOWAGENT);
  const char* const cleared[] = {"followTarget", "fleeTarget", "hideTarget"};
  for (const char* name : cleared) EXPECT_EQ(nullptr, GetEntity(node, name)) << name;
  const char* const falses[] = {"followHasArrived", "fleeIsInDanger", "fleeHasArrived", "hideIsHidden",
                                "hideHasArrived"};
  for (const char* name : falses) EXPECT_FALSE(GetTruth(node, name)) << name;
  EXPECT_EQ(0.0f, GetNumber(node, "followCurrentDist"));
  // Reads the field, not the property: under FOLLOWAGENT the property answers zero in any case and
  // would hide a 9 left behind.
  EXPECT_EQ(0.0f, node->m_gotoDistanceLeft);
  EXPECT_EQ(0.0f, GetVec(node, "gotoPos").y);
  // followDist is neither a target nor an output, so the 7 stays.
  EXPECT_FLOAT_EQ(7, GetNumber(node, "followDist"));
}

TEST_F(AIBrainNodeTest, GotoDistanceLeftReadsZeroUnlessTheBehaviourIsGoto) {
  AIBrainNode* node = Brain();
  // Runs one step past HIDEAGENT, so that 6, which is no behaviour, is covered as well.
  for (int type = IDLEAGENT; type <= HIDEAGENT + 1; ++type) {
    SetInt(node, "agentType", type);
    // Must come after the type is set, because a change of type resets this field to zero.
    node->m_gotoDistanceLeft = 6.5f;
    EXPECT_FLOAT_EQ(type == GOTOAGENT ? 6.5f : 0.0f, GetNumber(node, "gotoDistanceLeft")) << type;
  }
}

TEST_F(AIBrainNodeTest, SettersStoreClampOrIgnoreAsEachPropertySays) {
  AIBrainNode* node = Brain();
  const struct {
    const char* name;
    float written;
    float read;
  } cases[] = {
      {"vehicleDynamicAvoidanceAggresion", 1.7f, 1.0f}, {"vehicleDynamicAvoidanceAggresion", -0.2f, 0.0f},
      {"vehicleDynamicAvoidanceAggresion", 0.3f, 0.3f}, {"subGoalSlowDownDist", 7.0f, 1.0f},
      {"endGoalSlowDownDist", -3.0f, 1.0f},             {"maxDeltaAnglePerFrame", 0.0f, 1.0f},
      {"pathSearchRadius", 500.0f, 500.0f},             {"maxVisibilityHalfAngleDeg", 200.0f, 200.0f},
  };
  for (const auto& c : cases) {
    SetNumber(node, c.name, c.written);
    EXPECT_FLOAT_EQ(c.read, GetNumber(node, c.name)) << c.name << " " << c.written;
  }
  // NaN compares false with both limits, so it passes through the clamp and is stored. A clamp
  // rewritten another way could turn it into a limit and fail here. It needs isnan, as NaN is not
  // equal even to itself.
  SetNumber(node, "vehicleDynamicAvoidanceAggresion", std::nanf(""));
  EXPECT_TRUE(std::isnan(GetNumber(node, "vehicleDynamicAvoidanceAggresion")));
  // Without an entity the constraint is dropped.
  SetInt(node, "pathFindingConstraint", STEALTH);
  EXPECT_EQ(0, GetInt(node, "pathFindingConstraint"));
  // The field is read too, which shows that STEALTH was dropped on writing and not merely masked
  // by the getter.
  EXPECT_EQ(SHORTESTPATH, node->m_pathFindingConstraint);
}

TEST_F(AIBrainNodeTest, ShowFlagsAreBitsOfTheDebugWordAndDebugRenderingIsShared) {
  AIBrainNode* node = Brain();
  const struct {
    const char* name;
    int32_t bit;
  } flags[] = {{"showPath", 1 << 0},
               {"showDynamicAvoidance", 1 << 1},
               {"showVisionAcuteness", 1 << 3},
               {"showVisibilityInfo", 1 << 4},
               {"showVelocityVector", 1 << 5}};
  // Each flag is switched on alone and off again. Comparing the whole word with one bit shows that
  // the setter touches no other bit, and the return to 0 that it clears its own.
  for (const auto& f : flags) {
    SetTruth(node, f.name, true);
    EXPECT_EQ(f.bit, GetInt(node, "brainDebugRenderingFlags")) << f.name;
    EXPECT_TRUE(GetTruth(node, f.name));
    SetTruth(node, f.name, false);
    EXPECT_EQ(0, GetInt(node, "brainDebugRenderingFlags")) << f.name;
  }
  // 0x3B is 1 + 2 + 8 + 16 + 32, the five bits above together. Bit 2 is left out because no
  // property here stands for it.
  SetInt(node, "brainDebugRenderingFlags", 0x3B);
  for (const auto& f : flags) EXPECT_TRUE(GetTruth(node, f.name)) << f.name;
  AIBrainNode* other = Brain();
  // Written on one node and read from another: unlike the flags above, this value belongs to the
  // class, which is why SetUp resets it.
  SetInt(node, "debugRendering", 11);
  EXPECT_EQ(11, GetInt(other, "debugRendering"));
}

// ---------------------------------------------------------------- editor groups

// Which properties stay enabled among the groups for each behaviour and
// avoidance type.
TEST_F(AIBrainNodeTest, EditorGroupsFollowTheBehaviourAndTheAvoidanceType) {
  AIBrainNode* node = Brain();
  const char* const gotoGroup[] = {"gotoPos", "gotoDistanceLeft"};
  const char* const followGroup[] = {"followTarget", "followDist", "followAngle", "followCurrentDist",
                                     "followHasArrived"};
  const char* const fleeGroup[] = {"fleeTarget", "fleeIsInDanger", "fleeHasArrived"};
  const char* const hideGroup[] = {"hideTarget", "hideIsHidden", "hideHasArrived"};
  // Each known behaviour leaves at most its own group on; idle and wander leave none. Type 9 is no
  // behaviour and keeps all four on, so groups are switched off by a known type and not switched
  // on by it.
  const struct {
    int agentType;
    bool gotoOn, followOn, fleeOn, hideOn;
  } cases[] = {{IDLEAGENT, false, false, false, false},  {GOTOAGENT, true, false, false, false},
               {FOLLOWAGENT, false, true, false, false}, {WANDERAGENT, false, false, false, false},
               {FLEEAGENT, false, false, true, false},   {HIDEAGENT, false, false, false, true},
               {9, true, true, true, true}};
  // A property missing from the list counts as not enabled, so a false result alone doesn't tell
  // absent from disabled.
  auto enabled = [&](vec<ValueCell*>& list, const char* name) {
    ValueCell* instance = FindPropertyInstance(GetPropertyId(name), node, list);
    return instance && PropertyInstance(instance).IsEnabled();
  };
  for (const auto& c : cases) {
    // The field is set directly, since going through the property would also run the setter's
    // clearing of targets and outputs, which plays no part here.
    node->m_agentType = c.agentType;
    vec<ValueCell*> list;
    // Instances take their enabled state when they are collected, so each case needs a new list
    // after the type is changed.
    node->CollectPropertyInstances(list);
    for (const char* name : gotoGroup) EXPECT_EQ(c.gotoOn, enabled(list, name)) << c.agentType << name;
    for (const char* name : followGroup) EXPECT_EQ(c.followOn, enabled(list, name)) << c.agentType << name;
    for (const char* name : fleeGroup) EXPECT_EQ(c.fleeOn, enabled(list, name)) << c.agentType << name;
    for (const char* name : hideGroup) EXPECT_EQ(c.hideOn, enabled(list, name)) << c.agentType << name;
    // A control case: maxSpeed belongs to none of the four groups and must stay on throughout.
    EXPECT_TRUE(enabled(list, "maxSpeed"));
    // The list holds raw pointers to the instances, so they are deleted here by hand; the list
    // must not be searched after this.
    DeletePropertyInstances(list);
  }
  // Type 0 is biped and 1 is vehicle. As with the behaviours, the unknown type 2 leaves both
  // groups on.
  const struct {
    int avoidanceType;
    bool bipedOn, vehicleOn;
  } avoidance[] = {{0, true, false}, {1, false, true}, {2, true, true}};
  for (const auto& a : avoidance) {
    node->m_dynamicAvoidanceType = a.avoidanceType;
    vec<ValueCell*> list;
    node->CollectPropertyInstances(list);
    EXPECT_EQ(a.bipedOn, enabled(list, "bipedDynamicAvoidancePassingDistance")) << a.avoidanceType;
    EXPECT_EQ(a.bipedOn, enabled(list, "bipedDynamicAvoidanceUpdateFrequencyInSeconds")) << a.avoidanceType;
    EXPECT_EQ(a.vehicleOn, enabled(list, "vehicleDynamicAvoidanceAggresion")) << a.avoidanceType;
    EXPECT_EQ(a.vehicleOn, enabled(list, "vehicleDynamicAvoidanceTooSoonCutoffTime")) << a.avoidanceType;
    DeletePropertyInstances(list);
  }
}

// ---------------------------------------------------------------- reference channels

TEST_F(AIBrainNodeTest, ChannelsGoOutFromFifteenDownAndComeBackToTheEnd) {
  std::vector<AIBrainNode*> nodes;
  // One node more than the 16 channels, so the last one finds the pool empty.
  for (int i = 0; i < 17; ++i) {
    nodes.push_back(Brain());
    nodes.back()->AcquireReferenceChannel();
  }
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(15 - i, nodes[i]->GetReferenceChannel()) << i;
    // The holder table is indexed by channel, not by order of arrival: node 3 holds channel 12 and
    // so sits in slot 12.
    EXPECT_EQ(nodes[i], WayfindNPCNode::s_referenceHolders[15 - i]);
    // Acquiring a channel merely marks the registration as due; it is carried out later, in the
    // node's Update.
    EXPECT_TRUE(nodes[i]->IsReferenceRegistrationPending());
  }
  // The 17th holds none until one comes back.
  EXPECT_EQ(-1, nodes[16]->GetReferenceChannel());
  // Without a channel there is no callback, so callers must check for null.
  EXPECT_EQ(nullptr, nodes[16]->GetReferenceCallback());
  // The pool was empty, so 15 is now the one free channel and the waiting node must get it below.
  nodes[0]->ReleaseReferenceChannel();
  EXPECT_EQ(-1, nodes[0]->GetReferenceChannel());
  EXPECT_EQ(nullptr, WayfindNPCNode::s_referenceHolders[15]);
  nodes[16]->AcquireReferenceChannel();
  EXPECT_EQ(15, nodes[16]->GetReferenceChannel());
  // Released in another order, they come back in that order.
  nodes[5]->ReleaseReferenceChannel();  // 10
  nodes[9]->ReleaseReferenceChannel();  // 6
  // 10 went back first and 6 after it, so 6 is at the end of the free list and goes out next: the
  // last one returned is the first reused.
  nodes[0]->AcquireReferenceChannel();
  EXPECT_EQ(6, nodes[0]->GetReferenceChannel());
}

TEST_F(AIBrainNodeTest, AChannelCallbackReportsItsHolderInTheMiddlewareFrame) {
  AIBrainNode* node = Brain();
  SetEntity(node, "physicsVolume", Volume(Vector(3, 4, -5)));
  SetNumber(node, "referenceRadius", 12);
  node->AcquireReferenceChannel();
  // The callback is handed nothing but its two outputs, so it has to find its node through the
  // channel it belongs to.
  AIBrainNode::ReferenceCallback callback = node->GetReferenceCallback();
  ASSERT_NE(nullptr, callback);
  Nav::CVector position(0, 0, 0);
  float radius = 0;
  ASSERT_TRUE(callback(&position, &radius));
  // The middleware's x axis points the other way: (3, 4, -5) in the scene becomes (-3, 4, -5),
  // with y and z unchanged.
  EXPECT_FLOAT_EQ(-3.0f, position.x);
  EXPECT_FLOAT_EQ(4.0f, position.y);
  EXPECT_FLOAT_EQ(-5.0f, position.z);
  // The radius is converted from metres to the middleware's unit, so 12 is multiplied by the
  // length of one metre there.
  EXPECT_FLOAT_EQ(12.0f * Nav::GetOneMeter(), radius);
  // A cleared volume leaves nothing to report: false, outputs untouched.
  SetEntity(node, "physicsVolume", nullptr);
  // The sevens mark the output, so a callback that wrote to it before answering false would show.
  position = Nav::CVector(7, 7, 7);
  EXPECT_FALSE(callback(&position, &radius));
  EXPECT_FLOAT_EQ(7.0f, position.x);
  // A freed channel's callback answers false too.
  node->ReleaseReferenceChannel();
  EXPECT_FALSE(callback(&position, &radius));
}

// A channel is taken when the flag is set on a node that is enabled and has a physics volume. Each
// of the two conditions is left out once, and the channel must then stay at -1.
TEST_F(AIBrainNodeTest, IsReferencePointReleasesAndAcquiresOnEnabledNodesWithAVolume) {
  AIBrainNode* node = Brain();
  SetTruth(node, "isReferencePoint", true);
  EXPECT_EQ(-1, GetInt(node, "referenceChannel"));  // no volume yet
  SetEntity(node, "physicsVolume", Volume(Vector(0, 0, 0)));
  SetTruth(node, "isReferencePoint", false);
  EXPECT_EQ(-1, GetInt(node, "referenceChannel"));
  SetTruth(node, "isReferencePoint", true);
  EXPECT_EQ(15, GetInt(node, "referenceChannel"));
  SetTruth(node, "isReferencePoint", false);
  EXPECT_EQ(-1, GetInt(node, "referenceChannel"));
  EXPECT_FALSE(GetTruth(node, "isReferencePoint"));
  // The full count shows that the switching on and off above leaked no channel.
  EXPECT_EQ(16, AIBrainNode::GetFreeReferenceChannelCount());
  // Disabled from here on, so setting the flag again must not take a channel even though the
  // volume is still there.
  node->SetEnabled(false);
  SetTruth(node, "isReferencePoint", true);
  EXPECT_EQ(-1, GetInt(node, "referenceChannel"));
}

// Destroying a node must return its channel and empty its slot. Otherwise the pool would shrink
// with every node deleted, and the slot would keep a pointer to freed memory for the channel's
// callback to follow.
TEST_F(AIBrainNodeTest, ADestroyedHolderGivesItsChannelBack) {
  AIBrainNode* node = Brain();
  node->AcquireReferenceChannel();
  EXPECT_EQ(15, AIBrainNode::GetFreeReferenceChannelCount());
  DeleteEntity(node);
  EXPECT_EQ(16, AIBrainNode::GetFreeReferenceChannelCount());
  EXPECT_EQ(nullptr, WayfindNPCNode::s_referenceHolders[15]);
}

// ---------------------------------------------------------------- requests without an entity

TEST_F(AIBrainNodeTest, WithoutAnEntityEveryQueryAnswersItsDefault) {
  AIBrainNode* node = Brain();
  CollisionNode* volume = Volume(Vector(0, 0, 0));
  // Set up before the first message so that a log line from any of them is caught.
  LogCapture log;
  ValueCell cells[8] = {};
  // The result cell is loaded with the opposite of the expected answer before sending. Without
  // that, a handler that wrote nothing would pass, because the cells start at zero.
  SetCellTruth(&cells[0], true);
  // The result takes cell 0, so the argument starts at cell 1.
  SetCellVector(&cells[1], Vector(1, 2, 3));
  Send(node, "IsPosReachable(vector):truth", cells);
  EXPECT_FALSE(GetCellTruth(&cells[0]));
  // With no entity to ask for it, no query may be left open, or the node would go on waiting for
  // an answer.
  EXPECT_FALSE(node->m_reachQueryPending);
  SetCellTruth(&cells[0], true);
  Send(node, "IsAvoidingObstacle:truth", cells);
  EXPECT_FALSE(GetCellTruth(&cells[0]));
  SetCellVector(&cells[0], Vector(1, 1, 1));
  Send(node, "GetObstacleAvoidanceDirection:vector", cells);
  EXPECT_EQ(0.0f, GetCellVector(&cells[0]).x);
  // Any non-null entity will do as a marker; the node itself is at hand.
  SetCellPointer(&cells[0], node);
  Send(node, "GetNearestAIAgent:entity", cells);
  EXPECT_EQ(nullptr, GetCellEntity(&cells[0]));
  Send(node, "GetNearestReachableVertex:integer", cells);
  // No vertex is reported as -1, which also differs from the null the previous message left in
  // this cell.
  EXPECT_EQ(-1, GetCellInt(&cells[0]));
  // This message has no result, so its argument goes in cell 0.
  SetCellPointer(&cells[0], volume);
  Send(node, "AddDangerousEntity(entity)", cells);
  // No entity: nothing checked, nothing logged.
  EXPECT_EQ("", log.Text());
}

// ---------------------------------------------------------------- fake targets

TEST_F(AIBrainNodeTest, AFakeTargetOwnerMustBeABrainNode) {
  AIFakeTarget* fake = Fake();
  AIBrainNode* first = Brain();
  SetEntity(fake, "owner", first);
  EXPECT_EQ(first, GetEntity(fake, "owner"));
  ASSERT_EQ(1, first->GetFakeTargets().Count());
  // A collision node is an entity but not a brain node, so the setter refuses it. It shows one box
  // and keeps the old owner, and the owner's list stays as it was.
  SetEntity(fake, "owner", Volume(Vector(0, 0, 0)));
  // An ASSERT, since the text check below reads element 0.
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("Invalid EntityRef selected. You can only point to an AIBrainNode type", g_boxes[0]);
  EXPECT_EQ(first, GetEntity(fake, "owner"));
  EXPECT_EQ(1, first->GetFakeTargets().Count());
}

// A fake target sits in one owner's list at a time, and leaves it when it
// is destroyed.
TEST_F(AIBrainNodeTest, AFakeTargetMovesBetweenOwnersAndLeavesWhenDestroyed) {
  AIFakeTarget* fake = Fake();
  AIFakeTarget* other = Fake();
  AIBrainNode* first = Brain();
  AIBrainNode* second = Brain();
  SetEntity(fake, "owner", first);
  SetEntity(other, "owner", first);
  // Setting the same owner again takes the fake target out and appends it: the list goes from
  // fake, other to other, fake. The count stays at 2, so there is no duplicate, but the order
  // changes, and code that relies on positions in the list must allow for that.
  SetEntity(fake, "owner", first);
  ASSERT_EQ(2, first->GetFakeTargets().Count());
  EXPECT_EQ(other, first->GetFakeTargets()[0]);
  SetEntity(fake, "owner", second);
  ASSERT_EQ(1, first->GetFakeTargets().Count());
  EXPECT_EQ(other, first->GetFakeTargets()[0]);
  ASSERT_EQ(1, second->GetFakeTargets().Count());
  // Null detaches without a message; the check for a brain node applies to real entities.
  SetEntity(fake, "owner", nullptr);
  EXPECT_EQ(0, second->GetFakeTargets().Count());
  EXPECT_EQ(nullptr, GetEntity(fake, "owner"));
  SetEntity(fake, "owner", second);
  // Deleted while it still has an owner: it must take itself off that list, or the owner would be
  // left with a dangling pointer.
  DeleteEntity(fake);
  EXPECT_EQ(0, second->GetFakeTargets().Count());
  // The owner going first leaves the fake target with no owner.
  DeleteEntity(first);
  EXPECT_EQ(nullptr, GetEntity(other, "owner"));
  // None of the moves above, the null owner included, may count as an invalid selection.
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(AIBrainNodeTest, AFakeTargetWithoutAnEntityShowsTheNoteOnce) {
  AIFakeTarget* fake = Fake();
  AIFakeTarget* other = Fake();
  // This getter is the silent one: it returns null without showing the note, so it suits code that
  // just wants to look.
  EXPECT_EQ(nullptr, fake->GetAIEntityIfAny());
  EXPECT_TRUE(g_boxes.empty());
  // Three calls on two fake targets give a single box, so the flag behind the note is shared by
  // the class and not kept for each node.
  EXPECT_EQ(nullptr, fake->GetAIEntity());
  EXPECT_EQ(nullptr, other->GetAIEntity());
  EXPECT_EQ(nullptr, fake->GetAIEntity());
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("Note: AIFakeTargets have been inserted, but won't be active until you have returned to STOP mode once "
            "more.",
            g_boxes[0]);
  EXPECT_TRUE(AIFakeTarget::WasNoteShown());
  // Without a current world no entity is made.
  fake->CreateAIEntity();
  EXPECT_EQ(nullptr, fake->GetAIEntityIfAny());
}

}  // namespace
