/*
 * Builds worlds, spatial graphs and reference path costs for graph tests. The fixture assembles
 * world XML around a graph manager service, makes the resulting world current, and reads graphs
 * from bytes stored as numbered files. Graphs and nodes it creates are kept in member lists and
 * freed at teardown, so tests must not delete them. The free functions work on the plain fixture
 * data alone, giving expected costs without calling the graph classes.
 */
#include "tests/kernel/ai/wayfind/pathfinding/graphtestkit.h"

#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

void GraphWorldTest::SetUp() { WayfindWorldTest::SetUp(); }

void GraphWorldTest::TearDown() {
  for (Nav::CSpatialGraph* graph : m_graphs) delete graph;
  m_graphs.clear();
  for (Nav::CData* node : m_nodes) delete node;
  m_nodes.clear();
  // The world gets its own reader back before the counting wrapper is deleted, so it isn't left
  // pointing at freed memory when the base teardown runs.
  if (m_counting) {
    m_world->SetDataReader(m_worldReader);
    delete m_counting;
    m_counting = nullptr;
  }
  WayfindWorldTest::TearDown();
}

// A non-empty otherServices also adds a global reference to "Other", so that text has to declare a
// service of that name. The result can be null, in which case the current world is left unchanged.
Nav::CWorld* GraphWorldTest::MakeGraphWorld(const std::string& managerChildren, const std::string& otherServices,
                                            const std::string& oneMeter,
                                            const std::string& worldExtra) {
  const std::string xml = WorldXml(
      "<Services><Service Name=\"Graphs\"><Class>CGraphManager</Class>" + managerChildren + "</Service>" +
          otherServices + "</Services><GlobalServices><Service>Graphs</Service>" +
          (otherServices.empty() ? "" : "<Service>Other</Service>") + "</GlobalServices>" + worldExtra,
      "10", "16", oneMeter.c_str());
  m_world = MakeWorld(xml);
  if (m_world) Wayfind::SetCurrentWorld(m_world);
  return m_world;
}

Nav::CGraphManager* GraphWorldTest::Manager() const { return Nav::CGraphManager::GetWorldGraphManager(); }

Nav::CData* GraphWorldTest::FileNode(const std::string& path) {
  Nav::CData* node = new Nav::CData();
  node->SetKey("RawData");
  node->SetValue(path.c_str());
  m_nodes.push_back(node);
  return node;
}

Nav::CSpatialGraph* GraphWorldTest::ReadGraph(const std::string& bytes) {
  const std::string path = "graph" + std::to_string(m_fileCounter++) + ".bin";
  PutFile(path, bytes);
  Nav::CSpatialGraph* graph = new Nav::CSpatialGraph();
  // On failure the graph is deleted and null returned, but the node stays in m_nodes until
  // teardown.
  if (!graph->Read(FileNode(path))) {
    delete graph;
    return nullptr;
  }
  m_graphs.push_back(graph);
  return graph;
}

CountingGraphReader& GraphWorldTest::CountReads() {
  // Wraps the reader only once; later calls return the same counter with its state intact. A world
  // must already exist.
  if (!m_counting) {
    m_worldReader = m_world->GetDataReader();
    m_counting = new CountingGraphReader(m_worldReader);
    m_world->SetDataReader(m_counting);
  }
  return *m_counting;
}

float FixtureEdgeLength(const SpatialGraphFixture& graph, uint32_t edge) {
  const auto& a = graph.vertices[graph.edges[edge].first];
  const auto& b = graph.vertices[graph.edges[edge].second];
  return Nav::PointDistance(Nav::CVector(a[0], a[1], a[2]), Nav::CVector(b[0], b[1], b[2]));
}

// Dijkstra's algorithm with a linear scan instead of a queue. A cost of -1 means not reached, and
// stays so for vertices with no path from start, which must be a valid index.
std::vector<double> BruteForceCosts(const SpatialGraphFixture& graph, uint32_t start) {
  const size_t n = graph.vertices.size();
  std::vector<double> cost(n, -1.0);
  std::vector<bool> done(n, false);
  cost[start] = 0.0;
  for (;;) {
    size_t best = n;
    for (size_t v = 0; v < n; ++v)
      if (!done[v] && cost[v] >= 0.0 && (best == n || cost[v] < cost[best])) best = v;
    if (best == n) return cost;
    done[best] = true;
    for (uint32_t e = 0; e < graph.edges.size(); ++e) {
      // Edges count one way only, from first to second.
      if (graph.edges[e].first != best) continue;
      const uint32_t to = graph.edges[e].second;
      const double through = cost[best] + FixtureEdgeLength(graph, e);
      // With edges 0→1 of length 5, 0→2 of 1 and 2→1 of 2, vertex 1 first gets 5, then drops to 3
      // once vertex 2 is settled.
      if (cost[to] < 0.0 || through < cost[to]) cost[to] = through;
    }
  }
}
