#pragma once
#include <cstdint>

#include "libs/memory/framebasedsuballocator.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/vec.h"
#include "platform/win32/win32types.h"

// A frame-based allocator that also carves sub-blocks out of its region,
// each a sequential allocator of its own. A thread selects the sub-block it
// allocates from (SetCurrentBlock); a block is released by address, whichever
// thread releases it, through the owner ranges. The asset memory of one
// streamed block goes into its sub-block and is released in one step.
class BlockSubAllocator : public FrameBasedSubAllocator {
public:
  // A part of the region from `start` up to the next range's start, owned by
  // the block itself, by a sub-block, or by nobody (null: its sub-block was
  // released and the memory waits for the block to reset or pop).
  struct Range {
    uint8_t* start;
    SubAllocator* owner;
  };

  explicit BlockSubAllocator(bool lock);
  ~BlockSubAllocator() override;

  void Reset() override;
  void* Allocate(int32_t size, const char* file, int line) override;
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  int32_t GetAllocationSize(void* block) override;
  void Init(void* base, const char* name, int32_t size) override;
  int64_t GetTotalSize() override;
  int32_t GetLiveAllocationCount() override;
  const char* GetClassName() override;
  int32_t GetOccupiedBlockCount() override;
  int64_t GetLargestFreeBlock() override;
  int64_t GetFreeBytes() override;
  // Also drops the ranges carved inside the frame; sub-blocks carved there
  // lose their memory (they serve nothing until released).
  void PopFrame() override;
  // The record always comes from the block itself.
  void PushFrame() override;

  // Carves size bytes out of the block itself (whatever the calling thread
  // has selected) and returns the new sub-block's index; -1, after the
  // out-of-memory report, when there is no room.
  int CreateSubBlock(int32_t size);
  // The calling thread allocates from sub-block `index` from now on; -1 means
  // the block itself.
  void SetCurrentBlock(int index);
  // The calling thread's selection, -1 when it has none.
  int GetCurrentBlock();
  // Gives the whole sub-block back; its index is free for the next sub-block.
  void ReleaseSubBlock(int index);

  // Inspection for tests and reports.
  int GetRangeCount() const { return m_ranges.Count(); }
  const Range& GetRange(int index) const { return m_ranges[index]; }
  int GetSubBlockCount() const { return m_subBlocks.Count(); }
  SequentialSubAllocator* GetSubBlock(int index) const {
    return index >= 0 && index < m_subBlocks.Count() ? m_subBlocks[index] : nullptr;
  }

private:
  class ScopedOwnSelection;

  // The allocator the calling thread's operations go to: the block itself
  // (no selection or -1), its sub-block, or null for a selection that names
  // no sub-block.
  SubAllocator* CurrentTarget(int* index);
  // Index of the range with the highest start at or below the address, -1
  // when the address lies below every range.
  int FindRange(const void* address) const;
  // The frame-based release; an emptied block resets as a whole, whatever
  // the releasing thread has selected.
  void FreeInBlock(void* block);
  // The block's own reset: every sub-block loses its memory and the block
  // owns its whole region again.
  void ResetBlock();
  void ForgetSubBlockMemory();
  void IgnoreRelease(void* block, int range);
  void DestroySubBlock(int index);

  HashMap<DWORD, int32_t> m_threadMap;  // OS thread id -> selected sub-block
  vec<SequentialSubAllocator*> m_subBlocks;
  vec<Range> m_ranges;
  // Our own: where each sub-block was carved, so that its memory goes back
  // to the block when it is released; null once the block has reset under
  // it (the carving is no longer counted).
  vec<uint8_t*> m_subBlockStarts;
  int m_ownFreeDepth = 0;  // > 0 while the block releases into itself
};
