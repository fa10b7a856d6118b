#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/memory/blocksuballocator.h"
#include "libs/memory/poison.h"
#include "tests/libs/memory/heapcheck.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class BlockSubAllocatorTest : public ::testing::Test {
protected:
  static constexpr int32_t kSize = 65536;
  BlockSubAllocatorTest() : m_region(kSize), m_block(true) { m_block.Init(m_region.Base(), "ALLOCATOR_ASSET_BLOCK", kSize); }

  uint8_t* Base() const { return m_region.Base(); }
  // Whether the block lies in the memory of the sub-block.
  bool InSubBlock(const void* block, int index) {
    SequentialSubAllocator* subBlock = m_block.GetSubBlock(index);
    const uint8_t* b = static_cast<const uint8_t*>(block);
    const uint8_t* start = static_cast<const uint8_t*>(subBlock->GetBase());
    return start && b >= start && b < start + subBlock->GetRegionSize();
  }
  // The owner ranges are in strictly increasing start order.
  void ExpectRangesSorted() {
    for (int i = 1; i < m_block.GetRangeCount(); ++i) {
      EXPECT_LT(m_block.GetRange(i - 1).start, m_block.GetRange(i).start) << "range " << i;
    }
  }

  heapcheck::Region m_region;
  BlockSubAllocator m_block;
};

TEST_F(BlockSubAllocatorTest, SubBlocksAreCarvedInOrderWithTheirRanges) {
  EXPECT_STREQ(m_block.GetClassName(), "BlockSubAllocator");
  ASSERT_EQ(m_block.GetRangeCount(), 1);
  EXPECT_EQ(m_block.GetRange(0).start, Base());
  EXPECT_EQ(m_block.GetRange(0).owner, &m_block);
  EXPECT_EQ(m_block.GetCurrentBlock(), -1);

  uint8_t* const firstCarving = m_block.GetTop();
  ASSERT_EQ(m_block.CreateSubBlock(1000), 0);
  ASSERT_EQ(m_block.CreateSubBlock(2000), 1);
  SequentialSubAllocator* first = m_block.GetSubBlock(0);
  SequentialSubAllocator* second = m_block.GetSubBlock(1);
  EXPECT_EQ(first->GetBase(), firstCarving);
  EXPECT_EQ(first->GetTotalSize(), 1000);
  EXPECT_EQ(second->GetBase(), firstCarving + 1000);  // 1000 is a multiple of 8: no padding
  // The range after the first carving starts where the second one is carved,
  // so it changes owner instead of getting a neighbour at the same start.
  ASSERT_EQ(m_block.GetRangeCount(), 4);
  EXPECT_EQ(m_block.GetRange(1).start, firstCarving);
  EXPECT_EQ(m_block.GetRange(1).owner, first);
  EXPECT_EQ(m_block.GetRange(2).start, firstCarving + 1000);
  EXPECT_EQ(m_block.GetRange(2).owner, second);
  EXPECT_EQ(m_block.GetRange(3).start, firstCarving + 3000);
  EXPECT_EQ(m_block.GetRange(3).owner, &m_block);
  // A carving is one live block of the block itself.
  EXPECT_EQ(m_block.GetLiveAllocationCount(), 2);
}

