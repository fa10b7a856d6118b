/*
 * Tests an allocator that hands out memory by moving a top pointer upwards and takes it back a
 * frame at a time. PushFrame places a record in the enclosing frame, PopFrame returns the top to
 * the start of the frame's blocks, and a bottom frame exists in reserved room at the base without
 * any push. Frames count their live allocations, and a pushed frame's record counts in the
 * enclosing one; when none are left, the allocator resets. The tests follow the top, the depth and
 * these counts step by step, so their calls depend on order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "libs/memory/framebasedsuballocator.h"
#include "libs/memory/poison.h"
#include "tests/libs/memory/heapcheck.h"
#include "tests/support/logcapture.h"

namespace {

// Rounds by division, so the alignment need not be a power of two; address 44 with alignment 8
// gives 51 / 8 * 8 = 48, and an aligned address stays put.
uint8_t* AlignUp(uint8_t* address, uintptr_t alignment) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(address);
  return reinterpret_cast<uint8_t*>((value + alignment - 1) / alignment * alignment);
}

// Answers false in builds without AddressSanitizer, so expectations of poisoned memory have to be
// guarded by VELMAR_ASAN.
bool IsPoisoned(const void* address) {
#if VELMAR_ASAN
  return __asan_address_is_poisoned(address) != 0;
#else
  (void)address;
  return false;
#endif
}

const int32_t kRecordSize = static_cast<int32_t>(sizeof(FrameBasedSubAllocator::FrameRecord));

class FrameBasedTest : public ::testing::Test {
protected:
  static constexpr int32_t kSize = 4096;
  FrameBasedTest() : m_region(kSize), m_allocator(false) { m_allocator.Init(m_region.Base(), "frames", kSize); }

  uint8_t* Base() const { return m_region.Base(); }

  heapcheck::Region m_region;
  FrameBasedSubAllocator m_allocator;
};

TEST_F(FrameBasedTest, BottomFrameTakesTheReservedRoomAtTheBase) {
  EXPECT_STREQ(m_allocator.GetClassName(), "FrameBasedSubAllocator");
  EXPECT_EQ(m_allocator.GetTop(), Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  EXPECT_EQ(m_allocator.GetFreeBytes(), kSize - FrameBasedSubAllocator::kBottomFrameReserve);
  EXPECT_EQ(m_allocator.GetLargestFreeBlock(), kSize - FrameBasedSubAllocator::kBottomFrameReserve);
  ASSERT_NE(m_allocator.GetCurrentFrame(), nullptr);
  // The bottom frame has no enclosing frame and does not count towards the depth, which is why the
  // depth is 0 although a current frame exists.
  EXPECT_EQ(m_allocator.GetCurrentFrame()->next, nullptr);
  EXPECT_EQ(m_allocator.GetFrameDepth(), 0);
  // The record itself lies in the reserved room.
  const uint8_t* record = reinterpret_cast<const uint8_t*>(m_allocator.GetCurrentFrame());
  EXPECT_GE(record, Base());
  EXPECT_LE(record + kRecordSize, Base() + FrameBasedSubAllocator::kBottomFrameReserve);
}

TEST_F(FrameBasedTest, PopFrameGivesBackEverythingSinceThePush) {
  void* before = m_allocator.Allocate(12, "", 0);  // leaves the top 4 bytes past an 8-byte boundary
  ASSERT_NE(before, nullptr);
  uint8_t* const topBeforePush = m_allocator.GetTop();

  m_allocator.PushFrame();
  ASSERT_EQ(m_allocator.GetFrameDepth(), 1);
  // The record is an 8-aligned allocation of the enclosing frame.
  uint8_t* const afterRecord = AlignUp(topBeforePush, 8) + kRecordSize;
  EXPECT_EQ(m_allocator.GetTop(), afterRecord);

  uint8_t* blocks[3];
  const int32_t sizes[3] = {40, 100, 7};
  for (int i = 0; i < 3; ++i) {
    blocks[i] = static_cast<uint8_t*>(m_allocator.Allocate(sizes[i], "", 0));
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_GE(blocks[i], afterRecord);
    memset(blocks[i], 0x5A, static_cast<size_t>(sizes[i]));
  }
  // The first two blocks alone take 140 bytes and the third adds at least 7, so this holds
  // whatever padding lies between them.
  EXPECT_GT(m_allocator.GetTop(), afterRecord + 140);

  m_allocator.PopFrame();
  EXPECT_EQ(m_allocator.GetFrameDepth(), 0);
  // Back where it was before the push, plus the record, which stays until
  // the enclosing frame pops.
  EXPECT_EQ(m_allocator.GetTop(), afterRecord);
  EXPECT_EQ(m_allocator.GetFreeBytes(), Base() + kSize - afterRecord);
  if (VELMAR_ASAN) {
    EXPECT_TRUE(IsPoisoned(blocks[0]));
    EXPECT_TRUE(IsPoisoned(blocks[2]));
  }
  // The space is handed out again.
  uint8_t* again = static_cast<uint8_t*>(m_allocator.Allocate(40, "", 0));
  // The top is back at the same place and the request has the same size as the first one, so the
  // address has to repeat.
  EXPECT_EQ(again, blocks[0]);
  if (VELMAR_ASAN) {
    EXPECT_FALSE(IsPoisoned(again));
  }
  // Writing all 40 bytes would also trip AddressSanitizer if part of the reused block were still
  // poisoned.
  memset(again, 0, 40);
}

TEST_F(FrameBasedTest, NestedFramesPopInStackOrder) {
  m_allocator.PushFrame();
  uint8_t* const outerStart = m_allocator.GetTop();
  ASSERT_NE(m_allocator.Allocate(64, "", 0), nullptr);
  m_allocator.PushFrame();
  uint8_t* const innerStart = m_allocator.GetTop();
  ASSERT_NE(m_allocator.Allocate(256, "", 0), nullptr);
  ASSERT_EQ(m_allocator.GetFrameDepth(), 2);

  m_allocator.PopFrame();
  // The inner record lies in the outer frame, so it survives this pop and goes with the next one,
  // which brings the top down to the outer start.
  EXPECT_EQ(m_allocator.GetTop(), innerStart);
  m_allocator.PopFrame();
  EXPECT_EQ(m_allocator.GetTop(), outerStart);
  EXPECT_EQ(m_allocator.GetFrameDepth(), 0);
}

TEST_F(FrameBasedTest, FrameStartSkipsThePaddingOfItsFirstBlock) {
  m_allocator.PushFrame();
  uint8_t* const pushedAt = m_allocator.GetTop();
  // A large alignment forces padding between the top left by the push and the first block.
  uint8_t* block = static_cast<uint8_t*>(m_allocator.AllocateAligned(32, 256, "", 0));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
  ASSERT_GT(block, pushedAt);
  // The first block moves the frame's start up to itself, so the pop below returns to the block
  // and not to `pushedAt`; the padding stays used.
  EXPECT_EQ(m_allocator.GetCurrentFrame()->start, block);
  m_allocator.PopFrame();
  EXPECT_EQ(m_allocator.GetTop(), block);
}

TEST_F(FrameBasedTest, ReleasingEveryLiveBlockResetsFramesAndTop) {
  void* a = m_allocator.Allocate(16, "", 0);
  m_allocator.PushFrame();
  void* b = m_allocator.Allocate(16, "", 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(m_allocator.GetCurrentFrame()->liveAllocations, 1);
  // b counts against the pushed frame, a against the bottom one.
  m_allocator.Free(b);
  EXPECT_EQ(m_allocator.GetCurrentFrame()->liveAllocations, 0);
  EXPECT_EQ(m_allocator.GetCurrentFrame()->next->liveAllocations, 2);  // a and the record
  // Released while the pushed frame is current, yet it counts against the bottom one, which is
  // left with the record alone.
  m_allocator.Free(a);
  m_allocator.PopFrame();  // the record's release empties the allocator: it resets
  EXPECT_EQ(m_allocator.GetLiveAllocationCount(), 0);
  // An ordinary pop would leave the top behind the record; the reset takes it down to where Init
  // put it.
  EXPECT_EQ(m_allocator.GetTop(), Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  EXPECT_EQ(m_allocator.GetFrameDepth(), 0);

  // Reset drops pushed frames too.
  m_allocator.PushFrame();
  m_allocator.PushFrame();
  ASSERT_NE(m_allocator.Allocate(100, "", 0), nullptr);
  // No pops precede this: both frames and the live block go in one step, and the bottom frame
  // starts afresh at the top.
  m_allocator.Reset();
  EXPECT_EQ(m_allocator.GetFrameDepth(), 0);
  EXPECT_EQ(m_allocator.GetTop(), Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  EXPECT_EQ(m_allocator.GetCurrentFrame()->start, m_allocator.GetTop());
  EXPECT_EQ(m_allocator.GetLiveAllocationCount(), 0);
}

TEST_F(FrameBasedTest, UnmatchedPopAndForeignReleaseAreIgnored) {
  LogCapture capture;
  void* a = m_allocator.Allocate(16, "", 0);
  ASSERT_NE(a, nullptr);
  uint8_t* const top = m_allocator.GetTop();
  // A pop with nothing pushed must not unlink the bottom frame.
  m_allocator.PopFrame();
  EXPECT_EQ(m_allocator.GetTop(), top);
  ASSERT_NE(m_allocator.GetCurrentFrame(), nullptr);
  EXPECT_EQ(m_allocator.GetLiveAllocationCount(), 1);
  // A block of some other memory must not take a's place in the count (and
  // reset the allocator under it).
  int32_t local = 0;
  m_allocator.Free(&local);
  m_allocator.Free(Base());  // the bottom record is no block either
  EXPECT_EQ(m_allocator.GetLiveAllocationCount(), 1);
  EXPECT_EQ(m_allocator.GetTop(), top);
  // One line for the pop and one for each of the two refused releases.
  EXPECT_EQ(capture.Lines().size(), 3u);
}

TEST_F(FrameBasedTest, FailedPushIsMatchedByItsPopOnly) {
  LogCapture capture;
  m_allocator.PushFrame();
  void* kept = m_allocator.Allocate(64, "", 0);
  ASSERT_NE(kept, nullptr);
  // Read after the first block, whose padding, if there is any, may have moved the start.
  uint8_t* const outerStart = m_allocator.GetCurrentFrame()->start;
  // Fill the region so that no record fits.
  ASSERT_NE(m_allocator.Allocate(static_cast<int32_t>(m_allocator.GetFreeBytes()) - 8, "", 0), nullptr);
  uint8_t* const fullTop = m_allocator.GetTop();
  m_allocator.PushFrame();
  // The push added no frame, but the allocator remembers it, so that pushes and pops written in
  // pairs still match up.
  EXPECT_EQ(m_allocator.GetFrameDepth(), 1);
  EXPECT_NE(capture.Text().find("no room for a frame record"), std::string::npos);
  // Its pop leaves the enclosing frame alone...
  m_allocator.PopFrame();
  EXPECT_EQ(m_allocator.GetFrameDepth(), 1);
  EXPECT_EQ(m_allocator.GetTop(), fullTop);
  // ...and the next pop is the enclosing frame's.
  m_allocator.PopFrame();
  EXPECT_EQ(m_allocator.GetFrameDepth(), 0);
  EXPECT_EQ(m_allocator.GetTop(), outerStart);
}

TEST(FrameBasedRegionTest, RegionTooSmallForTheBottomFrameServesNothing) {
  heapcheck::Region region(64);
  FrameBasedSubAllocator allocator(true);
  // 8 bytes short of the reserved room, so there is no current frame, and a push, a pop and even a
  // request for 0 bytes must cope without one.
  allocator.Init(region.Base(), "tiny", FrameBasedSubAllocator::kBottomFrameReserve - 8);
  EXPECT_EQ(allocator.GetCurrentFrame(), nullptr);
  EXPECT_EQ(allocator.Allocate(0, "", 0), nullptr);
  allocator.PushFrame();
  allocator.PopFrame();
  EXPECT_EQ(allocator.GetLiveAllocationCount(), 0);
}

TEST(FrameBasedRegionTest, UnalignedBaseKeepsTheBottomRecordAligned) {
  heapcheck::Region region(1024, 4);
  FrameBasedSubAllocator allocator(false);
  allocator.Init(region.Base(), "unaligned", 1000);
  ASSERT_NE(allocator.GetCurrentFrame(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.GetCurrentFrame()) % alignof(FrameBasedSubAllocator::FrameRecord),
            0u);
  // The record is aligned inside the reserved room, so the top still lies exactly the reserve's
  // size above the unaligned base.
  EXPECT_EQ(allocator.GetTop(), region.Base() + FrameBasedSubAllocator::kBottomFrameReserve);
  allocator.PushFrame();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.GetCurrentFrame()) % 8, 0u);
  allocator.PopFrame();
}

}  // namespace
