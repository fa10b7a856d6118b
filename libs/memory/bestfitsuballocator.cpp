#include "libs/memory/bestfitsuballocator.h"

#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libs/memory/poison.h"
#include "libs/toolbox/logsink.h"

namespace {
const char* const kDashes = "-----------------------------\n";
// Bytes of a free block's user area that hold its index links.
const uint32_t kLinkBytes = 16;

// The process-wide minimum request size, set by every best-fit heap's Reset.
int32_t s_minimumRequestSize = 16;

// The size a request is served with: raised to the minimum request size and
// rounded up to 4. False for a negative size or one that cannot be served.
bool NormalizeSize(int32_t size, uint32_t* result) {
  if (size < 0) return false;
  int64_t s = size < s_minimumRequestSize ? s_minimumRequestSize : size;
  s = (s + 3) & ~int64_t(3);
  if (s > INT32_MAX) return false;
  *result = static_cast<uint32_t>(s);
  return true;
}


// Need (m, size, alignment): the user size a block whose user area is m bytes
// past a multiple of the alignment must have; padding receives the user bytes
// the front part keeps.
int64_t Need(uint32_t m, int64_t size, uint32_t alignment, uint32_t* padding) {
  if (m == 0) {
    *padding = 0;
    return size;
  }
  int64_t pad = static_cast<int64_t>(alignment) - m - BestFitSubAllocator::kHeaderSize;
  while (pad < 16) pad += alignment;
  *padding = static_cast<uint32_t>(pad);
  return size + pad + 32;
}
}  // namespace

BestFitSubAllocator::BestFitSubAllocator(bool lock) : SubAllocator(lock) { Reset(); }

BestFitSubAllocator::~BestFitSubAllocator() {}

int32_t BestFitSubAllocator::GetMinimumRequestSize() { return s_minimumRequestSize; }

void BestFitSubAllocator::Reset() {
  ScopedLock lock(this);
  int32_t limit = 32;
  for (int i = 0; i < kBinCount - 1; ++i) {
    m_bins[i].first = kNull;
    m_bins[i].last = kNull;
    m_bins[i].count = 0;
    m_limits[i] = limit;
    limit = limit * 3 / 2;
  }
  m_bins[kBinCount - 1].first = kNull;
  m_bins[kBinCount - 1].last = kNull;
  m_bins[kBinCount - 1].count = 0;
  m_limits[kBinCount - 1] = INT32_MAX;
  RefreshQuickBins(0, kQuickSizeEnd);
  ClearSizeClasses();
  if (m_first != kNull) UnpoisonRange(m_base, static_cast<size_t>(m_size));
  m_first = kNull;
  m_bytesInUse = 0;
  m_freeBlocks = 0;
  m_usedBlocks = 0;
  s_minimumRequestSize = 16;
}

void BestFitSubAllocator::Init(void* base, const char* name, int32_t size) {
  ScopedLock lock(this);
  SubAllocator::Init(base, name, size);
  // The bins are emptied (they described the previous region); their limits
  // stay.
  for (int i = 0; i < kBinCount; ++i) {
    m_bins[i].first = kNull;
    m_bins[i].last = kNull;
    m_bins[i].count = 0;
  }
  ClearSizeClasses();
  m_first = kNull;
  m_bytesInUse = 0;
  m_freeBlocks = 0;
  m_usedBlocks = 0;
  m_origin = nullptr;
  m_end = 0;
  if (!base || size <= 0) return;

  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  uintptr_t origin = start & ~uintptr_t(7);
  uint64_t end = (start + static_cast<uint64_t>(size) - origin) & ~uint64_t(7);
  uint64_t first = ((start + kHeaderSize + 7) & ~uintptr_t(7)) - kHeaderSize - origin;
  // A region too small for one free block (8 header bytes and 16 link
  // bytes) gives a heap without blocks: every request fails.
  if (first + kHeaderSize + kLinkBytes > end) return;
  m_origin = reinterpret_cast<uint8_t*>(origin);
  m_end = static_cast<uint32_t>(end);
  m_first = static_cast<uint32_t>(first);
  PoisonRange(base, static_cast<size_t>(size));
  UnpoisonRange(At(m_first), kHeaderSize + kLinkBytes);
  SetNext(m_first, m_first);
  Store(m_first + 4, 0x80000000u);
  SetPrev(m_first, m_first);
  m_freeBlocks = 1;
  IndexInsert(m_first);
}

bool BestFitSubAllocator::IsHeaderInRegion(const void* header) const {
  if (m_first == kNull || !header) return false;
  const uint8_t* h = static_cast<const uint8_t*>(header);
  if (h < At(m_first) || h >= At(m_end)) return false;
  uint32_t offset = static_cast<uint32_t>(h - m_origin);
  return offset % 8 == 0 && offset + kHeaderSize <= m_end;
}

uint32_t BestFitSubAllocator::ToOffset(const void* header) const {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(header) - m_origin);
}

bool BestFitSubAllocator::ToUsedHeader(const void* block, uint32_t* header) const {
  if (!block) return false;
  const uint8_t* h = static_cast<const uint8_t*>(block) - kHeaderSize;
  if (!IsHeaderInRegion(h)) return false;
  uint32_t offset = ToOffset(h);
  if (!IsUsed(offset) || !(Word(offset) & 0x80000000u)) return false;
  *header = offset;
  return true;
}

