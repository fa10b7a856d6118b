#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "kernel/scenegraph/spatialtree.h"
#include "libs/multithreading/scheduler.h"
#include "tests/support/workerhold.h"

namespace {

struct Item {
  AABB box;
  float viewDistance = 0.0f;
  bool shadow = false;
  int16_t index = kSpatialTreeNone;
  int submits = 0;

  int16_t GetSpatialTreeIndex() const { return index; }
  void SetSpatialTreeIndex(int16_t i) { index = i; }
  const AABB& GetWorldBounds() const { return box; }
  float GetClampedMaxViewDistance() const { return viewDistance; }
  bool CastsShadow() const { return shadow; }
  bool HasPivotMeshData() const { return false; }
  template <class Q>
  void SubmitRenderInstances(Q& query, bool) {
    ++submits;
    query.submitted.push_back(this);
  }
};

AABB Box(float x, float z, float half) {
  return AABB(Vector4(x - half, -1.0f, z - half, 0.0f), Vector4(x + half, 1.0f, z + half, 0.0f));
}

const AABB kArea(Vector4(-640, -200, -640, 0), Vector4(640, 200, 640, 0));

// Every entry sits in the cell its item names; a cell is marked exactly
// when it or a cell below it holds an entry; every entry's box fits its cell.
void ExpectConsistent(const SpatialTree<Item>& tree) {
  for (int c = tree.GetCellCount() - 1; c >= 0; --c) {
    bool below = tree.GetBucket(c).Count() > 0;
    if (!tree.IsLeaf(c))
      for (int k = 1; k <= 4; ++k) below = below || tree.GetCell(4 * c + k).IsOccupied();
    ASSERT_EQ(tree.GetCell(c).IsOccupied(), below) << "cell " << c;
    for (const auto& e : tree.GetBucket(c)) {
      ASSERT_EQ(e.item->index, c);
      ASSERT_TRUE(tree.GetCell(c).box.ContainsBox(e.item->box));
    }
  }
  for (const auto& e : tree.GetOutside()) ASSERT_EQ(e.item->index, kSpatialTreeOutside);
}

TEST(SpatialTreeTest, LevelsAndCellCounts) {
  SpatialTree<Item> tree;
  const int cases[][2] = {{1, 1}, {3, 21}, {7, 5461}, {8, 5461}, {12, 5461}};
  for (const auto& c : cases) {
    tree.Create(kArea, c[0]);
    EXPECT_EQ(tree.GetCellCount(), c[1]) << c[0];
  }
  EXPECT_EQ(tree.GetLevels(), 7);
  EXPECT_EQ(tree.GetCell(0).GetHeight(), 6);
  EXPECT_EQ(tree.GetCell(5460).GetHeight(), 0);
  EXPECT_TRUE(tree.IsLeaf(1365));
  EXPECT_FALSE(tree.IsLeaf(1364));
  EXPECT_EQ(SpatialTree<Item>::GetParentIndex(0), -1);
  EXPECT_EQ(SpatialTree<Item>::GetParentIndex(4), 0);
  EXPECT_EQ(SpatialTree<Item>::GetParentIndex(5), 1);
  // Child 0 takes the low x, high z quarter; y is never cut.
  const AABB& c1 = tree.GetCell(1).box;
  EXPECT_EQ(c1.min.x, -640.0f);
  EXPECT_EQ(c1.max.x, 0.0f);
  EXPECT_EQ(c1.min.z, 0.0f);
  EXPECT_EQ(c1.max.z, 640.0f);
  EXPECT_EQ(c1.min.y, -200.0f);
  EXPECT_EQ(tree.GetCell(4).box.min.x, 0.0f);
  EXPECT_EQ(tree.GetCell(4).box.max.z, 0.0f);
}

TEST(SpatialTreeTest, ContainmentOnTheRootFaces) {
  Item onMax, onMin;
  SpatialTree<Item> tree;
  tree.Create(kArea, 7);
  onMax.box = AABB(Vector4(630, 0, 630, 0), Vector4(640, 200, 640, 0));
  onMin.box = AABB(Vector4(-640, 0, -640, 0), Vector4(-630, 10, -630, 0));
  tree.Insert(&onMax);
  tree.Insert(&onMin);
  EXPECT_GE(onMax.index, 0);
  EXPECT_EQ(onMin.index, kSpatialTreeOutside);
  ExpectConsistent(tree);
}

TEST(SpatialTreeTest, ViewDistanceLimitsTheDescent) {
  Item small, far;
  SpatialTree<Item> tree;
  tree.Create(kArea, 7);
  small.box = Box(3, 3, 0.5f);
  far.box = Box(3, 3, 0.5f);
  far.viewDistance = 100.0f;
  tree.Insert(&small);
  tree.Insert(&far);
  EXPECT_TRUE(tree.IsLeaf(small.index));
  EXPECT_EQ(tree.GetCell(far.index).GetHeight(), 3);
  ExpectConsistent(tree);
}

TEST(SpatialTreeTest, UpdateRefreshesInPlaceOrRefilesAndClearsMarks) {
  Item item;
  SpatialTree<Item> tree;
  tree.Create(kArea, 7);
  item.box = Box(3, 3, 0.5f);
  tree.Insert(&item);
  const int16_t leaf = item.index;
  item.box = Box(3.5f, 3.2f, 0.5f);
  tree.Update(&item);
  EXPECT_EQ(item.index, leaf);
  item.box = Box(-300, -300, 0.5f);
  tree.Update(&item);
  EXPECT_NE(item.index, leaf);
  EXPECT_FALSE(tree.GetCell(leaf).IsOccupied());
  ExpectConsistent(tree);
  item.box = Box(5000, 0, 1);
  tree.Update(&item);
  EXPECT_EQ(item.index, kSpatialTreeOutside);
  ExpectConsistent(tree);
  tree.Remove(&item);
  EXPECT_EQ(item.index, kSpatialTreeNone);
  EXPECT_TRUE(tree.GetOutside().Count() == 0);
  for (int c = 0; c < tree.GetCellCount(); ++c) ASSERT_FALSE(tree.GetCell(c).IsOccupied());
}

TEST(SpatialTreeTest, RemovingTheLastEntryClearsMarksUpToAHoldingAncestor) {
  Item big, small;
  SpatialTree<Item> tree;
  tree.Create(kArea, 7);
  big.box = Box(100, 100, 200);  // stays near the root
  small.box = Box(3, 3, 0.5f);
  tree.Insert(&big);
  tree.Insert(&small);
  const int bigCell = big.index;
  tree.Remove(&small);
  for (int c = 0; c < tree.GetCellCount(); ++c) {
    bool onPath = false;
    for (int up = bigCell; up >= 0; up = SpatialTree<Item>::GetParentIndex(up)) onPath = onPath || up == c;
    ASSERT_EQ(tree.GetCell(c).IsOccupied(), onPath) << c;
  }
  ExpectConsistent(tree);
}

struct SphereQuery {
  std::vector<Item*> submitted;
  bool RejectsBox(const AABB&) const { return false; }
  bool StopsSubmitting() const { return false; }
};

TEST(SpatialTreeTest, SphereQueriesMatchBruteForceOnRandomScenes) {
  std::mt19937 random(18);
  std::uniform_real_distribution<float> position(-700.0f, 700.0f);
  std::uniform_real_distribution<float> size(0.1f, 30.0f);
  std::uniform_real_distribution<float> distance(0.0f, 400.0f);
  for (int scene = 0; scene < 5; ++scene) {
    std::vector<Item> items(400);  // outlives the tree
    SpatialTree<Item> tree;
    tree.Create(kArea, 7);
    for (Item& item : items) {
      item.box = Box(position(random), position(random), size(random));
      item.viewDistance = distance(random);
      item.shadow = (random() & 1) != 0;
      tree.Insert(&item);
    }
    for (int move = 0; move < 100; ++move) {
      Item& item = items[random() % items.size()];
      item.box = Box(position(random), position(random), size(random));
      tree.Update(&item);
    }
    for (int r = 0; r < 20; ++r) tree.Remove(&items[r]);
    ExpectConsistent(tree);
    for (int q = 0; q < 50; ++q) {
      const Vector centre(position(random), 0.0f, position(random));
      const float radius = size(random) * 5.0f;
      const bool casters = (q & 1) != 0;
      vec<Item*> found;
      tree.QuerySphere(centre, radius, casters, found);
      std::vector<Item*> got(found.begin(), found.end()), want;
      for (size_t i = 20; i < items.size(); ++i)
        if ((!casters || items[i].shadow) && SphereTouchesBox(centre, radius, items[i].box)) want.push_back(&items[i]);
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(got, want) << "scene " << scene << " query " << q;
    }
    SphereQuery all;
    tree.Submit(all, false);
    EXPECT_EQ(all.submitted.size(), items.size() - 20);
  }
}

TEST(SpatialTreeTest, RebuildKeepsEveryItemAndFilesOutsideItemsIntoCells) {
  std::vector<Item> items(3);
  SpatialTree<Item> tree;
  tree.Create(kArea, 7);
  items[0].box = Box(10, 10, 1);
  items[1].box = Box(900, 900, 1);
  items[2].box = Box(-100, 50, 1);
  for (Item& item : items) tree.Insert(&item);
  EXPECT_EQ(items[1].index, kSpatialTreeOutside);
  tree.Rebuild(AABB(Vector4(-2000, -200, -2000, 0), Vector4(2000, 200, 2000, 0)));
  for (Item& item : items) EXPECT_GE(item.index, 0);
  vec<Item*> all;
  tree.CollectAll(all);
  EXPECT_EQ(all.Count(), 3);
  ExpectConsistent(tree);
}

}  // namespace

