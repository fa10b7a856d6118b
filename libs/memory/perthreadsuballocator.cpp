/*
 * Spreads temporary allocations over several heaps that share one region. AddHeap records heaps
 * and their sizes, and Init then cuts the region into parts, so a heap has to be added before Init
 * to receive one. New blocks and statistics go through the calling thread's heap, while calls on
 * an existing block find its heap by comparing the address with the parts noted at Init.
 */
#include "libs/memory/perthreadsuballocator.h"

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/threadheapslot.h"
#include "libs/toolbox/logsink.h"

SubAllocator* PerThreadSubAllocator::DefaultAllocator() {
  return MemoryManager::Get().GetAllocator(ALLOCATOR_DEFAULT);
}

PerThreadSubAllocator::PerThreadSubAllocator() : SubAllocator(false) {}

bool PerThreadSubAllocator::AddHeap(SubAllocator* heap, int32_t size) {
  if (!heap || m_heapCount >= kMaxHeaps) {
    FormLogLine("[Memory] PerThreadSubAllocator: heap %d not added (at most %d heaps)\n", m_heapCount, kMaxHeaps);
    return false;
  }
  // Blocks are released by address, possibly on another thread than the
  // owner's: the heap must guard itself.
  heap->SetLockFlag(true);
  // The thread holding the heap's slot makes nearly every call: it takes
  // the heap's lock on the owner's fast path.
  heap->SetOwnerSlot(m_heapCount);
  // The index doubles as the thread's heap slot, so the order of the AddHeap calls decides which
  // thread gets which heap.
  m_heaps[m_heapCount] = heap;
  // A negative size counts as 0: the heap is kept but receives no part.
  m_heapSizes[m_heapCount] = size > 0 ? size : 0;
  ++m_heapCount;
  return true;
}

int64_t PerThreadSubAllocator::GetTotalHeapSize() const {
  // Summed in 64 bits, because 64 heaps with 32-bit sizes can exceed the 32-bit range.
  int64_t total = 0;
  for (int i = 0; i < m_heapCount; ++i) total += m_heapSizes[i];
  return total;
}

void PerThreadSubAllocator::Init(void* base, const char* name, int32_t size) {
  SubAllocator::Init(base, name, size);
  uint8_t* address = m_base;
  int64_t remaining = m_base && size > 0 ? size : 0;
  // With a region of 1000 bytes and three heaps of 600, the first gets 600, the second the
  // remaining 400, and the third a null start and size 0.
  for (int i = 0; i < m_heapCount; ++i) {
    // A heap must not reach past the region: it gets what is left of its size.
    const int32_t part = static_cast<int32_t>(m_heapSizes[i] < remaining ? m_heapSizes[i] : remaining);
    if (part < m_heapSizes[i]) {
      FormLogLine("[Memory] %s: heap %d gets %d of its %d bytes, the region ends\n", m_name, i, part,
                  m_heapSizes[i]);
    }
    m_partStarts[i] = part > 0 ? address : nullptr;
    m_partSizes[i] = part;
    m_heaps[i]->Init(m_partStarts[i], "", part);
    address += part;
    remaining -= part;
  }
}

SubAllocator* PerThreadSubAllocator::FindHeap(const void* address) const {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // An address below m_base wraps to a huge unsigned difference, so one comparison checks both
  // ends of the region.
  if (!a || !m_base || a - reinterpret_cast<uintptr_t>(m_base) >= static_cast<uint32_t>(m_size)) return nullptr;
  for (int i = 0; i < m_heapCount; ++i) {
    if (a - reinterpret_cast<uintptr_t>(m_partStarts[i]) < static_cast<uint32_t>(m_partSizes[i])) return m_heaps[i];
  }
  return nullptr;
}

// The fallback matches GetCurrentHeap: a thread without a heap got its block from the default
// allocator, so the block has to go back there.
SubAllocator* PerThreadSubAllocator::OwnerOfOther(const void* block) const {
  SubAllocator* heap = FindHeap(block);
  return heap ? heap : DefaultAllocator();
}

void* PerThreadSubAllocator::Allocate(int32_t size, const char* file, int line) {
  return GetCurrentHeap()->Allocate(size, file, line);
}

void* PerThreadSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) {
  return GetCurrentHeap()->AllocateAligned(size, alignment, file, line);
}

void PerThreadSubAllocator::Free(void* block) {
  if (block) OwnerOf(block)->Free(block);
}

void PerThreadSubAllocator::FreeAligned(void* block) {
  if (block) OwnerOf(block)->FreeAligned(block);
}

// A null block has no address to look up, so the calling thread's heap serves it. An existing
// block stays with the heap that owns it, even when another thread asks.
void* PerThreadSubAllocator::Reallocate(void* block, int32_t size, const char* file, int line) {
  if (!block) return GetCurrentHeap()->Reallocate(nullptr, size, file, line);
  return OwnerOf(block)->Reallocate(block, size, file, line);
}

int32_t PerThreadSubAllocator::GetAllocationSize(void* block) { return OwnerOf(block)->GetAllocationSize(block); }

// A constant, not a sum over the heaps, so 0 here does not mean that no block is live.
int32_t PerThreadSubAllocator::GetLiveAllocationCount() { return 0; }

const char* PerThreadSubAllocator::GetClassName() { return "PerThreadSubAllocator"; }

// This and the statistics below depend on the caller: two threads can read different figures, and
// one without a heap reads those of the default allocator.
int64_t PerThreadSubAllocator::GetUsedBytes() { return GetCurrentHeap()->GetUsedBytes(); }

int32_t PerThreadSubAllocator::GetOccupiedBlockCount() { return GetCurrentHeap()->GetOccupiedBlockCount(); }

int32_t PerThreadSubAllocator::GetFreeBlockCount() { return GetCurrentHeap()->GetFreeBlockCount(); }

int64_t PerThreadSubAllocator::GetLargestFreeBlock() { return GetCurrentHeap()->GetLargestFreeBlock(); }

int64_t PerThreadSubAllocator::GetFreeBytes() { return GetCurrentHeap()->GetFreeBytes(); }

void PerThreadSubAllocator::DumpContents() { GetCurrentHeap()->DumpContents(); }