// The first bin whose limit is at or above the size (the lower for equal
// limits); bin 19 for anything larger. The limits never decrease from bin to
// bin, so that bin is the number of limits below the size, counted without
// branches (bin 19's limit, 2,147,483,647, is below no size). FindBin looks
// the count up for the common sizes (multiples of 4 below kQuickSizeEnd),
// whose table is brought up to date whenever a limit changes.
int BestFitSubAllocator::CountLimitsBelow(uint32_t size) const {
#if defined(__SSE2__)
  static_assert(kBinCount == 20, "the limits are compared four at a time");
  const __m128i wanted = _mm_set1_epi32(static_cast<int32_t>(size));
  const __m128i* limits = reinterpret_cast<const __m128i*>(m_limits);
  // Each compare gives -1 per limit below the size.
  __m128i a = _mm_cmplt_epi32(_mm_load_si128(limits + 0), wanted);
  __m128i b = _mm_cmplt_epi32(_mm_load_si128(limits + 1), wanted);
  __m128i c = _mm_cmplt_epi32(_mm_load_si128(limits + 2), wanted);
  __m128i d = _mm_cmplt_epi32(_mm_load_si128(limits + 3), wanted);
  __m128i e = _mm_cmplt_epi32(_mm_load_si128(limits + 4), wanted);
  __m128i below = _mm_sub_epi32(_mm_setzero_si128(),
                                _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(_mm_add_epi32(c, d), e)));
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(1, 0, 3, 2)));
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(below);
#else
  int below = 0;
  for (int i = 0; i < kBinCount - 1; ++i) below += m_limits[i] < static_cast<int32_t>(size) ? 1 : 0;
  return below;
#endif
}

void BestFitSubAllocator::RefreshQuickBins(int64_t from, int64_t to) {
  if (from < 0) from = 0;
  if (to > kQuickSizeEnd) to = kQuickSizeEnd;
  for (int64_t size = (from + 3) & ~int64_t(3); size < to; size += 4) {
    m_quickBin[size >> 2] = static_cast<uint8_t>(CountLimitsBelow(static_cast<uint32_t>(size)));
  }
}

void BestFitSubAllocator::SetLimit(int bin, int32_t limit) {
  int32_t old = m_limits[bin];
  m_limits[bin] = limit;
  // Only the sizes between the old and the new limit change bins: each has
  // one limit below it less (the limit rose past it) or more (it fell).
  int64_t from = (old < limit ? old : limit) + int64_t(1);
  int64_t to = (old < limit ? limit : old) + int64_t(1);
  if (to > kQuickSizeEnd) to = kQuickSizeEnd;
  uint8_t delta = old < limit ? uint8_t(0xFF) : uint8_t(1);
  for (int64_t size = (from + 3) & ~int64_t(3); size < to; size += 4) m_quickBin[size >> 2] += delta;
}

// Whether the place of a size among the nodes of a bin is better searched
// from the last node: when it lies in the upper half of the sizes the bin
// holds (those above the limit below, up to its own limit or, for bin 19,
// up to its last node's size).
inline bool BestFitSubAllocator::PreferBackward(int bin, uint32_t size, uint32_t lastSize) const {
  uint64_t low = bin > 0 ? static_cast<uint32_t>(m_limits[bin - 1]) : 0;
  uint64_t high = bin < kBinCount - 1 ? static_cast<uint32_t>(m_limits[bin]) : lastSize;
  return 2 * static_cast<uint64_t>(size) > low + high;
}

// WouldMove for a bin that would hold 8 nodes or more.
bool BestFitSubAllocator::WouldMoveFrom(int64_t count, int bin, int bin1, int change1, int bin2, int change2) const {
  auto countOf = [&](int index) {
    int64_t c = m_bins[index].count;
    if (index == bin1) c += change1;
    if (index == bin2) c += change2;
    return c;
  };
  const int64_t p = bin > 0 ? countOf(bin - 1) : INT32_MAX;
  const int64_t q = bin < kBinCount - 1 ? countOf(bin + 1) : INT32_MAX;
  return count / 2 >= (p < q ? p : q);
}

// The node counts a free block of the size adds to its bin when entered: 0
// when a free block of the size is indexed (it joins that node's chain), 1
// when none is. Past the size-class table it is not known without walking
// the bin, so both are given.
void BestFitSubAllocator::EntryChanges(uint32_t size, int* first, int* last) const {
  if (size < kIndexedSizeEnd) {
    *first = *last = m_sizeNodes[size >> 3] == kNull ? 1 : 0;
  } else {
    *first = 0;
    *last = 1;
  }
}

// Allocation splits a free block: the text enters the block with its new
// size (bin `bin`), enters the tail (bin `tailBin`) and takes the block out
// again. True when no rebalance on the way moves a node, nor the one of
// entering the tail alone: the tail's entry alone then leaves the same index,
// followed by the rebalance of the block's bin that taking the block out
// makes (the tail's own when both share the bin).
bool BestFitSubAllocator::CanSkipSplitEntry(int bin, uint32_t size, int tailBin, uint32_t tailSize) const {
  if (size == tailSize) return false;
  int blockFirst, blockLast, tailFirst, tailLast;
  EntryChanges(size, &blockFirst, &blockLast);
  EntryChanges(tailSize, &tailFirst, &tailLast);
  for (int b = blockFirst; b <= blockLast; ++b) {
    if (WouldMove(bin, bin, b, -1, 0)) return false;
    for (int t = tailFirst; t <= tailLast; ++t) {
      if (WouldMove(tailBin, bin, b, tailBin, t)) return false;
      if (tailBin != bin && WouldMove(tailBin, tailBin, t, -1, 0)) return false;
    }
  }
  return true;
}

