/*
 * Hands out equal slots from one region through a free list stored inside the free slots. Init
 * aligns the first slot and links them all, Allocate takes the head of the list and Free puts a
 * slot back there; the aligned and reallocating calls reduce to these two. The list head and both
 * usage counters change together under the lock.
 */
#include "libs/memory/poolsuballocator.h"

#include <cstring>

namespace {
// Works for multiples that are not powers of two; 20 rounded to 8 is 27 / 8 * 8 = 24.
int32_t RoundUp(int32_t value, int32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

void* NextFree(void* slot) {
  void* next;
  memcpy(&next, slot, sizeof(next));
  return next;
}

void SetNextFree(void* slot, void* next) { memcpy(slot, &next, sizeof(next)); }
}  // namespace

// Element size 20 with alignment 12 gives alignment 16 and slots of 32 bytes. m_slotSize is
// computed from the two members before it, so they must stay declared ahead of it. The minimum of
// 8 leaves room for the link in every slot.
PoolSubAllocator::PoolSubAllocator(int32_t elementSize, int32_t alignment, bool lock)
    : SubAllocator(lock),
      m_alignment(alignment > 8 ? RoundUp(alignment, 8) : 8),
      m_elementSize(elementSize > 0 ? elementSize : 1),
      m_slotSize(RoundUp(m_elementSize, m_alignment)) {}

void PoolSubAllocator::Init(void* base, const char* name, int32_t size) {
  ScopedLock lock(this);
  SubAllocator::Init(base, name, size);
  m_freeHead = nullptr;
  m_slotCount = 0;
  m_usedSlots = 0;
  m_bytesInUse = 0;
  if (!base || size <= 0) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t end = start + static_cast<uintptr_t>(size);
  // Rounds the start up: 1001 with alignment 16 becomes 1016, less the remainder 8, so 1008.
  uintptr_t first = start + static_cast<uintptr_t>(m_alignment) - 1;
  first -= first % static_cast<uintptr_t>(m_alignment);
  // Without this exit the unsigned subtraction below would wrap when alignment uses up the whole
  // region.
  if (first >= end) return;
  // The division drops a tail too short for a whole slot.
  m_slotCount = static_cast<int32_t>((end - first) / static_cast<uintptr_t>(m_slotSize));
  // Link the slots in address order: build the list from the last slot down.
  void* next = nullptr;
  for (int32_t i = m_slotCount - 1; i >= 0; --i) {
    void* slot = reinterpret_cast<void*>(first + static_cast<uintptr_t>(i) * static_cast<uintptr_t>(m_slotSize));
    SetNextFree(slot, next);
    next = slot;
  }
  m_freeHead = next;
}

void* PoolSubAllocator::Allocate(int32_t size, const char*, int) {
  if (size > m_slotSize) return nullptr;
  ScopedLock lock(this);
  void* slot = m_freeHead;
  if (!slot) return nullptr;
  m_freeHead = NextFree(slot);
  ++m_usedSlots;
  m_bytesInUse += m_slotSize;
  return slot;
}

void* PoolSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) {
  // Compared with the rounded value: a pool built with alignment 12 accepts 16 here and refuses
  // 12.
  if (alignment != m_alignment) return nullptr;
  return Allocate(size, file, line);
}

// The block must be a slot this pool handed out and that is still in use, since its first bytes
// are overwritten with the link.
void PoolSubAllocator::Free(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  m_bytesInUse -= m_slotSize;
  --m_usedSlots;
  SetNextFree(block, m_freeHead);
  m_freeHead = block;
}

void PoolSubAllocator::FreeAligned(void* block) { Free(block); }

void* PoolSubAllocator::Reallocate(void* block, int32_t size, const char* file, int line) {
  if (!block) return size == 0 ? nullptr : Allocate(size, file, line);
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  // A slot cannot grow beyond its size: the caller keeps the block.
  return size <= m_slotSize ? block : nullptr;
}

int32_t PoolSubAllocator::GetAllocationSize(void*) { return m_slotSize; }

int64_t PoolSubAllocator::GetUsedBytes() {
  ScopedLock lock(this);
  return m_bytesInUse;
}

int32_t PoolSubAllocator::GetLiveAllocationCount() {
  ScopedLock lock(this);
  return m_usedSlots;
}

const char* PoolSubAllocator::GetClassName() { return "PoolSubAllocator"; }

int32_t PoolSubAllocator::GetOccupiedBlockCount() { return GetLiveAllocationCount(); }

int32_t PoolSubAllocator::GetFreeBlockCount() {
  ScopedLock lock(this);
  return m_slotCount - m_usedSlots;
}

int64_t PoolSubAllocator::GetLargestFreeBlock() {
  ScopedLock lock(this);
  return m_freeHead ? m_elementSize : 0;
}

// Free space counts element sizes while GetUsedBytes counts slot sizes. With elements of 20 in
// slots of 32, taking one slot lowers this by 20 and raises the other by 32.
int64_t PoolSubAllocator::GetFreeBytes() {
  ScopedLock lock(this);
  return static_cast<int64_t>(m_slotCount - m_usedSlots) * m_elementSize;
}
