#include "libs/memory/suballocator.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "libs/memory/lowlevelallocator.h"
#include "libs/memory/threadheapslot.h"

namespace {

// Registers the process for the expedited process-wide barrier once; false
// when the system does not offer it.
bool ProcessBarrierAvailable() {
  static const bool available =
      syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return available;
}

// Every running thread of the process executes a full memory barrier before
// this returns.
void ProcessBarrier() { syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

SubAllocator::SubAllocator(bool lock)
    : m_lowLevel(GetDefaultLowLevelAllocator()), m_report(true), m_lock(lock) {
  InitializeCriticalSection(&m_section);
}

SubAllocator::~SubAllocator() { DeleteCriticalSection(&m_section); }

void SubAllocator::SetOwnerSlot(int slot) {
  m_ownerSlot.store(slot >= 0 && ProcessBarrierAvailable() ? slot : -1, std::memory_order_relaxed);
}

void SubAllocator::OwnerWaitForSection() {
  // Another thread holds the section or is about to (or the fast path
  // ended): wait for it there.
  m_ownerBusy.store(0, std::memory_order_release);
  EnterCriticalSection(&m_section);
  m_ownerInSection = true;
  ++m_ownerLocks;
}

void SubAllocator::OwnerLeaveSection() {
  m_ownerInSection = false;
  LeaveCriticalSection(&m_section);
}

bool SubAllocator::LockAsOther(int slot) {
  EnterCriticalSection(&m_section);
  if (m_sectionDepth++ > 0 || slot < 0) return false;
  m_otherWaiting.store(1, std::memory_order_seq_cst);
  m_announced = true;
  ProcessBarrier();
  // The owner now either sees the announcement and keeps out, or is seen
  // busy: wait for it to finish.
  for (int i = 0; m_ownerBusy.load(std::memory_order_acquire) != 0; ++i) {
    if (i < 1000) {
      Pause();
    } else {
      sched_yield();
    }
  }
  // The owner is out: its count can be read. When the other threads lock
  // this often, their barriers cost more than the owner's fast path saves.
  if (++m_otherLocks > 256 && static_cast<uint64_t>(m_otherLocks) * 64 > m_ownerLocks) {
    m_ownerSlot.store(-1, std::memory_order_relaxed);
  }
  return false;
}

void SubAllocator::UnlockAsOther() {
  if (--m_sectionDepth == 0 && m_announced) {
    m_announced = false;
    m_otherWaiting.store(0, std::memory_order_release);
  }
  LeaveCriticalSection(&m_section);
}

void SubAllocator::Reset() {}

void SubAllocator::Init(void* base, const char* name, int32_t size) {
  m_base = static_cast<uint8_t*>(base);
  m_name = name ? name : "";
  m_size = size;
}

void* SubAllocator::GetBase() { return m_base; }
int64_t SubAllocator::GetTotalSize() { return m_size; }
int64_t SubAllocator::GetUsedBytes() { return 0; }
int32_t SubAllocator::GetLiveAllocationCount() { return 0; }
const char* SubAllocator::GetClassName() { return "Unknown"; }
int32_t SubAllocator::GetOccupiedBlockCount() { return -1; }
int32_t SubAllocator::GetFreeBlockCount() { return -1; }
int64_t SubAllocator::GetLargestFreeBlock() { return -1; }
int64_t SubAllocator::GetFreeBytes() { return -1; }
void SubAllocator::DumpContents() {}
void* SubAllocator::PlacementAllocate(void*, int32_t, const char*, int) { return nullptr; }
void* SubAllocator::PlacementAllocateAligned(void*, int32_t, const char*, int, int32_t) { return nullptr; }
void* SubAllocator::GetFirstBlock() { return nullptr; }
void* SubAllocator::GetNextBlock(void*) { return nullptr; }
bool SubAllocator::IsBlockUsed(void*) { return false; }
bool SubAllocator::Fits(void*, int32_t, int32_t) { return false; }
void* SubAllocator::HeaderToUser(void*) { return nullptr; }
void* SubAllocator::UserToHeader(void*) { return nullptr; }
bool SubAllocator::ResizeInPlace(void*, int32_t) { return false; }
