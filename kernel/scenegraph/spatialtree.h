#pragma once
// A fixed-depth quad tree over the scene's area in x and z, never cut in y.
// Items are filed into the deepest cell that contains their world box and
// whose capacity (20 x 2^height metres) still covers their view distance;
// items outside the root cell go to the outside list.
//
// Cells of all levels sit in one array, root first, level after level: the
// children of cell i are 4i + 1 .. 4i + 4, its parent (i + 3) / 4 - 1.
// A cell's word: low byte the height (levels below it, 0 at a leaf), bit 8
// occupied (the cell or a cell below it holds an entry).
//
// Item requirements: GetSpatialTreeIndex / SetSpatialTreeIndex (int16_t:
// -1 not in the tree, -2 outside, else the cell), GetWorldBounds,
// GetClampedMaxViewDistance, CastsShadow, HasPivotMeshData and, for Submit,
// SubmitRenderInstances (query, force). A query for Submit answers
// RejectsBox (box) and StopsSubmitting () (a first-hit query with a result).
#include <cstdint>

#include <cstddef>

#include "libs/adapter/halffloat.h"
#include "libs/multithreading/quadtreejobs.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"

const int kSpatialTreeMaxLevels = 7;
const int16_t kSpatialTreeNone = -1;
const int16_t kSpatialTreeOutside = -2;

struct SpatialTreeCell {
  enum { HEIGHT_MASK = 0xFF, OCCUPIED = 1u << 8 };
  AABB box;
  uint32_t word;

  int GetHeight() const { return static_cast<int>(word & HEIGHT_MASK); }
  bool IsOccupied() const { return (word & OCCUPIED) != 0; }
};

template <class T>
struct SpatialTreeEntry {
  static constexpr uint32_t FLAG_CASTS_SHADOW = 1u << 0;
  static constexpr uint32_t FLAG_PIVOT_MESH_DATA = 1u << 1;
  T* item;
  uint16_t viewDistance;  // half float
  uint32_t flags;
};

// Capacity of a cell of the given height in metres.
inline float SpatialTreeCapacity(int height) { return 20.0f * static_cast<float>(1 << height); }

// True when the sphere (centre, radius) touches the box.
inline bool SphereTouchesBox(const Vector& centre, float radius, const AABB& box) {
  float distanceSq = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float c = centre[axis];
    float d = 0.0f;
    if (c < box.min[axis])
      d = box.min[axis] - c;
    else if (c > box.max[axis])
      d = c - box.max[axis];
    distanceSq += d * d;
  }
  return distanceSq <= radius * radius;
}

template <class T>
class SpatialTree {
public:
  typedef SpatialTreeEntry<T> Entry;

  SpatialTree() : m_cells(nullptr), m_buckets(nullptr), m_levels(0), m_cellCount(0) {}
  ~SpatialTree() {
    for (int i = 0; i < m_slots.Count(); ++i) delete m_slots[i].job;
    Destroy();
  }
  SpatialTree(const SpatialTree&) = delete;
  SpatialTree& operator=(const SpatialTree&) = delete;

  // A request of 8 or more levels builds 7.
  void Create(const AABB& box, int levels) {
    Destroy();
    m_levels = levels < 8 ? (levels < 1 ? 1 : levels) : kSpatialTreeMaxLevels;
    m_cellCount = CellsOfLevels(m_levels);
    m_cells = new SpatialTreeCell[m_cellCount];
    m_buckets = new vec<Entry>[m_cellCount];
    m_cells[0].box = box;
    m_cells[0].word = static_cast<uint32_t>(m_levels - 1);
    for (int i = 1; i < m_cellCount; ++i) BuildCell(i);
    const Vector4 size = box.max - box.min;
    FormLogLine("[SpatialTree] %s::Create tree of size: (%.2f, %.2f, %.2f). NumLevels = %i", "",
                static_cast<double>(size.x), static_cast<double>(size.y), static_cast<double>(size.z), m_levels);
  }

