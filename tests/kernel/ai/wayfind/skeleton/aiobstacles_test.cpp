// Collision nodes as the AI world's dynamic obstacles, with a real world
// node: which nodes get an entity of which class, how it follows the node
// into and out of the world, and the object lists, targets and nearest
// object the nodes read from the world's perception (distances measured,
// sight lines blocked by a rigid wall of the physics scene).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/logcapture.h"

namespace {

// The relation argument becomes the tag name of two sibling elements, one for each profile, so
// entities of either obstacle class are measured with, or searched among, entities of both. The
// text is pasted in unescaped, so the arguments must be plain XML names.
std::string ObstacleInfo(const char* name, const char* className, const char* relation) {
  return std::string("<EntityInfo Name=\"") + name + "\"><Class>" + className + "</Class><" + relation +
         ">DynamicObstacleProfile</" + relation + "><" + relation + ">AIVisibleObjectProfile</" + relation +
         "></EntityInfo>";
}

// The three names listed here must match those ObstacleWorldXml passes to ObstacleInfo (Dist, Vis,
// Near), since a profile refers to its infos by name only.
std::string ObstacleProfile(const char* name) {
  return std::string("<Profile Name=\"") + name +
         "\"><MaxCount>8</MaxCount><EntityInfos><EntityInfo><Name>Dist</Name></EntityInfo>"
         "<EntityInfo><Name>Vis</Name></EntityInfo><EntityInfo><Name>Near</Name></EntityInfo></EntityInfos>"
         "</Profile>";
}

// A world of one hierarchical database and the perception of the two
// obstacle classes, each in its profile; at most maxEntity in the world.
std::string ObstacleWorldXml(const char* maxEntity) {
  // The two entity definitions differ only in name and profile. The tests rely on that: the name a
  // node's entity starts with and the profile it carries both tell which definition was chosen for
  // it.
  return std::string("<World><OneMeter>1</OneMeter><Tpf>10</Tpf><MaxEntity>") + maxEntity +
         "</MaxEntity><TimeMgt><Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>5</Tpf><MaxCall>50</MaxCall>"
         "</Aperiodic></TimeMgt>"
         "<Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class>"
         "<Databases><Database><Path>hier.bin</Path></Database></Databases></Service>"
         "<Service Name=\"Perception\"><Class>CEntityInfoManager</Class><EntityInfos>" +
         ObstacleInfo("Dist", "CDistanceEntityInfo", "ComputeWith") +
         ObstacleInfo("Vis", "CVisibilityEntityInfo", "ComputeWith") +
         ObstacleInfo("Near", "CNearestVisibleEntityEntityInfo", "SearchIn") + "</EntityInfos><Profiles>" +
         ObstacleProfile("DynamicObstacleProfile") + ObstacleProfile("AIVisibleObjectProfile") +
         "</Profiles></Service></Services>"
         "<GlobalServices><Service>Hier</Service><Service>Perception</Service></GlobalServices><Entities>"
         "<Entity Name=\"DynamicObstacle\"><Class>WayfindBaseEntity</Class>"
         "<Profile>DynamicObstacleProfile</Profile></Entity>"
         "<Entity Name=\"AIVisibleObjectDynamicObstacle\"><Class>WayfindBaseEntity</Class>"
         "<Profile>AIVisibleObjectProfile</Profile></Entity></Entities></World>";
}

// Base for tests that drive collision nodes through their setters and script messages, then look
// at the kernel entity behind each node.
class AIObstacleTest : public AISceneTest {
protected:
  void SetUp() override {
    AISceneTest::SetUp();
    m_walls.reset(new AIWallScene());
  }
  void TearDown() override {
    // Entities go last made first, while the wall scene still exists. The list is then cleared so
    // the base class finds no entries in it to delete again.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
    m_walls.reset();
    AISceneTest::TearDown();
  }
  // A world node whose world is running: play has started.
  AIWorldNode* StartedWorld(const char* maxEntity = "64") {
    AIWorldNode* node = PlayWorldNode("/levels/obstacles.aipathdata", ObstacleWorldXml(maxEntity));
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. A failure here is recorded and the test runs on.
    EXPECT_NE(nullptr, GetSceneAIWorld());
    return node;
  }
  CollisionNode* Obstacle(const Vector& position, int movementType, bool visibleToAI) {
    CollisionNode* node = MakeCollisionNode(position);
    node->SetMovementType(movementType);
    node->SetIncludeInAIVisibilityCache(visibleToAI);
    // Switched on last, because the entity's class is chosen from the movement type and visibility
    // flag in force at this point. Changing the flag later leaves the class as it is, which m_late
    // in the list tests depends on.
    node->SetDynamicObstacle(true);
    return node;
  }
  // A node without an entity gives null here too, so callers can test the result directly.
  static Nav::CEntity* NavOf(CollisionNode* node) { return reinterpret_cast<Nav::CEntity*>(node->GetAIEntity()); }
  // A missing entity, profile or profile name all give an empty string, so a comparison with an
  // expected name fails instead of crashing.
  static std::string ProfileOf(CollisionNode* node) {
    Nav::CEntityProfile* profile = NavOf(node) ? NavOf(node)->GetProfile() : nullptr;
    return profile && profile->GetName() ? profile->GetName() : "";
  }
  // Only looks the pointer up in the global list and doesn't read through it here, so it can be
  // asked about an entity that has already been destroyed.
  static bool IsLive(Nav::CEntity* entity) {
    Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
    return all && !all->Find(entity).IsEnd();
  }
  // The signature spells out parameter and result types as well as the name. The result comes back
  // in cell 0 and arguments start at cell 1; the return value only tells whether the message was
  // handled.
  static bool Send(Entity* e, const char* signature, ValueCell* cells) {
    return e->GetType()->DispatchMessage(e, static_cast<uint32_t>(GetMessageId(signature)), cells);
  }

