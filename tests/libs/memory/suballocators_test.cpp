/*
 * Checks three block allocators through the addresses, sizes and counts they report: one that is
 * given no region, one that moves a top through a region, and one that hands out equal slots of a
 * region. The region-based ones receive their memory through Init before the first allocation,
 * from a region declared ahead of the allocator so that it is destroyed after it. Its 64-aligned
 * base lets expected addresses be written as fixed offsets. The live allocation count ties the
 * tests together: a successful allocation raises it, a release lowers it and a refused request
 * leaves it alone. The threaded tests read it only after joining their threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "libs/memory/poolsuballocator.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/memory/systemsuballocator.h"

namespace {

// A 64-aligned region for the region-based allocators.
class AlignedRegion {
public:
  // The 64 spare bytes pay for moving the base up: at most 63 are skipped, so `size` bytes still
  // follow m_base.
  explicit AlignedRegion(size_t size) : m_storage(size + 64) {
    uintptr_t raw = reinterpret_cast<uintptr_t>(m_storage.data());
    // Rounds up to the next multiple of 64: an address of 100 gives 163, which masks down to 128,
    // while 128 gives 191 and stays 128.
    m_base = reinterpret_cast<uint8_t*>((raw + 63) & ~uintptr_t(63));
  }
  uint8_t* Base() const { return m_base; }

private:
  std::vector<uint8_t> m_storage;
  // Points into m_storage, so the vector must keep its buffer for as long as the base is used.
  uint8_t* m_base;
};

// Copies the pointer out with memcpy because a block aligned to only 2 or 4 may leave those 8
// bytes at an address that is not aligned for a pointer. It is meaningful only for blocks that
// carry such a pointer in front.
void* StoredHeapPointer(void* block) {
  void* stored;
  memcpy(&stored, static_cast<uint8_t*>(block) - 8, sizeof(stored));
  return stored;
}

// ---------------------------------------------------------------------------
// SystemSubAllocator

TEST(SystemSubAllocatorTest, AlignedBlocksAreAlignedAndKeepTheHeapPointerInFront) {
  SystemSubAllocator allocator(false);
  // The small alignments check that the pointer still gets its full 8 bytes when the alignment is
  // less than that; 4096 checks a padding far larger than the block.
  for (int32_t alignment : {2, 4, 8, 16, 64, 4096}) {
    SCOPED_TRACE(alignment);
    const int32_t size = 100;
    uint8_t* block = static_cast<uint8_t*>(allocator.AllocateAligned(size, alignment, "", 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(alignment), 0u);
    // The heap pointer lies 8 bytes in front, and the block starts within
    // the padding that was added for the alignment.
    uint8_t* raw = static_cast<uint8_t*>(StoredHeapPointer(block));
    // The lower bound keeps the stored pointer inside the heap's block, and the upper one rules
    // out wasted padding. With alignment 64 the block starts between raw + 8 and raw + 71.
    EXPECT_GE(block, raw + 8);
    EXPECT_LT(block, raw + 8 + alignment);
    memset(block, 0xAB, size);  // the whole block is usable (ASan checks the bounds)
    EXPECT_EQ(allocator.GetLiveAllocationCount(), 1);
    // An aligned block has to go back through FreeAligned, since its address is not the one the
    // heap handed out.
    allocator.FreeAligned(block);
    EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
  }
}

// Threads allocating and freeing at once keep the live count exact.
TEST(SystemSubAllocatorTest, LiveCountStaysExactUnderConcurrentUse) {
  SystemSubAllocator allocator(true);
  const int kThreads = 4;
  const int kBlocks = 2000;
  std::vector<std::thread> threads;
  // Sized before the threads start, and thread t appends only to kept[t], so the lists need no
  // lock.
  std::vector<std::vector<void*>> kept(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&allocator, &kept, t] {
      for (int i = 0; i < kBlocks; ++i) {
        // Six rounds cover the mix of both choices: 0 is aligned and kept, 2 and 4 are plain and
        // kept, 3 is aligned and freed, 1 and 5 are plain and freed.
        void* block = (i % 3 == 0) ? allocator.AllocateAligned(24, 32, "", 0) : allocator.Allocate(24, "", 0);
        if (i % 2 == 0) {
          kept[t].push_back(block);
        } else if (i % 3 == 0) {
          allocator.FreeAligned(block);
        } else {
          allocator.Free(block);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Even rounds keep their block, so 4 threads of 2000 rounds leave 4000 live.
  EXPECT_EQ(allocator.GetLiveAllocationCount(), kThreads * kBlocks / 2);
  for (int t = 0; t < kThreads; ++t) {
    // Entry i was made in round 2 * i, which tells how it must be released: entry 3 comes from
    // round 6, a multiple of 3, so it is aligned.
    for (int i = 0; i < static_cast<int>(kept[t].size()); ++i) {
      // Kept blocks are those of even i; every third of those is aligned.
      if ((2 * i) % 3 == 0)
        allocator.FreeAligned(kept[t][i]);
      else
        allocator.Free(kept[t][i]);
    }
  }
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
}

// More threads than there are counters of their own, in waves that run at
// once, each releasing blocks the previous wave made: the count stays exact
// across threads that ended, threads that share a counter and blocks
// released away from the thread that made them.
TEST(SystemSubAllocatorTest, LiveCountStaysExactForManyThreadsReleasingEachOthersBlocks) {
  SystemSubAllocator allocator(false);
  const int kWaves = 12;
  const int kThreadsPerWave = 8;
  const int kBlocks = 300;
  std::vector<std::vector<void*>> made(kThreadsPerWave);
  int expected = 0;
  for (int wave = 0; wave < kWaves; ++wave) {
    std::vector<std::vector<void*>> next(kThreadsPerWave);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerWave; ++t) {
      threads.emplace_back([&allocator, &made, &next, t] {
        // Half of the previous wave's blocks of a neighbouring thread go back.
        std::vector<void*>& older = made[(t + 1) % kThreadsPerWave];
        // Each thread of a wave works on a different older list, so no block is freed twice. In
        // the first wave the lists are empty and nothing is freed.
        for (size_t i = 0; i < older.size(); i += 2) allocator.Free(older[i]);
        for (int i = 0; i < kBlocks; ++i) next[t].push_back(allocator.Allocate(16 + i, "", 0));
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<void*>& older : made) {
      // The odd entries were not freed, so they move on to the next wave; dropping them here would
      // lose the only pointers to live blocks. List 0 therefore grows: after the second wave it
      // holds its own 300 plus 8 * 150, which is 1500.
      for (size_t i = 1; i < older.size(); i += 2) next[0].push_back(older[i]);
      // Counts the even indices, rounding up for odd sizes: a list of 5 loses entries 0, 2 and 4.
      // The expected count runs 2400 after the first wave, then 2400 - 1200 + 2400 = 3600, then
      // 3600 - 1800 + 2400 = 4200.
      expected -= static_cast<int>((older.size() + 1) / 2);
    }
    expected += kThreadsPerWave * kBlocks;
    made.swap(next);
    ASSERT_EQ(allocator.GetLiveAllocationCount(), expected) << "wave " << wave;
  }
  for (const std::vector<void*>& blocks : made) {
    for (void* block : blocks) allocator.Free(block);
  }
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
}

TEST(SystemSubAllocatorTest, ReallocateOfNullAllocatesAndSizeZeroFrees) {
  SystemSubAllocator allocator(true);
  char* block = static_cast<char*>(allocator.Reallocate(nullptr, 32, "", 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 1);
  strcpy(block, "kept across growth");
  // Growth may move the block, so the returned address replaces the old one, which must not be
  // used again. The count stays at 1 either way.
  block = static_cast<char*>(allocator.Reallocate(block, 4096, "", 0));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "kept across growth");
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 1);
  // Null here reports a release and not a failure; the count dropping to 0 is what shows it.
  EXPECT_EQ(allocator.Reallocate(block, 0, "", 0), nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
}

TEST(SystemSubAllocatorTest, RefusesNegativeSizes) {
  SystemSubAllocator allocator(false);
  EXPECT_EQ(allocator.Allocate(-1, "", 0), nullptr);
  // Adding 16 for the alignment and 8 for the pointer to -16 would give a positive 8, so the
  // refusal has to depend on the size asked for.
  EXPECT_EQ(allocator.AllocateAligned(-16, 16, "", 0), nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
}

TEST(SystemSubAllocatorTest, StatisticsDescribeTheMachineAndTheAddressSpace) {
  SystemSubAllocator allocator(false);
  EXPECT_STREQ(allocator.GetClassName(), "SystemSubAllocator");
  // The figures depend on the machine and the moment, so only their relations to each other and to
  // wide limits are checked.
  EXPECT_GT(allocator.GetTotalSize(), 0);
  EXPECT_GE(allocator.GetUsedBytes(), 0);
  EXPECT_LE(allocator.GetUsedBytes(), allocator.GetTotalSize());
  // A 64-bit process has free address space far beyond 4 GB.
  EXPECT_GT(allocator.GetFreeBlockCount(), 0);
  // The 1 is widened before the shift, because shifting a 32-bit int by 32 is undefined.
  EXPECT_GT(allocator.GetLargestFreeBlock(), int64_t(1) << 32);
  EXPECT_GE(allocator.GetFreeBytes(), allocator.GetLargestFreeBlock());
}

// ---------------------------------------------------------------------------
// SequentialSubAllocator

TEST(SequentialSubAllocatorTest, AllocateIsEightAlignedAndSizesRoundUpToFour) {
  AlignedRegion region(256);
  SequentialSubAllocator allocator(false);
  allocator.Init(region.Base(), "seq", 256);
  // The top moves 0, 8, 16, 24, 28 and then 68: 5 bytes round up to 8, 1 byte rounds up to 4, and
  // the last request skips from 28 to 64 for its alignment.
  EXPECT_EQ(allocator.Allocate(5, "", 0), region.Base());
  EXPECT_EQ(allocator.Allocate(5, "", 0), region.Base() + 8);
  EXPECT_EQ(allocator.AllocateAligned(5, 4, "", 0), region.Base() + 16);
  EXPECT_EQ(allocator.AllocateAligned(1, 4, "", 0), region.Base() + 24);
  EXPECT_EQ(allocator.AllocateAligned(1, 64, "", 0), region.Base() + 64);
  // Used bytes are the distance from the base to the top, so the 36 bytes skipped for alignment
  // count as used.
  EXPECT_EQ(allocator.GetUsedBytes(), 68);
  EXPECT_EQ(allocator.GetFreeBytes(), 256 - 68);
  EXPECT_EQ(allocator.GetLargestFreeBlock(), 256 - 68);
  EXPECT_EQ(allocator.GetOccupiedBlockCount(), 5);
  EXPECT_EQ(allocator.GetFreeBlockCount(), -1);
}

TEST(SequentialSubAllocatorTest, ReleasingTheLastLiveBlockResetsTheTopWhateverTheOrder) {
  struct Case {
    const char* name;
    std::vector<int> releaseOrder;
  };
  const Case cases[] = {{"first to last", {0, 1, 2}}, {"last to first", {2, 1, 0}}, {"middle first", {1, 2, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlignedRegion region(256);
    SequentialSubAllocator allocator(false);
    allocator.Init(region.Base(), "seq", 256);
    void* blocks[3];
    for (void*& block : blocks) block = allocator.Allocate(40, "", 0);
    for (size_t i = 0; i < c.releaseOrder.size(); ++i) {
      allocator.Free(blocks[c.releaseOrder[i]]);
      const bool last = i + 1 == c.releaseOrder.size();
      // A release only lowers the live count; the space of 3 * 40 bytes stays taken until the
      // count reaches zero, and then comes back at once.
      EXPECT_EQ(allocator.GetUsedBytes(), last ? 0 : 120);
    }
    EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
    EXPECT_EQ(allocator.Allocate(8, "", 0), region.Base());
  }
}

TEST(SequentialSubAllocatorTest, StaysUsableAfterRunningOutOfRoom) {
  AlignedRegion region(128);
  SequentialSubAllocator allocator(false);
  allocator.Init(region.Base(), "seq", 128);
  void* first = allocator.Allocate(100, "", 0);
  ASSERT_NE(first, nullptr);
  // The top is at 100 and the next multiple of 8 is 104, so 40 bytes would end at 144, past the
  // 128 available.
  EXPECT_EQ(allocator.Allocate(40, "", 0), nullptr);
  EXPECT_EQ(allocator.Allocate(-4, "", 0), nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 1);
  void* second = allocator.Allocate(24, "", 0);
  // Shows that the refused requests did not move the top: 104 + 24 fills the region exactly.
  EXPECT_EQ(second, region.Base() + 104);
  EXPECT_EQ(allocator.GetFreeBytes(), 0);
  allocator.Free(first);
  allocator.Free(second);
  EXPECT_EQ(allocator.Allocate(128, "", 0), region.Base());
}

TEST(SequentialSubAllocatorTest, ReallocateCannotGrowButSizeZeroReleases) {
  AlignedRegion region(128);
  SequentialSubAllocator allocator(false);
  allocator.Init(region.Base(), "seq", 128);
  void* block = allocator.Allocate(16, "", 0);
  // Both calls on this block return null, so the live count is what tells the refused growth from
  // the release below.
  EXPECT_EQ(allocator.Reallocate(block, 32, "", 0), nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 1);
  EXPECT_EQ(allocator.Reallocate(block, 0, "", 0), nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
  EXPECT_EQ(allocator.GetUsedBytes(), 0);
}

TEST(SequentialSubAllocatorTest, StrayReleaseDoesNotDriveTheCountNegative) {
  AlignedRegion region(128);
  SequentialSubAllocator allocator(false);
  allocator.Init(region.Base(), "seq", 128);
  // Nothing is live yet. If these releases were counted, the allocation below would not bring the
  // count to 1, and its own release could no longer be recognised as the last.
  allocator.Free(region.Base());
  allocator.Free(nullptr);
  void* block = allocator.Allocate(16, "", 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 1);
  // The live block still holds its space after the stray releases.
  EXPECT_EQ(allocator.Allocate(16, "", 0), region.Base() + 16);
}

// Frame-keeping subclasses rely on Init and every reset (including the one a
// last release triggers) running the frame hook through the virtual Reset.
class HookCountingAllocator : public SequentialSubAllocator {
public:
  HookCountingAllocator() : SequentialSubAllocator(false) {}
  // The base version must still run, because it does the actual reset; this override only adds the
  // count.
  void Reset() override {
    ++resets;
    SequentialSubAllocator::Reset();
  }
  void FrameHook() override { ++hooks; }
  int resets = 0;
  int hooks = 0;
};

TEST(SequentialSubAllocatorTest, InitAndLastReleaseRunTheFrameHook) {
  AlignedRegion region(64);
  HookCountingAllocator allocator;
  allocator.Init(region.Base(), "seq", 64);
  EXPECT_EQ(allocator.hooks, 1);
  void* block = allocator.Allocate(8, "", 0);
  allocator.Free(block);
  // Init and the last release together run the hook twice but Reset once, so the two counters are
  // not interchangeable.
  EXPECT_EQ(allocator.resets, 1);
  EXPECT_EQ(allocator.hooks, 2);
}

// ---------------------------------------------------------------------------
// PoolSubAllocator

TEST(PoolSubAllocatorTest, ListTypeStructPoolHasSixteenByteSlotsAtAlignmentEight) {
  // The alignment of 4 is raised to 8, and 12 bytes round up to a slot of 16. Below, 12 is raised
  // to the power of two 16, and 20 bytes round up to 32.
  PoolSubAllocator pool(12, 4, false);
  EXPECT_EQ(pool.GetAlignment(), 8);
  EXPECT_EQ(pool.GetSlotSize(), 16);
  EXPECT_STREQ(pool.GetClassName(), "PoolSubAllocator");
  PoolSubAllocator wide(20, 12, false);
  EXPECT_EQ(wide.GetAlignment(), 16);
  EXPECT_EQ(wide.GetSlotSize(), 32);
}

TEST(PoolSubAllocatorTest, RegionOfWholeSlotsYieldsThatManySlots) {
  struct Case {
    int32_t slots;
    int32_t baseOffset;  // from a 64-aligned address
    int32_t size;
    int32_t expected;
  };
  // Leftovers yield no slot: 70 bytes hold 4 slots of 16 with 6 to spare. A base 4 bytes off
  // alignment loses 4 bytes before the first slot, and the remaining 60 hold only 3.
  const Case cases[] = {{1, 0, 16, 1}, {4, 0, 64, 4}, {100, 0, 1600, 100}, {4, 0, 70, 4}, {4, 4, 64, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes at offset " << c.baseOffset);
    AlignedRegion region(2048);
    PoolSubAllocator pool(12, 8, false);
    pool.Init(region.Base() + c.baseOffset, "pool", c.size);
    EXPECT_EQ(pool.GetSlotCount(), c.expected);
    std::vector<void*> blocks;
    while (void* block = pool.Allocate(12, "", 0)) blocks.push_back(block);
    ASSERT_EQ(static_cast<int32_t>(blocks.size()), c.expected);
    // Handed out in address order from the first aligned slot.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(region.Base()) + c.baseOffset + 7) & ~uintptr_t(7);
    // The step is the slot size of 16, not the 12 bytes asked for.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]), first + 16 * i);
  }
}

TEST(PoolSubAllocatorTest, ReleasedSlotIsReusedFirst) {
  AlignedRegion region(256);
  PoolSubAllocator pool(12, 8, false);
  pool.Init(region.Base(), "pool", 256);
  void* a = pool.Allocate(12, "", 0);
  void* b = pool.Allocate(12, "", 0);
  void* c = pool.Allocate(12, "", 0);
  pool.Free(a);
  pool.Free(c);
  // Free slots are taken last in, first out: c was released after a, so it comes back first. Slot
  // b is still live, so the third request must get another one.
  EXPECT_EQ(pool.Allocate(12, "", 0), c);
  EXPECT_EQ(pool.Allocate(12, "", 0), a);
  EXPECT_NE(pool.Allocate(12, "", 0), b);
}

TEST(PoolSubAllocatorTest, AlignmentMustMatchAndSizeMustFitTheSlot) {
  AlignedRegion region(256);
  PoolSubAllocator pool(12, 8, false);
  pool.Init(region.Base(), "pool", 256);
  // The alignment has to equal the pool's: 4 is refused although an 8-aligned slot would satisfy
  // it.
  EXPECT_EQ(pool.AllocateAligned(12, 4, "", 0), nullptr);
  EXPECT_EQ(pool.AllocateAligned(12, 16, "", 0), nullptr);
  EXPECT_NE(pool.AllocateAligned(1, 8, "", 0), nullptr);
  EXPECT_NE(pool.AllocateAligned(16, 8, "", 0), nullptr);  // the whole slot
  // Beyond the slot the block would overlap the next slot.
  EXPECT_EQ(pool.AllocateAligned(17, 8, "", 0), nullptr);
  EXPECT_EQ(pool.Allocate(17, "", 0), nullptr);
  EXPECT_EQ(pool.GetLiveAllocationCount(), 2);
}

TEST(PoolSubAllocatorTest, StatisticsFollowTheSlots) {
  AlignedRegion region(64);
  PoolSubAllocator pool(12, 8, false);
  pool.Init(region.Base(), "pool", 64);
  void* blocks[4];
  for (void*& block : blocks) block = pool.Allocate(12, "", 0);
  EXPECT_EQ(pool.Allocate(12, "", 0), nullptr);
  EXPECT_EQ(pool.GetUsedBytes(), 64);
  EXPECT_EQ(pool.GetOccupiedBlockCount(), 4);
  EXPECT_EQ(pool.GetFreeBlockCount(), 0);
  EXPECT_EQ(pool.GetLargestFreeBlock(), 0);
  EXPECT_EQ(pool.GetFreeBytes(), 0);
  pool.Free(blocks[1]);
  // Used bytes count whole slots, 3 * 16, while free bytes count the 12 the pool was made for, so
  // the two do not add up to the region's 64.
  EXPECT_EQ(pool.GetUsedBytes(), 48);
  EXPECT_EQ(pool.GetFreeBlockCount(), 1);
  EXPECT_EQ(pool.GetLargestFreeBlock(), 12);
  EXPECT_EQ(pool.GetFreeBytes(), 12);
  EXPECT_EQ(pool.GetAllocationSize(blocks[0]), 16);
}

TEST(PoolSubAllocatorTest, ReallocateKeepsTheSlotOrReleasesIt) {
  AlignedRegion region(64);
  PoolSubAllocator pool(12, 8, false);
  pool.Init(region.Base(), "pool", 64);
  void* block = pool.Allocate(12, "", 0);
  // The limit is the slot and not the pool's 12 bytes, so 16 fits in place and the address stays
  // the same.
  EXPECT_EQ(pool.Reallocate(block, 16, "", 0), block);
  EXPECT_EQ(pool.Reallocate(block, 17, "", 0), nullptr);  // cannot grow; still allocated
  EXPECT_EQ(pool.GetLiveAllocationCount(), 1);
  EXPECT_EQ(pool.Reallocate(block, 0, "", 0), nullptr);
  EXPECT_EQ(pool.GetLiveAllocationCount(), 0);
  // The slot released by size zero heads the free list again, so the next request gets the same
  // address.
  EXPECT_EQ(pool.Allocate(12, "", 0), block);
}

}  // namespace
