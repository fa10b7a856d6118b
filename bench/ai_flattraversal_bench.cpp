// The AI middleware's budgeted traversals run to the end on one 100 x 100
// grid graph (4 neighbours, both ways, unit lengths): a full A* traversal
// expansion (shortest-path constraint, no bias) and a full propagation over
// the vertices, against Boost.Graph's astar_search with a zero heuristic (a
// full expansion) on the same graph and lengths. Both keep their open
// candidates in a cost heap (equal costs first in, first out, the order of
// a list sorted by insertion), the A* finds a closed vertex's place from
// its list's tail, and the propagation checks duplicates in id sets.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/ratio.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/agenttraversals.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

const uint32_t kTraversalBenchSide = 100;
// 100 x 50 + 50 = 5050, the middle of the grid when ids run row by row. Ours and Boost's
// expansions use the same id, so they start from the same vertex.
const uint32_t kTraversalBenchStart = kTraversalBenchSide * (kTraversalBenchSide / 2) + kTraversalBenchSide / 2;

// One shared reader; its bytes are filled in TraversalBench just before the graph is read.
AiBenchMemoryReader g_traversalBenchReader;
Nav::CDataReader* TraversalBenchReaderFactory() { return &g_traversalBenchReader; }

// Counts what it reaches; never stops the run.
class BenchAstarTraversal : public Nav::CAstarTraversal {
public:
  // Returns the fleeing traversal's record, as this class has none of its own.
  const Nav::CTraversalClass* GetClass() const override { return &Nav::g_CFleeingTraversalRecord; }
  bool VisitEdge(Nav::CEdge*) override { return true; }
  bool VisitVertex(Nav::CVertex* vertex) override {
    ++visited;
    // The cost is read at the moment of the visit. The sum is a double, so adding 10,000 float
    // costs loses little.
    costSum += GetG(vertex->GetId());
    return true;
  }
  uint32_t visited = 0;
  double costSum = 0.0;
};

// Keeps no costs, so its benchmark can check only how many vertices were visited.
class BenchPropagation : public Nav::CPropagationGraphTraversal {
public:
  const Nav::CTraversalClass* GetClass() const override { return &Nav::g_CHidingTraversalRecord; }
  bool VisitEdge(Nav::CEdge*) override { return true; }
  bool VisitVertex(Nav::CVertex*) override {
    ++visited;
    return true;
  }
  uint32_t visited = 0;
};

// A null graph marks a failed setup. The fixture is usable even then, since it is filled before
// any step that can fail.
struct TraversalBenchSetup {
  SpatialGraphFixture fixture;
  Nav::CSpatialGraph* graph = nullptr;
  Nav::IConstraint* constraint = nullptr;
};

TraversalBenchSetup& TraversalBench() {
  // The lambda runs on the first call only, so the kernel is initialised once and a failed setup
  // is kept and not retried.
  static TraversalBenchSetup setup = [] {
    TraversalBenchSetup made;
    made.fixture = GridSpatialGraph(kTraversalBenchSide, kTraversalBenchSide);
    Wayfind::CParamBlock block;
    block.allocate = AiBenchAllocate;
    block.free = AiBenchFree;
    block.allocatorListCapacity = 4;
    block.createDataReader = TraversalBenchReaderFactory;
    Wayfind::Initialise(block);
    Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
    AiBenchChild(definition, "OneMeter", "1");
    AiBenchChild(definition, "Tpf", "0");
    if (!Wayfind::CreateWorld(definition, 0)) return made;
    g_traversalBenchReader.bytes = SpatialGraphVersion1(made.fixture);
    Nav::CData node;
    made.graph = new Nav::CSpatialGraph();
    if (!made.graph->Read(&node)) made.graph = nullptr;
    made.constraint = Nav::CConstraintShortestPath::Create();
    // The constraint gets the same graph as the traversal that will use it.
    if (made.graph) made.constraint->SetGraph(made.graph);
    return made;
  }();
  return setup;
}

// The sum of every vertex's cost from the start, or -1.
double OursAstarExpansion(TraversalBenchSetup& setup, BenchAstarTraversal& traversal) {
  // The traversal object is reused between runs, so its totals have to go back to zero before a
  // new start vertex is set.
  traversal.visited = 0;
  traversal.costSum = 0.0;
  traversal.SetStartVertex(setup.graph->GetVertex(kTraversalBenchStart));
  traversal.RunVertices();
  // A run that did not finish or missed a vertex gives -1, which no real sum can be, as costs are
  // sums of lengths and not negative.
  return traversal.IsFinished() && traversal.visited == setup.graph->GetVertexCount() ? traversal.costSum : -1.0;
}

// Edges are directed, so a two-way link takes two entries in the fixture. With vecS storage a
// vertex descriptor is a plain index, which lets fixture ids and the result vectors be used
// directly.
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                              boost::property<boost::edge_weight_t, float>>
    TraversalBenchBoostGraph;
typedef boost::graph_traits<TraversalBenchBoostGraph>::vertex_descriptor TraversalBenchBoostVertex;

