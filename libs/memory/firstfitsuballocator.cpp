#include "libs/memory/firstfitsuballocator.h"

#include <cstring>

#include "libs/memory/poison.h"
#include "libs/toolbox/logsink.h"

namespace {
const char* const kFirstFitDashes = "-----------------------------\n";
}  // namespace

FirstFitSubAllocator::FirstFitSubAllocator(bool lock) : SubAllocator(lock) {}

FirstFitSubAllocator::~FirstFitSubAllocator() {}

void FirstFitSubAllocator::Init(void* base, const char* name, int32_t size) {
  ScopedLock lock(this);
  SubAllocator::Init(base, name, size);
  m_first = kNull;
  m_rover = kNull;
  m_bytesInUse = 0;
  m_freeBlocks = 0;
  m_usedBlocks = 0;
  m_origin = nullptr;
  m_end = 0;
  m_headerSpan = 0;
  if (!base || size <= 0) return;

  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  m_origin = reinterpret_cast<uint8_t*>(start & ~uintptr_t(7));
  uint64_t end = (start + static_cast<uint64_t>(size) - reinterpret_cast<uintptr_t>(m_origin)) & ~uint64_t(7);
  uint64_t first =
      ((start + kHeaderSize + 7) & ~uintptr_t(7)) - kHeaderSize - reinterpret_cast<uintptr_t>(m_origin);
  // A region too small for one block of 8 user bytes gives a heap without
  // blocks: every request fails.
  if (first + kHeaderSize + 8 > end) {
    m_origin = nullptr;
    return;
  }
  m_end = static_cast<uint32_t>(end);
  m_first = static_cast<uint32_t>(first);
  m_headerSpan = end - kHeaderSize - first + 1;
  PoisonRange(base, static_cast<size_t>(size));
  UnpoisonRange(At(m_first), kHeaderSize);
  SetNext(m_first, m_first);
  SetUsed(m_first, false);
  m_rover = m_first;
  m_freeBlocks = 1;
}

// Absorbs the free blocks that follow the block (without wrapping); a block
// or search position that gets absorbed is replaced by the block that
// absorbed it (the rover and the two tracked offsets).
void FirstFitSubAllocator::MergeForward(uint32_t block, uint32_t* tracked1, uint32_t* tracked2) {
  for (;;) {
    uint32_t next = Next(block);
    if (next <= block || IsUsed(next)) break;
    uint32_t nextSize = UserSize(next);
    SetNext(block, Next(next));
    --m_freeBlocks;
    if (m_rover == next) m_rover = block;
    if (tracked1 && *tracked1 == next) *tracked1 = block;
    if (tracked2 && *tracked2 == next) *tracked2 = block;
    if (IsUsed(block)) {
      // A used block grows (reallocation): the absorbed bytes become user
      // bytes and count as in use.
      UnpoisonRange(At(next), nextSize + kHeaderSize);
      m_bytesInUse += nextSize + kHeaderSize;
    } else {
      PoisonRange(At(next), kHeaderSize);
    }
  }
  if (Next(block) == m_first && !IsUsed(m_first) && block != m_first) {
    MergeForward(m_first, tracked1, tracked2);
  }
}

// Places a new free header at block + offset, taking the rest of the block.
void FirstFitSubAllocator::SplitAt(uint32_t block, uint32_t offset) {
  uint32_t available = UserSize(block);
  uint32_t tail = block + offset;
  UnpoisonRange(At(tail), kHeaderSize);
  SetNext(tail, Next(block));
  SetUsed(tail, false);
  SetNext(block, tail);
  PoisonRange(At(tail + kHeaderSize), available - offset);
  ++m_freeBlocks;
}

bool FirstFitSubAllocator::Split(uint32_t block, uint32_t available, uint64_t size) {
  uint64_t offset = (kHeaderSize + size + 7) & ~uint64_t(7);
  if (available <= offset) return false;
  SplitAt(block, static_cast<uint32_t>(offset));
  return true;
}

