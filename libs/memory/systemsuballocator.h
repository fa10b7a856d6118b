#pragma once
#include <atomic>
#include <cstdint>

#include "libs/memory/suballocator.h"

// The allocator of ALLOCATOR_DEFAULT: the general-purpose heap (malloc).
// It owns no region; its statistics describe the machine and the free
// regions of the process address space.
class SystemSubAllocator : public SubAllocator {
public:
  explicit SystemSubAllocator(bool lock);

  void* Allocate(int32_t size, const char* file, int line) override;
  // The block must be released with FreeAligned: the heap pointer is kept in
  // the 8 bytes before the returned address.
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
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
  // Counted without the lock (malloc is thread-safe on its own), in one
  // counter per group of threads so that threads allocating at once do not
  // share a cache line; a block freed by another thread than the one that
  // made it leaves one counter high and another low, and the sum is right.
  static const int kCounterCount = 16;
  // 64 bytes apart: no two counters share a cache line (and the object
  // needs no more than the usual alignment).
  struct LiveCounter {
    std::atomic<int32_t> value{0};
    char padding[60];
  };
  LiveCounter& OwnCounter();
  LiveCounter m_liveAllocations[kCounterCount];
};