TraversalBenchBoostGraph MakeTraversalBenchBoostGrid(const SpatialGraphFixture& fixture) {
  TraversalBenchBoostGraph graph(fixture.vertices.size());
  for (const auto& edge : fixture.edges) {
    const auto& a = fixture.vertices[edge.first];
    const auto& b = fixture.vertices[edge.second];
    // The length is measured with the kernel's own PointDistance between the fixture's points.
    boost::add_edge(edge.first, edge.second,
                    Nav::PointDistance(Nav::CVector(a[0], a[1], a[2]), Nav::CVector(b[0], b[1], b[2])), graph);
  }
  return graph;
}

double BoostFullExpansion(const TraversalBenchBoostGraph& graph, std::vector<TraversalBenchBoostVertex>& predecessors,
                          std::vector<float>& distances) {
  // The base astar_heuristic returns zero and the default visitor does not stop the search, so it
  // spreads by cost alone over everything reachable. The call initialises both maps itself, so the
  // vectors can be reused without clearing. An unreached vertex would keep the largest float and
  // spoil the sum.
  boost::astar_search(graph, kTraversalBenchStart, boost::astar_heuristic<TraversalBenchBoostGraph, float>(),
                      boost::predecessor_map(&predecessors[0])
                          .distance_map(&distances[0])
                          .visitor(boost::default_astar_visitor()));
  double total = 0.0;
  for (float d : distances) total += d;
  return total;
}

void BM_WayfindAstarTraversal(benchmark::State& state) {
  TraversalBenchSetup& setup = TraversalBench();
  if (!setup.graph) {
    state.SkipWithError("no graph");
    return;
  }
  BenchAstarTraversal traversal;
  // Memory, constraint and graph are set once before the timing; the loop only restarts the
  // traversal.
  traversal.SetMemory(setup.graph->GetVertexSlotsUsed());
  traversal.SetConstraint(setup.constraint);
  traversal.SetGraph(setup.graph);
  // Both expansions must reach every vertex at the same costs.
  TraversalBenchBoostGraph boostGraph = MakeTraversalBenchBoostGrid(setup.fixture);
  std::vector<TraversalBenchBoostVertex> predecessors(boost::num_vertices(boostGraph));
  std::vector<float> distances(boost::num_vertices(boostGraph));
  const double ours = OursAstarExpansion(setup, traversal);
  const double peer = BoostFullExpansion(boostGraph, predecessors, distances);
  // Checked once, before the timing. From the middle with unit lengths the costs add up to 100 x
  // 2,500 for each axis, 500,000 in all, so the sums may differ by about 500. A negative result
  // means an incomplete expansion.
  if (ours < 0.0 || std::fabs(ours - peer) > 1e-3 * peer) {
    state.SkipWithError("the expansions disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(OursAstarExpansion(setup, traversal));
  // Counts vertices as items, so the three benchmarks report comparable vertices per second.
  state.SetItemsProcessed(state.iterations() * setup.graph->GetVertexCount());
}
BENCHMARK(BM_WayfindAstarTraversal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WayfindPropagation(benchmark::State& state) {
  TraversalBenchSetup& setup = TraversalBench();
  if (!setup.graph) {
    state.SkipWithError("no graph");
    return;
  }
  BenchPropagation propagation;
  // Sized by the edge count, not the vertex count, and only once, outside the timed loop.
  propagation.SetCapacity(setup.graph->GetEdgeCount());
  propagation.SetGraph(setup.graph);
  for (auto _ : state) {
    // The same object serves all iterations, so the count restarts with each new start vertex.
    propagation.visited = 0;
    propagation.SetStart(setup.graph->GetVertex(kTraversalBenchStart));
    propagation.RunVertices();
    // Without costs to compare, completeness is the check, made in every iteration at the price of
    // one comparison.
    if (propagation.visited != setup.graph->GetVertexCount()) {
      state.SkipWithError("the propagation missed vertices");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * setup.graph->GetVertexCount());
}
BENCHMARK(BM_WayfindPropagation)->Unit(benchmark::kMillisecond)->UseRealTime();

// Needs only the fixture, so it does not test whether our graph was built.
void BM_BoostGraphFullExpansion(benchmark::State& state) {
  TraversalBenchSetup& setup = TraversalBench();
  TraversalBenchBoostGraph graph = MakeTraversalBenchBoostGrid(setup.fixture);
  // Allocated before the loop, so the timing leaves out the memory for the results.
  std::vector<TraversalBenchBoostVertex> predecessors(boost::num_vertices(graph));
  std::vector<float> distances(boost::num_vertices(graph));
  for (auto _ : state) benchmark::DoNotOptimize(BoostFullExpansion(graph, predecessors, distances));
  state.SetItemsProcessed(state.iterations() * boost::num_vertices(graph));
}
BENCHMARK(BM_BoostGraphFullExpansion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Both of our traversals are set against the same Boost expansion; the names must match the
// functions registered above.
BENCH_RATIO_MAIN({"BM_WayfindAstarTraversal", "BM_BoostGraphFullExpansion"},
                 {"BM_WayfindPropagation", "BM_BoostGraphFullExpansion"})