// A released block that is merged next: the text enters it (bin `bin`) and
// takes it out again. True when the rebalance after its entry moves no node:
// the index is then left as it was, followed by the rebalance of its bin that
// taking it out makes.
bool BestFitSubAllocator::CanSkipEntry(int bin, uint32_t size) const {
  int first, last;
  EntryChanges(size, &first, &last);
  for (int b = first; b <= last; ++b) {
    if (WouldMove(bin, bin, b, -1, 0)) return false;
  }
  return true;
}

// A released block merged into the free block before it: the text enters it
// (bin `bin`), takes the previous block out (bin `previousBin`) and then the
// block. True when neither of the first two rebalances moves a node, nor the
// one of taking the previous block out alone: that alone then leaves the same
// index, followed by the rebalance of the block's bin that taking the block
// out makes (the previous block's own when both share the bin).
bool BestFitSubAllocator::CanSkipEntryBeforeBackwardMerge(int bin, uint32_t size, int previousBin,
                                                            uint32_t previous) const {
  const uint32_t previousSize = UserSize(previous);
  if (size == previousSize) return false;
  // Taking the previous block out removes its size node unless a chain
  // involves it.
  const int removed = PrevSame(previous) == kNull && NextSame(previous) == kNull ? 1 : 0;
  int first, last;
  EntryChanges(size, &first, &last);
  for (int b = first; b <= last; ++b) {
    if (WouldMove(bin, bin, b, -1, 0)) return false;
    if (WouldMove(previousBin, bin, b, previousBin, -removed)) return false;
  }
  return previousBin == bin || !WouldMove(previousBin, previousBin, -removed, -1, 0);
}

void BestFitSubAllocator::ClearSizeClasses() {
  for (uint32_t& node : m_sizeNodes) node = kNull;
  for (uint64_t& bits : m_sizeBits) bits = 0;
  m_sizeWords = 0;
}

int BestFitSubAllocator::SizeClassAtOrAbove(uint32_t sizeClass) const {
  const uint32_t kWords = kSizeClasses / 64;
  uint32_t word = sizeClass >> 6;
  if (word >= kWords) return -1;
  const uint64_t bits = m_sizeBits[word] & (~uint64_t(0) << (sizeClass & 63));
  if (bits) return static_cast<int>((word << 6) + static_cast<uint32_t>(__builtin_ctzll(bits)));
  const uint64_t words = m_sizeWords & (~uint64_t(0) << (word + 1));
  if (!words) return -1;
  word = static_cast<uint32_t>(__builtin_ctzll(words));
  return static_cast<int>((word << 6) + static_cast<uint32_t>(__builtin_ctzll(m_sizeBits[word])));
}

int BestFitSubAllocator::SizeClassBelow(uint32_t sizeClass) const {
  if (sizeClass == 0) return -1;
  const uint32_t last = sizeClass - 1;
  uint32_t word = last >> 6;
  const uint64_t bits = m_sizeBits[word] & (~uint64_t(0) >> (63 - (last & 63)));
  if (bits) return static_cast<int>((word << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(bits)));
  const uint64_t words = m_sizeWords & ((uint64_t(1) << word) - 1);
  if (!words) return -1;
  word = 63 - static_cast<uint32_t>(__builtin_clzll(words));
  return static_cast<int>((word << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(m_sizeBits[word])));
}

// IndexInsert for a block whose size and bin are known. A hint is a size
// node of the bin not larger than the block, or none: the block's place is
// at or after it, so the walk starts there.
void BestFitSubAllocator::IndexInsertAt(uint32_t block, uint32_t size, int index, uint32_t hint) {
  Bin& bin = m_bins[index];
  uint32_t previous = kNull;
  uint32_t node = bin.first;
  const bool indexed = size < kIndexedSizeEnd;
  if (indexed && m_shortcuts) {
    // The table gives the place: the node of the same size, else the node
    // of the next smaller size when that one is in this bin (its size is
    // above the limit of the bin below), else the front of the bin.
    const uint32_t sizeClass = size >> 3;
    const uint32_t same = m_sizeNodes[sizeClass];
    if (same != kNull) {
      previous = PrevNode(same);
      node = same;
    } else {
      const int below = SizeClassBelow(sizeClass);
      if (below >= 0 && (index == 0 || static_cast<int64_t>(below) * 8 > m_limits[index - 1])) {
        previous = m_sizeNodes[below];
        node = NextNode(previous);
      }
      // No node of the size: every node from `node` on is larger.
      LinkSizeNode(block, size, index, previous, node);
      return;
    }
  } else if (hint != kNull) {
    previous = PrevNode(hint);
    node = hint;
  } else if (bin.last != kNull) {
    uint32_t lastSize = UserSize(bin.last);
    if (lastSize < size) {
      // Larger than every node: it goes after the last one, no walk needed.
      previous = bin.last;
      node = kNull;
    } else if (PreferBackward(index, size, lastSize)) {
      // Walk back from the last node to the first node not larger than the
      // block; the walk forward below then stops at once.
      node = bin.last;
      previous = PrevNode(node);
      while (previous != kNull && UserSize(previous) >= size) {
        node = previous;
        previous = PrevNode(node);
      }
    }
  }
  while (node != kNull) {
    uint32_t nodeSize = UserSize(node);
    if (nodeSize > size) break;
    if (nodeSize == size) {
      // The block takes the node's place in the bin; the node heads the
      // block's same-size chain.
      uint32_t next = NextNode(node);
      SetNextNode(block, next);
      SetPrevNode(block, previous);
      if (next != kNull) {
        SetPrevNode(next, block);
      } else {
        bin.last = block;
      }
      if (previous == kNull) {
        bin.first = block;
      } else {
        SetNextNode(previous, block);
      }
      SetNextSame(block, node);
      SetPrevSame(block, kNull);
      SetNextNode(node, kNull);
      SetPrevNode(node, kNull);
      SetPrevSame(node, block);
      if (indexed) m_sizeNodes[size >> 3] = block;
      if (bin.count >= 8) Rebalance(index);
      return;
    }
    previous = node;
    node = NextNode(node);
  }
  LinkSizeNode(block, size, index, previous, node);
}

