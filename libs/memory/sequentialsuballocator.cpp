/*
 * Allocates by moving m_top upwards through the region and keeps no record per block, only a count
 * of live ones. Free lowers that count, and when it reaches zero Reset moves m_top back to the
 * base. Init has to supply a region first; until then allocations return null.
 */
#include "libs/memory/sequentialsuballocator.h"

SequentialSubAllocator::SequentialSubAllocator(bool lock) : SubAllocator(lock) {}

void SequentialSubAllocator::Init(void* base, const char* name, int32_t size) {
  ScopedLock lock(this);
  SubAllocator::Init(base, name, size);
  m_end = m_base + (size > 0 ? size : 0);
  m_top = m_base;
  m_firstAllocation = m_base;
  FrameHook();
}

void SequentialSubAllocator::Reset() {
  ScopedLock lock(this);
  m_top = m_base;
  m_firstAllocation = m_base;
  FrameHook();
  // Cleared after the hook, so a block that an override allocates there does not count as live.
  m_liveAllocations = 0;
}

void SequentialSubAllocator::FrameHook() {}

void* SequentialSubAllocator::Allocate(int32_t size, const char* file, int line) {
  return AllocateAligned(size, 8, file, line);
}

void* SequentialSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char*, int) {
  if (size < 0) return nullptr;
  if (alignment < 1) alignment = 1;
  ScopedLock lock(this);
  if (!m_top) return nullptr;  // never given a region
  // Size 5 takes 8 bytes. Widening before the addition keeps sizes near the 32-bit limit from
  // overflowing.
  const uintptr_t rounded = (static_cast<uintptr_t>(size) + 3) & ~static_cast<uintptr_t>(3);
  // A top of 1004 with alignment 16 gives 1019, less the remainder 11, so 1008.
  uintptr_t position = reinterpret_cast<uintptr_t>(m_top) + static_cast<uintptr_t>(alignment) - 1;
  position -= position % static_cast<uintptr_t>(alignment);
  const uintptr_t end = reinterpret_cast<uintptr_t>(m_end);
  // Testing position first keeps end - position from wrapping, and comparing with the space left
  // avoids an overflowing sum.
  if (position > end || rounded > end - position) return nullptr;
  // Both are equal after a reset, so the first block records its aligned address, which can lie
  // above m_base.
  if (m_top == m_firstAllocation) m_firstAllocation = reinterpret_cast<uint8_t*>(position);
  ++m_liveAllocations;
  m_top = reinterpret_cast<uint8_t*>(position + rounded);
  return reinterpret_cast<void*>(position);
}

void SequentialSubAllocator::Free(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  if (m_liveAllocations <= 0) return;  // nothing is live: a stray release must not underflow the count
  // Reset takes the lock again while it is held here, so the lock must let the same thread enter
  // twice.
  if (--m_liveAllocations == 0) Reset();
}

void SequentialSubAllocator::FreeAligned(void* block) { Free(block); }

void* SequentialSubAllocator::Reallocate(void* block, int32_t size, const char*, int) {
  // A realloc to size 0 is a release; without it the block would stay live
  // and the allocator would never reset.
  if (size == 0) Free(block);
  // Even shrinking returns null and leaves the block live, and a null block gets no new
  // allocation.
  return nullptr;
}

int32_t SequentialSubAllocator::GetAllocationSize(void*) { return 0; }

// Includes alignment padding and blocks already released, as the top does not move back before a
// reset.
int64_t SequentialSubAllocator::GetUsedBytes() {
  ScopedLock lock(this);
  return m_top - m_base;
}

int32_t SequentialSubAllocator::GetLiveAllocationCount() {
  ScopedLock lock(this);
  return m_liveAllocations;
}

const char* SequentialSubAllocator::GetClassName() { return "SequentialSubAllocator"; }

int32_t SequentialSubAllocator::GetOccupiedBlockCount() { return GetLiveAllocationCount(); }

int32_t SequentialSubAllocator::GetFreeBlockCount() { return -1; }

// The free space is one stretch, so this equals GetFreeBytes. A request of that size can still
// fail: with 10 bytes left, 10 rounds up to 12.
int64_t SequentialSubAllocator::GetLargestFreeBlock() {
  ScopedLock lock(this);
  return m_end - m_top;
}

int64_t SequentialSubAllocator::GetFreeBytes() {
  ScopedLock lock(this);
  return m_end - m_top;
}
