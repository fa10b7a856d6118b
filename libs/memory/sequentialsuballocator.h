#pragma once
#include <cstdint>

#include "libs/memory/suballocator.h"

// A bump allocator over its region: blocks are taken from the top and the
// space comes back only when the last live block is released, whatever the
// order of release.
class SequentialSubAllocator : public SubAllocator {
public:
  explicit SequentialSubAllocator(bool lock);

  void Reset() override;
  // Alignment 8.
  void* Allocate(int32_t size, const char* file, int line) override;
  // Sizes are rounded up to a multiple of 4.
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  // Blocks cannot grow: null for any size but 0, which releases the block.
  void* Reallocate(void* block, int32_t size, const char* file, int line) override;
  int32_t GetAllocationSize(void* block) override;
  void Init(void* base, const char* name, int32_t size) override;

  int64_t GetUsedBytes() override;
  int32_t GetLiveAllocationCount() override;
  const char* GetClassName() override;
  int32_t GetOccupiedBlockCount() override;
  int32_t GetFreeBlockCount() override;
  int64_t GetLargestFreeBlock() override;
  int64_t GetFreeBytes() override;

  // Run by Init and Reset once the top is back at the base; frame-keeping
  // subclasses place their bottom frame here.
  virtual void FrameHook();

protected:
  int32_t m_liveAllocations = 0;
  uint8_t* m_end = nullptr;
  uint8_t* m_top = nullptr;
  uint8_t* m_firstAllocation = nullptr;  // address of the first block since the last reset
};
