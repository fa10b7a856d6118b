#pragma once
#include <cstdint>

#include "libs/memory/indirectionallocator.h"

class HandleAddressIndex;

// The handle allocator of the defragmenting heap (a BestFitSubAllocator).
// A request the heap cannot take is placed in the default allocator instead
// (spilled). When blocks have been spilled, the per-frame tick compacts the
// heap at most once every ten seconds: blocks move down into the free space
// in address order and spilled blocks come back, each handle's entry
// following its block. Raw blocks are copied byte for byte; objects move
// themselves (IndirectObject::MoveTo, then the old copy's destructor).
class DefragmentingAllocator : public IndirectionAllocator {
public:
  // Milliseconds of the clock the tick compares; only differences matter.
  typedef uint64_t (*TimeSource)(void* context);
  static const uint64_t kPassIntervalMs = 10000;

  // Clears the heap's report flag: a failed quiet allocation in the heap,
  // the first attempt before a spill, writes no report.
  DefragmentingAllocator(SubAllocator* heap, int32_t tableSize, bool lock,
                         MemoryManager& manager = MemoryManager::Get());

  // The heap first; when it cannot take the block, the default allocator
  // (one more spilled block).
  uint32_t AllocateHandle(int32_t size, int category, const char* file, int line, int32_t alignment,
                          bool rawCopy) override;
  // Reallocates within the block's allocator when the block is spilled or the
  // heap can take the size; otherwise moves the contents to a new handle in
  // the default allocator (same raw/object kind and alignment) and frees the
  // old handle. On failure returns 0 and the handle keeps its block.
  uint32_t ReallocateHandle(uint32_t handle, int category, const char* file, int line, int32_t size) override;
  void FreeHandle(uint32_t handle) override;

  // Once per frame: runs Defragment when something is spilled and the clock
  // is more than ten seconds past the start of the last pass.
  void Tick();
  // One full compaction pass.
  void Defragment();

  // The clock Tick and the pass read; null restores the engine clock
  // (GetTimeMs).
  void SetTimeSource(TimeSource source, void* context);
  // Blocks of this allocator's handles that lie in the default allocator.
  int32_t GetSpilledCount() const { return m_spilledCount; }
  uint64_t GetLastPassTime() const { return m_lastPassMs; }

private:
  uint64_t Now() const { return m_timeSource(m_timeContext); }
  void RunPass();
  // Frees room at free block `freeBlock` (a header) for size bytes at the
  // alignment by moving the blocks after it elsewhere in the heap or, when
  // the heap has no place for them, into the default allocator.
  bool MakeRoom(HandleAddressIndex& index, void* freeBlock, int32_t size, int32_t alignment);
  // The next free block after the header, null when there is none.
  void* NextFreeBlock(void* header) const;
  uint32_t SpillReallocation(uint32_t handle, int category, const char* file, int line, int32_t size);

  uint64_t m_lastPassMs;
  int32_t m_spilledCount;
  TimeSource m_timeSource;
  void* m_timeContext;
};
