/*
 * Holds timed locks on points in a fixed table where each entity index owns a block of consecutive
 * slots. The first slot of a block is the automatic lock, taken by Update when the entity stays in
 * place; Lock fills the others. A second array lists the slot numbers ordered by grid cell, so
 * that a radius query can find a cell's locks by binary search. MoveSlot keeps the two arrays in
 * step, while freeing a slot merely clears its owner. A query keeps its state in the manager, so
 * only one can run at a time: BeginQuery, then NextQueryResult until null.
 */
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"

#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kPointLockLargestFloat = 3.4028235e38f;
// One above the largest number CellOf returns, so unused slots sort behind all real cells and no
// query reaches them.
const int32_t kPointLockNoCell = 2147483647;

CPointLock FreePointLock(const CVector& position, int32_t slot) {
  CPointLock record;
  record.owner = nullptr;
  record.position = position;
  record.expiry = kPointLockLargestFloat;
  record.cellX = kPointLockNoCell;
  record.cellZ = kPointLockNoCell;
  record.slot = slot;
  return record;
}

// (cell x, cell z, slot) of a is below that of b.
bool PointLockKeyBelow(int32_t ax, int32_t az, int32_t aslot, int32_t bx, int32_t bz, int32_t bslot) {
  if (ax != bx) return ax < bx;
  if (az != bz) return az < bz;
  // The slot breaks ties, which makes each key unique and lets a search land on one exact entry.
  return aslot < bslot;
}

float PointLockNow() {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetCurrentDate() : 0.0f;
}

}  // namespace

// The query bounds start out empty (cell 1 is past the maximum of -1), so NextQueryResult returns
// null before a first BeginQuery. The world hook is left to Init.
CPointLockManager::CPointLockManager()
    : m_records(nullptr),
      m_sorted(nullptr),
      m_slotCount(0),
      m_maxLockPerEntity(5),
      m_expirationDelay(0.25f),
      m_immobilityDelay(0.5f),
      m_immobilityDistanceSquared(0.025f * GetOneMeter() * GetOneMeter()),
      m_gridPitch(5.0f * GetOneMeter()),
      m_autoLock(true),
      m_hookWorld(nullptr),
      m_queryMinX(0),
      m_queryMaxX(-1),
      m_queryMinZ(0),
      m_queryMaxZ(-1),
      m_queryCellX(1),
      m_queryCellZ(0),
      m_queryStart(0),
      m_queryCursor(0),
      m_queryDirection(0),
      m_querySquaredRadius(0.0f) {}

CPointLockManager::~CPointLockManager() {
  if (m_hookWorld) Wayfind::RemoveEntityRemovedCallback(m_hookWorld, OnEntityRemoved, this);
  Free(m_records);
  Free(m_sorted);
}

CWorldService* CPointLockManager::Create() { return new CPointLockManager(); }

const CWorldServiceClass* CPointLockManager::GetClass() const { return &g_CPointLockManagerRecord; }

bool CPointLockManager::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (!key) return false;
  const char* value = child->GetValue();
  const float oneMeter = GetOneMeter();
  if (KeysEqual(key, "MaxLockPerEntity")) {
    const int32_t count = ParseInteger(value);
    // A negative count would address slots below the entity's.
    if (count < 0) return false;
    // At least one slot per entity remains, for the automatic lock. With a count of 1, Lock has no
    // slot to use and returns null.
    m_maxLockPerEntity = count == 0 ? 1 : count;
    return true;
  }
  if (KeysEqual(key, "ExpirationDelay")) {
    const float delay = static_cast<float>(ParseReal(value));
    m_expirationDelay = delay > 0.0f ? delay : 0.25f;
    return true;
  }
  if (KeysEqual(key, "ImmobilityDelay")) {
    const float delay = static_cast<float>(ParseReal(value));
    m_immobilityDelay = delay > 0.0f ? delay : 0.5f;
    return true;
  }
  if (KeysEqual(key, "GridPitch")) {
    const float pitch = static_cast<float>(ParseReal(value));
    // CellOf divides by the pitch, so zero and negative values fall back to 5 metres.
    m_gridPitch = (pitch > 0.0f ? pitch : 5.0f) * oneMeter;
    return true;
  }
  if (KeysEqual(key, "ImmobilityDistance")) {
    const float distance = static_cast<float>(ParseReal(value));
    const float scaled = (distance >= 0.0f ? distance : 0.05f) * oneMeter;
    // Kept squared to be compared with squared distances: 0.5 at one unit per metre is stored as
    // 0.25.
    m_immobilityDistanceSquared = scaled * scaled;
    return true;
  }
  if (KeysEqual(key, "AutoLock")) return ParseTruth(value, m_autoLock);
  return IsIgnoredKey(key);
}

