// The AI world node over the real middleware: the path-data asset's world
// made at play start, the pool of 34 pre-made entities handed out last
// first, the registered nodes served at activation, entities taken back,
// the scene graph's AI world while the node is current, the update in the
// stopped scene, and the shutdown through the world nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/logcapture.h"
#include "tests/support/pathwaywriter.h"

namespace {

const char kFakeTarget[] = "<Entity Name=\"AIFakeTarget\"><Class>WayfindPivotEntity</Class></Entity>";

class AIWorldPoolTest : public AISceneTest {
protected:
  // A world node whose asset holds a world of these entity definitions;
  // play has not started.
  AIWorldNode* LoadedNode(const std::string& entities = kAICharacterXml) {
    WritePathData("/levels/ai.aipathdata", AIWorldXml(entities));
    return NodeOf("/levels/ai.aipathdata");
  }
  // A world node naming the asset of that path, its file's bytes read.
  AIWorldNode* NodeOf(const char* path) {
    AIWorldNode* node = MakeWorldNode();
    node->SetAIWorldAssetName(path);
    MemoryStreamBuffer unused;
    if (node->GetAsset()) {
      EXPECT_TRUE(node->GetAsset()->LoadSource(unused));
    }
    return node;
  }
  static std::set<std::string> PoolNames(const AIWorldNode* node) {
    std::set<std::string> names;
    for (int i = 0; i < node->GetPoolCount(); ++i) names.insert(node->GetPoolEntity(i)->GetName());
    return names;
  }
};

TEST_F(AIWorldPoolTest, PlayStartMakesTheWorldAndFillsThePoolWithThirtyFourNumberedEntities) {
  // Two entities of another world exist before: the numbers start at 2.
  WritePathData("/levels/other.aipathdata", AIWorldXml(kAICharacterXml));
  AIWorldNode* other = NodeOf("/levels/other.aipathdata");
  other->OnScenePlay();
  ASSERT_EQ(AIWorldNode::kEntityPoolSize, other->GetPoolCount());
  TestBrainNode* early = MakeBrain();
  TestBrainNode* second = MakeBrain();
  ASSERT_NE(nullptr, other->AcquireAIEntity(early));
  ASSERT_NE(nullptr, other->AcquireAIEntity(second));
  other->DestroyEntityPool();
  ASSERT_EQ(2, GlobalEntityCount());

  AIWorldNode* node = LoadedNode();
  ASSERT_NE(nullptr, node->GetAsset());
  EXPECT_FALSE(node->IsPathDataValid());
  EXPECT_EQ(0, node->GetPoolCount());
  node->OnScenePlay();
  EXPECT_TRUE(node->IsPathDataValid());
  EXPECT_EQ(node, GetCurrentAIWorldNode());
  EXPECT_EQ(node->GetWorld(), Nav::GetCurrentWorld());
  ASSERT_EQ(AIWorldNode::kEntityPoolSize, node->GetPoolCount());
  std::set<std::string> expected;
  for (int k = 2; k < 2 + AIWorldNode::kEntityPoolSize; ++k) expected.insert("AICharacter" + std::to_string(k));
  EXPECT_EQ(expected, PoolNames(node));
  for (int i = 0; i < node->GetPoolCount(); ++i) {
    EXPECT_FALSE(node->GetPoolEntity(i)->IsInWorld());
    EXPECT_EQ(static_cast<int32_t>(Nav::GetServiceBitMask()), node->GetPoolEntity(i)->GetUserValue());
  }
  // A second activation finds the pool filled and makes nothing.
  const int before = GlobalEntityCount();
  node->Activate();
  EXPECT_EQ(before, GlobalEntityCount());
  EXPECT_EQ(AIWorldNode::kEntityPoolSize, node->GetPoolCount());
}

TEST_F(AIWorldPoolTest, BrainNodesTakeTheLastMadeEntityFirstAndTheThirtyFifthGetsNone) {
  AIWorldNode* node = LoadedNode();
  node->OnScenePlay();
  ASSERT_EQ(AIWorldNode::kEntityPoolSize, node->GetPoolCount());
  const std::string last = node->GetPoolEntity(AIWorldNode::kEntityPoolSize - 1)->GetName();
  std::vector<Nav::CEntity*> taken;
  for (int i = 0; i < AIWorldNode::kEntityPoolSize; ++i) {
    TestBrainNode* brain = MakeBrain();
    LogCapture log;
    Nav::CEntity* entity = node->AcquireAIEntity(brain);
    ASSERT_NE(nullptr, entity);
    EXPECT_EQ(brain, entity->GetUserData());
    // Joining the world binds the entity to its brain node; these
    // characters have no brain, so no path finder: the entity leaves the
    // world again at once.
    EXPECT_EQ(std::vector<std::string>{"No pathfinder service exists on the ai entity for AIBrainNode with session id " +
                                       std::to_string(brain->GetSessionID()) +
                                       ", this ai entity has been disabled"},
              log.Lines());
    EXPECT_FALSE(entity->IsInWorld());
    EXPECT_EQ(entity, brain->GetNPCEntity());
    EXPECT_EQ(static_cast<WayfindNPCEntity*>(entity)->GetBrainNode(), brain);
    taken.push_back(entity);
  }
  EXPECT_EQ(last, taken.front()->GetName());
  LogCapture log;
  EXPECT_EQ(nullptr, node->AcquireAIEntity(MakeBrain()));
  EXPECT_EQ(std::vector<std::string>{"No more entities available"}, log.Lines());
  // Given back, an entity leaves the world and is the next one handed out.
  TestBrainNode* holder = static_cast<TestBrainNode*>(static_cast<Entity*>(taken[3]->GetUserData()));
  holder->m_reachQueryPending = 1;
  node->ReleaseAIEntity(taken[3]);
  holder->m_aiEntity = nullptr;
  // A second giving back changes nothing.
  node->ReleaseAIEntity(taken[3]);
  EXPECT_EQ(1, node->GetPoolCount());
  EXPECT_EQ(nullptr, taken[3]->GetUserData());
  EXPECT_EQ(0, holder->m_reachQueryPending);
  EXPECT_EQ(nullptr, static_cast<WayfindNPCEntity*>(taken[3])->GetBrainNode());
  TestBrainNode* next = MakeBrain();
  EXPECT_EQ(taken[3], node->AcquireAIEntity(next));
  EXPECT_EQ(next, taken[3]->GetUserData());
}

TEST_F(AIWorldPoolTest, ActivationServesTheRegisteredNodesInOrder) {
  TestBrainNode* first = MakeBrain();
  TestBrainNode* gone = MakeBrain();
  TestBrainNode* second = MakeBrain();
  RegisterAINode(first);
  RegisterAINode(gone);
  RegisterAINode(second);
  m_kit->DeleteEntity(gone);
  AIWorldNode* node = LoadedNode();
  node->OnScenePlay();
  ASSERT_NE(nullptr, first->acquired);
  ASSERT_NE(nullptr, second->acquired);
  EXPECT_EQ(std::string("AICharacter33"), first->acquired->GetName());
  EXPECT_EQ(std::string("AICharacter32"), second->acquired->GetName());
  EXPECT_EQ(AIWorldNode::kEntityPoolSize - 2, node->GetPoolCount());
}

TEST_F(AIWorldPoolTest, AWorldWithoutCharactersHasNoPool) {
  AIWorldNode* node = LoadedNode(kFakeTarget);
  LogCapture log;
  node->OnScenePlay();
  EXPECT_TRUE(node->IsPathDataValid());
  EXPECT_EQ(0, node->GetPoolCount());
  const std::vector<std::string> lines = log.Lines();
  const std::string expected = "AI type: AICharacter not defined in world definiton, cannot create ai entity";
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), expected));
  EXPECT_EQ(nullptr, node->AcquireAIEntity(MakeBrain()));
}