// Links a block as a new size node of the bin between previous and node
// (either may be none).
void BestFitSubAllocator::LinkSizeNode(uint32_t block, uint32_t size, int index, uint32_t previous, uint32_t node) {
  Bin& bin = m_bins[index];
  if (size < kIndexedSizeEnd) SetSizeNode(size >> 3, block);
  SetNextNode(block, node);
  SetPrevNode(block, previous);
  SetNextSame(block, kNull);
  SetPrevSame(block, kNull);
  if (node != kNull) {
    SetPrevNode(node, block);
  } else {
    bin.last = block;
  }
  if (previous == kNull) {
    bin.first = block;
  } else {
    SetNextNode(previous, block);
  }
  ++bin.count;
  if (bin.count >= 8) Rebalance(index);
}

// IndexRemove for a block whose bin is known.
void BestFitSubAllocator::IndexRemoveAt(uint32_t block, int index) {
  Bin& bin = m_bins[index];
  uint32_t previousSame = PrevSame(block);
  uint32_t nextSame = NextSame(block);
  if (previousSame != kNull) {
    // In a same-size chain.
    SetNextSame(previousSame, nextSame);
    if (nextSame != kNull) SetPrevSame(nextSame, previousSame);
  } else {
    uint32_t previous = PrevNode(block);
    uint32_t next = NextNode(block);
    uint32_t replacement = next;
    const uint32_t size = UserSize(block);
    if (size < kIndexedSizeEnd) {
      if (nextSame != kNull) {
        m_sizeNodes[size >> 3] = nextSame;
      } else {
        ClearSizeNode(size >> 3);
      }
    }
    if (nextSame != kNull) {
      // The first block of the chain takes the node's place.
      SetPrevNode(nextSame, previous);
      SetNextNode(nextSame, next);
      SetPrevSame(nextSame, kNull);
      if (next != kNull) {
        SetPrevNode(next, nextSame);
      } else {
        bin.last = nextSame;
      }
      replacement = nextSame;
    } else {
      if (next != kNull) {
        SetPrevNode(next, previous);
      } else {
        bin.last = previous;
      }
      --bin.count;
    }
    if (previous == kNull) {
      bin.first = replacement;
    } else {
      SetNextNode(previous, replacement);
    }
  }
  if (bin.count >= 8) Rebalance(index);
}

void BestFitSubAllocator::Rebalance(int index) {
  Bin& bin = m_bins[index];
  if (bin.count < 8) return;
  int32_t p = index > 0 ? m_bins[index - 1].count : INT32_MAX;
  int32_t q = index < kBinCount - 1 ? m_bins[index + 1].count : INT32_MAX;
  if (bin.count / 2 < (p < q ? p : q)) return;
  if (p < q) {
    // The smallest size node (with its chain) goes to the end of the bin
    // below, whose limit becomes its size.
    uint32_t node = bin.first;
    uint32_t next = NextNode(node);
    bin.first = next;
    SetPrevNode(next, kNull);  // the bin has 8 nodes or more
    --bin.count;
    ++m_rebalanceMoves;
    Bin& lower = m_bins[index - 1];
    uint32_t last = lower.last;
    SetPrevNode(node, last);
    SetNextNode(node, kNull);
    if (last == kNull) {
      lower.first = node;
    } else {
      SetNextNode(last, node);
    }
    lower.last = node;
    ++lower.count;
    SetLimit(index - 1, static_cast<int32_t>(UserSize(node)));
  } else {
    // The largest size node goes to the front of the bin above; this bin's
    // limit becomes the larger of its size - 4 and 24.
    uint32_t node = bin.last;
    uint32_t previous = PrevNode(node);
    SetNextNode(previous, kNull);  // the bin has 8 nodes or more
    bin.last = previous;
    --bin.count;
    ++m_rebalanceMoves;
    Bin& upper = m_bins[index + 1];
    SetPrevNode(node, kNull);
    SetNextNode(node, upper.first);
    if (upper.first != kNull) {
      SetPrevNode(upper.first, node);
    } else {
      upper.last = node;
    }
    upper.first = node;
    ++upper.count;
    uint32_t size = UserSize(node);
    SetLimit(index, size >= 28 ? static_cast<int32_t>(size) - 4 : 24);
  }
}

