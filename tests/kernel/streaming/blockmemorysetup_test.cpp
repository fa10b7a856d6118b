/*
 * Checks how a BlockMemorySetup clamps its figures to the memory total of its platform kind. The
 * tests attach set-ups to TestLoadBlock owners, which hand them back by kind, and some name one
 * owner as the scene root, whose usage then counts against the other blocks as well. Set-ups come
 * from the script kit, so their type is registered before the first is created and unregistered
 * only after the last is deleted. Most expected figures follow from the 512 MB total of kind 1.
 */
#include "kernel/streaming/blockmemorysetup.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "tests/support/scriptkit.h"

namespace {

// Owner that answers from a plain array. The kind is used as an index without a range check, so it
// must be 0 to 3; a null slot means that the owner has no set-up of its own for that kind.
class TestLoadBlock : public BlockMemoryOwner {
public:
  BlockMemorySetup* GetMemorySetup(int kind) const override { return setups[kind]; }
  BlockMemorySetup* setups[4] = {};
};

class BlockMemorySetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterBlockMemorySetupType();
  }
  void TearDown() override {
    // The root is a local of the test body and is already gone here, so the global pointer to it
    // is cleared before anything else runs.
    SetSceneRootMemoryOwner(nullptr);
    for (BlockMemorySetup* setup : m_made) m_kit->DeleteEntity(setup);
    UnregisterBlockMemorySetupType();
    m_kit.reset();
  }
  // A set-up held by block for kind and attached to it.
  BlockMemorySetup* Attached(TestLoadBlock& block, int kind) {
    BlockMemorySetup* setup = Unattached();
    // The link goes both ways: the owner finds the set-up by kind, and the set-up learns its owner
    // and kind from Attach.
    block.setups[kind] = setup;
    setup->Attach(&block, kind);
    return setup;
  }
  BlockMemorySetup* Unattached() {
    // Each set-up is noted in m_made, which is how TearDown finds it for deletion.
    m_made.push_back(static_cast<BlockMemorySetup*>(m_kit->CreateNativeEntity("LoadBlockMemorySetup")));
    return m_made.back();
  }

  std::unique_ptr<ScriptKit> m_kit;
  std::vector<BlockMemorySetup*> m_made;
};

TEST_F(BlockMemorySetupTest, TotalsOfEachPlatformKindFromTheBuiltInMemoryText) {
  const float assets[4] = {256, 512, 192, 56};
  // Only kind 3 has a graphics total apart from its asset total.
  const float gfx[4] = {0, 0, 0, 169};
  for (int kind = 0; kind < 4; ++kind) {
    TestLoadBlock block;
    BlockMemorySetup* setup = Attached(block, kind);
    EXPECT_FLOAT_EQ(assets[kind], m_kit->Property<float>(setup, "totalAssetBudgetMB")) << kind;
    EXPECT_FLOAT_EQ(gfx[kind], m_kit->Property<float>(setup, "totalGfxAssetBudgetMB")) << kind;
  }
}

TEST_F(BlockMemorySetupTest, LowerLimitsOfTheSetters) {
  TestLoadBlock block;
  BlockMemorySetup* setup = Attached(block, 1);
  // A size given while the count is still 0 also raises the count to 1.
  m_kit->SetPropertyValue<float>(setup, "maxMemPerAutoStreamBlockMB", 10.0f);
  EXPECT_EQ(1, m_kit->Property<int32_t>(setup, "maxNumLoadedAutoStreamBlocks"));
  EXPECT_EQ(10.0f, setup->GetMaxMemPerAutoStreamBlockMB());
  m_kit->SetPropertyValue<int32_t>(setup, "maxNumLoadedAutoStreamBlocks", -3);
  EXPECT_EQ(0, setup->GetMaxNumLoadedAutoStreamBlocks());
  setup->SetMaxMemPerManualStreamBlockMB(-2.0f);
  EXPECT_EQ(0.0f, setup->GetMaxMemPerManualStreamBlockMB());
  setup->SetMaxGfxMemPerAutoStreamBlockMB(0.0f);
  EXPECT_EQ(0.0f, setup->GetMaxGfxMemPerAutoStreamBlockMB());
  // Unlike the block sizes and counts above, the base layer size has no lower limit of 0, so -5 is
  // kept.
  setup->SetMaxBaseLayerSizeMB(-5.0f);
  EXPECT_EQ(-5.0f, setup->GetMaxBaseLayerSizeMB());
}

