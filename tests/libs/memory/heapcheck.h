/*
 * Recomputes a heap's bookkeeping from the addresses of its blocks and compares it with what the
 * heap reports. CheckBestFit and CheckFirstFit both collect the block headers in address order,
 * take each user size from the distance to the next header, with the region end from GeometryOf
 * for the last block, and sum up counts and bytes to set against the heap's counters. CheckBestFit
 * then walks the size bins and matches them against the free blocks found in the first walk. Fill
 * writes a pattern derived from a seed into a live block, and FirstDamaged and CheckFills
 * recompute it later to find overwritten bytes.
 */
#pragma once
// Invariant checkers for the first-fit and best-fit heaps, and
// the region and fill-pattern helpers their tests share. Each checker walks
// the heap through its inspection interface and the raw 8-byte headers and
// returns an empty string when every invariant holds, else the first
// violation found.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/poison.h"

namespace heapcheck {

// A region for a heap: `size` bytes at `offset` past a 64-aligned address.
// The heap poisons parts of it; the destructor unpoisons it before the
// memory goes back to malloc.
class Region {
public:
  // aligned_alloc wants a size that is a multiple of the alignment, so the sum is rounded up to
  // 64: size 100 at offset 4 gives 104, which becomes 128. An offset that is not a multiple of 8
  // gives the heap a misaligned base.
  explicit Region(size_t size, size_t offset = 0) : m_size(size) {
    m_storage = static_cast<uint8_t*>(std::aligned_alloc(64, (size + offset + 63) & ~size_t(63)));
    m_base = m_storage + offset;
  }
  ~Region() {
    UnpoisonRange(m_base, m_size);
    std::free(m_storage);
  }
  // A copy would free the same storage a second time.
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  uint8_t* Base() const { return m_base; }
  int32_t Size() const { return static_cast<int32_t>(m_size); }

private:
  uint8_t* m_storage;
  // Differs from m_storage when an offset is given, so it must not be the pointer passed to free.
  uint8_t* m_base;
  size_t m_size;
};

// Index counts 4-byte words: 0 is the first half of the 8-byte header, 1 the second. The memcpy
// reads them without breaking aliasing rules.
inline uint32_t RawWord(const void* header, int index) {
  uint32_t value;
  memcpy(&value, static_cast<const uint8_t*>(header) + 4 * index, sizeof(value));
  return value;
}

// The arguments are widened to long long, so a format may use only %lld, at most three times. Text
// beyond 255 characters is cut off.
inline std::string Fail(const char* format, long long a = 0, long long b = 0, long long c = 0) {
  char text[256];
  snprintf(text, sizeof(text), format, a, b, c);
  return text;
}

// The header address and the end of the region the heaps compute for a
// region: the first user area at base + 8 rounded up to 8; block offsets
// count from the base rounded down to 8; the end is rounded down to 8.
struct Geometry {
  uintptr_t origin;
  uintptr_t first;
  uintptr_t end;
};

// With base 0x1004 and size 100, origin is 0x1000, first is 0x1008 and end is 0x1068. With an
// 8-aligned base, origin and first are both the base itself.
inline Geometry GeometryOf(const void* base, int64_t size) {
  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  Geometry g;
  g.origin = start & ~uintptr_t(7);
  g.first = ((start + 8 + 7) & ~uintptr_t(7)) - 8;
  g.end = g.origin + ((start + size - g.origin) & ~uintptr_t(7));
  return g;
}

// The bin of a size by the text's rule, from the limits alone: the first bin
// whose limit is at or above the size, bin 19 for anything larger.
inline int BinByLimits(BestFitSubAllocator& heap, int64_t size) {
  for (int bin = 0; bin < BestFitSubAllocator::kBinCount - 1; ++bin) {
    // Limits are inclusive: a size equal to a limit belongs to that bin. If two bins share a
    // limit, the later one can get no block.
    if (heap.GetBinLimit(bin) >= size) return bin;
  }
  return BestFitSubAllocator::kBinCount - 1;
}

inline std::string CheckBestFit(BestFitSubAllocator& heap) {
  const int kBins = BestFitSubAllocator::kBinCount;
  uint8_t* first = static_cast<uint8_t*>(heap.GetFirstBlock());
  if (!first) {
    if (heap.GetFreeBlockCount() != 0 || heap.GetOccupiedBlockCount() != 0 || heap.GetUsedBytes() != 0)
      return "a heap without blocks has counts";
    return "";
  }
  Geometry g = GeometryOf(heap.GetBase(), heap.GetTotalSize());
  if (reinterpret_cast<uintptr_t>(first) != g.first) return "first block misplaced";

  // The ring of blocks in address order.
  std::vector<uint8_t*> blocks;
  // Used further down to test whether a node found through the bins is a block of this walk.
  std::map<uint8_t*, size_t> indexOf;
  for (uint8_t* b = first; b; b = static_cast<uint8_t*>(heap.GetNextBlock(b))) {
    if (blocks.size() > (1u << 24)) return "block walk does not end";
    // A strict rise also rules out a loop back to an earlier block, and it keeps the address
    // differences below from wrapping around.
    if (!blocks.empty() && b <= blocks.back()) return "block walk not in address order";
    indexOf[b] = blocks.size();
    blocks.push_back(b);
  }
  int64_t usedCount = 0;
  int64_t freeCount = 0;
  int64_t bytesInUse = 0;
  int64_t freeBytes = 0;
  int64_t largest = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint8_t* b = blocks[i];
    // GetNextBlock ends with null after the last block, but the raw link there leads back to the
    // first one.
    uint8_t* next = i + 1 < blocks.size() ? blocks[i + 1] : first;
    uint32_t word = RawWord(b, 1);
    if (!(word & 0x80000000u)) return Fail("block %lld: bit 31 clear", i);
    // Word 0 is a byte offset from the origin, not from the block. A next block 32 bytes past the
    // origin is stored as 32, and the last block stores the offset of the first.
    if (RawWord(b, 0) != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next) - g.origin))
      return Fail("block %lld: next link does not close the ring", i);
    uint8_t* previous = blocks[i == 0 ? blocks.size() - 1 : i - 1];
    // The low 30 bits hold the previous block's offset divided by 4; bits 31 and 30 are flags. A
    // used block whose predecessor is at offset 32 has the word 0xC0000008, a free one 0x80000008.
    if ((word & 0x3FFFFFFFu) * 4 != reinterpret_cast<uintptr_t>(previous) - g.origin)
      return Fail("block %lld: previous link wrong", i);
    if (heap.GetPreviousBlock(b) != previous) return Fail("block %lld: GetPreviousBlock wrong", i);
    uintptr_t userEnd = i + 1 < blocks.size() ? reinterpret_cast<uintptr_t>(next) : g.end;
    int64_t userSize = static_cast<int64_t>(userEnd - reinterpret_cast<uintptr_t>(b)) - 8;
    if (heap.GetBlockUserSize(b) != userSize) return Fail("block %lld: user size", i);
    if (userSize < 16) return Fail("block %lld: user size %lld below 16", i, userSize);
    if (reinterpret_cast<uintptr_t>(b) % 8) return Fail("block %lld misaligned", i);
    bool used = heap.IsBlockUsed(b);
    if (used != ((word & 0x40000000u) != 0)) return "IsBlockUsed disagrees with the header";
    if (used) {
      ++usedCount;
      // Bytes in use include the 8-byte header, free bytes do not. In a 256-byte region with one
      // used block of 64 bytes and the rest free, 72 bytes are in use and 176 are free.
      bytesInUse += userSize + 8;
    } else {
      ++freeCount;
      freeBytes += userSize;
      if (userSize > largest) largest = userSize;
      // Neighbouring free blocks are always merged.
      if (i + 1 < blocks.size() && !heap.IsBlockUsed(next))
        return Fail("blocks %lld and %lld both free", i, i + 1);
    }
  }
  if (heap.GetOccupiedBlockCount() != usedCount)
    return Fail("used count %lld, walk %lld", heap.GetOccupiedBlockCount(), usedCount);
  if (heap.GetLiveAllocationCount() != usedCount) return "live allocation count";
  if (heap.GetFreeBlockCount() != freeCount)
    return Fail("free count %lld, walk %lld", heap.GetFreeBlockCount(), freeCount);
  if (heap.GetUsedBytes() != bytesInUse)
    return Fail("bytes in use %lld, walk %lld", heap.GetUsedBytes(), bytesInUse);
  if (heap.GetFreeBytes() != freeBytes)
    return Fail("free bytes %lld, walk %lld", heap.GetFreeBytes(), freeBytes);
  if (heap.GetLargestFreeBlock() != largest)
    return Fail("largest %lld, walk %lld", heap.GetLargestFreeBlock(), largest);

  // The size index.
  std::set<uint8_t*> indexed;
  int64_t indexedSizes = 0;
  int64_t previousLimit = 0;
  for (int bin = 0; bin < kBins; ++bin) {
    int64_t limit = heap.GetBinLimit(bin);
    if (limit < previousLimit) return Fail("bin %lld: limit below the previous one", bin);
    previousLimit = limit;
    if (bin == kBins - 1 && limit != INT32_MAX) return "bin 19 limit changed";
    int nodes = 0;
    // Below every valid size, so the first node of a bin passes the order check.
    int64_t lastSize = -1;
    uint8_t* previousNode = nullptr;
    for (uint8_t* n = static_cast<uint8_t*>(heap.GetBinFirstNode(bin)); n;
         n = static_cast<uint8_t*>(heap.GetNextSizeNode(n))) {
      if (++nodes > 1 << 24) return "bin list does not end";
      if (!indexOf.count(n)) return Fail("bin %lld: node is not a block", bin);
      if (heap.IsBlockUsed(n)) return Fail("bin %lld: used block indexed", bin);
      if (!indexed.insert(n).second) return Fail("bin %lld: block indexed twice", bin);
      if (heap.GetPreviousSizeNode(n) != previousNode) return Fail("bin %lld: previous size node link", bin);
      // A node in the bin list is the head of the chain of blocks of its size, so nothing may come
      // before it in that chain.
      if (heap.GetPreviousSameSize(n) != nullptr)
        return Fail("bin %lld: size node has a previous same size", bin);
      int64_t size = heap.GetBlockUserSize(n);
      // An equal size is a violation too: a second block of the same size belongs in the chain of
      // the first, not in the bin list.
      if (size <= lastSize)
        return Fail("bin %lld: sizes not strictly increasing (%lld after %lld)", bin, size, lastSize);
      lastSize = size;
      // The heap's own lookup and the search through the limits must both arrive at the bin the
      // node was found in.
      if (heap.FindBinForSize(size) != bin)
        return Fail("bin %lld: size %lld belongs in bin %lld", bin, size, heap.FindBinForSize(size));
      if (BinByLimits(heap, size) != bin)
        return Fail("bin %lld: size %lld is in bin %lld by the limits", bin, size, BinByLimits(heap, size));
      // For small sizes the table must name the chain's head, not a later member. Counting them
      // here lets the final comparison notice table entries for sizes that are in no bin.
      if (size < static_cast<int64_t>(BestFitSubAllocator::kIndexedSizeEnd)) {
        if (heap.GetIndexedSizeNode(static_cast<int32_t>(size)) != n)
          return Fail("bin %lld: the size-class table does not name the node of size %lld", bin, size);
        ++indexedSizes;
      }
      uint8_t* chainPrevious = n;
      for (uint8_t* c = static_cast<uint8_t*>(heap.GetNextSameSize(n)); c;
           c = static_cast<uint8_t*>(heap.GetNextSameSize(c))) {
        if (!indexOf.count(c)) return Fail("bin %lld: chain member is not a block", bin);
        if (heap.IsBlockUsed(c)) return Fail("bin %lld: used block in a chain", bin);
        if (!indexed.insert(c).second) return Fail("bin %lld: chain block indexed twice", bin);
        if (heap.GetBlockUserSize(c) != size) return Fail("bin %lld: chain member of another size", bin);
        if (heap.GetPreviousSameSize(c) != chainPrevious) return Fail("bin %lld: chain previous link", bin);
        // Only the head of a chain is linked into the bin list.
        if (heap.GetNextSizeNode(c) || heap.GetPreviousSizeNode(c))
          return Fail("bin %lld: chain member has bin links", bin);
        chainPrevious = c;
      }
      previousNode = n;
    }
    // Nodes are distinct sizes, not blocks: free blocks of 64, 64 and 128 bytes in one bin make
    // two nodes but three indexed blocks.
    if (heap.GetBinNodeCount(bin) != nodes)
      return Fail("bin %lld: count %lld, nodes %lld", bin, heap.GetBinNodeCount(bin), nodes);
    // In an empty bin previousNode is still null, so the last node must be null as well.
    if (heap.GetBinLastNode(bin) != previousNode) return Fail("bin %lld: last node wrong", bin);
  }
  // Each indexed block was shown to be a free block of the walk and entered once, so equal counts
  // mean that no free block is missing from the bins.
  if (static_cast<int64_t>(indexed.size()) != freeCount)
    return Fail("indexed %lld blocks, %lld free", indexed.size(), freeCount);
  if (heap.GetIndexedSizeCount() != indexedSizes)
    return Fail("the size-class table holds %lld sizes, the bins %lld", heap.GetIndexedSizeCount(), indexedSizes);
  return "";
}