// Places a new free header at block + offset, taking the rest of the block
// (the remainder must hold at least the 16 link bytes).
void BestFitSubAllocator::SplitAt(uint32_t block, uint32_t offset) {
  bool blockFree = !IsUsed(block);
  if (blockFree) IndexRemove(block);
  uint32_t tail = LinkTail(block, offset);
  if (blockFree) IndexInsert(block);
  IndexInsert(tail);
}

// The block part of a split: a free header at block + offset that takes the
// rest of the block, linked into the ring but not into the size index.
uint32_t BestFitSubAllocator::LinkTail(uint32_t block, uint32_t offset) {
  uint32_t available = UserSize(block);
  uint32_t tail = block + offset;
  uint32_t next = Next(block);
  UnpoisonRange(At(tail), kHeaderSize + kLinkBytes);
  SetNext(tail, next);
  Store(tail + 4, 0x80000000u);
  SetPrev(tail, block);
  SetPrev(next, tail);
  SetNext(block, tail);
  PoisonRange(At(tail + kHeaderSize + kLinkBytes), available - offset - kLinkBytes);
  ++m_freeBlocks;
  return tail;
}

bool BestFitSubAllocator::Split(uint32_t block, uint32_t available, uint32_t size) {
  uint64_t offset = (static_cast<uint64_t>(size) + 15) & ~uint64_t(7);
  if (available <= offset + 16) return false;
  SplitAt(block, static_cast<uint32_t>(offset));
  return true;
}

void BestFitSubAllocator::MergeForward(uint32_t block, uint32_t stop) {
  for (;;) {
    uint32_t next = Next(block);
    if (next <= block || IsUsed(next) || next == stop) break;
    bool blockFree = !IsUsed(block);
    if (blockFree) IndexRemove(block);
    IndexRemove(next);
    uint32_t nextSize = UserSize(next);
    uint32_t after = Next(next);
    SetNext(block, after);
    SetPrev(after, block);
    if (blockFree) {
      PoisonRange(At(next), kHeaderSize + kLinkBytes);
      IndexInsert(block);
    } else {
      // A used block grows (reallocation): the absorbed bytes become user
      // bytes and count as in use.
      UnpoisonRange(At(next), nextSize + kHeaderSize);
      m_bytesInUse += nextSize + kHeaderSize;
    }
    --m_freeBlocks;
  }
  if (Next(block) == m_first && !IsUsed(m_first) && block != m_first) MergeForward(m_first, block);
}

void BestFitSubAllocator::MergeBackward(uint32_t block) {
  if (IsUsed(block)) return;
  while (block != m_first) {
    uint32_t previous = Prev(block);
    if (IsUsed(previous)) break;
    IndexRemove(previous);
    IndexRemove(block);
    uint32_t after = Next(block);
    SetNext(previous, after);
    SetPrev(after, previous);
    PoisonRange(At(block), kHeaderSize + kLinkBytes);
    IndexInsert(previous);
    --m_freeBlocks;
    block = previous;
  }
}

void* BestFitSubAllocator::PlacementAllocate(void* address, int32_t size, const char* file, int line) {
  return PlacementAllocateAligned(address, size, file, line, 8);
}

void* BestFitSubAllocator::PlacementAllocateAligned(void* address, int32_t size, const char*, int,
                                                    int32_t alignment) {
  ScopedLock lock(this);
  uint32_t s;
  uint32_t a;
  if (!NormalizeSize(size, &s) || !NormalizeHeapAlignment(alignment, &a)) return nullptr;
  // The caller must pass a free block header; anything else fails.
  if (!IsHeaderInRegion(address)) return nullptr;
  uint32_t block = ToOffset(address);
  if (IsUsed(block)) return nullptr;
  return PlaceLocked(block, s, a, -1);
}

