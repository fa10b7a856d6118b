/*
 * Finds the graph vertices inside an axis-aligned box. It keeps three runs of vertex ids, one
 * sorted by each coordinate, and for each run a table giving every vertex's position in it.
 * Compute builds both from the graph and Load reads them from a file; either one first drops what
 * was held. A query turns the box into a range of positions on each axis, then compares positions
 * only. The tables hold no coordinates: the binary searches read them from the graph, so the runs
 * must be computed again once vertices move.
 */
#include <algorithm>
#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

namespace {

const char kFindNearestMagic[] = "Wayfind FindNearest Data";
const uint32_t kFindNearestMagicLength = 24;
const uint32_t kFindNearestMarkerCount = 8;
const uint8_t kFindNearestMarker = 0xAA;

float FindNearestCoordinate(const CSpatialGraph* graph, int axis, uint32_t vertex) {
  const CVertex* record = graph->GetVertex(vertex);
  // An id without a vertex sorts to the end of its run and fails the comparisons in both binary
  // searches, so no range reaches it.
  if (!record) return NAN;
  return axis == 0 ? record->x : axis == 1 ? record->y : record->z;
}

// Orders coordinates with those that are not numbers last, so that any
// file position data sorts.
bool FindNearestBefore(float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

}  // namespace

// The count is set here before any table exists, so a positive m_count does not prove there are
// runs; Query and WriteSwapped test the pointers too.
CFindNearestData::CFindNearestData(CSpatialGraph* graph)
    : CGraphData(graph),
      m_count(graph && graph->GetVertexCount() <= 0x7FFFFFFFu ? static_cast<int32_t>(graph->GetVertexCount()) : 0),
      m_sorted(nullptr),
      m_ranks(nullptr),
      m_results(nullptr),
      m_progress(nullptr),
      m_notOwned(0) {}

CFindNearestData::~CFindNearestData() { Clear(); }

CGraphData* CFindNearestData::Create(CSpatialGraph* graph) { return new CFindNearestData(graph); }

const CGraphDataClass* CFindNearestData::GetClass() const { return &g_CFindNearestDataRecord; }

void CFindNearestData::Clear() {
  // Arrays held under m_notOwned are forgotten, not freed.
  if (m_notOwned) {
    m_sorted = m_ranks = m_results = nullptr;
  } else {
    FreeGraphArray(m_sorted);
    FreeGraphArray(m_ranks);
    FreeGraphArray(m_results);
  }
  m_count = 0;
}

bool CFindNearestData::Init(CData* node) {
  CData* rawData = node ? node->FindChild("RawData") : nullptr;
  return rawData && Load(rawData);
}

// Query uses these entries as indices without testing them again, so each must be below the count.
// Only the range is checked, not the sorting.
bool CFindNearestData::CheckTables() const {
  const uint32_t n = static_cast<uint32_t>(m_count);
  for (uint64_t i = 0; i < 3ull * n; ++i)
    if (m_sorted[i] >= n || m_ranks[i] >= n) return false;
  return true;
}

bool CFindNearestData::Load(CData* node) {
  Clear();
  if (!m_graph) return false;
  CGraphFileReader file(CurrentDataReader(), node);
  if (!file.IsOpen()) return false;
  char magic[kFindNearestMagicLength];
  int32_t version = 0;
  if (!file.Bytes(magic, kFindNearestMagicLength) || !file.Bytes(&version, 4) ||
      !SameGraphMagic(magic, kFindNearestMagic, kFindNearestMagicLength))
    return false;
  int32_t count = 0;
  // Version 3 puts marker bytes between the version and the count, version 2 has the count at
  // once, and version 1 stores none and takes the graph's.
  if (version == 3) {
    for (uint32_t i = 0; i < kFindNearestMarkerCount; ++i) {
      uint8_t marker = 0;
      if (!file.Bytes(&marker, 1) || marker != kFindNearestMarker) return false;
    }
  }
  if (version == 2 || version == 3) {
    if (!file.Bytes(&count, 4)) return false;
  } else if (version == 1) {
    const uint32_t vertices = m_graph->GetVertexCount();
    count = vertices > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(vertices);
  } else {
    return false;
  }
  // A count below 1 is a success that leaves the tables empty, and queries then find nothing.
  if (count < 1) return true;
  // The runs are read for this graph: they address its vertices by id.
  if (static_cast<uint32_t>(count) != m_graph->GetVertexCount()) return false;
  m_sorted = AllocateGraphArrayOf<uint32_t>(3ull * static_cast<uint32_t>(count));
  m_ranks = AllocateGraphArrayOf<uint32_t>(3ull * static_cast<uint32_t>(count));
  m_results = AllocateGraphArrayOf<uint32_t>(static_cast<uint32_t>(count));
  if (!m_sorted || !m_ranks || !m_results) {
    Clear();
    return false;
  }
  // Must come before CheckTables, which takes the table size from m_count.
  m_count = count;
  if (!file.Words(m_sorted, 3ull * static_cast<uint32_t>(count)) ||
      !file.Words(m_ranks, 3ull * static_cast<uint32_t>(count)) || !CheckTables()) {
    Clear();
    return false;
  }
  return true;
}

bool CFindNearestData::Write(const char* path) { return WriteSwapped(path, 0); }

bool CFindNearestData::WriteSwapped(const char* path, int swap) {
  if (m_count >= 1 && (!m_sorted || !m_ranks)) return false;
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  uint8_t markers[kFindNearestMarkerCount];
  for (uint8_t& marker : markers) marker = kFindNearestMarker;
  const uint32_t n = m_count > 0 ? static_cast<uint32_t>(m_count) : 0;
  bool ok = file.Bytes(kFindNearestMagic, kFindNearestMagicLength) && file.Word32(3, swap) &&
            file.Bytes(markers, sizeof(markers)) && file.Word32(static_cast<uint32_t>(m_count), swap) &&
            (n == 0 || (file.Words(m_sorted, 3ull * n, swap) && file.Words(m_ranks, 3ull * n, swap)));
  // One zero word per vertex follows the ranks; Load stops reading before them.
  for (uint32_t i = 0; ok && i < n; ++i) ok = file.Word32(0, swap);
  return ok;
}

bool CFindNearestData::Compute() {
  Clear();
  if (!m_graph) return false;
  const uint32_t n = m_graph->GetVertexCount();
  if (n > 0x7FFFFFFFu) return false;
  if (n == 0) return true;
  m_sorted = AllocateGraphArrayOf<uint32_t>(3ull * n);
  m_ranks = AllocateGraphArrayOf<uint32_t>(3ull * n);
  m_results = AllocateGraphArrayOf<uint32_t>(n);
  if (!m_sorted || !m_ranks || !m_results) {
    Clear();
    return false;
  }
  m_count = static_cast<int32_t>(n);
  const CSpatialGraph* graph = m_graph;
  for (int axis = 0; axis < 3; ++axis) {
    uint32_t* run = m_sorted + static_cast<uint64_t>(axis) * n;
    for (uint32_t i = 0; i < n; ++i) run[i] = i;
    // Vertices with equal coordinates may come out in any order; a box takes in all of them or
    // none.
    std::sort(run, run + n, [graph, axis](uint32_t a, uint32_t b) {
      return FindNearestBefore(FindNearestCoordinate(graph, axis, a), FindNearestCoordinate(graph, axis, b));
    });
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = run[i];
      // The ranks invert the run: for the run 2, 0, 1 vertex 2 gets rank 0, vertex 0 rank 1 and
      // vertex 1 rank 2.
      m_ranks[static_cast<uint64_t>(axis) * n + v] = i;
      // Each axis covers 33 steps. With n = 4, axis 1, i = 2 and v = 3 this reports 33 + 11 * 33 /
      // 16 = 55; the value never passes 98.
      if (m_progress)
        m_progress(static_cast<int32_t>(33 * axis + (v + static_cast<uint64_t>(i) * n) * 33 / (static_cast<uint64_t>(n) * n)));
    }
  }
  return true;
}

