#pragma once
#include <cstdint>
#include <cstring>

#include "libs/memory/suballocator.h"

// A heap over one fixed region whose blocks link both neighbours and whose
// free blocks are indexed by size in 20 bins with adapting limits
// It is the heap under the defragmenter and the only one that
// offers placement and block walking.
//
// Layout on a 64-bit machine: every address field of the text is kept as a
// 32-bit offset from the heap's origin (the region base rounded down to 8),
// so the sizes and thresholds of the text hold unchanged; regions are below
// 2 GiB.
// - Block header, 8 bytes just before the user area: {next block offset,
//   word: bits 0-29 the previous block's offset / 4, bit 30 used, bit 31
//   always 1}.
// - A free block's first 16 user bytes: {next size node, previous size node,
//   next block of the same size, previous block of the same size}, offsets,
//   0xFFFFFFFF for none.
class BestFitSubAllocator : public SubAllocator {
public:
  static const int kBinCount = 20;
  static const int32_t kHeaderSize = 8;

  // Runs Reset.
  explicit BestFitSubAllocator(bool lock);
  ~BestFitSubAllocator() override;

  // Restores the bin limits and empties the bins and the block list: the
  // heap has no block until the next Init.
  void Reset() override;
  void* Allocate(int32_t size, const char* file, int line) override;
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  void* Reallocate(void* block, int32_t size, const char* file, int line) override;
  int32_t GetAllocationSize(void* block) override;
  void Init(void* base, const char* name, int32_t size) override;
  int64_t GetUsedBytes() override;
  int32_t GetLiveAllocationCount() override;
  int32_t GetOccupiedBlockCount() override;
  int32_t GetFreeBlockCount() override;
  int64_t GetLargestFreeBlock() override;
  int64_t GetFreeBytes() override;
  void DumpContents() override;
  void* PlacementAllocate(void* address, int32_t size, const char* file, int line) override;
  void* PlacementAllocateAligned(void* address, int32_t size, const char* file, int line,
                                 int32_t alignment) override;
  void* GetFirstBlock() override;
  void* GetNextBlock(void* header) override;
  bool IsBlockUsed(void* header) override;
  bool Fits(void* header, int32_t size, int32_t alignment) override;
  void* HeaderToUser(void* header) override;
  void* UserToHeader(void* block) override;
  bool ResizeInPlace(void* block, int32_t size) override;

  // The process-wide minimum request size (16), set by every Reset.
  static int32_t GetMinimumRequestSize();

  // Inspection for tests and debugging. Headers in, headers out; null for
  // "none".
  int32_t GetBinLimit(int bin);
  int32_t GetBinNodeCount(int bin);
  void* GetBinFirstNode(int bin);
  void* GetBinLastNode(int bin);
  // The bin a free block of this user size belongs in.
  int FindBinForSize(int64_t size);
  void* GetPreviousBlock(void* header);
  void* GetNextSizeNode(void* header);
  void* GetPreviousSizeNode(void* header);
  void* GetNextSameSize(void* header);
  void* GetPreviousSameSize(void* header);
  int32_t GetBlockUserSize(void* header);
  // Allocation and release skip pairs of index operations that cancel out
  // (see FreeLocked), and find the place of a free block below
  // kIndexedSizeEnd bytes through the size-class table instead of walking
  // its bin; off, every index operation the text lists is made and bins are
  // walked. The results are the same either way; tests compare the two.
  void SetIndexShortcuts(bool on);
  // The size-class table: the size node of a user size below
  // kIndexedSizeEnd (null when no free block has that size), and the
  // number of sizes it holds.
  void* GetIndexedSizeNode(int32_t size);
  int32_t GetIndexedSizeCount();

private:
  static const uint32_t kNull = 0xFFFFFFFFu;

  // A bin of the text is {first size node, size limit, number of size
  // nodes}. Here the limits are kept in an array of their own (compared four
  // at a time), and each bin also remembers its last (largest) size node, so
  // that a block larger than every node is appended and a bin with no large
  // enough node is passed over without walking its list.
  struct Bin {
    uint32_t first;  // first size node
    uint32_t last;   // last size node
    int32_t count;   // size nodes only
  };