bool CPointLockManager::Init(CData* node) {
  // The base Init comes first because m_maxLockPerEntity must be final before the table is sized.
  // FirstSlotOf multiplies by the same number, so changing it later would shift the blocks.
  if (!CWorldService::Init(node)) return false;
  CWorld* world = GetCurrentWorld();
  if (!world || m_records) return false;
  // Computed in 64 bits so the limit below can catch an overflow. With 100 entities and 5 locks
  // each there are 500 slots, and entity index 7 owns slots 35 to 39.
  const uint64_t slots = static_cast<uint64_t>(world->GetMaxEntity()) * static_cast<uint64_t>(m_maxLockPerEntity);
  if (slots > 0xFFFFFFFFull / sizeof(CPointLock)) return false;
  m_slotCount = static_cast<uint32_t>(slots);
  if (m_slotCount) {
    m_records = static_cast<CPointLock*>(Allocate(m_slotCount * static_cast<uint32_t>(sizeof(CPointLock))));
    m_sorted = static_cast<uint32_t*>(Allocate(m_slotCount * static_cast<uint32_t>(sizeof(uint32_t))));
    if (!m_records || !m_sorted) {
      Free(m_records);
      Free(m_sorted);
      m_records = nullptr;
      m_sorted = nullptr;
      // With a count of zero FirstSlotOf refuses each entity, so a failed Init leaves a manager
      // that holds no locks.
      m_slotCount = 0;
      return false;
    }
  }
  // All cells are equal at first and the slot decides the order, so counting upwards is already
  // sorted.
  for (uint32_t i = 0; i < m_slotCount; ++i) {
    m_records[i] = FreePointLock(CVector(), static_cast<int32_t>(i));
    m_sorted[i] = i;
  }
  // Set only once Init has succeeded, so the destructor removes a hook only if one was added.
  m_hookWorld = world;
  Wayfind::AddEntityRemovedCallback(world, OnEntityRemoved, this);
  return true;
}

void CPointLockManager::OnEntityRemoved(CEntity* entity, void* manager) {
  // The entity must still have its index at this point, since its slots are found through it.
  static_cast<CPointLockManager*>(manager)->ReleaseEntityLocks(entity);
}

// Rewrites the records and the index together; as all cells become equal again, slot order is a
// valid sorting. Pointers returned by Lock now show free records.
void CPointLockManager::ResetLocks() {
  for (uint32_t i = 0; i < m_slotCount; ++i) {
    m_records[i] = FreePointLock(CVector(0.0f, 1.0f, 0.0f), static_cast<int32_t>(i));
    m_sorted[i] = i;
  }
}

int32_t CPointLockManager::CellOf(float coordinate) const {
  const float scaled = coordinate / m_gridPitch;
  // Beyond the range of a cell number (or not a number): the last cells.
  if (!(scaled > -2147483520.0f)) return -2147483647;
  if (!(scaled < 2147483520.0f)) return 2147483646;
  // The cast rounds towards zero, which would put -3 and 3 both in cell 0 at a pitch of 5; taking
  // one off negative coordinates gives -1 and 0. The limits above leave room for that subtraction.
  const int32_t cell = static_cast<int32_t>(scaled);
  return coordinate < 0.0f ? cell - 1 : cell;
}

int32_t CPointLockManager::FirstSlotOf(const CEntity* entity) const {
  const int32_t index = entity ? entity->GetIndex() : -1;
  const CWorld* world = GetCurrentWorld();
  // Index -1 (not in a world) would address the slots below the table.
  if (index < 0 || !world || static_cast<uint32_t>(index) >= world->GetMaxEntity()) return -1;
  const uint64_t first = static_cast<uint64_t>(index) * static_cast<uint64_t>(m_maxLockPerEntity);
  // Also covers a table that was not allocated, where m_slotCount is 0, so callers need not test
  // m_records after a valid result.
  if (first + static_cast<uint64_t>(m_maxLockPerEntity) > m_slotCount) return -1;
  return static_cast<int32_t>(first);
}

// The cell numbers stay as they are, so the sorted index remains valid and nothing has to shift.
// Queries pass over the entry because it has no owner.
void CPointLockManager::FreeSlot(uint32_t slot) { m_records[slot].owner = nullptr; }

// Returns the first position whose key is not below the given one: the entry itself if the key is
// present, otherwise the place to insert it, which is m_slotCount when all keys are lower.
uint32_t CPointLockManager::FindSortedPosition(int32_t cellX, int32_t cellZ, int32_t slot) const {
  uint32_t low = 0;
  uint32_t high = m_slotCount;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const CPointLock& entry = m_records[m_sorted[middle]];
    if (PointLockKeyBelow(entry.cellX, entry.cellZ, entry.slot, cellX, cellZ, slot)) low = middle + 1;
    else high = middle;
  }
  return low;
}

