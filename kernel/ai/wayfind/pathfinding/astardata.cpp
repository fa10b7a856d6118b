/*
 * Keeps a routing table for one graph and follows it to give paths without searching. The cell at
 * from * n + to holds the id of the first edge to take from one vertex towards another, so a route
 * is found by reading a cell, moving to that edge's end and reading again. Compute fills the table
 * with one path search per vertex pair, while Write and Load carry it through a file. The table
 * has m_count * m_count cells, so the two must change together.
 */
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

namespace {

const char kAstarDataMagic[] = "Wayfind Astar Data";
// Counts the characters without the terminating null, which is neither written nor read.
const uint32_t kAstarDataMagicLength = 18;

}  // namespace

CAstarData::CAstarData(CSpatialGraph* graph)
    : CGraphData(graph), m_count(0), m_table(nullptr), m_progress(nullptr) {
  const uint32_t count = graph ? graph->GetVertexCount() : 0;
  // A count that does not fit in int32_t becomes 0, and with that AllocateTable and Init refuse to
  // work.
  m_count = count > 0x7FFFFFFFu ? 0 : static_cast<int32_t>(count);
}

CAstarData::~CAstarData() { FreeGraphArray(m_table); }

CGraphData* CAstarData::Create(CSpatialGraph* graph) { return new CAstarData(graph); }

const CGraphDataClass* CAstarData::GetClass() const { return &g_CAstarDataRecord; }

bool CAstarData::AllocateTable() {
  FreeGraphArray(m_table);
  if (m_count < 1) return false;
  // Both factors are widened first: 70000 vertices need 4900000000 cells, more than 32 bits can
  // count.
  m_table = AllocateGraphArrayOf<uint32_t>(static_cast<uint64_t>(m_count) * static_cast<uint64_t>(m_count));
  return m_table != nullptr;
}

bool CAstarData::Init(CData* node) {
  if (m_count < 1 || !AllocateTable()) return false;
  CData* rawData = node ? node->FindChild("RawData") : nullptr;
  return rawData && Load(rawData);
}

bool CAstarData::CheckTable() const {
  const uint32_t n = static_cast<uint32_t>(m_count);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t e = m_table[static_cast<uint64_t>(i) * n + j];
      // The diagonal is skipped because Compute stores a vertex id there, not an edge id;
      // kInvalidGraphId marks a pair without a path.
      if (i == j || e == kInvalidGraphId) continue;
      const CEdge* edge = m_graph->GetEdge(e);
      // The null test must come first, since e comes from a file and indexes the start vertex
      // array. In row 2, edge 7 passes only if it starts at vertex 2.
      if (!edge || m_graph->GetStartVertices()[e] != i) return false;
    }
  }
  return true;
}

bool CAstarData::Load(CData* node) {
  if (!m_graph || m_count < 1) return false;
  if (!m_table && !AllocateTable()) return false;
  CGraphFileReader file(CurrentDataReader(), node);
  if (!file.IsOpen()) return false;
  char magic[kAstarDataMagicLength];
  int32_t version = 0;
  if (!file.Bytes(magic, kAstarDataMagicLength) || !file.Bytes(&version, 4) ||
      !SameGraphMagic(magic, kAstarDataMagic, kAstarDataMagicLength) || version != 1)
    return false;
  const uint32_t n = static_cast<uint32_t>(m_count);
  for (uint32_t row = 0; row < n; ++row)
    if (!file.Words(m_table + static_cast<uint64_t>(row) * n, n)) return false;
  file.Close();
  // Every edge the table names must leave its row's vertex: GetPath walks
  // them without further checks of the graph.
  return CheckTable();
}

bool CAstarData::Write(const char* path) {
  if (m_count <= 0 || !m_table) return false;
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  if (!file.Bytes(kAstarDataMagic, kAstarDataMagicLength) || !file.Word32(1, 0)) return false;
  const uint32_t n = static_cast<uint32_t>(m_count);
  for (uint32_t row = 0; row < n; ++row) file.Words(m_table + static_cast<uint64_t>(row) * n, n, 0);
  return true;
}

