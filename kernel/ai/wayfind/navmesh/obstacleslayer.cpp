/*
 * Keeps obstacle outlines projected onto the local maps of registered meshes, so that a query
 * tests just the obstacles touching its local map. All projections share one table: each mesh owns
 * one contiguous range sorted by local map address, and the free runs between ranges are kept in
 * table order. Init builds the lists and the table, AddMesh and AddObstacleRecord fill them, and
 * Update projects records in a round robin under a budget. Every table entry in a range has a
 * matching pair in its obstacle record, and both change together. When they are found to disagree,
 * all projections are dropped and rebuilt by later updates.
 */
#include "kernel/ai/wayfind/navmesh/obstacleslayer.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/planetests.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/aimeshaccessor.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"

namespace Nav {

// Local maps are ordered by identity within a mesh's range.
static bool LocalMapBefore(const CAiMesh::CLocalMap* a, const CAiMesh::CLocalMap* b) {
  // Compared as integers because the language does not define an order between pointers to
  // unrelated objects.
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// Both ends belong to the run, so [4, 4] has size 1.
static uint32_t RunSize(const CObstaclesLayer::CUInt32Pair& run) { return run.last - run.first + 1; }

CObstaclesLayer::CObstaclesLayer(const char* name)
    : CAiMeshLayer(name),
      m_meshAccessors(nullptr),
      m_obstaclesAccessors(nullptr),
      m_meshes(nullptr),
      m_obstacles(nullptr),
      m_freeRanges(nullptr),
      m_table(nullptr),
      m_maxProjections(-1),
      m_maxProjectionsPerFrame(kDefaultProjectionsPerFrame),
      m_roundRobin(nullptr),
      m_pending(nullptr),
      m_cursorLocalMap(nullptr),
      m_cursorMesh(nullptr),
      m_cursorIndex(-1),
      m_cursorFound(-1),
      m_cursorDirection(0) {}

// The accessor lists hold plain pointers, so the accessors are deleted before their lists.
// m_pending points into the cells of m_meshes and owns nothing.
CObstaclesLayer::~CObstaclesLayer() {
  if (m_meshAccessors)
    for (auto it = m_meshAccessors->Begin(); !it.IsEnd(); ++it) delete *it;
  if (m_obstaclesAccessors)
    for (auto it = m_obstaclesAccessors->Begin(); !it.IsEnd(); ++it) delete *it;
  delete m_meshAccessors;
  delete m_obstaclesAccessors;
  delete m_meshes;
  delete m_obstacles;
  Free(m_table);
  delete m_freeRanges;
  delete m_pending;
}

CAiMeshLayer* CObstaclesLayer::Create(const char* name) { return new CObstaclesLayer(name); }

const CAiMeshLayerClass* CObstaclesLayer::GetClass() const { return &g_CObstaclesLayerRecord; }

// ---- configuration

bool CObstaclesLayer::Init(CData* node) {
  uint32_t meshAccessors = 0, obstaclesAccessors = 0;
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i) {
    const char* key = node->GetChild(i)->GetKey();
    if (KeysEqual(key, "AiMeshAccessor")) ++meshAccessors;
    if (KeysEqual(key, "ObstaclesAccessor")) ++obstaclesAccessors;
  }
  // The lists are sized by counting the children first, and before the base Init gets the node,
  // because ReadAccessorKey fails when its list does not exist.
  if (meshAccessors) m_meshAccessors = new CVarList<CAiMeshAccessor*>(meshAccessors);
  if (obstaclesAccessors) m_obstaclesAccessors = new CVarList<CObstaclesAccessor*>(obstaclesAccessors);
  if (!CAiMeshLayer::Init(node)) return false;
  // Defaults for sizes the configuration left out: one record per possible entity, at least 10.
  if (!m_obstacles) {
    const CWorld* world = GetCurrentWorld();
    const uint32_t maxEntity = world ? world->GetMaxEntity() : 0;
    m_obstacles = new CVarList<CObstacleRecord>(maxEntity > 10 ? maxEntity : 10);
  }
  if (m_maxProjections < 0) {
    // Four projections per obstacle record, so 10 records give a table of 40. The upper limit
    // keeps the count within the signed 32-bit indices used for ranges.
    const uint64_t size = 4ull * (m_obstacles ? m_obstacles->GetCapacity() : 0);
    if (size < 1 || size > 0x7FFFFFFFu) return false;
    m_maxProjections = static_cast<int32_t>(size);
  }
  if (!m_table) {
    const uint64_t bytes = static_cast<uint64_t>(m_maxProjections) * sizeof(CProjection);
    m_table = bytes > 0xFFFFFFFFu ? nullptr : static_cast<CProjection*>(Allocate(static_cast<uint32_t>(bytes)));
    if (!m_table) return false;
    std::memset(m_table, 0, static_cast<size_t>(bytes));
  }
  if (m_meshes && m_meshes->GetCapacity() > 0) {
    // N mesh ranges can separate at most N + 1 free runs, as touching runs are joined; that is the
    // capacity needed here. At the start the whole table is one run.
    m_freeRanges = new CVarList<CUInt32Pair>(m_meshes->GetCapacity() + 1);
    m_pending = new CVarList<CMeshRecord*>(m_meshes->GetCapacity());
    if (!m_freeRanges || !m_pending || !m_freeRanges->HasCells() || !m_pending->HasCells()) return false;
    m_freeRanges->Insert(CUInt32Pair{0, static_cast<uint32_t>(m_maxProjections - 1)});
  }
  return true;
}

// The sizes. A table below one entry would make the free run [0, -1], and a
// negative capacity wraps to billions: both are refused.
bool CObstaclesLayer::ReadSizeKey(const char* key, const char* value, bool* handled) {
  *handled = true;
  // A missing value reads as 0, but each key below refuses a null value itself.
  const int32_t number = value ? ParseInteger(value) : 0;
  // A key given again replaces what the earlier one made.
  if (KeysEqual(key, "MaxMeshCount")) {
    if (!value || number < 0) return false;
    delete m_meshes;
    m_meshes = new CVarList<CMeshRecord>(static_cast<uint32_t>(number));
    return m_meshes && (number == 0 || m_meshes->HasCells());
  }
  if (KeysEqual(key, "MaxObstacles")) {
    if (!value || number < 0) return false;
    delete m_obstacles;
    m_obstacles = new CVarList<CObstacleRecord>(static_cast<uint32_t>(number));
    return m_obstacles && (number == 0 || m_obstacles->HasCells());
  }
  if (KeysEqual(key, "MaxProjections")) {
    if (!value || number < 1) return false;
    Free(m_table);
    m_table = nullptr;
    m_maxProjections = number;
    // Multiplied in 64 bits because Allocate takes a 32-bit size: at 24 bytes an entry,
    // 200,000,000 entries need 4,800,000,000 bytes, which is refused instead of wrapping to a
    // small block.
    const uint64_t bytes = static_cast<uint64_t>(number) * sizeof(CProjection);
    m_table = bytes > 0xFFFFFFFFu ? nullptr : static_cast<CProjection*>(Allocate(static_cast<uint32_t>(bytes)));
    if (!m_table) return false;
    std::memset(m_table, 0, static_cast<size_t>(bytes));
    return true;
  }
  if (KeysEqual(key, "MaxProjectionsPerFrame")) {
    if (!value) return false;
    // Zero or a negative number is accepted and makes Update visit no record at all.
    m_maxProjectionsPerFrame = number;
    return true;
  }
  *handled = false;
  return false;
}

// The accessor belongs to this method until the list has taken it: if its Init fails, or the list
// is missing or refuses it, it is deleted here. A mesh accessor is told its layer before Init,
// while an obstacles accessor gets it from the factory.
bool CObstaclesLayer::ReadAccessorKey(CData* child, bool meshAccessor) {
  const char* className = child->GetChildValue("Class");
  if (!className) return false;
  if (meshAccessor) {
    const CAiMeshAccessorClass* record =
        static_cast<const CAiMeshAccessorClass*>(CAiMeshAccessorClass::FindByName(className));
    CAiMeshAccessor* accessor = record && record->GetFactory() ? record->GetFactory()() : nullptr;
    if (!accessor) return false;
    accessor->SetLayer(this);
    if (!accessor->Init(child) || !m_meshAccessors || m_meshAccessors->Insert(accessor).IsEnd()) {
      delete accessor;
      return false;
    }
    return true;
  }
  const CObstaclesAccessorClass* record =
      static_cast<const CObstaclesAccessorClass*>(CObstaclesAccessorClass::FindByName(className));
  CObstaclesAccessor* accessor = record && record->GetFactory() ? record->GetFactory()(this) : nullptr;
  if (!accessor) return false;
  if (!accessor->Init(child) || !m_obstaclesAccessors || m_obstaclesAccessors->Insert(accessor).IsEnd()) {
    delete accessor;
    return false;
  }
  return true;
}

bool CObstaclesLayer::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (!key) return false;
  if (IsIgnoredKey(key)) return true;
  // Separates a size key with a refused value, which must fail, from a key that is no size key and
  // may still name an accessor.
  bool handled = false;
  const bool sized = ReadSizeKey(key, child->GetValue(), &handled);
  if (handled) return sized;
  if (KeysEqual(key, "AiMeshAccessor")) return ReadAccessorKey(child, true);
  if (KeysEqual(key, "ObstaclesAccessor")) return ReadAccessorKey(child, false);
  return false;
}

