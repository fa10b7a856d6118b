// The NPC glue on its own: x flips both ways at the frame crossing, the
// action turns a heading and a speed into the brain node's AI velocity, the
// reference search picks the nearest holder of a reference channel, and the
// factions map to team sides.
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// Moves a parentless node and brings its world transform up to date.
void Place(CollisionNode* node, const Vector& position) {
  node->GetTransform().SetWorldPosition(position);
  node->UpdateWorldTransform();
}

class WayfindNPCTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    m_brainType = RegisterTestBrainNodeType();
    ASSERT_TRUE(WayfindSkel::InitialiseAI());
  }
  void TearDown() override {
    for (WayfindNPCNode*& holder : WayfindNPCNode::s_referenceHolders) holder = nullptr;
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
    Wayfind::Terminate();
    UnregisterTestBrainNodeType(m_brainType);
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }
  Entity* Made(Entity* entity) {
    m_made.push_back(EntityRef(entity));
    return entity;
  }
  TestBrainNode* Brain() { return static_cast<TestBrainNode*>(Made(m_kit->CreateNativeEntity("TestBrainNode"))); }
  // A brain node whose physics volume stands at the position.
  TestBrainNode* BrainAt(const Vector& position) {
    TestBrainNode* node = Brain();
    CollisionNode* volume = static_cast<CollisionNode*>(Made(m_kit->CreateNativeEntity("CollisionNode")));
    Place(volume, position);
    node->m_physicsVolume.Set(volume);
    return node;
  }

  std::unique_ptr<ScriptKit> m_kit;
  EntityType* m_brainType = nullptr;
  std::vector<EntityRef> m_made;
};

TEST_F(WayfindNPCTest, PointsCrossingTheFramesHaveXNegatedBothWays) {
  const Vector cases[] = {{0, 0, 0}, {1, 2, 3}, {-4.5f, 0.25f, -7}, {1e6f, -1e-6f, 0}};
  for (const Vector& engine : cases) {
    const Nav::CVector middleware = WayfindSkel::ToMiddlewarePoint(engine);
    EXPECT_EQ(-engine.x, middleware.x);
    EXPECT_EQ(engine.y, middleware.y);
    EXPECT_EQ(engine.z, middleware.z);
    const Vector back = WayfindSkel::ToEnginePoint(middleware);
    EXPECT_EQ(engine.x, back.x);
    EXPECT_EQ(engine.y, back.y);
    EXPECT_EQ(engine.z, back.z);
  }
}

TEST_F(WayfindNPCTest, TheActionWritesTheHeadingTimesTheSpeedIntoTheNodesVelocity) {
  struct Case {
    bool rotateSet;
    float rotate;
    bool speedSet;
    float speed;
    Vector expected;
  };
  // Yaw 90 is the middleware's +x, the engine's -x.
  const Case cases[] = {
      {true, 90.0f, true, 2.0f, Vector(-2, 0, 0)},
      {true, 0.0f, true, 3.0f, Vector(0, 0, 3)},
      {true, -90.0f, true, 1.5f, Vector(1.5f, 0, 0)},
      {true, 180.0f, true, 1.0f, Vector(0, 0, -1)},
      {false, 90.0f, true, 2.0f, Vector(0, 0, 0)},
      {true, 90.0f, false, 2.0f, Vector(0, 0, 0)},
  };
  TestBrainNode* node = Brain();
  WayfindPivotEntity entity("npc", node);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    node->SetAILinearVelocity(Vector(7, 7, 7));
    WayfindNPCAction action;
    auto* rotate = static_cast<Nav::CActionRotate*>(action.GetAttribute(&Nav::g_CActionRotateRecord, true));
    auto* speed = static_cast<Nav::CActionSpeed*>(action.GetAttribute(&Nav::g_CActionSpeedRecord, true));
    ASSERT_NE(nullptr, rotate);
    ASSERT_NE(nullptr, speed);
    if (c.rotateSet) rotate->SetValue(c.rotate);
    if (c.speedSet) speed->SetValue(c.speed);
    action.Apply(&entity);
    const Vector v = node->GetAILinearVelocity();
    EXPECT_NEAR(c.expected.x, v.x, 1e-5f);
    EXPECT_NEAR(c.expected.y, v.y, 1e-5f);
    EXPECT_NEAR(c.expected.z, v.z, 1e-5f);
  }
}

