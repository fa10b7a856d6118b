// The graph context's sector streaming: graph handles and the slots they
// hold, the eviction rules, the main update (reads, links, unloads, waiting
// handles, idle release, its repetition budget) and the reference
// positions.
#include <cstring>

#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Handle kinds 0, 1 and 2 give slot priorities 2, 3 and 4, above the 1 that RequestSector uses for
// a prefetch. A kind outside that range gives 0, the priority of a free or released slot.
int32_t HandlePriority(int32_t kind) { return kind >= 0 && kind <= 2 ? kind + 2 : 0; }

// Without the aperiodic task, the main update repeats while it has taken
// less than this.
constexpr float kMainUpdateRepeatBudget = 0.0005f;
// IdleRelease counts first and compares afterwards, so a release comes on the 33rd idle pass in a
// row.
constexpr uint32_t kIdleUpdatesBeforeRelease = 32;
// Bounds the id array on the stack in UpdateReferencePositions.
constexpr uint32_t kMaxReferenceSectors = 128;
// Hold time of the handles made for reference positions: once their sector is ready, its slot is
// protected from eviction for this long.
constexpr float kReferenceHoldTime = 2.0f;
// How long ReleaseSector with wait runs updates.
constexpr float kReleaseWaitLimit = 5.0f;

}  // namespace

// Without a time manager the date is 0, so readyTime stays 0 and IsProtected never answers true.
float CHierarchicalGraphManagerContext::Now() const {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetCurrentDate() : 0.0f;
}

// Level 0 records live in the concrete pool and those of other levels in the abstract one. The
// result is null when that pool does not exist, so callers test it.
CBasePool* CHierarchicalGraphManagerContext::PoolOf(const CSectorRecord* record) const {
  if (!record) return nullptr;
  return record->level == 0 ? static_cast<CBasePool*>(m_concrete) : static_cast<CBasePool*>(m_abstract);
}

uint32_t CHierarchicalGraphManagerContext::CountFreeHandles() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) count += m_handles[i].free ? 1 : 0;
  return count;
}

// Clears only the free flag. CreateGraphHandle does not set next, nor previous for a head, and
// relies on the zeros FreeHandle left there.
CGraphHandle* CHierarchicalGraphManagerContext::TakeFreeHandle() {
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
    if (!m_handles[i].free) continue;
    m_handles[i].free = false;
    return &m_handles[i];
  }
  return nullptr;
}

// Wipes the handle but keeps its collectNodeTask and context, which belong to the table entry and
// not to one use of it. Neither the slot nor the neighbours in the chain are touched: the caller
// must have settled both.
void CHierarchicalGraphManagerContext::FreeHandle(CGraphHandle* handle) {
  const int32_t task = handle->collectNodeTask;
  std::memset(static_cast<void*>(handle), 0, sizeof(CGraphHandle));
  handle->free = true;
  handle->context = this;
  handle->collectNodeTask = task;
}

// Back to state 0; a link in progress on it ends, cursors into it clear.
void CHierarchicalGraphManagerContext::FreeSlot(CBaseSlot* slot) {
  if (!slot) return;
  slot->state = CBaseSlot::kFree;
  slot->priority = 0;
  slot->record = nullptr;
  slot->lock = false;
  slot->releaseWhenReady = false;
  if (m_linking == slot) {
    m_linking = nullptr;
    m_fixUpCount = 0;
  }
  if (m_unloading == slot) m_unloading = nullptr;
  // Handles that point at this slot through their slot member keep it. Callers deal with that:
  // ReleaseOneHandle frees the last holder right after, MarkSectorFailed clears the holders
  // itself.
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
    CGraphHandle& handle = m_handles[i];
    if (handle.currentNodeSlot == slot || handle.currentEdgeSlot == slot) {
      handle.currentEdge = handle.currentNode = nullptr;
      handle.currentNodeSlot = handle.currentEdgeSlot = nullptr;
    }
  }
}

// The hold runs from the moment the sector became ready, end included: with readyTime 10 and
// holdTime 2 the handle protects its slot through date 12. A handle with no hold time, or whose
// sector has not been ready, protects nothing.
bool CHierarchicalGraphManagerContext::IsProtected(const CGraphHandle* handle, float now) const {
  return !handle->free && handle->holdTime > 0.0f && handle->readyTime > 0.0f &&
         now - handle->readyTime <= handle->holdTime;
}

bool CHierarchicalGraphManagerContext::HeldByProtectingHandle(const CBaseSlot* slot, float now) const {
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i)
    if (!m_handles[i].free && m_handles[i].slot == slot && IsProtected(&m_handles[i], now)) return true;
  return false;
}

// Weak handles are the ones ReleaseOneHandle leaves behind to keep a sector loaded after its last
// user. They do not count as users, so a slot held by them alone may be evicted.
bool CHierarchicalGraphManagerContext::HeldOtherThanWeak(const CBaseSlot* slot) const {
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i)
    if (!m_handles[i].free && m_handles[i].slot == slot && !m_handles[i].weak) return true;
  return false;
}

