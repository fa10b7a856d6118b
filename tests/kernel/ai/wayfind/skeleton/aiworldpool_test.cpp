// The AI world node over the real middleware: the path-data asset's world
// made at play start, the pool of 34 pre-made entities handed out last
// first, the registered nodes served at activation, entities taken back,
// the scene graph's AI world while the node is current, the update in the
// stopped scene, and the shutdown through the world nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/logcapture.h"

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