namespace {

// The world box away from the item's start, as in a scene node.
struct JobItem {
  double padding[3] = {0, 0, 0};
  AABB box;
  float viewDistance = 0.0f;
  bool shadow = false;
  int16_t index = kSpatialTreeNone;

  int16_t GetSpatialTreeIndex() const { return index; }
  void SetSpatialTreeIndex(int16_t i) { index = i; }
  const AABB& GetWorldBounds() const { return box; }
  float GetClampedMaxViewDistance() const { return viewDistance; }
  bool CastsShadow() const { return shadow; }
  bool HasPivotMeshData() const { return false; }
  template <class Q>
  void SubmitRenderInstances(Q&, bool) {}
};

class SpatialTreeJobTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Scheduler::GetInstance()->Start(2)); }
  void TearDown() override { Scheduler::GetInstance()->Stop(); }
};

// Every item at a random place and size, with a random view distance, about
// every other one a caster, in a tree over kArea.
void ScatterItems(std::vector<JobItem>& items, SpatialTree<JobItem>& tree, std::mt19937& random,
                  std::uniform_real_distribution<float>& position, std::uniform_real_distribution<float>& size,
                  std::uniform_real_distribution<float>& distance) {
  tree.Create(kArea, 7);
  for (JobItem& item : items) {
    item.box = Box(position(random), position(random), size(random));
    item.viewDistance = distance(random);
    item.shadow = (random() & 1) != 0;
    tree.Insert(&item);
  }
}