void CPointLockManager::MoveSlot(uint32_t slot, const CPointLock& record) {
  // The old cell is read from the table to find the entry, so callers must not change the cell
  // fields in place beforehand.
  const CPointLock& old = m_records[slot];
  const uint32_t from = FindSortedPosition(old.cellX, old.cellZ, old.slot);
  uint32_t to = FindSortedPosition(record.cellX, record.cellZ, record.slot);
  if (from < m_slotCount && m_sorted[from] == slot) {
    // The new place counted the entry that leaves.
    if (to > from) --to;
    if (to > from) {
      // Moving from position 2 to a found place of 5 gives a target of 4: entries 3 and 4 slide
      // down to 2 and 3, and the slot lands at 4.
      for (uint32_t i = from; i < to; ++i) m_sorted[i] = m_sorted[i + 1];
    } else {
      for (uint32_t i = from; i > to; --i) m_sorted[i] = m_sorted[i - 1];
    }
    m_sorted[to] = slot;
  }
  // Written last, because both searches above depend on the table still matching the index.
  m_records[slot] = record;
}

void CPointLockManager::Update() {
  CWorld* world = GetCurrentWorld();
  if (!world || !m_records) return;
  // Read once, so all entities are judged by the same date.
  const float now = PointLockNow();
  CVarList<CEntity*>* entities = world->GetEntityList();
  if (!entities) return;
  for (CVarList<CEntity*>::CIterator it = entities->Begin(); !it.IsEnd(); ++it)
    if (*it) UpdateEntity(*it, now);
}

void CPointLockManager::UpdateEntity(CEntity* entity, float now) {
  const int32_t first = FirstSlotOf(entity);
  if (first < 0) return;
  const CVector& position = entity->GetPosition();
  if (m_autoLock) {
    const uint32_t s = static_cast<uint32_t>(first);
    CPointLock& automatic = m_records[s];
    // Moving too far from the remembered position drops the automatic lock at once and restarts
    // the wait. Until the lock is taken, expiry holds the date at which the wait ends.
    if (automatic.expiry == 0.0f ||
        PointSquaredDistance(automatic.position, position) > m_immobilityDistanceSquared) {
      automatic.owner = nullptr;
      automatic.position = position;
      automatic.expiry = now + m_immobilityDelay;
    } else if (now > automatic.expiry) {
      CPointLock record = automatic;
      record.owner = entity;
      record.position = position;
      record.expiry = now + m_expirationDelay;
      record.cellX = CellOf(automatic.position.x);
      record.cellZ = CellOf(automatic.position.z);
      MoveSlot(s, record);
    }
  }
  // Starts at 1 because slot 0 belongs to the automatic lock. A lock whose expiry equals now is
  // still held.
  for (int32_t i = 1; i < m_maxLockPerEntity; ++i) {
    CPointLock& lock = m_records[first + i];
    if (lock.owner && lock.expiry < now) FreeSlot(static_cast<uint32_t>(first + i));
  }
}

// Takes the first free slot. A lock met before it that lies close to the point is renewed instead
// and keeps its own position; if all slots are in use, the one that expires earliest is
// overwritten.
CPointLock* CPointLockManager::Lock(CEntity* entity, const CVector& point, float duration) {
  const int32_t first = FirstSlotOf(entity);
  if (first < 0) return nullptr;
  const float now = PointLockNow();
  // A duration of zero selects the default delay.
  const float expiry = now + (duration != 0.0f ? duration : m_expirationDelay);
  int32_t taken = -1;
  int32_t earliest = -1;
  for (int32_t i = 1; i < m_maxLockPerEntity; ++i) {
    const int32_t s = first + i;
    CPointLock& lock = m_records[s];
    if (!lock.owner) {
      taken = s;
      break;
    }
    if (PointSquaredDistance(lock.position, point) < m_immobilityDistanceSquared) {
      lock.expiry = expiry;
      return &lock;
    }
    // With expiries 3.0, 2.5, 4.0 and 2.5 the second slot is chosen, since a tie keeps the earlier
    // one.
    if (earliest < 0 || lock.expiry < m_records[earliest].expiry) earliest = s;
  }
  if (taken < 0) taken = earliest;
  // Reached only when the entity has no slot besides the automatic one.
  if (taken < 0) return nullptr;
  CPointLock record;
  record.owner = entity;
  record.position = point;
  record.expiry = expiry;
  record.cellX = CellOf(point.x);
  record.cellZ = CellOf(point.z);
  record.slot = taken;
  MoveSlot(static_cast<uint32_t>(taken), record);
  // The pointer addresses a slot, not a lasting lock: a later call may reuse the slot for another
  // point.
  return &m_records[taken];
}

