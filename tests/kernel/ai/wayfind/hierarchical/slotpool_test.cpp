/*
 * Tests the memory under the streamed graph: pools that cut one block into equal slots, slots that
 * find nodes, edges and border nodes in data just read, and the small allocator and reader that
 * work on a caller's buffer. The slot tests write raw words into a slot's buffer, call OnDataRead
 * or CompleteReads as a finished read would, and then check the pointers and counts. The fixture
 * hooks the host's allocation notice and clock to file-level variables, so tests can count
 * allocations and set the time.
 */
#include "kernel/ai/wayfind/hierarchical/slotpool.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/simplememory.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

// The host callbacks are plain functions without a test object, so what they record or return
// lives at file level.
std::vector<uint32_t> g_poolNotifiedSizes;
float g_poolClock = 0.0f;

void RecordPoolAllocation(void*, uint32_t size, Nav::CBaseAllocator*) { g_poolNotifiedSizes.push_back(size); }
float ReadPoolClock() { return g_poolClock; }

// A database header with the given concrete node and edge strides.
std::vector<uint8_t> PoolHeader(uint32_t nodeStride, uint32_t edgeStride) {
  // Only the two strides are filled in, at bytes 124 and 128; all other header bytes are 0.
  std::vector<uint8_t> header(132, 0);
  std::memcpy(&header[124], &nodeStride, 4);
  std::memcpy(&header[128], &edgeStride, 4);
  return header;
}

// Copied bytewise because abstract slot data puts its words at odd offsets, such as data + 1.
void PutPoolWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }
uint32_t PoolWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

class SlotPoolTest : public WayfindKernelTest {
protected:
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    // The list outlives a single test, so it is emptied whenever a new parameter block is
    // prepared.
    g_poolNotifiedSizes.clear();
    block.allocationNotify = RecordPoolAllocation;
    block.elapsedTime = ReadPoolClock;
  }
};

TEST_F(SlotPoolTest, OnePoolIsOneBlockOfEqualSlots) {
  const std::vector<uint8_t> header = PoolHeader(32, 12);
  // Drops the notices that came before, so that only the pool's own allocations are counted.
  g_poolNotifiedSizes.clear();
  Nav::CConcretePool pool(16, 64 * 1024, header.data());
  ASSERT_EQ(16u, pool.GetSlotCount());
  // 16 slots of 65536 bytes are 1048576 bytes, asked for in one piece.
  EXPECT_EQ(1u, std::count(g_poolNotifiedSizes.begin(), g_poolNotifiedSizes.end(), 1048576u));
  EXPECT_EQ(2u, g_poolNotifiedSizes.size()) << "the slot array and the block, nothing per slot";
  for (uint32_t i = 0; i < 16; ++i) {
    const Nav::CBaseSlot* slot = pool.GetSlot(i);
    EXPECT_EQ(pool.GetBlock() + i * 65536u, slot->GetBuffer());
    EXPECT_EQ(65536u, slot->GetCapacity());
    EXPECT_EQ(Nav::CBaseSlot::kFree, slot->state);
    EXPECT_EQ(0, slot->priority);
    EXPECT_EQ(header.data(), slot->GetHeader());
    // The nodes follow two 4-byte words, the node count and the edge count.
    EXPECT_EQ(slot->GetBuffer() + 8, slot->GetNodes());
    EXPECT_EQ(1, slot->GetKind());
  }
  EXPECT_EQ(327680, pool.GetSlot(5)->GetBuffer() - pool.GetBlock());
  EXPECT_EQ(nullptr, pool.GetSlot(16));
  Nav::CAbstractPool abstract(2, 1024, header.data());
  // Abstract data begins one byte later than concrete data, hence 9 where the concrete slot has 8.
  EXPECT_EQ(abstract.GetSlot(1)->GetBuffer() + 9, abstract.GetSlot(1)->GetNodes());
  EXPECT_EQ(0, abstract.GetSlot(1)->GetKind());
}

TEST_F(SlotPoolTest, APoolWithoutItsBlockHasNoSlots) {
  const std::vector<uint8_t> header = PoolHeader(32, 12);
  // One allocation gets through and the second of the pool's two is refused, so the pool has no
  // block to give its slots.
  WayfindTestHost::RefuseAllocationsAfter(1);
  Nav::CConcretePool pool(4, 1024, header.data());
  WayfindTestHost::AllowAllAllocations();
  EXPECT_EQ(0u, pool.GetSlotCount());
  EXPECT_EQ(nullptr, pool.GetSlot(0));
  EXPECT_EQ(nullptr, pool.FindReleasedSlot());
  // Must return without touching a slot, as there is none.
  pool.CompleteReads(false);
  Nav::CConcretePool empty(4, 0, header.data());
  EXPECT_EQ(0u, empty.GetSlotCount());
}

