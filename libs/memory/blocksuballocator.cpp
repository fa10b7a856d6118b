/*
 * Runs one memory region as a frame-based allocator and carves sequential sub-allocators out of
 * it. Allocations and statistics follow the calling thread: CurrentTarget turns its entry in
 * m_threadMap into the block or a sub-block. Releases follow the address instead: FindRange
 * searches m_ranges, which must stay sorted by start, so a block finds its owner from whichever
 * thread frees it. m_subBlocks and m_subBlockStarts are parallel arrays indexed by sub-block. Init
 * has to run before anything is carved or released, because it lays down the first range.
 */
#include "libs/memory/blocksuballocator.h"

#include <new>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/poison.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/thread.h"

namespace {
const int kBlockMemoryCategory = 34;
const uint32_t kThreadMapBuckets = 7;
const char* const kBlockSourceFile = "libs/memory/blocksuballocator";
}  // namespace

// Makes the calling thread's selection -1 for a scope, so that what is
// allocated meanwhile comes from the block itself. A thread without a
// selection allocates from the block anyway.
class BlockSubAllocator::ScopedOwnSelection {
public:
  // Find, not FindOrInsert: a thread without a selection gets no entry, and there is then nothing
  // to restore.
  explicit ScopedOwnSelection(BlockSubAllocator* owner) : m_entry(owner->m_threadMap.Find(GetCurrentThreadId())) {
    if (m_entry) {
      m_saved = *m_entry;
      *m_entry = -1;
    }
  }
  ~ScopedOwnSelection() {
    if (m_entry) *m_entry = m_saved;
  }
  ScopedOwnSelection(const ScopedOwnSelection&) = delete;
  ScopedOwnSelection& operator=(const ScopedOwnSelection&) = delete;

private:
  int32_t* m_entry;  // nodes do not move while the lock is held
  int32_t m_saved = -1;
};

BlockSubAllocator::BlockSubAllocator(bool lock)
    : FrameBasedSubAllocator(lock),
      m_threadMap(kBlockMemoryCategory, ALLOCATOR_DEFAULT, kThreadMapBuckets),
      m_subBlocks(kBlockMemoryCategory, ALLOCATOR_DEFAULT),
      m_ranges(kBlockMemoryCategory, ALLOCATOR_DEFAULT),
      m_subBlockStarts(kBlockMemoryCategory, ALLOCATOR_DEFAULT) {}

BlockSubAllocator::~BlockSubAllocator() {
  // DestroySubBlock clears slots without shrinking the array, so the count holds during the loop
  // and slots already released are skipped.
  for (int i = 0; i < m_subBlocks.Count(); ++i) DestroySubBlock(i);
}

void BlockSubAllocator::DestroySubBlock(int index) {
  SequentialSubAllocator* subBlock = m_subBlocks[index];
  // The slot is cleared rather than erased, because erasing would shift the indices that callers
  // and the thread map hold.
  m_subBlocks[index] = nullptr;
  m_subBlockStarts[index] = nullptr;
  if (!subBlock) return;
  // The object was built by placement new in storage from the memory manager, so the destructor
  // call and the release of the storage are separate steps.
  subBlock->~SequentialSubAllocator();
  MemoryManager::Get().FreeMem(subBlock, false);
}

void BlockSubAllocator::Init(void* base, const char* name, int32_t size) {
  ScopedLock lock(this);
  // Must precede the base Init: sub-blocks from an earlier use still point into the old region.
  ForgetSubBlockMemory();
  FrameBasedSubAllocator::Init(base, name, size);
  m_ranges.Clear();
  // One range starting at m_base makes the block the owner of the whole region. With no range at
  // all, FindRange returns -1 and releases are ignored.
  if (!m_ranges.PushBack(Range{m_base, this})) {
    FormLogLine("[Memory] %s: no memory for the owner ranges\n", m_name);
  }
}

SubAllocator* BlockSubAllocator::CurrentTarget(int* index) {
  const int32_t* selected = m_threadMap.Find(GetCurrentThreadId());
  *index = selected ? *selected : -1;
  // Every negative selection means the block itself, not just -1. Callers must tell this result
  // from null, which means that the selected sub-block is missing.
  if (*index < 0) return this;
  SequentialSubAllocator* subBlock = GetSubBlock(*index);
  if (!subBlock) {
    FormLogLine("[Memory] %s: sub-block %d selected by thread %u does not exist\n", m_name, *index,
                GetCurrentThreadId());
  }
  return subBlock;
}

