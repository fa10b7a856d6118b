/*
 * Builds, saves and loads a table with one byte per ordered pair of vertices: the path cost scaled
 * to 0..254, or 255 where no path was found. Compute searches the graph for each pair and holds
 * float costs until the largest is known, because the scale depends on it. The file stores the
 * scale but no vertex count, so Load relies on the size the constructor took from the graph.
 * CTableSearchSetup lends the graph a heuristic and a constraint while Compute runs.
 */
#include "kernel/ai/wayfind/pathfinding/graphdata.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

namespace {

const char kPathCostMagic[] = "Wayfind PathCost Data";
// Leaves out the closing zero, so the file holds no terminator and Load must compare by this
// length.
const uint32_t kPathCostMagicLength = 21;

}  // namespace

// The graph must not be null: it is read in the initialisers, and Compute tests m_graph before it
// gets here.
CTableSearchSetup::CTableSearchSetup(CSpatialGraph* graph)
    : m_graph(graph),
      m_oldHeuristic(graph->GetHeuristic()),
      m_oldConstraint(graph->GetConstraint()),
      m_ownHeuristic(nullptr),
      m_ownConstraint(nullptr) {
  if (!m_oldHeuristic) {
    m_ownHeuristic = CZeroHeuristic::Create();
    if (m_ownHeuristic) m_ownHeuristic->SetGraph(graph);
    graph->SetHeuristic(m_ownHeuristic);
  }
  if (!m_oldConstraint) {
    m_ownConstraint = CConstraintShortestPath::Create();
    if (m_ownConstraint) m_ownConstraint->SetGraph(graph);
    graph->SetConstraint(m_ownConstraint);
  }
}

// The old pointers go back first, so the graph does not refer to the objects deleted next. An
// m_own pointer is null where the graph had its own.
CTableSearchSetup::~CTableSearchSetup() {
  m_graph->SetHeuristic(m_oldHeuristic);
  m_graph->SetConstraint(m_oldConstraint);
  delete m_ownHeuristic;
  delete m_ownConstraint;
}

CPathCostData::CPathCostData(CSpatialGraph* graph)
    : CGraphData(graph), m_table(nullptr), m_count(0), m_scale(0.0f), m_progress(nullptr) {
  const uint32_t count = graph ? graph->GetVertexCount() : 0;
  // m_count is a signed 32-bit value, so a larger graph gets no table and a count of 0.
  if (count > 0x7FFFFFFFu) return;
  m_table = AllocateGraphArrayOf<uint8_t>(static_cast<uint64_t>(count) * count);
  m_count = m_table ? static_cast<int32_t>(count) : 0;
}

CPathCostData::~CPathCostData() { FreeGraphArray(m_table); }

CGraphData* CPathCostData::Create(CSpatialGraph* graph) { return new CPathCostData(graph); }

const CGraphDataClass* CPathCostData::GetClass() const { return &g_CPathCostDataRecord; }

bool CPathCostData::Init(CData* node) {
  CData* rawData = node ? node->FindChild("RawData") : nullptr;
  return rawData && Load(rawData);
}

bool CPathCostData::Load(CData* node) {
  CGraphFileReader file(CurrentDataReader(), node);
  if (!file.IsOpen()) return false;
  char magic[kPathCostMagicLength];
  int32_t version = 0;
  if (!file.Bytes(magic, kPathCostMagicLength) || !file.Bytes(&version, 4) ||
      !SameGraphMagic(magic, kPathCostMagic, kPathCostMagicLength) || version != 1)
    return false;
  float scale = 0.0f;
  if (!file.Float(scale)) return false;
  m_scale = scale;
  const uint64_t bytes = static_cast<uint64_t>(m_count) * static_cast<uint64_t>(m_count);
  for (uint64_t done = 0; done < bytes;) {
    // The reader takes a 32-bit length while the table size is a 64-bit one, so the body goes in
    // pieces: 5000 vertices need 25,000,000 bytes, read as 16,777,216 and then 8,222,784.
    const uint32_t piece = bytes - done < (1u << 24) ? static_cast<uint32_t>(bytes - done) : (1u << 24);
    if (!file.Bytes(m_table + done, piece)) return false;
    done += piece;
  }
  return true;
}

