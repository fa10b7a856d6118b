// The relocatable storage policy of vec: elements behind a handle of the
// defragmenting heap, re-read through the handle entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/vec.h"
#include "tests/support/logcapture.h"

namespace {

typedef vec<uint64_t, VecIndirectPtr> Cells;

// A small defragmenting heap registered in the process-wide manager under
// ALLOCATOR_DEFRAGMENTING for the duration of a test.
class VecIndirectTest : public ::testing::Test {
protected:
  VecIndirectTest() : m_heap(false), m_handles(&m_heap, 64, false) {}
  void SetUp() override {
    ASSERT_EQ(MemoryManager::Get().GetAllocator(ALLOCATOR_DEFRAGMENTING), nullptr);
    ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&m_heap, ALLOCATOR_DEFRAGMENTING, "ALLOCATOR_DEFRAGMENTING",
                                                       64 * 1024));
  }
  void TearDown() override { MemoryManager::Get().UnregisterAllocator(ALLOCATOR_DEFRAGMENTING); }

  static std::vector<uint64_t> Values(const Cells& cells) {
    return std::vector<uint64_t>(cells.Data(), cells.Data() + cells.Count());
  }
  static void Fill(Cells& cells, std::initializer_list<uint64_t> values) {
    ASSERT_TRUE(cells.Resize(static_cast<int>(values.size())));
    int i = 0;
    for (uint64_t value : values) cells[i++] = value;
  }

  BestFitSubAllocator m_heap;
  DefragmentingAllocator m_handles;
};

TEST_F(VecIndirectTest, StorageLivesBehindAHandleAndGrowsByTheSharedRules) {
  const int32_t freeBefore = m_handles.GetFreeCount();
  {
    Cells cells(65, ALLOCATOR_DEFRAGMENTING);
    EXPECT_EQ(cells.GetEntry(), nullptr);
    EXPECT_EQ(cells.Data(), nullptr);
    EXPECT_EQ(cells.GetCountWord(), 65u << 24);
    EXPECT_EQ(cells.GetAllocatorId(), ALLOCATOR_DEFRAGMENTING);
    EXPECT_TRUE(cells.OwnsStorage());

    ASSERT_TRUE(cells.Reserve(3));
    EXPECT_EQ(cells.Capacity(), 3);
    ASSERT_NE(cells.GetEntry(), nullptr);
    EXPECT_TRUE(m_handles.ContainsEntry(cells.GetEntry()));
    EXPECT_TRUE(cells.GetEntry()->IsRawCopyAllowed());
    EXPECT_EQ(cells.GetEntry()->GetSize(), 24);
    EXPECT_EQ(m_handles.GetFreeCount(), freeBefore - 1);

    Fill(cells, {1, 2, 3});
    ASSERT_TRUE(cells.Grow(4));  // 4 + 4/2
    EXPECT_EQ(cells.Capacity(), 6);
    ASSERT_TRUE(cells.InsertGap(1, 2));
    EXPECT_EQ(Values(cells), (std::vector<uint64_t>{1, 0, 0, 2, 3}));
    ASSERT_TRUE(cells.InsertGap(5, 2));  // at the end: grows by half of 7
    EXPECT_EQ(cells.Capacity(), 10);
    EXPECT_EQ(Values(cells), (std::vector<uint64_t>{1, 0, 0, 2, 3, 0, 0}));
    cells.EraseRange(0, 3);
    EXPECT_EQ(Values(cells), (std::vector<uint64_t>{2, 3, 0, 0}));
    cells.EraseRange(3, 2);  // beyond the end: nothing
    EXPECT_FALSE(cells.InsertGap(9, 1));
    EXPECT_FALSE(cells.Resize(-1));
    EXPECT_EQ(cells.Count(), 4);
    ASSERT_TRUE(cells.ShrinkToFit());
    EXPECT_EQ(cells.Capacity(), 4);
    EXPECT_EQ(Values(cells), (std::vector<uint64_t>{2, 3, 0, 0}));
    cells.Clear();
    ASSERT_TRUE(cells.ShrinkToFit());
    EXPECT_EQ(cells.GetEntry(), nullptr);  // the handle went back
    EXPECT_EQ(m_handles.GetFreeCount(), freeBefore);
    Fill(cells, {9});
    EXPECT_FALSE(cells.AllocationFailed());
  }
  EXPECT_EQ(m_handles.GetFreeCount(), freeBefore);  // the destructor freed it
}

TEST_F(VecIndirectTest, ElementsFollowTheirBlockWhenItMoves) {
  Cells first(65, ALLOCATOR_DEFRAGMENTING);
  Cells second(65, ALLOCATOR_DEFRAGMENTING);
  Fill(first, {5, 6, 7, 8});
  Fill(second, {40, 41});
  const uint64_t* before = second.Data();
  first.FreeStorage();  // a gap below the second block
  m_handles.Defragment();
  EXPECT_NE(second.Data(), before);
  EXPECT_EQ(Values(second), (std::vector<uint64_t>{40, 41}));
  ASSERT_TRUE(second.Reserve(100));  // reallocation through the moved handle
  EXPECT_EQ(Values(second), (std::vector<uint64_t>{40, 41}));
}