TEST_F(BlockSubAllocatorTest, SelectedSubBlockServesTheThreadAndReleaseGoesByAddress) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m_block.CreateSubBlock(4096), i);
  int32_t blockLiveBefore = m_block.GetLiveAllocationCount();

  void* fromSubBlock2 = nullptr;
  bool inRange = false;
  int selected = -2;
  int32_t liveSeen = -1;
  int64_t totalSeen = -1;
  std::thread user([&] {
    EXPECT_EQ(m_block.GetCurrentBlock(), -1);
    m_block.SetCurrentBlock(2);
    selected = m_block.GetCurrentBlock();
    fromSubBlock2 = m_block.Allocate(100, "", 0);
    inRange = fromSubBlock2 && InSubBlock(fromSubBlock2, 2);
    // Statistics are those of the selected sub-block.
    liveSeen = m_block.GetLiveAllocationCount();
    totalSeen = m_block.GetTotalSize();
  });
  user.join();
  EXPECT_EQ(selected, 2);
  EXPECT_TRUE(inRange);
  EXPECT_EQ(liveSeen, 1);
  EXPECT_EQ(totalSeen, 4096);
  EXPECT_EQ(m_block.GetSubBlock(2)->GetLiveAllocationCount(), 1);

  std::thread releaser([&] {
    // This thread allocates from sub-block 0, yet the release goes to the
    // owner of the address.
    m_block.SetCurrentBlock(0);
    void* own = m_block.Allocate(16, "", 0);
    EXPECT_TRUE(own && InSubBlock(own, 0));
    m_block.Free(fromSubBlock2);
    EXPECT_EQ(m_block.GetLiveAllocationCount(), 1);  // sub-block 0's count, own still live
  });
  releaser.join();
  EXPECT_EQ(m_block.GetSubBlock(2)->GetLiveAllocationCount(), 0);
  EXPECT_EQ(m_block.GetSubBlock(0)->GetLiveAllocationCount(), 1);
  // The main thread has no selection: the block's own figures.
  EXPECT_EQ(m_block.GetLiveAllocationCount(), blockLiveBefore);
  EXPECT_EQ(m_block.GetTotalSize(), kSize);
}

TEST_F(BlockSubAllocatorTest, SubBlockIsCarvedFromTheBlockWhateverTheThreadSelected) {
  ASSERT_EQ(m_block.CreateSubBlock(8192), 0);
  m_block.SetCurrentBlock(0);
  const int64_t subBlockFree = m_block.GetFreeBytes();
  ASSERT_EQ(m_block.CreateSubBlock(1024), 1);
  // Carved from the block, not from sub-block 0, and the selection is back.
  EXPECT_EQ(m_block.GetCurrentBlock(), 0);
  EXPECT_EQ(m_block.GetFreeBytes(), subBlockFree);
  EXPECT_FALSE(InSubBlock(m_block.GetSubBlock(1)->GetBase(), 0));
  EXPECT_EQ(m_block.GetSubBlock(1)->GetBase(),
            static_cast<uint8_t*>(m_block.GetSubBlock(0)->GetBase()) + 8192);

  // So is a frame record.
  m_block.PushFrame();
  EXPECT_EQ(m_block.GetFreeBytes(), subBlockFree);
  EXPECT_EQ(m_block.GetCurrentBlock(), 0);
  m_block.PopFrame();
  ExpectRangesSorted();
}

TEST_F(BlockSubAllocatorTest, ReleasedIndexIsReusedAndItsRangeHasNoOwner) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m_block.CreateSubBlock(512), i);
  uint8_t* const released = static_cast<uint8_t*>(m_block.GetSubBlock(1)->GetBase());
  const int32_t liveBefore = m_block.GetLiveAllocationCount();
  m_block.ReleaseSubBlock(1);
  EXPECT_EQ(m_block.GetSubBlock(1), nullptr);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), liveBefore - 1);
  bool found = false;
  for (int i = 0; i < m_block.GetRangeCount(); ++i) {
    if (m_block.GetRange(i).start == released) {
      EXPECT_EQ(m_block.GetRange(i).owner, nullptr);
      found = true;
    }
  }
  EXPECT_TRUE(found);

  EXPECT_EQ(m_block.CreateSubBlock(256), 1);
  EXPECT_EQ(m_block.CreateSubBlock(256), 3);
  // The memory of a released sub-block is not handed out again before the
  // block resets or pops.
  EXPECT_NE(m_block.GetSubBlock(1)->GetBase(), released);
  ExpectRangesSorted();
#if VELMAR_ASAN
  EXPECT_EQ(__asan_region_is_poisoned(released, 512), released);
#endif
}

