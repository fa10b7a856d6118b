/*
 * Gathers the items whose bounding boxes touch a sphere, a frustum or a cylinder with no vertical
 * limit. A container's setter turns tree nodes into a table of lists and fills one parameter
 * block; Execute passes that block to RunQuadTreeItemCheck, which walks the lists, optionally
 * narrows them by flag, tests each remaining box and writes passing item pointers to the caller's
 * array. The table holds pointers into the caller's vectors, so these and the result array must
 * stay in place until the job is done.
 */
#include "libs/multithreading/quadtreejobs.h"

#include <cstring>
#include <new>

#include "libs/adapter/halffloat.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/jobtransfer.h"

namespace {

const int32_t kScratchEntries = 2048;
const int32_t kScratchAlignment = 128;

// Distance from value to the interval lo..hi, zero inside it: 12 against 0..10 gives 2. A NaN
// value fails both comparisons and also gives zero.
float OutsideAmount(float value, float lo, float hi) {
  if (value < lo) return lo - value;
  if (value > hi) return value - hi;
  return 0.0f;
}

// Compares the squared distance from the centre to the nearest point of the box with the squared
// radius, which needs no square root. Touching counts: for a box of 0..10 on each axis, centre
// (13, 14, 5) and radius 5, 9 + 16 + 0 <= 25 passes.
bool SpherePasses(const AABB& box, const Vector4& sphere) {
  const float dx = OutsideAmount(sphere.x, box.min.x, box.max.x);
  const float dy = OutsideAmount(sphere.y, box.min.y, box.max.y);
  const float dz = OutsideAmount(sphere.z, box.min.z, box.max.z);
  return dx * dx + dy * dy + dz * dz <= sphere.w * sphere.w;
}

// Leaving y out of the sum is what makes the cylinder infinite in height.
bool CylinderPasses(const AABB& box, const Vector4& cylinder) {
  const float dx = OutsideAmount(cylinder.x, box.min.x, box.max.x);
  const float dz = OutsideAmount(cylinder.z, box.min.z, box.max.z);
  return dx * dx + dz * dz <= cylinder.w * cylinder.w;
}

bool FrustumPasses(const AABB& box, const QuadTreeItemEntry& entry, const QuadTreeQueryParameters& p) {
  // The scale stretches or shrinks view distances: with 0.5, an item whose limit is 100 is kept up
  // to a real distance of 200.
  const float distance = box.DistanceToPoint(p.frustum.position) * p.distanceScale;
  // A NaN distance compares false and never drops the item here.
  if (HalfToFloat(entry.maxViewDistance) < distance) return false;
  // A box that is only partly inside the frustum passes too.
  return p.frustum.ClassifyAABB(box) != VolumeClass::Outside;
}

bool BoxPasses(const AABB& box, const QuadTreeItemEntry& entry, const QuadTreeQueryParameters& p) {
  switch (p.shape) {
    case kQuadTreeSphere: return SpherePasses(box, p.sphere);
    case kQuadTreeFrustum: return FrustumPasses(box, entry, p);
    // Only the cylinder gets here, since RunQuadTreeItemCheck rejects shape values outside the
    // enum. Its centre and radius share the sphere field.
    default: return CylinderPasses(box, p.sphere);
  }
}

QuadTreeItemEntry* AllocateScratch(int32_t entries) {
  return static_cast<QuadTreeItemEntry*>(
      TrackedAllocAligned(kJobContainerMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                          entries * static_cast<int32_t>(sizeof(QuadTreeItemEntry)), kScratchAlignment));
}

void FetchBox(AABB* slot, const QuadTreeItemEntry& entry, int32_t boxOffset) {
  DmaGetCopy(slot, static_cast<const char*>(entry.item) + boxOffset, sizeof(AABB));
}

}  // namespace