bool CPathCostData::Write(const char* path) {
  if (!m_table || m_count <= 0) return false;
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  if (!file.Bytes(kPathCostMagic, kPathCostMagicLength) || !file.Word32(1, 0) || !file.Float(m_scale, 0)) return false;
  const uint64_t bytes = static_cast<uint64_t>(m_count) * static_cast<uint64_t>(m_count);
  for (uint64_t done = 0; done < bytes;) {
    const uint32_t piece = bytes - done < (1u << 24) ? static_cast<uint32_t>(bytes - done) : (1u << 24);
    if (!file.Bytes(m_table + done, piece)) return false;
    done += piece;
  }
  return true;
}

bool CPathCostData::Compute() {
  if (!m_graph) return false;
  const uint32_t count = m_graph->GetVertexCount();
  CPath path;
  if (!path.Reserve(count)) return false;
  CTableSearchSetup setup(m_graph);
  FreeGraphArray(m_table);
  m_count = 0;
  if (count < 1) return true;
  const uint64_t cells = static_cast<uint64_t>(count) * count;
  m_table = AllocateGraphArrayOf<uint8_t>(cells);
  float* costs = AllocateGraphArrayOf<float>(cells);
  if (!m_table || !costs) {
    FreeGraphArray(m_table);
    FreeGraphArray(costs);
    return false;
  }
  m_count = static_cast<int32_t>(count);
  float largest = 0.0f;
  int32_t pairs = 0, failures = 0;
  uint64_t nodeTotal = 0;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < count; ++j) {
      float& cost = costs[static_cast<uint64_t>(i) * count + j];
      if (i == j) {
        cost = 0.0f;
      } else {
        path.nodeCount = 0;
        path.remainingCost = 0.0f;
        if (m_graph->ComputePath(&path, m_graph->GetVertex(i), m_graph->GetVertex(j), nullptr)) {
          cost = 0.0f;
          // A path of n nodes has n - 1 edges. Without a cost array each path costs 0.
          for (int32_t k = 0; k + 1 < path.nodeCount; ++k)
            cost += m_graph->GetCosts() ? m_graph->GetCosts()[path.edgeIds[k]] : 0.0f;
          nodeTotal += static_cast<uint64_t>(path.nodeCount);
        } else {
          cost = -1.0f;
          ++failures;
        }
      }
      ++pairs;
      if (cost > largest) largest = cost;
      if (m_progress) {
        const int32_t found = pairs - failures;
        // The percentage uses the index of the pair just done: with 2 vertices the calls give 0,
        // 25, 50 and 75, and the call after the loops gives 100.
        m_progress(static_cast<int32_t>((static_cast<uint64_t>(i) * count + j) * 100 / cells), pairs,
                   found > 0 ? static_cast<float>(nodeTotal) / static_cast<float>(found) : 0.0f, failures);
      }
    }
  }
  if (m_progress) {
    const int32_t found = pairs - failures;
    m_progress(100, pairs, found > 0 ? static_cast<float>(nodeTotal) / static_cast<float>(found) : 0.0f, failures);
  }
  // Without any cost above 0 every found path costs 0: no scale to give.
  m_scale = largest > 0.0f ? 254.0f / largest : 0.0f;
  // Scaling to 254 keeps 255 free for kNoPath. With a largest cost of 8 the scale is 31.75, so a
  // cost of 2 gives 63.5, stored as 63, and 8 gives 254.
  for (uint64_t cell = 0; cell < cells; ++cell) {
    if (costs[cell] < 0.0f) {
      m_table[cell] = kNoPath;
      continue;
    }
    // The product is taken at full precision, then truncated: the largest
    // cost itself may give 253 (3 x 84.666664 is just below 254).
    double quantised = static_cast<double>(costs[cell]) * static_cast<double>(m_scale);
    // The negated test also catches NaN, which an infinite cost times a scale of 0 produces and
    // which has no defined conversion to a byte.
    if (!(quantised >= 0.0)) quantised = 0.0;
    if (quantised > 254.0) quantised = 254.0;
    m_table[cell] = static_cast<uint8_t>(quantised);
  }
  FreeGraphArray(costs);
  return true;
}

}  // namespace Nav