// Returns the head of the chain: inside a group that is the first handle made, whichever sector
// was asked for. A non-null answer does not mean loaded data, since the handle may be waiting or
// lost; ask IsGraphReady. Null means an unknown or failed sector, or a full handle table.
CGraphHandle* CHierarchicalGraphManagerContext::CreateGraphHandle(uint32_t sectorId, int32_t kind, float holdTime,
                                                                  bool lock) {
  const CSectorRecord* record = IsReady() ? FindRecord(sectorId) : nullptr;
  if (!record || m_failed[record - m_records]) return nullptr;
  CGraphHandle* handle = TakeFreeHandle();
  if (!handle) return nullptr;
  CGraphHandle* head = m_grouping ? m_groupHead : nullptr;
  if (head) {
    CGraphHandle* last = head;
    // Finds the end of the chain and looks for the sector on the way. A sector already in the
    // group gives the new handle back, so a chain built here holds each sector once.
    for (CGraphHandle* h = head; h; h = h->next) {
      if (h->record && h->record->id == sectorId) {
        FreeHandle(handle);
        return head;
      }
      last = h;
    }
    // Later members take kind, hold time, lock and sequence from the head; the arguments of this
    // call are ignored for them. The shared sequence makes the group equally old everywhere.
    handle->kind = head->kind;
    handle->holdTime = head->holdTime;
    handle->lock = head->lock;
    handle->sequence = head->sequence;
    handle->previous = last;
    last->next = handle;
  } else {
    handle->kind = kind;
    handle->holdTime = holdTime;
    handle->lock = lock;
    // The sequence counts down, so a higher number means an older request. FindSlotForRequest and
    // ServeWaitingHandle both depend on this direction.
    handle->sequence = m_sequence--;
    if (m_grouping) m_groupHead = handle;
  }
  handle->lost = handle->waiting = handle->weak = false;
  handle->readyTime = 0.0f;
  handle->lostCount = 0;
  handle->slot = nullptr;
  handle->record = record;
  AssignSlot(handle);
  return head ? head : handle;
}

// Until EndHandleGroup, the handles CreateGraphHandle makes are chained behind the first one.
// Calling this again without the end starts a new chain and leaves the earlier one as it is.
void CHierarchicalGraphManagerContext::BeginHandleGroup() {
  m_grouping = true;
  m_groupHead = nullptr;
}

// Only stops the chaining. The chain lives on and is released through its head.
void CHierarchicalGraphManagerContext::EndHandleGroup() {
  m_grouping = false;
  m_groupHead = nullptr;
}

// Ties the handle to a slot for its sector, sharing one that already has it or claiming another.
// When none can be had the handle is left waiting and ServeWaitingHandle tries again in a later
// pass. Also used for that retry, so it must work on a handle that was set up before.
void CHierarchicalGraphManagerContext::AssignSlot(CGraphHandle* handle) {
  CBasePool* pool = PoolOf(handle->record);
  if (!pool) {
    handle->waiting = true;
    return;
  }
  CBaseSlot* slot = pool->FindSlotBySector(handle->record->id);
  // In manual mode a handle does not start a load: unless the sector is ready already, the handle
  // is lost at once.
  if (m_manual && !handle->weak && !(slot && slot->state == CBaseSlot::kReady)) {
    handle->lost = true;
    return;
  }
  const int32_t priority = HandlePriority(handle->kind);
  if (slot) {
    if (slot->state == CBaseSlot::kReady) handle->readyTime = Now();
    else if (slot->state == CBaseSlot::kReleased) slot->state = CBaseSlot::kReady;
    // Sharing only raises the priority. ReleaseOneHandle lowers it again when the stronger holder
    // goes.
    if (slot->priority < priority) slot->priority = priority;
    if (handle->lock) slot->lock = true;
  } else {
    slot = FindSlotForRequest(pool, priority, handle->sequence, true);
    if (!slot) {
      handle->slot = nullptr;
      handle->waiting = true;
      return;
    }
    // From here the slot belongs to the sector, though its buffer holds nothing of it yet;
    // IssueRead picks it up by the requested state.
    slot->record = handle->record;
    slot->priority = priority;
    slot->state = CBaseSlot::kRequested;
    slot->lock = handle->lock;
  }
  handle->slot = slot;
  handle->waiting = false;
}