TEST_F(BlockSubAllocatorTest, ReleaseIntoAReleasedSubBlockIsIgnored) {
  ASSERT_EQ(m_block.CreateSubBlock(1024), 0);
  ASSERT_EQ(m_block.CreateSubBlock(1024), 1);
  m_block.SetCurrentBlock(0);
  void* stale = m_block.Allocate(64, "", 0);
  ASSERT_NE(stale, nullptr);
  m_block.SetCurrentBlock(-1);
  m_block.ReleaseSubBlock(0);
  const int32_t live = m_block.GetLiveAllocationCount();

  LogCapture capture;
  m_block.Free(stale);
  m_block.FreeAligned(stale);
  EXPECT_EQ(m_block.GetAllocationSize(stale), 0);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), live);
  EXPECT_EQ(m_block.GetSubBlock(1)->GetLiveAllocationCount(), 0);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_NE(capture.Lines()[0].find("released sub-block"), std::string::npos);
  // So is releasing a sub-block twice.
  m_block.ReleaseSubBlock(0);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), live);
  EXPECT_EQ(capture.Lines().size(), 3u);
}

TEST_F(BlockSubAllocatorTest, NoRoomForASubBlockIsReportedAndGivesMinusOne) {
  ScopedTempDir dir;
  ASSERT_EQ(m_block.CreateSubBlock(1000), 0);
  // The report describes the block, also for a thread that allocates from a
  // sub-block.
  m_block.SetCurrentBlock(0);
  uint8_t* const top = m_block.GetTop();
  LogCapture capture;
  EXPECT_EQ(m_block.CreateSubBlock(100000), -1);
  EXPECT_EQ(m_block.GetSubBlockCount(), 1);
  EXPECT_EQ(m_block.GetTop(), top);
  EXPECT_EQ(m_block.GetCurrentBlock(), 0);
  const std::vector<std::string> lines = capture.Lines();
  const char* const expected[] = {
      "[Memory] \n\nMemory Manager reports out of memory.\n",
      "[Memory] Requested Memory: 98 KB (100000 bytes)\n",
      "[Memory] Required Alignment: 4 bytes\n",
      "[Memory] Caller: libs/memory/blocksuballocator, Line 207\n",
      "[Memory] Memory Category: Blocks\n",
      "[Memory] Comment: Asset sub block\n",
      "[Memory] SubAllocator: ALLOCATOR_ASSET_BLOCK (BlockSubAllocator)\n",
      "[Memory] \tTotal physical allocator space: 64 KB (65536 bytes)\n",
      "[Memory] Memory profile dumped to file MemProf-OutOfMemory.txt\n",
  };
  for (const char* line : expected) EXPECT_TRUE(Contains(lines, line)) << line;
  EXPECT_TRUE(dir.Exists("MemProf-OutOfMemory.txt"));

  // What is left can still be carved.
  EXPECT_EQ(m_block.CreateSubBlock(static_cast<int32_t>(Base() + kSize - top)), 1);
}

TEST_F(BlockSubAllocatorTest, PopFrameTakesTheRangesAndMemoryOfItsSubBlocks) {
  ASSERT_EQ(m_block.CreateSubBlock(1024), 0);
  const int rangesBefore = m_block.GetRangeCount();
  m_block.PushFrame();
  uint8_t* const frameStart = m_block.GetTop();
  ASSERT_EQ(m_block.CreateSubBlock(2048), 1);
  // The first carving of the frame starts exactly at the frame's start.
  ASSERT_EQ(m_block.GetSubBlock(1)->GetBase(), frameStart);
  m_block.SetCurrentBlock(1);
  ASSERT_NE(m_block.Allocate(32, "", 0), nullptr);
  m_block.SetCurrentBlock(-1);

  m_block.PopFrame();
  EXPECT_EQ(m_block.GetTop(), frameStart);
  EXPECT_EQ(m_block.GetRangeCount(), rangesBefore);
  EXPECT_EQ(m_block.GetRange(m_block.GetRangeCount() - 1).owner, &m_block);
  // The sub-block lost its memory with the frame: it serves nothing.
  m_block.SetCurrentBlock(1);
  EXPECT_EQ(m_block.Allocate(32, "", 0), nullptr);
  m_block.SetCurrentBlock(-1);

  // What the block hands out there now is its own and comes back to it.
  const int32_t live = m_block.GetLiveAllocationCount();
  void* reused = m_block.Allocate(64, "", 0);
  ASSERT_EQ(reused, frameStart);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), live + 1);
  m_block.Free(reused);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), live);

  // The sub-block itself is still released through its index.
  m_block.ReleaseSubBlock(1);
  EXPECT_EQ(m_block.GetSubBlock(1), nullptr);
  ExpectRangesSorted();
}

