// The AI middleware's graph A* (CSpatialGraph::ComputePath with the
// Euclidean heuristic and the shortest-path constraint) against Boost.Graph's
// astar_search with the same heuristic and the same edge lengths, on one
// 100 x 100 grid graph (4 neighbours, both ways), over the same 1,000 seeded
// start and goal pairs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/support/boostastarpeer.h"
#include "bench/ratio.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// Both searches start from one SpatialGraphFixture: AstarBench() serialises it for CSpatialGraph
// to read back through a memory reader, and BoostAstarPeer takes it directly. The setup is built
// on first use and shared by both benchmarks. Before its timed loop, the benchmark of our search
// runs each side once over all pairs and stops if the total path costs disagree, so speed is not
// reported for searches that solve different problems.
const uint32_t kAstarBenchSide = 100;
const int kAstarBenchPairs = 1000;

// Global because the factory is a plain function that returns its address. The bytes are filled in
// later, but before the graph is read.
AiBenchMemoryReader g_astarBenchReader;
Nav::CDataReader* AstarBenchReaderFactory() { return &g_astarBenchReader; }

struct AstarBenchSetup {
  SpatialGraphFixture fixture;
  Nav::CSpatialGraph* graph = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// The kernel, a world with a graph manager, the grid read into a graph, and
// the pairs; made once.
AstarBenchSetup& AstarBench() {
  // The lambda runs once, even when it returns early; a null graph then tells of the failure.
  static AstarBenchSetup setup = [] {
    AstarBenchSetup made;
    made.fixture = GridSpatialGraph(kAstarBenchSide, kAstarBenchSide);
    Wayfind::CParamBlock block;
    block.allocate = AiBenchAllocate;
    block.free = AiBenchFree;
    block.allocatorListCapacity = 4;
    block.createDataReader = AstarBenchReaderFactory;
    Wayfind::Initialise(block);
    Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
    AiBenchChild(definition, "OneMeter", "1");
    AiBenchChild(definition, "Tpf", "16");
    Nav::CData* service = AiBenchChild(AiBenchChild(definition, "Services", nullptr), "Service", nullptr);
    service->SetName("Graphs");
    AiBenchChild(service, "Class", "CGraphManager");
    // Sized by the vertex count, 100 x 100 = 10,000, so it has to grow with the grid.
    AiBenchChild(service, "AstarMemory", std::to_string(kAstarBenchSide * kAstarBenchSide).c_str());
    AiBenchChild(AiBenchChild(definition, "GlobalServices", nullptr), "Service", "Graphs");
    if (!Wayfind::CreateWorld(definition, 0)) return made;
    g_astarBenchReader.bytes = SpatialGraphVersion1(made.fixture);
    // The node carries no keys; the graph's content comes from the reader's bytes.
    Nav::CData node;
    made.graph = new Nav::CSpatialGraph();
    if (!made.graph->Read(&node)) made.graph = nullptr;
    if (made.graph) {
      Nav::IHeuristic* heuristic = Nav::CHeuristicEuclidianDistance::Create();
      Nav::IConstraint* constraint = Nav::CConstraintShortestPath::Create();
      // Both objects are bound to the graph before the graph is told to use them.
      heuristic->SetGraph(made.graph);
      constraint->SetGraph(made.graph);
      made.graph->SetHeuristic(heuristic);
      made.graph->SetConstraint(constraint);
    }
    std::mt19937 random(74);
    // Both bounds are inclusive, hence the - 1: vertices run from 0 to 9,999.
    std::uniform_int_distribution<uint32_t> vertex(0, kAstarBenchSide * kAstarBenchSide - 1);
    for (int i = 0; i < kAstarBenchPairs; ++i) made.pairs.push_back({vertex(random), vertex(random)});
    return made;
  }();
  return setup;
}

// Returns the summed edge costs of all paths, or -1 as soon as one search fails, a value that a
// sum of lengths cannot reach.
double OursAstarTotal(AstarBenchSetup& setup, Nav::CPath& path) {
  double total = 0.0;
  for (const auto& pair : setup.pairs) {
    // The path object is reused for every pair, so this field is cleared before each search.
    path.remainingCost = 0.0f;
    if (!setup.graph->ComputePath(&path, setup.graph->GetVertex(pair.first), setup.graph->GetVertex(pair.second),
                                  nullptr))
      return -1.0;
    // A path of n nodes has n - 1 edges: 4 nodes read edgeIds 0 to 2, and an empty path adds
    // nothing.
    for (int32_t k = 0; k + 1 < path.nodeCount; ++k) total += setup.graph->GetCosts()[path.edgeIds[k]];
  }
  return total;
}

void BM_WayfindGraphAstar(benchmark::State& state) {
  AstarBenchSetup& setup = AstarBench();
  if (!setup.graph) {
    state.SkipWithError("no graph");
    return;
  }
  Nav::CPath path;
  // A shortest path visits no vertex twice, so this capacity covers the longest one and is
  // reserved outside the timed loop.
  path.Reserve(kAstarBenchSide * kAstarBenchSide);
  // Both searches must find paths of the same total cost.
  BoostAstarPeer boostPeer(setup.fixture);
  const double ours = OursAstarTotal(setup, path);
  const double peer = boostPeer.Search(setup.pairs);
  // The tolerance is relative: for a total of 50,000 a difference of up to 50 passes, which leaves
  // room for float rounding.
  if (ours < 0.0 || std::fabs(ours - peer) > 1e-3 * peer) {
    state.SkipWithError("the searches disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(OursAstarTotal(setup, path));
  state.SetItemsProcessed(state.iterations() * kAstarBenchPairs);
}
BENCHMARK(BM_WayfindGraphAstar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoostGraphAstar(benchmark::State& state) {
  AstarBenchSetup& setup = AstarBench();
  // Built before the loop, so constructing the peer is not timed.
  BoostAstarPeer peer(setup.fixture);
  for (auto _ : state) benchmark::DoNotOptimize(peer.Search(setup.pairs));
  state.SetItemsProcessed(state.iterations() * kAstarBenchPairs);
}
BENCHMARK(BM_BoostGraphAstar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindGraphAstar", "BM_BoostGraphAstar"})