// The reader closes a file it refuses; the asset's bytes are not that file:
// they stay for the next play start, and the asset goes once.
TEST_F(AIWorldPoolTest, PathDataThatIsNoWorldLeavesNoWorldAndKeepsTheAssetsBytes) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"other magic", "KS SMALL FILE and more"}, {"cut header", "KS BIG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = m_dir->Path() + "/data/levels/bad.aipathdata";
    CreateDirectoryTree((m_dir->Path() + "/data/levels").c_str(), true);
    std::ofstream(host, std::ios::binary | std::ios::trunc).write(c.bytes.data(), static_cast<long>(c.bytes.size()));
    AIWorldNode* node = NodeOf("/levels/bad.aipathdata");
    ASSERT_NE(nullptr, node->GetAsset());
    MemoryStreamBuffer* data = node->GetAsset()->GetData();
    ASSERT_NE(nullptr, data);
    for (int play = 0; play < 2; ++play) {
      node->OnScenePlay();
      EXPECT_FALSE(node->IsPathDataValid());
      EXPECT_EQ(0, node->GetPoolCount());
      ASSERT_EQ(data, node->GetAsset()->GetData());
      EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()));
    }
    m_kit->DeleteEntity(node);
    m_assets->Manager().DeleteAllAssets();
  }
}

