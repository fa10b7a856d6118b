// The hierarchical path finder's path computation against Boost.Graph's
// astar_search. A generated database: a 31 x 31 lattice of nodes 1 m apart
// (30 x 30 cells) in 3 x 3 level-0 sectors under one level-1 sector. 1,000
// seeded (start, goal) node pairs. Ours: ComputePath from start to goal,
// step after step (the database streaming between steps), until the node
// array ends on the goal, in flat mode (one A* on the local graph of the
// nine sectors) and in hierarchical mode (level choice, climb, corridor
// search and refinement; the nodes ahead are taken as walked so that the
// refinement never pauses). Boost's: astar_search with the Euclidean
// heuristic on the same level-0 graph with the same edge lengths, ending at
// the goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "bench/support/aihierbench.h"
#include "bench/support/boostastarpeer.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/hierpathgrid.h"
#include "tests/support/hpfplainmodifiers.h"

namespace {

const int kHpfBenchSteps = 10;
const int kHpfBenchSide = 3 * kHpfBenchSteps + 1;
const int kHpfBenchPairs = 1000;
// A computation that has not ended after this many steps failed.
const int kHpfBenchStepLimit = 2000;

struct HpfBenchSetup {
  Nav::CWorld* world = nullptr;
  Nav::CHierarchicalGraphManagerContext* context = nullptr;
  Nav::CHierarchicalPathFinder* flat = nullptr;
  Nav::CHierarchicalPathFinder* hierarchical = nullptr;
  SpatialGraphFixture fixture;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

Nav::CVector HpfBenchPoint(uint32_t vertex) {
  return Nav::CVector(static_cast<float>(vertex % kHpfBenchSide), 0.0f, static_cast<float>(vertex / kHpfBenchSide));
}

// The level-0 lattice as Boost's peer reads it.
SpatialGraphFixture HpfBenchLattice() {
  SpatialGraphFixture fixture;
  for (int z = 0; z < kHpfBenchSide; ++z)
    for (int x = 0; x < kHpfBenchSide; ++x)
      fixture.vertices.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
  for (int z = 0; z < kHpfBenchSide; ++z)
    for (int x = 0; x < kHpfBenchSide; ++x) {
      const uint32_t here = static_cast<uint32_t>(x + kHpfBenchSide * z);
      if (x + 1 < kHpfBenchSide) {
        fixture.edges.push_back({here, here + 1});
        fixture.edges.push_back({here + 1, here});
      }
      if (z + 1 < kHpfBenchSide) {
        fixture.edges.push_back({here, here + kHpfBenchSide});
        fixture.edges.push_back({here + kHpfBenchSide, here});
      }
    }
  return fixture;
}

Nav::CHierarchicalPathFinder* MakeHpfBenchFinder(const char* mode) {
  Nav::CData node;
  AiBenchChild(&node, "Class", "CHierarchicalPathFinder");
  AiBenchChild(&node, "DataMode", mode);
  AiBenchChild(&node, "Database", "db");
  AiBenchChild(&node, "SolverBufferLength", "2048");
  AiBenchChild(&node, "FlatDataModeSearchRadius", "40");
  Nav::CData* gotos = AiBenchChild(&node, "Modifiers_IGoto");
  AiBenchChild(AiBenchChild(gotos, "IGoto", "t"), "Class", "CGoto_Trivial");
  AiBenchChild(gotos, "default", "t");
  auto* finder = new Nav::CHierarchicalPathFinder(nullptr);
  if (!finder->Init(&node)) return nullptr;
  return finder;
}

void StreamHpfBench(HpfBenchSetup& setup) {
  HierStreamHost::Pump();
  setup.context->MainUpdate();
}

HpfBenchSetup& HpfBench() {
  static HpfBenchSetup* setup = nullptr;
  if (setup) return *setup;
  setup = new HpfBenchSetup();
  StartAiBenchKernel(HierStreamHost::Install);
  Nav::RegisterClassRecords();
  RegisterPlainHpfModifiers();
  HierStreamHost::Files()["plan.bin"] =
      WriteHierDatabase(MakeHierPathGrid(3, static_cast<float>(kHpfBenchSteps), kHpfBenchSteps, nullptr));
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiBenchChild(definition, "OneMeter", "1");
  AiBenchChild(definition, "Tpf", "0");
  AiBenchChild(definition, "MaxEntity", "4");
  Nav::CData* service = AiBenchChild(AiBenchChild(definition, "Services"), "Service", nullptr, "Hier");
  AiBenchChild(service, "Class", "CHierarchicalGraphManager");
  Nav::CData* database = AiBenchChild(AiBenchChild(service, "Databases"), "Database", "db");
  AiBenchChild(database, "Path", "plan.bin");
  AiBenchChild(database, "ConcreteSlotsCount", "16");
  AiBenchChild(database, "ConcreteSlotSize", "64");
  AiBenchChild(AiBenchChild(definition, "GlobalServices"), "Service", "Hier");
  setup->world = Wayfind::CreateWorld(definition, 0);
  if (!setup->world) return *setup;
  Wayfind::SetCurrentWorld(setup->world);
  setup->context = ReadAiBenchDatabase(setup->world);
  if (!setup->context) {
    setup->world = nullptr;
    return *setup;
  }
  setup->flat = MakeHpfBenchFinder("Flat");
  setup->hierarchical = MakeHpfBenchFinder("Hierarchical");
  if (!setup->flat || !setup->hierarchical) {
    setup->world = nullptr;
    return *setup;
  }
  setup->flat->UseLocalGraph(Nav::CVector(15, 0, 15));
  for (int i = 0; i < 64 && !setup->context->IsGraphReady(setup->flat->GetCurrentGraph()); ++i)
    StreamHpfBench(*setup);
  setup->fixture = HpfBenchLattice();
  std::mt19937 random(2027);
  std::uniform_int_distribution<uint32_t> vertex(0, kHpfBenchSide * kHpfBenchSide - 1);
  while (setup->pairs.size() < static_cast<size_t>(kHpfBenchPairs)) {
    const uint32_t a = vertex(random), b = vertex(random);
    if (a != b) setup->pairs.push_back({a, b});
  }
  return *setup;
}

// Steps of ComputePath until the node array ends on the goal; the nodes
// produced (the walked ones included), or -1 when the computation failed.
long ComputeHpfBenchPath(HpfBenchSetup& setup, Nav::CHierarchicalPathFinder* finder, const Nav::CVector& start,
                         const Nav::CVector& goal) {
  const Nav::CPointWrapper target(goal);
  long walked = 0;
  for (int step = 0; step < kHpfBenchStepLimit; ++step) {
    if (!finder->ComputePath(start, target, false)) return -1;
    Nav::CHpfPathBuffer& buffer = finder->GetPathBuffer();
    const uint32_t count = finder->GetPathNodeCount();
    if (count > 0 && finder->GetComputationState() == Nav::CHierarchicalPathFinder::kDoneState &&
        buffer.recordRead >= buffer.recordWrite) {
      const Nav::CHpfPathNode& last = finder->GetPathNodes()[count - 1];
      if (!Nav::VectorsDiffer(Nav::CVector(last.position[0], last.position[1], last.position[2]), goal))
        return walked + count;
    }
    // The walker passes every node but the last.
    if (count > 1) {
      walked += count - 1;
      buffer.firstNode += (count - 1) * static_cast<uint32_t>(sizeof(Nav::CHpfPathNode));
    }
    StreamHpfBench(setup);
  }
  return -1;
}

void RunHpfBench(benchmark::State& state, bool hierarchical) {
  HpfBenchSetup& setup = HpfBench();
  if (!setup.world) {
    state.SkipWithError("the database could not be built");
    return;
  }
  Nav::CHierarchicalPathFinder* finder = hierarchical ? setup.hierarchical : setup.flat;
  long nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    for (const auto& pair : setup.pairs) {
      const long found = ComputeHpfBenchPath(setup, finder, HpfBenchPoint(pair.first), HpfBenchPoint(pair.second));
      if (found < 0) {
        state.SkipWithError("a computation failed");
        return;
      }
      nodes += found;
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_WayfindHierFlatComputePath(benchmark::State& state) { RunHpfBench(state, false); }
BENCHMARK(BM_WayfindHierFlatComputePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WayfindHierHierarchicalComputePath(benchmark::State& state) { RunHpfBench(state, true); }
BENCHMARK(BM_WayfindHierHierarchicalComputePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoostGraphHierLatticeSearches(benchmark::State& state) {
  HpfBenchSetup& setup = HpfBench();
  if (!setup.world) {
    state.SkipWithError("the database could not be built");
    return;
  }
  BoostAstarPeer peer(setup.fixture);
  for (auto _ : state) benchmark::DoNotOptimize(peer.Search(setup.pairs));
}
BENCHMARK(BM_BoostGraphHierLatticeSearches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindHierFlatComputePath", "BM_BoostGraphHierLatticeSearches"},
                 {"BM_WayfindHierHierarchicalComputePath", "BM_BoostGraphHierLatticeSearches"})