float CFindNearestData::Coordinate(int axis, uint32_t position) const {
  return FindNearestCoordinate(m_graph, axis, m_sorted[static_cast<uint64_t>(axis) * static_cast<uint32_t>(m_count) + position]);
}

// Positions searched: the graph's vertex count, never beyond the runs.
int32_t CFindNearestData::LowerBound(int axis, float value) const {
  // Finds the first position whose coordinate is at least the value, or -1 when there is none. For
  // coordinates 1, 3, 3, 7 the value 3 gives 1 and the value 8 gives -1.
  uint32_t limit = m_graph->GetVertexCount();
  if (limit > static_cast<uint32_t>(m_count)) limit = static_cast<uint32_t>(m_count);
  uint32_t low = 0, high = limit;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (Coordinate(axis, middle) < value) low = middle + 1;
    else high = middle;
  }
  return low < limit ? static_cast<int32_t>(low) : -1;
}

// Finds the last position whose coordinate is at most the value, or -1 when there is none. For
// coordinates 1, 3, 3, 7 the value 3 gives 2 and the value 0 gives -1.
int32_t CFindNearestData::UpperBound(int axis, float value) const {
  uint32_t limit = m_graph->GetVertexCount();
  if (limit > static_cast<uint32_t>(m_count)) limit = static_cast<uint32_t>(m_count);
  uint32_t low = 0, high = limit;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (Coordinate(axis, middle) <= value) low = middle + 1;
    else high = middle;
  }
  return low > 0 ? static_cast<int32_t>(low) - 1 : -1;
}

