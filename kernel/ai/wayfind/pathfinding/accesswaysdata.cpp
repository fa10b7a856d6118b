/*
 * Builds, loads and saves a table that gives, for each vertex of a spatial graph, the edges
 * leading from a place that vertex cannot see to one it can. Compute walks the vertices with one
 * traversal, which for each vertex runs a second one over the graph and hands the edges found to
 * SetList. Load reads the same table back from the layout Write produces and checks it against the
 * graph. Compute and Load both drop the old table first, so a failure does not bring back earlier
 * data.
 */
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

namespace {

const char kAccessWaysMagic[] = "Wayfind AccessWays Data";
// Counts the characters without the terminator, which is neither written nor compared.
const uint32_t kAccessWaysMagicLength = 23;

// Which vertices the viewpoint sees, then which edges enter that view.
class ComputeVisibilityTraversal : public CGraphTraversal {
public:
  explicit ComputeVisibilityTraversal(const CVector& viewpoint)
      : m_viewpoint(viewpoint), m_visible(nullptr), m_found(nullptr), m_foundCount(0), m_failed(false) {}
  ~ComputeVisibilityTraversal() override {
    FreeGraphArray(m_visible);
    FreeGraphArray(m_found);
  }

  void BeginVertices(CSpatialGraph* graph) override {
    FreeGraphArray(m_visible);
    // Indexed by vertex id, so it is sized by the slots in use and not by the number of live
    // vertices.
    m_visible = AllocateGraphArrayOf<uint8_t>(graph->GetVertexSlotsUsed());
    // A null array is a failure only when there was something to allocate, and once set the flag
    // stays set for the life of the traversal.
    m_failed = m_failed || (graph->GetVertexSlotsUsed() && !m_visible);
  }
  bool VisitVertex(CVertex* vertex) override {
    if (!m_visible) return false;
    m_visible[vertex->id] = TestObstruction(m_viewpoint, vertex->GetPosition(), 1, 0.0f, nullptr) == 0;
    return true;
  }
  void BeginEdges(CSpatialGraph* graph) override {
    FreeGraphArray(m_found);
    // An edge adds at most one entry, so one place per edge is enough and VisitEdge needs no
    // bounds check.
    m_found = AllocateGraphArrayOf<int16_t>(graph->GetEdgeCount());
    m_foundCount = 0;
    m_failed = m_failed || (graph->GetEdgeCount() && !m_found);
  }
  bool VisitEdge(CEdge* edge) override {
    if (!m_found || !m_visible) return false;
    const CSpatialGraph* graph = edge->GetGraph();
    const uint32_t start = graph->GetStartVertices()[edge->id], end = graph->GetEndVertices()[edge->id];
    // Needs the vertex pass to have run first. If the viewpoint sees vertex 7 but not vertex 4,
    // the edge 4 to 7 is recorded and the edge 7 to 4 is not. The cast keeps the id whole because
    // Compute refuses graphs that AccessWaysFits rejects.
    if (m_visible[end] && !m_visible[start]) m_found[m_foundCount++] = static_cast<int16_t>(edge->id);
    return true;
  }

  const int16_t* GetFound() const { return m_found; }
  int16_t GetFoundCount() const { return m_foundCount; }
  bool Failed() const { return m_failed; }

private:
  CVector m_viewpoint;
  uint8_t* m_visible;
  int16_t* m_found;
  int16_t m_foundCount;
  bool m_failed;
};

class ComputeAccessWaysTraversal : public CGraphTraversal {
public:
  ComputeAccessWaysTraversal(CSpatialGraph* graph, CAccessWaysData* data,
                             CAccessWaysData::ProgressCallback progress)
      : m_graph(graph), m_data(data), m_progress(progress) {}

  bool VisitVertex(CVertex* vertex) override {
    // Each vertex gets its own visibility pass over all the others, so the number of obstruction
    // tests grows with the square of the vertex count.
    ComputeVisibilityTraversal visibility(vertex->GetPosition());
    if (!visibility.TraverseVertices(m_graph) || !visibility.TraverseEdges(m_graph) || visibility.Failed())
      return false;
    m_data->SetList(vertex->id, visibility.GetFound(), visibility.GetFoundCount());
    // The 64-bit product cannot overflow. Vertex 50 of 200 reports 25 percent, and the last one,
    // 199, reports 99, so a caller should not wait for 100.
    if (m_progress) m_progress(static_cast<int32_t>(vertex->id * 100ull / m_graph->GetVertexCount()));
    return true;
  }

private:
  CSpatialGraph* m_graph;
  CAccessWaysData* m_data;
  CAccessWaysData::ProgressCallback m_progress;
};

// The ids a 16-bit table can name: both counts below 32768.
bool AccessWaysFits(const CSpatialGraph* graph) {
  return graph->GetVertexSlotsUsed() < CAccessWaysData::kMaxIds && graph->GetEdgeSlotsUsed() < CAccessWaysData::kMaxIds;
}

}  // namespace

CAccessWaysData::CAccessWaysData(CSpatialGraph* graph)
    : CGraphData(graph), m_lists(nullptr), m_counts(nullptr), m_count(0), m_progress(nullptr) {}

CAccessWaysData::~CAccessWaysData() { FreeTable(); }

