// The path-data marker nodes: types, bases, sizes, and that they keep what
// they are given.
#include "kernel/ai/wayfind/skeleton/aizonenodes.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

namespace {

class AIZoneNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    m_scene.reset(new FakeScene());
    RegisterAIPathDataSeedPointNodeType();
  }
  void TearDown() override {
    UnregisterAIPathDataSeedPointNodeType();
    m_scene.reset();
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }
  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<FakeScene> m_scene;
};

TEST_F(AIZoneNodeTest, ASeedPointIsAPivotOfItsOwnSizeThatKeepsItsPosition) {
  EXPECT_EQ(RegisterAIPathDataSeedPointNodeType(), AIPathDataSeedPointNode::s_type);
  EXPECT_EQ(AIPathDataSeedPointNode::s_type->GetParent(), PivotNode::s_type);
  Entity* made = m_kit->CreateNativeEntity("AIPathDataSeedPointNode");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), AIPathDataSeedPointNode::s_type);
  auto* seed = static_cast<AIPathDataSeedPointNode*>(made);
  EXPECT_EQ(seed->GetSize(), static_cast<int32_t>(sizeof(AIPathDataSeedPointNode)));
  EXPECT_TRUE(seed->IsVisible());
  seed->GetTransform().SetWorldPosition(Vector(3, -2, 7));
  EXPECT_EQ(seed->GetWorldPos().x, 3.0f);
  EXPECT_EQ(seed->GetWorldPos().y, -2.0f);
  EXPECT_EQ(seed->GetWorldPos().z, 7.0f);
  m_kit->DeleteEntity(made);
}

}  // namespace
