/*
 * Tests a tree that files stream blocks by bounding box, splitting a cell into four along x and z
 * while y stays whole. Blocks made by the fixture go in through Insert, are re-filed by Move or
 * taken out by Remove, and CheckTree then walks the nodes to verify that boxes, parent links and
 * occupancy bits agree. Queries report to a Collector, whose map is compared with expected regions
 * or with a direct scan.
 */
#include "kernel/streaming/streamingspatialtree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "kernel/streaming/streamblock.h"

namespace {

AABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return AABB(Vector4(x0, y0, z0, 0.0f), Vector4(x1, y1, z1, 0.0f));
}

// 200 wide in x and z, 20 high in y. Halving 200 five times gives the 6.25 leaf cells the tests
// below count on.
AABB DefaultBox() { return Box(-100, -10, -100, 100, 10, 100); }

// Keyed by block, so a block reported twice fails in Visit instead of being merged silently.
class Collector : public StreamBlockVisitor {
public:
  void Visit(StreamBlock* block, uint32_t region) override {
    EXPECT_EQ(0u, found.count(block)) << "reported twice";
    found[block] = region;
  }
  std::map<StreamBlock*, uint32_t> found;
};

// Every block sits in a node whose box contains it and in no child that
// would contain it; every occupancy bit says whether that subtree holds a
// block; depths count from 1.
int CheckNode(const StreamingTreeNode* node, int depth) {
  int items = node->GetItems().Count();
  EXPECT_EQ(depth, node->GetDepth());
  for (int i = 0; i < node->GetItems().Count(); ++i) {
    StreamBlock* block = node->GetItems()[i];
    EXPECT_EQ(node, block->GetTreeNode());
    EXPECT_TRUE(node->GetBox().ContainsBox(block->GetBounds()));
    // A node that cannot split keeps blocks a quarter of it could hold, so the deepest-node rule
    // is asked only where a child was possible.
    for (int c = 0; c < 4 && node->CanSplit(); ++c) {
      EXPECT_FALSE(node->GetChildBox(c).ContainsBox(block->GetBounds())) << "block not in its deepest node";
    }
  }
  for (int c = 0; c < 4; ++c) {
    const StreamingTreeNode* child = node->GetChild(c);
    const bool bit = (node->GetOccupancy() & (1u << c)) != 0;
    if (!child) {
      EXPECT_FALSE(bit);
      continue;
    }
    EXPECT_EQ(node, child->GetParent());
    EXPECT_EQ(c, child->GetIndexInParent());
    // The count of the whole subtree comes back, so a block several levels down must still set the
    // bit here. A child that exists but holds nothing passes if its bit is clear.
    const int below = CheckNode(child, depth + 1);
    EXPECT_EQ(below > 0, bit);
    items += below;
  }
  return items;
}

// Blocks in the outside node are checked for their back pointer alone; box and depth rules apply
// to the root's nodes.
void CheckTree(const StreamingSpatialTree& tree) {
  CheckNode(tree.GetRoot(), 1);
  for (int i = 0; i < tree.GetOutsideNode()->GetItems().Count(); ++i) {
    EXPECT_EQ(tree.GetOutsideNode(), tree.GetOutsideNode()->GetItems()[i]->GetTreeNode());
  }
}

class TreeTest : public ::testing::Test {
protected:
  StreamBlock* Block(const AABB& box) {
    m_blocks.emplace_back(new StreamBlock());
    m_blocks.back()->SetBounds(box.min, box.max);
    return m_blocks.back().get();
  }
  // Blocks outlive the trees of each test (trees are locals).
  std::vector<std::unique_ptr<StreamBlock>> m_blocks;
};

TEST_F(TreeTest, DefaultBoxSplitsToSixLevelsOfCellsOf6_25) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  // Depth 1 is 200 wide and depth 6 is 200 / 32 = 6.25; one more halving would give 3.125, less
  // than the 4.0 passed in.
  EXPECT_EQ(6, tree.GetSplitDepth());
  EXPECT_EQ(2, tree.CountNodes());  // root and outside node: nothing is built ahead
  StreamBlock* small = Block(Box(1, -1, 1, 2, 1, 2));
  ASSERT_TRUE(tree.Insert(small));
  const StreamingTreeNode* leaf = small->GetTreeNode();
  EXPECT_EQ(6, leaf->GetDepth());
  EXPECT_FALSE(leaf->CanSplit());
  EXPECT_FLOAT_EQ(6.25f, leaf->GetBox().max.x - leaf->GetBox().min.x);
  EXPECT_FLOAT_EQ(6.25f, leaf->GetBox().max.z - leaf->GetBox().min.z);
  EXPECT_FLOAT_EQ(20.0f, leaf->GetBox().max.y - leaf->GetBox().min.y);
  EXPECT_EQ(2 + 5, tree.CountNodes());  // one path down
  CheckTree(tree);
}