TEST_F(BlockMemorySetupTest, FiguresStayWithinTheTotalInMegabytes) {
  TestLoadBlock root;
  BlockMemorySetup* rootSetup = Attached(root, 1);
  SetSceneRootMemoryOwner(&root);
  rootSetup->SetMaxBaseLayerSizeMB(600.0f);  // the root alone: 512 MB in all
  EXPECT_EQ(512.0f, rootSetup->GetMaxBaseLayerSizeMB());
  rootSetup->SetMaxBaseLayerSizeMB(100.0f);
  EXPECT_EQ(100.0f, rootSetup->GetMaxBaseLayerSizeMB());

  TestLoadBlock level;
  BlockMemorySetup* setup = Attached(level, 1);
  setup->SetMaxBaseLayerSizeMB(500.0f);  // the root keeps 100
  EXPECT_EQ(412.0f, setup->GetMaxBaseLayerSizeMB());
  // Leaves 512 - 100 - 112 = 300 MB for the streamed blocks.
  setup->SetMaxBaseLayerSizeMB(112.0f);
  setup->SetMaxMemPerAutoStreamBlockMB(50.0f);  // count 0 -> 1, 300 left
  EXPECT_EQ(1, setup->GetMaxNumLoadedAutoStreamBlocks());
  EXPECT_EQ(50.0f, setup->GetMaxMemPerAutoStreamBlockMB());
  setup->SetMaxNumLoadedAutoStreamBlocks(10);  // 300 / 50 = 6 blocks fit
  EXPECT_EQ(6, setup->GetMaxNumLoadedAutoStreamBlocks());
  setup->SetMaxMemPerAutoStreamBlockMB(80.0f);  // 300 / 6 = 50 at most
  EXPECT_EQ(50.0f, setup->GetMaxMemPerAutoStreamBlockMB());
  // Three blocks of 50 take 150 of the 300, so the manual size of 400 below is cut to the other
  // 150.
  setup->SetMaxNumLoadedAutoStreamBlocks(3);
  setup->SetMaxMemPerManualStreamBlockMB(400.0f);  // 150 left for one block
  EXPECT_EQ(150.0f, setup->GetMaxMemPerManualStreamBlockMB());
  // 112 for the base layer, 3 * 50 for the auto blocks and 1 * 150 for the manual one.
  EXPECT_FLOAT_EQ(412.0f, setup->Usage());  // with the root's 100: the whole 512
}

