/*
 * Runs jobs that pick, out of quad-tree item lists, the items whose boxes meet a sphere, an
 * endless upright cylinder or a frustum. The fixture owns the index list, three node lists, one
 * extra list and a 64-slot result array, which a test fills and hands to a job container together
 * with the offset of the box inside an item. Run then submits the job, waits for it and returns
 * how many results it wrote. A container can be given new data after a run and submitted again,
 * which several tests do.
 */
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/halffloat.h"
#include "libs/multithreading/quadtreejobs.h"
#include "tests/libs/multithreading/jobtestsupport.h"

namespace {

// An item object with its box at a fixed offset, as the scene's items keep it.
struct Item {
  // Puts the box away from the start of the item, so a job that ignored the box offset would read
  // these bytes instead.
  char header[20];
  AABB box;
};
const int32_t kBoxOffset = offsetof(Item, box);

Item MakeItem(float x0, float y0, float z0, float x1, float y1, float z1) {
  Item item;
  item.box = AABB(Vector4(x0, y0, z0, 0), Vector4(x1, y1, z1, 0));
  return item;
}

// The distance is stored as a half float; the values used here, 15 and 1000, are exact in that
// format. Flags of 0 make the pre-filter skip the item.
QuadTreeItemEntry Entry(Item* item, uint8_t flags = 0, float maxViewDistance = 1000.0f) {
  QuadTreeItemEntry e{};
  e.item = item;
  FloatToHalf(&e.maxViewDistance, maxViewDistance);
  e.flags = flags;
  return e;
}

class QuadTreeJobTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(workers_.Started()); }

  // Runs a configured container through the scheduler.
  int32_t Run(QuadTreeItemCheckBaseJobContainer& job) {
    // The job must already have its data. Waiting here also keeps a container on the caller's
    // stack alive until the worker is done with it.
    Scheduler::GetInstance()->Submit(&job);
    job.Wait();
    return job.GetResultCount();
  }

  WorkerScope workers_;
  vec<int16_t> indices_{kQuadTreeJobMemoryCategory, ALLOCATOR_DEFAULT};
  vec<QuadTreeItemEntry> nodes_[3] = {{30, 0}, {30, 0}, {30, 0}};
  vec<QuadTreeItemEntry> extra_{30, 0};
  void* results_[64] = {};
};