// Allocates at a free block; bin is the block's bin when the caller knows
// it, else -1.
void* BestFitSubAllocator::PlaceLocked(uint32_t block, uint32_t size, uint32_t alignment, int bin) {
  uint32_t available = UserSize(block);
  uint32_t m = Misalignment(At(block) + kHeaderSize, alignment);
  uint32_t padding;
  if (available < Need(m, size, alignment, &padding)) return nullptr;
  if (m) {
    Split(block, available, padding);
    block = Next(block);
    bin = -1;
  }
  // The text splits the tail off (the block leaves the index, re-enters it
  // with its new size, then the tail enters) and then takes the block out
  // of the index. When no rebalance moves a node on the way (see
  // CanSkipSplitEntry), entering the block and taking it out again leave the
  // index as it was, so only the tail is entered.
  available = UserSize(block);
  uint64_t offset = (static_cast<uint64_t>(size) + 15) & ~uint64_t(7);
  if (m_shortcuts && available > offset + 16) {
    if (bin < 0) bin = FindBin(available);
    // The node before the block, while the block is a size node: smaller
    // than the block and, unless the tail is smaller still, where the
    // tail's place in the same bin is found.
    uint32_t before = PrevSame(block) == kNull ? PrevNode(block) : kNull;
    uint32_t moves = m_rebalanceMoves;
    IndexRemoveAt(block, bin);
    uint32_t tail = LinkTail(block, static_cast<uint32_t>(offset));
    uint32_t tailSize = UserSize(tail);
    int tailBin = FindBin(tailSize);
    const uint32_t blockSize = UserSize(block);
    const int blockBin = FindBin(blockSize);
    if (CanSkipSplitEntry(blockBin, blockSize, tailBin, tailSize)) {
      if (tailBin != bin || moves != m_rebalanceMoves || before == kNull || UserSize(before) > tailSize) {
        before = kNull;
      }
      IndexInsertAt(tail, tailSize, tailBin, before);
      if (blockBin != tailBin) Rebalance(blockBin);
    } else {
      IndexInsert(block);
      IndexInsert(tail);
      IndexRemove(block);
    }
  } else {
    Split(block, available, size);
    IndexRemove(block);
  }
  SetUsed(block, true);
  --m_freeBlocks;
  ++m_usedBlocks;
  uint32_t userSize = UserSize(block);
  m_bytesInUse += userSize + kHeaderSize;
  UnpoisonRange(At(block + kHeaderSize), userSize);
  return At(block + kHeaderSize);
}

void* BestFitSubAllocator::Allocate(int32_t size, const char* file, int line) {
  // Called by name: no second virtual dispatch on every allocation.
  return BestFitSubAllocator::AllocateAligned(size, 8, file, line);
}

void* BestFitSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char*, int) {
  ScopedLock lock(this);
  uint32_t s;
  uint32_t a;
  if (!NormalizeSize(size, &s) || !NormalizeHeapAlignment(alignment, &a)) return nullptr;
  return AllocateLocked(s, a);
}

void* BestFitSubAllocator::AllocateLocked(uint32_t size, uint32_t alignment) {
  if (m_first == kNull) return nullptr;
  if (alignment == 8 && m_shortcuts && size < kIndexedSizeEnd) {
    // The smallest size at or above the request is the node the search
    // below would stop at; when no indexed size is large enough the search
    // finds the smallest of the larger ones.
    const int sizeClass = SizeClassAtOrAbove((size + 7) >> 3);
    if (sizeClass >= 0) {
      return PlaceLocked(m_sizeNodes[sizeClass], size, alignment, FindBin(static_cast<uint32_t>(sizeClass) * 8));
    }
  }
  for (int i = FindBin(size); i < kBinCount; ++i) {
    // A bin whose largest node is smaller than the size has no candidate.
    uint32_t last = m_bins[i].last;
    if (last == kNull) continue;
    uint32_t lastSize = UserSize(last);
    if (lastSize < size) continue;
    if (alignment == 8) {
      // Every block's user area is 8-aligned: the first node of at least the
      // size is taken. When the size lies in the upper half of the bin's
      // sizes that node is found sooner from the last one.
      uint32_t node;
      if (PreferBackward(i, size, lastSize)) {
        node = last;
        for (uint32_t previous = PrevNode(node); previous != kNull && UserSize(previous) >= size;
             previous = PrevNode(node)) {
          node = previous;
        }
      } else {
        node = m_bins[i].first;
        while (UserSize(node) < size) node = NextNode(node);
      }
      return PlaceLocked(node, size, alignment, i);
    }
    for (uint32_t node = m_bins[i].first; node != kNull; node = NextNode(node)) {
      // A node smaller than the size cannot fit whatever its alignment.
      if (UserSize(node) < size) continue;
      if (void* result = PlaceLocked(node, size, alignment, i)) return result;
    }
  }
  return nullptr;
}

void BestFitSubAllocator::Free(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  uint32_t header;
  // An address that is not a used block of this heap (a second release) is
  // ignored.
  if (!ToUsedHeader(block, &header)) return;
  FreeLocked(header);
}

void BestFitSubAllocator::FreeLocked(uint32_t block) {
  SetUsed(block, false);
  uint32_t userSize = UserSize(block);
  m_bytesInUse -= userSize + kHeaderSize;
  ++m_freeBlocks;
  --m_usedBlocks;
  PoisonRange(At(block + kHeaderSize + kLinkBytes), userSize - kLinkBytes);
  if (!m_shortcuts) {
    IndexInsert(block);
    MergeForward(block, kNull);
    MergeBackward(block);
    return;
  }
  // The text enters the block in the index, merges it forward and backward
  // (each merge takes both blocks out and enters the merged one) and so
  // often takes a block out right after entering it. Here the entry of the
  // block is held back while that can happen: an entry that is taken out
  // again before any other change leaves the index as it was, unless a
  // rebalance moves a node on the way (see CanSkipEntry); otherwise the
  // held-back entry is made at the point where the text makes it.
  bool pending = true;
  for (;;) {
    uint32_t next = Next(block);
    if (next <= block || IsUsed(next)) break;
    if (!pending) {
      IndexRemove(block);
    } else {
      const uint32_t size = UserSize(block);
      const int bin = FindBin(size);
      if (CanSkipEntry(bin, size)) {
        Rebalance(bin);
      } else {
        IndexInsert(block);
        IndexRemove(block);
      }
    }
    IndexRemove(next);
    uint32_t after = Next(next);
    SetNext(block, after);
    SetPrev(after, block);
    PoisonRange(At(next), kHeaderSize + kLinkBytes);
    --m_freeBlocks;
    pending = true;
  }
  if (Next(block) == m_first && !IsUsed(m_first) && block != m_first) {
    if (pending) IndexInsert(block);
    pending = false;
    MergeForward(m_first, block);
  }
  while (block != m_first) {
    uint32_t previous = Prev(block);
    if (IsUsed(previous)) break;
    const uint32_t size = UserSize(block);
    const int bin = FindBin(size);
    const int previousBin = FindBin(UserSize(previous));
    if (!pending) {
      IndexRemove(previous);
      IndexRemove(block);
    } else if (CanSkipEntryBeforeBackwardMerge(bin, size, previousBin, previous)) {
      IndexRemoveAt(previous, previousBin);
      if (previousBin != bin) Rebalance(bin);
    } else {
      IndexInsert(block);
      IndexRemove(previous);
      IndexRemove(block);
    }
    uint32_t after = Next(block);
    SetNext(previous, after);
    SetPrev(after, previous);
    PoisonRange(At(block), kHeaderSize + kLinkBytes);
    --m_freeBlocks;
    block = previous;
    pending = true;
  }
  if (pending) IndexInsert(block);
}