void* FirstFitSubAllocator::Allocate(int32_t size, const char*, int) {
  // AllocateAligned with the smallest alignment, which needs no front split.
  ScopedLock lock(this);
  if (size < 0 || m_first == kNull) return nullptr;
  // A request of 0 bytes gets the smallest block, so that it is a block of
  // its own.
  return AllocateUnaligned(size == 0 ? 1 : static_cast<uint64_t>(size));
}

void* FirstFitSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char*, int) {
  ScopedLock lock(this);
  uint32_t a;
  if (size < 0 || !NormalizeHeapAlignment(alignment, &a)) return nullptr;
  // A request of 0 bytes gets the smallest block, so that it is a block of
  // its own.
  return AllocateLocked(size == 0 ? 1 : static_cast<uint64_t>(size), a);
}

void* FirstFitSubAllocator::AllocateLocked(uint64_t size, uint32_t alignment) {
  if (m_first == kNull) return nullptr;
  // Every user area is a multiple of 8 past the origin: with the smallest
  // alignment no block needs a front split.
  if (alignment == 8) return AllocateUnaligned(size);
  uint32_t start = m_rover;
  uint32_t block = m_rover;
  // Set when a merge swallowed the block the search started at: the search
  // then ends with this block.
  uint32_t endAfter = kNull;
  for (;;) {
    if (!IsUsed(block)) {
      uint32_t startBefore = start;
      MergeForward(block, &start, &block);
      if (start != startBefore) {
        // Everything up to the merged block has been seen: end with it, or
        // with the first block when it is the last one.
        endAfter = Next(block) <= block ? m_first : block;
        start = kNull;
      }
      uint32_t available = UserSize(block);
      uint32_t m = Misalignment(At(block) + kHeaderSize, alignment);
      uint64_t need = size + (m ? alignment - m : 0);
      if (available >= need) {
        if (m) {
          // The front keeps alignment - m - 8 user bytes; the new block's
          // user area is aligned.
          Split(block, available, alignment - m - kHeaderSize);
          block = Next(block);
          m_rover = block;
          available = UserSize(block);
        }
        return TakeBlock(block, available, size, 0);
      }
    }
    if (block == endAfter) break;
    block = Next(block);
    m_rover = block;
    if (block == start) break;
  }
  return nullptr;
}

// The search of AllocateLocked for blocks that need no front split, with
// the forward merge of each free block it meets made in place: the region's
// origin and the search positions stay in registers (stores into the region
// could otherwise be taken to change the heap's fields). Only a merge that
// wraps round to the first block goes through MergeForward.
void* FirstFitSubAllocator::AllocateUnaligned(uint64_t size) {
  uint8_t* const origin = m_origin;
  const uint32_t first = m_first;
  uint32_t start = m_rover;
  uint32_t block = start;
  uint32_t endAfter = kNull;
  int32_t absorbed = 0;
  for (;;) {
    uint32_t next = LoadAt(origin, block);
    if (LoadAt(origin, block + 4) == 0) {
      bool swallowedStart = false;
      while (next > block && LoadAt(origin, next + 4) == 0) {
        swallowedStart |= next == start;
        const uint32_t absorbedBlock = next;
        next = LoadAt(origin, next);
        PoisonRange(origin + absorbedBlock, kHeaderSize);
        ++absorbed;
      }
      StoreAt(origin, block, next);
      if (next == first && block != first && LoadAt(origin, first + 4) == 0) {
        m_freeBlocks -= absorbed;
        absorbed = 0;
        m_rover = block;
        uint32_t startBefore = start;
        MergeForward(first, &start, &block);
        swallowedStart |= start != startBefore;
        next = LoadAt(origin, block);
      }
      if (swallowedStart) {
        endAfter = next <= block ? first : block;
        start = kNull;
      }
      const uint32_t available = (next > block ? next : m_end) - block - kHeaderSize;
      if (available >= size) return TakeBlock(block, available, size, absorbed);
    }
    if (block == endAfter) break;
    block = next;
    if (block == start) break;
  }
  m_freeBlocks -= absorbed;
  m_rover = block;
  return nullptr;
}