inline std::string CheckFirstFit(FirstFitSubAllocator& heap) {
  uint8_t* first = static_cast<uint8_t*>(heap.FirstHeader());
  if (!first) {
    if (heap.GetFreeBlockCount() != 0 || heap.GetOccupiedBlockCount() != 0 || heap.GetUsedBytes() != 0)
      return "a heap without blocks has counts";
    return "";
  }
  Geometry g = GeometryOf(heap.GetBase(), heap.GetTotalSize());
  if (reinterpret_cast<uintptr_t>(first) != g.first) return "first block misplaced";
  std::vector<uint8_t*> blocks;
  uint8_t* b = first;
  // NextHeader leads from the last block back to the first, unlike GetNextBlock, so coming back to
  // the first header ends the walk and null is an error.
  do {
    if (blocks.size() > (1u << 24)) return "ring does not close";
    if (!blocks.empty() && b <= blocks.back()) return "ring not in address order";
    blocks.push_back(b);
    b = static_cast<uint8_t*>(heap.NextHeader(b));
    if (!b) return "next header outside the region";
  } while (b != first);
  int64_t usedCount = 0;
  int64_t freeCount = 0;
  int64_t bytesInUse = 0;
  int64_t freeBytes = 0;
  int64_t largest = 0;
  bool roverFound = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint8_t* block = blocks[i];
    // The rover must point at a header found in the walk; one left inside a merged block would not
    // match.
    if (block == heap.RoverHeader()) roverFound = true;
    uintptr_t userEnd = i + 1 < blocks.size() ? reinterpret_cast<uintptr_t>(blocks[i + 1]) : g.end;
    int64_t userSize = static_cast<int64_t>(userEnd - reinterpret_cast<uintptr_t>(block)) - 8;
    // A user size of 0 is accepted here, and so are neighbouring free blocks, unlike in
    // CheckBestFit.
    if (userSize < 0 || userSize % 8) return Fail("block %lld: user size %lld", i, userSize);
    if (heap.HeaderUserSize(block) != userSize) return Fail("block %lld: HeaderUserSize", i);
    uint32_t marker = RawWord(block, 1);
    // The whole second word is the used marker, 0 or 1; it holds no previous link.
    if (marker > 1) return Fail("block %lld: used marker %lld", i, marker);
    if (marker != (heap.IsHeaderUsed(block) ? 1u : 0u)) return "IsHeaderUsed disagrees with the header";
    if (marker) {
      ++usedCount;
      bytesInUse += userSize + 8;
    } else {
      ++freeCount;
      freeBytes += userSize;
      if (userSize > largest) largest = userSize;
    }
  }
  if (!roverFound) return "rover is not a block";
  if (heap.GetOccupiedBlockCount() != usedCount)
    return Fail("used count %lld, walk %lld", heap.GetOccupiedBlockCount(), usedCount);
  if (heap.GetFreeBlockCount() != freeCount)
    return Fail("free count %lld, walk %lld", heap.GetFreeBlockCount(), freeCount);
  if (heap.GetUsedBytes() != bytesInUse)
    return Fail("bytes in use %lld, walk %lld", heap.GetUsedBytes(), bytesInUse);
  if (heap.GetFreeBytes() != freeBytes)
    return Fail("free bytes %lld, walk %lld", heap.GetFreeBytes(), freeBytes);
  if (heap.GetLargestFreeBlock() != largest)
    return Fail("largest %lld, walk %lld", heap.GetLargestFreeBlock(), largest);
  // This heap reports 0 here whatever the number of used blocks, while the best-fit heap reports
  // its used count.
  if (heap.GetLiveAllocationCount() != 0) return "first-fit live allocation count is not 0";
  return "";
}