// Tries the cheapest choice first: a free slot, a prefetch, a ready slot without real users, the
// lowest priority below the request, and last a slot of equal priority whose holders are newer.
// Null can also mean that a slot was just released for this request, which then has to wait until
// it is unloaded.
CBaseSlot* CHierarchicalGraphManagerContext::FindSlotForRequest(CBasePool* pool, int32_t priority, uint32_t sequence,
                                                                bool hasSequence) {
  const uint32_t count = pool->GetSlotCount();
  for (uint32_t i = 0; i < count; ++i)
    if (pool->GetSlot(i)->state == CBaseSlot::kFree) return pool->GetSlot(i);
  // Manual mode and prefetches never evict; they get a free slot or nothing.
  if (m_manual || priority == 1) return nullptr;
  // A prefetch whose read is in flight is not taken: the read would go on
  // writing into the buffer.
  for (uint32_t i = 0; i < count; ++i) {
    CBaseSlot* slot = pool->GetSlot(i);
    if (slot->priority == 1 && slot->state != CBaseSlot::kReading) return slot;
  }
  for (uint32_t i = 0; i < count; ++i) {
    CBaseSlot* slot = pool->GetSlot(i);
    // A ready slot is only marked released here, so this gives null and the request gets a slot in
    // a later pass.
    if (slot->state == CBaseSlot::kReady && slot->priority == 2 && !HeldOtherThanWeak(slot)) return UnloadSlot(slot);
  }
  const float now = Now();
  CBaseSlot* lowest = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    CBaseSlot* slot = pool->GetSlot(i);
    // A slot being read is left alone because the read still writes into its buffer. A slot
    // released earlier has priority 0 and so wins this search, which keeps a waiting request from
    // evicting one more sector here on every pass.
    if (slot->lock || slot->state == CBaseSlot::kReading || slot->priority >= priority) continue;
    if (HeldByProtectingHandle(slot, now)) continue;
    // With equal priorities the slot with the highest index is taken.
    if (!lowest || slot->priority <= lowest->priority) lowest = slot;
  }
  if (lowest) return UnloadSlot(lowest);
  if (!hasSequence) return nullptr;
  CBaseSlot* chosen = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    CBaseSlot* slot = pool->GetSlot(i);
    if (slot->lock || slot->state == CBaseSlot::kReading || slot->priority != priority) continue;
    if (HeldByProtectingHandle(slot, now)) continue;
    bool olderHolder = false;
    // Older requests have higher sequences. For a request with sequence 90, a slot held by 95
    // stays and one held only by 80 may go. Equality counts as older, so members of one group do
    // not push each other out. A weak handle has sequence 0 and does not keep the slot.
    for (uint32_t h = 0; h < m_maxGraphHandles && !olderHolder; ++h)
      olderHolder = !m_handles[h].free && m_handles[h].slot == slot && m_handles[h].sequence >= sequence;
    if (!olderHolder) chosen = slot;
  }
  return chosen ? UnloadSlot(chosen) : nullptr;
}

// The slot for immediate reuse when its state is 4 or below; a ready,
// released or unloading slot is released instead (the request waits for
// the main update to unload it) and null is returned.
CBaseSlot* CHierarchicalGraphManagerContext::UnloadSlot(CBaseSlot* slot) {
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
    CGraphHandle& handle = m_handles[i];
    if (handle.free || handle.slot != slot) continue;
    // A weak handle has no user who could wait for the sector, so it is simply freed.
    if (handle.weak) {
      FreeHandle(&handle);
      continue;
    }
    // A handle that was never ready, or has no hold time, goes back to waiting and gets its sector
    // loaded again. One that had a hold time and was ready becomes lost, and its user has to
    // release it and ask anew.
    if (handle.holdTime == 0.0f || handle.readyTime == 0.0f) {
      ++handle.lostCount;
      handle.waiting = true;
    } else {
      handle.lost = true;
    }
    handle.slot = nullptr;
  }
  if (slot->state >= CBaseSlot::kReady) {
    // The sector is still linked to its neighbours, so the buffer must not be reused until
    // LinkOrUnload has unlinked it.
    slot->state = CBaseSlot::kReleased;
    slot->priority = 0;
    return nullptr;
  }
  // Otherwise the next pass would go on linking a slot that by then belongs to another sector.
  if (m_linking == slot) {
    m_linking = nullptr;
    m_fixUpCount = 0;
  }
  return slot;
}

// Takes only the head of a live chain of this context and releases the whole chain. A null, free
// or inner handle is refused with false and nothing changes.
bool CHierarchicalGraphManagerContext::ReleaseGraphHandle(CGraphHandle* head) {
  if (!head || head->free || head->previous || head->context != this) return false;
  ReleaseOneHandle(head);
  return true;
}

// Releases the given handle and those after it in the chain. What happens to each slot depends on
// who else holds it, so the other handles are searched before this one is given up. The caller
// must drop its pointer, even where the entry lives on as a weak handle.
void CHierarchicalGraphManagerContext::ReleaseOneHandle(CGraphHandle* handle) {
  while (handle) {
    // Read first, since both ways of ending the handle below clear its link.
    CGraphHandle* next = handle->next;
    CBaseSlot* slot = handle->slot;
    bool keepWeak = false;
    if (slot) {
      bool otherLock = false;
      int32_t otherPriority = -1;
      for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
        const CGraphHandle& other = m_handles[i];
        if (&other == handle || other.free || other.slot != slot) continue;
        otherLock = otherLock || other.lock;
        if (HandlePriority(other.kind) > otherPriority) otherPriority = HandlePriority(other.kind);
      }
      if (handle->lock && !otherLock) slot->lock = false;
      if (otherPriority >= 0) {
        // The slot falls back to the strongest remaining holder: if kinds 2 and 0 share it and
        // kind 2 goes, its priority drops from 4 to 2. Weak holders count here too.
        slot->priority = otherPriority;
      } else if (slot->state == CBaseSlot::kRequested || slot->state == CBaseSlot::kRead ||
                 slot->state == CBaseSlot::kLinking) {
        // Nothing is being written into the buffer and the sector is not in use yet, so the slot
        // can be freed at once without the unload step.
        FreeSlot(slot);
      } else if (m_idleRelease) {
        // With idle release on, the last holder stays as a weak handle and the sector remains
        // loaded for a quick return. It goes when another request needs the slot or when
        // IdleRelease gets to it.
        keepWeak = true;
        slot->priority = 2;
      } else {
        slot->state = CBaseSlot::kReleased;
        slot->priority = 0;
      }
    }
    if (keepWeak) {
      handle->weak = true;
      // Kind 0 maps to priority 2, matching the slot. Should another handle share the slot and
      // leave, the recalculation gives 2 again.
      handle->kind = 0;
      handle->holdTime = 0.0f;
      handle->lock = handle->lost = handle->waiting = false;
      handle->lostCount = 0;
      handle->next = handle->previous = nullptr;
      handle->sequence = 0;
    } else {
      FreeHandle(handle);
    }
    handle = next;
  }
}