TEST_F(BlockSubAllocatorTest, EmptiedBlockResetsItselfWhateverTheReleasingThreadSelected) {
  ASSERT_EQ(m_block.CreateSubBlock(4096), 0);
  m_block.SetCurrentBlock(0);
  void* data = m_block.Allocate(100, "", 0);
  ASSERT_NE(data, nullptr);
  // Releasing the only carving empties the block: the block resets, not the
  // sub-block this thread selected.
  m_block.ReleaseSubBlock(0);
  m_block.SetCurrentBlock(-1);
  EXPECT_EQ(m_block.GetTop(), Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), 0);
  ASSERT_EQ(m_block.GetRangeCount(), 1);
  EXPECT_EQ(m_block.GetRange(0).owner, &m_block);
  // The next carving starts at the bottom again, with a clean range list.
  ASSERT_EQ(m_block.CreateSubBlock(128), 0);
  EXPECT_EQ(m_block.GetSubBlock(0)->GetBase(), Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  EXPECT_EQ(m_block.GetRangeCount(), 3);
  ExpectRangesSorted();
}

TEST_F(BlockSubAllocatorTest, ResetOfTheBlockLeavesNoSubBlockOnItsMemory) {
  ASSERT_EQ(m_block.CreateSubBlock(4096), 0);
  ASSERT_EQ(m_block.CreateSubBlock(4096), 1);
  // A thread with a selection resets its sub-block only.
  m_block.SetCurrentBlock(1);
  ASSERT_NE(m_block.Allocate(100, "", 0), nullptr);
  m_block.Reset();
  EXPECT_EQ(m_block.GetSubBlock(1)->GetLiveAllocationCount(), 0);
  EXPECT_EQ(m_block.GetSubBlockCount(), 2);
  m_block.SetCurrentBlock(-1);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), 2);

  m_block.Reset();
  EXPECT_EQ(m_block.GetLiveAllocationCount(), 0);
  EXPECT_EQ(m_block.GetRangeCount(), 1);
  // The old sub-blocks serve nothing and their release gives nothing back
  // twice: the new sub-block carved where they were keeps its memory.
  m_block.SetCurrentBlock(0);
  EXPECT_EQ(m_block.Allocate(16, "", 0), nullptr);
  m_block.SetCurrentBlock(-1);
  ASSERT_EQ(m_block.CreateSubBlock(512), 2);
  m_block.ReleaseSubBlock(0);
  m_block.ReleaseSubBlock(1);
  EXPECT_EQ(m_block.GetLiveAllocationCount(), 1);
  EXPECT_EQ(m_block.GetSubBlock(2)->GetBase(), Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  m_block.SetCurrentBlock(2);
  EXPECT_NE(m_block.Allocate(16, "", 0), nullptr);
}

TEST_F(BlockSubAllocatorTest, ThreadsAllocateFromTheirSubBlocksAtOnce) {
  const int kThreads = 4;
  for (int i = 0; i < kThreads; ++i) ASSERT_EQ(m_block.CreateSubBlock(8192), i);
  bool allInside[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      m_block.SetCurrentBlock(t);
      bool inside = true;
      std::vector<void*> blocks;
      for (int i = 0; i < 200; ++i) {
        void* block = m_block.Allocate(24, "", 0);
        inside = inside && block && InSubBlock(block, t);
        if (block) memset(block, t, 24);
        blocks.push_back(block);
      }
      for (void* block : blocks) m_block.Free(block);
      allInside[t] = inside;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(allInside[t]) << t;
    EXPECT_EQ(m_block.GetSubBlock(t)->GetLiveAllocationCount(), 0) << t;
  }
}

}  // namespace