  // Every item gets index -1; the cells and buckets go.
  void Destroy() {
    for (int i = 0; i < m_outside.Count(); ++i) m_outside[i].item->SetSpatialTreeIndex(kSpatialTreeNone);
    m_outside.Clear();
    for (int c = 0; c < m_cellCount; ++c)
      for (int i = 0; i < m_buckets[c].Count(); ++i) m_buckets[c][i].item->SetSpatialTreeIndex(kSpatialTreeNone);
    delete[] m_cells;
    delete[] m_buckets;
    m_cells = nullptr;
    m_buckets = nullptr;
    m_cellCount = 0;
  }

  void Insert(T* item) {
    const AABB& box = item->GetWorldBounds();
    if (m_cellCount > 0 && m_cells[0].box.ContainsBox(box)) {
      const int cell = Descend(0, box, item->GetClampedMaxViewDistance());
      AddEntry(cell, item);
      item->SetSpatialTreeIndex(static_cast<int16_t>(cell));
    } else {
      m_outside.PushBack(MakeEntry(item));
      item->SetSpatialTreeIndex(kSpatialTreeOutside);
    }
  }

  void Update(T* item) {
    const int index = item->GetSpatialTreeIndex();
    if (index == kSpatialTreeNone) return;
    const AABB& box = item->GetWorldBounds();
    const float distance = item->GetClampedMaxViewDistance();
    int target;
    if (index >= 0 && m_cells[index].box.ContainsBox(box) &&
        SpatialTreeCapacity(m_cells[index].GetHeight()) >= distance) {
      if (IsLeaf(index)) {
        RefreshEntry(index, item);
        return;
      }
      target = Descend(index, box, distance);
    } else {
      target = FromRoot(box, distance);
    }
    if (target == index) {
      RefreshEntry(index, item);
      return;
    }
    Remove(item);
    if (target == kSpatialTreeOutside) {
      m_outside.PushBack(MakeEntry(item));
    } else {
      AddEntry(target, item);
    }
    item->SetSpatialTreeIndex(static_cast<int16_t>(target));
  }

  void Remove(T* item) {
    const int index = item->GetSpatialTreeIndex();
    if (index == kSpatialTreeOutside) {
      RemoveFirst(m_outside, item);
    } else if (index >= 0 && index < m_cellCount) {
      RemoveFirst(m_buckets[index], item);
      ClearMarksFrom(index);
    }
    item->SetSpatialTreeIndex(kSpatialTreeNone);
  }

  template <class Query>
  void Submit(Query& query, bool force) {
    for (int i = 0; i < m_outside.Count(); ++i) {
      m_outside[i].item->SubmitRenderInstances(query, force);
      if (query.StopsSubmitting()) return;
    }
    if (m_cellCount == 0) return;
    m_stack.Clear();
    m_stack.PushBack(0);
    while (m_stack.Count() > 0) {
      const int cell = PopCell();
      if (!m_cells[cell].IsOccupied() || query.RejectsBox(m_cells[cell].box)) continue;
      const vec<Entry>& bucket = m_buckets[cell];
      for (int i = 0; i < bucket.Count(); ++i) {
        bucket[i].item->SubmitRenderInstances(query, force);
        if (query.StopsSubmitting()) break;
      }
      PushChildren(cell);
    }
  }

  void QuerySphere(const Vector& centre, float radius, bool castersOnly, vec<T*>& out) {
    for (int i = 0; i < m_outside.Count(); ++i)
      if (Matches(m_outside[i], centre, radius, castersOnly)) out.PushBack(m_outside[i].item);
    if (m_cellCount == 0) return;
    m_noted.Clear();
    m_stack.Clear();
    m_stack.PushBack(0);
    while (m_stack.Count() > 0) {
      const int cell = PopCell();
      if (!m_cells[cell].IsOccupied() || !SphereTouchesBox(centre, radius, m_cells[cell].box)) continue;
      if (m_buckets[cell].Count() > 0) m_noted.PushBack(cell);
      PushChildren(cell);
    }
    for (int n = 0; n < m_noted.Count(); ++n) {
      const vec<Entry>& bucket = m_buckets[m_noted[n]];
      for (int i = 0; i < bucket.Count(); ++i)
        if (Matches(bucket[i], centre, radius, castersOnly)) out.PushBack(bucket[i].item);
    }
  }