// ---- records

CObstaclesLayer::CMeshRecord* CObstaclesLayer::FindMeshRecord(const CAiMesh* mesh) const {
  if (!m_meshes || !mesh) return nullptr;
  for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it)
    if ((*it).mesh == mesh) return &*it;
  return nullptr;
}

// Projects nothing itself: a mesh added while obstacles exist is queued, and Update projects the
// records onto it as the round robin reaches them.
bool CObstaclesLayer::AddMesh(CAiMesh* mesh) {
  if (!m_meshes || m_meshes->IsFull() || !mesh || !m_pending || FindMeshRecord(mesh)) return false;
  CMeshRecord record = {mesh, -1, -1, nullptr};
  if (m_obstacles && m_obstacles->GetCount() > 0) {
    // The mesh waits for the record just before the round-robin position, the last one a full
    // cycle reaches. With records A, B, C and the position at B, it waits for A, and Update visits
    // B, C, A. At the head, or with no position yet, it waits for the tail.
    CObstacleCell* position = m_roundRobin;
    record.startRecord = !position || position == m_obstacles->GetHead() ? m_obstacles->GetTail() : position->previous;
  }
  auto added = m_meshes->Insert(record);
  if (added.IsEnd()) return false;
  if (record.startRecord) m_pending->Insert(&*added);
  return true;
}

