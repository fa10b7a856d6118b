// The graph context's sector queries, node look-up, the checks a sector
// image passes before it is used, and the linking and unlinking of sectors.
#include <cmath>
#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"

#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/simplememory.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"

namespace Nav {

namespace {

using namespace GraphDatabase;

// Byte offsets that differ between concrete and abstract node records. Code that walks both kinds
// fetches this once and adds the offsets to a node's base address, while the id and parent words
// sit at the same offsets in both kinds and need no entry here.
struct CSectorNodeLayout {
  // Bytes from one node record to the next.
  uint32_t stride;
  // Offset of the word that chains the copies of a border node into a ring. It is 0 in a fresh
  // image and gets its reference during linking.
  uint32_t twin;
  // Offset of the node's first edge index, which may equal the edge count.
  uint32_t firstEdge;
};

CSectorNodeLayout SectorNodeLayout(const CBaseSlot* slot) {
  // Concrete nodes carry optional extensions, so their stride comes from the sector's own header.
  // Abstract nodes have a fixed size.
  if (slot->GetKind() == 1)
    return CSectorNodeLayout{Word(slot->GetHeader() + kHeaderNodeStride), kConcreteTwin, kConcreteFirstEdge};
  return CSectorNodeLayout{kAbstractNodeBytes, kAbstractTwin, kAbstractFirstEdge};
}

// The index is not checked here, so callers keep it below the node count. The widening to 64 bits
// keeps index times stride from wrapping, and the const is cast away because linking patches
// reference words directly in the image.
uint8_t* SectorNode(const CBaseSlot* slot, uint32_t i) {
  return const_cast<uint8_t*>(slot->GetNodes()) + static_cast<uint64_t>(i) * SectorNodeLayout(slot).stride;
}

// Guards each walk over another sector's nodes. The record is required too, because the linking
// code reads its level right after this test passes.
bool SectorHasData(const CBaseSlot* slot) {
  return slot && slot->record && slot->state >= CBaseSlot::kLinking && slot->GetNodes();
}

// Binary search of count nodes from first (stride apart, ids ascending).
uint8_t* SearchSectorNodes(uint8_t* first, uint32_t count, uint32_t stride, uint32_t id) {
  // The range is half open. With five nodes the first probe is node 2; a larger id leaves [3, 5),
  // a smaller one [0, 2). A count of 0 returns null without reading memory.
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    uint8_t* node = first + static_cast<uint64_t>(mid) * stride;
    // Ids compare as unsigned, so border ids, which have bit 31 set, rank above plain ones.
    const uint32_t nodeId = Word(node + kNodeId);
    if (nodeId == id) return node;
    if (nodeId < id) low = mid + 1;
    else high = mid;
  }
  return nullptr;
}

// Boxes are laid out as min, max pairs per axis: x at 0 and 1, y at 2 and 3, z at 4 and 5. Both
// ends are inclusive, so boxes that share just a face, edge or corner count as touching.
bool BoxesTouch(const float* a, const float* b) {
  for (int axis = 0; axis < 3; ++axis)
    if (a[2 * axis] > b[2 * axis + 1] || b[2 * axis] > a[2 * axis + 1]) return false;
  return true;
}

// In the box layout the six bounds words hold float bits, so they are copied rather than
// converted. In the cell layout the first three hold integer cell coordinates, and this must not
// be used.
void RecordBox(const CSectorRecord& record, float* box) { std::memcpy(box, record.bounds, sizeof(float) * 6); }

int32_t CellDistance(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// Ring walks stop after this many steps: every ring we build is shorter.
constexpr uint32_t kMaxRingSteps = 1u << 20;

}  // namespace

// ---- sector queries

bool CHierarchicalGraphManagerContext::RecordCounts(uint32_t i, uint32_t level, bool anySector) const {
  // Decides whether a record takes part in a query. In manual mode that depends on its slot being
  // ready, unless anySector lifts this. Otherwise the duplicate table picks between records that
  // stand for the same place, and anySector has no effect.
  const CSectorRecord& record = m_records[i];
  if (record.level != level || m_failed[i]) return false;
  if (m_manual) {
    if (anySector) return true;
    // A sector that has no pool or no slot is treated as not loaded.
    const CBaseSlot* slot = PoolOf(&record) ? PoolOf(&record)->FindSlotBySector(record.id) : nullptr;
    return slot && slot->state == CBaseSlot::kReady;
  }
  // Each record owns four words in the table. A first word of -1 marks a duplicate, whose second
  // word is the index of the record it duplicates.
  const int32_t* duplicate = m_duplicates + 4 * i;
  if (duplicate[0] == -1) {
    const uint32_t first = static_cast<uint32_t>(duplicate[1]);
    // A negative index turns into a huge unsigned one, so this test refuses it as well.
    if (first >= m_recordCount) return false;
    // A duplicate counts only while the first record lists it with bit 31 set. Record 6 with the
    // entry (-1, 2) counts if one of record 2's four words is 0x80000007, which is 6 + 1 with the
    // mark.
    for (int k = 0; k < 4; ++k)
      if (m_duplicates[4 * first + k] == static_cast<int32_t>((i + 1) | 0x80000000u)) return true;
    return false;
  }
  // Bit 31 makes a word negative, so one marked duplicate is enough to take the first record out
  // of the query. This is the counterpart of the test above.
  for (int k = 0; k < 4; ++k)
    if (duplicate[k] < 0) return false;
  return true;
}

// Maps a point to its cell at the given level. With origin 0 and cell size 10, x = 57 gives 5.7,
// so cell 5 at level 0 and cell 2 at level 1. On false, cell may be partly written.
bool CHierarchicalGraphManagerContext::CellOf(const CVector& point, uint32_t level, uint32_t* cell) const {
  const float size = Real(m_header + kHeaderCellSize);
  const float p[3] = {point.x, point.y, point.z};
  for (int axis = 0; axis < 3; ++axis) {
    const float d = (p[axis] - Real(m_header + kHeaderOrigin + 4 * axis)) / size;
    // The negated comparison also refuses NaN. The upper limit is 2^32, beyond which the
    // conversion to uint32_t would be undefined.
    if (!(d >= 0.0f) || d >= 4294967296.0f) return false;
    const uint32_t c = static_cast<uint32_t>(d);
    // Shifting a 32-bit value by 32 or more is undefined, so such levels collapse to cell 0.
    cell[axis] = level >= 32 ? 0 : c >> level;
  }
  return true;
}

// Turns a cell-layout record into world bounds, the edge doubling with each level. With cell size
// 10, level 2 and coordinate 3 the edge is 40 and the box runs from 120 to 160 above the origin.
// On false, min and max are left untouched.
bool CHierarchicalGraphManagerContext::RecordCellBox(const CSectorRecord& record, CVector* min, CVector* max) const {
  // Keeps the shift below within the width of the type.
  if (record.level >= 32) return false;
  const float edge = Real(m_header + kHeaderCellSize) * static_cast<float>(1u << record.level);
  float low[3];
  for (int axis = 0; axis < 3; ++axis)
    low[axis] = Real(m_header + kHeaderOrigin + 4 * axis) + edge * static_cast<float>(record.bounds[axis]);
  *min = CVector(low[0], low[1], low[2]);
  *max = CVector(low[0] + edge, low[1] + edge, low[2] + edge);
  return true;
}

// Brings either layout into the interleaved min, max form that BoxesTouch expects. A cell record
// whose level has no box overlaps nothing.
bool CHierarchicalGraphManagerContext::RecordOverlapsBox(const CSectorRecord& record, const CVector& min,
                                                         const CVector& max) const {
  float box[6];
  if (IsBoxLayout()) {
    RecordBox(record, box);
  } else {
    CVector low, high;
    if (!RecordCellBox(record, &low, &high)) return false;
    const float cells[6] = {low.x, high.x, low.y, high.y, low.z, high.z};
    std::memcpy(box, cells, sizeof(box));
  }
  const float query[6] = {min.x, max.x, min.y, max.y, min.z, max.z};
  return BoxesTouch(box, query);
}

// Returns the id of the first counting record that holds the point, in record order, or 0 for
// none.
int32_t CHierarchicalGraphManagerContext::FindSectorAt(const CVector& point, uint32_t level, bool anySector) const {
  if (!IsReady()) return 0;
  uint32_t cell[3];
  const bool box = IsBoxLayout();
  // The cell is worked out once, before the loop. A point outside the grid's range ends the search
  // here.
  if (!box && !CellOf(point, level, cell)) return 0;
  for (uint32_t i = 0; i < m_recordCount; ++i) {
    if (!RecordCounts(i, level, anySector)) continue;
    const CSectorRecord& record = m_records[i];
    if (box) {
      float bounds[6];
      RecordBox(record, bounds);
      // The point becomes a box of zero size. Because bounds are inclusive, a point on a face
      // shared by two sectors goes to the one with the lower record index.
      const float at[6] = {point.x, point.x, point.y, point.y, point.z, point.z};
      if (BoxesTouch(bounds, at)) return static_cast<int32_t>(record.id);
    } else if (record.bounds[0] == cell[0] && record.bounds[1] == cell[1] && record.bounds[2] == cell[2]) {
      return static_cast<int32_t>(record.id);
    }
  }
  return 0;
}

// Worker behind the public collect calls. A null a asks for a plain box query, while a and b
// together ask for the distance test along a segment. True means the query ran, even when it found
// nothing.
bool CHierarchicalGraphManagerContext::CollectSectors(const CVector& min, const CVector& max, uint32_t level,
                                                      int32_t* ids, int32_t maxCount, int32_t* count, bool anySector,
                                                      const CVector* a, const CVector* b, float distance) const {
  *count = 0;
  // Levels above 0 live in the abstract pool, so without slots there the query fails rather than
  // returning an empty result.
  if (!IsReady() || (level > 0 && (!m_abstract || m_abstract->GetSlotCount() == 0))) return false;
  // The scan stops once maxCount ids are stored, and a cut-off result looks the same as one that
  // just fits.
  for (uint32_t i = 0; i < m_recordCount && *count < maxCount; ++i) {
    if (!RecordCounts(i, level, anySector)) continue;
    const CSectorRecord& record = m_records[i];
    if (a && !IsBoxLayout()) {
      // Along a segment in the cell layout: the cell's centre near enough
      // to the segment.
      CVector low, high;
      if (!RecordCellBox(record, &low, &high)) continue;
      // Half the cell's edge is added, so the test on the centre reaches as far as the sphere
      // inscribed in the cell. With distance 2 and edge 10, r is 7.
      const float r = distance + (high.x - low.x) / 2.0f;
      const CVector centre((low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2);
      // A cheap rejection against the segment's bounds widened by r, made before the projection is
      // computed.
      if (centre.x < min.x - r || centre.x > max.x + r || centre.y < min.y - r || centre.y > max.y + r ||
          centre.z < min.z - r || centre.z > max.z + r)
        continue;
      const CVector ab(b->x - a->x, b->y - a->y, b->z - a->z);
      const float length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
      // t is the position of the centre's projection along the segment, 0 at a and 1 at b. A
      // segment of zero length uses t = 0, which avoids the division and measures from a.
      float t = length2 > 0.0f
                    ? ((centre.x - a->x) * ab.x + (centre.y - a->y) * ab.y + (centre.z - a->z) * ab.z) / length2
                    : 0.0f;
      // Clamping keeps the nearest point on the segment. For a at 0, b at 10 on x and a centre at
      // 15, t goes from 1.5 to 1, the nearest point is x = 10 and the squared distance 25 is below
      // 49 for r = 7, so the cell is kept.
      t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      const CVector near(a->x + ab.x * t, a->y + ab.y * t, a->z + ab.z * t);
      // Squared distances save a root. A centre at exactly r is left out, unlike in the box test,
      // where touching counts.
      if (PointSquaredDistance(near, centre) >= r * r) continue;
    } else if (!RecordOverlapsBox(record, min, max)) {
      continue;
    }
    ids[(*count)++] = static_cast<int32_t>(record.id);
  }
  return true;
}

// Tests the cube around the point, not the sphere, so sectors that reach only into the cube's
// corners are returned too.
bool CHierarchicalGraphManagerContext::CollectSectorsInRadius(const CVector& point, float radius, uint32_t level,
                                                              int32_t* ids, int32_t max, int32_t* count,
                                                              bool anySector) const {
  const CVector low(point.x - radius, point.y - radius, point.z - radius);
  const CVector high(point.x + radius, point.y + radius, point.z + radius);
  return CollectSectors(low, high, level, ids, max, count, anySector, nullptr, nullptr, 0.0f);
}

bool CHierarchicalGraphManagerContext::CollectSectorsInBox(const CVector& min, const CVector& max, uint32_t level,
                                                           int32_t* ids, int32_t maxCount, int32_t* count,
                                                           bool anySector) const {
  return CollectSectors(min, max, level, ids, maxCount, count, anySector, nullptr, nullptr, 0.0f);
}

// The two layouts differ in precision: cells are measured against the segment itself, boxes only
// against the segment's bounding box grown by the distance. For a long diagonal segment the box
// layout therefore also returns sectors well away from the line.
bool CHierarchicalGraphManagerContext::CollectSectorsAlongSegment(const CVector& a, const CVector& b, float distance,
                                                                  uint32_t level, int32_t* ids, int32_t maxCount,
                                                                  int32_t* count, bool anySector) const {
  CVector low(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
  CVector high(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
  if (IsBoxLayout()) {
    low = CVector(low.x - distance, low.y - distance, low.z - distance);
    high = CVector(high.x + distance, high.y + distance, high.z + distance);
    return CollectSectors(low, high, level, ids, maxCount, count, anySector, nullptr, nullptr, 0.0f);
  }
  // The bounds are passed without growing them, because CollectSectors widens them by its own
  // radius.
  return CollectSectors(low, high, level, ids, maxCount, count, anySector, &a, &b, distance);
}

// Looks at the records rather than the loaded slots, so failed and unloaded sectors count as well.
// Returns -1 when the context is not ready or has no records.
int32_t CHierarchicalGraphManagerContext::GetMaxLevel() const {
  if (!IsReady()) return -1;
  int32_t level = -1;
  for (uint32_t i = 0; i < m_recordCount; ++i)
    if (static_cast<int32_t>(m_records[i].level) > level) level = static_cast<int32_t>(m_records[i].level);
  return level;
}

// ---- nodes and references

const uint8_t* CHierarchicalGraphManagerContext::FindNodeById(const CBaseSlot* slot, uint32_t id) const {
  // Relies on the node order in the image: the sector's own nodes first, then the border nodes
  // with bit 31 in their ids, each group ascending. Bit 31 of the id passed in is ignored and both
  // groups are tried, so an unresolved reference word can be passed as it stands.
  if (!slot || !slot->GetNodes()) return nullptr;
  const uint32_t n = slot->GetNodeCount();
  // Clamped so that the subtraction below cannot wrap. With 10 nodes and 3 border nodes, nodes 0
  // to 6 are the sector's own and 7 to 9 the border.
  const uint32_t border = slot->borderNodeCount <= n ? slot->borderNodeCount : n;
  const uint32_t own = n - border;
  const uint32_t stride = SectorNodeLayout(slot).stride;
  uint8_t* nodes = SectorNode(slot, 0);
  const uint32_t bare = id & 0x7FFFFFFFu;
  // Ids outside the first and last own id skip the search. The test for own nodes has to come
  // first, because own - 1 would wrap at 0.
  if (own > 0 && bare >= Word(nodes + kNodeId) && bare <= Word(SectorNode(slot, own - 1) + kNodeId)) {
    uint8_t* found = SearchSectorNodes(nodes, own, stride, bare);
    if (found) return found;
  }
  // Border ids are stored with bit 31 set, so it is put back for this search.
  return border > 0 ? SearchSectorNodes(SectorNode(slot, own), border, stride, id | 0x80000000u) : nullptr;
}

// Gets the slot's index by subtracting the address of the pool's first slot, which relies on a
// pool keeping its slots in one array. The outputs are written only on success.
bool CHierarchicalGraphManagerContext::LocateSlot(const CBaseSlot* slot, bool* concrete, uint32_t* index) const {
  if (!slot) return false;
  CBasePool* pool = slot->GetKind() == 1 ? static_cast<CBasePool*>(m_concrete) : static_cast<CBasePool*>(m_abstract);
  if (!pool || pool->GetSlotCount() == 0) return false;
  const ptrdiff_t at = slot->GetKind() == 1
                           ? static_cast<const CConcreteSlot*>(slot) - m_concrete->GetSlot(0)
                           : static_cast<const CAbstractSlot*>(slot) - m_abstract->GetSlot(0);
  // The sign is tested before the cast, since a negative offset would turn into a large index.
  if (at < 0 || static_cast<uint64_t>(at) >= pool->GetSlotCount()) return false;
  *concrete = slot->GetKind() == 1;
  *index = static_cast<uint32_t>(at);
  return true;
}

CBaseSlot* CHierarchicalGraphManagerContext::SlotOf(bool concrete, uint32_t index) const {
  CBasePool* pool = concrete ? static_cast<CBasePool*>(m_concrete) : static_cast<CBasePool*>(m_abstract);
  return pool ? pool->GetSlot(index) : nullptr;
}

// The reverse of ResolveRef: the node's byte offset divided by the stride gives its index, so
// offset 96 with stride 48 is node 2. The node must lie in this slot's image. Returns 0 when the
// slot is in neither pool.
uint32_t CHierarchicalGraphManagerContext::RefOf(const CBaseSlot* slot, const uint8_t* node) const {
  bool concrete = false;
  uint32_t index = 0;
  if (!LocateSlot(slot, &concrete, &index)) return 0;
  const uint32_t i = static_cast<uint32_t>((node - slot->GetNodes()) / SectorNodeLayout(slot).stride);
  return MakeRef(concrete, index, i);
}

// Turns a reference into a node address, or null for an unresolved word, an empty node part, or a
// slot that holds no usable data. The slot output is written only on success, so callers must test
// the returned pointer before using it.
uint8_t* CHierarchicalGraphManagerContext::ResolveRef(uint32_t ref, CBaseSlot** slot) const {
  if (!IsResolved(ref) || RefNodePlusOne(ref) == 0) return nullptr;
  CBaseSlot* target = SlotOf(RefIsConcrete(ref), RefSlot(ref));
  // The node part is one-based: with 5 nodes the values 1 to 5 are valid, which is why the
  // comparison is greater-than.
  if (!SectorHasData(target) || RefNodePlusOne(ref) > target->GetNodeCount()) return nullptr;
  if (slot) *slot = target;
  return SectorNode(target, RefNodePlusOne(ref) - 1);
}

// ---- checks of a sector image

// Every count against its space and every index against its count; the
// reference words must be unresolved (bit 31) or empty, so that every
// resolved word in memory is one we wrote.
bool CHierarchicalGraphManagerContext::ValidateSector(CBaseSlot* slot) const {
  // Only reads the image and stops at the first violation. The linking code follows these indices
  // without checking them again.
  const uint32_t size = slot->record->dataSize;
  const uint32_t n = slot->GetNodeCount();
  const uint32_t e = slot->GetEdgeCount();
  // References store a node's position, so a sector may not hold more nodes than they can express.
  if (n > kRefMaxNodes || !slot->GetEdges()) return false;
  const bool concrete = slot->GetKind() == 1;
  const CSectorNodeLayout layout = SectorNodeLayout(slot);
  // Concrete edges take their stride from the graph's header, so it is the same for each concrete
  // sector, unlike the node stride above.
  const uint32_t edgeStride = concrete ? Word(m_header + kHeaderEdgeStride) : kAbstractEdgeBytes;
  // With smaller strides the fixed fields would run past their record into the next one.
  if (concrete && (layout.stride < kConcreteFixedBytes || edgeStride < kConcreteEdgeFixedBytes)) return false;
  // Computed in 64 bits so that a large edge count cannot wrap. Edges at offset 1000, 20 of them
  // with a stride of 24, end at 1480, which must not exceed the data size.
  const uint64_t edgesEnd =
      static_cast<uint64_t>(slot->GetEdges() - slot->GetBuffer()) + static_cast<uint64_t>(e) * edgeStride;
  if (edgesEnd > size) return false;
  uint64_t spatial = 0;
  bool hasSpatial = false;
  // Looks in the graph header for the spatial index among the node extensions. An entry holds its
  // kind and then an offset counted from the end of the fixed fields. Abstract nodes have no
  // extensions, so the loop does not run for them.
  for (uint32_t k = 0; concrete && k < kExtensionCount; ++k) {
    const uint8_t* entry = m_header + kHeaderNodeExtensions + k * kExtensionBytes;
    if (Word(entry) != kSpatialIndexKind) continue;
    spatial = kConcreteFixedBytes + static_cast<uint64_t>(Word(entry + 4));
    hasSpatial = true;
    // The spatial index takes three halfwords, 6 bytes, and these must lie within the node.
    if (spatial + 6 > layout.stride) return false;
    break;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* node = SectorNode(slot, i);
    const uint32_t parent = Word(node + kNodeParent);
    // The twin word must be 0, which MatchTwins reads as not matched yet. A first edge equal to
    // the edge count is accepted, as for a node without edges at the end of the list.
    if (IsResolved(parent) || Word(node + layout.twin) != 0 || Word(node + layout.firstEdge) > e) return false;
    if (!concrete && IsResolved(Word(node + kAbstractChild))) return false;
    // The three halfwords are node indices in this same sector.
    for (int axis = 0; hasSpatial && axis < 3; ++axis)
      if (Half(node + spatial + 2 * axis) >= n) return false;
  }
  // The words left after the edges hold the sub-paths. The subtraction cannot wrap, since edgesEnd
  // was tested against size.
  const uint64_t subPathWords = concrete ? 0 : (size - edgesEnd) / 4;
  for (uint32_t j = 0; j < e; ++j) {
    const uint8_t* edge = slot->GetEdges() + static_cast<uint64_t>(j) * edgeStride;
    // Both ends of an edge are indices into this sector. Connections to other sectors go through
    // the twin rings instead.
    if (Word(edge + kEdgeSource) >= n || Word(edge + kEdgeTarget) >= n) return false;
    if (concrete) continue;
    const uint32_t subPath = Word(edge + kAbstractSubPath);
    // With bit 31 clear, the sub-path is a one-based word position after the edges. With 40 bytes
    // left there are 10 words, so 1 to 10 pass and 0 or 11 fail.
    if ((subPath & 0x80000000u) == 0 && (subPath == 0 || subPath > subPathWords)) return false;
  }
  if (concrete && m_handleAiMeshes) {
    // The data ends in an 8-byte trailer that may not overlap the edges. The first test protects
    // the subtraction in the second.
    if (size < 8 || size - 8 < edgesEnd) return false;
    const uint32_t mesh = Word(slot->GetBuffer() + size - 8);
    // The mesh lies directly before the trailer and must fit after the edges. With size 1000 and
    // edges ending at 600, at most 392 bytes are allowed.
    if (mesh != kNoMesh && mesh > size - 8 - edgesEnd) return false;
  }
  return true;
}

// ---- linking

bool CHierarchicalGraphManagerContext::IsSectorLinkable(const CBaseSlot* a, const CBaseSlot* b) const {
  // Gives the same answer whichever way round the two sectors are passed. A sector never links to
  // itself, and neither do sectors more than one level apart.
  if (!a || !b || !a->record || !b->record || a == b) return false;
  const uint32_t la = a->record->level;
  const uint32_t lb = b->record->level;
  if ((la > lb ? la - lb : lb - la) > 1) return false;
  if (IsBoxLayout()) {
    // One overlap-or-touch test across levels too, for linking and
    // unlinking alike.
    float boxA[6], boxB[6];
    RecordBox(*a->record, boxA);
    RecordBox(*b->record, boxB);
    return BoxesTouch(boxA, boxB);
  }
  const CSectorRecord* fine = la <= lb ? a->record : b->record;
  const CSectorRecord* coarse = la <= lb ? b->record : a->record;
  // One level up, a cell is twice as wide, so halving the finer coordinate gives the coarse cell
  // that contains it.
  const int shift = la == lb ? 0 : 1;
  for (int axis = 0; axis < 3; ++axis) {
    const int32_t f = static_cast<int32_t>(fine->bounds[axis]) >> shift;
    // Each axis is tested by itself, so diagonal neighbours qualify as well. Fine cell 7 lies in
    // coarse cell 3, and coarse cell 4 is then a neighbour at distance 1.
    if (CellDistance(f, static_cast<int32_t>(coarse->bounds[axis])) > 1) return false;
  }
  return true;
}

// Queues a word to be written by FinalizeSector. The address points into the slot's image, so
// UnlinkSector drops the entries of a sector that leaves first. When the table is full or absent
// the entry is dropped and the word stays unresolved.
void CHierarchicalGraphManagerContext::AddFixUp(CBaseSlot* slot, uint8_t* address, uint32_t value) {
  if (m_fixUpCount >= kMaxFixUps || !m_fixUps) return;
  m_fixUps[m_fixUpCount++] = CFixUp{address, value, slot};
}

// Parent words of the added sector that name a node of the upper sector.
void CHierarchicalGraphManagerContext::ResolveParents(CBaseSlot* added, CBaseSlot* upper) {
  for (uint32_t i = 0; i < added->GetNodeCount(); ++i) {
    uint8_t* node = SectorNode(added, i);
    const uint32_t parent = Word(node + kNodeParent);
    // Zero means no parent, and a resolved word was settled by an earlier sector. A word not found
    // here stays unresolved, so another sector can still supply the node.
    if ((parent & kUnresolved) == 0) continue;
    const uint8_t* found = FindNodeById(upper, parent);
    if (found) SetWord(node + kNodeParent, RefOf(upper, found));
  }
}

// The upper (abstract) sector's child words into the lower sector, and, as
// pending fix-ups, the lower sector's parent words naming upper nodes.
void CHierarchicalGraphManagerContext::ResolveChildren(CBaseSlot* upper, CBaseSlot* lower) {
  // The upper sector is the one being added, so its child words are written at once. The lower
  // sector is already linked, so changes to it wait for FinalizeSector.
  for (uint32_t i = 0; i < upper->GetNodeCount(); ++i) {
    uint8_t* node = SectorNode(upper, i);
    const uint32_t child = Word(node + kAbstractChild);
    if ((child & kUnresolved) == 0) continue;
    const uint8_t* found = FindNodeById(lower, child);
    if (found) SetWord(node + kAbstractChild, RefOf(lower, found));
  }
  for (uint32_t i = 0; i < lower->GetNodeCount() && m_fixUpCount < kMaxFixUps; ++i) {
    uint8_t* node = SectorNode(lower, i);
    const uint32_t parent = Word(node + kNodeParent);
    if ((parent & kUnresolved) == 0) continue;
    const uint8_t* found = FindNodeById(upper, parent);
    if (found) AddFixUp(lower, node + kNodeParent, RefOf(upper, found));
  }
}

// Each border node of the added sector without a twin yet takes the copy
// of the same id in the other sector.
void CHierarchicalGraphManagerContext::MatchTwins(CBaseSlot* added, CBaseSlot* other) {
  // The added sector's layout is used to read the other one too, so both must have the same node
  // stride and twin offset.
  const CSectorNodeLayout layout = SectorNodeLayout(added);
  const uint32_t n = added->GetNodeCount();
  const uint32_t on = other->GetNodeCount();
  const uint32_t otherBorder = other->borderNodeCount <= on ? other->borderNodeCount : on;
  if (otherBorder == 0) return;
  // Border nodes form the tail of the node array, so only that part is searched.
  uint8_t* otherFirst = SectorNode(other, on - otherBorder);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* node = SectorNode(added, i);
    const uint32_t id = Word(node + kNodeId);
    // A twin word that is already set is kept, so the first linked sector holding the same id
    // wins. CloseTwinRings later joins the whole ring through that one match.
    if ((id & 0x80000000u) == 0 || Word(node + layout.twin) != 0) continue;
    uint8_t* match = SearchSectorNodes(otherFirst, otherBorder, layout.stride, id);
    if (match) SetWord(node + layout.twin, RefOf(other, match));
  }
}

// Called for each neighbour before FinalizeSector. None of the three branches writes to the other
// sector: they change the added sector's words or queue fix-ups. With the added sector on level 1
// and the other on level 0, ResolveChildren runs.
void CHierarchicalGraphManagerContext::LinkSectors(CBaseSlot* added, CBaseSlot* other) {
  if (!SectorHasData(added) || !SectorHasData(other)) return;
  const uint32_t la = added->record->level;
  const uint32_t lo = other->record->level;
  if (lo == la + 1) ResolveParents(added, other);
  else if (la == lo + 1) ResolveChildren(added, other);
  else if (la == lo) MatchTwins(added, other);
}

// Matched border nodes join their match's ring right after it; the others
// become rings of one.
void CHierarchicalGraphManagerContext::CloseTwinRings(CBaseSlot* added) {
  // Until now the twin word held a one-way match. Inserting N after its match A in the ring A, B
  // gives N the old successor B and points A to N, so the ring reads A, N, B and back to A.
  const CSectorNodeLayout layout = SectorNodeLayout(added);
  for (uint32_t i = 0; i < added->GetNodeCount(); ++i) {
    uint8_t* node = SectorNode(added, i);
    if ((Word(node + kNodeId) & 0x80000000u) == 0) continue;
    const uint32_t self = RefOf(added, node);
    CBaseSlot* matchSlot = nullptr;
    uint8_t* match = ResolveRef(Word(node + layout.twin), &matchSlot);
    // A node without a usable match points to itself. Ring walks rely on this, because they end
    // when they come back to their start.
    if (!match || matchSlot == added) {
      SetWord(node + layout.twin, self);
      continue;
    }
    // The match's successor must be read before the match is pointed at this node, or the rest of
    // its ring would be lost.
    const uint32_t after = Word(match + layout.twin);
    // If the match was in no ring yet, the two nodes form a ring of two.
    SetWord(node + layout.twin, IsResolved(after) ? after : RefOf(matchSlot, match));
    SetWord(match + layout.twin, self);
  }
}

// A parent whose child word still names this node now points to it, and
// so does every copy of the parent in its ring that still names it.
void CHierarchicalGraphManagerContext::ResolveChildrenOfParents(CBaseSlot* added) {
  for (uint32_t i = 0; i < added->GetNodeCount(); ++i) {
    uint8_t* node = SectorNode(added, i);
    uint8_t* parent = ResolveRef(Word(node + kNodeParent));
    if (!parent) continue;
    // Bit 31 is masked off on both sides, as it marks a border node in an id but an unresolved
    // word in a reference.
    const uint32_t bare = Word(node + kNodeId) & 0x7FFFFFFFu;
    const uint32_t child = Word(parent + kAbstractChild);
    if ((child & kUnresolved) == 0 || (child & 0x7FFFFFFFu) != bare) continue;
    const uint32_t self = RefOf(added, node);
    uint8_t* copy = parent;
    // Walks the ring of the parent's copies from the parent itself. A copy whose child word is
    // already resolved or names another node is left as it is.
    for (uint32_t step = 0; copy && step < kMaxRingSteps; ++step) {
      const uint32_t word = Word(copy + kAbstractChild);
      if ((word & kUnresolved) != 0 && (word & 0x7FFFFFFFu) == bare) SetWord(copy + kAbstractChild, self);
      copy = ResolveRef(Word(copy + kAbstractTwin));
      if (copy == parent) break;
    }
  }
}

// Each node's resolved child takes it as parent, and so does every copy in
// the child's ring whose parent is not resolved.
void CHierarchicalGraphManagerContext::AdoptChildren(CBaseSlot* added) {
  // Runs for abstract sectors only, as only their nodes have a child word.
  for (uint32_t i = 0; i < added->GetNodeCount(); ++i) {
    uint8_t* node = SectorNode(added, i);
    CBaseSlot* childSlot = nullptr;
    uint8_t* child = ResolveRef(Word(node + kAbstractChild), &childSlot);
    if (!child) continue;
    const uint32_t self = RefOf(added, node);
    // The child may be concrete or abstract, so the twin offset comes from its own slot and not
    // from the added sector.
    const uint32_t twin = SectorNodeLayout(childSlot).twin;
    // The direct child is overwritten even if it already had a resolved parent, whereas its copies
    // below keep one they have.
    SetWord(child + kNodeParent, self);
    uint8_t* copy = ResolveRef(Word(child + twin));
    for (uint32_t step = 0; copy && copy != child && step < kMaxRingSteps; ++step) {
      if (!IsResolved(Word(copy + kNodeParent))) SetWord(copy + kNodeParent, self);
      copy = ResolveRef(Word(copy + twin));
    }
  }
}

// Last step after the neighbours were passed to LinkSectors, and the point where other sectors
// begin to refer to this one. A sector without data counts as success, and false comes only from a
// refused mesh.
bool CHierarchicalGraphManagerContext::FinalizeSector(CBaseSlot* added) {
  if (!SectorHasData(added)) return true;
  // The mesh comes first: until the rings close, no other sector names
  // this one, so a sector whose mesh is refused can still leave cleanly.
  if (added->GetKind() == 1 && m_handleAiMeshes && !LoadSectorMesh(added)) return false;
  // From here on, twin words in other sectors name this one, so it can only be removed through
  // UnlinkSector.
  CloseTwinRings(added);
  ResolveChildrenOfParents(added);
  if (added->GetKind() == 1) AttachSectorPathObjects(added);
  if (added->GetKind() == 0) {
    AdoptChildren(added);
    for (uint32_t i = 0; i < m_fixUpCount; ++i) {
      const CFixUp& fix = m_fixUps[i];
      // Queued parent words are written only if their sector is still in one of these two states.
      // The others are discarded when the table is emptied below.
      if (fix.slot->state == CBaseSlot::kReady || fix.slot->state == CBaseSlot::kReleased)
        SetWord(fix.address, fix.value);
    }
  }
  m_fixUpCount = 0;
  return true;
}

// The image at the end of the sector's data (its size checked when it was
// read) becomes the slot's mesh. With a parse buffer it is a mesh stream,
// parsed into that buffer; without, an in-place image used where it lies,
// or first copied into the slot's copy buffer when unstreamed data may be
// reused. False when the image is refused (the mesh is then empty).
bool CHierarchicalGraphManagerContext::LoadSectorMesh(CBaseSlot* slot) {
  bool concrete = false;
  uint32_t index = 0;
  // Slots without a mesh of their own count as success, so that linking goes on.
  if (!LocateSlot(slot, &concrete, &index) || !concrete || index >= m_meshCount) return true;
  CAiMesh* mesh = m_meshes[index];
  // The slot's previous mesh may lie in its parse buffer or its old image.
  mesh->Clear();
  const uint32_t size = slot->record->dataSize;
  // The trailer's first word is the mesh size in bytes. With a data size of 1000 and a mesh of 300
  // bytes, the image starts at 692 and ends at 992. ValidateSector has made sure that this stays
  // within the data.
  const uint32_t bytes = Word(slot->GetBuffer() + size - 8);
  // The mesh was cleared above, so a sector without one ends up empty rather than keeping its
  // predecessor's.
  if (bytes == kNoMesh) return true;
  const uint8_t* image = slot->GetBuffer() + size - 8 - bytes;
  if (m_maxAiMeshSizeKb != 0) return ParseSectorMesh(mesh, index, image, bytes);
  // An image too large for the copy buffer is used where it lies, without the copy.
  if (m_allowUnstreamedDataReuse && m_copyBuffers[index] && bytes <= m_maxAiMeshSizeReuseKb * 1024u) {
    std::memcpy(m_copyBuffers[index], image, bytes);
    image = m_copyBuffers[index];
  }
  // The in-place form is read as words where it lies.
  return reinterpret_cast<uintptr_t>(image) % 4 == 0 && mesh->LoadInPlace(image, bytes);
}

// The mesh stream is read through a memory reader over the image, every
// block the mesh takes coming from a bump allocator over the slot's parse
// buffer, the current allocator until the read ends.
bool CHierarchicalGraphManagerContext::ParseSectorMesh(CAiMesh* mesh, uint32_t index, const uint8_t* image,
                                                       uint32_t bytes) {
  // A slot without a parse buffer has its mesh refused.
  if (!m_parseBuffers[index]) return false;
  CData node;
  CSimpleMemoryReader reader(image, bytes);
  // The allocator is a local object, but the blocks it hands out lie in the slot's parse buffer
  // and stay valid after this returns. The buffer must not be reused before the mesh is cleared,
  // which LoadSectorMesh does first.
  CSimpleMemoryAllocator allocator(m_parseBuffers[index], m_maxAiMeshSizeKb * 1024u);
  CBaseAllocator* current = GetCurrentAllocator();
  SetCurrentAllocator(&allocator);
  const bool parsed = mesh->ReadFromDataInBuffer(&reader, &node);
  // Restored whether or not the read succeeded. A return before this line would leave the current
  // allocator pointing at a dead local.
  SetCurrentAllocator(current);
  return parsed;
}

// ---- unlinking

// What a child word naming a leaving node becomes: the node's nearest
// copy before it in its ring that stays, else its id, unresolved.
uint32_t CHierarchicalGraphManagerContext::ChildReplacement(CBaseSlot* leaving, uint8_t* node) const {
  // Needs the rings still intact, so UnlinkSector calls it before it opens them.
  const uint32_t twin = SectorNodeLayout(leaving).twin;
  uint32_t replacement = Word(node + kNodeId) | kUnresolved;
  CBaseSlot* copySlot = nullptr;
  uint8_t* copy = ResolveRef(Word(node + twin), &copySlot);
  for (uint32_t step = 0; copy && copy != node && step < kMaxRingSteps; ++step) {
    // The walk goes round the whole ring and keeps the last copy outside the leaving sector. In
    // the ring node, B, C the replacement becomes B and then C, the copy right before the node.
    if (copySlot != leaving) replacement = RefOf(copySlot, copy);
    copy = ResolveRef(Word(copy + twin), &copySlot);
  }
  return replacement;
}

// Rings link one way, so the predecessor is found by walking round. In A, N, B with N leaving, the
// walk starts at B, reaches A, whose twin word names N, and points it to B. The node's own twin
// word is left unchanged.
void CHierarchicalGraphManagerContext::RemoveFromTwinRing(CBaseSlot* slot, uint8_t* node) {
  const uint32_t twin = SectorNodeLayout(slot).twin;
  const uint32_t self = RefOf(slot, node);
  const uint32_t next = Word(node + twin);
  // A node outside a ring or alone in one has no predecessor to repair.
  if (!IsResolved(next) || next == self) return;
  uint8_t* previous = ResolveRef(next);
  for (uint32_t step = 0; previous && step < kMaxRingSteps; ++step) {
    if (Word(previous + twin) == self) {
      SetWord(previous + twin, next);
      return;
    }
    previous = ResolveRef(Word(previous + twin));
  }
}

// Every word of another sector that names the leaving one goes back to an
// unresolved reference (twin words: the ring closes around it), so no
// reference outlives the sector.
void CHierarchicalGraphManagerContext::UnlinkSector(CBaseSlot* leaving) {
  bool leavingConcrete = false;
  uint32_t leavingIndex = 0;
  // A sector that was never linked has nothing pointing at it, so its slot is simply freed.
  if (!SectorHasData(leaving) || !LocateSlot(leaving, &leavingConcrete, &leavingIndex)) {
    FreeSlot(leaving);
    return;
  }
  // Done while the edges are still in memory, because detaching rewrites their words.
  if (leavingConcrete) DetachSectorPathObjects(leaving);
  // Compares only the pool and the slot, so it matches a reference to whichever node of the
  // leaving sector.
  auto namesLeaving = [&](uint32_t word) {
    return IsResolved(word) && RefIsConcrete(word) == leavingConcrete && RefSlot(word) == leavingIndex;
  };
  CBasePool* pools[2] = {m_concrete, m_abstract};
  // Two passes, because child words need the rings whole to find a surviving copy. Pass 0 rewrites
  // parent and child words; pass 1 takes the nodes out of their rings and then sweeps the twin
  // words.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      for (uint32_t i = 0; i < leaving->GetNodeCount(); ++i) RemoveFromTwinRing(leaving, SectorNode(leaving, i));
    }
    for (CBasePool* pool : pools) {
      for (uint32_t s = 0; pool && s < pool->GetSlotCount(); ++s) {
        CBaseSlot* slot = pool->GetSlot(s);
        if (slot == leaving || !SectorHasData(slot)) continue;
        const CSectorNodeLayout layout = SectorNodeLayout(slot);
        for (uint32_t i = 0; i < slot->GetNodeCount(); ++i) {
          uint8_t* node = SectorNode(slot, i);
          if (pass == 1) {
            // Catches twin words that still name the leaving sector after its nodes were taken
            // out, and makes such a node a ring of one.
            if (namesLeaving(Word(node + layout.twin))) SetWord(node + layout.twin, RefOf(slot, node));
            continue;
          }
          const uint32_t parent = Word(node + kNodeParent);
          if (namesLeaving(parent)) {
            // The leaving sector still has its data here, so its nodes can be resolved and their
            // ids read. Storing the id lets ResolveParents find the node again when the sector
            // comes back.
            uint8_t* target = ResolveRef(parent);
            SetWord(node + kNodeParent, target ? (Word(target + kNodeId) | kUnresolved) : 0);
          }
          // Concrete nodes have no child word, so reading one at that offset would pick up other
          // data.
          if (slot->GetKind() != 0) continue;
          const uint32_t child = Word(node + kAbstractChild);
          if (!namesLeaving(child)) continue;
          uint8_t* target = ResolveRef(child);
          SetWord(node + kAbstractChild, target ? ChildReplacement(leaving, target) : 0);
        }
      }
    }
  }
  // The slot's mesh may lie in its image.
  if (leavingConcrete && leavingIndex < m_meshCount) m_meshes[leavingIndex]->Clear();
  // The image may be linked again from memory, and MatchTwins and ValidateSector both take 0 as
  // the state before linking.
  if (m_allowUnstreamedDataReuse) {
    const uint32_t twin = SectorNodeLayout(leaving).twin;
    for (uint32_t i = 0; i < leaving->GetNodeCount(); ++i) SetWord(SectorNode(leaving, i) + twin, 0);
  }
  // Fix-ups of a link in progress into the leaving sector are dropped.
  uint32_t kept = 0;
  // Compacts the table in place and keeps the order of the remaining entries.
  for (uint32_t i = 0; i < m_fixUpCount; ++i)
    if (m_fixUps[i].slot != leaving) m_fixUps[kept++] = m_fixUps[i];
  m_fixUpCount = kept;
  // Comes last, since the steps above still read the sector's nodes.
  FreeSlot(leaving);
}

// An edge's path-object field (bits 16-30 of its first word) names a
// profile entry, or with bit 31 the descriptor id still to bind; a field of
// 0 names nothing.
void CHierarchicalGraphManagerContext::AttachSectorPathObjects(CBaseSlot* slot) {
  // Runs for concrete sectors only, which is why the edge stride can come from the graph header.
  // Without a manager or profile entries the edge words stay as they were read.
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  if (!objects || m_profile.entryCount == 0) return;
  const uint32_t stride = Word(m_header + kHeaderEdgeStride);
  uint8_t* edges = const_cast<uint8_t*>(slot->GetEdges());
  for (uint32_t j = 0; edges && j < slot->GetEdgeCount(); ++j) {
    uint8_t* edge = edges + static_cast<uint64_t>(j) * stride;
    // For the word 0x80050003 the field is 5 and bit 31 is set, so descriptor 5 is attached. With
    // bit 31 clear the edge already names a profile entry and is skipped.
    const uint32_t field = (Word(edge + kEdgeWord) >> 16) & 0x7FFFu;
    if (field != 0 && (Word(edge + kEdgeWord) & kUnresolved)) objects->AttachToEdge(this, field, slot, edge);
  }
}

// The counterpart of AttachSectorPathObjects, run before the sector's edges go away so that no
// object stays attached to them.
void CHierarchicalGraphManagerContext::DetachSectorPathObjects(CBaseSlot* slot) {
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  if (!objects || m_profile.entryCount == 0) return;
  const uint32_t stride = Word(m_header + kHeaderEdgeStride);
  uint8_t* edges = const_cast<uint8_t*>(slot->GetEdges());
  for (uint32_t j = 0; edges && j < slot->GetEdgeCount(); ++j) {
    uint8_t* edge = edges + static_cast<uint64_t>(j) * stride;
    // Each object of the edge's chain leaves it, the head last.
    for (uint32_t guard = objects->CountPooledObjects() + 1; guard > 0; --guard) {
      const uint32_t word = Word(edge + kEdgeWord);
      if (!objects->GetEdgeObject(this, word)) break;
      objects->DetachFromEdge(this, slot, edge, 0);
      // An unchanged word means the detach made no progress, and going on would only repeat the
      // same call.
      if (Word(edge + kEdgeWord) == word) break;
    }
  }
}

}  // namespace Nav