void CPointLockManager::Unlock(CEntity* entity, const CVector& point) {
  const int32_t first = FirstSlotOf(entity);
  if (first < 0) return;
  for (int32_t i = 0; i < m_maxLockPerEntity; ++i) {
    CPointLock& lock = m_records[first + i];
    // The match uses VectorsDiffer, not the immobility distance Lock applies, so a renewed lock
    // must be named by the position it kept. The automatic slot is searched too; if it is freed,
    // Update can take it again once its expiry has passed.
    if (lock.owner && !VectorsDiffer(lock.position, point)) {
      FreeSlot(static_cast<uint32_t>(first + i));
      return;
    }
  }
}

void CPointLockManager::ReleaseEntityLocks(CEntity* entity) {
  const int32_t first = FirstSlotOf(entity);
  if (first < 0) return;
  for (int32_t i = 0; i < m_maxLockPerEntity; ++i) FreeSlot(static_cast<uint32_t>(first + i));
}

// Turns the circle into a rectangle of cells. At a pitch of 5, a point at x 12, z 2 with squared
// radius 16 covers x from 8 to 16, cells 1 to 3, and z from -2 to 6, cells -1 to 1. A radius of
// zero or less finds nothing, because the distance test is strict. Starting a query abandons the
// one in progress.
CPointLock* CPointLockManager::BeginQuery(const CVector& point, float squaredRadius) {
  const float r = squaredRadius > 0.0f ? std::sqrt(squaredRadius) : 0.0f;
  m_queryMinX = CellOf(point.x - r);
  m_queryMaxX = CellOf(point.x + r);
  m_queryMinZ = CellOf(point.z - r);
  m_queryMaxZ = CellOf(point.z + r);
  m_queryCellX = m_queryMinX;
  m_queryCellZ = m_queryMinZ;
  m_queryDirection = 0;
  m_queryCentre = point;
  m_querySquaredRadius = squaredRadius;
  return NextQueryResult();
}

// Continues in the cell where the last result was found. Finish the query before calling Lock or
// Update: both can shift the sorted index under the cursor, so that entries are missed or
// repeated.
CPointLock* CPointLockManager::NextQueryResult() {
  if (!m_records) return nullptr;
  while (m_queryCellX <= m_queryMaxX) {
    CPointLock* found = WalkQueryCell();
    if (found) return found;
    // Zero tells WalkQueryCell to search for the start of the new cell.
    m_queryDirection = 0;
    if (++m_queryCellZ > m_queryMaxZ) {
      m_queryCellZ = m_queryMinZ;
      ++m_queryCellX;
    }
  }
  return nullptr;
}

// Walks the current cell's run of the index from the last entry not above
// the cell: downwards, then upwards past the starting place.
CPointLock* CPointLockManager::WalkQueryCell() {
  const int32_t cellX = static_cast<int32_t>(m_queryCellX);
  const int32_t cellZ = static_cast<int32_t>(m_queryCellZ);
  if (m_queryDirection == 0) {
    // The first entry above (cellX, cellZ, any slot), minus one.
    uint32_t low = 0;
    uint32_t high = m_slotCount;
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      const CPointLock& entry = m_records[m_sorted[middle]];
      const bool notAbove = entry.cellX < cellX || (entry.cellX == cellX && entry.cellZ <= cellZ);
      if (notAbove) low = middle + 1;
      else high = middle;
    }
    // This is -1 when all entries lie above the cell, hence the signed type.
    m_queryStart = static_cast<int64_t>(low) - 1;
    m_queryCursor = m_queryStart;
    m_queryDirection = -1;
  }
  for (;;) {
    // The downward pass is over. For sorted cells (1,0), (1,1), (1,1), (2,0) and a query of (1,1),
    // the start is position 2; the walk visits 2 and 1, leaves the cell at 0, then tries 3, which
    // is another cell, and ends with null.
    if (m_queryDirection < 0 && m_queryCursor < 0) {
      m_queryDirection = 1;
      m_queryCursor = m_queryStart + 1;
    }
    if (m_queryCursor < 0 || m_queryCursor >= static_cast<int64_t>(m_slotCount)) {
      if (m_queryDirection > 0) return nullptr;
      m_queryCursor = -1;
      continue;
    }
    CPointLock& entry = m_records[m_sorted[m_queryCursor]];
    if (entry.cellX != cellX || entry.cellZ != cellZ) {
      if (m_queryDirection > 0) return nullptr;
      m_queryCursor = -1;
      continue;
    }
    // Stepping before the test lets the next call resume behind an entry returned here.
    m_queryCursor += m_queryDirection;
    // Expiry is not tested, so a lock past its date is still reported until Update frees it. Locks
    // of all owners are returned, and a caller that wants to ignore its own must compare the
    // owner.
    if (entry.owner && PointSquaredDistance(entry.position, m_queryCentre) < m_querySquaredRadius) return &entry;
  }
}

}  // namespace Nav