  std::unique_ptr<AIWallScene> m_walls;
};

TEST_F(AIObstacleTest, AStaticNodeIsRegisteredButNeverMakesAnAIEntity) {
  StartedWorld();
  // Both counts are taken after the world has started, so any difference comes from the one node
  // made below.
  const int registered = GetAINodeRegistryCount();
  const int entities = GlobalEntityCount();
  CollisionNode* node = Obstacle(Vector(0, 0, 0), 0, true);
  EXPECT_EQ(nullptr, node->GetAIEntity());
  EXPECT_EQ(entities, GlobalEntityCount());
  EXPECT_EQ(registered + 1, GetAINodeRegistryCount());
}

TEST_F(AIObstacleTest, MovingObstaclesGetAnEntityOfTheirClassThatFollowsTheNodeInAndOut) {
  StartedWorld();
  CollisionNode* visible = Obstacle(Vector(1, 0, 0), 1, true);
  CollisionNode* plain = Obstacle(Vector(2, 0, 0), 2, false);
  ASSERT_NE(nullptr, visible->GetAIEntity());
  ASSERT_NE(nullptr, plain->GetAIEntity());
  EXPECT_EQ(0u, std::string(NavOf(visible)->GetName()).find("AIVisibleObjectDynamicObstacle"));
  // Position 0 matters here: the other class's name also contains "DynamicObstacle", but at
  // position 15, after "AIVisibleObject", so a mere substring check would accept the wrong class.
  EXPECT_EQ(0u, std::string(NavOf(plain)->GetName()).find("DynamicObstacle"));
  EXPECT_EQ("AIVisibleObjectProfile", ProfileOf(visible));
  EXPECT_EQ("DynamicObstacleProfile", ProfileOf(plain));
  SceneAIWorld* ai = GetSceneAIWorld();
  EXPECT_EQ(visible, ai->GetNode(visible->GetAIEntity()));
  EXPECT_TRUE(NavOf(visible)->IsInWorld());
  EXPECT_TRUE(NavOf(plain)->IsInWorld());

  // Kept so the steps below can show that one entity is moved out and in again. Disabling the node
  // and clearing its obstacle flag each take it out of the world without destroying it; only
  // deleting the node does that.
  Nav::CEntity* entity = NavOf(plain);
  plain->SetEnabled(false);
  EXPECT_FALSE(entity->IsInWorld());
  plain->SetEnabled(true);
  EXPECT_TRUE(entity->IsInWorld());
  plain->SetDynamicObstacle(false);
  EXPECT_FALSE(entity->IsInWorld());
  plain->SetDynamicObstacle(true);
  EXPECT_EQ(entity, NavOf(plain));
  EXPECT_TRUE(entity->IsInWorld());
  m_kit->DeleteEntity(plain);
  EXPECT_FALSE(IsLive(entity));
  EXPECT_TRUE(IsLive(NavOf(visible)));
}

TEST_F(AIObstacleTest, AnAddTheFullWorldRefusesFormsTheText) {
  StartedWorld("1");
  CollisionNode* first = Obstacle(Vector(0, 0, 0), 2, false);
  ASSERT_TRUE(NavOf(first) && NavOf(first)->IsInWorld());
  // Built by hand instead of with Obstacle(), so that the log capture can start just before the
  // switch that triggers the refused add.
  CollisionNode* node = MakeCollisionNode(Vector(1, 0, 0));
  node->SetMovementType(2);
  LogCapture log;
  node->SetDynamicObstacle(true);
  ASSERT_NE(nullptr, NavOf(node));
  EXPECT_FALSE(NavOf(node)->IsInWorld());
  // The whole captured text is compared, so an extra message during the add would fail the test as
  // well.
  EXPECT_EQ("Couldn't add ai entity for AIBrainNode with session id " + std::to_string(node->GetSessionID()) +
                ". Please refer to the Wayfind log channel for more info.",
            log.Text());
}

TEST_F(AIObstacleTest, ALoneObstacleInTheWorldFindsAValueWithoutANode) {
  AIWorldNode* world = StartedWorld();
  CollisionNode* alone = Obstacle(Vector(0, 0, 0), 2, true);
  world->Update();
  const StructType* info = CollisionNode::s_aiObjectInfoType;
  ValueCell cell = 0;
  // Finding nothing still yields a struct value, with a null node and distance -1. This differs
  // from a node outside the world, which gets a null cell (see the end of
  // TargetQueriesNeedBothNodesInTheWorld).
  ASSERT_TRUE(Send(alone, "GetNearestVisibleAIObject:AIObjectInfo", &cell));
  ASSERT_NE(nullptr, GetCellPointer(&cell));
  EXPECT_EQ(nullptr, GetCellPointer(info->GetFieldCells(&cell, 0)));
  EXPECT_FLOAT_EQ(-1.0f, GetCellFloat(info->GetFieldCells(&cell, 1)));
  // The struct returned in the cell belongs to the caller, who has to destroy it.
  info->DestroyValue(&cell);
}

// self at the origin; near 2 m along z behind a wall; far 30 m along x in
// sight; hidden (left out of the visibility cache) 1 m along x; late made
// a plain obstacle, then put in the cache, 5 m along -x in sight.
class AIObstacleListTest : public AIObstacleTest {
protected:
  void SetUp() override {
    AIObstacleTest::SetUp();
    m_world = StartedWorld();
    m_self = Obstacle(Vector(0, 0, 0), 2, true);
    m_near = Obstacle(Vector(0, 0, 2), 2, true);
    m_far = Obstacle(Vector(30, 0, 0), 2, true);
    m_hidden = Obstacle(Vector(1, 0, 0), 2, false);
    m_late = Obstacle(Vector(-5, 0, 0), 2, false);
    m_late->SetIncludeInAIVisibilityCache(true);
    // Halfway between self and near (z = 2), so it blocks that line only; the other obstacles lie
    // along the x axis. The wall's node is not made an obstacle and so stays out of the lists.
    m_walls->MakeWall(MakeCollisionNode(Vector(0, 0, 1)));
    // The world takes the nodes' poses and measures.
    for (int i = 0; i < 4; ++i) m_world->Update();
  }
  // Self, the hidden node and null all come out as "other", so an unwanted entry shows up in the
  // comparison.
  std::string NameOf(Entity* node) const {
    return node == m_near ? "near" : node == m_far ? "far" : node == m_late ? "late" : "other";
  }
  // Turns each element into "name:metres", with ":seen" added when the third field is true.
  // Queries without a parameter ignore the argument.
  std::vector<std::string> List(const char* signature, float argument) {
    ValueCell cells[2] = {0, 0};
    SetCellFloat(&cells[1], argument);
    EXPECT_TRUE(Send(m_self, signature, cells));
    const ListType* list = static_cast<const ListType*>(ResolveDataType("list(AIObjectInfo)"));
    std::vector<std::string> out;
    for (int i = 0; i < list->GetSize(&cells[0]); ++i) {
      const ValueCell* element = list->GetElement(&cells[0], i);
      const StructType* info = CollisionNode::s_aiObjectInfoType;
      Entity* node = static_cast<Entity*>(GetCellPointer(info->GetFieldCells(element, 0)));
      // Adding 0.5 before the cast rounds to the nearest metre: 4.9999 becomes 5.4999 and then 5.
      // This holds for distances of zero or more.
      out.push_back(NameOf(node) + ":" +
                    std::to_string(static_cast<int>(GetCellFloat(info->GetFieldCells(element, 1)) + 0.5f)) +
                    (GetCellTruth(info->GetFieldCells(element, 2)) ? ":seen" : ""));
    }
    // Safe to release only now, as the loop reads the elements in place; the strings in out are
    // copies.
    list->DestroyValue(&cells[0]);
    return out;
  }