// A live block of a stress test and the pattern written into it.
struct LiveBlock {
  uint8_t* address;
  int32_t size;
  uint8_t seed;
};

// The i >> 8 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 1 and
// byte 256 is 2. Data shifted by 256 bytes therefore shows as damage.
inline uint8_t PatternByte(uint8_t seed, int32_t i) { return static_cast<uint8_t>(seed + i * 31 + (i >> 8)); }

inline void Fill(const LiveBlock& block) {
  for (int32_t i = 0; i < block.size; ++i) block.address[i] = PatternByte(block.seed, i);
}

// The index of the first byte that differs from the pattern in the first
// `count` bytes, -1 when they are intact.
inline int32_t FirstDamaged(const LiveBlock& block, int32_t count) {
  // The count is separate from the block's size so that a caller can check just a part of the
  // block.
  for (int32_t i = 0; i < count; ++i) {
    if (block.address[i] != PatternByte(block.seed, i)) return i;
  }
  return -1;
}

inline std::string CheckFills(const std::vector<LiveBlock>& live) {
  for (size_t i = 0; i < live.size(); ++i) {
    int32_t damaged = FirstDamaged(live[i], live[i].size);
    if (damaged >= 0)
      return Fail("live block %lld (size %lld) damaged at byte %lld", i, live[i].size, damaged);
  }
  return "";
}

}  // namespace heapcheck