bool CObstaclesLayer::RemoveMesh(CAiMesh* mesh) {
  CMeshRecord* record = FindMeshRecord(mesh);
  if (!record) return false;
  // m_pending holds the record's address, so it has to let go before the record's cell is removed.
  if (m_pending) m_pending->Remove(m_pending->Find(record).GetCell());
  if (record->first >= 0) {
    // Each table entry has one pair in its obstacle, so one pair is dropped per entry. An obstacle
    // on two local maps of this mesh appears twice in the range and loses both pairs.
    for (int32_t i = record->first; i <= record->last; ++i) {
      CObstacleRecord* obstacle = m_table[i].record;
      for (uint32_t k = 0; obstacle && k < obstacle->pairCount; ++k) {
        if (obstacle->pairs[k].mesh != mesh) continue;
        std::memmove(&obstacle->pairs[k], &obstacle->pairs[k + 1],
                     (obstacle->pairCount - k - 1) * sizeof(CProjectionPair));
        --obstacle->pairCount;
        break;
      }
    }
    // The old entries stay in the table as they are; lookups read inside mesh ranges only.
    FreeRange(static_cast<uint32_t>(record->first), static_cast<uint32_t>(record->last));
  }
  // The record is the value of one of the list's cells.
  for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it) {
    if (&*it != record) continue;
    m_meshes->Remove(it.GetCell());
    break;
  }
  return true;
}

CObstaclesLayer::CObstacleCell* CObstaclesLayer::AddObstacleRecord(const CObstacleRecord& record) {
  if (!m_obstacles) return nullptr;
  auto added = m_obstacles->Insert(record);
  return added.IsEnd() ? nullptr : added.GetCell();
}

// The cell must be in use and belong to this layer's list. Its projections go first, while the
// record they refer to still exists.
bool CObstaclesLayer::RemoveObstacleRecord(CObstacleCell* cell) {
  if (!m_obstacles || !cell || !cell->inUse || m_obstacles->IndexOf(CVarList<CObstacleRecord>::CIterator(cell)) < 0)
    return false;
  RemoveProjections(&cell->value);
  // Neighbours in the cycle: the next one to visit, the one before to wait
  // for.
  CObstacleCell* next = cell->next ? cell->next : m_obstacles->GetHead();
  // The records form a cycle: the head follows the tail.
  CObstacleCell* previous = cell->previous ? cell->previous : m_obstacles->GetTail();
  // The last remaining record is its own neighbour, so nothing is left to visit or wait for.
  if (next == cell) next = previous = nullptr;
  // Positions and waiting meshes move off the cell before it is removed. A mesh may then wait for
  // up to another cycle, which does no harm because AddProjection ignores local maps it already
  // has.
  if (m_roundRobin == cell) m_roundRobin = next;
  if (m_meshes)
    for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it)
      if ((*it).startRecord == cell) (*it).startRecord = previous;
  m_obstacles->Remove(cell);
  return true;
}