TEST_F(TreeTest, ChildBoxesSplitXAndZ) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  const StreamingTreeNode* root = tree.GetRoot();
  // Child 0 is the quarter with low x and high z, child 3 the one with high x and low z.
  const AABB c0 = root->GetChildBox(0);
  const AABB c3 = root->GetChildBox(3);
  EXPECT_EQ(-100.0f, c0.min.x);
  EXPECT_EQ(0.0f, c0.max.x);
  EXPECT_EQ(0.0f, c0.min.z);
  EXPECT_EQ(100.0f, c0.max.z);
  EXPECT_EQ(0.0f, c3.min.x);
  EXPECT_EQ(-100.0f, c3.min.z);
  EXPECT_EQ(0.0f, c3.max.z);
  EXPECT_EQ(-10.0f, c3.min.y);
}

TEST_F(TreeTest, StraddlingBlockStaysInTheParent) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  // Spans x = 0, the plane on which the root splits, so no child box contains it although it is
  // small.
  StreamBlock* straddling = Block(Box(-1, -1, 10, 1, 1, 11));
  ASSERT_TRUE(tree.Insert(straddling));
  EXPECT_EQ(tree.GetRoot(), straddling->GetTreeNode());
  CheckTree(tree);
}

TEST_F(TreeTest, BlockOutsideGrowsTheRootAndKeepsEveryBlock) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  StreamBlock* a = Block(Box(1, -1, 1, 2, 1, 2));
  StreamBlock* b = Block(Box(-50, -1, -50, 50, 1, 50));
  StreamBlock* far = Block(Box(150, 0, 150, 160, 20, 160));
  tree.Insert(a);
  tree.Insert(b);
  ASSERT_TRUE(tree.Insert(far));
  const AABB& root = tree.GetRoot()->GetBox();
  // The new root is the union of the old box and the far block, widened by 1 on every side: -100 -
  // 1 = -101 and 160 + 1 = 161.
  EXPECT_EQ(-101.0f, root.min.x);
  EXPECT_EQ(-11.0f, root.min.y);
  EXPECT_EQ(161.0f, root.max.x);
  EXPECT_EQ(21.0f, root.max.y);
  EXPECT_EQ(161.0f, root.max.z);
  EXPECT_EQ(3, tree.CountItems());
  CheckTree(tree);
  Collector all;
  tree.QueryAll(all);
  EXPECT_EQ(3u, all.found.size());
}

TEST_F(TreeTest, FarBlockKeepsMemoryBounded) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  for (int i = 0; i < 20; ++i) tree.Insert(Block(Box(i * 5.0f, 0, 0.5f, i * 5.0f + 1, 1, 1.5f)));
  // Grown the same way, the root runs from -101 to 10011. Eleven halvings of 10112 leave about
  // 4.94, still above 4, hence a depth of at least 12.
  ASSERT_TRUE(tree.Insert(Block(Box(10000, 0, 10000, 10010, 5, 10010))));
  // A full split of the grown root would have millions of cells.
  EXPECT_GE(tree.GetSplitDepth(), 12);
  // Each of the 21 blocks can add at most one path from the root down, so the node count grows
  // with depth and not with area.
  EXPECT_LT(tree.CountNodes(), 21 * tree.GetSplitDepth() + 2);
  EXPECT_EQ(21, tree.CountItems());
  CheckTree(tree);
}

TEST_F(TreeTest, RemoveClearsOccupancyAndDropsEmptyNodes) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  StreamBlock* a = Block(Box(1, -1, 1, 2, 1, 2));
  StreamBlock* b = Block(Box(-60, -1, -60, -59, 1, -59));
  tree.Insert(a);
  tree.Insert(b);
  tree.Remove(a);
  EXPECT_EQ(nullptr, a->GetTreeNode());
  CheckTree(tree);
  tree.Remove(b);
  EXPECT_EQ(0, tree.GetRoot()->GetOccupancy());
  EXPECT_EQ(2, tree.CountNodes());
}

TEST_F(TreeTest, MoveFollowsTheBoxAndLeavingTheRootGoesOutside) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  StreamBlock* block = Block(Box(-1, -1, 10, 1, 1, 11));
  tree.Insert(block);
  // The new box must be set before Move, which files by it. x from 1 to 2 no longer crosses 0, and
  // z from 10 to 11 fits the cell from 6.25 to 12.5.
  block->SetBounds(Vector4(1, -1, 10, 0), Vector4(2, 1, 11, 0));
  tree.Move(block);
  EXPECT_EQ(6, block->GetTreeNode()->GetDepth());
  CheckTree(tree);
  // Unlike Insert, Move does not grow the root for a box beyond it.
  block->SetBounds(Vector4(500, 0, 500, 0), Vector4(510, 1, 510, 0));
  tree.Move(block);
  EXPECT_EQ(tree.GetOutsideNode(), block->GetTreeNode());
  CheckTree(tree);
  Collector near;
  tree.QuerySphere(Vector4(505, 0, 505, 1), near);
  EXPECT_EQ(1u, near.found.count(block));
  block->SetBounds(Vector4(1, -1, 1, 0), Vector4(2, 1, 2, 0));
  tree.Move(block);
  EXPECT_EQ(6, block->GetTreeNode()->GetDepth());
  EXPECT_EQ(0, tree.GetOutsideNode()->GetItems().Count());
  CheckTree(tree);
}