  // Outside first, then the cells in walk order.
  void CollectAll(vec<T*>& out) {
    for (int i = 0; i < m_outside.Count(); ++i) out.PushBack(m_outside[i].item);
    if (m_cellCount == 0) return;
    m_stack.Clear();
    m_stack.PushBack(0);
    while (m_stack.Count() > 0) {
      const int cell = PopCell();
      for (int i = 0; i < m_buckets[cell].Count(); ++i) out.PushBack(m_buckets[cell][i].item);
      PushChildren(cell);
    }
  }

  void Rebuild(const AABB& box) {
    vec<T*> items;
    CollectAll(items);
    const int levels = m_levels;
    Destroy();
    Create(box, levels);
    for (int i = 0; i < items.Count(); ++i) {
      items[i]->SetSpatialTreeIndex(kSpatialTreeNone);
      Insert(items[i]);
    }
  }

  // --- Queries in jobs. The buckets go to the job as they are (an entry is
  // a job's item entry), so the tree must not change until the wait.

  // Starts testing the items of every cell the walk keeps, and the outside
  // items, against the frustum in a job; at most capacity results. Returns
  // the query's slot for WaitQuery.
  int QueryFrustumAsync(const Frustum& frustum, float scale, T** results, int capacity) {
    WalkFrustum(frustum, scale);
    const int slot = TakeSlot(kQuadTreeFrustum);
    QuadTreeItemCheckFrustumJobContainer* job = static_cast<QuadTreeItemCheckFrustumJobContainer*>(m_slots[slot].job);
    job->SetFrustumData(frustum, scale, NotedCells(), BoxOffset(), JobBuckets(), m_cellCount, JobOutside(),
                        reinterpret_cast<void**>(results), capacity);
    Scheduler::GetInstance()->Submit(job);
    return slot;
  }

  // The same over a sphere (centre and radius); castersOnly keeps the items
  // that cast shadows.
  int QuerySphereAsync(const Vector4& sphere, bool castersOnly, T** results, int capacity) {
    const Vector centre(sphere.x, sphere.y, sphere.z);
    m_noted.Clear();
    if (m_cellCount > 0) {
      m_stack.Clear();
      m_stack.PushBack(0);
      while (m_stack.Count() > 0) {
        const int cell = PopCell();
        if (!m_cells[cell].IsOccupied() || !SphereTouchesBox(centre, sphere.w, m_cells[cell].box)) continue;
        if (m_buckets[cell].Count() > 0) m_noted.PushBack(cell);
        PushChildren(cell);
      }
    }
    const int slot = TakeSlot(kQuadTreeSphere);
    QuadTreeItemCheckSphereJobContainer* job = static_cast<QuadTreeItemCheckSphereJobContainer*>(m_slots[slot].job);
    job->SetSphereData(sphere, castersOnly, NotedCells(), BoxOffset(), JobBuckets(), m_cellCount, JobOutside(),
                       reinterpret_cast<void**>(results), capacity);
    Scheduler::GetInstance()->Submit(job);
    return slot;
  }

  // The sphere query of every item (casters or not) whose world box meets
  // the sphere, at most capacity of them into results, started in a job;
  // the handle goes to WaitSphereQuery.
  int BeginSphereQuery(const Vector& centre, float radius, T** results, int capacity) {
    return QuerySphereAsync(Vector4(centre.x, centre.y, centre.z, radius), false, results, capacity);
  }
  // The number of results of the query; 0 for a handle of no query.
  int WaitSphereQuery(int handle) { return WaitQuery(handle); }