// The world's services read their raw blocks from the asset's bytes after
// the definition loaded; two play starts read them twice.
TEST_F(AIWorldPoolTest, TheWorldsRawBlocksAreReadFromTheAssetsBytes) {
  typedef KsBigFileWriter W;
  const std::string patrol =
      PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Move(2, 5, 0, 0).Move(1, 5, 0, 5).End().Bytes();
  const W::Node hier = W::Branch(
      "Hier", "Service",
      {W::Leaf("Class", "CHierarchicalGraphManager"),
       W::Branch("", "Databases", {W::Branch("", "Database", {W::Leaf("Path", "hier.bin")})})});
  const W::Node ways = W::Branch(
      "Ways", "Service", {W::Leaf("Class", "CPathWayManager"), W::Branch("Patrol", "PathWay", {W::Raw(patrol)})});
  const std::string bytes = W::Write(W::Branch(
      "", "World",
      {W::Leaf("OneMeter", "1"), W::Leaf("Tpf", "10"), W::Leaf("MaxEntity", "64"), W::Branch("", "Services", {hier, ways}),
       W::Branch("", "GlobalServices", {W::Leaf("Service", "Hier"), W::Leaf("Service", "Ways")}),
       W::Branch("", "Entities",
                 {W::Branch("AICharacter", "Entity",
                            {W::Leaf("Class", "WayfindNPCEntity"), W::Leaf("ActionClass", "WayfindNPCAction")})})}));
  CreateDirectoryTree((m_dir->Path() + "/data/levels").c_str(), true);
  std::ofstream(m_dir->Path() + "/data/levels/ways.aipathdata", std::ios::binary)
      .write(bytes.data(), static_cast<long>(bytes.size()));
  AIWorldNode* node = NodeOf("/levels/ways.aipathdata");
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE(play);
    node->OnScenePlay();
    ASSERT_TRUE(node->IsPathDataValid());
    const Nav::CWorldService* service = node->GetWorld()->GetService(&Nav::g_CPathWayManagerRecord);
    ASSERT_NE(nullptr, service);
    const Nav::CPathWay* way = static_cast<const Nav::CPathWayManager*>(service)->GetPathWay("patrol");
    ASSERT_NE(nullptr, way);
    ASSERT_EQ(3u, way->GetCount());
    EXPECT_FLOAT_EQ(5.0f, way->GetWaypoint(2).position.z);
  }
}

TEST_F(AIWorldPoolTest, TheSceneGraphReachesTheWorldOnlyWhileAWorldNodeWithAWorldIsCurrent) {
  SceneAIWorld* before = GetSceneAIWorld();
  AIWorldNode* node = LoadedNode(std::string(kAICharacterXml) +
                                 "<Entity Name=\"DynamicObstacle\"><Class>WayfindBaseEntity</Class></Entity>");
  node->MakeCurrent();
  EXPECT_EQ(before, GetSceneAIWorld());
  node->OnScenePlay();
  SceneAIWorld* ai = GetSceneAIWorld();
  ASSERT_NE(nullptr, ai);
  CollisionNode* box = MakeCollisionNode(Vector(3, 0, 4));
  AIEntity* entity = ai->CreateEntity("DynamicObstacle", box);
  ASSERT_NE(nullptr, entity);
  EXPECT_EQ(box, ai->GetNode(entity));
  EXPECT_EQ(nullptr, ai->CreateEntity("NoSuchType", box));
  EXPECT_FALSE(ai->IsInWorld(entity));
  EXPECT_TRUE(ai->AddToWorld(entity));
  EXPECT_TRUE(ai->IsInWorld(entity));
  ai->RemoveFromWorld(entity);
  EXPECT_FALSE(ai->IsInWorld(entity));
  ai->DestroyEntity(entity);
  const int registered = GetAINodeRegistryCount();
  ai->AddObstacleNode(box);
  EXPECT_EQ(registered + 1, GetAINodeRegistryCount());
  m_kit->DeleteEntity(node);
  EXPECT_EQ(nullptr, GetSceneAIWorld());
  EXPECT_EQ(0, GetAINodeRegistryCount());
}

TEST_F(AIWorldPoolTest, TheUpdateStepsTheWorldByTheNodesFrameTimeAlsoWhenStopped) {
  AIWorldNode* node = LoadedNode();
  EXPECT_TRUE(node->UpdatesWhenStopped());
  EXPECT_TRUE(node->UpdatesAfterMidFrame());
  EXPECT_TRUE(node->WantsUpdate());
  node->Update();  // no world yet: nothing
  node->OnScenePlay();
  Nav::CTimeManager* time = node->GetWorld()->GetTimeManager();
  const float saved = GetFrameClock().currentDelta;
  // The time manager's date takes in each update's time at the next frame's
  // start: every update moves it by the node's frame time of the one before.
  const float steps[] = {0.25f, 0.5f, 0.125f, 0.75f};
  float previousDate = 0.0f;
  for (int i = 0; i < 4; ++i) {
    GetFrameClock().currentDelta = steps[i];
    node->Update();
    if (i > 0) {
      EXPECT_NEAR(steps[i - 1], time->GetCurrentDate() - previousDate, 1e-5f) << i;
    }
    previousDate = time->GetCurrentDate();
  }
  GetFrameClock().currentDelta = saved;
}

TEST_F(AIWorldPoolTest, ShutdownReleasesEveryWorldNodesWorldThenTerminates) {
  AIWorldNode* node = LoadedNode();
  node->OnScenePlay();
  TestBrainNode* brain = MakeBrain();
  Nav::CEntity* held = node->AcquireAIEntity(brain);
  ASSERT_NE(nullptr, held);
  ASSERT_EQ(held, brain->GetNPCEntity());
  WayfindSkel::ShutdownAI();
  EXPECT_FALSE(node->IsPathDataValid());
  EXPECT_EQ(0, node->GetPoolCount());
  EXPECT_FALSE(Wayfind::IsInitialised());
  // The held entity went with its world and told its brain node.
  EXPECT_EQ(nullptr, brain->GetNPCEntity());
  ASSERT_FALSE(brain->toldEntities.empty());
  EXPECT_EQ(nullptr, brain->toldEntities.back());
}

}  // namespace