TEST_F(SlotPoolTest, ConcreteDataGivesEdgesBorderNodesAndTheMaximumEdgeLength) {
  const std::vector<uint8_t> header = PoolHeader(32, 12);
  Nav::CConcretePool pool(2, 1024, header.data());
  Nav::CConcreteSlot* slot = static_cast<Nav::CConcreteSlot*>(pool.GetSlot(0));
  uint8_t* data = slot->GetBuffer();
  PutPoolWord(data, 3);
  PutPoolWord(data + 4, 2);
  // The top bit of an id marks a border node, so nodes 1 and 2 count and node 0 does not. The
  // first border node is therefore one stride of 32 into the node array.
  const uint32_t ids[3] = {4, 0x80000007u, 0x80000009u};
  for (int i = 0; i < 3; ++i) PutPoolWord(data + 8 + 32 * i, ids[i]);
  const float longest = 12.5f;
  // Node 0 carries the longest edge length at byte 20. The slot has to take it out before clearing
  // that word.
  std::memcpy(data + 8 + 20, &longest, 4);
  ASSERT_TRUE(slot->OnDataRead(true));
  EXPECT_EQ(3u, slot->GetNodeCount());
  EXPECT_EQ(2u, slot->GetEdgeCount());
  // Three nodes of 32 bytes take 96, so the edges start at byte 104.
  EXPECT_EQ(data + 8 + 96, slot->GetEdges());
  EXPECT_EQ(12.5f, slot->maxEdgeLength);
  EXPECT_EQ(0u, PoolWord(data + 8 + 20)) << "node 0's twin word is cleared";
  EXPECT_EQ(2u, slot->borderNodeCount);
  EXPECT_EQ(data + 8 + 32, slot->GetFirstBorderNode());

  Nav::CConcreteSlot* empty = static_cast<Nav::CConcreteSlot*>(pool.GetSlot(1));
  // A stale value left in the slot must be overwritten even when the data holds no node.
  empty->maxEdgeLength = 9.0f;
  PutPoolWord(empty->GetBuffer(), 0);
  PutPoolWord(empty->GetBuffer() + 4, 0);
  ASSERT_TRUE(empty->OnDataRead(false));
  EXPECT_EQ(0.0f, empty->maxEdgeLength);
  EXPECT_EQ(0u, empty->borderNodeCount);
  EXPECT_EQ(nullptr, empty->GetFirstBorderNode());

  PutPoolWord(data, 40);  // 40 nodes of 32 bytes do not fit 1024 bytes
  EXPECT_FALSE(slot->OnDataRead(false));
  // The same slot was filled successfully above, so a refused read must also drop the edges and
  // border count of the earlier one.
  EXPECT_EQ(nullptr, slot->GetEdges());
  EXPECT_EQ(0u, slot->borderNodeCount);
}

TEST_F(SlotPoolTest, AbstractDataIsReadOneByteIn) {
  const std::vector<uint8_t> header = PoolHeader(32, 12);
  Nav::CAbstractPool pool(1, 512, header.data());
  Nav::CAbstractSlot* slot = static_cast<Nav::CAbstractSlot*>(pool.GetSlot(0));
  uint8_t* data = slot->GetBuffer();
  // The leading byte is no part of the counts; a nonzero value would spoil them if they were read
  // from offset 0.
  data[0] = 0xEE;
  PutPoolWord(data + 1, 2);
  PutPoolWord(data + 5, 3);
  PutPoolWord(data + 9, 0x80000001u);
  PutPoolWord(data + 9 + 32, 6);
  ASSERT_TRUE(slot->OnDataRead(false));
  EXPECT_EQ(2u, slot->GetNodeCount());
  EXPECT_EQ(3u, slot->GetEdgeCount());
  EXPECT_EQ(data + 9 + 64, slot->GetEdges());
  // The sub-paths start after three edges of 16 bytes, 48 in all; the 12 in the header is the
  // concrete edge stride and plays no part here.
  EXPECT_EQ(data + 9 + 64 + 48, slot->subPaths);
  EXPECT_EQ(1u, slot->borderNodeCount);
  EXPECT_EQ(data + 9, slot->GetFirstBorderNode());
  // 40 edges of 16 bytes need 640 bytes, more than the whole 512-byte slot.
  PutPoolWord(data + 5, 40);
  EXPECT_FALSE(slot->OnDataRead(false));
}