// The touching case pins the boundary as inclusive: a centre at x = 1 with radius 2 reaches
// exactly 3, while 0.99 reaches 2.99 and misses. The high box shows that the cylinder ignores y
// and the sphere does not.
TEST_F(QuadTreeJobTest, ShapeTestsTable) {
  Item unit = MakeItem(0, 0, 0, 1, 1, 1);
  Item high = MakeItem(0, 500, 0, 1, 501, 1);
  Item touching = MakeItem(3, 0, 0, 4, 1, 1);  // face at x = 3
  struct Case {
    const char* name;
    int shape;
    Vector4 sphere;
    Item* item;
    bool passes;
  } cases[] = {
      {"sphere around the box", kQuadTreeSphere, Vector4(0.5f, 0.5f, 0.5f, 0.1f), &unit, true},
      {"sphere touching a face exactly", kQuadTreeSphere, Vector4(1, 0.5f, 0.5f, 2), &touching, true},
      {"sphere just short", kQuadTreeSphere, Vector4(0.99f, 0.5f, 0.5f, 2), &touching, false},
      {"sphere below a high box", kQuadTreeSphere, Vector4(0.5f, 0, 0.5f, 2), &high, false},
      {"cylinder under a high box", kQuadTreeInfiniteCylinder, Vector4(0.5f, 0, 0.5f, 2), &high, true},
      {"cylinder beside it", kQuadTreeInfiniteCylinder, Vector4(5, 500, 0.5f, 2), &high, false},
  };
  for (const Case& c : cases) {
    // The lists belong to the fixture, so without clearing them items of earlier cases would be
    // counted too.
    nodes_[0].Clear();
    nodes_[0].PushBack(Entry(c.item));
    indices_.Clear();
    indices_.PushBack(0);
    int32_t count;
    if (c.shape == kQuadTreeSphere) {
      QuadTreeItemCheckSphereJobContainer job;
      job.SetSphereData(c.sphere, false, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
      count = Run(job);
    } else {
      QuadTreeItemCheckInfiniteCylinderJobContainer job;
      job.SetCylinderData(c.sphere, false, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
      count = Run(job);
    }
    EXPECT_EQ(count, c.passes ? 1 : 0) << c.name;
  }
}

TEST_F(QuadTreeJobTest, ResultsFollowListOrderAndStopAtCapacity) {
  std::vector<Item> items(10, MakeItem(0, 0, 0, 1, 1, 1));
  for (int i = 0; i < 4; ++i) nodes_[2].PushBack(Entry(&items[i]));
  for (int i = 4; i < 8; ++i) nodes_[0].PushBack(Entry(&items[i]));
  for (int i = 8; i < 10; ++i) extra_.PushBack(Entry(&items[i]));
  // Node 2 is named before node 0, so items 0-3 come first, then 4-7, and the extra list's 8-9
  // last.
  indices_.PushBack(2);
  indices_.PushBack(0);
  QuadTreeItemCheckSphereJobContainer job;
  job.SetSphereData(Vector4(0, 0, 0, 10), false, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  ASSERT_EQ(Run(job), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(results_[i], &items[i]) << i;

  // The job's own address can't equal an item's, so it marks slots that were not written. Capacity
  // 6 takes four items from node 2 and two from node 0.
  void* sentinel = &job;
  for (void*& r : results_) r = sentinel;
  job.SetSphereData(Vector4(0, 0, 0, 10), false, indices_, kBoxOffset, nodes_, 3, extra_, results_, 6);
  ASSERT_EQ(Run(job), 6) << "capacity reached in the middle of the second list";
  EXPECT_EQ(results_[5], &items[5]);
  EXPECT_EQ(results_[6], sentinel) << "later lists untouched";
}

TEST_F(QuadTreeJobTest, PreFilterTestsOnlyFlaggedItemsEvenPastTheScratchSize) {
  const int count = 3000;
  std::vector<Item> items(count, MakeItem(0, 0, 0, 1, 1, 1));
  // Flags items 7, 1007 and 2007, hence the expected count of 3 although all 3000 boxes touch the
  // sphere.
  for (int i = 0; i < count; ++i) nodes_[1].PushBack(Entry(&items[i], (i % 1000 == 7) ? 3 : 0));
  indices_.PushBack(1);
  QuadTreeItemCheckSphereJobContainer sphere;
  sphere.SetSphereData(Vector4(0, 0, 0, 10), true, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  ASSERT_EQ(Run(sphere), 3);
  EXPECT_EQ(results_[0], &items[7]);
  EXPECT_EQ(results_[2], &items[2007]);
  sphere.SetSphereData(Vector4(0, 0, 0, 10), false, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  EXPECT_EQ(Run(sphere), 64) << "without the pre-filter every item is tested";

  QuadTreeItemCheckInfiniteCylinderJobContainer cylinder;
  cylinder.SetCylinderData(Vector4(0, 0, 0, 10), true, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  EXPECT_EQ(Run(cylinder), 3);
}

TEST_F(QuadTreeJobTest, FrustumDropsItemsBeyondTheirScaledViewDistance) {
  // Looking down +z from the origin; the item is 10 away.
  Frustum frustum;
  frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 1000.0f);
  Item ahead = MakeItem(-1, -1, 10, 1, 1, 12);
  // Also 10 away but with a view distance of 1000, so its distance can't be what drops it; the
  // frustum's planes must.
  Item behind = MakeItem(-1, -1, -12, 1, 1, -10);
  nodes_[0].PushBack(Entry(&ahead, 0, 15.0f));
  nodes_[0].PushBack(Entry(&behind, 0, 1000.0f));
  indices_.PushBack(0);
  QuadTreeItemCheckFrustumJobContainer job;
  job.SetFrustumData(frustum, 1.0f, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  ASSERT_EQ(Run(job), 1);
  EXPECT_EQ(results_[0], &ahead);
  job.SetFrustumData(frustum, 2.0f, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  EXPECT_EQ(Run(job), 0) << "15 < 10 x 2";
}

TEST_F(QuadTreeJobTest, NoListsAndBadNodeIndices) {
  QuadTreeQueryParameters p{};
  p.shape = kQuadTreeSphere;
  p.listCount = 0;
  p.results = nullptr;
  EXPECT_EQ(RunQuadTreeItemCheck(p), 0) << "zero lists touch no result";

  Item item = MakeItem(0, 0, 0, 1, 1, 1);
  nodes_[0].PushBack(Entry(&item));
  // Valid node indices are 0 to 2, so -1 and 3 lie just outside either end. The valid index comes
  // last to show that the bad ones don't end the walk.
  indices_.PushBack(-1);
  indices_.PushBack(3);
  indices_.PushBack(0);
  QuadTreeItemCheckSphereJobContainer job;
  job.SetSphereData(Vector4(0, 0, 0, 10), false, indices_, kBoxOffset, nodes_, 3, extra_, results_, 64);
  EXPECT_EQ(Run(job), 1) << "indices outside the node array are empty lists";
}

}  // namespace
