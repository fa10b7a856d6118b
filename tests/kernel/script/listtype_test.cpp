/*
 * Runs the list type of the script system by resolving types from names such as "list(integer)"
 * and executing operators on frames, small arrays of cells. In a frame the result cells come first
 * and share their place with the arguments, and the list itself sits last. A list cell refers to a
 * storage record, so a cell copied into a frame still changes the original list. Growth, element
 * copying, text and stream forms, and refusal of bad input are compared with exact values. Lists
 * registered with the fixture are destroyed after the test; the others are destroyed by hand.
 */
#include "kernel/script/interface/listtype.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/stringtype.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/strutils.h"
#include "tests/kernel/script/scripttypestest.h"
#include "tests/support/logcapture.h"

namespace {

// Resolves three element shapes that stress different paths (plain cell, heap text, several cells)
// and owns the values the tests create. Tests read lists through their cells and leave destruction
// to the fixture once a value is registered.
class ListTypeTest : public ScriptTypesTest {
protected:
  // The casts are unchecked, so each name here has to resolve to a list type.
  void SetUp() override {
    ScriptTypesTest::SetUp();
    m_integers = static_cast<ListType*>(Resolve("list(integer)"));
    m_strings = static_cast<ListType*>(Resolve("list(string)"));
    m_vectors = static_cast<ListType*>(Resolve("list(vector)"));
  }
  // Each value is destroyed with the type it was registered under, since the type decides how its
  // elements are freed.
  void TearDown() override {
    for (auto& owned : m_owned) owned.first->DestroyValue(&owned.second);
  }

  // A new list destroyed in TearDown.
  ValueCell* NewList(const ListType* type) {
    // Registered as a zero cell first and initialised in place, so the address handed out is the
    // one TearDown destroys.
    m_owned.push_back({type, 0});
    type->InitValue(&m_owned.back().second);
    EXPECT_NE(ListType::GetStorage(&m_owned.back().second), nullptr);
    return &m_owned.back().second;
  }
  // Takes over a value made elsewhere, such as an operator result or a stream read. The caller's
  // own cell remains a usable alias of the same record, but it must not be destroyed or registered
  // a second time.
  ValueCell* Own(const DataType* type, ValueCell cell) {
    m_owned.push_back({type, cell});
    return &m_owned.back().second;
  }
  // The element goes in cell 0 and the list in cell 1. Only the reference is copied into the
  // frame, so the push shows up in the caller's list.
  void PushInteger(ValueCell* list, int32_t value) {
    std::vector<ValueCell> frame(2);
    SetCellInt(&frame[0], value);
    frame[1] = *list;
    Run(m_integers, "push_back(integer)", frame);
  }
  // A null text is accepted as well and becomes a null element; the stream test relies on this.
  void PushText(ValueCell* list, const char* text) {
    std::vector<ValueCell> frame(2);
    SetCellText(&frame[0], text);  // push_back copies heap elements
    frame[1] = *list;
    Run(m_strings, "push_back(string)", frame);
  }
  std::vector<int32_t> Integers(const ValueCell* list) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < m_integers->GetSize(list); ++i) values.push_back(GetCellInt(m_integers->GetElement(list, i)));
    return values;
  }
  // Builds the list by single pushes, so it starts with a capacity equal to its count.
  ValueCell* IntegerList(std::initializer_list<int32_t> values) {
    ValueCell* list = NewList(m_integers);
    for (int32_t value : values) PushInteger(list, value);
    return list;
  }

  // Elements of one plain cell, where copying the cell copies the value.
  ListType* m_integers = nullptr;
  // Elements of one cell that refers to heap text, so pushes, overwrites and shrinking also have
  // to copy or free.
  ListType* m_strings = nullptr;
  // Elements of three cells, which makes the element count differ from the cell count.
  ListType* m_vectors = nullptr;
  // NewList and Own return pointers into this container. Appending to a deque leaves references to
  // its elements valid, whereas a vector could move them while a test still holds one.
  std::deque<std::pair<const DataType*, ValueCell>> m_owned;  // stable addresses
};

TEST_F(ListTypeTest, TypesAreNamedAfterTheirElementsAndKeepTheLayout) {
  EXPECT_STREQ(m_integers->GetName().CStr(), "list(integer)");
  // A list value takes one cell whatever its element type, because the cell refers to the record.
  // The three cells of a vector count only towards the element width.
  EXPECT_EQ(m_integers->GetKind(), DATATYPE_LIST);
  EXPECT_EQ(m_integers->GetCellCount(), 1);
  EXPECT_EQ(m_integers->GetStorageClass(), STORAGE_HEAP);
  EXPECT_TRUE(m_integers->HoldsHeapValues());
  EXPECT_EQ(m_vectors->GetElementCellCount(), 3);
  // UsesKind answers for the list itself as well as for its element type.
  EXPECT_TRUE(m_strings->UsesKind(DATATYPE_STRING));
  EXPECT_TRUE(m_strings->UsesKind(DATATYPE_LIST));
  EXPECT_FALSE(m_strings->UsesKind(DATATYPE_ENTITY));

  // The record is a relocatable vec of category 65 ('A'); its cells sit
  // behind a handle of the defragmenting heap.
  ValueCell* list = IntegerList({4});
  const ListStorage* storage = ListType::GetStorage(list);
  EXPECT_EQ(storage->GetMemoryCategory(), 65);
  // The top byte of the count word carries the category, so 65 reads back as 0x41 after the shift
  // by 24.
  EXPECT_EQ(storage->GetCountWord() >> 24, static_cast<uint32_t>('A'));
  EXPECT_EQ(storage->GetAllocatorId(), ALLOCATOR_DEFRAGMENTING);
  EXPECT_TRUE(GetDefragmenter()->ContainsEntry(storage->GetEntry()));
  // Record and cells come from different allocators: the record from the pool for list structs,
  // the cells from the defragmenting heap, where they may move.
  EXPECT_EQ(MemoryManager::Get().FindAllocator(storage), MemoryManager::Get().GetAllocator(ALLOCATOR_LISTTYPE_STRUCTS));
}