// Copies the chain from the given handle on, sharing its slots, under a new sequence that makes
// the copy the newest request. It is made whole or not at all: when the table runs out, the result
// is null.
CGraphHandle* CHierarchicalGraphManagerContext::CloneGraphHandle(CGraphHandle* chain) {
  if (!chain || chain->free) return nullptr;
  const uint32_t sequence = m_sequence--;
  CGraphHandle* head = nullptr;
  CGraphHandle* last = nullptr;
  for (const CGraphHandle* source = chain; source; source = source->next) {
    CGraphHandle* clone = TakeFreeHandle();
    if (!clone) {
      // Freeing the handles is enough to undo the copy, because cloning has changed nothing in the
      // slots.
      for (CGraphHandle* h = head; h;) {
        CGraphHandle* next = h->next;
        FreeHandle(h);
        h = next;
      }
      return nullptr;
    }
    clone->record = source->record;
    clone->slot = source->slot;
    clone->kind = source->kind;
    clone->lock = source->lock;
    clone->lost = source->lost;
    clone->waiting = source->waiting;
    clone->lostCount = source->lostCount;
    clone->readyTime = source->readyTime;
    clone->holdTime = source->holdTime;
    clone->weak = source->weak;
    clone->sequence = sequence;
    clone->previous = last;
    if (last) last->next = clone;
    else head = clone;
    last = clone;
  }
  return head;
}

// One member without a ready slot makes the whole graph unready; a null or free chain is not ready
// either.
bool CHierarchicalGraphManagerContext::IsGraphReady(const CGraphHandle* chain) const {
  if (!chain || chain->free) return false;
  for (const CGraphHandle* h = chain; h; h = h->next)
    if (!h->slot || h->slot->state != CBaseSlot::kReady || h->lost || h->waiting) return false;
  return true;
}

// One lost member is enough. A null chain is not lost, so callers need no test before asking.
bool CHierarchicalGraphManagerContext::IsGraphLost(const CGraphHandle* chain) const {
  for (const CGraphHandle* h = chain; h; h = h->next)
    if (h->lost) return true;
  return false;
}

// A prefetch: the sector gets a slot with priority 1 and no handle. True means that the sector is
// known and has not failed, not that it will be loaded, since with no free slot nothing is queued.
bool CHierarchicalGraphManagerContext::RequestSector(uint32_t sectorId) {
  const CSectorRecord* record = IsReady() ? FindRecord(sectorId) : nullptr;
  if (!record || m_failed[record - m_records]) return false;
  CBasePool* pool = PoolOf(record);
  if (!pool || pool->FindSlotBySector(sectorId)) return true;
  for (uint32_t i = 0; i < pool->GetSlotCount(); ++i) {
    CBaseSlot* slot = pool->GetSlot(i);
    if (slot->state != CBaseSlot::kFree) continue;
    slot->record = record;
    slot->priority = 1;
    slot->state = CBaseSlot::kRequested;
    break;
  }
  return true;
}

// Looks only in the concrete pool; a sector not found there counts as released. With wait it runs
// MainUpdate itself until the slot is free or the time limit is reached. Both loops share one
// start time, and the pass limit ends them even if the host clock stands still.
bool CHierarchicalGraphManagerContext::ReleaseSector(uint32_t sectorId, bool wait) {
  if (!IsReady()) return false;
  CBaseSlot* slot = m_concrete ? m_concrete->FindSlotBySector(sectorId) : nullptr;
  if (!slot) return true;
  const float start = GetHostClock();
  auto timeLeft = [&]() { return GetHostClock() - start <= kReleaseWaitLimit; };
  if (slot->state < CBaseSlot::kReady) {
    if (!wait) {
      // RunMainUpdate acts on this flag in manual mode, once the slot is ready.
      slot->releaseWhenReady = true;
      return true;
    }
    // The record is checked each time because an update may free the slot or give it to another
    // sector.
    for (uint32_t n = 0; slot->record && slot->record->id == sectorId && slot->state < CBaseSlot::kReady &&
                         slot->state != CBaseSlot::kFree && timeLeft() && n < 1000000u;
         ++n)
      MainUpdate();
    // A slot that became free, as after a failed read, counts as released. Otherwise the sector
    // did not get ready in time and the answer is false.
    if (slot->state != CBaseSlot::kReady) return slot->state == CBaseSlot::kFree;
  }
  // Cleared so that the flag does not release the next sector in this slot.
  slot->releaseWhenReady = false;
  if (slot->state == CBaseSlot::kReady) UnloadSlot(slot);
  for (uint32_t n = 0; wait && slot->state != CBaseSlot::kFree && timeLeft() && n < 1000000u; ++n) MainUpdate();
  return true;
}