  uint8_t* At(uint32_t offset) const { return m_origin + offset; }
  // Fields are read and written through memcpy: the region is plain bytes.
  uint32_t Load(uint32_t offset) const {
    uint32_t value;
    memcpy(&value, m_origin + offset, sizeof(value));
    return value;
  }
  void Store(uint32_t offset, uint32_t value) { memcpy(m_origin + offset, &value, sizeof(value)); }
  uint32_t Next(uint32_t block) const { return Load(block); }
  void SetNext(uint32_t block, uint32_t next) { Store(block, next); }
  uint32_t Word(uint32_t block) const { return Load(block + 4); }
  uint32_t Prev(uint32_t block) const { return (Word(block) & 0x3FFFFFFFu) << 2; }
  void SetPrev(uint32_t block, uint32_t prev) {
    Store(block + 4, (Word(block) & 0x40000000u) | 0x80000000u | (prev >> 2));
  }
  bool IsUsed(uint32_t block) const { return (Word(block) & 0x40000000u) != 0; }
  void SetUsed(uint32_t block, bool used) {
    uint32_t word = Word(block) & ~0x40000000u;
    Store(block + 4, word | (used ? 0x40000000u : 0u));
  }
  uint32_t NextNode(uint32_t block) const { return Load(block + 8); }
  uint32_t PrevNode(uint32_t block) const { return Load(block + 12); }
  uint32_t NextSame(uint32_t block) const { return Load(block + 16); }
  uint32_t PrevSame(uint32_t block) const { return Load(block + 20); }
  void SetNextNode(uint32_t block, uint32_t value) { Store(block + 8, value); }
  void SetPrevNode(uint32_t block, uint32_t value) { Store(block + 12, value); }
  void SetNextSame(uint32_t block, uint32_t value) { Store(block + 16, value); }
  void SetPrevSame(uint32_t block, uint32_t value) { Store(block + 20, value); }
  uint32_t UserSize(uint32_t block) const {
    uint32_t next = Next(block);
    return (next > block ? next : m_end) - block - kHeaderSize;
  }
  void* HeaderPointer(uint32_t block) const { return block == kNull ? nullptr : At(block); }
  bool IsHeaderInRegion(const void* header) const;
  uint32_t ToOffset(const void* header) const;
  bool ToUsedHeader(const void* block, uint32_t* header) const;

