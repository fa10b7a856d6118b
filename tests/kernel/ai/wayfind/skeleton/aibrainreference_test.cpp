// The brain nodes' reference points in the sample level's AI world: the
// databases accept channels 1 to 15 and refuse channel 0, and a 17th
// reference point gets no channel. A node without an accepted channel
// plans around the nearest holder whose channel was accepted (its own
// would give its path finder no graph to plan in).
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/aiscenekit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/sampleaiworld.h"

namespace {

const float kReferenceFrame = 1.0f / 30.0f;

class AIBrainReferenceTest : public AISceneTest {
protected:
  AIBrainReferenceTest() { m_testBrain = false; }
  void SetUp() override {
    AISceneTest::SetUp();
    InstallPathObjectFactories();
    HierStreamHost::Files()[kSampleAIDatabasePath] = WriteHierDatabase(SampleAIDatabase());
  }
  void TearDown() override {
    GetFrameClock().currentDelta = 0.0f;
    AISceneTest::TearDown();
  }
};

TEST_F(AIBrainReferenceTest, NodesWithoutAnAcceptedChannelPlanAroundTheNearestAcceptedHolder) {
  WriteDataFile(kSampleAIAssetPath, SampleAIAssetBytes());
  AIWorldNode* world = MakeWorldNode();
  world->SetAIWorldAssetName(kSampleAIAssetPath);
  MemoryStreamBuffer unused;
  ASSERT_TRUE(world->GetAsset() && world->GetAsset()->LoadSource(unused));
  // 17 characters in a row south of the wall, 1 m apart, on Goto.
  std::vector<AIBrainNode*> nodes;
  for (int i = 0; i < 17; ++i) {
    AIBrainNode* node = AIBrainNode::Cast(Made(m_kit->CreateNativeEntity("AIBrainNode")));
    ASSERT_NE(nullptr, node);
    const float x = -8.0f + static_cast<float>(i);
    node->SetAIPhysicsVolume(MakeCollisionNode(SampleAIFloorPoint(x, -30.0f)));
    node->SetAgentType(GOTOAGENT);
    node->m_maxSpeed = 2.0f;
    node->m_gotoPos = SampleAIFloorPoint(x, -24.0f);
    nodes.push_back(node);
  }
  world->OnScenePlay();
  ASSERT_TRUE(world->IsPathDataValid());
  GetFrameClock().currentDelta = kReferenceFrame;
  for (int frame = 0; frame < 3; ++frame) {
    for (AIBrainNode* node : nodes) node->Update();
    world->Update();
    for (AIBrainNode* node : nodes) MoveByAIVelocity(node, kReferenceFrame);
  }
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(15 - i, nodes[i]->GetReferenceChannel()) << i;
    EXPECT_TRUE(nodes[i]->HasReferencePosition()) << i;
    EXPECT_EQ(nodes[i], WayfindNPCBrain::FindReferenceNode(nodes[i])) << i;
  }
  ASSERT_EQ(0, nodes[15]->GetReferenceChannel());
  EXPECT_TRUE(nodes[15]->IsReferenceRegistrationPending());
  EXPECT_FALSE(nodes[15]->HasReferencePosition());
  ASSERT_EQ(-1, nodes[16]->GetReferenceChannel());
  EXPECT_FALSE(nodes[16]->HasReferencePosition());
  // Node 16 stands 1 m from the refused node 15 and 2 m from node 14.
  EXPECT_EQ(nodes[14], WayfindNPCBrain::FindReferenceNode(nodes[15]));
  EXPECT_EQ(nodes[14], WayfindNPCBrain::FindReferenceNode(nodes[16]));
}

}  // namespace