  // Waits for the query of the slot and frees the slot; the number of
  // results (0 for a slot not in use).
  int WaitQuery(int slot) {
    if (slot < 0 || slot >= m_slots.Count() || !m_slots[slot].busy) return 0;
    QuadTreeItemCheckBaseJobContainer* job = m_slots[slot].job;
    job->Wait();
    m_slots[slot].busy = false;
    --m_outstanding;
    return job->GetResultCount();
  }
  int GetOutstandingQueries() const { return m_outstanding; }

  // The frustum query at once: the outside items first, then the items of
  // the cells the walk keeps.
  void QueryFrustum(const Frustum& frustum, float scale, vec<T*>& out) {
    for (int i = 0; i < m_outside.Count(); ++i)
      if (FrustumKeeps(m_outside[i], frustum, scale)) out.PushBack(m_outside[i].item);
    WalkFrustum(frustum, scale);
    for (int n = 0; n < m_noted.Count(); ++n) {
      const vec<Entry>& bucket = m_buckets[m_noted[n]];
      for (int i = 0; i < bucket.Count(); ++i)
        if (FrustumKeeps(bucket[i], frustum, scale)) out.PushBack(bucket[i].item);
    }
  }

  // The items whose world box the convex volume does not have outside: the
  // outside items first, then the items of the cells it touches.
  void QueryPlaneList(const PlaneList& volume, vec<T*>& out) {
    for (int i = 0; i < m_outside.Count(); ++i)
      if (volume.ClassifyAABB(m_outside[i].item->GetWorldBounds()) != VolumeClass::Outside)
        out.PushBack(m_outside[i].item);
    if (m_cellCount == 0) return;
    m_stack.Clear();
    m_stack.PushBack(0);
    while (m_stack.Count() > 0) {
      const int cell = PopCell();
      if (!m_cells[cell].IsOccupied() || volume.ClassifyAABB(m_cells[cell].box) == VolumeClass::Outside) continue;
      const vec<Entry>& bucket = m_buckets[cell];
      for (int i = 0; i < bucket.Count(); ++i)
        if (volume.ClassifyAABB(bucket[i].item->GetWorldBounds()) != VolumeClass::Outside)
          out.PushBack(bucket[i].item);
      PushChildren(cell);
    }
  }

  // Volume queries of other subsystems: every item of the cells the last
  // walk kept whose world box passes test.TestAABB(box) is appended.
  template <class Test>
  void TestNodeItemsAgainst(Test& test, vec<T*>& out) {
    for (int n = 0; n < m_noted.Count(); ++n) {
      const vec<Entry>& bucket = m_buckets[m_noted[n]];
      for (int i = 0; i < bucket.Count(); ++i)
        if (test.TestAABB(bucket[i].item->GetWorldBounds())) out.PushBack(bucket[i].item);
    }
  }

  // --- Inspection.
  int GetLevels() const { return m_levels; }
  int GetCellCount() const { return m_cellCount; }
  const SpatialTreeCell& GetCell(int i) const { return m_cells[i]; }
  const vec<Entry>& GetBucket(int i) const { return m_buckets[i]; }
  const vec<Entry>& GetOutside() const { return m_outside; }
  bool IsLeaf(int i) const { return i >= CellsOfLevels(m_levels - 1); }
  static int GetParentIndex(int i) { return (i + 3) / 4 - 1; }
  // 0 at the root.
  static int GetLevel(int i) {
    int level = -1;
    int count = 1;
    while (i >= 0) {
      i -= count;
      count *= 4;
      ++level;
    }
    return level;
  }
  static int CellsOfLevels(int levels) { return ((1 << (2 * levels)) - 1) / 3; }

private:
  void BuildCell(int i) {
    const AABB& p = m_cells[GetParentIndex(i)].box;
    const Vector4 h = (p.max - p.min) * 0.5f;
    AABB box = p;
    switch ((i - 1) % 4) {
      case 0: box.max.x = p.max.x - h.x; box.min.z = p.min.z + h.z; break;
      case 1: box.min.x = p.min.x + h.x; box.min.z = p.min.z + h.z; break;
      case 2: box.max.x = p.max.x - h.x; box.max.z = p.max.z - h.z; break;
      default: box.min.x = p.min.x + h.x; box.max.z = p.max.z - h.z; break;
    }
    m_cells[i].box = box;
    m_cells[i].word = static_cast<uint32_t>(m_levels - 1 - GetLevel(i));
  }