// Pins the position and exact spelling of each operator. Parameter types are part of the
// signature, so push_back(integer) is found on an integer list but not on a vector list. Different
// case, a trailing blank or a missing bracket also fail the lookup.
TEST_F(ListTypeTest, OperatorTableIndexByIndex) {
  struct Case {
    const ListType* type;
    const char* signature;
    int32_t index;
    const DataType* result;
    // 0 only in the rows where + is found; the other operators and the failed lookups give 1.
    int32_t flag;
  };
  const Case cases[] = {
      {m_integers, "+(list(integer))", 0, m_integers, 0},
      {m_integers, "==(list(integer))", 1, g_truthType, 1},
      {m_integers, "!=(list(integer))", 2, g_truthType, 1},
      {m_integers, "clear", 3, g_nothingType, 1},
      {m_integers, "erase(integer)", 4, g_nothingType, 1},
      {m_integers, "size", 5, g_integerType, 1},
      {m_integers, "count(integer)", 6, g_integerType, 1},
      {m_integers, "index(integer)", 7, g_integerType, 1},
      {m_integers, "rindex(integer)", 8, g_integerType, 1},
      {m_integers, "push_back(integer)", 9, g_nothingType, 1},
      {m_integers, "[](integer)", 10, g_integerType, 1},
      {m_integers, "[](integer,integer)", 11, g_nothingType, 1},
      {m_integers, "insert(integer,integer)", 12, g_nothingType, 1},
      {m_integers, "resize(integer)", 13, g_nothingType, 1},
      {m_vectors, "+(list(vector))", 0, m_vectors, 0},
      {m_vectors, "push_back(vector)", 9, g_nothingType, 1},
      {m_vectors, "[](integer)", 10, g_vectorType, 1},
      {m_vectors, "[](integer,vector)", 11, g_nothingType, 1},
      {m_vectors, "index(vector)", 7, g_integerType, 1},
      {m_vectors, "push_back(integer)", -1, nullptr, 1},
      {m_vectors, "+(list(integer))", -1, nullptr, 1},
      {m_integers, "Size", -1, nullptr, 1},
      {m_integers, "size ", -1, nullptr, 1},
      {m_integers, "push_back(integer", -1, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    const Found found = Find(c.type, c.signature);
    EXPECT_EQ(found.index, c.index);
    EXPECT_EQ(found.flag, c.flag);
    // On failure the result type is left alone.
    EXPECT_EQ(found.result, c.index >= 0 ? c.result : nullptr);
  }
}

TEST_F(ListTypeTest, ElementOperatorsOnIntegers) {
  ValueCell* list = IntegerList({3, 5, 3, 9});
  struct Case {
    const char* signature;
    int32_t argument;
    int32_t expected;
  } const cases[] = {
      {"count(integer)", 3, 2}, {"count(integer)", 4, 0}, {"index(integer)", 3, 0}, {"index(integer)", 9, 3},
      {"index(integer)", 7, -1}, {"rindex(integer)", 3, 2}, {"rindex(integer)", 7, -1}, {"[](integer)", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    std::vector<ValueCell> frame(3);
    // Fills the result cell with a value no case expects, so an operator that writes nothing
    // cannot pass. Zero or -1 would not do, as both are valid answers here.
    SetCellInt(&frame[0], -77);
    SetCellInt(&frame[1], c.argument);
    frame[2] = *list;
    Run(m_integers, c.signature, frame);
    EXPECT_EQ(GetCellInt(&frame[0]), c.expected);
  }
  std::vector<ValueCell> frame(2);
  // Without arguments the list directly follows the result cell.
  frame[1] = *list;
  Run(m_integers, "size", frame);
  EXPECT_EQ(GetCellInt(&frame[0]), 4);

  // [](integer,integer), insert, erase, resize, clear.
  std::vector<ValueCell> set = {0, 0, *list};
  // Index first, then value: element 2 becomes 42, turning 3, 5, 3, 9 into 3, 5, 42, 9.
  SetCellInt(&set[0], 2);
  SetCellInt(&set[1], 42);
  Run(m_integers, "[](integer,integer)", set);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{3, 5, 42, 9}));
  std::vector<ValueCell> insert = {0, 0, *list};
  // Inserting the value 1 at index 0 shifts the four existing elements up by one.
  SetCellInt(&insert[0], 0);
  SetCellInt(&insert[1], 1);
  Run(m_integers, "insert(integer,integer)", insert);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 3, 5, 42, 9}));
  SetCellInt(&insert[0], 5);  // index = size: nothing
  Run(m_integers, "insert(integer,integer)", insert);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 3, 5, 42, 9}));
  std::vector<ValueCell> erase = {0, *list};
  // Removes the 3 at index 1 and closes the gap.
  SetCellInt(&erase[0], 1);
  Run(m_integers, "erase(integer)", erase);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 5, 42, 9}));
  EXPECT_EQ(ListType::GetStorage(list)->Capacity(), 4);  // shrunk to the count
  std::vector<ValueCell> resize = {0, *list};
  // Growing from 4 to 6 appends zeroed elements, and the cut to 2 below keeps the front ones.
  SetCellInt(&resize[0], 6);
  Run(m_integers, "resize(integer)", resize);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 5, 42, 9, 0, 0}));
  SetCellInt(&resize[0], 2);
  Run(m_integers, "resize(integer)", resize);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 5}));
  // Clearing frees the block but keeps the record, which is why the storage can still be queried
  // afterwards.
  std::vector<ValueCell> clear = {*list};
  Run(m_integers, "clear", clear);
  EXPECT_EQ(m_integers->GetSize(list), 0);
  EXPECT_EQ(ListType::GetStorage(list)->Capacity(), 0);
  EXPECT_EQ(ListType::GetStorage(list)->GetEntry(), nullptr);  // storage released
}