// ---- the projection cursor

int32_t CObstaclesLayer::FirstProjection(CAiMesh::CLocalMap* localMap, CMeshRecord* meshRecord) {
  // The cursor is kept in members, so one walk runs at a time: starting another, or adding or
  // removing projections, invalidates the current one.
  m_cursorLocalMap = localMap;
  m_cursorMesh = meshRecord;
  m_cursorFound = m_cursorIndex = -1;
  if (!meshRecord || !m_obstacles || m_obstacles->GetCount() == 0 || meshRecord->first < 0) return -1;
  int32_t low = meshRecord->first, high = meshRecord->last;
  // Halves the range until low and high are neighbours, then tests both. Several obstacles can
  // share a local map, and the entry found need not be the first of its group.
  while (high - low > 1) {
    const int32_t middle = low + (high - low) / 2;
    if (LocalMapBefore(m_table[middle].localMap, localMap)) low = middle;
    else high = middle;
  }
  if (m_table[high].localMap == localMap) m_cursorFound = high;
  else if (m_table[low].localMap == localMap) m_cursorFound = low;
  else return -1;
  m_cursorIndex = m_cursorFound;
  // The walk goes down from the entry found before it goes up.
  m_cursorDirection = -1;
  return m_cursorIndex;
}

// Walks down while the local map matches, then returns to the entry found and walks up. With
// entries 10 to 12 holding maps Q, Q, R, a search for Q finds 11, then yields 10, then -1. The
// limits are the mesh's own range, as the slots beyond may hold stale entries.
int32_t CObstaclesLayer::NextProjection() {
  if (m_cursorIndex < 0 || !m_cursorMesh) return -1;
  if (m_cursorDirection < 0) {
    const int32_t below = m_cursorIndex - 1;
    if (below >= m_cursorMesh->first && m_table[below].localMap == m_cursorLocalMap) return m_cursorIndex = below;
    m_cursorDirection = 1;
    m_cursorIndex = m_cursorFound;
  }
  const int32_t above = m_cursorIndex + 1;
  if (above <= m_cursorMesh->last && m_table[above].localMap == m_cursorLocalMap) return m_cursorIndex = above;
  return m_cursorIndex = -1;
}

// ---- queries

bool CObstaclesLayer::AllowSegment(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& a, const CVector& b,
                                   float radius) {
  CMeshRecord* record = FindMeshRecord(mesh);
  // A mesh that was not added to the layer has no obstacles, so nothing is blocked.
  if (!record) return true;
  for (int32_t i = FirstProjection(localMap, record); i >= 0; i = NextProjection()) {
    const CObstacleRecord* obstacle = m_table[i].record;
    // Edges join consecutive points, so the outline is closed only if its last point repeats the
    // first. Fewer than two points give no edge.
    for (uint32_t k = 1; k < obstacle->pointCount; ++k)
      if (IntersectSegmentDisc(a, b, obstacle->points[k - 1], obstacle->points[k], radius, nullptr)) return false;
  }
  return true;
}

// Returns true if nothing was touched and out is still end.
bool CObstaclesLayer::ClampSegment(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& a, const CVector& end,
                                   float radius, CVector& out) {
  out = end;
  CMeshRecord* record = FindMeshRecord(mesh);
  if (!record) return true;
  bool touched = false;
  for (int32_t i = FirstProjection(localMap, record); i >= 0; i = NextProjection()) {
    const CObstacleRecord* obstacle = m_table[i].record;
    for (uint32_t k = 1; k < obstacle->pointCount; ++k) {
      CVector contact;
      // Tests against the already shortened segment, so each hit can only bring the end closer to
      // a, and the result does not depend on remembering the nearest contact separately.
      if (!IntersectSegmentDisc(a, out, obstacle->points[k - 1], obstacle->points[k], radius, &contact)) continue;
      out = contact;
      touched = true;
    }
  }
  return !touched;
}

// Refuses the point as soon as it lies on an edge of an outline, and otherwise when an outline
// contains it once all its edges have been fed to the test.
bool CObstaclesLayer::AcceptLocalMap(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& point) {
  CMeshRecord* record = FindMeshRecord(mesh);
  if (!record) return true;
  for (int32_t i = FirstProjection(localMap, record); i >= 0; i = NextProjection()) {
    const CObstacleRecord* obstacle = m_table[i].record;
    // A fresh test per obstacle: edges of two outlines must not be mixed in one inside test.
    COutlineParity test{point, mesh->GetTolerance(), false, false};
    for (uint32_t k = 1; k < obstacle->pointCount; ++k) {
      test.Edge(obstacle->points[k - 1], obstacle->points[k]);
      if (test.onEdge) return false;
    }
    if (test.inside) return false;
  }
  return true;
}