  int Descend(int start, const AABB& box, float distance) const {
    int c = start;
    for (;;) {
      if (IsLeaf(c)) return c;
      if (SpatialTreeCapacity(m_cells[c].GetHeight() - 1) < distance) return c;
      int next = -1;
      for (int k = 1; k <= 4; ++k) {
        if (m_cells[4 * c + k].box.ContainsBox(box)) {
          next = 4 * c + k;
          break;
        }
      }
      if (next < 0) return c;
      c = next;
    }
  }

  int FromRoot(const AABB& box, float distance) const {
    if (m_cellCount > 0 && m_cells[0].box.ContainsBox(box)) return Descend(0, box, distance);
    return kSpatialTreeOutside;
  }

  static Entry MakeEntry(T* item) {
    Entry entry;
    entry.item = item;
    FillEntry(entry);
    return entry;
  }

  static void FillEntry(Entry& entry) {
    FloatToHalf(&entry.viewDistance, entry.item->GetClampedMaxViewDistance());
    entry.flags = (entry.item->CastsShadow() ? Entry::FLAG_CASTS_SHADOW : 0u) |
                  (entry.item->HasPivotMeshData() ? Entry::FLAG_PIVOT_MESH_DATA : 0u);
  }

  void AddEntry(int cell, T* item) {
    m_buckets[cell].PushBack(MakeEntry(item));
    for (int c = cell; c >= 0 && !m_cells[c].IsOccupied(); c = GetParentIndex(c))
      m_cells[c].word |= SpatialTreeCell::OCCUPIED;
  }

  void RefreshEntry(int cell, T* item) {
    vec<Entry>& bucket = cell == kSpatialTreeOutside ? m_outside : m_buckets[cell];
    for (int i = 0; i < bucket.Count(); ++i) {
      if (bucket[i].item == item) {
        FillEntry(bucket[i]);
        return;
      }
    }
  }

  static void RemoveFirst(vec<Entry>& bucket, T* item) {
    for (int i = 0; i < bucket.Count(); ++i) {
      if (bucket[i].item == item) {
        bucket.Erase(i);
        return;
      }
    }
  }

  void ClearMarksFrom(int cell) {
    for (int c = cell; c >= 0; c = GetParentIndex(c)) {
      if (m_buckets[c].Count() > 0) return;
      if (!IsLeaf(c))
        for (int k = 1; k <= 4; ++k)
          if (m_cells[4 * c + k].IsOccupied()) return;
      m_cells[c].word &= ~static_cast<uint32_t>(SpatialTreeCell::OCCUPIED);
    }
  }

  int PopCell() {
    const int cell = m_stack.Back();
    m_stack.Resize(m_stack.Count() - 1);
    return cell;
  }

  void PushChildren(int cell) {
    if (IsLeaf(cell)) return;
    for (int k = 1; k <= 4; ++k) m_stack.PushBack(4 * cell + k);
  }

  static bool Matches(const Entry& entry, const Vector& centre, float radius, bool castersOnly) {
    if (castersOnly && !(entry.flags & Entry::FLAG_CASTS_SHADOW)) return false;
    return SphereTouchesBox(centre, radius, entry.item->GetWorldBounds());
  }