int32_t CHierarchicalGraphManagerContext::GetConcreteSlotCount() const {
  return m_concrete ? static_cast<int32_t>(m_concrete->GetSlotCount()) : -1;
}

// Grades from 0 to 4 how much of the pools a request for a abstract and b concrete sectors would
// take. With 16 concrete and 8 abstract slots, a = 1 and b = 6 give 2, as 6 exceeds a quarter of
// 16 but not half; b = 9 gives 3 and b = 17 gives 4.
int32_t CHierarchicalGraphManagerContext::GetLoadPressure(uint32_t a, uint32_t b) const {
  const uint32_t c = m_concrete ? m_concrete->GetSlotCount() : 0;
  const uint32_t d = m_abstract ? m_abstract->GetSlotCount() : 0;
  if (c < b || d < a) return 4;
  if (c / 2 < b || d / 2 < a) return 3;
  if (c / 4 < b || d / 4 < a) return 2;
  return a != 0 || b != 0 ? 1 : 0;
}

void CHierarchicalGraphManagerContext::MarkSectorFailed(CBaseSlot* slot) {
  if (!slot || !slot->record) return;
  // Taken before FreeSlot, which clears the slot's record.
  const uint32_t id = slot->record->id;
  for (uint32_t i = 0; i < m_recordCount; ++i)
    if (m_records[i].id == id) FailRecord(i);
  FreeSlot(slot);
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
    CGraphHandle& handle = m_handles[i];
    if (handle.free || !handle.record || handle.record->id != id) continue;
    // Lost and no longer waiting, so ServeWaitingHandle does not ask for the failed sector again
    // and IsGraphLost tells the user. The slot pointer has to go as well, because the slot is free
    // for other sectors now.
    handle.lost = true;
    handle.waiting = false;
    handle.slot = nullptr;
  }
}

// ---- the main update

void CHierarchicalGraphManagerContext::MainUpdate() {
  if (!IsReady()) return;
  // Set once for the whole call, so m_updateDuration in every pass is the total time since here
  // and the repetition budget covers the passes together.
  m_updateStart = GetHostClock();
  m_recursion = 0;
  CTimeManager* time = GetCurrentTimeManager();
  for (;;) {
    RunMainUpdate(m_recursion > 0);
    const bool worked = m_updateDuration >= 0.0f && m_worked;
    if (!worked) break;
    // With an aperiodic task the time manager decides whether another pass fits; otherwise the
    // fixed budget does.
    if (m_mainUpdateTask >= 0 && time) {
      if (!time->CanRunAperiodicTask(m_mainUpdateTask)) break;
      time->BeginAperiodicTask(m_mainUpdateTask);
    } else if (!(m_updateDuration < kMainUpdateRepeatBudget)) {
      break;
    }
    ++m_recursion;
    if (m_recursion > m_maxRecursion) m_maxRecursion = m_recursion;
  }
  // Comes after the passes so it sees the links they completed. The mesh list follows last,
  // because this step can still release slots.
  UpdateReferencePositions();
  if (m_wrapper) SyncMeshList();
  m_recursion = 0;
}

// The wrapper lists the meshes of the ready concrete slots: entries of
// other meshes go, each ready slot's mesh not listed yet comes in with a
// new load stamp and its sector id.
void CHierarchicalGraphManagerContext::SyncMeshList() {
  CVarList<CMultipleMeshesWrapper::CMeshInfo>* list = m_wrapper->GetMeshList();
  if (!list || !m_concrete) return;
  auto readySlotOf = [&](const CAiMesh* mesh) -> CBaseSlot* {
    // Mesh i belongs to concrete slot i, so the two arrays are walked together up to the shorter
    // one.
    for (uint32_t i = 0; i < m_meshCount && i < m_concrete->GetSlotCount(); ++i)
      if (m_meshes[i] == mesh && m_concrete->GetSlot(i)->state == CBaseSlot::kReady) return m_concrete->GetSlot(i);
    return nullptr;
  };
  for (auto* cell = list->GetHead(); cell;) {
    auto* next = cell->next;
    if (!readySlotOf(cell->value.mesh)) list->Remove(cell);
    cell = next;
  }
  for (uint32_t i = 0; i < m_meshCount && i < m_concrete->GetSlotCount(); ++i) {
    CBaseSlot* slot = m_concrete->GetSlot(i);
    if (slot->state != CBaseSlot::kReady || !slot->record) continue;
    CMultipleMeshesWrapper::CMeshInfo info;
    info.mesh = m_meshes[i];
    if (list->Find(info) != list->End()) continue;
    // Drawn only for a mesh that is not listed, so meshes that stay keep their stamp.
    info.loadStamp = NextHierarchicalMeshStamp();
    info.databaseValue = static_cast<int32_t>(slot->record->id);
    list->Insert(info);
  }
}