// The reported capacity follows the count, 0, 1, 2, even where the block behind it has room for
// more.
TEST_F(ListTypeTest, PushBackGrowsTheCapacityExactly) {
  ValueCell* list = NewList(m_integers);
  EXPECT_EQ(ListType::GetStorage(list)->Capacity(), 0);
  PushInteger(list, 7);
  EXPECT_EQ(ListType::GetStorage(list)->Capacity(), 1);
  PushInteger(list, 8);
  EXPECT_EQ(ListType::GetStorage(list)->Capacity(), 2);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{7, 8}));
}

// The capacity a push leaves is exact, but the block behind it grows by
// half: a thousand pushes reallocate a handful of times, plain and
// heap-holding elements alike, and keep their order and category.
TEST_F(ListTypeTest, PushBacksReallocateOnlyWhenTheBlockIsFull) {
  ValueCell* integers = NewList(m_integers);
  ValueCell* strings = NewList(m_strings);
  // Index 0 tracks the integer list and index 1 the string list, both here and in the byte sizes.
  int reallocations[2] = {0, 0};
  int32_t bytes[2] = {0, 0};
  for (int i = 0; i < 1000; ++i) {
    PushInteger(integers, i);
    // The temporary string lives until the call returns, which is enough because the push copies
    // the text.
    PushText(strings, std::to_string(i).c_str());
    ValueCell* lists[2] = {integers, strings};
    for (int l = 0; l < 2; ++l) {
      const ListStorage* storage = ListType::GetStorage(lists[l]);
      ASSERT_EQ(storage->Capacity(), i + 1);
      // A reallocation is recognised by a changed block size. The sizes start at 0, so the first
      // allocation counts too.
      if (storage->GetEntry()->GetSize() != bytes[l]) ++reallocations[l];
      bytes[l] = storage->GetEntry()->GetSize();
    }
  }
  // Growing to m + m/2 when m elements no longer fit gives blocks of 1, 3, 6, 10, 16, 25 and so on
  // up to 1063 cells. That is 15 allocations for 1000 pushes, so 20 leaves some slack while growth
  // by one element would fail clearly.
  EXPECT_LE(reallocations[0], 20);
  EXPECT_LE(reallocations[1], 20);
  EXPECT_EQ(ListType::GetStorage(integers)->GetMemoryCategory(), kListMemoryCategory);
  std::vector<int32_t> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[i] = i;
  EXPECT_EQ(Integers(integers), expected);
  EXPECT_EQ(m_strings->GetSize(strings), 1000);
  EXPECT_STREQ(GetCellText(m_strings->GetElement(strings, 999)), "999");

  // Erasing shrinks the block to the count again.
  std::vector<ValueCell> erase = {0, *integers};
  // The zero in the frame is the index, so the first element goes. The block drops to exactly 999
  // cells and loses its spare room.
  Run(m_integers, "erase(integer)", erase);
  EXPECT_EQ(ListType::GetStorage(integers)->GetEntry()->GetSize(), 999 * static_cast<int32_t>(sizeof(ValueCell)));
}