  struct QuerySlot {
    QuadTreeItemCheckBaseJobContainer* job;
    int shape;
    bool busy;
  };

  // Keeps the occupied cells inside the frustum whose capacity reaches the
  // scaled distance from the eye; notes those with entries.
  void WalkFrustum(const Frustum& frustum, float scale) {
    m_noted.Clear();
    if (m_cellCount == 0) return;
    m_stack.Clear();
    m_stack.PushBack(0);
    while (m_stack.Count() > 0) {
      const int cell = PopCell();
      const SpatialTreeCell& c = m_cells[cell];
      if (!c.IsOccupied()) continue;
      if (SpatialTreeCapacity(c.GetHeight()) < c.box.DistanceToPoint(frustum.position) * scale) continue;
      if (frustum.ClassifyAABB(c.box) == VolumeClass::Outside) continue;
      if (m_buckets[cell].Count() > 0) m_noted.PushBack(cell);
      PushChildren(cell);
    }
  }

  static bool FrustumKeeps(const Entry& entry, const Frustum& frustum, float scale) {
    const AABB& box = entry.item->GetWorldBounds();
    if (HalfToFloat(entry.viewDistance) < box.DistanceToPoint(frustum.position) * scale) return false;
    return frustum.ClassifyAABB(box) != VolumeClass::Outside;
  }

  int TakeSlot(int shape) {
    ++m_outstanding;
    for (int i = 0; i < m_slots.Count(); ++i) {
      if (!m_slots[i].busy && m_slots[i].shape == shape) {
        m_slots[i].busy = true;
        return i;
      }
    }
    QuerySlot slot;
    slot.shape = shape;
    slot.busy = true;
    if (shape == kQuadTreeFrustum)
      slot.job = new QuadTreeItemCheckFrustumJobContainer();
    else
      slot.job = new QuadTreeItemCheckSphereJobContainer();
    m_slots.PushBack(slot);
    return m_slots.Count() - 1;
  }

  const vec<int16_t>& NotedCells() {
    m_notedCells.Clear();
    for (int n = 0; n < m_noted.Count(); ++n) m_notedCells.PushBack(static_cast<int16_t>(m_noted[n]));
    return m_notedCells;
  }

  // The item's world box as the job finds it: at this offset from the item.
  int32_t BoxOffset() const {
    const Entry* any = m_outside.Count() > 0 ? &m_outside[0] : nullptr;
    for (int n = 0; !any && n < m_noted.Count(); ++n) any = &m_buckets[m_noted[n]][0];
    if (!any) return 0;
    return static_cast<int32_t>(reinterpret_cast<const char*>(&any->item->GetWorldBounds()) -
                                reinterpret_cast<const char*>(any->item));
  }

  // The tree's entries are the jobs' item entries: 16 bytes, flags at 12.
  static_assert(sizeof(Entry) == sizeof(QuadTreeItemEntry), "tree entries are job item entries");
  static_assert(offsetof(Entry, flags) == offsetof(QuadTreeItemEntry, flags), "flags where the job reads them");
  static_assert(offsetof(Entry, viewDistance) == offsetof(QuadTreeItemEntry, maxViewDistance), "view distance");
  const vec<QuadTreeItemEntry>* JobBuckets() const { return reinterpret_cast<const vec<QuadTreeItemEntry>*>(m_buckets); }
  const vec<QuadTreeItemEntry>& JobOutside() const { return reinterpret_cast<const vec<QuadTreeItemEntry>&>(m_outside); }

  SpatialTreeCell* m_cells;
  vec<Entry>* m_buckets;
  int m_levels;
  int m_cellCount;
  vec<Entry> m_outside;
  // Walk lists, reused across calls.
  vec<int> m_stack;
  vec<int> m_noted;
  vec<int16_t> m_notedCells;
  vec<QuerySlot> m_slots;
  int m_outstanding = 0;
};
