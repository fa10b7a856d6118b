// One scene frame of the spatial tree: 100,000 items filed in a 7-level tree
// over a 2560 x 2560 m area, 10% of them moved (and re-filed) per frame,
// then 1,000 sphere queries. The peer is the brute-force scan a scene
// without the tree would do: every item's box tested against every sphere
// (moving costs it nothing). The ratio printed is the scan's median time
// per frame over the tree's.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/spatialtree.h"

namespace {

const int kItems = 100000;
const int kMovesPerFrame = kItems / 10;
const int kQueries = 1000;
const float kHalfArea = 1280.0f;

struct Item {
  AABB box;
  float viewDistance;
  int16_t index = kSpatialTreeNone;

  int16_t GetSpatialTreeIndex() const { return index; }
  void SetSpatialTreeIndex(int16_t i) { index = i; }
  const AABB& GetWorldBounds() const { return box; }
  float GetClampedMaxViewDistance() const { return viewDistance; }
  bool CastsShadow() const { return false; }
  bool HasPivotMeshData() const { return false; }
};

struct Scene {
  std::mt19937 rng{18};
  std::uniform_real_distribution<float> position{-kHalfArea + 10.0f, kHalfArea - 10.0f};
  std::uniform_real_distribution<float> size{0.25f, 4.0f};
  std::uniform_real_distribution<float> radius{5.0f, 40.0f};
  std::uniform_real_distribution<float> distance{0.0f, 200.0f};
  std::vector<Item> items{static_cast<size_t>(kItems)};
  std::vector<Vector4> spheres{static_cast<size_t>(kQueries)};

  Scene() {
    for (Item& item : items) {
      Place(item);
      item.viewDistance = distance(rng);
    }
    for (Vector4& s : spheres) s = Vector4(position(rng), 0.0f, position(rng), radius(rng));
  }
  void Place(Item& item) {
    const float x = position(rng), z = position(rng), h = size(rng);
    item.box = AABB(Vector4(x - h, -h, z - h, 0.0f), Vector4(x + h, h, z + h, 0.0f));
  }
  // Small steps, as moving objects take from one frame to the next.
  void Nudge(Item& item) {
    std::uniform_real_distribution<float> step(-2.0f, 2.0f);
    const float dx = step(rng), dz = step(rng);
    item.box.min.x += dx;
    item.box.max.x += dx;
    item.box.min.z += dz;
    item.box.max.z += dz;
  }
};

void BM_SpatialTreeFrame(benchmark::State& state) {
  Scene scene;
  SpatialTree<Item> tree;
  tree.Create(AABB(Vector4(-kHalfArea, -200, -kHalfArea, 0), Vector4(kHalfArea, 200, kHalfArea, 0)), 7);
  for (Item& item : scene.items) tree.Insert(&item);
  vec<Item*> found;
  size_t next = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    for (int m = 0; m < kMovesPerFrame; ++m) {
      Item& item = scene.items[next];
      next = (next + 7919) % scene.items.size();
      scene.Nudge(item);
      tree.Update(&item);
    }
    for (const Vector4& s : scene.spheres) {
      found.Clear();
      tree.QuerySphere(Vector(s.x, s.y, s.z), s.w, false, found);
      hits += found.Count();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits_per_frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpatialTreeFrame)->Unit(benchmark::kMillisecond);

void BM_BruteForceFrame(benchmark::State& state) {
  Scene scene;
  size_t next = 0;
  int64_t hits = 0;
  std::vector<Item*> found;
  for (auto _ : state) {
    for (int m = 0; m < kMovesPerFrame; ++m) {
      scene.Nudge(scene.items[next]);
      next = (next + 7919) % scene.items.size();
    }
    for (const Vector4& s : scene.spheres) {
      found.clear();
      const Vector centre(s.x, s.y, s.z);
      for (Item& item : scene.items)
        if (SphereTouchesBox(centre, s.w, item.box)) found.push_back(&item);
      hits += static_cast<int64_t>(found.size());
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits_per_frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BruteForceFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_BruteForceFrame", "BM_SpatialTreeFrame"})