// Game modules append through their list views without the operator call;
// the lists they build are the operator's, push after push: plain and
// heap-holding one-cell elements, elements of several cells, the same exact
// capacity over the same growing block, texts copied in.
TEST_F(ListTypeTest, ListViewPushesMatchTheOperator) {
  // The views must find the very type objects the fixture resolved; otherwise the comparisons
  // below would set different types side by side.
  ASSERT_EQ(ScriptList<int32_t>::Type(), m_integers);
  ASSERT_EQ(ScriptList<ScriptText>::Type(), m_strings);
  ASSERT_EQ(ScriptList<Vector>::Type(), m_vectors);
  // First index is the element type; in the second, 0 is filled by the operator and 1 by the view.
  ValueCell* lists[3][2];
  const ListType* types[3] = {m_integers, m_strings, m_vectors};
  for (int t = 0; t < 3; ++t) {
    lists[t][0] = NewList(types[t]);
    lists[t][1] = NewList(types[t]);
  }
  for (int i = 0; i < 40; ++i) {
    char text[16];
    std::snprintf(text, sizeof(text), "t%d", i);
    // The three components differ for nearly all pushes, so swapped or dropped cells show up in
    // the comparison.
    const Vector point(static_cast<float>(i), 0.5f, -static_cast<float>(i));
    PushInteger(lists[0][0], i * 3);
    ScriptList<int32_t>(ListType::GetStorage(lists[0][1])).PushBack(i * 3);
    PushText(lists[1][0], text);
    ScriptList<ScriptText>(ListType::GetStorage(lists[1][1])).PushBack(ScriptText(text));
    // Three cells for the vector, then the list.
    std::vector<ValueCell> frame(4);
    CellTraits<Vector>::Write(frame.data(), point);
    frame[3] = *lists[2][0];
    Run(m_vectors, "push_back(vector)", frame);
    ScriptList<Vector>(ListType::GetStorage(lists[2][1])).PushBack(point);
    std::memset(text, 'x', sizeof(text) - 1);  // the lists hold copies
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(types[t]->GetName().CStr());
      const ListStorage* byOperator = ListType::GetStorage(lists[t][0]);
      const ListStorage* byView = ListType::GetStorage(lists[t][1]);
      ASSERT_EQ(byView->GetCountWord(), byOperator->GetCountWord()) << "push " << i;
      ASSERT_EQ(byView->GetCapacityWord(), byOperator->GetCapacityWord()) << "push " << i;
      // Capacity counts cells, not elements: after push i a vector list holds (i + 1) * 3,
      // reaching 120 after the fortieth.
      ASSERT_EQ(byView->Capacity(), (i + 1) * types[t]->GetElementCellCount());
      ASSERT_EQ(byView->GetEntry()->GetSize(), byOperator->GetEntry()->GetSize()) << "push " << i;
      // Compares by content, since the two lists own separate blocks and separate texts.
      ASSERT_FALSE(types[t]->NotEqual(lists[t][0], lists[t][1])) << "push " << i;
    }
  }
  EXPECT_EQ(Integers(lists[0][1])[39], 117);
  EXPECT_STREQ(GetCellText(m_strings->GetElement(lists[1][1], 39)), "t39");
  EXPECT_EQ(CellTraits<Vector>::Read(m_vectors->GetElement(lists[2][1], 39)).x, 39.0f);
  ScriptList<int32_t>().PushBack(5);  // a null list: nothing happens
}

// The list view puts a plain one-cell element straight into the block while
// the block has room, and goes through the list type when it must grow.
// From every starting shape (no storage yet, spare capacity, a block the
// defragmenter has just moved), push after push, the view leaves what the
// operator leaves and what the growth rule says: capacity max(capacity,
// count), a block that grows to m + m/2 only when m elements no longer fit,
// the elements in order at the block's current address.
template <typename E>
void CheckViewPushesAcrossTheBlock(const ListType* type, E (*value)(int)) {
  ASSERT_EQ(ScriptList<E>::Type(), type);
  // One starting state for both lists. The reserved size also seeds the expected capacity and
  // block size further down.
  struct Shape {
    const char* name;
    int reserve;  // capacity reserved before the pushes
    bool move;    // the block moves after three pushes
  };
  const Shape shapes[] = {{"no storage", 0, false}, {"spare capacity", 5, false}, {"moved block", 0, true}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // For the move: a compacted heap, then a block below the lists' blocks
    // that is freed after their first pushes.
    ValueCell gap = 0;
    if (shape.move) {
      // Compacting first, before the gap block is allocated, closes older holes so that the one
      // freed later is what the defragmenter has to fill.
      GetDefragmenter()->Defragment();
      type->InitValue(&gap);
      ASSERT_TRUE(ListType::GetStorage(&gap)->Reserve(64));
    }
    ValueCell byView = 0;
    ValueCell byOperator = 0;
    type->InitValue(&byView);
    type->InitValue(&byOperator);
    ListStorage* view = ListType::GetStorage(&byView);
    ListStorage* oper = ListType::GetStorage(&byOperator);
    // Reserving 0 has to succeed too, as two of the shapes start without storage.
    ASSERT_TRUE(view->Reserve(shape.reserve));
    ASSERT_TRUE(oper->Reserve(shape.reserve));
    // The expected state is computed here independently of the lists: capacity and block in
    // elements, which equal cells for these types, and a count of pushes taken by each path.
    int capacity = shape.reserve;
    int block = shape.reserve;
    int inBlock = 0;
    int grown = 0;
    // An ASSERT inside the lambda leaves only the lambda, so the loop that calls it has to look
    // for a fatal failure itself.
    const auto push = [&](int i) {
      ValueCell frame[2] = {0, byOperator};
      CellTraits<E>::Write(&frame[0], value(i));
      type->ExecuteOperator(ListType::OP_PUSHBACK, frame);
      ScriptList<E>(view).PushBack(value(i));
      // With nothing reserved, pushes 1, 2, 4, 7 and 11 grow the block to 1, 3, 6, 10 and 16. With
      // 5 reserved the sixth push grows it to 9 and the tenth to 15.
      if (i + 1 > block) {
        block = (i + 1) + (i + 1) / 2;
        ++grown;
      } else {
        ++inBlock;
      }
      if (i + 1 > capacity) capacity = i + 1;
      ASSERT_EQ(view->Count(), i + 1) << "push " << i;
      ASSERT_EQ(view->Capacity(), capacity) << "push " << i;
      ASSERT_EQ(view->GetEntry()->GetSize(), block * static_cast<int32_t>(sizeof(ValueCell))) << "push " << i;
      // The raw words are compared as well, so the view must also keep the category stored in the
      // top byte of the count word.
      ASSERT_EQ(view->GetCountWord(), oper->GetCountWord()) << "push " << i;
      ASSERT_EQ(view->GetCapacityWord(), oper->GetCapacityWord()) << "push " << i;
      ASSERT_EQ(view->GetEntry()->GetSize(), oper->GetEntry()->GetSize()) << "push " << i;
    };
    int i = 0;
    if (shape.move) {
      for (; i < 3; ++i) push(i);
      // Frees the 64-cell block below the lists, leaving a hole that the next defragmentation
      // closes by moving their blocks.
      type->DestroyValue(&gap);
      const void* address = view->GetEntry()->GetAddress();
      GetDefragmenter()->Defragment();
      // Without an actual move this shape would test nothing new. At three elements the block is
      // full, so the next push grows it to six, and the two after that are written into the block
      // directly.
      ASSERT_NE(view->GetEntry()->GetAddress(), address);
    }
    for (; i < 14; ++i) {
      push(i);
      if (::testing::Test::HasFatalFailure()) break;
    }
    // Proves that both paths ran. Of 14 pushes, 9 fit and 5 grow without a reserve; with 5
    // reserved, 12 fit and 2 grow.
    EXPECT_GT(inBlock, 3);
    EXPECT_GT(grown, 1);
    for (int k = 0; k < view->Count(); ++k) {
      // Raw cells are matched with the operator's list first, then each element is read through
      // the type and matched with the value that was pushed.
      ASSERT_EQ(view->Data()[k], oper->Data()[k]) << "element " << k;
      ASSERT_EQ(CellTraits<E>::Read(type->GetElement(&byView, k)), value(k)) << "element " << k;
    }
    // These cells are not registered with the fixture, so they are destroyed here.
    type->DestroyValue(&byView);
    type->DestroyValue(&byOperator);
  }
  ScriptList<E>().PushBack(value(1));  // a null list: nothing happens, no type is asked for
}