// ---- update

void CObstaclesLayer::Update() {
  if (!m_meshes || m_meshes->GetCount() == 0 || !m_obstacles || m_obstacles->GetCount() == 0) return;
  if (m_obstaclesAccessors)
    for (auto it = m_obstaclesAccessors->Begin(); !it.IsEnd(); ++it) (*it)->Update();
  // Starts at the head on the first update, and again after the last record was removed and others
  // were added.
  if (!m_roundRobin) m_roundRobin = m_obstacles->GetHead();
  if (!m_roundRobin) return;
  const uint32_t records = m_obstacles->GetCount();
  // Counts obstacle and mesh combinations tried, not table entries. With a budget of 4 and three
  // meshes, two changed records are handled: 0, 3, 6, stop. The visit limit allows at most one
  // full cycle per call.
  int32_t made = 0;
  // The budget is checked between records: a changed record is projected
  // onto every mesh even past it.
  for (uint32_t visited = 0; visited < records && made < m_maxProjectionsPerFrame && m_roundRobin; ++visited) {
    CObstacleCell* cell = m_roundRobin;
    CObstacleRecord* record = &cell->value;
    // The flag is cleared before the work: if RemoveProjections or a projection has to reset the
    // table, the reset sets it again, and clearing it afterwards would lose that request.
    if (record->changed && *record->changed == 1) {
      *record->changed = 0;
      RemoveProjections(record);
      for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it, ++made) ProjectObstacleOnMesh(record, &*it);
    } else if (m_pending) {
      // An unchanged record is already on the older meshes, so it is projected onto the waiting
      // ones alone.
      for (auto it = m_pending->Begin(); !it.IsEnd(); ++it, ++made) ProjectObstacleOnMesh(record, *it);
    }
    // A mesh that waited for this record has now seen the whole cycle and leaves the queue, as
    // does one with nothing left to wait for.
    for (auto it = m_pending ? m_pending->Begin() : CVarList<CMeshRecord*>::CIterator(); !it.IsEnd();) {
      CMeshRecord* mesh = *it;
      CVarList<CMeshRecord*>::CCell* at = it.GetCell();
      // Advanced before the removal, since the iterator would otherwise stand on a removed cell.
      ++it;
      if (mesh->startRecord && mesh->startRecord != cell) continue;
      mesh->startRecord = nullptr;
      m_pending->Remove(at);
    }
    // Kept between calls, so the next update continues with the record after the last one handled.
    m_roundRobin = cell->next ? cell->next : m_obstacles->GetHead();
  }
}

// The list is as large as the record's pair capacity, since further local maps could not be stored
// anyway.
void CObstaclesLayer::ProjectObstacleOnMesh(CObstacleRecord* record, CMeshRecord* meshRecord) {
  if (!record || !meshRecord || !meshRecord->mesh || record->pairCapacity == 0 || record->pointCount == 0) return;
  CVarList<CAiMesh::CLocalMap*> touched(record->pairCapacity);
  meshRecord->mesh->CollectLocalMapsInPolygon(record->points, record->pointCount, touched);
  for (auto it = touched.Begin(); !it.IsEnd(); ++it) AddProjection(record, meshRecord, *it);
}

// Adds nothing if the local map is already listed, the record is full or the table has no slot.
// The slot is obtained before anything is written, so the table and the pairs stay in step on
// failure.
void CObstaclesLayer::AddProjection(CObstacleRecord* record, CMeshRecord* meshRecord, CAiMesh::CLocalMap* localMap) {
  for (uint32_t k = 0; k < record->pairCount; ++k)
    if (record->pairs[k].localMap == localMap) return;
  if (record->pairCount >= record->pairCapacity) return;
  const int32_t index = meshRecord->first < 0 ? AllocateRange(meshRecord) : GrowRange(meshRecord);
  if (index < 0) return;
  m_table[index] = CProjection{meshRecord->mesh, localMap, record};
  record->pairs[record->pairCount++] = CProjectionPair{meshRecord->mesh, localMap};
  // Into its sorted place: a range grows at either end.
  int32_t at = index;
  // The new entry sits at one end of the range and is swapped inwards until its neighbours are in
  // order. If a range holds addresses 10 and 30 and 20 is added at the top, it changes places with
  // 30 and stops above 10. Only one of the two loops moves it.
  while (at > meshRecord->first && LocalMapBefore(localMap, m_table[at - 1].localMap)) {
    m_table[at] = m_table[at - 1];
    m_table[--at] = CProjection{meshRecord->mesh, localMap, record};
  }
  while (at < meshRecord->last && LocalMapBefore(m_table[at + 1].localMap, localMap)) {
    m_table[at] = m_table[at + 1];
    m_table[++at] = CProjection{meshRecord->mesh, localMap, record};
  }
}

