#pragma once
#include <cstdint>

#include "libs/memory/suballocator.h"
#include "libs/memory/threadheapslot.h"

// The temporary allocator: one heap per thread, chosen by the calling
// thread's heap slot (threadheapslot.h), over consecutive parts of one
// region. Allocations and statistics use the calling thread's heap; release,
// reallocation and size queries go by address to the heap whose part holds
// the block, so a block may be released by any thread. A thread without a
// heap uses the default allocator.
class PerThreadSubAllocator : public SubAllocator {
public:
  static const int kMaxHeaps = 64;

  PerThreadSubAllocator();

  // Appends a heap that gets `size` bytes of the region at Init. The heap's
  // lock flag is set (its owner allocates from it while other threads may
  // release blocks into it) and its owner slot is its index, the slot whose
  // thread allocates from it: that thread takes the lock on the fast path.
  // False when all kMaxHeaps are taken.
  bool AddHeap(SubAllocator* heap, int32_t size);
  // The sum of the sizes of the heaps added.
  int64_t GetTotalHeapSize() const;

  void* Allocate(int32_t size, const char* file, int line) override;
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  void* Reallocate(void* block, int32_t size, const char* file, int line) override;
  int32_t GetAllocationSize(void* block) override;
  // Gives the heaps consecutive parts of the region in the order they were added.
  void Init(void* base, const char* name, int32_t size) override;
  int32_t GetLiveAllocationCount() override;
  const char* GetClassName() override;
  int64_t GetUsedBytes() override;
  int32_t GetOccupiedBlockCount() override;
  int32_t GetFreeBlockCount() override;
  int64_t GetLargestFreeBlock() override;
  int64_t GetFreeBytes() override;
  void DumpContents() override;

  int GetHeapCount() const { return m_heapCount; }
  SubAllocator* GetHeap(int index) const { return index >= 0 && index < m_heapCount ? m_heaps[index] : nullptr; }
  // The heap the calling thread allocates from, or the default allocator
  // when the thread has no heap. Inline, as OwnerOf: the memory manager
  // calls them for every temporary allocation and release.
  SubAllocator* GetCurrentHeap() const {
    const int slot = GetCurrentThreadHeapSlot();
    if (static_cast<unsigned>(slot) < static_cast<unsigned>(m_heapCount)) return m_heaps[slot];
    return DefaultAllocator();
  }
  // The heap whose part of the region holds the address, or null.
  SubAllocator* FindHeap(const void* address) const;
  // The heap owning the block, or the default allocator for an address
  // outside every part (a block the default allocator served instead).
  // Blocks are mostly released by the thread that made them: its own part
  // is looked at first. A heap without a part has start 0 and size 0, which
  // holds no address; the unsigned difference also rules out addresses
  // below the start.
  SubAllocator* OwnerOf(const void* block) const {
    const int own = GetCurrentThreadHeapSlot();
    if (static_cast<unsigned>(own) < static_cast<unsigned>(m_heapCount) &&
        reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(m_partStarts[own]) <
            static_cast<uint32_t>(m_partSizes[own]))
      return m_heaps[own];
    return OwnerOfOther(block);
  }

private:
  static SubAllocator* DefaultAllocator();
  // OwnerOf for a block outside the calling thread's part.
  SubAllocator* OwnerOfOther(const void* block) const;

  int m_heapCount = 0;
  SubAllocator* m_heaps[kMaxHeaps] = {};
  int32_t m_heapSizes[kMaxHeaps] = {};
  // Our own: the part of the region each heap was given at Init (its
  // configured size, cut where the region ends), for the lookup by address.
  uint8_t* m_partStarts[kMaxHeaps] = {};
  int32_t m_partSizes[kMaxHeaps] = {};
};