TEST_F(ListTypeTest, ListViewPushesAcrossTheBlockBoundary) {
  {
    SCOPED_TRACE("list(integer)");
    // Gives -3, 4, 11 and so on: distinct values with a negative start, so a lost or misplaced
    // push is visible.
    CheckViewPushesAcrossTheBlock<int32_t>(m_integers, [](int i) { return i * 7 - 3; });
  }
  {
    SCOPED_TRACE("list(number)");
    CheckViewPushesAcrossTheBlock<float>(static_cast<ListType*>(Resolve("list(number)")),
                                         [](int i) { return static_cast<float>(i) * 0.5f - 1.0f; });
  }
  {
    SCOPED_TRACE("list(truth)");
    // Yields true, false, false in turn, so the pattern also reveals elements that are shifted by
    // one.
    CheckViewPushesAcrossTheBlock<bool>(static_cast<ListType*>(Resolve("list(truth)")),
                                        [](int i) { return i % 3 == 0; });
  }
}

TEST_F(ListTypeTest, ConcatenationEqualityAndCopiesOwnTheirElements) {
  ValueCell* a = NewList(m_strings);
  PushText(a, "x");
  ValueCell* b = NewList(m_strings);
  PushText(b, "y");
  PushText(b, "z");
  // The operand in the last cell is the left one: with a last and b before it, the sum starts with
  // "x" from a.
  std::vector<ValueCell> frame = {0, *b, *a};
  Run(m_strings, "+(list(string))", frame);
  // The operator leaves a new list in the result cell, and the test has to take ownership of it.
  ValueCell* sum = Own(m_strings, frame[0]);
  EXPECT_EQ(Text(m_strings, sum), "[\"x\", \"y\", \"z\"]");
  EXPECT_EQ(ListType::GetStorage(sum)->Capacity(), 3);
  // Different text addresses show that the sum has its own copy of "x", so destroying both lists
  // does not free one text twice.
  EXPECT_NE(GetCellText(m_strings->GetElement(sum, 0)), GetCellText(m_strings->GetElement(a, 0)));

  ValueCell copy = 0;
  m_strings->CopyValue(sum, &copy);
  // The local cell stays in use below as an alias; the fixture destroys the value.
  Own(m_strings, copy);
  EXPECT_TRUE(m_strings->Equals(sum, &copy));
  std::vector<ValueCell> equal = {0, copy, *sum};
  Run(m_strings, "==(list(string))", equal);
  EXPECT_TRUE(GetCellTruth(&equal[0]));
  // The frame can be reused because the comparison before it changed just the result cell.
  Run(m_strings, "!=(list(string))", equal);
  EXPECT_FALSE(GetCellTruth(&equal[0]));
  equal[1] = *a;
  Run(m_strings, "!=(list(string))", equal);
  EXPECT_TRUE(GetCellTruth(&equal[0]));

  // Setting a string element replaces (and frees) the old text.
  std::vector<ValueCell> set = {0, 0, copy};
  // Index 1 is "y". The write reaches the copy alone, and the sum still holds the old text.
  SetCellInt(&set[0], 1);
  SetCellText(&set[1], "yy");
  Run(m_strings, "[](integer,string)", set);
  EXPECT_EQ(Text(m_strings, &copy), "[\"x\", \"yy\", \"z\"]");
  EXPECT_FALSE(m_strings->Equals(sum, &copy));
}