// Takes the pairs one by one and removes the table entry of each. k stays where it is after a
// removal, because the next pair has moved into its place; a pair whose mesh is not registered is
// stepped over.
void CObstaclesLayer::RemoveProjections(CObstacleRecord* record) {
  for (uint32_t k = 0; k < record->pairCount;) {
    const CProjectionPair pair = record->pairs[k];
    CMeshRecord* meshRecord = FindMeshRecord(pair.mesh);
    if (!meshRecord) {
      ++k;
      continue;
    }
    int32_t entry = FirstProjection(pair.localMap, meshRecord);
    while (entry >= 0 && m_table[entry].record != record) entry = NextProjection();
    // A pair without a table entry means the two no longer agree, so everything is rebuilt. The
    // reset also empties the pair lists, so there is nothing left to loop over.
    if (entry < 0) {
      ResetProjections();
      return;
    }
    const int32_t last = meshRecord->last;
    // Closes the gap inside the range and gives up its top slot: removing entry 6 from range 5 to
    // 8 moves 7 and 8 down, frees slot 8 and leaves 5 to 7.
    std::memmove(&m_table[entry], &m_table[entry + 1], static_cast<size_t>(last - entry) * sizeof(CProjection));
    const bool emptied = meshRecord->first == last;
    // Joining with the run below makes sense only when the range is now empty; otherwise the slot
    // below still belongs to this mesh.
    FreeSlot(static_cast<uint32_t>(last), emptied);
    if (emptied) meshRecord->first = meshRecord->last = -1;
    else --meshRecord->last;
    std::memmove(&record->pairs[k], &record->pairs[k + 1], (record->pairCount - k - 1) * sizeof(CProjectionPair));
    --record->pairCount;
  }
}

// Returns the whole table to one free run and takes the range from every mesh. Records with a
// changed flag are marked, and since Update projects a changed record onto all meshes, the waiting
// queue can be emptied.
void CObstaclesLayer::ResetProjections() {
  if (m_freeRanges) {
    while (m_freeRanges->GetHead()) m_freeRanges->Remove(m_freeRanges->GetHead());
    if (m_maxProjections > 0) m_freeRanges->Insert(CUInt32Pair{0, static_cast<uint32_t>(m_maxProjections - 1)});
  }
  if (m_meshes)
    for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it) {
      (*it).first = (*it).last = -1;
      (*it).startRecord = nullptr;
    }
  if (m_pending)
    while (m_pending->GetHead()) m_pending->Remove(m_pending->GetHead());
  if (m_obstacles)
    for (auto it = m_obstacles->Begin(); !it.IsEnd(); ++it) {
      (*it).pairCount = 0;
      if ((*it).changed) *(*it).changed = 1;
    }
}

// ---- the table's free runs

int32_t CObstaclesLayer::AllocateRange(CMeshRecord* meshRecord) {
  // Places a new range in the middle of the largest free run, so that it can grow both ways before
  // other ranges must move. Run [0, 39] gives index 19 and leaves [0, 18] and [20, 39]. Runs of a
  // single entry are passed over.
  if (!m_freeRanges) return -1;
  CFreeRun* best = nullptr;
  for (CFreeRun* run = m_freeRanges->GetHead(); run; run = run->next)
    if (run->value.last > run->value.first && (!best || run->value.last - run->value.first >
                                                              best->value.last - best->value.first))
      best = run;
  if (!best) return -1;
  const uint32_t first = best->value.first, last = best->value.last;
  const uint32_t index = static_cast<uint32_t>((static_cast<uint64_t>(first) + last) / 2);
  // Happens for a run of two: [4, 5] gives index 4 and leaves [5, 5], with no part below.
  if (index == first) {
    best->value.first = first + 1;
  } else {
    // The part above the index becomes a run of its own, right after.
    if (m_freeRanges->Insert(CUInt32Pair{index + 1, last}, best->next).IsEnd()) return -1;
    // Shortened only after the insert succeeded, so a full list leaves the run whole.
    best->value.last = index - 1;
  }
  meshRecord->first = meshRecord->last = static_cast<int32_t>(index);
  return static_cast<int32_t>(index);
}