int32_t RunQuadTreeItemCheck(const QuadTreeQueryParameters& p) {
  if (p.shape < kQuadTreeSphere || p.shape > kQuadTreeInfiniteCylinder) return 0;
  if (p.listCount <= 0) return 0;
  int32_t scratchCapacity = kScratchEntries;
  QuadTreeItemEntry* scratch = AllocateScratch(scratchCapacity);
  if (scratch == nullptr) return 0;

  // For the frustum the value 2 has no effect, because preFilter stays false for that shape.
  const uint8_t preFilterBit = p.shape == kQuadTreeSphere ? 1 : 2;
  const bool preFilter = (p.shape == kQuadTreeSphere && p.spherePreFilter) ||
                         (p.shape == kQuadTreeInfiniteCylinder && p.cylinderPreFilter);
  int32_t resultCount = 0;
  // Without room for a single result the loop never starts, so the store below can write before it
  // checks the capacity.
  bool full = p.resultCapacity <= 0;
  for (int32_t list = 0; list < p.listCount && !full; ++list) {
    const QuadTreeListRef& ref = p.lists[list];
    if (ref.count <= 0 || ref.entries == nullptr) continue;
    const QuadTreeItemEntry* candidates = static_cast<const QuadTreeItemEntry*>(
        DmaGet(ref.entries, ref.count * sizeof(QuadTreeItemEntry)));
    int32_t candidateCount = ref.count;
    if (preFilter) {
      // Every entry may carry the flag, so the scratch must hold the whole list. A list of 3000
      // replaces the 2048-entry block, and a later one of 2500 reuses the larger block.
      if (ref.count > scratchCapacity) {
        QuadTreeItemEntry* larger = AllocateScratch(ref.count);
        // The old block is still held here, so the free after the loop stays valid and the results
        // found so far are returned.
        if (larger == nullptr) break;
        FreeAlignedMem(scratch);
        scratch = larger;
        scratchCapacity = ref.count;
      }
      candidateCount = 0;
      for (int32_t i = 0; i < ref.count; ++i) {
        if (candidates[i].flags & preFilterBit) scratch[candidateCount++] = candidates[i];
      }
      candidates = scratch;
    }
    // The fetch of candidates[0] below needs at least one entry, and the filter may have removed
    // them all.
    if (candidateCount == 0) continue;

    // Two box slots: the next candidate's box is fetched before the current
    // one is tested.
    AABB boxes[2];
    FetchBox(&boxes[0], candidates[0], p.boxOffset);
    for (int32_t k = 0; k < candidateCount; ++k) {
      // At k = 1 the box of candidate 2 goes into slot 0, whose box was tested at k = 0, while
      // slot 1 is tested now.
      if (k + 1 < candidateCount) FetchBox(&boxes[(k + 1) & 1], candidates[k + 1], p.boxOffset);
      if (!BoxPasses(boxes[k & 1], candidates[k], p)) continue;
      // Results keep list order, and an item present in two lists is written twice.
      p.results[resultCount++] = candidates[k].item;
      if (resultCount >= p.resultCapacity) {
        full = true;
        break;
      }
    }
  }
  FreeAlignedMem(scratch);
  return resultCount;
}

QuadTreeItemCheckBaseJobContainer::QuadTreeItemCheckBaseJobContainer(int32_t shape)
    : m_lists(kQuadTreeJobMemoryCategory, ALLOCATOR_DEFAULT), m_shape(shape) {
  m_resultCount = static_cast<int32_t*>(TrackedAlloc(kQuadTreeJobMemoryCategory, __FILE__, __LINE__,
                                                      ALLOCATOR_DEFAULT, sizeof(int32_t)));
  *m_resultCount = 0;
  // The object is built in tracked raw storage, so the destructor must destroy it explicitly and
  // then free the block.
  m_parameters = new (TrackedNew(sizeof(QuadTreeQueryParameters), kQuadTreeJobMemoryCategory, __FILE__,
                                 __LINE__, ALLOCATOR_DEFAULT)) QuadTreeQueryParameters();
  m_parameters->shape = shape;
  m_parameters->listCount = 0;
  m_parameters->lists = nullptr;
  m_parameters->resultCapacity = 0;
  m_parameters->results = nullptr;
}

QuadTreeItemCheckBaseJobContainer::~QuadTreeItemCheckBaseJobContainer() {
  // A running job still uses the parameters, the list table and the count, so none may be freed
  // before it ends.
  Wait();
  m_parameters->~QuadTreeQueryParameters();
  FreeMem(m_parameters);
  FreeMem(m_resultCount);
}

void QuadTreeItemCheckBaseJobContainer::Execute() {
  const QuadTreeQueryParameters* parameters =
      static_cast<const QuadTreeQueryParameters*>(DmaGet(m_input, m_inputSize));
  int32_t* resultCount = static_cast<int32_t*>(m_output);
  *resultCount = RunQuadTreeItemCheck(*parameters);
  DmaPut(m_output, m_outputSize, resultCount);
  // Comes last: once the job is marked done, the owner may read the count or destroy this
  // container.
  SetDone();
}