TEST_F(ListTypeTest, VectorListsStoreElementsInline) {
  ValueCell* list = NewList(m_vectors);
  for (float z : {1.0f, 2.0f}) {
    std::vector<ValueCell> frame(4);
    // Cells 0 to 2 are x, y and z, so x and y stay zero and the two vectors differ in z alone.
    SetCellFloat(&frame[2], z);
    frame[3] = *list;
    Run(m_vectors, "push_back(vector)", frame);
  }
  // The storage counts cells, 2 vectors of 3 each, while the size operator below reports 2
  // elements.
  EXPECT_EQ(ListType::GetStorage(list)->Count(), 6);
  std::vector<ValueCell> size = {0, *list};
  Run(m_vectors, "size", size);
  EXPECT_EQ(GetCellInt(&size[0]), 2);
  std::vector<ValueCell> index(5);
  // Layout of the five cells: result or x in 0 is shared neither way here, with the result in 0,
  // the vector in 1 to 3 and the list in 4. This sets z.
  SetCellFloat(&index[3], 2.0f);
  index[4] = *list;
  Run(m_vectors, "index(vector)", index);
  EXPECT_EQ(GetCellInt(&index[0]), 1);
  std::vector<ValueCell> get(5);
  // The result needs three cells, so the index moves to cell 3 and the list to cell 4.
  SetCellInt(&get[3], 1);
  get[4] = *list;
  Run(m_vectors, "[](integer)", get);
  EXPECT_EQ(GetCellFloat(&get[2]), 2.0f);
}

TEST_F(ListTypeTest, InsertAtFrontAndResizeOfStrings) {
  ValueCell* numbers = IntegerList({5});
  std::vector<ValueCell> insert = {0, 0, *numbers};
  // Cell 0 stays zero and is the index, so 4 lands in front of 5.
  SetCellInt(&insert[1], 4);
  Run(m_integers, "insert(integer,integer)", insert);
  EXPECT_EQ(Integers(numbers), (std::vector<int32_t>{4, 5}));

  ValueCell* texts = NewList(m_strings);
  for (const char* t : {"a", "b", "c"}) PushText(texts, t);
  std::vector<ValueCell> resize = {0, *texts};
  SetCellInt(&resize[0], 1);
  Run(m_strings, "resize(integer)", resize);  // frees b and c (ASan checks)
  SetCellInt(&resize[0], 3);
  Run(m_strings, "resize(integer)", resize);
  EXPECT_EQ(m_strings->GetSize(texts), 3);
  // Elements gained by growing are null texts, not remains of the freed "b" and "c", and they
  // print as empty strings.
  EXPECT_EQ(GetCellText(m_strings->GetElement(texts, 1)), nullptr);
  EXPECT_EQ(GetCellText(m_strings->GetElement(texts, 2)), nullptr);
  EXPECT_EQ(Text(m_strings, texts), "[\"a\", \"\", \"\"]");
}

// Indices outside the list and negative sizes touch nothing outside it and
// have a defined result: a read gives zeroed cells, writes and erases change
// nothing, and each forms a log line.
TEST_F(ListTypeTest, OutOfRangeIndicesAndNegativeResizeAreRefused) {
  ValueCell* list = IntegerList({1, 2, 3});
  // One below the range, the first index past the end, a far one and the most negative value,
  // which cannot be negated in 32 bits.
  for (int32_t index : {-1, 3, 1000000, INT32_MIN}) {
    SCOPED_TRACE(index);
    LogCapture log;
    std::vector<ValueCell> get = {0, 0, *list};
    // Must be overwritten: a refused read still writes its result cell.
    SetCellInt(&get[0], 99);
    SetCellInt(&get[1], index);
    Run(m_integers, "[](integer)", get);
    EXPECT_EQ(get[0], 0u);
    std::vector<ValueCell> set = {0, 0, *list};
    SetCellInt(&set[0], index);
    SetCellInt(&set[1], 50);
    Run(m_integers, "[](integer,integer)", set);
    std::vector<ValueCell> erase = {0, *list};
    SetCellInt(&erase[0], index);
    Run(m_integers, "erase(integer)", erase);
    EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 2, 3}));
    // One log entry each for the read, the write and the erase. The capture is created anew for
    // each index, so counts do not add up.
    EXPECT_EQ(log.Lines().size(), 3u);
  }
  // The largest positive size is refused like the negative ones, with the list left whole.
  for (int32_t size : {-1, INT32_MIN, INT32_MAX}) {
    LogCapture log;
    std::vector<ValueCell> resize = {0, *list};
    SetCellInt(&resize[0], size);
    Run(m_integers, "resize(integer)", resize);
    EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 2, 3})) << size;
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  // A string list: the out-of-range read refers to nothing the caller could free twice.
  ValueCell* texts = NewList(m_strings);
  PushText(texts, "a");
  std::vector<ValueCell> get = {0, 0, *texts};
  SetCellInt(&get[1], 1);
  Run(m_strings, "[](integer)", get);
  EXPECT_EQ(GetCellText(&get[0]), nullptr);
}

