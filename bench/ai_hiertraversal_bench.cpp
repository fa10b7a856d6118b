// The hierarchical A* traversal bounded by a radius against Boost.Graph's
// dijkstra_shortest_paths. The level: the AI benchmarks' pillared floor as
// a generated database of 8 x 8 level-0 sectors of 12.5 m, each a lattice
// of nodes 1.25 m apart (the nodes inside pillars left out), all held in
// memory. 100 seeded start nodes. Ours: a CHierarchicalAstarTraversal with
// the zero bias, no constraint (the database's edge costs), MaxDistance
// 10 m and the Simple strategy over the box of the radius, run to its end
// under an aperiodic task without frame budget. Boost's: Dijkstra from the
// same node over a filtered_graph that keeps the level-0 nodes within the
// radius, with the same edge costs. Before timing, both must reach the
// same nodes within the radius at the same costs. Nodes per search: the
// nodes ours closes (those just beyond the radius included, closed without
// successors) and the vertices Dijkstra examines.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "bench/support/aifloor.h"
#include "bench/support/aihierbench.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

const int kTravBenchSide = 8;
const float kTravBenchCell = aifloor::kFloorSide / kTravBenchSide;
const int kTravBenchSteps = 10;
const float kTravBenchRadius = 10.0f;
const int kTravBenchStarts = 100;

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                              boost::property<boost::edge_weight_t, float>>
    TravBenchGraph;
typedef boost::graph_traits<TravBenchGraph>::vertex_descriptor TravBenchVertex;

Nav::CEntityClass g_travBenchEntityRecord;

class TravBenchEntity : public Nav::CEntity {
public:
  TravBenchEntity(const char* name, void* userData) : CEntity(name, userData) {}
  const Nav::CEntityClass* GetClass() const override { return &g_travBenchEntityRecord; }
  bool UpdateState() override { return true; }
};

// The level-0 nodes by id (bit 31 dropped) and their positions.
struct TravBenchLevel {
  std::vector<uint32_t> ids;
  std::vector<Nav::CVector> positions;
  std::map<uint32_t, TravBenchVertex> vertexOf;
  TravBenchGraph graph;
};

struct TravBenchSetup {
  Nav::CWorld* world = nullptr;
  Nav::CHierarchicalGraphManagerContext* context = nullptr;
  Nav::CEntity* searcher = nullptr;
  Nav::CHierarchicalAstarTraversal* traversal = nullptr;
  Nav::CHierarchicalZeroBias bias;
  TravBenchLevel level;
  std::vector<TravBenchVertex> starts;
};

bool TravBenchInPillar(float x, float z) { return aifloor::InPillar(x, z, 0.0f); }

// The cost the database stores for an edge: its length in sixteenths.
float TravBenchEdgeCost(const Nav::CVector& a, const Nav::CVector& b) {
  const float d = Nav::PointDistance(a, b);
  return static_cast<float>(std::min<long>(0xFFFF, std::lround(d * 16.0f))) / 16.0f;
}

void BuildTravBenchLevel(const HierGenDatabase& database, TravBenchLevel& level) {
  for (const HierGenSector& sector : database.sectors)
    for (const HierGenNode& node : sector.nodes) {
      const uint32_t id = node.id & 0x7FFFFFFFu;
      if (level.vertexOf.count(id)) continue;
      level.vertexOf[id] = boost::add_vertex(level.graph);
      level.ids.push_back(id);
      level.positions.push_back(Nav::CVector(node.x, node.y, node.z));
    }
  std::set<std::pair<TravBenchVertex, TravBenchVertex>> added;
  for (const HierGenSector& sector : database.sectors)
    for (const HierGenEdge& edge : sector.edges) {
      const TravBenchVertex a = level.vertexOf[edge.sourceId & 0x7FFFFFFFu];
      const TravBenchVertex b = level.vertexOf[edge.targetId & 0x7FFFFFFFu];
      if (!added.insert({a, b}).second) continue;
      boost::add_edge(a, b, TravBenchEdgeCost(level.positions[a], level.positions[b]), level.graph);
    }
}

Nav::CWorldDefinition* TravBenchWorldDefinition() {
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiBenchChild(definition, "OneMeter", "1");
  AiBenchChild(definition, "Tpf", "0");
  AiBenchChild(definition, "MaxEntity", "4");
  AiBenchChild(AiBenchChild(definition, "TimeMgt"), "Aperiodic", nullptr, "Trav");
  Nav::CData* service = AiBenchChild(AiBenchChild(definition, "Services"), "Service", nullptr, "Hier");
  AiBenchChild(service, "Class", "CHierarchicalGraphManager");
  Nav::CData* database = AiBenchChild(AiBenchChild(service, "Databases"), "Database", "db");
  AiBenchChild(database, "Path", "floor.bin");
  AiBenchChild(database, "ConcreteSlotsCount", "80");
  AiBenchChild(database, "ConcreteSlotSize", "64");
  AiBenchChild(AiBenchChild(definition, "GlobalServices"), "Service", "Hier");
  return definition;
}