TEST_F(SlotPoolTest, SlotSearchesFollowStateAndPriority) {
  const std::vector<uint8_t> header = PoolHeader(32, 12);
  Nav::CConcretePool pool(4, 256, header.data());
  Nav::CSectorRecord records[2] = {};
  records[0].id = 11;
  records[1].id = 12;
  Nav::CBaseSlot* freed = pool.GetSlot(0);
  Nav::CBaseSlot* released = pool.GetSlot(1);
  Nav::CBaseSlot* prefetched = pool.GetSlot(2);
  Nav::CBaseSlot* read = pool.GetSlot(3);
  freed->record = &records[0];
  // Both slots name sector 11, so only state and priority decide which one is found.
  released->record = &records[0];
  released->state = Nav::CBaseSlot::kReleased;
  EXPECT_EQ(released, pool.FindSlotBySector(11)) << "a released slot, not the freed one before it";
  EXPECT_EQ(nullptr, pool.FindSlotBySector(12));
  // A free slot with a priority above 0 counts again as holding its sector, and it comes before
  // the released one.
  freed->priority = 2;
  EXPECT_EQ(freed, pool.FindSlotBySector(11));
  EXPECT_EQ(released, pool.FindReleasedSlot());

  prefetched->state = read->state = Nav::CBaseSlot::kRead;
  prefetched->priority = 1;
  read->priority = 3;
  // 99 is no slot's index, so the check below proves that the search wrote it.
  uint32_t index = 99;
  EXPECT_EQ(read, pool.FindReadSlot(&index));
  EXPECT_EQ(3u, index);

  prefetched->state = read->state = Nav::CBaseSlot::kReading;
  // Only this slot's read has finished; the other must stay in the reading state.
  read->readDone = 1;
  PutPoolWord(read->GetBuffer(), 1);
  PutPoolWord(read->GetBuffer() + 4, 0);
  PutPoolWord(read->GetBuffer() + 8, 0x80000002u);
  pool.CompleteReads(false);
  EXPECT_EQ(Nav::CBaseSlot::kReading, prefetched->state);
  EXPECT_EQ(Nav::CBaseSlot::kRead, read->state);
  EXPECT_EQ(1u, read->borderNodeCount) << "the data was taken in";
}

TEST_F(SlotPoolTest, TheFreeShapedAsAnElementDestructorAndTheHostClock) {
  const int64_t before = WayfindTestHost::LiveBlocks();
  void* block = Nav::Allocate(16);
  EXPECT_EQ(before + 1, WayfindTestHost::LiveBlocks());
  // The second argument is no real address, so Free has to release the block without reading
  // through it.
  Nav::Free(block, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(before, WayfindTestHost::LiveBlocks());
  g_poolClock = 7.25f;
  EXPECT_EQ(7.25f, Nav::GetHostClock());
}

TEST_F(SlotPoolTest, TheBumpAllocatorStaysExhaustedAfterItsFirstFailure) {
  alignas(8) uint8_t buffer[100];
  Nav::CSimpleMemoryAllocator allocator(buffer, sizeof(buffer));
  void* block = nullptr;
  EXPECT_EQ(&allocator, allocator.Allocate(60, block));
  EXPECT_EQ(buffer, block);
  // The first block ends at 60, so 50 more cannot fit into 100 bytes.
  EXPECT_EQ(nullptr, allocator.Allocate(50, block));
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(nullptr, allocator.AllocateLocal(1)) << "the top went past the end with the failed request";
  Nav::CSimpleMemoryAllocator exact(buffer, sizeof(buffer));
  EXPECT_EQ(nullptr, exact.AllocateLocal(100)) << "the new top must stay below the end";
  // Blocks start pointer-aligned: a mesh keeps pointer tables in them.
  Nav::CSimpleMemoryAllocator aligned(buffer, sizeof(buffer));
  EXPECT_EQ(buffer, aligned.AllocateLocal(12));
  EXPECT_EQ(buffer + 16, aligned.AllocateLocal(1));
  // 24 + 75 = 99 is still below 100. Alignment applies where a block starts, not where it ends;
  // rounding the end up to 104 would make this request fail.
  EXPECT_EQ(buffer + 24, aligned.AllocateLocal(75));
  EXPECT_EQ(nullptr, aligned.AllocateLocal(1)) << "the top reached the end";
}

TEST_F(SlotPoolTest, TheMemoryReaderServesItsImageInOrder) {
  const char image[] = "abcdefgh";
  // The size of 8 leaves out the string's closing zero.
  Nav::CSimpleMemoryReader reader(image, 8);
  char out[8] = {};
  EXPECT_TRUE(reader.Open(nullptr));
  EXPECT_EQ(3u, reader.Read(nullptr, out, 3));
  EXPECT_EQ(0, std::memcmp(out, "abc", 3));
  EXPECT_EQ(4u, reader.Read(nullptr, out, 4));
  EXPECT_EQ(0, std::memcmp(out, "defg", 4));
  // Seven bytes are gone after reads of 3 and 4, so a request for 4 gets the single one left.
  EXPECT_EQ(1u, reader.Read(nullptr, out, 4)) << "never past the image";
  EXPECT_EQ('h', out[0]);
  // The reader reports size 0 and refuses Load although it holds 8 bytes; its content comes
  // through Read alone.
  EXPECT_EQ(0u, reader.GetSize(nullptr));
  EXPECT_FALSE(reader.Load(nullptr, nullptr));
}

}  // namespace
