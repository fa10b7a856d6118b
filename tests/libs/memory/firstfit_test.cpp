/*
 * Puts a first-fit heap through small hand-laid regions, random load and several threads, and
 * compares it with a plain model of its search rules. The fixture tests rely on exact offsets: a
 * block is an 8-byte header followed by a user area rounded up to a multiple of 8, so expected
 * addresses follow from the sizes requested earlier. Searches start at the rover, a position the
 * heap keeps between calls, so the order of allocations and releases decides which block is
 * picked. Free blocks merge forward only, on release and during a search. An empty string from
 * CheckFirstFit means the heap's structure holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/poison.h"
#include "tests/libs/memory/heapcheck.h"
#include "tests/support/logcapture.h"

namespace {

using heapcheck::CheckFills;
using heapcheck::CheckFirstFit;
using heapcheck::FirstDamaged;
using heapcheck::LiveBlock;
using heapcheck::Region;

// The region is declared before the heap that lives in it, so it is built first and destroyed
// last. Offsets passed to At count from the region's base, where the first header lies; the first
// user area is therefore At(8).
class FirstFitTest : public ::testing::Test {
protected:
  explicit FirstFitTest(size_t size = 4096) : m_region(size), m_heap(false) {
    m_heap.Init(m_region.Base(), "firstfit", m_region.Size());
  }

  uint8_t* Alloc(int32_t size) { return static_cast<uint8_t*>(m_heap.Allocate(size, __FILE__, __LINE__)); }
  // Every user area directly follows its 8-byte header, aligned blocks included, so stepping back
  // 8 bytes finds the header.
  uint8_t* Header(void* block) { return static_cast<uint8_t*>(block) - 8; }
  int32_t SizeOf(void* block) { return m_heap.GetAllocationSize(block); }
  uint8_t* At(int offset) { return m_region.Base() + offset; }

  Region m_region;
  FirstFitSubAllocator m_heap;
};

TEST_F(FirstFitTest, FreshHeapIsOneFreeBlockPointingToItself) {
  EXPECT_EQ("", CheckFirstFit(m_heap));
  EXPECT_EQ(m_heap.FirstHeader(), At(0));
  // The block list is circular: the last block's next is the first, so a lone block is its own
  // successor.
  EXPECT_EQ(m_heap.NextHeader(At(0)), At(0));
  EXPECT_EQ(m_heap.RoverHeader(), At(0));
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ(m_heap.GetFreeBytes(), 4096 - 8);
  EXPECT_EQ(m_heap.GetLargestFreeBlock(), 4096 - 8);
  EXPECT_EQ(m_heap.GetUsedBytes(), 0);
  EXPECT_STREQ(m_heap.GetClassName(), "FirstFitSubAllocator");
  EXPECT_EQ(m_heap.GetLiveAllocationCount(), 0);
  // The block-walking interface is the best-fit heap's only.
  EXPECT_EQ(m_heap.GetFirstBlock(), nullptr);
  EXPECT_EQ(m_heap.PlacementAllocate(At(0), 8, "", 0), nullptr);
  EXPECT_FALSE(m_heap.ResizeInPlace(At(8), 8));
}

TEST_F(FirstFitTest, OneByteRequestTakesEightUserBytes) {
  // Header at 0 plus 8 user bytes puts the next header at 16 and b's user area at 24. The 9 bytes
  // of b round up to 16.
  uint8_t* a = Alloc(1);
  EXPECT_EQ(a, At(8));
  EXPECT_EQ(SizeOf(a), 8);
  uint8_t* b = Alloc(9);
  EXPECT_EQ(b, At(24));
  EXPECT_EQ(SizeOf(b), 16);
  // Used bytes include the headers: 16 for a and 24 for b, 40 in all.
  EXPECT_EQ(m_heap.GetUsedBytes(), 8 + 8 + 16 + 8);
  // A request of 0 bytes is a block of its own too.
  uint8_t* c = Alloc(0);
  EXPECT_EQ(SizeOf(c), 8);
  EXPECT_NE(c, b);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, FreeBytesAndLargestFreeBlock) {
  uint8_t* a = Alloc(64);
  uint8_t* b = Alloc(128);
  // Taking all that is left leaves no free block, so the counts below come from a and b alone, and
  // the rover ends on the last block.
  uint8_t* rest = Alloc(static_cast<int32_t>(m_heap.GetLargestFreeBlock()));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 0);
  m_heap.Free(a);
  m_heap.Free(b);  // not merged with a: merging goes forward only
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 2);
  // Free bytes count user areas only: 64 + 128, without the two headers.
  EXPECT_EQ(m_heap.GetFreeBytes(), 192);
  EXPECT_EQ(m_heap.GetLargestFreeBlock(), 128);
  EXPECT_EQ("", CheckFirstFit(m_heap));

  // A search from the rover (on rest) wraps to a, merges it forward with b
  // and takes the front of the merged block.
  uint8_t* c = Alloc(150);
  EXPECT_EQ(c, a);
  EXPECT_EQ(SizeOf(c), 152);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  // Merging gains b's header, so the block has 64 + 8 + 128 = 200 user bytes. Taking 152 and
  // paying 8 for the new header leaves 40.
  EXPECT_EQ(m_heap.GetFreeBytes(), 64 + 8 + 128 - 152 - 8);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, SearchStartsAtTheRover) {
  uint8_t* a = Alloc(64);  // header at 0
  uint8_t* b = Alloc(64);  // header at 72
  EXPECT_EQ(m_heap.RoverHeader(), Header(b));
  m_heap.Free(a);
  // The search starts at b, so the free block after b is used, not a.
  uint8_t* c = Alloc(32);
  EXPECT_EQ(c, At(152));
  EXPECT_EQ(m_heap.RoverHeader(), Header(c));
  // A request that fits nowhere fails; the search came back to where it
  // started.
  EXPECT_EQ(Alloc(3950), nullptr);
  EXPECT_EQ(m_heap.RoverHeader(), Header(c));
  uint8_t* d = Alloc(48);
  EXPECT_EQ(d, At(192));
  // Asking for exactly the size of the block after d uses up the tail without a split.
  uint8_t* e = Alloc(static_cast<int32_t>(m_heap.HeaderUserSize(m_heap.NextHeader(Header(d)))));
  EXPECT_EQ(e, At(248));
  EXPECT_EQ(m_heap.RoverHeader(), Header(e));
  // Only a is free now: the search wraps round to it.
  uint8_t* f = Alloc(40);
  EXPECT_EQ(f, a);
  EXPECT_EQ(SizeOf(f), 40);
  // The 40 bytes taken from a's 64 end at offset 48, where a new header leaves 16 user bytes.
  EXPECT_EQ(m_heap.HeaderUserSize(At(48)), 16);
  EXPECT_EQ(m_heap.RoverHeader(), Header(f));
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

// Sets up a heap whose rover is on a free block with a free block in front
// of it: a (64, free), b (64, free, the rover), c (middle bytes, used), and
// when room is left a last block over the rest, released when freeLast is
// set.
void RoverOnAFreeBlock(FirstFitSubAllocator& heap, int32_t middle, bool freeLast, uint8_t** a, uint8_t** b) {
  *a = static_cast<uint8_t*>(heap.Allocate(64, "", 0));
  // Holds b's place while the rest of the region is filled; allocating it again at the end is what
  // puts the rover there.
  uint8_t* placeholder = static_cast<uint8_t*>(heap.Allocate(64, "", 0));
  heap.Allocate(middle, "", 0);
  uint8_t* last = nullptr;
  if (heap.GetFreeBlockCount() > 0) {
    last = static_cast<uint8_t*>(heap.Allocate(static_cast<int32_t>(heap.GetLargestFreeBlock()), "", 0));
  }
  heap.Free(placeholder);
  *b = static_cast<uint8_t*>(heap.Allocate(64, "", 0));  // the search wraps to the placeholder
  ASSERT_EQ(*b, placeholder);
  // The order of these releases matters. The last block goes while a is still used, because
  // merging the last block also merges a free first block forward. Then a goes before b: with b
  // still used there is nothing to merge, whereas releasing b first would let a swallow it and
  // take the rover along.
  if (last && freeLast) heap.Free(last);
  heap.Free(*a);
  heap.Free(*b);
  ASSERT_EQ(heap.RoverHeader(), *b - 8);
}

TEST_F(FirstFitTest, SearchEndsWithTheBlockThatSwallowedItsStart) {
  // Blocks: a, b (rover), c (used, to the end of the region).
  uint8_t* a;
  uint8_t* b;
  // Headers of a, b and c lie at 0, 72 and 144, so c's user area of 4096 - 144 - 8 bytes ends
  // exactly at the region's end and no last block is made.
  RoverOnAFreeBlock(m_heap, static_cast<int32_t>(4096 - 144 - 8), false, &a, &b);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 2);
  // b is too small; the search wraps to a, whose merge swallows b: the
  // merged block is tried and the search ends with it.
  EXPECT_EQ(Alloc(200), nullptr);
  EXPECT_EQ(m_heap.RoverHeader(), Header(a));
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  // Two areas of 64 bytes and the header between them give 136.
  EXPECT_EQ(m_heap.HeaderUserSize(Header(a)), 136);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, SearchThatSwallowsItsStartStillTriesTheMergedBlock) {
  uint8_t* a;
  uint8_t* b;
  RoverOnAFreeBlock(m_heap, static_cast<int32_t>(4096 - 144 - 8), false, &a, &b);
  // The merged 136 bytes hold 104 and leave a free block of 136 - 104 - 8 = 24, so reaching the
  // swallowed start must not end the search before this block is tried.
  EXPECT_EQ(Alloc(100), a);
  EXPECT_EQ(SizeOf(a), 104);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, SearchEndsAtTheFirstBlockWhenTheLastBlockMergedIt) {
  // Blocks: a, b (rover), c (used), d (64, free, the last).
  uint8_t* a;
  uint8_t* b;
  // With c at 144 and 3872 bytes long, d's header falls at 144 + 8 + 3872 = 4024 and 64 user bytes
  // remain up to 4096.
  RoverOnAFreeBlock(m_heap, 3872, true, &a, &b);
  EXPECT_EQ(m_heap.HeaderUserSize(At(4024)), 64);
  EXPECT_FALSE(m_heap.IsHeaderUsed(At(4024)));
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 3);
  // b and d are too small; d's merge merges the first block forward, which
  // swallows b: the search then ends with the first block, which fits.
  EXPECT_EQ(Alloc(100), a);
  EXPECT_EQ("", CheckFirstFit(m_heap));
  // The release merges a with the 24 bytes split off behind it, back to 136. No block holds 300
  // then, so the search has to end after a full round.
  m_heap.Free(a);
  EXPECT_EQ(Alloc(300), nullptr);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, AlignedRequestsSplitOffAnAlignedBlock) {
  uint8_t* a = Alloc(8);  // the next user area is at base + 24
  uint8_t* p = static_cast<uint8_t*>(m_heap.AllocateAligned(40, 64, "", 0));
  // m = 24: the front keeps 64 - 24 - 8 = 32 user bytes.
  EXPECT_EQ(p, At(64));
  EXPECT_EQ(m_heap.NextHeader(Header(a)), At(16));
  EXPECT_FALSE(m_heap.IsHeaderUsed(At(16)));
  EXPECT_EQ(m_heap.HeaderUserSize(At(16)), 32);
  EXPECT_EQ(m_heap.RoverHeader(), Header(p));
  EXPECT_EQ(SizeOf(p), 40);
  EXPECT_EQ("", CheckFirstFit(m_heap));

  // m = 8 for alignment 16: the front keeps 0 user bytes.
  EXPECT_EQ(Alloc(16), At(112));  // the next header is at 128
  uint8_t* q = static_cast<uint8_t*>(m_heap.AllocateAligned(8, 16, "", 0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
  EXPECT_EQ(q, At(144));
  EXPECT_FALSE(m_heap.IsHeaderUsed(At(128)));
  EXPECT_EQ(m_heap.HeaderUserSize(At(128)), 0);
  EXPECT_EQ("", CheckFirstFit(m_heap));

  // Alignments that are no multiple of 8 must still give addresses that satisfy both conditions:
  // for 12 that means a multiple of 24, for 20 a multiple of 40.
  for (int32_t alignment : {12, 20, 4}) {
    uint8_t* r = static_cast<uint8_t*>(m_heap.AllocateAligned(20, alignment, "", 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % alignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 8, 0u);
  }

  // Changing the size of the block in between shifts the next header, so the aligned requests meet
  // different distances to their boundary. Running out of room is allowed here; a misaligned block
  // or a broken heap is not.
  for (int round = 0; round < 30; ++round) {
    Alloc(8 * (round % 5 + 1));
    for (int32_t alignment : {16, 32, 64}) {
      uint8_t* r = static_cast<uint8_t*>(m_heap.AllocateAligned(20, alignment, "", 0));
      if (!r) continue;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % alignment, 0u);
      ASSERT_EQ("", CheckFirstFit(m_heap));
    }
  }
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, ReallocateGrowsAndShrinksInPlaceOrMoves) {
  uint8_t* a = Alloc(64);
  LiveBlock live{a, 64, 5};
  heapcheck::Fill(live);
  // Nothing lies behind a but free space, so it grows where it is; used bytes become 200 plus the
  // header.
  EXPECT_EQ(m_heap.Reallocate(a, 200, "", 0), a);
  EXPECT_EQ(SizeOf(a), 200);
  EXPECT_EQ(m_heap.GetUsedBytes(), 208);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ(m_heap.Reallocate(a, 16, "", 0), a);
  EXPECT_EQ(SizeOf(a), 16);
  EXPECT_EQ(m_heap.GetUsedBytes(), 24);
  EXPECT_EQ(FirstDamaged(live, 16), -1);
  EXPECT_EQ("", CheckFirstFit(m_heap));

  // Occupies the space right behind the shrunken a, which has its header at 0 and 16 user bytes,
  // so the next growth cannot happen in place.
  uint8_t* b = Alloc(64);
  ASSERT_EQ(b, a + 24);
  uint8_t* moved = static_cast<uint8_t*>(m_heap.Reallocate(a, 500, "", 0));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  live.address = moved;
  // Only 16 bytes are compared, because the earlier shrink gave up the rest of the pattern.
  EXPECT_EQ(FirstDamaged(live, 16), -1);
  EXPECT_FALSE(m_heap.IsHeaderUsed(Header(a)));
  // b takes 64 + 8, and 500 rounds up to 504 plus its header.
  EXPECT_EQ(m_heap.GetUsedBytes(), 72 + 512);
  EXPECT_EQ("", CheckFirstFit(m_heap));

  // Size 0 releases the block and returns null, which is no failure here; b is the one block left.
  // A null block, in turn, makes the call a plain allocation.
  EXPECT_EQ(m_heap.Reallocate(moved, 0, "", 0), nullptr);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 1);
  uint8_t* fresh = static_cast<uint8_t*>(m_heap.Reallocate(nullptr, 24, "", 0));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(SizeOf(fresh), 24);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, FailedReallocationKeepsTheOldBlock) {
  uint8_t* a = Alloc(64);
  uint8_t* f = Alloc(64);
  uint8_t* rest = Alloc(static_cast<int32_t>(m_heap.GetLargestFreeBlock()));
  ASSERT_NE(rest, nullptr);
  m_heap.Free(f);
  LiveBlock live{a, 64, 42};
  heapcheck::Fill(live);
  // Taken before the call so that the checks can show a failed growth leaves size, contents,
  // accounting and the neighbour's header as they were.
  const int64_t used = m_heap.GetUsedBytes();
  // The merge takes the free 64 bytes after a, still too small, and nothing
  // else is free.
  EXPECT_EQ(m_heap.Reallocate(a, 1000, "", 0), nullptr);
  EXPECT_TRUE(m_heap.IsHeaderUsed(Header(a)));
  EXPECT_EQ(SizeOf(a), 64);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ(m_heap.GetUsedBytes(), used);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  EXPECT_EQ(m_heap.GetFreeBytes(), 64);
  EXPECT_EQ(m_heap.NextHeader(Header(a)), Header(f));
  EXPECT_EQ("", CheckFirstFit(m_heap));
  // The free neighbour grows it in place when that is enough.
  EXPECT_EQ(m_heap.Reallocate(a, 136, "", 0), a);
  EXPECT_EQ(SizeOf(a), 136);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 0);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST_F(FirstFitTest, DumpContentsFormsOneLinePerBlock) {
  uint8_t* a = Alloc(64);
  uint8_t* b = Alloc(32);
  m_heap.Free(a);
  // Created just before the dump so that it holds the dump's lines and nothing logged earlier.
  LogCapture capture;
  m_heap.DumpContents();
  auto address = [](const void* header) {
    char text[32];
    // The expected text holds the low 32 bits of the header address in hex, hence the narrowing
    // cast.
    snprintf(text, sizeof(text), "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(header)));
    return std::string(text);
  };
  std::vector<std::string> expected = {
      "FirstFitAllocator contents:\n",
      "-----------------------------\n",
      "0\t: " + address(Header(a)) + "\t : free\t : 64\n",
      "1\t: " + address(Header(b)) + "\t : used\t : 32\n",
      "2\t: " + address(b + 32) + "\t : free\t : " + std::to_string(4096 - 72 - 40 - 8) + "\n",
      "-----------------------------\n",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

TEST_F(FirstFitTest, InvalidRequestsFailCleanly) {
  EXPECT_EQ(Alloc(-1), nullptr);
  EXPECT_EQ(Alloc(INT32_MAX), nullptr);
  // Sizes and alignments near INT32_MAX go past the range of int32_t once rounding, padding or a
  // header is added, so the expected result is null rather than a small block from a wrapped sum.
  EXPECT_EQ(m_heap.AllocateAligned(INT32_MAX - 4, 64, "", 0), nullptr);
  EXPECT_EQ(m_heap.AllocateAligned(16, INT32_MAX, "", 0), nullptr);
  uint8_t* a = Alloc(64);
  LiveBlock live{a, 64, 9};
  heapcheck::Fill(live);
  EXPECT_EQ(m_heap.Reallocate(a, -1, "", 0), nullptr);
  EXPECT_EQ(m_heap.Reallocate(a, INT32_MAX, "", 0), nullptr);
  EXPECT_EQ(SizeOf(a), 64);
  EXPECT_EQ(FirstDamaged(live, 64), -1);
  m_heap.Free(a);
  m_heap.Free(a);  // a second release is ignored
  // An address outside the region, which the heap must not take for a block.
  int local = 0;
  m_heap.Free(&local);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ("", CheckFirstFit(m_heap));
}

TEST(FirstFitInitTest, RegionTooSmallForOneBlockGivesAHeapWithoutBlocks) {
  Region region(64);
  FirstFitSubAllocator heap(false);
  // The header alone would use up 8 bytes and leave no user area, so the heap stays without a
  // first header and every query has to cope with that.
  heap.Init(region.Base(), "tiny", 8);
  EXPECT_EQ(heap.FirstHeader(), nullptr);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);
  EXPECT_EQ(heap.Reallocate(nullptr, 1, "", 0), nullptr);
  EXPECT_EQ(heap.GetFreeBytes(), 0);
  EXPECT_EQ(heap.GetFreeBlockCount(), 0);
  EXPECT_EQ("", CheckFirstFit(heap));
  // Init is called again on the same heap, first without memory and then with the smallest region
  // that holds a block.
  heap.Init(nullptr, "none", 100);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);
  heap.Init(region.Base(), "one", 16);  // one block of 8 user bytes
  void* p = heap.Allocate(8, "", 0);
  EXPECT_EQ(p, region.Base() + 8);
  EXPECT_EQ(heap.Allocate(1, "", 0), nullptr);
  EXPECT_EQ("", CheckFirstFit(heap));
}

// ---------------------------------------------------------------------------
// Randomised stress with the invariant checker after every operation.

int32_t RandomFirstFitSize(std::mt19937& rng) {
  // Of the sizes, 70% are 1 to 256, 25% are 257 to 4096 and 5% are 4097 to 24096, so small blocks
  // dominate while large ones force merging and failures.
  uint32_t pick = rng() % 100;
  if (pick < 70) return 1 + static_cast<int32_t>(rng() % 256);
  if (pick < 95) return 257 + static_cast<int32_t>(rng() % 3840);
  return 4097 + static_cast<int32_t>(rng() % 20000);
}

// Runs random operations on one heap while `live` mirrors what is allocated. Each live block
// carries a fill pattern of its own, so a block handed out twice or a header written over user
// data shows up as damage after the operation that caused it.
void FirstFitStress(uint32_t seed, int operations) {
  Region region(128 * 1024, seed % 2 ? 8 : 0);
  FirstFitSubAllocator heap(false);
  heap.Init(region.Base(), "stress", region.Size());
  std::mt19937 rng(seed);
  std::vector<LiveBlock> live;
  uint8_t nextSeed = 1;
  int failures = 0;
  for (int op = 0; op < operations; ++op) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " operation " + std::to_string(op));
    // Kinds below 45 allocate, 45 to 69 release, 70 to 87 reallocate, 88 to 91 allocate through a
    // null reallocation, and 92 to 98 run a burst. 99 comes up once in 1000 operations and
    // releases everything.
    uint32_t kind = op % 1000 == 999 ? 99 : rng() % 99;
    if (live.size() > 200 && kind < 45) kind = 45 + kind % 25;  // free instead
    if (kind < 45 || (kind >= 88 && kind < 92)) {
      int32_t size = RandomFirstFitSize(rng);
      int32_t alignment = 0;
      uint8_t* p;
      if (kind >= 88) {
        p = static_cast<uint8_t*>(heap.Reallocate(nullptr, size, "", 0));
      } else if (rng() % 2) {
        // One of 8, 16, 32 or 64. The 0 kept for plain requests stands for the heap's own 8 bytes
        // in the check below.
        alignment = 8 << (rng() % 4);
        p = static_cast<uint8_t*>(heap.AllocateAligned(size, alignment, "", 0));
      } else {
        p = static_cast<uint8_t*>(heap.Allocate(size, "", 0));
      }
      if (p) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment ? alignment : 8), 0u);
        ASSERT_GE(heap.GetAllocationSize(p), size);
        live.push_back({p, size, nextSeed++});
        heapcheck::Fill(live.back());
      } else {
        ++failures;
      }
    } else if (kind < 70) {
      if (!live.empty()) {
        size_t i = rng() % live.size();
        heap.Free(live[i].address);
        // The last entry fills the gap, so removal needs no shifting; the order of the list does
        // not matter.
        live[i] = live.back();
        live.pop_back();
      }
    } else if (kind < 88) {
      if (!live.empty()) {
        size_t i = rng() % live.size();
        int32_t size = rng() % 20 == 0 ? 0 : RandomFirstFitSize(rng);
        int32_t before = heap.GetAllocationSize(live[i].address);
        uint8_t* p = static_cast<uint8_t*>(heap.Reallocate(live[i].address, size, "", 0));
        if (size == 0) {
          ASSERT_EQ(p, nullptr);
          live[i] = live.back();
          live.pop_back();
        } else if (!p) {
          ++failures;
          // A failed call must leave the old block as it was, so its list entry stays valid and
          // unchanged.
          ASSERT_EQ(heap.GetAllocationSize(live[i].address), before);
        } else {
          // Reads the old pattern at the new address, over the smaller of the old and new sizes,
          // before a new seed and fill replace it.
          LiveBlock moved = live[i];
          moved.address = p;
          ASSERT_EQ(FirstDamaged(moved, std::min(size, live[i].size)), -1);
          ASSERT_GE(heap.GetAllocationSize(p), size);
          moved.size = size;
          moved.seed = nextSeed++;
          heapcheck::Fill(moved);
          live[i] = moved;
        }
      }
    } else if (op % 1000 != 999) {
      // A burst of small requests, the temporary heap's usual load.
      for (int k = 0; k < 4; ++k) {
        int32_t size = 1 + static_cast<int32_t>(rng() % 64);
        uint8_t* p = static_cast<uint8_t*>(heap.Allocate(size, "", 0));
        if (!p) break;
        live.push_back({p, size, nextSeed++});
        heapcheck::Fill(live.back());
      }
    } else {
      for (const LiveBlock& block : live) heap.Free(block.address);
      live.clear();
      ASSERT_EQ(heap.GetUsedBytes(), 0);
    }
    ASSERT_EQ("", CheckFirstFit(heap));
    ASSERT_EQ("", CheckFills(live));
  }
  for (const LiveBlock& block : live) heap.Free(block.address);
  EXPECT_EQ(heap.GetOccupiedBlockCount(), 0);
  // A request for the whole region merges every free block on its way round.
  heapcheck::Geometry g = heapcheck::GeometryOf(heap.GetBase(), heap.GetTotalSize());
  void* whole = heap.Allocate(static_cast<int32_t>(g.end - g.first - 8), "", 0);
  EXPECT_NE(whole, nullptr);
  EXPECT_EQ(heap.GetFreeBlockCount(), 0);
  EXPECT_EQ("", CheckFirstFit(heap));
  // Confirms that the load was heavy enough to reach the paths for failed requests.
  EXPECT_GT(failures, 0);
}

TEST(FirstFitStressTest, RandomOperationsKeepEveryInvariant) {
  for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
    FirstFitStress(seed, 4000);
    // A fatal assertion only leaves FirstFitStress itself, so the loop has to check before it goes
    // on with the next seed.
    if (HasFatalFailure()) return;
  }
}

// The search and merge rules of the first-fit heap written out plainly over
// an ordered map of block headers: the heap must hand out exactly the blocks
// this model picks, keep its rover on the model's and count the same blocks.
class FirstFitModel {
public:
  FirstFitModel(const void* base, int32_t size) {
    heapcheck::Geometry g = heapcheck::GeometryOf(base, size);
    m_end = g.end;
    m_first = g.first;
    // One free block over the whole range, with the rover on it, as in a fresh heap.
    m_blocks[m_first] = false;
    m_rover = m_first;
  }

  // Returns the user address, or 0 when nothing fits. `start` is the header at which a full round
  // ends; `endAfter`, once set, names the last block to try instead, because the start has been
  // merged away. 0 serves as "none" for both, since no header lies there.
  uintptr_t Allocate(uint64_t size, uint32_t alignment) {
    if (size == 0) size = 1;
    uintptr_t start = m_rover;
    uintptr_t block = m_rover;
    uintptr_t endAfter = 0;
    for (;;) {
      if (!m_blocks[block]) {
        const uintptr_t startBefore = start;
        // `block` is passed as a tracked pointer too: if it is the last block and the first one
        // merges forward over it, the search carries on from the first.
        Merge(block, &start, &block);
        if (start != startBefore) {
          // If `block` is now the last one, the first block may be what swallowed the start, so it
          // still gets its turn. Otherwise `block` itself swallowed the start and is the end of
          // the search.
          endAfter = NextOf(block) <= block ? m_first : block;
          start = 0;
        }
        uint64_t available = SizeOf(block);
        const uint32_t m = static_cast<uint32_t>((block + 8) % alignment);
        // With a user address 24 past a 64-byte boundary, m is 24 and 40 bytes are needed before
        // the aligned address. They become a free front block of 32 user bytes and the new header.
        // Multiples of 8 throughout keep alignment - m at 8 or more, so the subtraction cannot
        // wrap.
        if (available >= size + (m ? alignment - m : 0)) {
          if (m) {
            Split(block, available, alignment - m - 8);
            block = NextOf(block);
            available = SizeOf(block);
          }
          Split(block, available, size);
          m_blocks[block] = true;
          m_rover = block;
          return block + 8;
        }
      }
      if (block == endAfter) return 0;
      block = NextOf(block);
      // Moves on before the test for the start, so a failed full round leaves the rover back at
      // its starting point. A search ended by `endAfter` leaves it on the block tried last.
      m_rover = block;
      if (block == start) return 0;
    }
  }

  void Free(uintptr_t user) {
    m_blocks[user - 8] = false;
    Merge(user - 8, nullptr, nullptr);
  }

  uintptr_t Rover() const { return m_rover; }
  int32_t Count(bool used) const {
    int32_t count = 0;
    for (const auto& block : m_blocks) count += block.second == used ? 1 : 0;
    return count;
  }

private:
  uintptr_t NextOf(uintptr_t block) const {
    auto next = m_blocks.upper_bound(block);
    // Wraps to the first block; callers recognise the wrap by a next address that is not greater
    // than the block's own.
    return next == m_blocks.end() ? m_first : next->first;
  }
  uint64_t SizeOf(uintptr_t block) const {
    const uintptr_t next = NextOf(block);
    return (next > block ? next : m_end) - block - 8;
  }
  void Split(uintptr_t block, uint64_t available, uint64_t n) {
    // Distance to the next header: for n = 50 it is 64, so the block gets 56 user bytes. The
    // remainder would have available - offset user bytes and is split off only when that is above
    // 0; otherwise the block keeps the excess.
    const uint64_t offset = (8 + n + 7) & ~uint64_t(7);
    if (available > offset) m_blocks[block + offset] = false;
  }
  void Merge(uintptr_t block, uintptr_t* tracked1, uintptr_t* tracked2) {
    for (;;) {
      const uintptr_t next = NextOf(block);
      if (next <= block || m_blocks[next]) break;
      m_blocks.erase(next);
      // A pointer to a swallowed header would name a block no longer in the map, so the rover and
      // the caller's pointers move to the block that absorbed it. Null entries are skipped.
      for (uintptr_t* tracked : {&m_rover, tracked1, tracked2}) {
        if (tracked && *tracked == next) *tracked = block;
      }
    }
    // A last block next to a free first one passes the merge on to it. They never join across the
    // region's ends, and the test against m_first stops the recursion.
    if (NextOf(block) == m_first && !m_blocks[m_first] && block != m_first) Merge(m_first, tracked1, tracked2);
  }

  std::map<uintptr_t, bool> m_blocks;  // header address -> used
  uintptr_t m_first;
  uintptr_t m_end;
  uintptr_t m_rover;
};

// Churn of mixed sizes and alignments, as tight as the region allows so that
// searches wrap, swallow their start and fail.
TEST(FirstFitModelTest, HeapPicksTheBlocksOfTheSearchRules) {
  struct Case {
    uint32_t seed;
    int32_t regionSize;
    int32_t maxSize;
    size_t maxLive;
  };
  const Case cases[] = {
      {1, 4096, 64, 100}, {2, 4096, 300, 20}, {3, 64 * 1024, 256, 520}, {4, 64 * 1024, 4096, 40}, {5, 1000, 48, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Region region(static_cast<size_t>(c.regionSize), c.seed % 2 ? 4 : 0);
    FirstFitSubAllocator heap(false);
    heap.Init(region.Base(), "model", region.Size());
    FirstFitModel model(region.Base(), region.Size());
    std::mt19937 rng(c.seed);
    std::vector<uint8_t*> live;
    int failures = 0;
    for (int op = 0; op < 20000; ++op) {
      // Releases happen in two of five operations, or whenever the limit is reached, so the region
      // tends to fill up.
      if (!live.empty() && (live.size() >= c.maxLive || rng() % 5 < 2)) {
        const size_t i = rng() % live.size();
        heap.Free(live[i]);
        model.Free(reinterpret_cast<uintptr_t>(live[i]));
        live[i] = live.back();
        live.pop_back();
      } else {
        const int32_t size = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.maxSize + 1));
        // Three quarters of the requests use 8; the rest use 16, 32, 64 or 24, the last being no
        // power of two.
        const uint32_t alignment = rng() % 4 ? 8 : (rng() % 3 ? 16u << (rng() % 3) : 24u);
        uint8_t* p = static_cast<uint8_t*>(alignment == 8 ? heap.Allocate(size, "", 0)
                                                          : heap.AllocateAligned(size, static_cast<int32_t>(alignment), "", 0));
        const uintptr_t expected = model.Allocate(static_cast<uint64_t>(size), alignment);
        // The model's 0 for failure matches a null pointer, so this also compares which requests
        // fail.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p), expected) << "operation " << op;
        if (p) {
          live.push_back(p);
        } else {
          ++failures;
        }
      }
      // Compared after every operation, failed ones included, since a wrong rover would otherwise
      // only show in some later allocation.
      ASSERT_EQ(reinterpret_cast<uintptr_t>(heap.RoverHeader()), model.Rover()) << "operation " << op;
      ASSERT_EQ(heap.GetOccupiedBlockCount(), model.Count(true)) << "operation " << op;
      ASSERT_EQ(heap.GetFreeBlockCount(), model.Count(false)) << "operation " << op;
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ("", CheckFirstFit(heap));
  }
}

TEST(FirstFitStressTest, LockedHeapServesSeveralThreads) {
  Region region(2 << 20);
  FirstFitSubAllocator heap(true);
  heap.Init(region.Base(), "locked", region.Size());
  // Counted by all threads at once, hence atomic; the total is read after the joins.
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&heap, &damaged, t] {
      // Each thread has its own generator and list, so the heap and the counter are all they
      // share. At most 4 x 50 blocks of up to 1000 bytes are live, far below the 2 MiB region.
      std::mt19937 rng(200 + t);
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
          // Checked before the release, while the block still belongs to this thread: a damaged
          // pattern would mean that another thread was given overlapping memory.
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
  EXPECT_EQ(heap.GetOccupiedBlockCount(), 0);
  // The heap is examined once all threads have ended, so nothing changes the headers meanwhile.
  EXPECT_EQ("", CheckFirstFit(heap));
}

#if VELMAR_ASAN
// The volatile pointer keeps both writes in the program. The first is valid; the second hits
// memory poisoned on release, which AddressSanitizer reports by ending the child process. The
// second allocation keeps a used block behind the first, so the release merges nothing.
TEST(FirstFitDeathTest, UseOfAFreedBlockIsReported) {
  EXPECT_DEATH(
      {
        Region region(4096);
        FirstFitSubAllocator heap(false);
        heap.Init(region.Base(), "asan", region.Size());
        volatile uint8_t* p = static_cast<uint8_t*>(heap.Allocate(32, "", 0));
        heap.Allocate(16, "", 0);
        p[0] = 1;
        heap.Free(const_cast<uint8_t*>(p));
        p[0] = 2;
      },
      "use-after-poison");
}
#endif

}  // namespace