// Binary search for the first range starting above the address; the one before it is the answer.
// With starts 0x1000, 0x1400 and 0x1800 and address 0x1500, middle 1 gives low = 2, middle 2 gives
// high = 2, and the result is 1.
int BlockSubAllocator::FindRange(const void* address) const {
  const uint8_t* a = static_cast<const uint8_t*>(address);
  int low = 0;
  int high = m_ranges.Count();  // first range starting above the address
  while (low < high) {
    const int middle = (low + high) / 2;
    if (m_ranges[middle].start <= a) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low - 1;
}

void BlockSubAllocator::FreeInBlock(void* block) {
  // The base release can call the virtual Reset, which reads this depth. The caller must hold the
  // lock: otherwise another thread's Reset could see the raised depth and reset the whole block
  // instead of its own sub-block.
  ++m_ownFreeDepth;
  FrameBasedSubAllocator::Free(block);
  --m_ownFreeDepth;
}

void BlockSubAllocator::Reset() {
  ScopedLock lock(this);
  // The reset of an emptied block, from its own release, is always the
  // block's: the releasing thread's selection must not redirect it.
  if (m_ownFreeDepth > 0) {
    ResetBlock();
    return;
  }
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) {
    ResetBlock();
  } else if (target) {
    // Only the sub-block's contents go. It keeps its memory, so its range and its start stay as
    // they are.
    target->Reset();
  }
}

void BlockSubAllocator::ForgetSubBlockMemory() {
  // The sub-blocks serve nothing from here on; their indices stay taken
  // until they are released.
  for (int i = 0; i < m_subBlocks.Count(); ++i) {
    if (!m_subBlocks[i]) continue;
    // An empty region instead of destruction: threads may still have this index selected, and the
    // object must stay there for them.
    m_subBlocks[i]->Init(nullptr, "", 0);
    m_subBlockStarts[i] = nullptr;
  }
}

void BlockSubAllocator::ResetBlock() {
  ForgetSubBlockMemory();
  FrameBasedSubAllocator::Reset();
  // Only shrinks: the storage is kept.
  m_ranges.Clear();
  m_ranges.PushBack(Range{m_base, this});
}

void* BlockSubAllocator::Allocate(int32_t size, const char* file, int line) {
  return AllocateAligned(size, 8, file, line);
}

void* BlockSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) {
  ScopedLock lock(this);
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) return FrameBasedSubAllocator::AllocateAligned(size, alignment, file, line);
  // A missing sub-block yields null; the request does not fall back to the block itself.
  return target ? target->AllocateAligned(size, alignment, file, line) : nullptr;
}

void BlockSubAllocator::Free(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  const int range = FindRange(block);
  // A null owner has two causes, which IgnoreRelease tells apart by the range: -1 lies below every
  // range, any other index is a released sub-block's memory.
  SubAllocator* owner = range >= 0 ? m_ranges[range].owner : nullptr;
  if (owner == this) {
    FreeInBlock(block);
  } else if (owner) {
    owner->Free(block);
  } else {
    IgnoreRelease(block, range);
  }
}

void BlockSubAllocator::FreeAligned(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  const int range = FindRange(block);
  SubAllocator* owner = range >= 0 ? m_ranges[range].owner : nullptr;
  if (owner == this) {
    FreeInBlock(block);
  } else if (owner) {
    owner->FreeAligned(block);
  } else {
    IgnoreRelease(block, range);
  }
}

void BlockSubAllocator::IgnoreRelease(void* block, int range) {
  // Its sub-block is gone, or the address lies below the region: there is
  // nobody to give the block to.
  if (range >= 0) {
    FormLogLine("[Memory] %s: release of %p in the memory of a released sub-block ignored\n", m_name, block);
  } else {
    FormLogLine("[Memory] %s: release of %p, which is not one of its blocks, ignored\n", m_name, block);
  }
}