TEST_F(ListTypeTest, TextRoundTrips) {
  ValueCell* texts = NewList(m_strings);
  PushText(texts, "a");
  PushText(texts, "b");
  EXPECT_EQ(Text(m_strings, texts), "[\"a\", \"b\"]");
  Str formatted;
  m_strings->ToTextFormatted(formatted, texts, nullptr, -1, 0);
  EXPECT_STREQ(formatted.CStr(), "[\"a\", \"b\"]");

  ValueCell back = 0;
  // The return value is the number of characters used, here the full 10 from bracket to bracket.
  EXPECT_EQ(m_strings->FromText("[\"a\", \"b\"]", &back, nullptr, -1), 10);
  Own(m_strings, back);
  EXPECT_TRUE(m_strings->Equals(texts, &back));

  // A negative count of used characters means the text was refused. The separator has to be a
  // comma and a blank, so "[1,2]" fails, and reading stops after the closing bracket: "[1, -2,
  // 30]" uses 11 characters and leaves the tail.
  struct Case {
    const ListType* type;
    const char* text;
    int32_t used;
    const char* reread;
  } const cases[] = {
      {m_strings, "[1,2]", -1, nullptr},
      {m_integers, "[1,2]", -1, nullptr},
      {m_integers, "[]", 2, "[]"},
      {m_integers, "[] tail", 2, "[]"},
      {m_integers, "[1, -2, 30] tail", 11, "[1, -2, 30]"},
      {m_integers, "[1, 2", -1, nullptr},
      {m_integers, "[1; 2]", -1, nullptr},
      {m_integers, "1, 2]", -1, nullptr},
      {m_integers, "", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ValueCell value = 0;
    EXPECT_EQ(c.type->FromText(c.text, &value, nullptr, -1), c.used);
    if (c.reread) {
      EXPECT_EQ(Text(c.type, &value), c.reread);
    }
    c.type->DestroyValue(&value);  // a failed read leaves its partial list
  }
}

TEST_F(ListTypeTest, StreamForms) {
  ValueCell* list = IntegerList({7, 8});
  StreamWord cells[8] = {};
  // The stream form is the element count followed by the elements, so two integers take three
  // words.
  EXPECT_EQ(m_integers->WriteToStream(list, cells, nullptr, -1, nullptr), 3);
  EXPECT_EQ(std::vector<StreamWord>(cells, cells + 3), (std::vector<StreamWord>{2, 7, 8}));
  EXPECT_EQ(m_integers->CountStreamCells(list, nullptr, -1, nullptr), 3);
  // Skipping works from the stream alone, taking the length from the count word.
  EXPECT_EQ(m_integers->SkipInStream(cells), 3);

  ValueCell back = 0;
  EXPECT_EQ(m_integers->ReadFromStream(cells, &back, nullptr, -1, nullptr, nullptr), 3);
  Own(m_integers, back);
  EXPECT_EQ(Integers(&back), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(ListType::GetStorage(&back)->Capacity(), 2);

  Str text;
  // Set to 0 before each call so that it reports the words of this one list.
  int32_t used = 0;
  m_integers->StreamToText(text, cells, &used, 0);
  EXPECT_STREQ(text.CStr(), "[7, 8]");
  EXPECT_EQ(used, 3);

  ValueCell* empty = NewList(m_integers);
  // An empty list is a lone zero count, which replaces the 2 left in the buffer.
  EXPECT_EQ(m_integers->WriteToStream(empty, cells, nullptr, -1, nullptr), 1);
  EXPECT_EQ(cells[0], 0u);

  // Strings: the elements' own stream forms; swapping covers every header.
  ValueCell* texts = NewList(m_strings);
  PushText(texts, "abcd");
  PushText(texts, nullptr);
  StreamWord words[8] = {};
  EXPECT_EQ(m_strings->WriteToStream(texts, words, nullptr, -1, nullptr), 5);
  // The list count 2 comes first. "abcd" follows as a length of 2 words, its bytes with 'a' (0x61)
  // lowest, and a zero word that ends the text. The null text is just a length of 0.
  EXPECT_EQ(std::vector<StreamWord>(words, words + 5), (std::vector<StreamWord>{2, 2, 0x64636261, 0, 0}));
  used = 0;
  m_strings->StreamToText(text, words, &used, 0);
  // The string type's stream text does not use the format: no quotes.
  EXPECT_STREQ(text.CStr(), "[abcd, ]");
  EXPECT_EQ(used, 5);
  used = 0;
  m_strings->StreamToTextShort(text, words, &used, 0);
  EXPECT_STREQ(text.CStr(), "[abcd, ]");
  // Each count is needed to find the next element, so the walk has to use its value in native
  // order. It covers 5 words, and a 2 turns into 0x02000000.
  EXPECT_EQ(m_strings->SwapEndian(words), 5);
  EXPECT_EQ(words[0], 0x02000000u);
  EXPECT_EQ(words[1], 0x02000000u);
  EXPECT_EQ(words[4], 0u);

  // Text to stream: parts cut at commas and trimmed.
  StreamWord converted[8] = {};
  EXPECT_EQ(m_integers->TextToStream(nullptr, Str("[4, 5 ,6]"), converted), 4);
  EXPECT_EQ(std::vector<StreamWord>(converted, converted + 4), (std::vector<StreamWord>{3, 4, 5, 6}));
  for (const char* none : {"[]", "x", "", "["}) {
    // The stale 99 shows that text without elements still writes a zero count.
    converted[0] = 99;
    EXPECT_EQ(m_integers->TextToStream(nullptr, Str(none), converted), 1) << none;
    EXPECT_EQ(converted[0], 0u);
  }
}

TEST_F(ListTypeTest, ListsOfListsAndMemoryUsage) {
  ListType* nested = static_cast<ListType*>(Resolve("list(list(integer))"));
  EXPECT_EQ(nested->GetElementType(), m_integers);
  ValueCell* outer = NewList(nested);
  ValueCell* inner = IntegerList({1, 2});
  std::vector<ValueCell> push = {*inner, *outer};
  // The same frame is pushed twice; each push copies the inner list, so the outer one gets two
  // records of its own.
  Run(nested, "push_back(list(integer))", push);  // a copy of inner
  Run(nested, "push_back(list(integer))", push);
  EXPECT_EQ(Text(nested, outer), "[[1, 2], [1, 2]]");
  EXPECT_NE(*nested->GetElement(outer, 0), *inner);

  int32_t statistics[DATATYPE_KIND_COUNT] = {};
  // 4 + 12 for the outer, twice (4 + 12 + 2 x 4) for the inner lists.
  EXPECT_EQ(nested->GetMemoryUsage(outer, statistics), 16 + 2 * 24);
  // The total of 64 bytes is split by kind: 48 for the three lists and their cells, 16 for the
  // four integers.
  EXPECT_EQ(statistics[DATATYPE_LIST], 16 + 2 * 16);
  EXPECT_EQ(statistics[DATATYPE_INTEGER], 16);

  ValueCell back = 0;
  StreamWord cells[16] = {};
  // One word for the outer count, then 2, 1, 2 for each inner list: 1 + 3 + 3.
  EXPECT_EQ(nested->WriteToStream(outer, cells, nullptr, -1, nullptr), 7);
  EXPECT_EQ(nested->ReadFromStreamDefault(cells, &back), 7);
  Own(nested, back);
  EXPECT_TRUE(nested->Equals(outer, &back));
  int32_t used = 0;
  ValueCell resolved = 0;
  // This reader returns success and reports the words it used separately.
  EXPECT_TRUE(nested->ReadFromStreamResolving(cells, &resolved, &used, nullptr, -1));
  Own(nested, resolved);
  EXPECT_EQ(used, 7);
  EXPECT_TRUE(nested->Equals(outer, &resolved));
}

// A native object with a bare record pointer; it neither copies nor frees the list.
struct ListHolder {
  ListStorage* list;
};
// Takes the object as its first argument, the way the accessor call passes it, so a free function
// can serve as the member function.
ListStorage* GetHeldList(void* object) { return static_cast<ListHolder*>(object)->list; }
void SetHeldList(void* object, ListStorage* list) { static_cast<ListHolder*>(object)->list = list; }

TEST_F(ListTypeTest, AccessorsPassTheRecordThroughUnchanged) {
  ValueCell* list = IntegerList({1});
  ListHolder holder = {nullptr};
  MemberFunctionPointer setter = {reinterpret_cast<MemberFunctionPointer::Function>(&SetHeldList), 0, 0, 0};
  m_integers->SetViaAccessor(list, &holder, setter);
  EXPECT_EQ(holder.list, ListType::GetStorage(list));
  // Receives the same record as the original list. It is therefore not registered with Own, as
  // that would destroy the record twice.
  ValueCell read = 0;
  MemberFunctionPointer getter = {reinterpret_cast<MemberFunctionPointer::Function>(&GetHeldList), 0, 0, 0};
  m_integers->GetViaAccessor(&holder, getter, &read);
  EXPECT_EQ(read, *list);
}

// A list value larger than the 8192-byte value scratch buffer is staged
// whole: the buffer grows.
TEST_F(ListTypeTest, WriteValueToStreamGrowsTheScratchForLargeLists) {
  ValueCell* list = NewList(m_integers);
  // 5000 elements and the count make 5001 words, or 20004 bytes, well past the initial buffer.
  for (int32_t i = 0; i < 5000; ++i) PushInteger(list, i * 3);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(m_integers->WriteValueToStream(writer, list, nullptr, -1));
  // The record begins with a 4-byte cell count, followed by the staged words.
  EXPECT_EQ(stream.Tell(), 4 + 4 * 5001);
  EXPECT_GE(GetValueScratchBufferSize(), 4 * 5001);
  stream.SeekToStart();
  ValueCell back = 0;
  EXPECT_EQ(m_integers->ReadValueFromStream(stream, &back), 5001);
  Own(m_integers, back);
  EXPECT_TRUE(m_integers->Equals(list, &back));
}

// A record whose list claims more elements than the record holds is
// refused before anything is read.
TEST_F(ListTypeTest, ReadValueFromStreamRefusesListsLongerThanTheirRecord) {
  MemoryStreamBuffer stream;
  // The 2 and 3 lie behind the record but are present in the stream, so the refusal has to come
  // from the record's size and not from reaching the end of the data.
  const int32_t words[5] = {2, 5, 1, 2, 3};  // 2 cells: a count of 5 and one element
  stream.Write(words, sizeof(words));
  stream.SeekToStart();
  ValueCell back = 0;
  EXPECT_EQ(m_integers->ReadValueFromStream(stream, &back), -1);
  // The cell stays zero, so nothing has to be destroyed after a refusal.
  EXPECT_EQ(back, 0u);
}

}  // namespace