// Marks a free block used after splitting its tail off, counts it and makes
// it the rover; `absorbed` free blocks were merged into others on the way.
// Each count is written once: a count stored and then read back as part of
// a wider load (the compiler pairs the two counts) waits for the store.
void* FirstFitSubAllocator::TakeBlock(uint32_t block, uint32_t available, uint64_t size, int32_t absorbed) {
  uint8_t* const origin = m_origin;
  const uint64_t offset = (kHeaderSize + size + 7) & ~uint64_t(7);
  uint32_t userSize = available;
  int32_t freeBlocksLost = absorbed + 1;
  if (available > offset) {
    const uint32_t tail = block + static_cast<uint32_t>(offset);
    const uint32_t next = LoadAt(origin, block);
    // The next search starts at the tail and merges it forward: start
    // loading the header after it.
    __builtin_prefetch(origin + next);
    UnpoisonRange(origin + tail, kHeaderSize);
    StoreAt(origin, tail, next);
    StoreAt(origin, tail + 4, 0);
    StoreAt(origin, block, tail);
    PoisonRange(origin + tail + kHeaderSize, available - offset);
    userSize = static_cast<uint32_t>(offset) - kHeaderSize;
    --freeBlocksLost;
  }
  StoreAt(origin, block + 4, 1);
  m_bytesInUse += userSize + kHeaderSize;
  m_freeBlocks -= freeBlocksLost;
  ++m_usedBlocks;
  m_rover = block;
  UnpoisonRange(origin + block + kHeaderSize, userSize);
  return origin + block + kHeaderSize;
}

void FirstFitSubAllocator::Free(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  uint32_t header = 0;
  // An address that is not a used block of this heap (a second release) is
  // ignored.
  if (!ToHeader(block, &header) || !IsUsed(header)) return;
  FreeLocked(header);
}

void FirstFitSubAllocator::FreeLocked(uint32_t block) {
  uint8_t* const origin = m_origin;
  uint32_t next = LoadAt(origin, block);
  const uint32_t userSize = (next > block ? next : m_end) - block - kHeaderSize;
  StoreAt(origin, block + 4, 0);
  m_bytesInUse -= userSize + kHeaderSize;
  --m_usedBlocks;
  PoisonRange(origin + block + kHeaderSize, userSize);
  // The forward merge, made in place as in AllocateUnaligned. Whether the
  // next block is free is as likely as not, so the first step is taken
  // without a branch on it: the next header is read either way (it is a
  // block of the ring) and selected by a mask. A second free block after
  // that is rare, and the loop's test of it is well predicted.
  uint32_t rover = m_rover;
  const uint32_t after = LoadAt(origin, next);
  const uint32_t take = 0u - static_cast<uint32_t>((next > block) & (LoadAt(origin, next + 4) == 0));
  if (take) PoisonRange(origin + next, kHeaderSize);
  rover = (rover & ~(take & (0u - static_cast<uint32_t>(rover == next)))) |
          (block & take & (0u - static_cast<uint32_t>(rover == next)));
  next = (after & take) | (next & ~take);
  int32_t absorbed = static_cast<int32_t>(take & 1);
  while (next > block && LoadAt(origin, next + 4) == 0) {
    if (rover == next) rover = block;
    const uint32_t absorbedBlock = next;
    next = LoadAt(origin, next);
    PoisonRange(origin + absorbedBlock, kHeaderSize);
    ++absorbed;
  }
  StoreAt(origin, block, next);
  m_rover = rover;
  m_freeBlocks += 1 - absorbed;
  if (next == m_first && block != m_first && LoadAt(origin, m_first + 4) == 0) {
    MergeForward(m_first, nullptr, nullptr);
  }
}

void FirstFitSubAllocator::FreeAligned(void* block) { Free(block); }