int32_t BlockSubAllocator::GetAllocationSize(void* block) {
  ScopedLock lock(this);
  const int range = FindRange(block);
  SubAllocator* owner = range >= 0 ? m_ranges[range].owner : nullptr;
  // Sizes are reported only for blocks inside sub-blocks; the block's own allocations give 0, as
  // do addresses without an owner.
  if (!owner || owner == this) return 0;
  return owner->GetAllocationSize(block);
}

int64_t BlockSubAllocator::GetTotalSize() {
  ScopedLock lock(this);
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) return m_size;
  return target ? target->GetTotalSize() : 0;
}

int32_t BlockSubAllocator::GetLiveAllocationCount() {
  ScopedLock lock(this);
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) return m_liveAllocations;
  return target ? target->GetLiveAllocationCount() : 0;
}

const char* BlockSubAllocator::GetClassName() { return "BlockSubAllocator"; }

int32_t BlockSubAllocator::GetOccupiedBlockCount() {
  ScopedLock lock(this);
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) return m_liveAllocations;
  // Here and in the two free-space queries below a missing sub-block gives -1, whereas the total
  // size and live count give 0.
  return target ? target->GetOccupiedBlockCount() : -1;
}

int64_t BlockSubAllocator::GetLargestFreeBlock() {
  ScopedLock lock(this);
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) return FrameBasedSubAllocator::GetLargestFreeBlock();
  return target ? target->GetLargestFreeBlock() : -1;
}

int64_t BlockSubAllocator::GetFreeBytes() {
  ScopedLock lock(this);
  int index;
  SubAllocator* target = CurrentTarget(&index);
  if (target == this) return FrameBasedSubAllocator::GetLargestFreeBlock();
  return target ? target->GetFreeBytes() : -1;
}

void BlockSubAllocator::PushFrame() {
  ScopedLock lock(this);
  ScopedOwnSelection own(this);
  FrameBasedSubAllocator::PushFrame();
}

void BlockSubAllocator::PopFrame() {
  ScopedLock lock(this);
  // A pop the frame-based allocator ignores (no frame, or a push that
  // failed) leaves the ranges alone too.
  if (m_failedPushes == 0 && m_currentFrame && m_currentFrame->next) {
    // Read before the base pop at the end, which takes this frame away.
    uint8_t* const start = m_currentFrame->start;
    // The first carving of a frame can start exactly at the frame's start:
    // its range goes with the frame too.
    bool removed = false;
    // The first range is kept whatever its start, so the table does not become empty.
    while (m_ranges.Count() > 1 && m_ranges.Back().start >= start) {
      m_ranges.Resize(m_ranges.Count() - 1);
      removed = true;
    }
    // Restores the block's ownership above the frame start. With ranges {0, A} and {96, this} and
    // a frame starting at 96, the second is dropped and A would own everything above it; pushing
    // {96, this} ends A at 96 again. The dropped ranges left room for the push.
    if (removed && m_ranges.Count() > 0 && m_ranges.Back().owner != this) m_ranges.PushBack(Range{start, this});
    // Sub-blocks carved inside the frame lose their memory with it. Their
    // carvings stay counted until they are released, as before the pop.
    for (int i = 0; i < m_subBlocks.Count(); ++i) {
      // Unlike in ForgetSubBlockMemory, the start is kept, so ReleaseSubBlock still hands the
      // carving back to the block's count.
      if (m_subBlocks[i] && m_subBlockStarts[i] >= start) m_subBlocks[i]->Init(nullptr, "", 0);
    }
  }
  FrameBasedSubAllocator::PopFrame();
}

