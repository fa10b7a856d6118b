/*
 * Checks the four containers through both their results and their inner state: the cell chains of
 * the fixed-size list, the growth of the arrays, the bit layout of the packed array and the static
 * table of the string map. Running out of room is reported by a return value such as an end
 * iterator, -1 or false, with the earlier contents left in place. Several tests make the test host
 * refuse allocations for a while to reach those paths, and allow them again before checking.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/containers/bitarray.h"
#include "kernel/ai/wayfind/containers/stringmap.h"
#include "kernel/ai/wayfind/containers/varlist.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

using Nav::CVarList;

class ContainersTest : public WayfindKernelTest {};

// The list's chains agree with its count: head to tail through next, back
// through previous, count cells in use, and the free chain holds the rest.
template <class T>
void ExpectListConsistent(const CVarList<T>& list, const std::vector<T>& values) {
  std::vector<T> forward;
  const typename CVarList<T>::CCell* previous = nullptr;
  for (const typename CVarList<T>::CCell* cell = list.GetHead(); cell; cell = cell->next) {
    EXPECT_TRUE(cell->inUse);
    // Each cell must point back to the one just visited, and the head must point back to null. A
    // link mended in one direction only is caught here.
    EXPECT_EQ(previous, cell->previous);
    forward.push_back(cell->value);
    previous = cell;
  }
  EXPECT_EQ(previous, list.GetTail());
  EXPECT_EQ(values, forward);
  EXPECT_EQ(values.size(), list.GetCount());
  uint32_t inUse = 0;
  // Goes through the cells by storage index and not by chain, so a cell that was unlinked but left
  // marked as in use shows up as a wrong count.
  for (uint32_t i = 0; i < list.GetCapacity(); ++i) inUse += list.At(i).GetCell()->inUse ? 1 : 0;
  EXPECT_EQ(list.GetCount(), inUse);
}

TEST_F(ContainersTest, ListOfThreeRefusesAFourthAndReusesTheFreedCellAtTheTail) {
  CVarList<int> list(3);
  for (int v : {10, 20, 30}) EXPECT_FALSE(list.Insert(v).IsEnd());
  EXPECT_TRUE(list.IsFull());
  EXPECT_TRUE(list.Insert(40).IsEnd());
  ExpectListConsistent(list, {10, 20, 30});

  CVarList<int>::CIterator second = list.Find(20);
  // IndexOf gives the cell's place in storage, not its position in the chain. The two agree here
  // because the cells were handed out in order.
  const int32_t index = list.IndexOf(second);
  EXPECT_EQ(1, index);
  ASSERT_TRUE(list.Remove(second.GetCell()));
  // The iterator still points at the freed cell, whose storage belongs to the list, so the inUse
  // mark can be read and the second removal refused.
  EXPECT_FALSE(list.Remove(second.GetCell())) << "a free cell is not removed twice";
  EXPECT_FALSE(list.At(1).GetCell()->inUse);
  CVarList<int>::CIterator added = list.Insert(50);
  EXPECT_EQ(index, list.IndexOf(added)) << "the last freed cell is the first reused";
  EXPECT_EQ(list.GetTail(), added.GetCell());
  // The value 50 sits in storage cell 1, where 20 was, yet comes last in the chain: order follows
  // the links, not the storage.
  ExpectListConsistent(list, {10, 30, 50});
  EXPECT_TRUE(list.At(3).IsEnd());
}

TEST_F(ContainersTest, RemovingHeadTailAndTheOnlyElementKeepsTheChains) {
  CVarList<int> list(4);
  for (int v : {1, 2, 3, 4}) list.Insert(v);
  list.Remove(list.GetHead());
  ExpectListConsistent(list, {2, 3, 4});
  list.Remove(list.GetTail());
  ExpectListConsistent(list, {2, 3});
  // With a cell given, Insert places the new value in front of it. Here 9 goes before the tail 3,
  // and the tail stays the same.
  list.Insert(9, list.GetTail());
  ExpectListConsistent(list, {2, 9, 3});
  // Inserting before the head has to move the head pointer as well, as the new cell has nothing
  // before it.
  list.Insert(8, list.GetHead());
  ExpectListConsistent(list, {8, 2, 9, 3});
  while (list.GetHead()) list.Remove(list.GetHead());
  ExpectListConsistent(list, {});
  EXPECT_EQ(nullptr, list.GetTail());
  // After the list has been emptied one by one, an insert must set both head and tail again and
  // find its cell on the free chain.
  list.Insert(7);
  ExpectListConsistent(list, {7});
}

TEST_F(ContainersTest, AListWithoutCellsIsFullAndSafe) {
  {
    CVarList<int> empty(0);
    EXPECT_TRUE(empty.IsFull());
    EXPECT_TRUE(empty.Insert(1).IsEnd());
    EXPECT_TRUE(empty.At(0).IsEnd());
  }
  // The list's request for cells is refused. It still reports the capacity asked for, so callers
  // have to rely on HasCells or IsFull to learn that nothing can be stored.
  WayfindTestHost::RefuseAllocationsAfter(0);
  CVarList<int> refused(5);
  WayfindTestHost::AllowAllAllocations();
  EXPECT_FALSE(refused.HasCells());
  EXPECT_EQ(5u, refused.GetCapacity());
  EXPECT_TRUE(refused.IsFull());
  EXPECT_TRUE(refused.Insert(1).IsEnd());
  EXPECT_TRUE(refused.At(2).IsEnd());
  EXPECT_FALSE(refused.Remove(nullptr));
  // A size past 32 bits is refused, not wrapped.
  CVarList<int> huge(0xFFFFFFFFu);
  // Multiplying this count by the size of a cell does not fit 32 bits. A wrapped product would
  // allocate a small block for a list that believes it has billions of cells.
  EXPECT_FALSE(huge.HasCells());
}

TEST_F(ContainersTest, ArraysGrowTo4Then8Then16) {
  Nav::CArray<int> array;
  Nav::CStdArray<float> cells;
  // The first push makes room for 4 and each full array doubles: the 5th push gives 8 and the 9th
  // gives 16. PushBack returns the index of the new element.
  const struct {
    int pushes;
    uint32_t capacity;
  } steps[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}};
  int pushed = 0;
  for (const auto& step : steps) {
    while (pushed < step.pushes) {
      EXPECT_EQ(pushed, array.PushBack(pushed * 3));
      EXPECT_EQ(pushed, cells.PushBack(pushed * 0.5f));
      ++pushed;
    }
    EXPECT_EQ(step.capacity, array.GetCapacity()) << step.pushes;
    EXPECT_EQ(step.capacity, cells.GetCapacity()) << step.pushes;
  }
  // Each growth moves the contents to a larger block, so all values are read again at the end.
  for (int i = 0; i < pushed; ++i) {
    EXPECT_EQ(i * 3, array[i]);
    EXPECT_EQ(i * 0.5f, cells[i]);
  }
}

TEST_F(ContainersTest, ResizeByModeTable) {
  // Mode 0 makes the capacity exactly n, also when shrinking: 16 becomes 2. Mode 1 grows by
  // doubling until n fits, so 4 goes through 8 to 16 for n = 10, and keeps the capacity when n is
  // smaller. An empty array asked for 5 starts at 4 and ends at 8.
  const struct {
    uint32_t startCapacity;  // made with pushes
    uint32_t startCount;
    uint32_t n;
    int mode;
    uint32_t capacity;
    uint32_t count;
  } cases[] = {
      {4, 4, 10, 1, 16, 10}, {16, 10, 2, 0, 2, 2}, {4, 3, 2, 1, 4, 2},  {0, 0, 5, 1, 8, 5},
      {8, 5, 8, 1, 8, 8},    {4, 4, 3, 0, 3, 3},   {4, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    Nav::CArray<int> array;
    // Mode 0 sets the exact starting capacity. The following resize in mode 1 lowers the count to
    // startCount and leaves that capacity alone.
    if (c.startCapacity) array.Resize(c.startCapacity, 0);
    array.Resize(c.startCount, 1);
    for (uint32_t i = 0; i < c.startCount; ++i) array[i] = static_cast<int>(100 + i);
    ASSERT_TRUE(array.Resize(c.n, c.mode));
    EXPECT_EQ(c.capacity, array.GetCapacity()) << c.startCapacity << " " << c.n << " " << c.mode;
    EXPECT_EQ(c.count, array.GetCount()) << c.startCapacity << " " << c.n << " " << c.mode;
    // Elements present both before and after the resize must keep their values. Those added by
    // growing are not checked.
    for (uint32_t i = 0; i < c.count && i < c.startCount; ++i) EXPECT_EQ(static_cast<int>(100 + i), array[i]);
  }
}

TEST_F(ContainersTest, AnArrayThatCannotGrowStaysAsItWas) {
  Nav::CArray<int> array;
  for (int i = 0; i < 4; ++i) array.PushBack(i);
  WayfindTestHost::RefuseAllocationsAfter(0);
  // Four elements fill the capacity of 4, so this push needs a larger block. The old block must
  // not be given up until the new one has been obtained.
  EXPECT_EQ(-1, array.PushBack(4));
  EXPECT_FALSE(array.Resize(100, 1));
  WayfindTestHost::AllowAllAllocations();
  EXPECT_EQ(4u, array.GetCount());
  EXPECT_EQ(4u, array.GetCapacity());
  EXPECT_EQ(3, array[3]);
}

TEST_F(ContainersTest, BitArrayMirrorsValueBitsInTheirFieldAndKeepsThemWhenGrown) {
  Nav::CBitArray bits(3);
  ASSERT_TRUE(bits.Resize(3));
  bits.Set(0, 1);
  // Three elements of 3 bits take 9 bits, so a second byte is needed for the last one.
  ASSERT_EQ(2u, bits.GetByteCount());
  EXPECT_EQ(0x04, bits.GetData()[0] & 0x07) << "1 alone in element 0 sets bit position 2";
  bits.Set(0, 5);
  bits.Set(1, 2);
  bits.Set(2, 7);
  // Traced by element: 5 reads the same mirrored and gives 0x05 in bits 0 to 2; 2 sets bit 4,
  // 0x10; 7 fills bits 6 to 8, of which 0xC0 falls in this byte. Together they make 0xD5, and bit
  // 8 is the lowest bit of the next byte.
  EXPECT_EQ(0xD5, bits.GetData()[0]);
  EXPECT_EQ(0x01, bits.GetData()[1] & 0x01);
  ASSERT_TRUE(bits.Resize(9));
  EXPECT_EQ(9u, bits.GetCount());
  EXPECT_EQ(5u, bits.Get(0));
  EXPECT_EQ(2u, bits.Get(1));
  EXPECT_EQ(7u, bits.Get(2));
  for (uint32_t i = 3; i < 9; ++i) EXPECT_TRUE(bits.Set(i, i & 7));
  for (uint32_t i = 3; i < 9; ++i) EXPECT_EQ(i & 7, bits.Get(i));
}

TEST_F(ContainersTest, BitArrayChecksIndexesAgainstItsStorage) {
  Nav::CBitArray bits(5);
  EXPECT_FALSE(bits.Set(0, 1)) << "no storage yet";
  EXPECT_EQ(0u, bits.Get(0));
  ASSERT_TRUE(bits.Resize(3));  // 15 bits: 2 bytes
  EXPECT_TRUE(bits.Set(2, 31));
  EXPECT_FALSE(bits.Set(3, 31)) << "element 3 would need bits 15-19";
  EXPECT_EQ(0u, bits.Get(3));
  // The end of this element would be at 5 times 0xFFFFFFFF plus 5 bits, which wraps to exactly 0
  // in 32 bits and would pass a plain comparison with the storage size.
  EXPECT_FALSE(bits.Set(0xFFFFFFFFu, 1));
  // A smaller resize changes nothing.
  ASSERT_TRUE(bits.Resize(1));
  EXPECT_EQ(3u, bits.GetCount());
  EXPECT_EQ(31u, bits.Get(2));
  // At 32 bits an element is as wide as the value itself, the edge where a mask built by shifting
  // 1 by the width would go wrong.
  Nav::CBitArray wide(32);
  ASSERT_TRUE(wide.Resize(2));
  EXPECT_TRUE(wide.Set(1, 0xDEADBEEFu));
  EXPECT_EQ(0xDEADBEEFu, wide.Get(1));
}

// Declared but not defined: it serves purely as a template argument that gives this test a map
// type, and so static state, of its own.
struct TestMapClass;
typedef int (*TestMapFunction)();
typedef Nav::CStringMap<TestMapFunction, 16, TestMapClass> TestMap;
int StringMapOne() { return 1; }
int StringMapTwo() { return 2; }

TEST_F(ContainersTest, StringMapHoldsSixteenReplacesByExactNameAndFlagsTheSeventeenth) {
  // Entries and names are static so that they outlive the test body, and whatever the map keeps of
  // them stays valid.
  static TestMap::CEntry entries[17];
  static char names[17][16];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(names[i], sizeof(names[i]), "f%02d", i);
    entries[i].Register(names[i], StringMapOne);
    EXPECT_EQ(i, entries[i].GetIndex());
  }
  EXPECT_FALSE(TestMap::HasOverflowed());
  entries[16].Register("f99", StringMapTwo);
  EXPECT_EQ(-1, entries[16].GetIndex());
  EXPECT_TRUE(TestMap::HasOverflowed());
  EXPECT_EQ(nullptr, TestMap::Find("f99"));
  EXPECT_EQ(16, TestMap::GetCount());
  // A known name takes over the existing slot, 3 here, so this works although the map is full and
  // has overflowed.
  static TestMap::CEntry replacement("f03", StringMapTwo);
  EXPECT_EQ(3, replacement.GetIndex());
  EXPECT_EQ(StringMapTwo, TestMap::Find("f03"));
  EXPECT_EQ(nullptr, TestMap::Find("F03"));
  EXPECT_EQ(nullptr, TestMap::Find(nullptr));
  // The map's state is static and shared by everything using this map type, so it is emptied here
  // for a later run in the same process.
  TestMap::Reset();
  EXPECT_EQ(0, TestMap::GetCount());
  EXPECT_FALSE(TestMap::HasOverflowed());
}

}  // namespace