std::vector<JobItem*> Sorted(std::vector<JobItem*> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// Frustum and sphere queries in jobs, and the frustum query at once, give
// what testing every box gives; a view distance the scaled eye distance
// exceeds drops its item.
TEST_F(SpatialTreeJobTest, JobQueriesMatchBruteForce) {
  std::mt19937 random(55);
  std::uniform_real_distribution<float> position(-700.0f, 700.0f);
  std::uniform_real_distribution<float> size(0.1f, 30.0f);
  std::uniform_real_distribution<float> distance(0.0f, 600.0f);
  std::vector<JobItem> items(600);
  SpatialTree<JobItem> tree;
  ScatterItems(items, tree, random, position, size, distance);
  std::vector<JobItem*> results(items.size());
  size_t seen = 0, dropped = 0;
  for (int q = 0; q < 20; ++q) {
    Frustum frustum;
    const Vector4 eye(position(random), 0.0f, position(random), 1.0f);
    const float half = static_cast<float>(q) * 0.15f;  // half the turn about y
    frustum.Set(eye, Quat(0.0f, std::sin(half), 0.0f, std::cos(half)), 70.0f, 50.0f, 1000.0f);
    const float scale = q % 3 == 0 ? 1.0f : 0.5f + 0.25f * static_cast<float>(q % 4);
    std::vector<JobItem*> want;
    for (JobItem& item : items) {
      // The view distance travels as a half float.
      uint16_t half;
      FloatToHalf(&half, item.viewDistance);
      const bool inside = frustum.ClassifyAABB(item.box) != VolumeClass::Outside;
      if (HalfToFloat(half) < item.box.DistanceToPoint(eye) * scale) {
        dropped += inside ? 1 : 0;
        continue;
      }
      if (inside) want.push_back(&item);
    }
    seen += want.size();
    const int slot = tree.QueryFrustumAsync(frustum, scale, results.data(), static_cast<int>(results.size()));
    EXPECT_EQ(1, tree.GetOutstandingQueries());
    const int count = tree.WaitQuery(slot);
    EXPECT_EQ(0, tree.GetOutstandingQueries());
    ASSERT_EQ(Sorted(want), Sorted(std::vector<JobItem*>(results.begin(), results.begin() + count))) << q;
    vec<JobItem*> direct;
    tree.QueryFrustum(frustum, scale, direct);
    ASSERT_EQ(Sorted(want), Sorted(std::vector<JobItem*>(direct.begin(), direct.end()))) << q;

    const Vector4 sphere(position(random), 0.0f, position(random), size(random) * 5.0f);
    std::vector<JobItem*> casters;
    for (JobItem& item : items)
      if (item.shadow && SphereTouchesBox(Vector(sphere.x, sphere.y, sphere.z), sphere.w, item.box))
        casters.push_back(&item);
    const int sphereSlot = tree.QuerySphereAsync(sphere, true, results.data(), static_cast<int>(results.size()));
    const int found = tree.WaitQuery(sphereSlot);
    ASSERT_EQ(Sorted(casters), Sorted(std::vector<JobItem*>(results.begin(), results.begin() + found))) << q;
  }
  // Both the frustum and the view distances decided something.
  EXPECT_GT(seen, 200u);
  EXPECT_GT(dropped, 50u);
  // The capacity bounds the results.
  Frustum everything;
  everything.Set(Vector4(0, 0, -2000, 1), Quat(), 150.0f, 150.0f, 10000.0f);
  EXPECT_EQ(5, tree.WaitQuery(tree.QueryFrustumAsync(everything, 0.0f, results.data(), 5)));
  EXPECT_EQ(0, tree.WaitQuery(77));
}

// The begun sphere query waits in the scheduler's queue while every worker
// is busy, then gives the set the query at once gives; its handle answers
// once.
TEST_F(SpatialTreeJobTest, BegunSphereQueryRunsAsAJobAndMatchesQuerySphere) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> position(-300.0f, 300.0f);
  std::uniform_real_distribution<float> size(0.1f, 20.0f);
  std::uniform_real_distribution<float> distance(1.0f, 200.0f);
  std::vector<JobItem> items(300);
  SpatialTree<JobItem> tree;
  ScatterItems(items, tree, random, position, size, distance);
  std::vector<JobItem*> results(items.size(), nullptr);
  for (int q = 0; q < 10; ++q) {
    const Vector centre(position(random), 0.0f, position(random));
    const float radius = size(random) * 4.0f;
    WorkerHold hold;
    hold.Hold(2);
    const int handle = tree.BeginSphereQuery(centre, radius, results.data(), static_cast<int>(results.size()));
    EXPECT_EQ(1, tree.GetOutstandingQueries());
    EXPECT_EQ(nullptr, results[0]) << "queued behind the busy workers, not run at once";
    hold.Release();
    const int count = tree.WaitSphereQuery(handle);
    EXPECT_EQ(0, tree.GetOutstandingQueries());
    vec<JobItem*> direct;
    tree.QuerySphere(centre, radius, false, direct);
    ASSERT_EQ(Sorted(std::vector<JobItem*>(direct.begin(), direct.end())),
              Sorted(std::vector<JobItem*>(results.begin(), results.begin() + count)))
        << q;
    EXPECT_EQ(0, tree.WaitSphereQuery(handle)) << "a waited handle names no query";
    std::fill(results.begin(), results.end(), nullptr);
  }
}

}  // namespace