  int FindBin(uint32_t size) const {
    if (size < kQuickSizeEnd && (size & 3) == 0) return m_quickBin[size >> 2];
    // Above the limit of bin 18, the largest of the first 19.
    if (static_cast<int64_t>(size) > m_limits[kBinCount - 2]) return kBinCount - 1;
    return CountLimitsBelow(size);
  }
  int CountLimitsBelow(uint32_t size) const;
  void RefreshQuickBins(int64_t from, int64_t to);
  void SetLimit(int bin, int32_t limit);
  void IndexInsert(uint32_t block) {
    uint32_t size = UserSize(block);
    IndexInsertAt(block, size, FindBin(size), kNull);
  }
  void IndexInsertAt(uint32_t block, uint32_t size, int bin, uint32_t hint);
  void LinkSizeNode(uint32_t block, uint32_t size, int bin, uint32_t previous, uint32_t node);
  void IndexRemove(uint32_t block) { IndexRemoveAt(block, FindBin(UserSize(block))); }
  void IndexRemoveAt(uint32_t block, int bin);
  void Rebalance(int bin);
  bool Split(uint32_t block, uint32_t available, uint32_t size);
  void SplitAt(uint32_t block, uint32_t offset);
  uint32_t LinkTail(uint32_t block, uint32_t offset);
  // Whether Rebalance of the bin would move a node were the node counts
  // those of now with `change1` added to bin `bin1` and `change2` to bin
  // `bin2` (a bin of -1 changes nothing). Inline up to the usual answer: a
  // bin below 8 nodes moves none.
  bool WouldMove(int bin, int bin1, int change1, int bin2, int change2) const {
    const int64_t count = static_cast<int64_t>(m_bins[bin].count) + (bin == bin1 ? change1 : 0) +
                          (bin == bin2 ? change2 : 0);
    return count >= 8 && WouldMoveFrom(count, bin, bin1, change1, bin2, change2);
  }
  bool WouldMoveFrom(int64_t count, int bin, int bin1, int change1, int bin2, int change2) const;
  void EntryChanges(uint32_t size, int* first, int* last) const;
  bool CanSkipSplitEntry(int bin, uint32_t size, int tailBin, uint32_t tailSize) const;
  bool CanSkipEntry(int bin, uint32_t size) const;
  bool CanSkipEntryBeforeBackwardMerge(int bin, uint32_t size, int previousBin, uint32_t previous) const;
  // The size-class table (see m_sizeNodes).
  void ClearSizeClasses();
  void SetSizeNode(uint32_t sizeClass, uint32_t node) {
    m_sizeNodes[sizeClass] = node;
    m_sizeBits[sizeClass >> 6] |= uint64_t(1) << (sizeClass & 63);
    m_sizeWords |= uint64_t(1) << (sizeClass >> 6);
  }
  void ClearSizeNode(uint32_t sizeClass) {
    m_sizeNodes[sizeClass] = kNull;
    uint64_t& word = m_sizeBits[sizeClass >> 6];
    word &= ~(uint64_t(1) << (sizeClass & 63));
    if (!word) m_sizeWords &= ~(uint64_t(1) << (sizeClass >> 6));
  }
  // The lowest class at or above sizeClass holding a node, the highest
  // below it; -1 for none.
  int SizeClassAtOrAbove(uint32_t sizeClass) const;
  int SizeClassBelow(uint32_t sizeClass) const;
  bool PreferBackward(int bin, uint32_t size, uint32_t lastSize) const;
  void MergeForward(uint32_t block, uint32_t stop);
  void MergeBackward(uint32_t block);
  void* PlaceLocked(uint32_t block, uint32_t size, uint32_t alignment, int bin);
  void* AllocateLocked(uint32_t size, uint32_t alignment);
  void FreeLocked(uint32_t block);
  void ShrinkTail(uint32_t block, uint32_t size);
  bool GrowForward(uint32_t block, uint32_t size);

  // Fields of the text, after the SubAllocator ones.
  Bin m_bins[kBinCount];
  alignas(16) int32_t m_limits[kBinCount];
  uint32_t m_first = kNull;
  int64_t m_bytesInUse = 0;
  int32_t m_freeBlocks = 0;
  int32_t m_usedBlocks = 0;
  // Our own: the address block offsets count from and the offset of the
  // region end (rounded down to 8); the bin of each size below
  // kQuickSizeEnd that is a multiple of 4, kept up to date with the limits;
  // whether the index shortcuts are on; the number of nodes Rebalance moved.
  uint8_t* m_origin = nullptr;
  uint32_t m_end = 0;
  static const uint32_t kQuickSizeEnd = 8192;
  uint8_t m_quickBin[kQuickSizeEnd / 4];
  bool m_shortcuts = true;
  uint32_t m_rebalanceMoves = 0;

public:
  // Free user sizes below this have a place in the size-class table.
  static const uint32_t kIndexedSizeEnd = 16384;

private:
  // The size-class table, our own index beside the bins: user sizes are
  // multiples of 8, so each size below kIndexedSizeEnd is a class (size / 8)
  // with the offset of its size node (the node in a bin; further free blocks
  // of the size hang in its same-size chain), a bit per class that has one,
  // and a bit per word of those bits that is not zero. Since the bins hold
  // their nodes in increasing size and bin after bin, the node of the lowest
  // class at or above a request is the node the search through the bins
  // stops at, and the node of the highest class below a new size is the
  // node the new one follows when it is in the same bin.
  static const uint32_t kSizeClasses = kIndexedSizeEnd / 8;
  uint32_t m_sizeNodes[kSizeClasses];
  uint64_t m_sizeBits[kSizeClasses / 64];
  uint64_t m_sizeWords = 0;
  static_assert(kSizeClasses / 64 <= 64, "one bit per word of class bits");
};