int32_t CObstaclesLayer::GrowRange(CMeshRecord* meshRecord) {
  // Each pass either takes an adjacent entry or moves a far run next to the
  // range, after which the next pass takes from it.
  for (int pass = 0; pass < 3; ++pass) {
    // Read again on each pass.
    const uint32_t f = static_cast<uint32_t>(meshRecord->first), l = static_cast<uint32_t>(meshRecord->last);
    uint64_t before = 0, after = 0;
    CFreeRun* aboveRun = nullptr;
    CFreeRun* belowRun = nullptr;
    // The runs are in table order, so the last one seen below the range and the first one above it
    // are the nearest.
    for (CFreeRun* run = m_freeRanges ? m_freeRanges->GetHead() : nullptr; run; run = run->next) {
      if (run->value.last < f) {
        before += RunSize(run->value);
        belowRun = run;
      } else if (run->value.first > l) {
        after += RunSize(run->value);
        if (!aboveRun) aboveRun = run;
      }
    }
    if (before == 0 && after == 0) return -1;
    // The entry above is preferred, then the one below. A run of one entry is used up and removed,
    // as an inclusive range cannot be empty.
    if (aboveRun && aboveRun->value.first == l + 1) {
      if (aboveRun->value.first == aboveRun->value.last) m_freeRanges->Remove(aboveRun);
      else ++aboveRun->value.first;
      meshRecord->last = static_cast<int32_t>(l + 1);
      return meshRecord->last;
    }
    // With f = 0 the subtraction would wrap, but then no run can lie below and belowRun is null.
    if (belowRun && belowRun->value.last == f - 1) {
      if (belowRun->value.first == belowRun->value.last) m_freeRanges->Remove(belowRun);
      else --belowRun->value.last;
      meshRecord->first = static_cast<int32_t>(f - 1);
      return meshRecord->first;
    }
    // Borrows from the side with more free entries in total, and from below when they are equal.
    if (!BorrowRun(meshRecord, before < after)) return -1;
  }
  return -1;
}

// Moves c entries of the nearest free run on one side next to the range:
// the mesh ranges in between shift by c. False (after a reset) when the
// ranges in between do not tile the gap as the records say.
bool CObstaclesLayer::BorrowRun(CMeshRecord* meshRecord, bool upwards) {
  const uint32_t f = static_cast<uint32_t>(meshRecord->first), l = static_cast<uint32_t>(meshRecord->last);
  CFreeRun* far = nullptr;
  for (CFreeRun* run = m_freeRanges->GetHead(); run; run = run->next) {
    if (upwards && run->value.first > l) {
      far = run;
      break;
    }
    if (!upwards && run->value.last < f) far = run;
  }
  if (!far) return false;
  const uint32_t size = RunSize(far->value);
  // Half the run, rounded down, stays or goes so that its old neighbours keep some room; a run of
  // one is taken whole.
  const uint32_t c = size > 1 ? size / 2 : 1;
  // The gap between the range and the far run, walked range by range.
  const uint32_t gapFirst = upwards ? l + 1 : far->value.last + 1;
  const uint32_t gapEnd = upwards ? far->value.first : f;
  const uint32_t meshCount = m_meshes->GetCount();
  uint32_t position = gapFirst, steps = 0;
  // Checked completely before anything moves: every position in the gap must start a known mesh
  // range, ending exactly at gapEnd. The step limit ends the walk if the records lead in a circle.
  while (position < gapEnd) {
    const CMeshRecord* next = nullptr;
    for (auto it = m_meshes->Begin(); !it.IsEnd() && !next; ++it)
      if ((*it).first >= 0 && static_cast<uint32_t>((*it).first) == position) next = &*it;
    if (!next || ++steps > meshCount + 1) {
      ResetProjections();
      return false;
    }
    position = static_cast<uint32_t>(next->last) + 1;
  }
  if (position != gapEnd) {
    ResetProjections();
    return false;
  }
  const int32_t shift = upwards ? static_cast<int32_t>(c) : -static_cast<int32_t>(c);
  // Source and target can overlap, which memmove allows.
  std::memmove(&m_table[static_cast<int32_t>(gapFirst) + shift], &m_table[gapFirst],
               static_cast<size_t>(gapEnd - gapFirst) * sizeof(CProjection));
  // Only the ranges need adjusting: obstacle pairs name a mesh and a local map, not a table index.
  for (auto it = m_meshes->Begin(); !it.IsEnd(); ++it) {
    if ((*it).first < 0 || static_cast<uint32_t>((*it).first) < gapFirst ||
        static_cast<uint32_t>((*it).first) >= gapEnd)
      continue;
    (*it).first += shift;
    (*it).last += shift;
  }
  if (upwards) far->value.first += c;
  else far->value.last -= c;
  // The test on c is needed for a run [0, 0] taken from below: its last wraps to the largest
  // unsigned value, so comparing first with last would not show that it is empty.
  if (far->value.first > far->value.last || (c == size)) m_freeRanges->Remove(far);
  const uint32_t newFirst = upwards ? l + 1 : f - c;
  if (!InsertRunInOrder(newFirst, newFirst + c - 1)) {
    ResetProjections();
    return false;
  }
  return true;
}