void BestFitSubAllocator::FreeAligned(void* block) { Free(block); }

// Splits the tail off a used block that is large enough, merges a free
// following block forward and counts the change of size.
void BestFitSubAllocator::ShrinkTail(uint32_t block, uint32_t size) {
  uint32_t before = UserSize(block);
  Split(block, before, size);
  uint32_t next = Next(block);
  if (next > block && !IsUsed(next)) MergeForward(next, kNull);
  m_bytesInUse -= before - UserSize(block);
}

// Merges a used block forward while it is smaller than the size and the
// merge makes it grow; true when it is then large enough.
bool BestFitSubAllocator::GrowForward(uint32_t block, uint32_t size) {
  while (UserSize(block) < size) {
    uint32_t before = UserSize(block);
    MergeForward(block, kNull);
    if (UserSize(block) == before) break;
  }
  return UserSize(block) >= size;
}

void* BestFitSubAllocator::Reallocate(void* block, int32_t size, const char*, int) {
  ScopedLock lock(this);
  // A negative size is an error: nothing changes.
  if (size < 0) return nullptr;
  uint32_t s = 0;
  if (size != 0 && !NormalizeSize(size, &s)) return nullptr;
  if (!block) {
    uint32_t a = 8;
    if (s == 0 && !NormalizeSize(0, &s)) return nullptr;
    return AllocateLocked(s, a);
  }
  uint32_t header;
  if (!ToUsedHeader(block, &header)) return nullptr;
  if (s == 0) {
    FreeLocked(header);
    return nullptr;
  }
  uint32_t original = UserSize(header);
  if (original >= s || GrowForward(header, s)) {
    ShrinkTail(header, s);
    return block;
  }
  void* moved = AllocateLocked(s, 8);
  uint32_t current = UserSize(header);
  if (!moved) {
    // The old block stays allocated with its size and contents: give back
    // what the merge added (the absorbed blocks were free, so the bytes past
    // the original size are at least one free block's worth).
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

bool BestFitSubAllocator::ResizeInPlace(void* block, int32_t size) {
  ScopedLock lock(this);
  if (size <= 0) return true;
  uint32_t s;
  if (!NormalizeSize(size, &s)) return false;
  uint32_t header;
  if (!ToUsedHeader(block, &header)) return false;
  if (UserSize(header) >= s || GrowForward(header, s)) {
    ShrinkTail(header, s);
    return true;
  }
  // Growing in place is not possible: report whether the size could be
  // allocated elsewhere.
  void* probe = AllocateLocked(s, 8);
  if (!probe) return false;
  uint32_t probeHeader;
  if (ToUsedHeader(probe, &probeHeader)) FreeLocked(probeHeader);
  return true;
}

bool BestFitSubAllocator::Fits(void* header, int32_t size, int32_t alignment) {
  ScopedLock lock(this);
  uint32_t a;
  if (size < 0 || !IsHeaderInRegion(header) || !NormalizeHeapAlignment(alignment, &a)) return false;
  uint32_t block = ToOffset(header);
  uint32_t m = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(header) + kHeaderSize) % a);
  uint32_t padding;
  return UserSize(block) >= Need(m, size, a, &padding);
}

int32_t BestFitSubAllocator::GetAllocationSize(void* block) {
  ScopedLock lock(this);
  if (!block) return 0;
  const uint8_t* h = static_cast<const uint8_t*>(block) - kHeaderSize;
  if (!IsHeaderInRegion(h)) return 0;
  return static_cast<int32_t>(UserSize(ToOffset(h)));
}

void* BestFitSubAllocator::GetFirstBlock() {
  ScopedLock lock(this);
  return HeaderPointer(m_first);
}

void* BestFitSubAllocator::GetNextBlock(void* header) {
  ScopedLock lock(this);
  if (!IsHeaderInRegion(header)) return nullptr;
  uint32_t block = ToOffset(header);
  uint32_t next = Next(block);
  return next > block ? At(next) : nullptr;
}