TEST_F(TreeTest, InvalidBoxIsRefusedAndFixedBoundsKeepFarBlocksOutside) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  EXPECT_FALSE(tree.Insert(Block(AABB())));
  tree.SetFixedBounds(true);
  StreamBlock* far = Block(Box(500, 0, 500, 510, 1, 510));
  ASSERT_TRUE(tree.Insert(far));
  EXPECT_EQ(tree.GetOutsideNode(), far->GetTreeNode());
  EXPECT_EQ(100.0f, tree.GetRoot()->GetBox().max.x);
}

// Region of a block by testing every volume directly.
int BruteRegion(const StreamBlock* block, const Vector4& s0, const Frustum& f, const Vector4& s2) {
  // The order of the tests is the precedence: a block touching both the near sphere and the
  // frustum is region 0, and -1 means no volume reaches it.
  if (SphereIntersectsAABB(s0, block->GetBounds())) return 0;
  if (f.ClassifyAABB(block->GetBounds()) != VolumeClass::Outside) return 1;
  if (SphereIntersectsAABB(s2, block->GetBounds())) return 2;
  return -1;
}

TEST_F(TreeTest, ProbeQueryMatchesABruteForceScan) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  std::mt19937 random(7);
  // Positions go beyond the root's 100, so inserts can grow the root while it already holds
  // blocks.
  std::uniform_real_distribution<float> pos(-140.0f, 140.0f);
  std::uniform_real_distribution<float> size(0.2f, 30.0f);
  std::vector<StreamBlock*> blocks;
  for (int i = 0; i < 400; ++i) {
    const float x = pos(random), z = pos(random), w = size(random), d = size(random);
    blocks.push_back(Block(Box(x, -2, z, x + w, 2, z + d)));
    ASSERT_TRUE(tree.Insert(blocks.back()));
  }
  CheckTree(tree);
  int regionsSeen[3] = {};
  for (int q = 0; q < 40; ++q) {
    const Vector4 eye(pos(random), 0.0f, pos(random), 0.0f);
    Vector4 s0 = eye;
    s0.w = size(random);
    Vector4 s2 = eye;
    // The w component is the radius. Adding at least 0.4 keeps the outer sphere around the near
    // one.
    s2.w = s0.w + size(random) * 2.0f;
    Frustum f;
    f.Set(eye, Quat(0.0f, std::sin(q * 0.3f), 0.0f, std::cos(q * 0.3f)), 70.0f, 50.0f, 20.0f + q * 3.0f);
    Collector got;
    tree.QueryProbe(s0, f, s2, got);
    size_t expected = 0;
    for (StreamBlock* block : blocks) {
      const int region = BruteRegion(block, s0, f, s2);
      if (region < 0) {
        EXPECT_EQ(0u, got.found.count(block));
        continue;
      }
      ++expected;
      ASSERT_EQ(1u, got.found.count(block)) << "query " << q;
      EXPECT_EQ(static_cast<uint32_t>(region), got.found[block]);
      ++regionsSeen[region];
    }
    EXPECT_EQ(expected, got.found.size());
  }
  // The cases cover every region.
  for (int r = 0; r < 3; ++r) EXPECT_GT(regionsSeen[r], 10) << r;
}

TEST_F(TreeTest, NearSphereWinsOverFrustumAndZeroRadiiStillUseTheFrustum) {
  StreamingSpatialTree tree(DefaultBox(), 4.0f);
  StreamBlock* ahead = Block(Box(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.9f));
  tree.Insert(ahead);
  Frustum f;
  f.Set(Vector4(0, 0, 0, 0), Quat(), 70.0f, 50.0f, 1.0f);
  ASSERT_NE(VolumeClass::Outside, f.ClassifyAABB(ahead->GetBounds()));
  Collector both;
  tree.QueryProbe(Vector4(0, 0, 0, 10), f, Vector4(0, 0, 0, 100), both);
  EXPECT_EQ(0u, both.found[ahead]);
  Collector frustumOnly;
  // Both spheres have radius 0 and sit about 50 away from the block, so the frustum alone can
  // report it.
  tree.QueryProbe(Vector4(0, 0, 50, 0), f, Vector4(0, 0, 50, 0), frustumOnly);
  ASSERT_EQ(1u, frustumOnly.found.count(ahead));
  EXPECT_EQ(1u, frustumOnly.found[ahead]);
}

}  // namespace