// The root takes more after the level block made its figures: the level's
// count of loaded blocks falls to 0, not below, and its per-block sizes stay
// clamped to the room one block would find (none here).
TEST_F(BlockMemorySetupTest, OverfilledBudgetLeavesNoBlockAndKeepsSizesClamped) {
  TestLoadBlock root;
  BlockMemorySetup* rootSetup = Attached(root, 1);
  SetSceneRootMemoryOwner(&root);
  rootSetup->SetMaxBaseLayerSizeMB(100.0f);
  TestLoadBlock level;
  BlockMemorySetup* setup = Attached(level, 1);
  setup->SetMaxBaseLayerSizeMB(112.0f);
  setup->SetMaxMemPerAutoStreamBlockMB(50.0f);
  // 6 * 50 = 300 fills exactly what 512 - 100 - 112 leaves.
  setup->SetMaxNumLoadedAutoStreamBlocks(6);
  ASSERT_EQ(6, setup->GetMaxNumLoadedAutoStreamBlocks());
  rootSetup->SetMaxBaseLayerSizeMB(500.0f);  // the root counts only itself: 100 MB over the total now

  // The room is now 512 - 500 - 112 = -100, which divided by 50 would give -2 blocks.
  setup->SetMaxNumLoadedAutoStreamBlocks(6);
  EXPECT_EQ(0, setup->GetMaxNumLoadedAutoStreamBlocks());
  EXPECT_FLOAT_EQ(112.0f, setup->Usage()) << "no block gives memory back to the others";
  // The auto blocks had a size of 50 before this call, so their count stays 0. The manual blocks
  // below start from size 0, and their count does go to 1.
  setup->SetMaxMemPerAutoStreamBlockMB(80.0f);
  EXPECT_EQ(0, setup->GetMaxNumLoadedAutoStreamBlocks());
  EXPECT_EQ(0.0f, setup->GetMaxMemPerAutoStreamBlockMB()) << "not even one block fits";
  setup->SetMaxMemPerManualStreamBlockMB(30.0f);  // blocks of size 0 are not limited in number
  EXPECT_EQ(1, setup->GetMaxNumLoadedManualStreamBlocks());
  EXPECT_EQ(0.0f, setup->GetMaxMemPerManualStreamBlockMB());
  EXPECT_FLOAT_EQ(112.0f, setup->Usage());

  // Room again: one block of the size asked for.
  rootSetup->SetMaxBaseLayerSizeMB(100.0f);
  setup->SetMaxMemPerAutoStreamBlockMB(50.0f);
  EXPECT_EQ(1, setup->GetMaxNumLoadedAutoStreamBlocks());
  EXPECT_EQ(50.0f, setup->GetMaxMemPerAutoStreamBlockMB());
  // The room is 300 again, so 10 blocks of 50 are cut to 6.
  setup->SetMaxNumLoadedAutoStreamBlocks(10);
  EXPECT_EQ(6, setup->GetMaxNumLoadedAutoStreamBlocks());
}

TEST_F(BlockMemorySetupTest, GraphicsFiguresUseTheGraphicsTotal) {
  TestLoadBlock block;
  BlockMemorySetup* setup = Attached(block, 3);
  // The same 500 is asked of both base layer figures; the two results differ because each is held
  // against its own total, 169 for graphics and 56 for assets.
  setup->SetMaxBaseLayerGfxSizeMB(500.0f);
  EXPECT_FLOAT_EQ(169.0f, setup->GetMaxBaseLayerGfxSizeMB());
  setup->SetMaxBaseLayerSizeMB(500.0f);
  EXPECT_FLOAT_EQ(56.0f, setup->GetMaxBaseLayerSizeMB());
}

TEST_F(BlockMemorySetupTest, UnattachedSetupStoresValuesAsGiven) {
  BlockMemorySetup* setup = Unattached();
  setup->SetMaxBaseLayerSizeMB(9000.0f);
  // Without an owner there is no total to clamp to, but the count still goes from 0 to 1.
  setup->SetMaxMemPerAutoStreamBlockMB(70.0f);
  setup->SetMaxNumLoadedManualStreamBlocks(40);
  EXPECT_EQ(9000.0f, setup->GetMaxBaseLayerSizeMB());
  EXPECT_EQ(70.0f, setup->GetMaxMemPerAutoStreamBlockMB());
  EXPECT_EQ(1, setup->GetMaxNumLoadedAutoStreamBlocks());
  EXPECT_EQ(40, setup->GetMaxNumLoadedManualStreamBlocks());
  // An owner without a set-up of its own for the kind counts this one.
  TestLoadBlock bare;
  // The slot for kind 1 in bare stays null. The 512 is reduced by the one auto block of 70; the 40
  // manual blocks have size 0 and take nothing.
  setup->Attach(&bare, 1);
  setup->SetMaxBaseLayerSizeMB(9000.0f);
  EXPECT_EQ(512.0f - 70.0f, setup->GetMaxBaseLayerSizeMB());
}

TEST_F(BlockMemorySetupTest, EditorListsTheGraphicsFiguresOnlyForKind3) {
  // Kind 3 adds four graphics figures to the six that the other kinds list.
  const int expected[4] = {6, 6, 6, 10};
  for (int kind = 0; kind < 4; ++kind) {
    TestLoadBlock block;
    BlockMemorySetup* setup = Attached(block, kind);
    PropertyInstanceList list;
    setup->CollectPropertyInstances(list);
    EXPECT_EQ(expected[kind], list.Count()) << kind;
    // The collected instances are left to the caller, so each round frees its own list.
    DeletePropertyInstances(list);
  }
}

}  // namespace