void CHierarchicalGraphManagerContext::RunMainUpdate(bool repetition) {
  (void)repetition;
  CBasePool* pools[2] = {m_concrete, m_abstract};
  for (CBasePool* pool : pools) {
    for (uint32_t i = 0; pool && i < pool->GetSlotCount(); ++i) {
      CBaseSlot* slot = pool->GetSlot(i);
      // The acquire load makes the bytes written before the flag visible here, provided the reader
      // sets it with release order.
      if (slot->state != CBaseSlot::kReading || slot->readDone.load(std::memory_order_acquire) != 1) continue;
      slot->state = CBaseSlot::kRead;
      // The order matters: the buffer must be the right one before OnDataRead works on it, and
      // validation needs the data in the host's byte order. Any failure frees the slot and marks
      // the sector failed.
      if (!AdoptHostMemory(slot) || !slot->OnDataRead(m_endiannessSwap) || !ValidateSector(slot))
        MarkSectorFailed(slot);
    }
  }
  if (m_manual) {
    for (CBasePool* pool : pools)
      for (uint32_t i = 0; pool && i < pool->GetSlotCount(); ++i) {
        CBaseSlot* slot = pool->GetSlot(i);
        if (slot->state == CBaseSlot::kReady && slot->releaseWhenReady && slot->record)
          ReleaseSector(slot->record->id, false);
      }
  }
  // Comes after the finished reads were collected, so the next read can start in the same pass.
  IssueRead();
  m_worked = LinkOrUnload();
  ServeWaitingHandle();
  IdleRelease(m_worked);
  m_updateDuration = GetHostClock() - m_updateStart;
}

// Starts at most one read, and only when neither pool has one in flight. The highest priority goes
// first; among equals the first one found wins, concrete slots before abstract ones.
void CHierarchicalGraphManagerContext::IssueRead() {
  CBasePool* pools[2] = {m_concrete, m_abstract};
  CBaseSlot* best = nullptr;
  for (CBasePool* pool : pools)
    for (uint32_t i = 0; pool && i < pool->GetSlotCount(); ++i) {
      CBaseSlot* slot = pool->GetSlot(i);
      if (slot->state == CBaseSlot::kReading) return;
      if (slot->state == CBaseSlot::kRequested && (!best || slot->priority > best->priority)) best = slot;
    }
  if (!best || !best->record) return;
  if (m_path[0] == '\0') {
    if (!ReadSectorById(best)) MarkSectorFailed(best);
    return;
  }
  const CSectorRecord* record = best->record;
  const uint64_t offset = m_dataStart + record->dataOffset;
  // The size check keeps the read inside the slot's buffer. The stream takes a 32-bit offset, so a
  // sector starting beyond that range cannot be read and fails.
  if (record->dataSize > best->GetCapacity() || offset > 0xFFFFFFFFu) {
    MarkSectorFailed(best);
    return;
  }
  // Cleared before the call, because the reader may set it before StreamRead returns.
  best->readDone.store(0, std::memory_order_relaxed);
  // Every answer but 1 is a refusal: the sector fails for good.
  if (StreamRead(m_stream, static_cast<uint32_t>(offset), record->dataSize, best->GetBuffer(), 0, 0,
                 &best->readDone) != 1) {
    MarkSectorFailed(best);
    return;
  }
  best->state = CBaseSlot::kReading;
}

// Without a Path the host finds the sector by its id and the record's two
// host words. With ExternalSlotMemory it keeps the bytes in its own memory
// and writes their address into the slot; otherwise it reads them into
// the slot's buffer, which must hold them. False for a refusal. (A context
// gets its table only through a Path: reads go by id once an empty "Path"
// key has dropped it.)
bool CHierarchicalGraphManagerContext::ReadSectorById(CBaseSlot* slot) {
  const CSectorRecord* record = slot->record;
  void* destination = slot->GetBuffer();
  if (m_externalSlotMemory) {
    // Cleared so that a read which brings no address is recognised by AdoptHostMemory instead of
    // reusing the one from the previous sector.
    slot->hostMemory = nullptr;
    destination = &slot->hostMemory;
  } else if (record->dataSize > slot->GetCapacity()) {
    return false;
  }
  slot->readDone.store(0, std::memory_order_relaxed);
  if (StreamRead(m_stream, record->id, record->dataSize, destination, record->hostWordA, record->hostWordB,
                 &slot->readDone) != 1)
    return false;
  slot->state = CBaseSlot::kReading;
  // A host that answers at once has written the address already.
  return slot->readDone.load(std::memory_order_acquire) != 1 || AdoptHostMemory(slot);
}

// A slot read into host memory uses that memory from now on, as large as
// the sector; a read that came back without an address fails. Slots read
// into their own buffer keep it.
bool CHierarchicalGraphManagerContext::AdoptHostMemory(CBaseSlot* slot) {
  if (m_path[0] != '\0' || !m_externalSlotMemory) return true;
  uint8_t* memory = static_cast<uint8_t*>(slot->hostMemory);
  if (!memory) return false;
  // A host that answers at once brings the slot here twice, from ReadSectorById and again from
  // RunMainUpdate; the second time the memory is already in place.
  if (slot->GetBuffer() != memory) {
    slot->SetBuffer(memory, slot->record->dataSize);
    slot->SetupPointers();
  }
  return true;
}

