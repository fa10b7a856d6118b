#pragma once
#include <cstdint>

#include "libs/memory/suballocator.h"

// Fixed-size slots carved from its region. Free slots are linked through
// their first 8 bytes, so the pool needs no memory of its own; a released
// slot is the next one handed out.
class PoolSubAllocator : public SubAllocator {
public:
  // The alignment is rounded up to a multiple of 8; the slot size is the
  // element size rounded up to the alignment.
  PoolSubAllocator(int32_t elementSize, int32_t alignment, bool lock);

  // Null when no slot is free or size exceeds the slot size.
  void* Allocate(int32_t size, const char* file, int line) override;
  // Null unless alignment is the pool's alignment.
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  // The block itself for any size up to the slot size; size 0 releases it.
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

  int32_t GetAlignment() const { return m_alignment; }
  int32_t GetSlotSize() const { return m_slotSize; }
  int32_t GetSlotCount() const { return m_slotCount; }

private:
  int64_t m_bytesInUse = 0;
  int32_t m_usedSlots = 0;
  void* m_freeHead = nullptr;
  int32_t m_alignment;
  int32_t m_elementSize;
  int32_t m_slotCount = 0;
  int32_t m_slotSize;
};
