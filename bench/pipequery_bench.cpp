// The render pipe's main query and candidate collection over 100,000 items
// of a 7-level spatial tree (2560 x 2560 m): the frustum query in a
// scheduler job over the tree's buckets, its wait, and the keep-or-drop pass
// over the results. The peer tests every item's box against the frustum
// and its view distance, then makes the same pass. Six views a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/spatialtree.h"
#include "libs/multithreading/scheduler.h"

namespace {

const int kQueryItems = 100000;
const float kQueryHalfArea = 1280.0f;
const int kQueryViews = 6;

// The world box away from the item's start, as in a scene node.
struct QueryItem {
  void* owner = nullptr;
  AABB box;
  float viewDistance = 0.0f;
  int16_t index = kSpatialTreeNone;
  bool drawable = true;

  // The benchmark calls none of these accessors itself; they are what SpatialTree<QueryItem> needs
  // from its item type.
  int16_t GetSpatialTreeIndex() const { return index; }
  void SetSpatialTreeIndex(int16_t i) { index = i; }
  const AABB& GetWorldBounds() const { return box; }
  float GetClampedMaxViewDistance() const { return viewDistance; }
  bool CastsShadow() const { return false; }
  bool HasPivotMeshData() const { return false; }
};

struct QueryScene {
  // The tree is given pointers into this vector, so it gets its full size here and must not grow
  // or be reordered afterwards.
  std::vector<QueryItem> items{static_cast<size_t>(kQueryItems)};
  std::vector<Frustum> views{static_cast<size_t>(kQueryViews)};
  SpatialTree<QueryItem> tree;

  QueryScene() {
    // The fixed seed repeats the same scene from run to run.
    std::mt19937 rng(55);
    // The 10 m margin exceeds the largest half size of 4 m, so a box reaches at most 1,274 m and
    // stays inside the tree's 1,280 m.
    std::uniform_real_distribution<float> position(-kQueryHalfArea + 10.0f, kQueryHalfArea - 10.0f);
    std::uniform_real_distribution<float> size(0.25f, 4.0f);
    std::uniform_real_distribution<float> distance(20.0f, 300.0f);
    for (QueryItem& item : items) {
      const float x = position(rng), z = position(rng), h = size(rng);
      item.box = AABB(Vector4(x - h, -h, z - h, 0.0f), Vector4(x + h, h, z + h, 0.0f));
      item.viewDistance = distance(rng);
      item.drawable = (rng() % 10) != 0;
    }
    for (int v = 0; v < kQueryViews; ++v) {
      // A quaternion takes half the turn, so view v is yawed by v radians: view 3 uses 1.5 here
      // and faces 3 radians round. The six views thus spread over most of the circle.
      const float half = 0.5f * static_cast<float>(v);
      views[v].Set(Vector4(position(rng), 2.0f, position(rng), 1.0f), Quat(0.0f, std::sin(half), 0.0f, std::cos(half)),
                   90.0f, 60.0f, 1000.0f);
    }
    tree.Create(AABB(Vector4(-kQueryHalfArea, -200, -kQueryHalfArea, 0), Vector4(kQueryHalfArea, 200, kQueryHalfArea, 0)),
                7);
    // Items go in last, once their boxes and view distances are final.
    for (QueryItem& item : items) tree.Insert(&item);
  }
};

QueryScene& GetQueryScene() {
  // Built on the first call and shared by both benchmarks, which fetch it before their timed
  // loops, so neither times the set-up. The scheduler is started first because the tree's queries
  // run as its jobs.
  static QueryScene* scene = [] {
    Scheduler::GetInstance()->Start(4);
    return new QueryScene();
  }();
  return *scene;
}

// Reads only the first count entries, since the tree query's buffer is larger than its result.
// Clearing keeps the capacity, so later views seldom allocate.
void CollectDrawable(QueryItem* const* results, int count, std::vector<QueryItem*>& candidates) {
  candidates.clear();
  for (int i = 0; i < count; ++i)
    if (results[i]->drawable) candidates.push_back(results[i]);
}

void BM_PipeMainQuery(benchmark::State& state) {
  QueryScene& scene = GetQueryScene();
  // The size is the limit handed to the query. With 100,000 items over the area and view distances
  // of 20 to 300 m, about 1,600 items on average are in range of a point in any direction, before
  // the frustum removes more. Check this limit again if the density or the distances grow.
  std::vector<QueryItem*> results(3000), candidates;
  int64_t kept = 0;
  for (auto _ : state) {
    for (const Frustum& view : scene.views) {
      const int slot = scene.tree.QueryFrustumAsync(view, 1.0f, results.data(), static_cast<int>(results.size()));
      // The job writes into results, so the buffer may be neither read nor resized until this wait
      // returns the count.
      const int count = scene.tree.WaitQuery(slot);
      CollectDrawable(results.data(), count, candidates);
      kept += static_cast<int64_t>(candidates.size());
    }
  }
  benchmark::DoNotOptimize(kept);
  state.counters["candidates_per_frame"] = static_cast<double>(kept) / static_cast<double>(state.iterations());
}
// Wall time is used because the query runs in a scheduler job, whose work the calling thread's CPU
// time would miss.
BENCHMARK(BM_PipeMainQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BruteForceFrustum(benchmark::State& state) {
  QueryScene& scene = GetQueryScene();
  std::vector<QueryItem*> results, candidates;
  int64_t kept = 0;
  for (auto _ : state) {
    for (const Frustum& view : scene.views) {
      results.clear();
      for (QueryItem& item : scene.items) {
        // Distance is measured to the nearest point of the box, not its centre: an item with a
        // view distance of 50 is dropped when that point is 60 m away and kept at exactly 50.
        if (item.viewDistance < item.box.DistanceToPoint(view.position)) continue;
        // Boxes that only cross the frustum's edge count as visible too.
        if (view.ClassifyAABB(item.box) != VolumeClass::Outside) results.push_back(&item);
      }
      CollectDrawable(results.data(), static_cast<int>(results.size()), candidates);
      kept += static_cast<int64_t>(candidates.size());
    }
  }
  benchmark::DoNotOptimize(kept);
  // This is the sum over all six views, averaged over the iterations. Both benchmarks report it,
  // so a difference shows that the two sides are not collecting the same items.
  state.counters["candidates_per_frame"] = static_cast<double>(kept) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BruteForceFrustum)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_PipeMainQuery", "BM_BruteForceFrustum"})