// Every sector held in memory by one chain, so that the traversal's graphs
// are ready as soon as they are made.
bool LoadTravBenchLevel(TravBenchSetup& setup) {
  setup.context = ReadAiBenchDatabase(setup.world);
  if (!setup.context) return false;
  setup.context->BeginHandleGroup();
  Nav::CGraphHandle* chain = nullptr;
  for (uint32_t id = 1; id <= kTravBenchSide * kTravBenchSide; ++id)
    chain = setup.context->CreateGraphHandle(id, 2, 0.0f, false);
  setup.context->EndHandleGroup();
  for (int i = 0; i < 400 && chain && !setup.context->IsGraphReady(chain); ++i) {
    HierStreamHost::Pump();
    setup.context->MainUpdate();
  }
  return chain && setup.context->IsGraphReady(chain);
}

Nav::CHierarchicalAstarTraversal* MakeTravBenchTraversal() {
  Nav::CData node;
  AiBenchChild(&node, "Class", "CHierarchicalAstarTraversal");
  AiBenchChild(&node, "AperiodicTask", "Trav");
  AiBenchChild(&node, "TraversalAstarMemory", "1024");
  AiBenchChild(&node, "MaxDistance", "10");
  AiBenchChild(AiBenchChild(&node, "HandleStrategy"), "Class", "CHierarchicalSimpleHandleStrategy");
  auto* traversal = new Nav::CHierarchicalAstarTraversal();
  if (traversal->Init(&node)) return traversal;
  delete traversal;
  return nullptr;
}

bool BuildTravBench(TravBenchSetup& setup) {
  if (!StartAiBenchKernel(HierStreamHost::Install)) return false;
  Nav::RegisterClassRecords();
  g_travBenchEntityRecord.Register(
      "CTravBenchEntity", [](const char* name, void* data) -> Nav::CEntity* { return new TravBenchEntity(name, data); },
      nullptr);
  const HierGenDatabase database =
      MakeHierFloor(kTravBenchSide, kTravBenchCell, kTravBenchSteps, TravBenchInPillar, 1.3f);
  HierStreamHost::Files()["floor.bin"] = WriteHierDatabase(database);
  BuildTravBenchLevel(database, setup.level);
  setup.world = Wayfind::CreateWorld(TravBenchWorldDefinition(), 0);
  if (!setup.world) return false;
  Wayfind::SetCurrentWorld(setup.world);
  if (!LoadTravBenchLevel(setup)) return false;
  Nav::CData entity;
  AiBenchChild(&entity, "Class", "CTravBenchEntity");
  setup.searcher = Wayfind::CreateEntity("searcher", &entity, 0, nullptr);
  if (!setup.searcher || !Wayfind::AddEntityToWorld(setup.world, setup.searcher)) return false;
  setup.traversal = MakeTravBenchTraversal();
  if (!setup.traversal) return false;
  std::mt19937 random(2031);
  std::uniform_int_distribution<size_t> vertex(0, setup.level.ids.size() - 1);
  while (setup.starts.size() < static_cast<size_t>(kTravBenchStarts)) setup.starts.push_back(vertex(random));
  return true;
}

TravBenchSetup& TravBench() {
  static TravBenchSetup* setup = nullptr;
  if (setup) return *setup;
  setup = new TravBenchSetup();
  if (!BuildTravBench(*setup)) setup->world = nullptr;
  return *setup;
}

// One search from the start vertex to its end; the nodes it closed, or -1.
long OursSearch(TravBenchSetup& setup, TravBenchVertex start) {
  Nav::CHierarchicalAstarTraversal* traversal = setup.traversal;
  const Nav::CVector& at = setup.level.positions[start];
  const Nav::CVector reach(kTravBenchRadius, kTravBenchRadius, kTravBenchRadius);
  traversal->Restart();
  traversal->SetContext(setup.context);
  traversal->SetEntity(setup.searcher);
  traversal->SetBias(&setup.bias);
  traversal->SetStartNode(static_cast<int32_t>(setup.level.ids[start]), &at);
  Nav::CVector low, high;
  Nav::PointSubtract(at, reach, low);
  Nav::PointAdd(at, reach, high);
  if (!traversal->Start(low, high, 1, 0)) return -1;
  for (int update = 0; update < 4; ++update)
    if (traversal->Run()) return static_cast<long>(traversal->GetClosedList()->GetCount());
  return -1;
}