namespace {

bool SpatialBoxesOverlap(const AABB& a, const AABB& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Keeps the boxes that reach into its own box and counts what it was asked.
struct TouchesBoxTest {
  AABB box;
  std::set<const AABB*> asked;
  bool TestAABB(const AABB& other) {
    asked.insert(&other);
    return SpatialBoxesOverlap(box, other);
  }
};

// Only the items of the cells the last walk kept are put to the test (the
// unbounded items are not); those the test passes are appended after what
// the list held.
TEST(SpatialTreeTest, NodeItemsOfTheLastWalkArePutToTheTest) {
  std::mt19937 random(56);
  std::uniform_real_distribution<float> position(-600.0f, 600.0f);
  std::vector<Item> items(300);
  // Declared before the tree, whose destruction tells it its index.
  Item outside;
  SpatialTree<Item> tree;
  tree.Create(kArea, 6);
  for (Item& item : items) {
    item.box = Box(position(random), position(random), 2.0f);
    // Short view distances file the items down to the leaves.
    item.viewDistance = 20.0f;
    tree.Insert(&item);
  }
  outside.box = Box(2000.0f, 0.0f, 2.0f);
  outside.viewDistance = 10000.0f;
  tree.Insert(&outside);
  ASSERT_EQ(1, tree.GetOutside().Count());
  // Looking along +z from the centre: the walk keeps the cells in front;
  // scale 0 lets no view distance drop anything.
  Frustum frustum;
  frustum.Set(Vector4(0, 0, 0, 1), Quat(), 60.0f, 60.0f, 1000.0f);
  vec<Item*> seen;
  tree.QueryFrustum(frustum, 0.0f, seen);
  ASSERT_GT(seen.Count(), 10);
  // The test box spans the area's depth, in front of the eye and behind it.
  TouchesBoxTest test{AABB(Vector4(-100, -10, -600, 0), Vector4(100, 10, 600, 0)), {}};
  Item marker;
  vec<Item*> out;
  out.PushBack(&marker);
  tree.TestNodeItemsAgainst(test, out);
  ASSERT_GT(out.Count(), 1);
  EXPECT_EQ(&marker, out[0]);
  EXPECT_EQ(0u, test.asked.count(&outside.box));
  std::set<Item*> kept(out.begin() + 1, out.end());
  EXPECT_EQ(static_cast<size_t>(out.Count() - 1), kept.size());
  // Each walk result was asked about (its cell was kept); it is appended
  // exactly when the test passes it.
  int passing = 0;
  for (Item* item : seen) {
    EXPECT_EQ(1u, test.asked.count(&item->box));
    const bool passes = SpatialBoxesOverlap(test.box, item->box);
    passing += passes ? 1 : 0;
    EXPECT_EQ(passes ? 1u : 0u, kept.count(item));
  }
  EXPECT_GT(passing, 3);
  // Items of cells wholly outside the frustum (the walk dropped them) are
  // never asked about, though the test passes many of them.
  int passingBehind = 0;
  for (Item& item : items) {
    if (frustum.ClassifyAABB(tree.GetCell(item.index).box) != VolumeClass::Outside) continue;
    EXPECT_EQ(0u, test.asked.count(&item.box));
    EXPECT_EQ(0u, kept.count(&item));
    passingBehind += SpatialBoxesOverlap(test.box, item.box) ? 1 : 0;
  }
  EXPECT_GT(passingBehind, 3);
}

}  // namespace