bool BestFitSubAllocator::IsBlockUsed(void* header) {
  ScopedLock lock(this);
  if (!IsHeaderInRegion(header)) return false;
  return IsUsed(ToOffset(header));
}

void* BestFitSubAllocator::HeaderToUser(void* header) {
  return header ? static_cast<uint8_t*>(header) + kHeaderSize : nullptr;
}

void* BestFitSubAllocator::UserToHeader(void* block) {
  return block ? static_cast<uint8_t*>(block) - kHeaderSize : nullptr;
}

int64_t BestFitSubAllocator::GetUsedBytes() {
  ScopedLock lock(this);
  return m_bytesInUse;
}

int32_t BestFitSubAllocator::GetLiveAllocationCount() {
  ScopedLock lock(this);
  return m_usedBlocks;
}

int32_t BestFitSubAllocator::GetOccupiedBlockCount() {
  ScopedLock lock(this);
  return m_usedBlocks;
}

int32_t BestFitSubAllocator::GetFreeBlockCount() {
  ScopedLock lock(this);
  return m_freeBlocks;
}

int64_t BestFitSubAllocator::GetLargestFreeBlock() {
  ScopedLock lock(this);
  // The last size node of the highest bin that has one.
  for (int i = kBinCount - 1; i >= 0; --i) {
    if (m_bins[i].last != kNull) return UserSize(m_bins[i].last);
  }
  return 0;
}

int64_t BestFitSubAllocator::GetFreeBytes() {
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

void BestFitSubAllocator::DumpContents() {
  ScopedLock lock(this);
  FormLogLine("BestFitAllocator contents:\n");
  FormLogLine("%s", kDashes);
  uint32_t block = m_first;
  int count = m_freeBlocks + m_usedBlocks;
  for (int i = 0; i < count && block != kNull; ++i) {
    // The header address is printed by its low 32 bits, as %x takes them.
    FormLogLine("%d\t: %x\t : %s\t : %d\n", i, static_cast<unsigned>(reinterpret_cast<uintptr_t>(At(block))),
                IsUsed(block) ? "used" : "free", static_cast<int>(UserSize(block)));
    block = Next(block);
  }
  FormLogLine("%s", kDashes);
}

int32_t BestFitSubAllocator::GetBinLimit(int bin) {
  ScopedLock lock(this);
  return bin >= 0 && bin < kBinCount ? m_limits[bin] : -1;
}

int32_t BestFitSubAllocator::GetBinNodeCount(int bin) {
  ScopedLock lock(this);
  return bin >= 0 && bin < kBinCount ? m_bins[bin].count : -1;
}

void* BestFitSubAllocator::GetBinFirstNode(int bin) {
  ScopedLock lock(this);
  return bin >= 0 && bin < kBinCount ? HeaderPointer(m_bins[bin].first) : nullptr;
}

void* BestFitSubAllocator::GetBinLastNode(int bin) {
  ScopedLock lock(this);
  return bin >= 0 && bin < kBinCount ? HeaderPointer(m_bins[bin].last) : nullptr;
}

int BestFitSubAllocator::FindBinForSize(int64_t size) {
  ScopedLock lock(this);
  if (size < 0) size = 0;
  if (size > INT32_MAX) size = INT32_MAX;
  return FindBin(static_cast<uint32_t>(size));
}

void* BestFitSubAllocator::GetPreviousBlock(void* header) {
  ScopedLock lock(this);
  return IsHeaderInRegion(header) ? At(Prev(ToOffset(header))) : nullptr;
}

void* BestFitSubAllocator::GetNextSizeNode(void* header) {
  ScopedLock lock(this);
  return IsHeaderInRegion(header) ? HeaderPointer(NextNode(ToOffset(header))) : nullptr;
}

void* BestFitSubAllocator::GetPreviousSizeNode(void* header) {
  ScopedLock lock(this);
  return IsHeaderInRegion(header) ? HeaderPointer(PrevNode(ToOffset(header))) : nullptr;
}

void* BestFitSubAllocator::GetNextSameSize(void* header) {
  ScopedLock lock(this);
  return IsHeaderInRegion(header) ? HeaderPointer(NextSame(ToOffset(header))) : nullptr;
}

void* BestFitSubAllocator::GetPreviousSameSize(void* header) {
  ScopedLock lock(this);
  return IsHeaderInRegion(header) ? HeaderPointer(PrevSame(ToOffset(header))) : nullptr;
}

void* BestFitSubAllocator::GetIndexedSizeNode(int32_t size) {
  ScopedLock lock(this);
  if (size < 0 || static_cast<uint32_t>(size) >= kIndexedSizeEnd || size % 8 != 0) return nullptr;
  return HeaderPointer(m_sizeNodes[size >> 3]);
}

int32_t BestFitSubAllocator::GetIndexedSizeCount() {
  ScopedLock lock(this);
  int32_t count = 0;
  for (uint64_t bits : m_sizeBits) count += __builtin_popcountll(bits);
  return count;
}

void BestFitSubAllocator::SetIndexShortcuts(bool on) {
  ScopedLock lock(this);
  m_shortcuts = on;
}

int32_t BestFitSubAllocator::GetBlockUserSize(void* header) {
  ScopedLock lock(this);
  return IsHeaderInRegion(header) ? static_cast<int32_t>(UserSize(ToOffset(header))) : 0;
}