void* FirstFitSubAllocator::Reallocate(void* block, int32_t size, const char* file, int line) {
  ScopedLock lock(this);
  // A negative size is an error: nothing changes.
  if (size < 0) return nullptr;
  if (!block) return Allocate(size, file, line);
  uint32_t header = 0;
  if (!ToHeader(block, &header) || !IsUsed(header)) return nullptr;
  if (size == 0) {
    FreeLocked(header);
    return nullptr;
  }
  uint32_t wanted = static_cast<uint32_t>(size);
  uint32_t original = UserSize(header);
  while (UserSize(header) < wanted) {
    uint32_t before = UserSize(header);
    MergeForward(header, nullptr, nullptr);
    if (UserSize(header) == before) break;
  }
  uint32_t current = UserSize(header);
  if (current >= wanted) {
    if (Split(header, current, wanted)) {
      m_bytesInUse -= current - UserSize(header);
    }
    return block;
  }
  void* moved = AllocateLocked(wanted, 8);
  if (!moved) {
    // The old block stays allocated with its size and contents: give back
    // what the merge added.
    if (current > original) {
      SplitAt(header, original + kHeaderSize);
      m_bytesInUse -= current - original;
    }
    return nullptr;
  }
  memcpy(moved, block, current);
  FreeLocked(header);
  return moved;
}

int32_t FirstFitSubAllocator::GetAllocationSize(void* block) {
  ScopedLock lock(this);
  uint32_t header = 0;
  if (!ToHeader(block, &header)) return 0;
  return static_cast<int32_t>(UserSize(header));
}

int64_t FirstFitSubAllocator::GetUsedBytes() {
  ScopedLock lock(this);
  return m_bytesInUse;
}

int32_t FirstFitSubAllocator::GetLiveAllocationCount() { return 0; }

const char* FirstFitSubAllocator::GetClassName() { return "FirstFitSubAllocator"; }

int32_t FirstFitSubAllocator::GetOccupiedBlockCount() {
  ScopedLock lock(this);
  return m_usedBlocks;
}

int32_t FirstFitSubAllocator::GetFreeBlockCount() {
  ScopedLock lock(this);
  return m_freeBlocks;
}

int64_t FirstFitSubAllocator::GetLargestFreeBlock() {
  ScopedLock lock(this);
  int64_t largest = 0;
  if (m_first == kNull) return 0;
  uint32_t block = m_first;
  do {
    if (!IsUsed(block) && UserSize(block) > largest) largest = UserSize(block);
    block = Next(block);
  } while (block != m_first);
  return largest;
}

int64_t FirstFitSubAllocator::GetFreeBytes() {
  ScopedLock lock(this);
  int64_t total = 0;
  if (m_first == kNull) return 0;
  uint32_t block = m_first;
  do {
    if (!IsUsed(block)) total += UserSize(block);
    block = Next(block);
  } while (block != m_first);
  return total;
}

void FirstFitSubAllocator::DumpContents() {
  ScopedLock lock(this);
  FormLogLine("FirstFitAllocator contents:\n");
  FormLogLine("%s", kFirstFitDashes);
  uint32_t block = m_first;
  int count = m_freeBlocks + m_usedBlocks;
  for (int i = 0; i < count && block != kNull; ++i) {
    // The header address is printed by its low 32 bits, as %x takes them.
    FormLogLine("%d\t: %x\t : %s\t : %d\n", i, static_cast<unsigned>(reinterpret_cast<uintptr_t>(At(block))),
                IsUsed(block) ? "used" : "free", static_cast<int>(UserSize(block)));
    block = Next(block);
  }
  FormLogLine("%s", kFirstFitDashes);
}

void* FirstFitSubAllocator::FirstHeader() {
  ScopedLock lock(this);
  return m_first == kNull ? nullptr : At(m_first);
}

void* FirstFitSubAllocator::RoverHeader() {
  ScopedLock lock(this);
  return m_rover == kNull ? nullptr : At(m_rover);
}

void* FirstFitSubAllocator::NextHeader(void* header) {
  ScopedLock lock(this);
  if (!IsHeaderInRegion(header)) return nullptr;
  return At(Next(static_cast<uint32_t>(static_cast<uint8_t*>(header) - m_origin)));
}

bool FirstFitSubAllocator::IsHeaderUsed(void* header) {
  ScopedLock lock(this);
  if (!IsHeaderInRegion(header)) return false;
  return IsUsed(static_cast<uint32_t>(static_cast<uint8_t*>(header) - m_origin));
}

int32_t FirstFitSubAllocator::HeaderUserSize(void* header) {
  ScopedLock lock(this);
  if (!IsHeaderInRegion(header)) return 0;
  return static_cast<int32_t>(UserSize(static_cast<uint32_t>(static_cast<uint8_t*>(header) - m_origin)));
}
