// The streaming tree's queries against a brute-force scan of the same
// blocks: 10,000 automatic blocks over 2 km x 2 km, 1,000 sphere and 1,000
// frustum queries per iteration. "per_query" is the time of one query.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kernel/streaming/streamblock.h"
#include "kernel/streaming/streamingspatialtree.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kBlocks = 10000;
const int kQueries = 1000;

// One Counter serves a whole benchmark run, so hits sums over all iterations; reading it after the
// loop keeps the visits from being optimised away.
struct Counter : StreamBlockVisitor {
  void Visit(StreamBlock*, uint32_t) override { ++hits; }
  int64_t hits = 0;
};

// The fixed seed gives every benchmark in a run the same blocks and queries. World owns the
// blocks, while the tree is handed raw pointers to them.
struct World {
  World() {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    std::mt19937 random(11);
    // The largest corner plus the largest size, 980 + 20, keeps every block within 1000 in x and
    // z.
    std::uniform_real_distribution<float> pos(-1000.0f, 980.0f);
    std::uniform_real_distribution<float> size(2.0f, 20.0f);
    // This box spans only -100 to 100 in x and z, so most of the blocks inserted below lie outside
    // it.
    tree.reset(new StreamingSpatialTree(
        AABB(Vector4(-100, -10, -100, 0), Vector4(100, 10, 100, 0)), 4.0f));
    for (int i = 0; i < kBlocks; ++i) {
      blocks.emplace_back(new StreamBlock());
      const float x = pos(random), z = pos(random);
      blocks.back()->SetBounds(Vector4(x, -5, z, 0), Vector4(x + size(random), 5, z + size(random), 0));
      tree->Insert(blocks.back().get());
    }
    for (int q = 0; q < kQueries; ++q) {
      const Vector4 eye(pos(random), 0.0f, pos(random), 0.0f);
      // Each sphere is centred on the eye of the frustum with the same index, with its radius, 60,
      // in the fourth component.
      spheres.push_back(Vector4(eye.x, eye.y, eye.z, 60.0f));
      // The quaternion holds the sine and cosine of half the turn, so q = 1 turns the view by 0.74
      // radians about y, and the views fan out all round.
      const float angle = static_cast<float>(q) * 0.37f;
      Frustum f;
      f.Set(eye, Quat(0.0f, std::sin(angle), 0.0f, std::cos(angle)), 86.0f, 55.0f, 250.0f);
      frusta.push_back(f);
    }
  }
  // The tree goes first, while the blocks it was given pointers to still exist.
  ~World() {
    tree.reset();
    blocks.clear();
  }
  std::vector<std::unique_ptr<StreamBlock>> blocks;
  std::unique_ptr<StreamingSpatialTree> tree;
  std::vector<Vector4> spheres;
  std::vector<Frustum> frusta;
};

// Built on the first call, which each benchmark makes before its timed loop, so the set-up stays
// out of the figures.
World& GetWorld() {
  static World world;
  return world;
}

// The rate is queries per second and the inversion makes it seconds per query: 10 iterations in
// 0.05 s are 10,000 queries, so 5 microseconds each.
void PerQuery(benchmark::State& state) {
  state.counters["per_query"] = benchmark::Counter(static_cast<double>(state.iterations()) * kQueries,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TreeSphere(benchmark::State& state) {
  World& world = GetWorld();
  Counter counter;
  for (auto _ : state) {
    for (const Vector4& s : world.spheres) world.tree->QuerySphere(s, counter);
  }
  benchmark::DoNotOptimize(counter.hits);
  PerQuery(state);
}
BENCHMARK(BM_TreeSphere)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BruteSphere(benchmark::State& state) {
  World& world = GetWorld();
  int64_t hits = 0;
  for (auto _ : state) {
    for (const Vector4& s : world.spheres) {
      // Each iteration makes 1,000 x 10,000 = 10 million box tests, the cost the tree is measured
      // against.
      for (const auto& block : world.blocks) hits += SphereIntersectsAABB(s, block->GetBounds()) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(hits);
  PerQuery(state);
}
BENCHMARK(BM_BruteSphere)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeFrustum(benchmark::State& state) {
  World& world = GetWorld();
  Counter counter;
  for (auto _ : state) {
    for (const Frustum& f : world.frusta) world.tree->QueryFrustum(f, counter);
  }
  benchmark::DoNotOptimize(counter.hits);
  PerQuery(state);
}
BENCHMARK(BM_TreeFrustum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BruteFrustum(benchmark::State& state) {
  World& world = GetWorld();
  int64_t hits = 0;
  for (auto _ : state) {
    for (const Frustum& f : world.frusta) {
      // Boxes partly inside count as hits too; only those classified Outside are left out.
      for (const auto& block : world.blocks) hits += f.ClassifyAABB(block->GetBounds()) != VolumeClass::Outside;
    }
  }
  benchmark::DoNotOptimize(hits);
  PerQuery(state);
}
BENCHMARK(BM_BruteFrustum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_TreeSphere", "BM_BruteSphere"}, {"BM_TreeFrustum", "BM_BruteFrustum"})
