/*
 * Tests a best-fit heap that manages a caller's memory region through blocks with an 8-byte header
 * in front of the user area. Free blocks are indexed in 20 bins by size, and the bin limits move
 * when a bin fills up. The tests drive the heap to a known layout, check exact addresses, sizes
 * and bins, and then let CheckBestFit inspect the whole structure, where an empty string means no
 * fault. Two random stress tests add content checks through LiveBlock fill patterns, and a
 * twin-heap test compares the index shortcuts with the full index sequence after each operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/poison.h"
#include "tests/libs/memory/heapcheck.h"
#include "tests/support/logcapture.h"

namespace {

using heapcheck::CheckBestFit;
using heapcheck::CheckFills;
using heapcheck::FirstDamaged;
using heapcheck::LiveBlock;
using heapcheck::Region;

// Gives each test a fresh heap without locking over a 1 MB region. Header and SizeOf translate a
// user pointer into the block's header and its real user size, which can be larger than the
// request.
class BestFitTest : public ::testing::Test {
protected:
  explicit BestFitTest(size_t size = 1 << 20, size_t offset = 0) : m_region(size, offset), m_heap(false) {
    m_heap.Init(m_region.Base(), "bestfit", m_region.Size());
  }

  uint8_t* Alloc(int32_t size) { return static_cast<uint8_t*>(m_heap.Allocate(size, __FILE__, __LINE__)); }
  uint8_t* Header(void* block) { return static_cast<uint8_t*>(m_heap.UserToHeader(block)); }
  int32_t SizeOf(void* block) { return m_heap.GetAllocationSize(block); }

  // Declared before the heap, so the memory is destroyed after the heap that keeps its headers and
  // links in it.
  Region m_region;
  BestFitSubAllocator m_heap;
};

TEST_F(BestFitTest, FreshHeapIsOneFreeBlockOverTheRegion) {
  EXPECT_EQ("", CheckBestFit(m_heap));
  EXPECT_EQ(m_heap.GetFirstBlock(), m_region.Base());
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ(m_heap.GetUsedBytes(), 0);
  EXPECT_EQ(m_heap.GetFreeBytes(), (1 << 20) - 8);
  EXPECT_EQ(m_heap.GetLargestFreeBlock(), (1 << 20) - 8);
  EXPECT_EQ(m_heap.GetTotalSize(), 1 << 20);
  EXPECT_EQ(m_heap.GetBase(), m_region.Base());
  EXPECT_STREQ(m_heap.GetClassName(), "Unknown");
  // 1048568 bytes are above 47202, the limit of bin 18, so the block sits in the last bin.
  EXPECT_EQ(m_heap.GetBinNodeCount(19), 1);
}

// With the minimum of 16 user bytes, a one-byte request takes a block of 24 bytes. So the user
// areas start at base + 8 and base + 32.
TEST_F(BestFitTest, OneByteRequestTakesSixteenUserBytes) {
  uint8_t* a = Alloc(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, m_region.Base() + 8);
  EXPECT_EQ(SizeOf(a), 16);
  uint8_t* b = Alloc(1);
  EXPECT_EQ(b, a + 16 + 8);
  // Sizes are rounded up to 4 and the block to 8.
  uint8_t* c = Alloc(17);
  // 17 is rounded up to 20, which with the header makes 28, and the block grows to 32, leaving 24
  // user bytes.
  EXPECT_EQ(SizeOf(c), 24);
  // Used bytes include the headers: 24 + 24 + 32 = 80.
  EXPECT_EQ(m_heap.GetUsedBytes(), 16 + 8 + 16 + 8 + 24 + 8);
  EXPECT_EQ(BestFitSubAllocator::GetMinimumRequestSize(), 16);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST(BestFitLimitsTest, ResetSetsTheTwentyLimits) {
  // Each limit is one and a half times the one before, rounded down: 243 gives 364 and 364 gives
  // 546. The last is the largest int32_t, so a bin is found for any size.
  const int32_t expected[BestFitSubAllocator::kBinCount] = {32,   48,    72,    108,   162,   243,       364,
                                                            546,  819,   1228,  1842,  2763,  4144,      6216,
                                                            9324, 13986, 20979, 31468, 47202, 2147483647};
  // The limits are in place right after construction, before a region is given.
  BestFitSubAllocator heap(false);
  for (int i = 0; i < BestFitSubAllocator::kBinCount; ++i) {
    EXPECT_EQ(heap.GetBinLimit(i), expected[i]) << "bin " << i;
    EXPECT_EQ(heap.GetBinNodeCount(i), 0);
    EXPECT_EQ(heap.GetBinFirstNode(i), nullptr);
  }
  // Init keeps the limits; a heap whose limits drifted gets them back from
  // Reset, which also empties the heap.
  Region region(1 << 16);
  heap.Init(region.Base(), "limits", region.Size());
  std::vector<void*> blocks;
  for (int k = 0; k < 8; ++k) {
    blocks.push_back(heap.Allocate(168 + 8 * k, "", 0));
    // A used block after each one keeps the blocks from merging when they are released.
    heap.Allocate(16, "", 0);
  }
  for (void* block : blocks) heap.Free(block);
  // Releasing eight different sizes into bin 5 filled it, and the rebalancing changed its limit.
  EXPECT_NE(heap.GetBinLimit(5), 243);
  heap.Reset();
  for (int i = 0; i < BestFitSubAllocator::kBinCount; ++i) EXPECT_EQ(heap.GetBinLimit(i), expected[i]);
  EXPECT_EQ(heap.GetFirstBlock(), nullptr);
  EXPECT_EQ(heap.GetFreeBlockCount(), 0);
  EXPECT_EQ(heap.GetOccupiedBlockCount(), 0);
  // Reset also lets go of the region, so requests fail until Init is called again.
  EXPECT_EQ(heap.Allocate(16, "", 0), nullptr);
  EXPECT_EQ("", CheckBestFit(heap));
  heap.Init(region.Base(), "limits", region.Size());
  EXPECT_EQ(heap.GetFreeBlockCount(), 1);
  EXPECT_EQ("", CheckBestFit(heap));
}

TEST_F(BestFitTest, FindBinUsesTheFirstLimitAtOrAboveTheSize) {
  // Limits are inclusive: 32 still belongs to bin 0, and 33 is the first size of bin 1.
  EXPECT_EQ(m_heap.FindBinForSize(16), 0);
  EXPECT_EQ(m_heap.FindBinForSize(32), 0);
  EXPECT_EQ(m_heap.FindBinForSize(33), 1);
  EXPECT_EQ(m_heap.FindBinForSize(47202), 18);
  EXPECT_EQ(m_heap.FindBinForSize(47203), 19);
  EXPECT_EQ(m_heap.FindBinForSize(INT32_MAX), 19);
}

TEST_F(BestFitTest, FindBinFollowsTheLimitsAfterTheyDrift) {
  // Drift the limits of bins 4-6 (see the rebalancing tests below).
  std::vector<uint8_t*> blocks;
  for (int k = 0; k < 8; ++k) {
    blocks.push_back(Alloc(168 + 8 * k));
    Alloc(16);
  }
  for (uint8_t* b : blocks) m_heap.Free(b);
  ASSERT_EQ(m_heap.GetBinLimit(5), 220);
  // Compares the lookup with heapcheck's bin for each size from 0 to 19999, which reaches into bin
  // 16. A lookup that kept the starting limits would go wrong between 221 and 243.
  for (int64_t size = 0; size < 20000; ++size) {
    ASSERT_EQ(m_heap.FindBinForSize(size), heapcheck::BinByLimits(m_heap, size)) << size;
  }
  EXPECT_EQ(m_heap.FindBinForSize(220), 5);
  EXPECT_EQ(m_heap.FindBinForSize(221), 6);
}

TEST_F(BestFitTest, RemainderOfSixteenUserBytesOrLessIsHandedOutWhole) {
  const int32_t whole = (1 << 20) - 8;
  // The rest would be 24 bytes: 8 for a header and 16 for the user. A rest of this size stays with
  // the block, so the request gets all 1048568 bytes.
  uint8_t* a = Alloc(whole - 24);  // the remainder would have 16 user bytes
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SizeOf(a), whole);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 0);
  EXPECT_EQ(m_heap.GetUsedBytes(), whole + 8);
  m_heap.Free(a);
  a = Alloc(whole - 32);  // a remainder of 24 user bytes is split off
  EXPECT_EQ(SizeOf(a), whole - 32);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  EXPECT_EQ(m_heap.GetLargestFreeBlock(), 24);
  EXPECT_EQ("", CheckBestFit(m_heap));

  // The same inside the heap: a free block of 64 between used blocks.
  m_heap.Free(a);
  // The hole is a closer fit than the big tail, so the following requests land in it. The guard
  // stops the hole from merging with the tail.
  uint8_t* hole = Alloc(64);
  uint8_t* guard = Alloc(16);
  ASSERT_NE(guard, nullptr);
  m_heap.Free(hole);
  uint8_t* b = Alloc(40);  // 64 - 40 - 8 = 16 left: whole
  EXPECT_EQ(b, hole);
  EXPECT_EQ(SizeOf(b), 64);
  m_heap.Free(b);
  b = Alloc(32);  // 24 left: split
  EXPECT_EQ(b, hole);
  EXPECT_EQ(SizeOf(b), 32);
  // 64 - 32 = 32 bytes are left, which make a header and 24 user bytes.
  EXPECT_EQ(m_heap.GetBlockUserSize(m_heap.GetNextBlock(Header(b))), 24);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

// Order 0 releases the lower block first, so the second release merges backward; order 1 merges
// forward. Both must give the same layout.
TEST_F(BestFitTest, ReleasingNeighboursInEitherOrderLeavesOneFreeBlock) {
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    uint8_t* a = Alloc(64);
    uint8_t* b = Alloc(96);
    uint8_t* guard = Alloc(16);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
    if (order == 0) {
      m_heap.Free(a);
      m_heap.Free(b);
    } else {
      m_heap.Free(b);
      m_heap.Free(a);
    }
    // a and b form one block; the tail after the guard is the other.
    EXPECT_EQ(m_heap.GetFreeBlockCount(), 2);
    // The merged block starts at a, so a's header stays valid, while b's header is now inside the
    // free area.
    EXPECT_FALSE(m_heap.IsBlockUsed(Header(a)));
    EXPECT_EQ(m_heap.GetBlockUserSize(Header(a)), 64 + 8 + 96);
    EXPECT_EQ(m_heap.GetNextBlock(Header(a)), Header(guard));
    EXPECT_EQ("", CheckBestFit(m_heap));
    // The guard has free blocks on both sides, so this release joins three blocks into one.
    m_heap.Free(guard);
    EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
    EXPECT_EQ(m_heap.GetFreeBytes(), (1 << 20) - 8);
    EXPECT_EQ("", CheckBestFit(m_heap));
  }
}

TEST_F(BestFitTest, AlignedRequestsReturnMultiplesOfTheAlignment) {
  std::vector<uint8_t*> blocks;
  for (int round = 0; round < 40; ++round) {
    // Vary the position the next aligned request starts from.
    blocks.push_back(Alloc(16 + 8 * (round % 7)));
    for (int32_t alignment : {16, 32, 64, 128}) {
      uint8_t* p = static_cast<uint8_t*>(m_heap.AllocateAligned(24 + round, alignment, "", 0));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
      EXPECT_GE(SizeOf(p), 24 + round);
      // Writes the full requested length, so a block that overlaps a neighbour's header damages it
      // and the structure check below can see it.
      memset(p, 0x5A, 24 + round);
      blocks.push_back(p);
      ASSERT_EQ("", CheckBestFit(m_heap));
    }
  }
  for (uint8_t* p : blocks) m_heap.Free(p);
  // The front pieces split off for alignment must merge back too, so that one block remains.
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(BestFitTest, AlignmentNotAMultipleOfEightIsStillHonoured) {
  Alloc(16);
  // User areas are also multiples of 8, so the address must be a multiple of both numbers: 24 for
  // an alignment of 12, 40 for 20 and for 40, and 8 for 4.
  for (int32_t alignment : {12, 20, 40, 4}) {
    uint8_t* p = static_cast<uint8_t*>(m_heap.AllocateAligned(40, alignment, "", 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  }
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(BestFitTest, AlignedRequestSplitsOffAFrontWithAtLeastSixteenUserBytes) {
  uint8_t* a = Alloc(16);  // the next user area is at base + 32
  uint8_t* p = static_cast<uint8_t*>(m_heap.AllocateAligned(64, 64, "", 0));
  // m = 32: padding 64 - 32 - 8 = 24; the front keeps 24 user bytes and
  // the new block's user area is at base + 64.
  EXPECT_EQ(p, m_region.Base() + 64);
  // The order is now a, the free front at base + 24 with its user area at base + 32 to base + 56,
  // and then the header of p at base + 56.
  uint8_t* front = static_cast<uint8_t*>(m_heap.GetNextBlock(Header(a)));
  EXPECT_EQ(front, m_region.Base() + 24);
  EXPECT_FALSE(m_heap.IsBlockUsed(front));
  EXPECT_EQ(m_heap.GetBlockUserSize(front), 24);
  EXPECT_EQ(m_heap.GetNextBlock(front), Header(p));
  EXPECT_EQ("", CheckBestFit(m_heap));
}

// Blocks of the eight distinct sizes 168..224 (all in bin 5, limits
// 162 < size <= 243), each followed by a used guard.
std::vector<uint8_t*> AllocateForBinFive(BestFitSubAllocator& heap) {
  std::vector<uint8_t*> blocks;
  for (int k = 0; k < 8; ++k) {
    blocks.push_back(static_cast<uint8_t*>(heap.Allocate(168 + 8 * k, "", 0)));
    // The guard keeps each block apart, so that eight single blocks go into the bin.
    heap.Allocate(16, "", 0);
  }
  return blocks;
}

// The first seven releases just add a node each and leave the limit alone. The eighth fills the
// bin and starts the rebalancing, so its result is left for the caller to check.
void FreeIntoBinFive(BestFitSubAllocator& heap, const std::vector<uint8_t*>& blocks) {
  for (int k = 0; k < 8; ++k) {
    heap.Free(blocks[k]);
    if (k < 7) {
      EXPECT_EQ(heap.GetBinNodeCount(5), k + 1);
      EXPECT_EQ(heap.GetBinLimit(5), 243);
    }
  }
}

TEST_F(BestFitTest, FullBinWithEmptyNeighboursMovesItsLargestNodeUp) {
  std::vector<uint8_t*> freed = AllocateForBinFive(m_heap);
  FreeIntoBinFive(m_heap, freed);
  // Bins 4 and 6 are empty (p = q = 0): the largest node (224) moves to the
  // front of bin 6 and bin 5's limit becomes 224 - 4.
  EXPECT_EQ(m_heap.GetBinNodeCount(5), 7);
  EXPECT_EQ(m_heap.GetBinNodeCount(6), 1);
  EXPECT_EQ(m_heap.GetBinFirstNode(6), Header(freed[7]));
  EXPECT_EQ(m_heap.GetBinLimit(5), 220);
  EXPECT_EQ(m_heap.GetBinLimit(4), 162);
  EXPECT_EQ(m_heap.GetBinLimit(6), 364);
  // With bin 5 ending at 220, the size 224 now belongs to bin 6, where its node was moved.
  EXPECT_EQ(m_heap.FindBinForSize(224), 6);
  EXPECT_EQ("", CheckBestFit(m_heap));
  // A request of 224 now starts in bin 6 and gets that block.
  EXPECT_EQ(Alloc(224), freed[7]);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(BestFitTest, FullBinWithASmallerLowerNeighbourMovesItsSmallestNodeDown) {
  std::vector<uint8_t*> freed = AllocateForBinFive(m_heap);
  // One size node in bin 6 (256), none in bin 4.
  uint8_t* y = Alloc(256);
  Alloc(16);
  // Released before the others, so that bin 6 already holds a node when bin 5 fills up and the
  // lower neighbour is the emptier one.
  m_heap.Free(y);
  EXPECT_EQ(m_heap.GetBinNodeCount(6), 1);
  FreeIntoBinFive(m_heap, freed);
  // p = 0 < q = 1: the smallest node (168) moves to the end of bin 4, whose
  // limit becomes 168.
  EXPECT_EQ(m_heap.GetBinNodeCount(4), 1);
  EXPECT_EQ(m_heap.GetBinFirstNode(4), Header(freed[0]));
  EXPECT_EQ(m_heap.GetBinLimit(4), 168);
  EXPECT_EQ(m_heap.GetBinNodeCount(5), 7);
  EXPECT_EQ(m_heap.GetBinLimit(5), 243);
  EXPECT_EQ(m_heap.GetBinNodeCount(6), 1);
  EXPECT_EQ("", CheckBestFit(m_heap));
  // Bin 4 now ends at 168, so the search for 168 starts there and finds the moved block.
  EXPECT_EQ(Alloc(168), freed[0]);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(BestFitTest, FreeBlocksOfOneSizeShareANodeAndItsChain) {
  std::vector<uint8_t*> blocks;
  for (int k = 0; k < 3; ++k) {
    // 64 lies between the limits 48 and 72, so the blocks go to bin 2.
    blocks.push_back(Alloc(64));
    Alloc(16);
  }
  for (uint8_t* b : blocks) m_heap.Free(b);
  // The last one released is the node; the earlier ones follow in its chain.
  EXPECT_EQ(m_heap.GetBinNodeCount(2), 1);
  uint8_t* node = static_cast<uint8_t*>(m_heap.GetBinFirstNode(2));
  EXPECT_EQ(node, Header(blocks[2]));
  EXPECT_EQ(m_heap.GetNextSameSize(node), Header(blocks[1]));
  EXPECT_EQ(m_heap.GetNextSameSize(Header(blocks[1])), Header(blocks[0]));
  EXPECT_EQ(m_heap.GetPreviousSameSize(Header(blocks[1])), node);
  EXPECT_EQ("", CheckBestFit(m_heap));
  // Only the node is tried; the chain's first block takes its place.
  EXPECT_EQ(Alloc(64), blocks[2]);
  EXPECT_EQ(m_heap.GetBinFirstNode(2), Header(blocks[1]));
  EXPECT_EQ(m_heap.GetPreviousSameSize(Header(blocks[1])), nullptr);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(BestFitTest, ReallocateGrowsAndShrinksInPlaceOrMoves) {
  // A size of 0 with a null block is an ordinary allocation and gets the minimum block; with a
  // live block, size 0 releases it, as the end of this test shows.
  EXPECT_NE(m_heap.Reallocate(nullptr, 0, "", 0), nullptr);  // a null block allocates
  uint8_t* a = Alloc(128);
  LiveBlock live{a, 128, 7};
  heapcheck::Fill(live);
  // The free rest of the region follows a directly, so the block grows without moving its
  // contents.
  uint8_t* grown = static_cast<uint8_t*>(m_heap.Reallocate(a, 512, "", 0));
  EXPECT_EQ(grown, a);
  EXPECT_EQ(SizeOf(a), 512);
  EXPECT_EQ(FirstDamaged(live, 128), -1);
  EXPECT_EQ("", CheckBestFit(m_heap));

  uint8_t* shrunk = static_cast<uint8_t*>(m_heap.Reallocate(a, 64, "", 0));
  EXPECT_EQ(shrunk, a);
  EXPECT_EQ(SizeOf(a), 64);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);  // the tail merged with the free rest
  EXPECT_EQ("", CheckBestFit(m_heap));

  // The guard takes the space right behind a, so the next growth has to move.
  uint8_t* guard = Alloc(16);
  ASSERT_NE(guard, nullptr);
  uint8_t* moved = static_cast<uint8_t*>(m_heap.Reallocate(a, 4096, "", 0));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  live.address = moved;
  // The old block held 64 user bytes, so no more than these are carried over.
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_FALSE(m_heap.IsBlockUsed(Header(a)));
  EXPECT_EQ("", CheckBestFit(m_heap));

  EXPECT_EQ(m_heap.Reallocate(moved, 0, "", 0), nullptr);
  EXPECT_FALSE(m_heap.IsBlockUsed(Header(moved)));
  EXPECT_EQ("", CheckBestFit(m_heap));
}

// The region is filled so that a has a free neighbour of 200 bytes and nothing else is free. A
// request that fails after trying that neighbour must give the merged space back.
TEST(BestFitReallocateTest, FailedMoveKeepsTheOldBlockAndItsContents) {
  Region region(4096);
  BestFitSubAllocator heap(false);
  heap.Init(region.Base(), "small", region.Size());
  uint8_t* a = static_cast<uint8_t*>(heap.Allocate(1000, "", 0));
  uint8_t* f = static_cast<uint8_t*>(heap.Allocate(200, "", 0));
  uint8_t* rest =
      static_cast<uint8_t*>(heap.Allocate(static_cast<int32_t>(heap.GetLargestFreeBlock()), "", 0));
  ASSERT_NE(rest, nullptr);
  heap.Free(f);
  LiveBlock live{a, 1000, 99};
  heapcheck::Fill(live);
  const int64_t usedBefore = heap.GetUsedBytes();

  // The merge forward takes the free 200 bytes, still too small; no other
  // block is free: the request fails and everything is as before.
  EXPECT_EQ(heap.Reallocate(a, 3000, "", 0), nullptr);
  EXPECT_TRUE(heap.IsBlockUsed(heap.UserToHeader(a)));
  EXPECT_EQ(heap.GetAllocationSize(a), 1000);
  EXPECT_EQ(FirstDamaged(live, 1000), -1);
  EXPECT_EQ(heap.GetUsedBytes(), usedBefore);
  EXPECT_EQ(heap.GetFreeBlockCount(), 1);
  EXPECT_EQ(heap.GetLargestFreeBlock(), 200);
  EXPECT_EQ(heap.GetNextBlock(heap.UserToHeader(a)), heap.UserToHeader(f));
  EXPECT_EQ("", CheckBestFit(heap));

  // Without the free neighbour as well.
  uint8_t* g = static_cast<uint8_t*>(heap.Allocate(200, "", 0));
  // Getting the same address again shows that the free neighbour was restored both in the block
  // order and in the index.
  ASSERT_EQ(g, f);
  EXPECT_EQ(heap.Reallocate(a, 3000, "", 0), nullptr);
  EXPECT_EQ(heap.GetAllocationSize(a), 1000);
  EXPECT_EQ(FirstDamaged(live, 1000), -1);
  EXPECT_EQ("", CheckBestFit(heap));
  // The block is still usable.
  heap.Free(g);
  // The merged 1208 bytes suffice, and the 8 left over are too few for a block of their own.
  EXPECT_EQ(heap.Reallocate(a, 1200, "", 0), a);
  EXPECT_EQ(FirstDamaged(live, 1000), -1);
  EXPECT_EQ("", CheckBestFit(heap));
}

TEST_F(BestFitTest, PlacementAllocatesExactlyAtAFreeBlock) {
  uint8_t* a = Alloc(64);
  uint8_t* tail = static_cast<uint8_t*>(m_heap.GetNextBlock(Header(a)));
  ASSERT_FALSE(m_heap.IsBlockUsed(tail));
  // A used block or a request larger than the block fails.
  EXPECT_EQ(m_heap.PlacementAllocate(Header(a), 16, "", 0), nullptr);
  uint8_t* p = static_cast<uint8_t*>(m_heap.PlacementAllocate(tail, 100, "", 0));
  EXPECT_EQ(p, tail + 8);
  // 100 user bytes and the header make 108, which is rounded up to 112.
  EXPECT_EQ(SizeOf(p), 104);
  EXPECT_TRUE(m_heap.IsBlockUsed(tail));
  EXPECT_EQ("", CheckBestFit(m_heap));

  uint8_t* hole = Alloc(64);
  Alloc(16);
  m_heap.Free(hole);
  EXPECT_EQ(m_heap.PlacementAllocate(Header(hole), 100, "", 0), nullptr);
  EXPECT_EQ(m_heap.PlacementAllocate(Header(hole), 64, "", 0), hole);
  EXPECT_EQ("", CheckBestFit(m_heap));

  // An aligned placement uses the part of the block at the alignment.
  uint8_t* free = static_cast<uint8_t*>(m_heap.GetNextBlock(m_heap.UserToHeader(hole)));
  // The first step from the hole reaches the 16-byte guard, the second the free tail.
  free = static_cast<uint8_t*>(m_heap.GetNextBlock(free));
  ASSERT_FALSE(m_heap.IsBlockUsed(free));
  // m is how far the free block's user area lies past a multiple of 256. The padding must hold the
  // front's user bytes, at least 16, with the new block's header after it. With a base at a
  // multiple of 256, the tail is at base + 280, so m is 32, the padding 216, and q lies at base +
  // 512.
  uintptr_t m = (reinterpret_cast<uintptr_t>(free) + 8) % 256;
  ASSERT_NE(m, 0u);
  uintptr_t padding = 256 - m - 8;
  while (padding < 16) padding += 256;
  uint8_t* q = static_cast<uint8_t*>(m_heap.PlacementAllocateAligned(free, 40, "", 0, 256));
  EXPECT_EQ(q, free + 8 + padding + 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 256, 0u);
  // The front keeps its header and stays free with the padding as its user area.
  EXPECT_FALSE(m_heap.IsBlockUsed(free));
  EXPECT_EQ(m_heap.GetBlockUserSize(free), static_cast<int32_t>(padding));
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(BestFitTest, FitsComparesTheUserSizeWithTheNeed) {
  uint8_t* hole = Alloc(64);
  Alloc(16);
  m_heap.Free(hole);
  uint8_t* h = Header(hole);  // user area at base + 8
  EXPECT_TRUE(m_heap.Fits(h, 64, 8));
  // The need is taken as given and not rounded, so one byte over the user size fails.
  EXPECT_FALSE(m_heap.Fits(h, 65, 8));
  EXPECT_TRUE(m_heap.Fits(h, 1, 8));  // the size is used without the minimum
  // m = 8 for alignment 16: padding 16, need size + 48.
  EXPECT_TRUE(m_heap.Fits(h, 16, 16));
  EXPECT_FALSE(m_heap.Fits(h, 17, 16));
  EXPECT_FALSE(m_heap.Fits(nullptr, 1, 8));
  EXPECT_FALSE(m_heap.Fits(h, -1, 8));
}

TEST_F(BestFitTest, ResizeInPlace) {
  uint8_t* a = Alloc(256);
  uint8_t* guard = Alloc(16);
  LiveBlock live{a, 256, 3};
  heapcheck::Fill(live);
  // Zero and negative sizes count as done and leave the block alone.
  EXPECT_TRUE(m_heap.ResizeInPlace(a, 0));
  EXPECT_TRUE(m_heap.ResizeInPlace(a, -5));
  EXPECT_EQ(SizeOf(a), 256);

  EXPECT_TRUE(m_heap.ResizeInPlace(a, 64));  // shrinks; the tail becomes free
  EXPECT_EQ(SizeOf(a), 64);
  // Shrinking from 256 to 64 leaves 192 bytes: a header and 184 user bytes.
  EXPECT_EQ(m_heap.GetBlockUserSize(m_heap.GetNextBlock(Header(a))), 256 - 64 - 8);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ("", CheckBestFit(m_heap));

  // The merge gives 64 + 8 + 184 = 256 user bytes; 200 are kept and the other 56 become a free
  // block with 48.
  EXPECT_TRUE(m_heap.ResizeInPlace(a, 200));  // grows into the free tail
  EXPECT_EQ(SizeOf(a), 200);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ("", CheckBestFit(m_heap));

  // Growing in place is not possible but the size fits elsewhere: true,
  // and the block keeps what the merge gave it.
  EXPECT_TRUE(m_heap.ResizeInPlace(a, 100000));
  EXPECT_EQ(SizeOf(a), 256);
  EXPECT_EQ(m_heap.GetNextBlock(Header(a)), Header(guard));
  EXPECT_EQ("", CheckBestFit(m_heap));
  // Nowhere: false.
  EXPECT_FALSE(m_heap.ResizeInPlace(a, 2 << 20));
  EXPECT_FALSE(m_heap.ResizeInPlace(a, INT32_MAX));
  EXPECT_EQ(SizeOf(a), 256);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

// Walks a used, a free, a used and the free tail block by their headers, and checks that the last
// one ends exactly at the region's end.
TEST_F(BestFitTest, BlockWalkVisitsEveryBlockInAddressOrder) {
  uint8_t* a = Alloc(32);
  uint8_t* b = Alloc(48);
  uint8_t* c = Alloc(64);
  m_heap.Free(b);
  uint8_t* h = static_cast<uint8_t*>(m_heap.GetFirstBlock());
  EXPECT_EQ(h, Header(a));
  EXPECT_EQ(m_heap.HeaderToUser(h), a);
  EXPECT_TRUE(m_heap.IsBlockUsed(h));
  h = static_cast<uint8_t*>(m_heap.GetNextBlock(h));
  EXPECT_EQ(h, Header(b));
  EXPECT_FALSE(m_heap.IsBlockUsed(h));
  h = static_cast<uint8_t*>(m_heap.GetNextBlock(h));
  EXPECT_EQ(h, Header(c));
  EXPECT_TRUE(m_heap.IsBlockUsed(h));
  h = static_cast<uint8_t*>(m_heap.GetNextBlock(h));
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(m_heap.IsBlockUsed(h));
  EXPECT_EQ(h + 8 + m_heap.GetBlockUserSize(h), m_region.Base() + (1 << 20));
  // The two directions differ at the ends: the next block of the last is null, while the previous
  // block of the first is the last.
  EXPECT_EQ(m_heap.GetNextBlock(h), nullptr);  // no wrap to the first
  EXPECT_EQ(m_heap.GetPreviousBlock(m_heap.GetFirstBlock()), h);
  EXPECT_EQ(m_heap.HeaderToUser(nullptr), nullptr);
  EXPECT_EQ(m_heap.UserToHeader(nullptr), nullptr);
}

TEST_F(BestFitTest, DumpContentsFormsOneLinePerBlock) {
  uint8_t* a = Alloc(64);
  uint8_t* b = Alloc(32);
  LogCapture capture;
  m_heap.DumpContents();
  auto address = [](const void* header) {
    char text[32];
    // The dump shows the low 32 bits of the header address in hex, so the expected text narrows
    // the pointer in the same way.
    snprintf(text, sizeof(text), "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(header)));
    return std::string(text);
  };
  uint8_t* tail = static_cast<uint8_t*>(m_heap.GetNextBlock(Header(b)));
  std::vector<std::string> expected = {
      "BestFitAllocator contents:\n",
      "-----------------------------\n",
      "0\t: " + address(Header(a)) + "\t : used\t : 64\n",
      "1\t: " + address(Header(b)) + "\t : used\t : 32\n",
      "2\t: " + address(tail) + "\t : free\t : " + std::to_string(m_heap.GetBlockUserSize(tail)) + "\n",
      "-----------------------------\n",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

TEST_F(BestFitTest, ReleasingAnythingButAUsedBlockChangesNothing) {
  uint8_t* a = Alloc(64);
  Alloc(16);
  m_heap.Free(a);
  // The block is already marked free, so its state tells the heap to ignore the call and not to
  // insert it twice.
  m_heap.Free(a);  // second release
  int32_t local = 0;
  m_heap.Free(&local);  // not in the region
  m_heap.Free(nullptr);
  // The released block and the tail; the 16-byte block between them is the one in use.
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 2);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 1);
  EXPECT_EQ("", CheckBestFit(m_heap));
  EXPECT_EQ(m_heap.GetAllocationSize(nullptr), 0);
}

TEST_F(BestFitTest, InvalidSizesFailCleanly) {
  EXPECT_EQ(m_heap.Allocate(-1, "", 0), nullptr);
  EXPECT_EQ(m_heap.AllocateAligned(-16, 16, "", 0), nullptr);
  EXPECT_EQ(m_heap.Allocate(INT32_MAX, "", 0), nullptr);
  // Rounding this size up to a multiple of 4 would leave the int32_t range, so it must be refused
  // before the sum can wrap to a small request.
  EXPECT_EQ(m_heap.Allocate(INT32_MAX - 2, "", 0), nullptr);
  EXPECT_EQ(m_heap.AllocateAligned(INT32_MAX - 100, 64, "", 0), nullptr);
  EXPECT_EQ(m_heap.AllocateAligned(64, INT32_MAX, "", 0), nullptr);
  EXPECT_NE(m_heap.AllocateAligned(64, INT32_MIN, "", 0), nullptr);  // raised to 8
  uint8_t* a = Alloc(64);
  LiveBlock live{a, 64, 11};
  heapcheck::Fill(live);
  // A refused reallocation leaves the old block in use with its size and contents, which the lines
  // below check.
  EXPECT_EQ(m_heap.Reallocate(a, -1, "", 0), nullptr);
  EXPECT_EQ(m_heap.Reallocate(a, INT32_MAX, "", 0), nullptr);
  EXPECT_EQ(m_heap.Reallocate(a, INT32_MAX - 3, "", 0), nullptr);
  EXPECT_TRUE(m_heap.IsBlockUsed(Header(a)));
  EXPECT_EQ(SizeOf(a), 64);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ(m_heap.PlacementAllocate(m_heap.GetNextBlock(Header(a)), -4, "", 0), nullptr);
  // Four bytes past the first header is not the start of a block.
  EXPECT_EQ(m_heap.PlacementAllocate(m_region.Base() + 4, 16, "", 0), nullptr);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST(BestFitInitTest, RegionTooSmallForOneBlockGivesAHeapWithoutBlocks) {
  // The region is larger than any size given to Init here, so the outcome depends on the size
  // passed and not on the real memory.
  Region region(64);
  BestFitSubAllocator heap(false);
  heap.Init(region.Base(), "tiny", 16);  // 8 header bytes + 8 user bytes: too small
  EXPECT_EQ(heap.GetFirstBlock(), nullptr);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);
  EXPECT_EQ(heap.GetFreeBlockCount(), 0);
  EXPECT_EQ(heap.GetFreeBytes(), 0);
  EXPECT_EQ(heap.GetLargestFreeBlock(), 0);
  EXPECT_EQ(heap.Reallocate(nullptr, 8, "", 0), nullptr);
  EXPECT_EQ("", CheckBestFit(heap));

  heap.Init(nullptr, "none", 1000);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);
  // One heap object can be given to Init again and again; each call replaces the region before.
  heap.Init(region.Base(), "negative", -8);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);

  // 24 bytes hold a header and the minimum of 16 user bytes, so the first request empties the
  // heap.
  heap.Init(region.Base(), "one", 24);  // exactly one block of 16 user bytes
  void* p = heap.Allocate(1, "", 0);
  EXPECT_EQ(p, region.Base() + 8);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);
  heap.Free(p);
  EXPECT_EQ("", CheckBestFit(heap));
}

TEST(BestFitInitTest, UnalignedRegion) {
  Region region(10000, 5);
  BestFitSubAllocator heap(false);
  heap.Init(region.Base(), "odd", 9999);
  uint8_t* first = static_cast<uint8_t*>(heap.GetFirstBlock());
  // The first user area starts at base + 8 rounded up to 8.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) + 8,
            (reinterpret_cast<uintptr_t>(region.Base()) + 15) & ~uintptr_t(7));
  EXPECT_EQ("", CheckBestFit(heap));
  void* p = heap.AllocateAligned(100, 64, "", 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  EXPECT_EQ("", CheckBestFit(heap));
}

// ---------------------------------------------------------------------------
// Randomised stress with the invariant checker after every operation.

int32_t RandomSize(std::mt19937& rng) {
  // 70 of 100 picks give 1 to 256 bytes, 25 give 257 to 4096, and 5 give 4097 to 40096. A few of
  // the last kind are enough to exhaust the 160 KB region, so failures are tested as well.
  uint32_t pick = rng() % 100;
  if (pick < 70) return 1 + static_cast<int32_t>(rng() % 256);
  if (pick < 95) return 257 + static_cast<int32_t>(rng() % 3840);
  return 4097 + static_cast<int32_t>(rng() % 36000);
}

// Mixes all kinds of requests on one heap and checks the structure and the contents of all live
// blocks after each step. A failed ASSERT leaves just this function, so the caller has to ask for
// fatal failures. The same seed repeats the same operations.
void BestFitStress(uint32_t seed, int operations) {
  // Odd seeds start 8 bytes further in, which changes the padding of the aligned requests.
  Region region(160 * 1024, seed % 2 ? 8 : 0);
  BestFitSubAllocator heap(false);
  heap.Init(region.Base(), "stress", region.Size());
  std::mt19937 rng(seed);
  std::vector<LiveBlock> live;
  // Each fill takes the next seed, so neighbouring blocks carry different patterns. The byte wraps
  // after 255.
  uint8_t nextSeed = 1;
  int failures = 0;
  auto take = [&](uint8_t* p, int32_t size) {
    LiveBlock block{p, size, nextSeed++};
    heapcheck::Fill(block);
    live.push_back(block);
  };
  for (int op = 0; op < operations; ++op) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " operation " + std::to_string(op));
    // The dice give 0 to 98; 99 is kept for every thousandth operation, which releases everything.
    // Below 45 allocates, below 72 frees, below 88 reallocates, below 91 reallocates a null block,
    // below 95 resizes in place, and 95 to 98 place at a free block.
    uint32_t kind = op % 1000 == 999 ? 99 : rng() % 99;
    // Maps an allocation to 45 to 69, which is in the range of the releases, so the list stays
    // near 200 blocks.
    if (live.size() > 200 && kind < 45) kind = 45 + kind % 25;  // free instead
    if (kind < 45) {
      int32_t size = RandomSize(rng);
      int32_t alignment = 0;
      uint8_t* p;
      if (rng() % 2) {
        alignment = 8 << (rng() % 4);  // 8, 16, 32, 64
        p = static_cast<uint8_t*>(heap.AllocateAligned(size, alignment, "", 0));
      } else {
        p = static_cast<uint8_t*>(heap.Allocate(size, "", 0));
      }
      if (p) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment ? alignment : 8), 0u);
        ASSERT_GE(heap.GetAllocationSize(p), std::max(size, 16));
        take(p, size);
      } else {
        ++failures;
      }
    } else if (kind < 72) {
      if (!live.empty()) {
        size_t i = rng() % live.size();
        heap.Free(live[i].address);
        // The order of the list carries no meaning, so the last entry fills the gap.
        live[i] = live.back();
        live.pop_back();
      }
    } else if (kind < 88) {
      if (!live.empty()) {
        size_t i = rng() % live.size();
        // One in twenty reallocations asks for 0 and must release the block.
        int32_t size = rng() % 20 == 0 ? 0 : RandomSize(rng);
        uint8_t* p = static_cast<uint8_t*>(heap.Reallocate(live[i].address, size, "", 0));
        if (size == 0) {
          ASSERT_EQ(p, nullptr);
          live[i] = live.back();
          live.pop_back();
        } else if (!p) {
          ++failures;  // the old block stays as it was (checked with the fills)
        } else {
          LiveBlock moved = live[i];
          moved.address = p;
          // Checks the contents with the old seed before the refill, over the length that both
          // sizes share: from 300 to 100 bytes, the first 100.
          ASSERT_EQ(FirstDamaged(moved, std::min(size, live[i].size)), -1);
          ASSERT_GE(heap.GetAllocationSize(p), size);
          // The new size and a new pattern are recorded together, since the later checks cover the
          // whole new length.
          moved.size = size;
          moved.seed = nextSeed++;
          heapcheck::Fill(moved);
          live[i] = moved;
        }
      }
    } else if (kind < 91) {
      int32_t size = RandomSize(rng);
      uint8_t* p = static_cast<uint8_t*>(heap.Reallocate(nullptr, size, "", 0));
      if (p) take(p, size);
    } else if (kind < 95) {
      if (!live.empty()) {
        size_t i = rng() % live.size();
        int32_t size = RandomSize(rng);
        bool ok = heap.ResizeInPlace(live[i].address, size);
        int32_t actual = heap.GetAllocationSize(live[i].address);
        // The result alone is not enough: the call also gives true when the size would fit
        // elsewhere, with the block still too small.
        if (ok && actual >= size) {
          ASSERT_EQ(FirstDamaged(live[i], std::min(size, live[i].size)), -1);
          live[i].size = size;
          live[i].seed = nextSeed++;
          heapcheck::Fill(live[i]);
        } else {
          // A failed growth may keep what it merged, but the block must not fall below the size it
          // was used with.
          ASSERT_GE(actual, live[i].size);
        }
      }
    } else if (op % 1000 != 999) {
      // Placement at a random free block.
      std::vector<uint8_t*> frees;
      for (void* h = heap.GetFirstBlock(); h; h = heap.GetNextBlock(h)) {
        if (!heap.IsBlockUsed(h)) frees.push_back(static_cast<uint8_t*>(h));
      }
      if (!frees.empty()) {
        uint8_t* h = frees[rng() % frees.size()];
        // Read before the placement, which may split the block and change its size.
        int32_t blockEnd = heap.GetBlockUserSize(h);
        int32_t size = 1 + static_cast<int32_t>(rng() % 300);
        int32_t alignment = 8 << (rng() % 4);
        // Fits uses the size as given, so the minimum and the rounding to 4 are applied here
        // first: 5 becomes 16 and 17 becomes 20. The placement must succeed exactly when Fits says
        // so.
        bool fits = heap.Fits(h, (std::max(size, 16) + 3) & ~3, alignment);
        uint8_t* p = static_cast<uint8_t*>(heap.PlacementAllocateAligned(h, size, "", 0, alignment));
        ASSERT_EQ(p != nullptr, fits);
        if (p) {
          ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
          ASSERT_GE(p, h + 8);
          ASSERT_LE(p + size, h + 8 + blockEnd);
          take(p, size);
        }
      }
    } else {
      for (const LiveBlock& block : live) heap.Free(block.address);
      live.clear();
      // With no live block, everything must have merged back into one.
      ASSERT_EQ(heap.GetFreeBlockCount(), 1);
      ASSERT_EQ(heap.GetUsedBytes(), 0);
    }
    ASSERT_EQ("", CheckBestFit(heap));
    // Checks the contents of all live blocks, so damage is reported at the operation that caused
    // it.
    ASSERT_EQ("", CheckFills(live));
  }
  for (const LiveBlock& block : live) heap.Free(block.address);
  EXPECT_EQ(heap.GetFreeBlockCount(), 1);
  // The two are equal when the single block holds all free bytes.
  EXPECT_EQ(heap.GetFreeBytes(), heap.GetLargestFreeBlock());
  EXPECT_EQ("", CheckBestFit(heap));
  // The region is small enough that some requests fail.
  EXPECT_GT(failures, 0);
}

TEST(BestFitStressTest, RandomOperationsKeepEveryInvariant) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    BestFitStress(seed, 4000);
    // Stops after the first seed that fails and skips the others.
    if (HasFatalFailure()) return;
  }
}

// Four threads allocate and release on one heap with locking on. Each thread keeps its own blocks
// and its own random numbers, so the heap and the damage counter are all they share.
TEST(BestFitStressTest, LockedHeapServesSeveralThreads) {
  Region region(4 << 20);
  BestFitSubAllocator heap(true);
  heap.Init(region.Base(), "locked", region.Size());
  // The threads count damage here and leave the test's assertion to the main thread after the
  // join.
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&heap, &damaged, t] {
      std::mt19937 rng(100 + t);
      std::vector<LiveBlock> live;
      for (int op = 0; op < 3000; ++op) {
        if (live.size() < 50 && rng() % 2) {
          int32_t size = 1 + static_cast<int32_t>(rng() % 1000);
          uint8_t* p = static_cast<uint8_t*>(heap.Allocate(size, "", 0));
          if (p) {
            live.push_back({p, size, static_cast<uint8_t>(rng())});
            heapcheck::Fill(live.back());
          }
        } else if (!live.empty()) {
          size_t i = rng() % live.size();
          // FirstDamaged gives -1 for an intact block and otherwise the position of a changed
          // byte. The check must come before the release, after which the bytes belong to the
          // heap.
          if (FirstDamaged(live[i], live[i].size) >= 0) ++damaged;
          heap.Free(live[i].address);
          live[i] = live.back();
          live.pop_back();
        }
      }
      for (const LiveBlock& block : live) {
        if (FirstDamaged(block, block.size) >= 0) ++damaged;
        heap.Free(block.address);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(damaged.load(), 0);
  // Each thread released what it still held, so the heap must be one block again. The walk runs
  // after the join, when no thread changes the blocks.
  EXPECT_EQ(heap.GetFreeBlockCount(), 1);
  EXPECT_EQ("", CheckBestFit(heap));
}

// The index shortcuts of allocation and release must leave every heap state
// exactly as the full sequence of index operations does: run the same
// operations on two heaps, one without the shortcuts, and compare blocks,
// bins, limits and every link after each operation.
std::string CompareHeaps(BestFitSubAllocator& a, const uint8_t* baseA, BestFitSubAllocator& b,
                         const uint8_t* baseB) {
  // The two regions lie at different addresses, so pointers are compared as distances from their
  // own base, with -1 for null.
  auto offset = [](const void* p, const uint8_t* base) -> long long {
    return p ? static_cast<const uint8_t*>(p) - base : -1;
  };
  if (a.GetFreeBlockCount() != b.GetFreeBlockCount() ||
      a.GetOccupiedBlockCount() != b.GetOccupiedBlockCount() || a.GetUsedBytes() != b.GetUsedBytes())
    return "counts differ";
  for (int bin = 0; bin < BestFitSubAllocator::kBinCount; ++bin) {
    if (a.GetBinLimit(bin) != b.GetBinLimit(bin)) return heapcheck::Fail("bin %lld: limits differ", bin);
    if (a.GetBinNodeCount(bin) != b.GetBinNodeCount(bin))
      return heapcheck::Fail("bin %lld: counts differ", bin);
    if (offset(a.GetBinFirstNode(bin), baseA) != offset(b.GetBinFirstNode(bin), baseB))
      return heapcheck::Fail("bin %lld: first nodes differ", bin);
  }
  void* x = a.GetFirstBlock();
  void* y = b.GetFirstBlock();
  // Goes on while either heap has a block. If one ends first, its position is -1 and the first
  // comparison returns before a null block is looked at.
  for (long long i = 0; x || y; ++i) {
    if (offset(x, baseA) != offset(y, baseB)) return heapcheck::Fail("block %lld: positions differ", i);
    if (a.IsBlockUsed(x) != b.IsBlockUsed(y)) return heapcheck::Fail("block %lld: used differs", i);
    // Used blocks have no place in the index, so their links are not compared.
    if (!a.IsBlockUsed(x)) {
      if (offset(a.GetNextSizeNode(x), baseA) != offset(b.GetNextSizeNode(y), baseB) ||
          offset(a.GetPreviousSizeNode(x), baseA) != offset(b.GetPreviousSizeNode(y), baseB) ||
          offset(a.GetNextSameSize(x), baseA) != offset(b.GetNextSameSize(y), baseB) ||
          offset(a.GetPreviousSameSize(x), baseA) != offset(b.GetPreviousSameSize(y), baseB))
        return heapcheck::Fail("block %lld: index links differ", i);
    }
    x = a.GetNextBlock(x);
    y = b.GetNextBlock(y);
  }
  return "";
}

TEST(BestFitShortcutTest, ShortcutsLeaveTheSameStateAsTheFullIndexSequence) {
  // Mostly small requests that fill the low bins, so that they rebalance
  // often; or requests of 8 to 4096 bytes with a few hundred live blocks,
  // whose bins hover around the counts where a node moves.
  struct Case {
    uint32_t seed;
    bool wide;
    size_t maxLive;
  };
  const Case cases[] = {{21u, false, 150}, {22u, false, 150}, {23u, false, 150}, {24u, true, 300}, {25u, true, 200}};
  for (const Case& c : cases) {
    const uint32_t seed = c.seed;
    SCOPED_TRACE(seed);
    const int32_t size = c.wide ? 2 * 1024 * 1024 : 96 * 1024;
    Region regionA(size);
    Region regionB(size);
    BestFitSubAllocator fast(false);
    BestFitSubAllocator full(false);
    // Set before Init, so that this heap goes without the shortcuts from its first block on.
    full.SetIndexShortcuts(false);
    fast.Init(regionA.Base(), "fast", size);
    full.Init(regionB.Base(), "full", size);
    std::mt19937 rng(seed);
    std::vector<long long> live;  // offsets of live blocks, the same in both
    for (int op = 0; op < 6000; ++op) {
      SCOPED_TRACE(op);
      uint32_t kind = rng() % 100;
      // Turns an allocation into 50 to 99, a release or a reallocation, so the number of live
      // blocks stays near the case's limit.
      if (live.size() > c.maxLive && kind < 50) kind += 50;
      if (kind < 50) {
        // Wide cases ask for 8 to 4096 bytes. The others take 16 to 415 bytes three times out of
        // four and a size from RandomSize otherwise.
        int32_t request = c.wide ? 8 + static_cast<int32_t>(rng() % 4089)
                                 : rng() % 4 == 0 ? RandomSize(rng) : 16 + static_cast<int32_t>(rng() % 400);
        // A quarter of the requests use an alignment of 16, 32 or 64, which also splits off front
        // blocks.
        int32_t alignment = rng() % 4 == 0 ? 16 << (rng() % 3) : 8;
        uint8_t* p = static_cast<uint8_t*>(fast.AllocateAligned(request, alignment, "", 0));
        uint8_t* q = static_cast<uint8_t*>(full.AllocateAligned(request, alignment, "", 0));
        // Both heaps must choose the same place or fail together.
        ASSERT_EQ(p ? p - regionA.Base() : -1, q ? q - regionB.Base() : -1);
        if (p) live.push_back(p - regionA.Base());
      } else if (kind < 90) {
        if (live.empty()) continue;
        size_t i = rng() % live.size();
        fast.Free(regionA.Base() + live[i]);
        full.Free(regionB.Base() + live[i]);
        live[i] = live.back();
        live.pop_back();
      } else {
        if (live.empty()) continue;
        size_t i = rng() % live.size();
        int32_t request = 16 + static_cast<int32_t>(rng() % 2000);
        uint8_t* p = static_cast<uint8_t*>(fast.Reallocate(regionA.Base() + live[i], request, "", 0));
        uint8_t* q = static_cast<uint8_t*>(full.Reallocate(regionB.Base() + live[i], request, "", 0));
        ASSERT_EQ(p ? p - regionA.Base() : -1, q ? q - regionB.Base() : -1);
        // A failed reallocation leaves the old block, and so its offset, valid in both heaps.
        if (p) live[i] = p - regionA.Base();
      }
      ASSERT_EQ("", CompareHeaps(fast, regionA.Base(), full, regionB.Base()));
    }
    EXPECT_EQ("", CheckBestFit(fast));
    // The limits drifted: rebalancing happened on the way.
    int drifted = 0;
    // Never given a region, this heap still has the starting limits to compare with.
    BestFitSubAllocator fresh(false);
    for (int bin = 0; bin < BestFitSubAllocator::kBinCount; ++bin)
      drifted += fast.GetBinLimit(bin) != fresh.GetBinLimit(bin);
    // Without a moved limit the run would not have reached the rebalancing, and the comparison
    // would prove little.
    EXPECT_GT(drifted, 0);
  }
}

// Free blocks on both sides of the size-class table's end (16 KB): a request
// takes the smallest free block that fits, whether that block's size is in
// the table or above it, as the walk through the bins finds it.
TEST(BestFitShortcutTest, SizeClassTableEndPicksTheSmallestFittingBlock) {
  const int32_t size = 512 * 1024;
  Region regionA(size);
  Region regionB(size);
  BestFitSubAllocator fast(false);
  BestFitSubAllocator full(false);
  full.SetIndexShortcuts(false);
  fast.Init(regionA.Base(), "fast", size);
  full.Init(regionB.Base(), "full", size);
  const int32_t end = static_cast<int32_t>(BestFitSubAllocator::kIndexedSizeEnd);
  // Free blocks of these user sizes, kept apart by used blocks.
  const int32_t holes[] = {end + 16, end - 8, end + 8, end - 24, end, end + 40, 64};
  std::vector<long long> keep;
  std::vector<long long> holeOffsets;
  for (int32_t hole : holes) {
    uint8_t* p = static_cast<uint8_t*>(fast.Allocate(hole, "", 0));
    uint8_t* q = static_cast<uint8_t*>(full.Allocate(hole, "", 0));
    ASSERT_TRUE(p && q);
    ASSERT_EQ(p - regionA.Base(), q - regionB.Base());
    holeOffsets.push_back(p - regionA.Base());
    // Stays in use to the end, so that the holes on both sides can't merge.
    uint8_t* s = static_cast<uint8_t*>(fast.Allocate(32, "", 0));
    ASSERT_EQ(s - regionA.Base(), static_cast<uint8_t*>(full.Allocate(32, "", 0)) - regionB.Base());
    keep.push_back(s - regionA.Base());
  }
  for (long long offset : holeOffsets) {
    fast.Free(regionA.Base() + offset);
    full.Free(regionB.Base() + offset);
  }
  ASSERT_EQ("", CompareHeaps(fast, regionA.Base(), full, regionB.Base()));
  // Each request, and the user size of the block it must take.
  const struct {
    int32_t request;
    int32_t taken;
  } cases[] = {{end - 20, end - 8}, {end - 8, end}, {end - 4, end + 8}, {end + 1, end + 16}, {end + 17, end + 40}};
  // The order matters, as each request uses up its hole. With end at 16384, the first asks for
  // 16364 and skips the hole of 16360 for 16376. The second asks for 16376, which is now gone, and
  // gets 16384. What is left over is too small to split, so each hole is handed out whole and no
  // new free block disturbs the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    uint8_t* p = static_cast<uint8_t*>(fast.Allocate(c.request, "", 0));
    uint8_t* q = static_cast<uint8_t*>(full.Allocate(c.request, "", 0));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(p - regionA.Base(), q - regionB.Base());
    EXPECT_EQ(fast.GetAllocationSize(p), c.taken);
    ASSERT_EQ("", CompareHeaps(fast, regionA.Base(), full, regionB.Base()));
    ASSERT_EQ("", CheckBestFit(fast));
  }
}

#if VELMAR_ASAN
// The first write to p[40] is valid, so the report must come from the second, after the release.
// The 16-byte block keeps the released one apart from the tail, and volatile keeps the compiler
// from dropping the writes.
TEST(BestFitDeathTest, UseOfAFreedBlockIsReported) {
  EXPECT_DEATH(
      {
        Region region(1 << 16);
        BestFitSubAllocator heap(false);
        heap.Init(region.Base(), "asan", region.Size());
        volatile uint8_t* p = static_cast<uint8_t*>(heap.Allocate(64, "", 0));
        heap.Allocate(16, "", 0);
        p[40] = 1;
        heap.Free(const_cast<uint8_t*>(p));
        p[40] = 2;
      },
      "use-after-poison");
}

// a is released first, so releasing b merges it backward and its header ends up inside a's free
// area. The read at b - 8 touches the first byte of that former header, and the report shows that
// the merge poisoned it.
TEST(BestFitDeathTest, BytesOfAMergedHeaderArePoisoned) {
  EXPECT_DEATH(
      {
        Region region(1 << 16);
        BestFitSubAllocator heap(false);
        heap.Init(region.Base(), "asan", region.Size());
        uint8_t* a = static_cast<uint8_t*>(heap.Allocate(64, "", 0));
        volatile uint8_t* b = static_cast<uint8_t*>(heap.Allocate(64, "", 0));
        heap.Allocate(16, "", 0);
        heap.Free(a);
        heap.Free(const_cast<uint8_t*>(b));  // merges into a
        (void)b[-8];                         // b's old header
      },
      "use-after-poison");
}
#endif

}  // namespace