uint32_t CFindNearestData::Query(const CVector& point, const float halfSizes[3], const uint32_t** results) {
  // The caller gets this object's own array, which the next query overwrites and Clear releases.
  if (results) *results = m_results;
  if (m_count <= 0 || !m_sorted || !m_graph) return 0;
  int32_t first[3], last[3];
  int best = -1;
  for (int axis = 0; axis < 3; ++axis) {
    const float c = PointComponent(point, axis);
    first[axis] = LowerBound(axis, c - halfSizes[axis]);
    last[axis] = UpperBound(axis, c + halfSizes[axis]);
    // The range is empty when the box falls between two neighbours: for 1, 3, 3, 7 a box from 4 to
    // 5 gives first 3 and last 2.
    if (first[axis] < 0 || last[axis] < 0 || last[axis] < first[axis]) return 0;
    // The axis with the fewest candidates is walked; on a tie the earlier axis stays.
    if (best < 0 || last[axis] - first[axis] < last[best] - first[best]) best = axis;
  }
  const uint32_t n = static_cast<uint32_t>(m_count);
  uint32_t kept = 0;
  for (int32_t position = first[best]; position <= last[best]; ++position) {
    const uint32_t v = m_sorted[static_cast<uint64_t>(best) * n + static_cast<uint32_t>(position)];
    bool inside = true;
    for (int axis = 0; axis < 3 && inside; ++axis) {
      if (axis == best) continue;
      const int32_t rank = static_cast<int32_t>(m_ranks[static_cast<uint64_t>(axis) * n + v]);
      // A rank within the axis's range means a coordinate within the box, borders included, so no
      // vertex is read here.
      inside = rank >= first[axis] && rank <= last[axis];
    }
    // The walk covers at most m_count positions, so the array of m_count entries cannot overflow.
    if (inside) m_results[kept++] = v;
  }
  return kept;
}

uint32_t CFindNearestData::QueryBox(const CVector& point, float verticalHalfSize, const uint32_t** results) {
  // The -1 is never used as a size, since Query returns 0 without a graph.
  const float coverage = m_graph ? m_graph->GetCoverageDistance() : -1.0f;
  // The second component, y, is the vertical one; the coverage distance bounds x and z.
  const float halfSizes[3] = {coverage, verticalHalfSize, coverage};
  return Query(point, halfSizes, results);
}

uint32_t CFindNearestData::QueryCube(const CVector& point, float halfSize, const uint32_t** results) {
  const float halfSizes[3] = {halfSize, halfSize, halfSize};
  return Query(point, halfSizes, results);
}

}  // namespace Nav