// Does one step of work per call, so a long link is spread over many passes. The result tells
// MainUpdate whether repeating is worthwhile and IdleRelease whether the pass was idle.
bool CHierarchicalGraphManagerContext::LinkOrUnload() {
  bool worked = false;
  if (m_linking) {
    worked = LinkStep();
  } else {
    uint32_t index = 0;
    CBaseSlot* read = m_concrete ? m_concrete->FindReadSlot(&index) : nullptr;
    if (!read && m_abstract) read = m_abstract->FindReadSlot(&index);
    // Only picks the slot and resets the walk. This counts as no work, so MainUpdate stops
    // repeating and the first pair is linked in its next call.
    if (read) {
      m_linking = read;
      read->state = CBaseSlot::kLinking;
      m_concreteCursor = m_abstractCursor = 0;
      m_concreteVisited = m_abstractVisited = 0;
      m_fixUpCount = 0;
    }
  }
  // No unload starts while a link is in progress, since the walk also links to released slots and
  // its set of neighbours must not shrink midway.
  if (!m_linking && !m_unloading) {
    CBaseSlot* released = m_concrete ? m_concrete->FindReleasedSlot() : nullptr;
    if (!released && m_abstract) released = m_abstract->FindReleasedSlot();
    if (released) {
      released->state = CBaseSlot::kUnloading;
      m_unloading = released;
      // Listeners hear of the removal before UnlinkSector runs, while the sector is still linked.
      NotifyListeners(m_removed, released);
    }
  }
  if (m_unloading) {
    UnlinkSector(m_unloading);
    m_unloading = nullptr;
    worked = true;
  }
  return worked;
}

// Visits the pool's slots going down from the cursor, with wrap-around;
// true after one pairwise link.
bool CHierarchicalGraphManagerContext::WalkLinkPool(CBasePool* pool, uint32_t* cursor, uint32_t* visited) {
  const uint32_t count = pool ? pool->GetSlotCount() : 0;
  // Cursor and count belong to the caller, so the next call goes on where this one stopped. With 4
  // slots and the cursor at 0 the order is 3, 2, 1, 0.
  while (*visited < count) {
    *cursor = *cursor == 0 ? count - 1 : *cursor - 1;
    ++*visited;
    CBaseSlot* slot = pool->GetSlot(*cursor);
    // Released slots are linked too: AssignSlot can turn one back to ready without a new link
    // pass, and it would then lack its links to this sector.
    if (slot == m_linking || (slot->state != CBaseSlot::kReady && slot->state != CBaseSlot::kReleased)) continue;
    if (!IsSectorLinkable(m_linking, slot)) continue;
    LinkSectors(m_linking, slot);
    return true;
  }
  return false;
}

// Links one pair per call, concrete neighbours before abstract ones, and completes the sector in
// the call that finds no more. A sector with 3 linkable neighbours thus takes 4 calls.
bool CHierarchicalGraphManagerContext::LinkStep() {
  if (WalkLinkPool(m_concrete, &m_concreteCursor, &m_concreteVisited)) return true;
  if (WalkLinkPool(m_abstract, &m_abstractCursor, &m_abstractVisited)) return true;
  CompleteLink();
  return true;
}

void CHierarchicalGraphManagerContext::CompleteLink() {
  CBaseSlot* slot = m_linking;
  if (!FinalizeSector(slot)) {
    // This also ends the link in progress, through FreeSlot.
    MarkSectorFailed(slot);
    return;
  }
  slot->state = CBaseSlot::kReady;
  m_linking = nullptr;
  m_concreteCursor = m_abstractCursor = 0;
  m_concreteVisited = m_abstractVisited = 0;
  NotifyListeners(m_added, slot);
  // Makes UpdateReferencePositions collect its sectors again even where nothing has moved.
  m_linkedThisUpdate = true;
  const float now = Now();
  // The hold time of each handle on this slot starts now.
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i)
    if (!m_handles[i].free && m_handles[i].slot == slot) m_handles[i].readyTime = now;
}

// Retries one waiting handle per pass: the highest kind first, and within a kind the highest
// sequence, which is the oldest request. If it still gets no slot it stays waiting for a later
// pass.
void CHierarchicalGraphManagerContext::ServeWaitingHandle() {
  CGraphHandle* chosen = nullptr;
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
    CGraphHandle* handle = &m_handles[i];
    if (handle->free || !handle->waiting) continue;
    bool lost = false;
    // A graph with a lost member cannot become ready any more, so no slot is spent on it.
    for (const CGraphHandle* h = handle; h && !lost; h = h->next) lost = h->lost;
    if (lost) continue;
    if (!chosen || handle->kind > chosen->kind || (handle->kind == chosen->kind && handle->sequence > chosen->sequence))
      chosen = handle;
  }
  if (chosen) AssignSlot(chosen);
}

// Gives up one unused sector after a run of passes without link or unload work; any such work
// starts the count again. Releasing a single slot per run lets sectors fade out slowly.
bool CHierarchicalGraphManagerContext::IdleRelease(bool worked) {
  if (!m_idleRelease || m_manual) return false;
  if (worked) {
    m_idleUpdates = 0;
    return false;
  }
  if (++m_idleUpdates <= kIdleUpdatesBeforeRelease) return false;
  m_idleUpdates = 0;
  CBasePool* pools[2] = {m_concrete, m_abstract};
  for (CBasePool* pool : pools)
    for (uint32_t i = 0; pool && i < pool->GetSlotCount(); ++i) {
      CBaseSlot* slot = pool->GetSlot(i);
      if (slot->state != CBaseSlot::kReady || slot->priority != 2 || HeldOtherThanWeak(slot)) continue;
      // The weak handles must go first, or they would still point at the slot when it holds
      // another sector.
      for (uint32_t h = 0; h < m_maxGraphHandles; ++h)
        if (!m_handles[h].free && m_handles[h].slot == slot) FreeHandle(&m_handles[h]);
      slot->state = CBaseSlot::kReleased;
      slot->priority = 0;
      return true;
    }
  return false;
}