int BlockSubAllocator::CreateSubBlock(int32_t size) {
  ScopedLock lock(this);
  if (size < 1) {
    FormLogLine("[Memory] %s: sub-block of %d bytes refused\n", m_name, size);
    return -1;
  }
  // Room for the bookkeeping first, so that nothing needs undoing later.
  if (!m_ranges.Reserve(m_ranges.Count() + 2) || !m_subBlocks.Reserve(m_subBlocks.Count() + 1) ||
      !m_subBlockStarts.Reserve(m_subBlockStarts.Count() + 1)) {
    FormLogLine("[Memory] %s: no memory for the bookkeeping of a sub-block\n", m_name);
    return -1;
  }
  uint8_t* carved;
  {
    ScopedOwnSelection own(this);
    // The qualified call goes straight to the base allocator, past the thread routing of the
    // override.
    carved = static_cast<uint8_t*>(FrameBasedSubAllocator::AllocateAligned(size, 8, kBlockSourceFile, 205));
    if (!carved) {
      // A sub-block without memory must not be handed out.
      MemoryManager::Get().ReportOutOfMemory(size, 4, this, kBlockSourceFile, 207, "Blocks", "Asset sub block", false);
      return -1;
    }
  }
  void* storage = MemoryManager::Get().AllocateMem(static_cast<int32_t>(sizeof(SequentialSubAllocator)),
                                                   ALLOCATOR_DEFAULT, 0, false);
  if (!storage) {
    // No range has been changed yet, so giving back the carving is all the undoing needed.
    FreeInBlock(carved);
    return -1;
  }
  SequentialSubAllocator* subBlock = new (storage) SequentialSubAllocator(m_lock);
  subBlock->Init(carved, "", size);

  // A carving can begin exactly where the last range does; that range then changes owner, since
  // two ranges with one start would leave the first empty. Carving 64 bytes at 0x1000 from
  // {0x1000, this} gives {0x1000, sub-block} and {0x1040, this}.
  if (m_ranges.Count() > 0 && m_ranges.Back().start == carved) {
    m_ranges.Back().owner = subBlock;
  } else {
    m_ranges.PushBack(Range{carved, subBlock});
  }
  // The rest of the region stays with the block. At most two ranges are added, which the
  // reservation above covers. Appending keeps the table sorted only as long as carvings come at
  // rising addresses.
  m_ranges.PushBack(Range{carved + size, this});

  // The lowest free index is reused before the arrays grow; both must be written at the same
  // position.
  for (int i = 0; i < m_subBlocks.Count(); ++i) {
    if (!m_subBlocks[i]) {
      m_subBlocks[i] = subBlock;
      m_subBlockStarts[i] = carved;
      return i;
    }
  }
  m_subBlocks.PushBack(subBlock);
  m_subBlockStarts.PushBack(carved);
  return m_subBlocks.Count() - 1;
}

void BlockSubAllocator::SetCurrentBlock(int index) {
  ScopedLock lock(this);
  // The index is not checked here, since CurrentTarget resolves it at each use. If no entry can be
  // made, the thread goes on allocating from the block itself.
  int32_t* entry = m_threadMap.FindOrInsert(GetCurrentThreadId());
  if (!entry) {
    FormLogLine("[Memory] %s: no memory to note the block of thread %u\n", m_name, GetCurrentThreadId());
    return;
  }
  *entry = index;
}

int BlockSubAllocator::GetCurrentBlock() {
  ScopedLock lock(this);
  const int32_t* selected = m_threadMap.Find(GetCurrentThreadId());
  return selected ? *selected : -1;
}

void BlockSubAllocator::ReleaseSubBlock(int index) {
  ScopedLock lock(this);
  SequentialSubAllocator* subBlock = GetSubBlock(index);
  if (!subBlock) {
    FormLogLine("[Memory] %s: release of sub-block %d, which does not exist, ignored\n", m_name, index);
    return;
  }
  // Start and size are taken first, because the steps below can clear both.
  uint8_t* const start = m_subBlockStarts[index];
  const int32_t size = subBlock->GetRegionSize();
  subBlock->Reset();
  // A null start means that the block has reset since the carving, which is no longer counted and
  // must not be released a second time.
  if (start) {
    const int range = FindRange(start);
    // After a frame pop the range may be gone, or a newer sub-block may have been carved at the
    // same address. Without the owner check its live memory would be poisoned and its releases
    // ignored.
    if (range >= 0 && m_ranges[range].start == start && m_ranges[range].owner == subBlock) {
      m_ranges[range].owner = nullptr;
      // Nobody may touch the memory until the block hands it out again.
      PoisonRange(start, static_cast<size_t>(size));
    }
    // Has to follow the marking: releasing the last allocation resets the block and rebuilds
    // m_ranges, after which the range index would be stale.
    FreeInBlock(start);
  }
  // Selections of this index are not cleared. A thread still using it gets null from
  // AllocateAligned until CreateSubBlock refills the slot, and then allocates from the new
  // sub-block.
  DestroySubBlock(index);
}