// Exact capacities over a block that grows by half: a run of pushes one
// element apart reallocates only when the block is full, and the spare room
// goes back when the vector is shrunk to fit.
TEST_F(VecIndirectTest, ExactCapacitiesOverAGrowingBlock) {
  Cells cells(65, ALLOCATOR_DEFRAGMENTING);
  int reallocations = 0;
  int32_t blockBytes = 0;
  for (int n = 1; n <= 1000; ++n) {
    const uint64_t value = static_cast<uint64_t>(n) * 3;
    if (!cells.AppendWithinBlock(&value, 1)) {
      ASSERT_TRUE(cells.ReserveInGrowingBlock(n));
      ASSERT_TRUE(cells.ExtendWithinCapacity(n));
      cells[n - 1] = value;
    }
    ASSERT_EQ(cells.Capacity(), n);
    ASSERT_GE(cells.GetEntry()->GetSize(), n * 8);
    if (cells.GetEntry()->GetSize() != blockBytes) ++reallocations;
    blockBytes = cells.GetEntry()->GetSize();
  }
  EXPECT_LE(reallocations, 20);  // 1, 3, 6, 10, 16, ... (m + m/2): 15 for 1,000
  EXPECT_EQ(cells.Count(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(cells[i], static_cast<uint64_t>(i + 1) * 3);

  // Reserve and Resize take the spare room exactly; a smaller request than
  // the capacity changes nothing; ExtendWithinCapacity stays inside it.
  ASSERT_GT(blockBytes, 1001 * 8);
  ASSERT_TRUE(cells.Resize(1001));
  EXPECT_EQ(cells.Capacity(), 1001);
  EXPECT_EQ(cells.GetEntry()->GetSize(), blockBytes);
  EXPECT_EQ(cells[1000], 0u);
  EXPECT_FALSE(cells.ExtendWithinCapacity(1002));
  EXPECT_FALSE(cells.ExtendWithinCapacity(1000));
  EXPECT_EQ(cells.Count(), 1001);

  ASSERT_TRUE(cells.ShrinkToFit());
  EXPECT_EQ(cells.Capacity(), 1001);
  EXPECT_EQ(cells.GetEntry()->GetSize(), 1001 * 8);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(cells[i], static_cast<uint64_t>(i + 1) * 3);
}

TEST_F(VecIndirectTest, AnAllocatorWithoutHandlesFailsAndKeepsTheVector) {
  Cells cells(65, ALLOCATOR_WAYFIND);
  LogCapture log;
  EXPECT_FALSE(cells.Reserve(2));
  EXPECT_TRUE(cells.AllocationFailed());
  EXPECT_EQ(cells.Capacity(), 0);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(cells.Reserve(Cells::kMaxCount + 1));
}

}  // namespace

// The one-element append is the general one's shortcut: from every starting
// shape (no storage, spare capacity, spare block behind an exact capacity,
// a full block) both give the same answer, count, capacity, block and
// elements, push after push.
TEST_F(VecIndirectTest, AppendingOneElementMatchesTheGeneralAppend) {
  struct Shape {
    const char* name;
    void (*prepare)(Cells&);
    int appends;  // the pushes the block takes before growing
  };
  const Shape shapes[] = {
      {"no storage", [](Cells&) {}, 0},
      {"spare capacity", [](Cells& cells) { ASSERT_TRUE(cells.Reserve(5)); }, 5},
      {"spare block", [](Cells& cells) { ASSERT_TRUE(cells.ReserveInGrowingBlock(4)); }, 6},
      {"full block",
       [](Cells& cells) {
         ASSERT_TRUE(cells.Reserve(2));
         ASSERT_TRUE(cells.ExtendWithinCapacity(2));
       },
       0},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Cells general(65, ALLOCATOR_DEFRAGMENTING);
    Cells single(65, ALLOCATOR_DEFRAGMENTING);
    shape.prepare(general);
    shape.prepare(single);
    int appended = 0;
    for (uint64_t value = 1; value <= 12; ++value) {
      const bool expected = general.AppendWithinBlock(&value, 1);
      ASSERT_EQ(single.AppendOneWithinBlock(value), expected) << "push " << value;
      appended += expected ? 1 : 0;
      ASSERT_EQ(single.GetCountWord(), general.GetCountWord());
      ASSERT_EQ(single.GetCapacityWord(), general.GetCapacityWord());
      ASSERT_EQ(single.GetEntry() ? single.GetEntry()->GetSize() : 0,
                general.GetEntry() ? general.GetEntry()->GetSize() : 0);
      ASSERT_EQ(Values(single), Values(general));
    }
    EXPECT_EQ(appended, shape.appends);
  }
}