// Keeps the runs in table order, which the nearest-run searches and the joining of neighbours
// depend on.
bool CObstaclesLayer::InsertRunInOrder(uint32_t first, uint32_t last) {
  CFreeRun* before = m_freeRanges->GetHead();
  while (before && before->value.first < first) before = before->next;
  return !m_freeRanges->Insert(CUInt32Pair{first, last}, before).IsEnd();
}

// Frees one slot by extending the run that starts right above it, or else by adding a run of one.
// Slot 8 with run [9, 12] gives [8, 12]; with merge set and a run [3, 7] below, the result is [3,
// 12].
void CObstaclesLayer::FreeSlot(uint32_t index, bool merge) {
  if (!m_freeRanges) return;
  CFreeRun* after = m_freeRanges->GetHead();
  while (after && after->value.first <= index) after = after->next;
  CFreeRun* run = nullptr;
  if (after && after->value.first == index + 1) {
    after->value.first = index;
    run = after;
  } else {
    auto inserted = m_freeRanges->Insert(CUInt32Pair{index, index}, after);
    if (inserted.IsEnd()) return;
    run = inserted.GetCell();
  }
  CFreeRun* below = run->previous;
  if (merge && below && index > 0 && below->value.last == index - 1) {
    below->value.last = run->value.last;
    m_freeRanges->Remove(run);
  }
}

// Joins the freed range with free runs touching it on either side, so that no two runs are
// adjacent: freeing [5, 8] between [2, 4] and [9, 12] leaves the single run [2, 12].
void CObstaclesLayer::FreeRange(uint32_t first, uint32_t last) {
  CFreeRun* after = m_freeRanges ? m_freeRanges->GetHead() : nullptr;
  while (after && after->value.first <= last) after = after->next;
  CFreeRun* below = after ? after->previous : (m_freeRanges ? m_freeRanges->GetTail() : nullptr);
  const bool joinsBelow = below && below->value.last + 1 == first;
  const bool joinsAbove = after && after->value.first == last + 1;
  if (joinsBelow && joinsAbove) {
    below->value.last = after->value.last;
    m_freeRanges->Remove(after);
  } else if (joinsBelow) {
    below->value.last = last;
  } else if (joinsAbove) {
    after->value.first = first;
  } else if (m_freeRanges) {
    m_freeRanges->Insert(CUInt32Pair{first, last}, after);
  }
}

// ---- drawing

void CObstaclesLayer::DrawOutline(const CObstacleRecord& record, int red, int green, int blue) const {
  Wayfind::DebugLineCallback line = GetKernelParams().debugLine;
  // Without a debug line callback the loop does not start, so drawing is simply skipped.
  for (uint32_t k = 1; line && k < record.pointCount; ++k) line(record.points[k - 1], record.points[k], red, green, blue);
}

void CObstaclesLayer::DrawObstacles(int red, int green, int blue) {
  if (!m_obstacles) return;
  for (auto it = m_obstacles->Begin(); !it.IsEnd(); ++it) DrawOutline(*it, red, green, blue);
}

// Draws the obstacle's outline once per matching pair, so an obstacle on three local maps is drawn
// three times. A null mesh selects the projections on all meshes.
void CObstaclesLayer::DrawProjections(CAiMesh* mesh, int red, int green, int blue) {
  if (!m_obstacles) return;
  for (auto it = m_obstacles->Begin(); !it.IsEnd(); ++it)
    for (uint32_t k = 0; k < (*it).pairCount; ++k)
      if (!mesh || (*it).pairs[k].mesh == mesh) DrawOutline(*it, red, green, blue);
}

}  // namespace Nav