// ---- reference positions

bool CHierarchicalGraphManagerContext::SetReferencePosition(uint32_t index, ReferencePositionCallback callback) {
  // Index 0 is reserved: UpdateReferencePositions handles it without a callback, and only in
  // manual mode.
  if (index == 0 || index >= m_referencePositionCount) return false;
  ReferencePosition* position = m_referencePositions[index];
  position->active = true;
  position->callback = callback;
  // Asked once right away, so that position and radius hold real values before the first update.
  if (callback) callback(&position->position, &position->radius);
  return true;
}

bool CHierarchicalGraphManagerContext::ClearReferencePosition(uint32_t index) {
  if (index == 0 || index >= m_referencePositionCount || !m_referencePositions[index]->active) return false;
  ReferencePosition* position = m_referencePositions[index];
  position->active = false;
  position->callback = nullptr;
  position->position = CVector(0.0f, 0.0f, 0.0f);
  position->radius = 0.0f;
  if (position->inUse) ReleaseGraphHandle(position->inUse);
  // Both members may name the same chain, which must be released only once.
  if (position->pending && position->pending != position->inUse) ReleaseGraphHandle(position->pending);
  position->inUse = position->pending = nullptr;
  return true;
}

// Gives only the graph in use. One still loading is not shown until UpdateReferencePositions has
// swapped it in.
CGraphHandle* CHierarchicalGraphManagerContext::GetReferencePositionGraph(uint32_t index) const {
  if (index >= m_referencePositionCount || !m_referencePositions[index]->active) return nullptr;
  return m_referencePositions[index]->inUse;
}

// Keeps two graphs for each position: the one in use stays available while a pending one loads,
// and is released only when the pending one is ready or when it is lost itself.
void CHierarchicalGraphManagerContext::UpdateReferencePositions() {
  if (!IsReady()) return;
  const float oneMeter = GetOneMeter();
  for (uint32_t i = 0; i < m_referencePositionCount; ++i) {
    ReferencePosition* reference = m_referencePositions[i];
    if (!reference->active) continue;
    CVector position(0.0f, 0.0f, 0.0f);
    float radius = reference->radius;
    if (i > 0) {
      if (!reference->callback || !reference->callback(&position, &radius)) break;
    } else if (!m_manual) {
      continue;
    }
    if (reference->pending && reference->pending != reference->inUse && IsGraphReady(reference->pending)) {
      if (reference->inUse) ReleaseGraphHandle(reference->inUse);
      reference->inUse = reference->pending;
      reference->pending = nullptr;
    }
    bool loss = false;
    if (reference->inUse && IsGraphLost(reference->inUse)) {
      ReleaseGraphHandle(reference->inUse);
      reference->inUse = nullptr;
      loss = true;
    }
    if (reference->pending && IsGraphLost(reference->pending)) loss = true;
    // The threshold is 4 meters, compared squared. With one meter equal to 1, a move of 3 along
    // two axes gives 18, which is over 16 and counts.
    const bool moved = PointSquaredDistance(position, reference->position) >= 16.0f * oneMeter * oneMeter;
    // A new collection needs a reason: no graph at all, enough movement, a newly linked sector or
    // a lost graph.
    if (!(!reference->inUse && !reference->pending) && !moved && !m_linkedThisUpdate && !loss) continue;
    // Stored only when sectors are collected anew, so slow movement adds up until it passes the
    // threshold.
    reference->position = position;
    reference->radius = radius;
    int32_t ids[kMaxReferenceSectors];
    int32_t count = 0;
    const int32_t slots = GetConcreteSlotCount();
    // No more sectors than there are concrete slots, since a larger graph could never be ready as
    // a whole, and no more than the array holds.
    const int32_t max = slots < static_cast<int32_t>(kMaxReferenceSectors) ? slots : kMaxReferenceSectors;
    if (!CollectSectorsInRadius(position, radius, 0, ids, max, &count, false) || count == 0) continue;
    // The old pending graph goes before the new one is made, which returns its handles to the
    // table for the new group.
    if (reference->pending) ReleaseGraphHandle(reference->pending);
    BeginHandleGroup();
    CGraphHandle* head = nullptr;
    for (int32_t k = 0; k < count; ++k) {
      CGraphHandle* made = CreateGraphHandle(static_cast<uint32_t>(ids[k]), 1, kReferenceHoldTime, false);
      // Within the group each successful call returns the same head, so the first non-null result
      // is kept.
      if (!head) head = made;
    }
    EndHandleGroup();
    reference->pending = head;
  }
  // Cleared after the loop, so that one new link is seen by each position the loop reaches.
  m_linkedThisUpdate = false;
}

}  // namespace Nav