  AIWorldNode* m_world = nullptr;
  CollisionNode* m_self = nullptr;
  CollisionNode* m_near = nullptr;
  CollisionNode* m_far = nullptr;
  CollisionNode* m_hidden = nullptr;
  CollisionNode* m_late = nullptr;
};

TEST_F(AIObstacleListTest, ObjectListsComeFromBothProfilesAndTheirFilters) {
  EXPECT_EQ("DynamicObstacleProfile", ProfileOf(m_late));
  // The order is not by distance: late (5 m), from the plain profile, comes before near (2 m) and
  // far (30 m) from the visible one. The hidden node shares late's profile but is left out,
  // because its visibility flag is off.
  EXPECT_EQ((std::vector<std::string>{"late:5:seen", "near:2", "far:30:seen"}),
            List("GetAllAIObjects:list(AIObjectInfo)", 0.0f));
  EXPECT_EQ((std::vector<std::string>{"late:5:seen", "far:30:seen"}),
            List("GetVisibleAIObjects:list(AIObjectInfo)", 0.0f));
  // The limit of 10 m drops far at 30 m, while near stays although the wall hides it: this query
  // filters by distance, not by sight.
  EXPECT_EQ((std::vector<std::string>{"late:5:seen", "near:2"}),
            List("GetNearbyAIObjects(number):list(AIObjectInfo)", 10.0f));
  // A node outside the world still handles the message but gets an empty list.
  m_self->SetEnabled(false);
  EXPECT_TRUE(List("GetAllAIObjects:list(AIObjectInfo)", 0.0f).empty());
}

TEST_F(AIObstacleListTest, TargetQueriesNeedBothNodesInTheWorld) {
  EXPECT_TRUE(m_self->IsTargetVisible(m_far));
  EXPECT_FALSE(m_self->IsTargetVisible(m_near));
  EXPECT_NEAR(30.0f, m_self->GetTargetDistance(m_far), 1e-3f);
  // Taking the target out of the world is enough to lose both answers: visibility turns false and
  // the distance becomes -1, with no world update in between.
  m_far->SetEnabled(false);
  EXPECT_FALSE(m_self->IsTargetVisible(m_far));
  EXPECT_FLOAT_EQ(-1.0f, m_self->GetTargetDistance(m_far));
  EXPECT_FALSE(m_self->IsTargetVisible(MakeBrain()));

  // The nearest object in sight: near is nearer but behind the wall, the
  // hidden node is nearer still but counts as well (the search takes any
  // obstacle), so the wall decides.
  ValueCell cell = 0;
  ASSERT_TRUE(Send(m_self, "GetNearestVisibleAIObject:AIObjectInfo", &cell));
  const StructType* info = CollisionNode::s_aiObjectInfoType;
  ASSERT_NE(nullptr, GetCellPointer(&cell));
  Entity* nearest = static_cast<Entity*>(GetCellPointer(info->GetFieldCells(&cell, 0)));
  // With far disabled above, the obstacles in sight are hidden at 1 m and late at 5 m. Unlike the
  // lists, this search doesn't apply the visibility flag, so hidden wins.
  EXPECT_EQ(m_hidden, nearest);
  EXPECT_NEAR(1.0f, GetCellFloat(info->GetFieldCells(&cell, 1)), 1e-3f);
  EXPECT_TRUE(GetCellTruth(info->GetFieldCells(&cell, 2)));
  info->DestroyValue(&cell);
  m_self->SetEnabled(false);
  ValueCell none = 0;
  ASSERT_TRUE(Send(m_self, "GetNearestVisibleAIObject:AIObjectInfo", &none));
  // No struct was created for the disabled node, so there is nothing to destroy here.
  EXPECT_EQ(nullptr, GetCellPointer(&none));
}

}  // namespace