TEST_F(WayfindNPCTest, TheReferenceIsTheNearestHolderOrTheNodeItself) {
  TestBrainNode* node = BrainAt(Vector(0, 0, 0));
  node->m_isReferencePoint = 0;
  // Squared distances 9, 1 and 4 in channels 2, 5 and 9.
  TestBrainNode* far = BrainAt(Vector(3, 0, 0));
  TestBrainNode* near = BrainAt(Vector(0, 1, 0));
  TestBrainNode* middle = BrainAt(Vector(0, 0, -2));
  const auto hold = [](TestBrainNode* holder, int32_t channel) {
    WayfindNPCNode::s_referenceHolders[channel] = holder;
    holder->m_referenceChannel = channel;
  };
  hold(far, 2);
  hold(near, 5);
  hold(middle, 9);
  EXPECT_EQ(near, WayfindNPCBrain::FindReferenceNode(node));
  // Of two equally near holders the lower channel wins.
  TestBrainNode* twin = BrainAt(Vector(0, -1, 0));
  hold(twin, 1);
  EXPECT_EQ(twin, WayfindNPCBrain::FindReferenceNode(node));
  // A holder whose physics volume was cleared is passed over.
  twin->m_physicsVolume.Set(nullptr);
  EXPECT_EQ(near, WayfindNPCBrain::FindReferenceNode(node));
  // A reference point holding a channel is its own reference, nearer ones
  // or not; one that got no channel (all were held) takes the nearest
  // holder's, or it would never have a path.
  node->m_isReferencePoint = 1;
  node->m_referenceChannel = -1;
  EXPECT_EQ(near, WayfindNPCBrain::FindReferenceNode(node));
  node->m_referenceChannel = 11;
  EXPECT_EQ(node, WayfindNPCBrain::FindReferenceNode(node));
  // Without a physics volume of its own a node finds none.
  node->m_isReferencePoint = 0;
  node->m_physicsVolume.Set(nullptr);
  EXPECT_EQ(nullptr, WayfindNPCBrain::FindReferenceNode(node));
  // Nor without holders.
  TestBrainNode* lonely = BrainAt(Vector(0, 0, 0));
  lonely->m_isReferencePoint = 0;
  for (WayfindNPCNode*& holder : WayfindNPCNode::s_referenceHolders) holder = nullptr;
  EXPECT_EQ(nullptr, WayfindNPCBrain::FindReferenceNode(lonely));
}

TEST_F(WayfindNPCTest, FactionsGiveTeamSides) {
  const int32_t cases[][2] = {{ALLYFACTION, 0}, {ENEMYFACTION, 1}, {NEUTRALFACTION, -1}, {3, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(c[1], WayfindNPCEntity::TeamSideOfFaction(c[0])) << c[0];
}

TEST_F(WayfindNPCTest, TargetsGiveTheirMiddlewareEntities) {
  TestBrainNode* withEntity = Brain();
  WayfindNPCEntity npc("npc", withEntity);
  withEntity->SetAIEntity(&npc);
  TestBrainNode* without = Brain();
  Entity* plain = Made(m_kit->CreateNativeEntity("Node"));
  CollisionNode* collision = static_cast<CollisionNode*>(Made(m_kit->CreateNativeEntity("CollisionNode")));
  EXPECT_EQ(&npc, WayfindNPCBrain::GetTargetEntity(withEntity));
  EXPECT_EQ(nullptr, WayfindNPCBrain::GetTargetEntity(without));
  EXPECT_EQ(nullptr, WayfindNPCBrain::GetTargetEntity(plain));
  EXPECT_EQ(nullptr, WayfindNPCBrain::GetTargetEntity(collision));
  EXPECT_EQ(nullptr, WayfindNPCBrain::GetTargetEntity(nullptr));
  withEntity->SetAIEntity(nullptr);
}

TEST_F(WayfindNPCTest, TheBaseEntityFollowsTheBrainNodesPhysicsVolume) {
  TestBrainNode* node = BrainAt(Vector(2, 0, 5));
  WayfindBaseEntity entity("body", node);
  EXPECT_EQ(node->GetPhysicsVolumeNode(), entity.GetLinkedNode());
  CollisionNode* volume = node->GetPhysicsVolumeNode();
  GetFrameClock().currentDelta = 0.5f;
  entity.UpdateState();
  Place(volume, Vector(2, 0, 6));
  entity.UpdateState();
  EXPECT_FLOAT_EQ(-2.0f, entity.GetPosition().x);
  EXPECT_FLOAT_EQ(6.0f, entity.GetPosition().z);
  EXPECT_FLOAT_EQ(2.0f, entity.GetSpeed());
  // A frame time of 0 gives speed 0; standing still keeps the heading.
  const Nav::CVector heading = entity.GetFront();
  GetFrameClock().currentDelta = 0.0f;
  Place(volume, Vector(9, 0, 9));
  entity.UpdateState();
  EXPECT_EQ(0.0f, entity.GetSpeed());
  EXPECT_EQ(heading.x, entity.GetFront().x);
  EXPECT_EQ(heading.z, entity.GetFront().z);
  // A cleared physics volume keeps the last pose.
  node->m_physicsVolume.Set(nullptr);
  WayfindBaseEntity orphan("orphan", node);
  EXPECT_EQ(nullptr, orphan.GetLinkedNode());
  EXPECT_TRUE(orphan.UpdateState());
  EXPECT_EQ(0.0f, orphan.GetPosition().x);
}

}  // namespace