// The level-0 nodes within the radius of a point.
class TravBenchWithin {
public:
  TravBenchWithin() : m_level(nullptr) {}
  TravBenchWithin(const TravBenchLevel* level, const Nav::CVector& centre) : m_level(level), m_centre(centre) {}
  bool operator()(TravBenchVertex v) const {
    return !(Nav::PointDistance(m_centre, m_level->positions[v]) > kTravBenchRadius);
  }

private:
  const TravBenchLevel* m_level;
  Nav::CVector m_centre;
};

typedef boost::filtered_graph<TravBenchGraph, boost::keep_all, TravBenchWithin> TravBenchWithinGraph;

// Counts the vertices Dijkstra takes from its queue.
class TravBenchExamined : public boost::default_dijkstra_visitor {
public:
  explicit TravBenchExamined(long* count) : m_count(count) {}
  template <class Graph>
  void examine_vertex(TravBenchVertex, const Graph&) const {
    ++*m_count;
  }

private:
  long* m_count;
};

// Dijkstra from the start over the nodes within the radius; the nodes it
// examined.
long BoostSearch(const TravBenchLevel& level, TravBenchVertex start, std::vector<TravBenchVertex>& predecessors,
                 std::vector<float>& distances) {
  const TravBenchWithinGraph within(level.graph, boost::keep_all(), TravBenchWithin(&level, level.positions[start]));
  long examined = 0;
  boost::dijkstra_shortest_paths(
      within, start,
      boost::predecessor_map(&predecessors[0]).distance_map(&distances[0]).visitor(TravBenchExamined(&examined)));
  return examined;
}

// Both searches from every start reach the same nodes within the radius at
// the same costs (ours also closes the nodes just beyond it).
bool TravBenchResultsAgree(TravBenchSetup& setup) {
  const TravBenchLevel& level = setup.level;
  std::vector<TravBenchVertex> predecessors(level.ids.size());
  std::vector<float> distances(level.ids.size());
  for (TravBenchVertex start : setup.starts) {
    if (OursSearch(setup, start) < 0) return false;
    BoostSearch(level, start, predecessors, distances);
    const TravBenchWithin within(&level, level.positions[start]);
    std::map<TravBenchVertex, float> ours;
    for (const auto* cell = setup.traversal->GetClosedList()->GetHead(); cell; cell = cell->next) {
      const TravBenchVertex v = level.vertexOf.at(static_cast<uint32_t>(cell->value.entry.nodeId));
      if (within(v)) ours[v] = cell->value.cost;
    }
    for (TravBenchVertex v = 0; v < level.ids.size(); ++v) {
      const bool peerReached = within(v) && distances[v] < std::numeric_limits<float>::max();
      const auto found = ours.find(v);
      if (peerReached != (found != ours.end())) return false;
      if (peerReached && std::fabs(found->second - distances[v]) > 1e-3f) return false;
    }
  }
  return true;
}

void SetTravBenchCounters(benchmark::State& state, long nodes) {
  const auto perUnit = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["per_search"] = benchmark::Counter(kTravBenchStarts, perUnit);
  state.counters["per_node"] = benchmark::Counter(static_cast<double>(nodes), perUnit);
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_WayfindHierAstarRadiusTraversal(benchmark::State& state) {
  TravBenchSetup& setup = TravBench();
  if (!setup.world || !TravBenchResultsAgree(setup)) {
    state.SkipWithError("the level could not be built or the searches disagree");
    return;
  }
  long nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    for (TravBenchVertex start : setup.starts) {
      const long closed = OursSearch(setup, start);
      if (closed < 0) {
        state.SkipWithError("a search did not end");
        return;
      }
      nodes += closed;
    }
    benchmark::DoNotOptimize(nodes);
  }
  SetTravBenchCounters(state, nodes);
}
BENCHMARK(BM_WayfindHierAstarRadiusTraversal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoostGraphRadiusDijkstra(benchmark::State& state) {
  TravBenchSetup& setup = TravBench();
  if (!setup.world) {
    state.SkipWithError("the level could not be built");
    return;
  }
  std::vector<TravBenchVertex> predecessors(setup.level.ids.size());
  std::vector<float> distances(setup.level.ids.size());
  long nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    for (TravBenchVertex start : setup.starts) nodes += BoostSearch(setup.level, start, predecessors, distances);
    benchmark::DoNotOptimize(nodes);
  }
  SetTravBenchCounters(state, nodes);
}
BENCHMARK(BM_BoostGraphRadiusDijkstra)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindHierAstarRadiusTraversal", "BM_BoostGraphRadiusDijkstra"})