bool CAstarData::Compute() {
  if (!m_graph) return false;
  const uint32_t count = m_graph->GetVertexCount();
  if (count > 0x7FFFFFFFu) return false;
  CPath path;
  if (!path.Reserve(count)) return false;
  CTableSearchSetup setup(m_graph);
  // The old table goes only after the path buffer has been reserved, so a failure up to here
  // leaves it usable.
  FreeGraphArray(m_table);
  m_count = static_cast<int32_t>(count);
  if (count < 1) return true;
  if (!AllocateTable()) {
    m_count = 0;
    return false;
  }
  const uint64_t cells = static_cast<uint64_t>(count) * count;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < count; ++j) {
      uint32_t& entry = m_table[static_cast<uint64_t>(i) * count + j];
      if (i == j) {
        entry = i;
      } else {
        // One path object serves all searches, so the last result is cleared before each.
        path.nodeCount = 0;
        path.remainingCost = 0.0f;
        const bool found = m_graph->ComputePath(&path, m_graph->GetVertex(i), m_graph->GetVertex(j), nullptr);
        // Two nodes mean at least one edge. If the route from 3 to 9 runs over 5, row 3, column 9
        // gets the edge from 3 to 5.
        entry = found && path.nodeCount >= 2 ? path.edgeIds[0] : kInvalidGraphId;
      }
      // Reports whole percent of the cells before this one, so it stays below 100 even at the last
      // cell.
      if (m_progress) m_progress(static_cast<int32_t>((j + static_cast<uint64_t>(i) * count) * 100 / cells));
    }
  }
  return true;
}

bool CAstarData::GetPath(uint32_t from, uint32_t to, CPath* path) const {
  if (!path || !m_table || !m_graph) return false;
  path->remainingCost = 0.0f;
  path->nodeCount = 0;
  path->hasModifiers = 0;
  const uint32_t n = static_cast<uint32_t>(m_count);
  const CVertex* vertex = m_graph->GetVertex(from);
  if (from >= n || to >= n || !vertex || path->capacity < 1) return false;
  path->positions[0] = vertex->GetPosition();
  path->vertexIds[0] = from;
  path->modifiers[0] = nullptr;
  path->nodeCount = 1;
  if (from == to) return true;
  // A table that cycles never reaches the goal: no path has more than N
  // edges.
  uint32_t steps = 0;
  // Records nodes until the goal or the capacity is reached. With capacity 3 and a route of five
  // edges, three nodes and two edges are stored and the loop below adds up the other three edges.
  for (; static_cast<uint32_t>(path->nodeCount) < path->capacity; ++steps) {
    const uint32_t e = m_table[static_cast<uint64_t>(from) * n + to];
    const CEdge* edge = m_graph->GetEdge(e);
    const CVertex* next = edge ? edge->GetEnd() : nullptr;
    if (!next || next->id >= n || steps >= n) return false;
    from = next->id;
    const uint32_t k = static_cast<uint32_t>(path->nodeCount);
    // Edge k - 1 leads from node k - 1 to node k, and its modifier sits at the same index; the
    // last node keeps a null modifier.
    path->edgeIds[k - 1] = e;
    path->modifiers[k - 1] =
        m_graph->GetModifiers() ? ModifierFromHandle(m_graph->GetModifiers()[e]) : nullptr;
    if (path->modifiers[k - 1]) path->hasModifiers = 1;
    path->positions[k] = next->GetPosition();
    path->vertexIds[k] = next->id;
    path->modifiers[k] = nullptr;
    ++path->nodeCount;
    if (from == to) return true;
  }
  // Continues with the same step count, so the limit of n edges covers both loops. Only lengths
  // are gathered here, without the modifiers.
  for (; from != to; ++steps) {
    const uint32_t e = m_table[static_cast<uint64_t>(from) * n + to];
    const CEdge* edge = m_graph->GetEdge(e);
    const CVertex* next = edge ? edge->GetEnd() : nullptr;
    if (!next || next->id >= n || steps >= n) return false;
    path->remainingCost += GetEdgeLength(edge);
    from = next->id;
  }
  return true;
}

}  // namespace Nav