void QuadTreeItemCheckBaseJobContainer::SetCommon(const vec<int16_t>& nodeIndices, int32_t boxOffset,
                                                  const vec<QuadTreeItemEntry>* nodes, int32_t nodeCount,
                                                  const vec<QuadTreeItemEntry>& extra, void** results,
                                                  int32_t resultCapacity) {
  // One slot per node index plus one for the extra list: indices {4, 9} give three lists.
  const int32_t listCount = nodeIndices.Count() + 1;
  if (!m_lists.Resize(listCount)) {
    // Without room for the table the query runs over no list at all.
    m_parameters->listCount = 0;
    return;
  }
  for (int32_t i = 0; i < nodeIndices.Count(); ++i) {
    const int32_t node = nodeIndices[i];
    if (node < 0 || node >= nodeCount || nodes == nullptr) {
      // A bad index keeps its slot as an empty list, which the query skips, so slot i still
      // matches nodeIndices[i].
      m_lists[i].count = 0;
      m_lists[i].entries = nullptr;
      continue;
    }
    m_lists[i].count = nodes[node].Count();
    m_lists[i].entries = nodes[node].Count() > 0 ? &nodes[node][0] : nullptr;
  }
  m_lists[listCount - 1].count = extra.Count();
  m_lists[listCount - 1].entries = extra.Count() > 0 ? &extra[0] : nullptr;

  m_parameters->boxOffset = boxOffset;
  m_parameters->listCount = listCount;
  m_parameters->lists = &m_lists[0];
  m_parameters->results = results;
  m_parameters->resultCapacity = resultCapacity;
  m_parameters->shape = m_shape;
  // Clears what an earlier setup left behind. The setters therefore call SetCommon first and store
  // their own filter flag or distance scale afterwards.
  m_parameters->spherePreFilter = 0;
  m_parameters->cylinderPreFilter = 0;
  m_parameters->distanceScale = 1.0f;
}

void QuadTreeItemCheckSphereJobContainer::SetSphereData(const Vector4& sphere, bool preFilter,
                                                        const vec<int16_t>& nodeIndices, int32_t boxOffset,
                                                        const vec<QuadTreeItemEntry>* nodes, int32_t nodeCount,
                                                        const vec<QuadTreeItemEntry>& extra, void** results,
                                                        int32_t resultCapacity) {
  SetCommon(nodeIndices, boxOffset, nodes, nodeCount, extra, results, resultCapacity);
  m_parameters->sphere = sphere;
  m_parameters->spherePreFilter = preFilter ? 1 : 0;
  SetJobData(m_parameters, sizeof(QuadTreeQueryParameters), m_resultCount, sizeof(int32_t));
}

void QuadTreeItemCheckFrustumJobContainer::SetFrustumData(const Frustum& frustum, float distanceScale,
                                                          const vec<int16_t>& nodeIndices, int32_t boxOffset,
                                                          const vec<QuadTreeItemEntry>* nodes,
                                                          int32_t nodeCount,
                                                          const vec<QuadTreeItemEntry>& extra, void** results,
                                                          int32_t resultCapacity) {
  // Both pre-filter flags stay 0, so every listed item gets the distance and frustum tests.
  SetCommon(nodeIndices, boxOffset, nodes, nodeCount, extra, results, resultCapacity);
  m_parameters->frustum = frustum;
  m_parameters->distanceScale = distanceScale;
  SetJobData(m_parameters, sizeof(QuadTreeQueryParameters), m_resultCount, sizeof(int32_t));
}

void QuadTreeItemCheckInfiniteCylinderJobContainer::SetCylinderData(
    const Vector4& centreRadius, bool preFilter, const vec<int16_t>& nodeIndices, int32_t boxOffset,
    const vec<QuadTreeItemEntry>* nodes, int32_t nodeCount, const vec<QuadTreeItemEntry>& extra,
    void** results, int32_t resultCapacity) {
  SetCommon(nodeIndices, boxOffset, nodes, nodeCount, extra, results, resultCapacity);
  // The y component is carried along but does not affect the test.
  m_parameters->sphere = centreRadius;
  m_parameters->cylinderPreFilter = preFilter ? 1 : 0;
  SetJobData(m_parameters, sizeof(QuadTreeQueryParameters), m_resultCount, sizeof(int32_t));
}
