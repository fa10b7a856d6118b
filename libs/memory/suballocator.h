#pragma once
#include <cstdint>

#include "platform/win32/sync.h"

class LowLevelAllocator;
class IndirectionAllocator;

// The interface behind every allocator id. A sub-allocator manages one region
// handed to it by the memory manager (the default allocator owns no region).
// Statistics return -1 for "not available". Sizes of requests are 32-bit;
// statistics are 64-bit so that machine-wide figures fit.
class SubAllocator {
public:
  explicit SubAllocator(bool lock);
  virtual ~SubAllocator();

  // Releases every block at once.
  virtual void Reset();
  virtual void* Allocate(int32_t size, const char* file, int line) = 0;
  virtual void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) = 0;
  virtual void Free(void* block) = 0;
  virtual void FreeAligned(void* block) = 0;
  virtual void* Reallocate(void* block, int32_t size, const char* file, int line) = 0;
  virtual int32_t GetAllocationSize(void* block) = 0;
  virtual void Init(void* base, const char* name, int32_t size);
  virtual void* GetBase();
  virtual int64_t GetTotalSize();
  virtual int64_t GetUsedBytes();
  virtual int32_t GetLiveAllocationCount();
  virtual const char* GetClassName();
  virtual int32_t GetOccupiedBlockCount();
  virtual int32_t GetFreeBlockCount();
  virtual int64_t GetLargestFreeBlock();
  virtual int64_t GetFreeBytes();
  virtual void DumpContents();
  virtual void* PlacementAllocate(void* address, int32_t size, const char* file, int line);
  virtual void* PlacementAllocateAligned(void* address, int32_t size, const char* file, int line,
                                         int32_t alignment);
  // Block walking, offered by heaps whose blocks can be moved.
  virtual void* GetFirstBlock();
  virtual void* GetNextBlock(void* header);
  virtual bool IsBlockUsed(void* header);
  virtual bool Fits(void* header, int32_t size, int32_t alignment);
  virtual void* HeaderToUser(void* header);
  virtual void* UserToHeader(void* block);
  virtual bool ResizeInPlace(void* block, int32_t size);

  int32_t GetRegionSize() const { return m_size; }
  const char* GetName() const { return m_name; }
  int GetId() const { return m_id; }
  void SetId(int id) { m_id = id; }
  LowLevelAllocator* GetLowLevelAllocator() const { return m_lowLevel; }
  void SetLowLevelAllocator(LowLevelAllocator* lowLevel) { m_lowLevel = lowLevel; }
  IndirectionAllocator* GetIndirectionAllocator() const { return m_indirection; }
  void SetIndirectionAllocator(IndirectionAllocator* indirection) { m_indirection = indirection; }
  bool GetReportFlag() const { return m_report; }
  void SetReportFlag(bool report) { m_report = report; }
  bool GetLockFlag() const { return m_lock; }
  void SetLockFlag(bool lock) { m_lock = lock; }

protected:
  // Holds the SubAllocator's critical section for a scope when its lock flag is
  // set. The section is re-entrant.
  class ScopedLock : public OptionalSectionLock {
  public:
    explicit ScopedLock(SubAllocator* owner) : OptionalSectionLock(&owner->m_section, owner->m_lock) {}
  };

  uint8_t* m_base = nullptr;
  int32_t m_size = 0;
  LowLevelAllocator* m_lowLevel = nullptr;
  const char* m_name = "";
  int m_id = 0;
  IndirectionAllocator* m_indirection = nullptr;
  bool m_report = true;
  bool m_lock = false;
  CRITICAL_SECTION m_section;
};