CGraphData* CAccessWaysData::Create(CSpatialGraph* graph) { return new CAccessWaysData(graph); }

const CGraphDataClass* CAccessWaysData::GetClass() const { return &g_CAccessWaysDataRecord; }

void CAccessWaysData::FreeTable() {
  // The lists go before the array that holds their pointers. A null m_lists skips the loop, so a
  // table that was only half allocated can be freed too.
  for (uint32_t v = 0; m_lists && v < Rows(); ++v) FreeGraphArray(m_lists[v]);
  FreeGraphArray(m_lists);
  FreeGraphArray(m_counts);
  m_count = 0;
}

void CAccessWaysData::SetList(uint32_t vertex, const int16_t* ids, int16_t count) {
  if (!m_lists || vertex >= Rows()) return;
  FreeGraphArray(m_lists[vertex]);
  // Cleared before the allocation, so that if it fails the row reads as empty and not as a count
  // without a list.
  m_counts[vertex] = 0;
  if (count <= 0) return;
  m_lists[vertex] = AllocateGraphArrayOf<int16_t>(static_cast<uint32_t>(count));
  if (!m_lists[vertex]) return;
  for (int16_t i = 0; i < count; ++i) m_lists[vertex][i] = ids[i];
  m_counts[vertex] = count;
}

bool CAccessWaysData::Compute() {
  FreeTable();
  if (!m_graph || m_graph->GetVertexCount() == 0 || m_graph->GetEdgeCount() == 0 || !AccessWaysFits(m_graph))
    return false;
  const uint32_t count = m_graph->GetVertexCount();
  m_counts = AllocateGraphArrayOf<int16_t>(count);
  m_lists = AllocateGraphArrayOf<int16_t*>(count);
  if (!m_counts || !m_lists) {
    FreeTable();
    return false;
  }
  // Set before the traversal starts, because that fills the rows through SetList, which refuses a
  // vertex outside the table.
  m_count = static_cast<int16_t>(count);
  ComputeAccessWaysTraversal traversal(m_graph, this, m_progress);
  return traversal.TraverseVertices(m_graph);
}

bool CAccessWaysData::Init(CData* node) {
  CData* rawData = node ? node->FindChild("RawData") : nullptr;
  return rawData && Load(rawData);
}

bool CAccessWaysData::Load(CData* node) {
  FreeTable();
  if (!m_graph || !AccessWaysFits(m_graph)) return false;
  CGraphFileReader file(CurrentDataReader(), node);
  if (!file.IsOpen()) return false;
  char magic[kAccessWaysMagicLength];
  int32_t version = 0;
  int16_t count = 0;
  // The header is 29 bytes: 23 of magic, 4 of version and 2 of vertex count. A count that differs
  // from the graph's means the table belongs to another graph.
  if (!file.Bytes(magic, kAccessWaysMagicLength) || !file.Bytes(&version, 4) ||
      !SameGraphMagic(magic, kAccessWaysMagic, kAccessWaysMagicLength) || version != 1 || !file.Bytes(&count, 2) ||
      count < 0 || static_cast<uint32_t>(count) != m_graph->GetVertexCount())
    return false;
  // An empty table is a valid match for an empty graph here, while Compute returns false for one.
  if (count == 0) return true;
  const uint32_t rows = static_cast<uint32_t>(count);
  m_counts = AllocateGraphArrayOf<int16_t>(rows);
  m_lists = AllocateGraphArrayOf<int16_t*>(rows);
  if (!m_counts || !m_lists) {
    FreeGraphArray(m_counts);
    FreeGraphArray(m_lists);
    return false;
  }
  m_count = count;
  bool ok = file.Bytes(m_counts, 2 * rows);
  for (uint32_t v = 0; ok && v < rows; ++v) {
    // Refused before the casts below, which would turn a negative count into a huge size.
    if (m_counts[v] < 0) ok = false;
    if (!ok || m_counts[v] == 0) continue;
    m_lists[v] = AllocateGraphArrayOf<int16_t>(static_cast<uint32_t>(m_counts[v]));
    ok = m_lists[v] && file.Bytes(m_lists[v], 2u * static_cast<uint32_t>(m_counts[v]));
    // Every id must name an existing edge of this graph, so a table that loads holds no id that
    // GetEdge could not resolve at that time.
    for (int16_t i = 0; ok && i < m_counts[v]; ++i)
      ok = m_lists[v][i] >= 0 && m_graph->GetEdge(static_cast<uint32_t>(m_lists[v][i])) != nullptr;
  }
  if (!ok) FreeTable();
  return ok;
}

bool CAccessWaysData::Write(const char* path) {
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  const int32_t version = 1;
  if (!file.Bytes(kAccessWaysMagic, kAccessWaysMagicLength) || !file.Bytes(&version, 4) || !file.Bytes(&m_count, 2))
    return false;
  if (Rows() && !file.Bytes(m_counts, 2 * Rows())) return false;
  // Rows with no edges write nothing, just as Load skips them. Three rows with counts 2, 0 and 1
  // make 29 + 6 + 4 + 2 = 41 bytes.
  for (uint32_t v = 0; v < Rows(); ++v)
    if (m_counts[v] > 0 && !file.Bytes(m_lists[v], 2u * static_cast<uint32_t>(m_counts[v]))) return false;
  return true;
}

}  // namespace Nav
