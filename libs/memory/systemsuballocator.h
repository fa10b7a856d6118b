#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "libs/memory/suballocator.h"

// The allocator of ALLOCATOR_DEFAULT: the general-purpose heap (malloc).
// It owns no region; its statistics describe the machine and the free
// regions of the process address space.
class SystemSubAllocator : public SubAllocator {
public:
  explicit SystemSubAllocator(bool lock);

  // Allocate and Free are inline: the memory manager calls them directly
  // for every default request and release.
  void* Allocate(int32_t size, const char*, int) override {
    if (size < 0) return nullptr;
    void* block = malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (block) Count(1);
    return block;
  }
  // The block must be released with FreeAligned: the heap pointer is kept in
  // the 8 bytes before the returned address.
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override {
    if (!block) return;
    Count(-1);
    free(block);
  }
  void FreeAligned(void* block) override;
  void* Reallocate(void* block, int32_t size, const char* file, int line) override;
  int32_t GetAllocationSize(void* block) override;
  void Init(void* base, const char* name, int32_t size) override;

  int64_t GetTotalSize() override;
  int64_t GetUsedBytes() override;
  int32_t GetLiveAllocationCount() override;
  const char* GetClassName() override;
  int32_t GetOccupiedBlockCount() override;
  int32_t GetFreeBlockCount() override;
  int64_t GetLargestFreeBlock() override;
  int64_t GetFreeBytes() override;

private:
  // Counted without the lock (malloc is thread-safe on its own). Each of the
  // first kOwnCounters threads that count in the process has a counter of
  // its own, in every system allocator, and is its only writer: it adds with
  // a plain load and store. A locked add would wait for every store before
  // it, such as the caller's first write into a block that is not in the
  // cache yet. Later threads share one more counter, updated with atomic
  // adds. A block released by another thread than the one that made it
  // leaves one counter high and another low, and the sum is right.
  static const int kOwnCounters = 64;
  // 128 bytes apart: no two counters share a cache line, nor the pair of
  // lines that processors fetch together (and the object needs no more than
  // the usual alignment).
  struct LiveCounter {
    std::atomic<int32_t> value{0};
    char padding[124];
  };
  void Count(int32_t change) {
    const uint32_t index = t_counterPlusOne - 1;
    if (index < kOwnCounters) {
      std::atomic<int32_t>& own = m_liveAllocations[index].value;
      own.store(own.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
    } else {
      CountShared(change);
    }
  }
  // Count for a thread that has no counter of its own yet, or never gets one.
  void CountShared(int32_t change);
  // The calling thread's counter index plus one; 0 until it first counts.
  static __thread uint32_t t_counterPlusOne;
  LiveCounter m_liveAllocations[kOwnCounters + 1];
};
