/*
 * Exercises vec with plain ints, with objects that track their own lifetime, and with Str and
 * nested vectors, because plain data and objects have to be moved differently when storage grows.
 * VecTest resets the live-object count before a test and requires it to be zero afterwards, so a
 * leak or double destruction fails even where a test does not look for it. VecFailureTest adds a
 * tiny allocator to reach the out-of-memory paths, where a vector must keep its old contents.
 * Expected capacities are exact, so a change to the growth rule shows up here. The last tests
 * cover the search and sorted-insert helpers built on vec.
 */
#include "libs/toolbox/vec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libs/memory/memorymanager.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vecsearch.h"
#include "tests/support/tempdir.h"

namespace {

// Counts live instances and remembers its own address, so an element that was
// moved as bytes instead of being constructed in place is noticed.
struct CountedItem {
  // Raised by each constructor and lowered by the destructor; assignment leaves it alone because
  // no object begins or ends.
  static int s_live;

  CountedItem() : m_value(0), m_self(this) { ++s_live; }
  explicit CountedItem(int value) : m_value(value), m_self(this) { ++s_live; }
  // Reads through Value(), so copying from a source that was moved as bytes fails too. m_self
  // takes the new object's address and is never copied.
  CountedItem(const CountedItem& other) : m_value(other.Value()), m_self(this) { ++s_live; }
  CountedItem& operator=(const CountedItem& other) {
    m_value = other.Value();
    return *this;
  }
  ~CountedItem() {
    EXPECT_EQ(m_self, this) << "element was moved as bytes";
    --s_live;
    // Marks the object as dead: a read after destruction that still finds this memory gets -1,
    // which no test stores as a value.
    m_value = -1;
  }
  int Value() const {
    EXPECT_EQ(m_self, this) << "element was moved as bytes";
    return m_value;
  }
  bool operator==(const CountedItem& other) const { return Value() == other.Value(); }

  int m_value;
  const CountedItem* m_self;
};
int CountedItem::s_live = 0;

// The two overloads let the templated checks below run the same steps on int and on CountedItem.
int ValueOf(int v) { return v; }
int ValueOf(const CountedItem& c) { return c.Value(); }

template <typename T>
std::vector<int> Values(const vec<T>& v) {
  std::vector<int> out;
  for (const T& e : v) out.push_back(ValueOf(e));
  return out;
}

// Finds the allocator that a block really came from, which can be compared with the id the vector
// claims to use.
SubAllocator* Owner(const void* block) { return MemoryManager::Get().FindAllocator(block); }
SubAllocator* Allocator(int id) { return MemoryManager::Get().GetAllocator(id); }

class VecTest : public ::testing::Test {
protected:
  // The counter is static and would otherwise carry a failed test's leftovers into the next one.
  void SetUp() override { CountedItem::s_live = 0; }
  void TearDown() override { EXPECT_EQ(CountedItem::s_live, 0) << "CountedItem instances leaked or destroyed twice"; }
};

template <typename T>
void CheckPushGrowth() {
  // {push number, capacity from that push on}: each step is m + m/2 for m = count + 1.
  const struct {
    int push;
    int capacity;
  } steps[] = {{1, 1}, {2, 3}, {4, 6}, {7, 10}, {11, 16}, {17, 25}, {26, 39}, {40, 60}};
  vec<T> v(12, ALLOCATOR_DEFAULT);
  int step = 0;
  for (int push = 1; push <= 40; ++push) {
    ASSERT_TRUE(v.PushBack(T(push)));
    // Moves to the next row just when its push number is reached, so the check below also proves
    // that capacity stays put between growths. Example: push 4 needs 4 elements and takes 4 + 2 =
    // 6, which then serves pushes 5 and 6; push 7 takes 7 + 3 = 10. The 8 is the number of rows.
    if (step + 1 < 8 && push == steps[step + 1].push) ++step;
    ASSERT_EQ(v.Capacity(), steps[step].capacity) << "after push " << push;
  }
  std::vector<int> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back(i);
  EXPECT_EQ(Values(v), expected);
  EXPECT_FALSE(v.AllocationFailed());
}

TEST_F(VecTest, PushGrowsByHalfOfTheNeededCount) {
  CheckPushGrowth<int>();
  CheckPushGrowth<CountedItem>();
}

TEST_F(VecTest, HeaderLayoutAndConstruction) {
  static_assert(sizeof(vec<int>) == 16, "pointer plus two 32-bit words");
  vec<int> v(77, ALLOCATOR_TEMP);
  EXPECT_EQ(v.Data(), nullptr);
  // The category sits in the top 8 bits and the count, still 0, in the low 24 bits.
  EXPECT_EQ(v.GetCountWord(), 77u << 24);
  // The allocator id starts at bit 24, above the 24-bit capacity. Bits 29 and 30 are both set in a
  // fresh vector, which owns its storage and its elements.
  EXPECT_EQ(v.GetCapacityWord(), (2u << 24) | (1u << 29) | (1u << 30));

  vec<int> d;
  EXPECT_EQ(d.GetMemoryCategory(), 115);
  EXPECT_EQ(d.GetAllocatorId(), ALLOCATOR_DEFAULT);
  EXPECT_TRUE(d.OwnsStorage());
  EXPECT_TRUE(d.OwnsElements());

  vec<int> sized(4, 9, ALLOCATOR_TEMP);
  EXPECT_EQ(sized.Count(), 4);
  EXPECT_EQ(sized.Capacity(), 4);
  EXPECT_EQ(Owner(sized.Data()), Allocator(ALLOCATOR_TEMP));

  // The category and the allocator id survive count and capacity changes.
  ASSERT_TRUE(v.Resize(100));
  // Count and capacity share their words with the category, the allocator id and the flags, so
  // code that changes them must mask and not overwrite the whole word.
  v.Clear();
  EXPECT_EQ(v.GetMemoryCategory(), 77);
  EXPECT_EQ(v.GetAllocatorId(), ALLOCATOR_TEMP);
}

TEST_F(VecTest, ReserveAndResizeAllocateExactly) {
  vec<int> v(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(v.Reserve(5));
  EXPECT_EQ(v.Capacity(), 5);
  const int* block = v.Data();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(v.PushBack(i));
  // Pushes within the reserved capacity must not move the block, or pointers taken after Reserve
  // would dangle.
  EXPECT_EQ(v.Data(), block);
  ASSERT_TRUE(v.PushBack(5));
  // The sixth push falls back to the growth rule: 6 + 3 = 9. A smaller Reserve afterwards never
  // shrinks.
  EXPECT_EQ(v.Capacity(), 9);
  ASSERT_TRUE(v.Reserve(3));
  EXPECT_EQ(v.Capacity(), 9);

  ASSERT_TRUE(v.Resize(12));
  // Resize takes the exact count, 12, and not 12 + 6 = 18. New ints are set to zero.
  EXPECT_EQ(v.Capacity(), 12);
  EXPECT_EQ(Values(v), (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(v.Resize(2));
  EXPECT_EQ(v.Capacity(), 12);
  ASSERT_TRUE(v.Resize(4, 8));
  EXPECT_EQ(Values(v), (std::vector<int>{0, 1, 8, 8}));
}

TEST_F(VecTest, ResizeConstructsAndDestroysElements) {
  vec<CountedItem> v(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(v.PushBack(CountedItem(1)));
  ASSERT_TRUE(v.PushBack(CountedItem(2)));
  ASSERT_TRUE(v.Resize(5));
  // The temporaries passed to PushBack are gone by now, so this counts the two copies plus three
  // default-constructed elements.
  EXPECT_EQ(CountedItem::s_live, 5);
  EXPECT_EQ(Values(v), (std::vector<int>{1, 2, 0, 0, 0}));
  ASSERT_TRUE(v.Resize(2));
  EXPECT_EQ(CountedItem::s_live, 2);
  ASSERT_TRUE(v.Resize(4, CountedItem(7)));
  EXPECT_EQ(CountedItem::s_live, 4);
  EXPECT_EQ(Values(v), (std::vector<int>{1, 2, 7, 7}));
  v.Clear();
  EXPECT_EQ(CountedItem::s_live, 0);
  // Still the 5 from the first Resize: shrinking and Clear destroy elements but keep the block.
  EXPECT_EQ(v.Capacity(), 5);

  // Str: the removed texts release their blocks, new elements are empty.
  SubAllocator* temp = Allocator(ALLOCATOR_TEMP);
  // Texts take their blocks from the temporary allocator while the vector's own storage comes from
  // the default one, so this count follows the texts alone. It is compared as a difference because
  // other allocations may already be live.
  const int32_t liveBefore = temp->GetLiveAllocationCount();
  {
    vec<Str> texts(31, ALLOCATOR_DEFAULT);
    for (const char* t : {"first long text", "second long text", "third long text"}) ASSERT_TRUE(texts.PushBack(t));
    EXPECT_EQ(temp->GetLiveAllocationCount(), liveBefore + 3);
    ASSERT_TRUE(texts.Resize(1));
    EXPECT_EQ(temp->GetLiveAllocationCount(), liveBefore + 1);
    EXPECT_TRUE(texts[0] == "first long text");
    ASSERT_TRUE(texts.Resize(3));
    EXPECT_EQ(texts[1].Length(), 0);
    EXPECT_EQ(texts[2].Length(), 0);
  }
  EXPECT_EQ(temp->GetLiveAllocationCount(), liveBefore);
}

template <typename T>
void CheckInsertErase() {
  // Each step inserts (value >= 0) or erases (value < 0) at index; std::vector is the model.
  const struct {
    int index;
    int value;
  } steps[] = {{0, 10}, {0, 20}, {2, 30}, {1, 40}, {4, 50}, {2, 60}, {0, -1}, {2, -1}, {3, -1}, {0, 70}, {1, -1}};
  vec<T> v(12, ALLOCATOR_DEFAULT);
  std::vector<int> model;
  for (const auto& s : steps) {
    if (s.value >= 0) {
      ASSERT_TRUE(v.Insert(s.index, T(s.value)));
      model.insert(model.begin() + s.index, s.value);
    } else {
      T* next = v.Erase(s.index);
      model.erase(model.begin() + s.index);
      // Erase returns the place of the element that moved into the gap, or the end when the last
      // one was removed, as in the step that erases index 3 of 4.
      EXPECT_EQ(next, v.Data() + s.index);
    }
    ASSERT_EQ(Values(v), model) << "after step at index " << s.index;
  }
  EXPECT_EQ(ValueOf(v.Back()), model.back());
}

TEST_F(VecTest, InsertAndEraseKeepOrder) {
  CheckInsertErase<int>();
  CheckInsertErase<CountedItem>();
}

// Pushing or inserting one of the vector's own elements while it grows must
// copy the element before its old storage goes away.
TEST_F(VecTest, OwnElementAsValueWhileGrowing) {
  const Str alpha("alpha text on the heap");
  const Str beta("beta text on the heap");
  vec<Str> texts(31, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(texts.PushBack(alpha));
  ASSERT_TRUE(texts.PushBack(beta));
  ASSERT_TRUE(texts.PushBack(texts[0]));
  // Being full here is a precondition: without it the next insert would not grow and the test
  // would miss the case it is for.
  ASSERT_EQ(texts.Count(), texts.Capacity());
  ASSERT_TRUE(texts.Insert(0, texts[1]));  // grows, then shifts past the value's old place
  ASSERT_TRUE(texts.PushBack(texts[3]));
  ASSERT_TRUE(texts.PushBack(texts[0]));
  ASSERT_EQ(texts.Count(), texts.Capacity());
  // Full again at 6, so this push must take its copy of texts[1] before the old block is given up.
  ASSERT_TRUE(texts.PushBack(texts[1]));
  const Str* expected[] = {&beta, &alpha, &beta, &alpha, &alpha, &beta, &alpha};
  ASSERT_EQ(texts.Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(texts[i] == *expected[i]) << i;

  vec<int> numbers(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(numbers.PushBack(5));
  ASSERT_TRUE(numbers.PushBack(numbers[0]));
  ASSERT_TRUE(numbers.PushBack(6));
  ASSERT_EQ(numbers.Count(), numbers.Capacity());
  ASSERT_TRUE(numbers.Insert(0, numbers[2]));
  // Growing from 4 to 8 passes the capacity of 6, so the fill value lies in the block being
  // replaced and has to be saved first.
  ASSERT_TRUE(numbers.Resize(8, numbers[0]));
  EXPECT_EQ(Values(numbers), (std::vector<int>{6, 5, 5, 6, 6, 6, 6, 6}));

  vec<CountedItem> counted(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(counted.PushBack(CountedItem(1)));
  ASSERT_TRUE(counted.PushBack(CountedItem(2)));
  // Capacity is 3 after two pushes, so the shift happens in place and slot 1 then holds 1. Reading
  // the value after the shift would give 1, 1, 2 instead of 2, 1, 2.
  ASSERT_TRUE(counted.Insert(0, counted[1]));  // no growth: the value moves up during the shift
  EXPECT_EQ(Values(counted), (std::vector<int>{2, 1, 2}));
}

TEST_F(VecTest, CopyAllocatesExactlyFromTheDefaultAllocator) {
  // One block up front: before the memory set-up the temporary allocator
  // cannot grow blocks in place.
  vec<int> source(77, ALLOCATOR_TEMP);
  ASSERT_TRUE(source.Reserve(6));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(source.PushBack(i * 3));
  ASSERT_EQ(Owner(source.Data()), Allocator(ALLOCATOR_TEMP));

  vec<int> copy(source);
  EXPECT_EQ(Values(copy), Values(source));
  // The copy is sized by the source's count of 5, not its capacity of 6. It takes over the
  // category but not the allocator id.
  EXPECT_EQ(copy.Capacity(), 5);
  EXPECT_EQ(copy.GetMemoryCategory(), 77);
  EXPECT_EQ(copy.GetAllocatorId(), ALLOCATOR_DEFAULT);
  EXPECT_TRUE(copy.OwnsStorage());
  EXPECT_TRUE(copy.OwnsElements());
  EXPECT_EQ(Owner(copy.Data()), Allocator(ALLOCATOR_DEFAULT));
  EXPECT_NE(Owner(copy.Data()), Owner(source.Data()));

  // This form of copy lets the caller choose both the category and the allocator.
  vec<int> chosen(source, 9, ALLOCATOR_TEMP);
  EXPECT_EQ(chosen.Capacity(), 5);
  EXPECT_EQ(chosen.GetMemoryCategory(), 9);
  EXPECT_EQ(Owner(chosen.Data()), Allocator(ALLOCATOR_TEMP));

  vec<int> empty(77, ALLOCATOR_TEMP);
  vec<int> emptyCopy(empty);
  // Copying an empty vector takes no block at all.
  EXPECT_EQ(emptyCopy.Data(), nullptr);
  EXPECT_EQ(emptyCopy.Capacity(), 0);

  vec<CountedItem> objects(12, ALLOCATOR_TEMP);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(objects.PushBack(CountedItem(i)));
  vec<CountedItem> objectsCopy(objects);
  EXPECT_EQ(CountedItem::s_live, 6);
  EXPECT_EQ(Values(objectsCopy), Values(objects));
}

TEST_F(VecTest, Assignment) {
  vec<CountedItem> source(12, ALLOCATOR_DEFAULT);
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(source.PushBack(CountedItem(i)));

  // Too small: an exact block from the target's own allocator.
  vec<CountedItem> target(40, ALLOCATOR_TEMP);
  ASSERT_TRUE(target.PushBack(CountedItem(9)));
  ASSERT_TRUE(target.Assign(source));
  EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(target.Capacity(), 4);
  // Assignment copies elements, not settings: the target keeps its own allocator even though the
  // source uses another.
  EXPECT_EQ(target.GetAllocatorId(), ALLOCATOR_TEMP);
  EXPECT_EQ(Owner(target.Data()), Allocator(ALLOCATOR_TEMP));
  EXPECT_EQ(CountedItem::s_live, 8);

  // Large enough: the block stays, surplus elements are destroyed.
  vec<CountedItem> shorter(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(shorter.PushBack(CountedItem(5)));
  const CountedItem* block = target.Data();
  target = shorter;
  EXPECT_EQ(target.Data(), block);
  EXPECT_EQ(target.Capacity(), 4);
  EXPECT_EQ(Values(target), (std::vector<int>{5}));
  // Four in source, one in shorter and one left in target; the three surplus elements of target
  // are destroyed.
  EXPECT_EQ(CountedItem::s_live, 4 + 1 + 1);

  vec<CountedItem>& alias = target;
  // Self-assignment must not destroy the elements before they are read.
  target = alias;
  EXPECT_EQ(Values(target), (std::vector<int>{5}));

  // A target on a local buffer moves out to a block of its own and leaves the buffer alone.
  int buffer[2] = {-7, -7};
  vec<int> local;
  local.InitWithLocalBuffer(buffer, 2, 12);
  vec<int> numbers(12, ALLOCATOR_DEFAULT);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(numbers.PushBack(i));
  // Three elements do not fit the two borrowed slots. The -7 values make any write to the buffer
  // visible.
  ASSERT_TRUE(local.Assign(numbers));
  EXPECT_NE(local.Data(), buffer);
  EXPECT_TRUE(local.OwnsStorage());
  EXPECT_EQ(Values(local), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(buffer[0], -7);
}

TEST_F(VecTest, LocalBufferHoldsFiveThenMovesOut) {
  int buffer[5] = {0, 0, 0, 0, 0};
  vec<int> v;
  v.InitWithLocalBuffer(buffer, 5, 31);
  // Sets where the storage will come from once the borrowed buffer is full; until then nothing is
  // allocated.
  v.SetAllocatorId(ALLOCATOR_TEMP);
  EXPECT_FALSE(v.OwnsStorage());
  EXPECT_TRUE(v.OwnsElements());
  EXPECT_EQ(v.GetMemoryCategory(), 31);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(v.PushBack(i * 11));
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(v.Capacity(), 5);

  ASSERT_TRUE(v.PushBack(66));
  EXPECT_NE(v.Data(), buffer);
  // Moving out follows the usual growth rule: 6 + 3 = 9.
  EXPECT_EQ(v.Capacity(), 9);
  EXPECT_TRUE(v.OwnsStorage());
  EXPECT_EQ(Owner(v.Data()), Allocator(ALLOCATOR_TEMP));
  EXPECT_EQ(Values(v), (std::vector<int>{11, 22, 33, 44, 55, 66}));
  // Writing to the new block and finding 11 still in the buffer proves that the two no longer
  // share memory.
  v[0] = 99;
  EXPECT_EQ(std::vector<int>(buffer, buffer + 5), (std::vector<int>{11, 22, 33, 44, 55}));

  // Objects in a raw local buffer: moving out destroys the old ones in place.
  alignas(CountedItem) unsigned char raw[5 * sizeof(CountedItem)];
  {
    vec<CountedItem> objects;
    // The buffer is raw bytes without any constructed objects, so the vector has to construct each
    // element in place and not assign to it.
    objects.InitWithLocalBuffer(raw, 5, 31);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(objects.PushBack(CountedItem(i)));
    EXPECT_EQ(CountedItem::s_live, 5);
    ASSERT_TRUE(objects.PushBack(CountedItem(5)));
    // Five copies in the new block plus the new element; a count of 11 would mean that the old
    // five were left alive in the buffer.
    EXPECT_EQ(CountedItem::s_live, 6);
    EXPECT_EQ(Values(objects), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
  EXPECT_EQ(CountedItem::s_live, 0);
}

TEST_F(VecTest, OwnershipBitsDecideWhatIsReleased) {
  {
    vec<CountedItem> v(12, ALLOCATOR_DEFAULT);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(v.PushBack(CountedItem(i)));
    // From here on the vector treats its elements as somebody else's: Clear drops the count to 0
    // without running destructors, and Resize(2) then constructs two more, which makes 3 + 2 = 5.
    v.SetOwnsElements(false);
    v.Clear();
    EXPECT_EQ(CountedItem::s_live, 3);
    ASSERT_TRUE(v.Resize(2));
  }
  EXPECT_EQ(CountedItem::s_live, 5);  // neither Clear nor the destructor destroyed anything
  // These objects were deliberately never destroyed, so the count is reset or TearDown would
  // report them as leaked.
  CountedItem::s_live = 0;

  int* block = nullptr;
  {
    vec<int> v(12, ALLOCATOR_DEFAULT);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(v.PushBack(i + 40));
    block = v.Data();
    v.SetOwnsStorage(false);
  }
  // Still allocated (AddressSanitizer reports a use after free otherwise).
  EXPECT_EQ(block[2], 42);
  EXPECT_EQ(Owner(block), Allocator(ALLOCATOR_DEFAULT));
  // With the ownership flag off, the destructor left the block alone, and the test has to free it.
  FreeMem(block);
}

TEST_F(VecTest, VectorOfVectors) {
  vec<vec<int>> outer(12, ALLOCATOR_DEFAULT);
  for (int i = 0; i < 20; ++i) {
    vec<int> inner(50, ALLOCATOR_DEFAULT);
    for (int k = 0; k <= i; ++k) ASSERT_TRUE(inner.PushBack(k));
    // Pushes a copy, as inner is destroyed at the end of each round. Growing outer has to carry
    // the earlier inner vectors over with their storage intact, which the loop below verifies.
    ASSERT_TRUE(outer.PushBack(inner));
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(outer[i].Count(), i + 1);
    EXPECT_EQ(outer[i].Back(), i);
    EXPECT_EQ(outer[i].GetMemoryCategory(), 50);
  }
  ASSERT_TRUE(outer.Resize(22));
  // Elements added by Resize are default-constructed and so carry the default category 115, not
  // the 50 of their neighbours.
  EXPECT_EQ(outer[21].GetMemoryCategory(), 115);
  EXPECT_EQ(outer[21].Count(), 0);
  outer.Erase(0);
  // Erasing shifts whole vectors down by one: the one with two elements is now first.
  EXPECT_EQ(outer[0].Count(), 2);
}

// A 256-byte sequential allocator registered under the empty id
// ALLOCATOR_PHYSICAL: it runs out quickly and cannot grow blocks in place.
class VecFailureTest : public VecTest {
protected:
  VecFailureTest() : m_allocator(false) {}
  void SetUp() override {
    VecTest::SetUp();
    // The id must be free before it is registered, or the tests would take over an allocator in
    // use.
    ASSERT_EQ(Allocator(ALLOCATOR_PHYSICAL), nullptr);
    ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&m_allocator, ALLOCATOR_PHYSICAL, "ALLOCATOR_PHYSICAL", 256));
  }
  void TearDown() override {
    // Vectors local to the test body are already destroyed here, so their blocks went back while
    // the allocator was still registered. Unregistering must come before the fixture is destroyed,
    // because m_allocator is a member of it.
    MemoryManager::Get().UnregisterAllocator(ALLOCATOR_PHYSICAL);
    VecTest::TearDown();
  }

  ScopedTempDir m_dir;  // the out-of-memory report is written to the current directory
  SequentialSubAllocator m_allocator;
};

TEST_F(VecFailureTest, PlainGrowthFailureKeepsContents) {
  vec<int> v(5, ALLOCATOR_PHYSICAL);
  ASSERT_TRUE(v.PushBack(11));
  ASSERT_EQ(Owner(v.Data()), &m_allocator);
  const int* block = v.Data();
  EXPECT_FALSE(v.PushBack(22));  // growing in place is refused
  EXPECT_TRUE(v.AllocationFailed());
  EXPECT_EQ(v.Data(), block);
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(v.Capacity(), 1);
  EXPECT_EQ(v[0], 11);
  EXPECT_TRUE(v.OwnsStorage());
  EXPECT_TRUE(v.OwnsElements());
  EXPECT_EQ(v.GetMemoryCategory(), 5);
  EXPECT_EQ(v.GetAllocatorId(), ALLOCATOR_PHYSICAL);
  // Insert and Resize need room beyond capacity 1 as well and must fail in the same way, without
  // touching the 11.
  EXPECT_FALSE(v.Insert(0, 33));
  EXPECT_FALSE(v.Resize(3));
  EXPECT_EQ(Values(v), (std::vector<int>{11}));
  v.Clear();
  // Fits the slot that Clear left free, so it succeeds without allocating.
  ASSERT_TRUE(v.PushBack(44));
  EXPECT_TRUE(v.AllocationFailed());  // the flag is never cleared
}

TEST_F(VecFailureTest, ObjectGrowthFailureKeepsContents) {
  vec<CountedItem> v(5, ALLOCATOR_PHYSICAL);
  int pushed = 0;
  while (pushed < 100 && v.PushBack(CountedItem(pushed))) ++pushed;
  ASSERT_LT(pushed, 100);
  ASSERT_GT(pushed, 0);
  EXPECT_TRUE(v.AllocationFailed());
  EXPECT_EQ(v.Count(), pushed);
  // A push can fail just when the block is full, so count and capacity meet at the point of
  // failure. The number reached is not fixed because it depends on the element size and on what
  // the allocator has left.
  EXPECT_EQ(v.Capacity(), pushed);
  EXPECT_EQ(Owner(v.Data()), &m_allocator);
  // The element that could not be stored leaves no copy behind, nor does the failed move to a
  // larger block.
  EXPECT_EQ(CountedItem::s_live, pushed);
  std::vector<int> expected;
  for (int i = 0; i < pushed; ++i) expected.push_back(i);
  EXPECT_EQ(Values(v), expected);
}

TEST_F(VecFailureTest, LocalBufferStaysBorrowedWhenMovingOutFails) {
  int buffer[2];
  {
    vec<int> v;
    v.InitWithLocalBuffer(buffer, 2, 5);
    v.SetAllocatorId(ALLOCATOR_PHYSICAL);
    ASSERT_TRUE(v.PushBack(1));
    ASSERT_TRUE(v.PushBack(2));
    // 1000 ints are far more than the allocator's 256 bytes.
    EXPECT_FALSE(v.Reserve(1000));
    EXPECT_TRUE(v.AllocationFailed());
    EXPECT_FALSE(v.OwnsStorage());  // the destructor must not free the caller's buffer
    EXPECT_EQ(v.Data(), buffer);
    EXPECT_EQ(v.Capacity(), 2);
    EXPECT_EQ(Values(v), (std::vector<int>{1, 2}));
  }
  // Read after the vector is gone: its destructor has neither freed nor changed the buffer.
  EXPECT_EQ(buffer[1], 2);
}

TEST_F(VecFailureTest, FailedAssignmentAndCopyLeaveTargetIntact) {
  vec<CountedItem> big(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(big.Resize(100));
  vec<CountedItem> target(5, ALLOCATOR_PHYSICAL);
  ASSERT_TRUE(target.PushBack(CountedItem(1)));
  ASSERT_TRUE(target.PushBack(CountedItem(2)));
  const CountedItem* block = target.Data();
  // A hundred items cannot fit in 256 bytes. The new block has to be obtained before the old
  // elements are destroyed, or the target would lose its contents on failure.
  EXPECT_FALSE(target.Assign(big));
  EXPECT_TRUE(target.AllocationFailed());
  EXPECT_EQ(target.Data(), block);
  EXPECT_EQ(Values(target), (std::vector<int>{1, 2}));
  // 100 in big and 2 in target, so no partly made copies remain.
  EXPECT_EQ(CountedItem::s_live, 102);

  vec<int> numbers(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(numbers.Resize(200, 3));
  vec<int> plainTarget(5, ALLOCATOR_PHYSICAL);
  ASSERT_TRUE(plainTarget.PushBack(8));
  plainTarget = numbers;
  // The operator form is checked through this flag, where Assign returned false.
  EXPECT_TRUE(plainTarget.AllocationFailed());
  EXPECT_EQ(Values(plainTarget), (std::vector<int>{8}));

  vec<int> copy(numbers, 5, ALLOCATOR_PHYSICAL);
  EXPECT_TRUE(copy.AllocationFailed());
  // A copy that gets no block ends up as a valid empty vector, with the flag as the sign that
  // elements are missing.
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.Data(), nullptr);
}

// Sizes beyond 24 bits or a signed 32-bit byte count fail cleanly instead of
// wrapping to a small block that the vector would then overrun.
TEST_F(VecTest, SizeLimits) {
  struct Record512 {
    char bytes[512];
  };
  vec<Record512> records(12, ALLOCATOR_DEFAULT);
  // The count itself still fits in 24 bits, so it is the byte size that has to be rejected here.
  EXPECT_FALSE(records.Reserve(0x800001));  // 0x800001 * 512 wraps to 512 in 32 bits
  EXPECT_TRUE(records.AllocationFailed());
  EXPECT_EQ(records.Capacity(), 0);
  EXPECT_EQ(records.Data(), nullptr);

  vec<char> bytes(12, ALLOCATOR_DEFAULT);
  EXPECT_FALSE(bytes.Reserve(vec<char>::kMaxCount + 1));
  EXPECT_TRUE(bytes.AllocationFailed());
  EXPECT_EQ(bytes.Capacity(), 0);

  vec<char> large(12, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(large.Resize(0xAAAAAB));
  // The sum is 0x1000002, and storing it uncut would spill into the bits above the capacity.
  ASSERT_TRUE(large.PushBack('x'));  // 0xAAAAAC + 0x555556 passes 24 bits: capped
  EXPECT_EQ(large.Capacity(), vec<char>::kMaxCount);
  // Uses up the remaining capacity without growing, so the next push has nowhere to go and must
  // fail.
  ASSERT_TRUE(large.Resize(vec<char>::kMaxCount));
  EXPECT_FALSE(large.PushBack('y'));
  EXPECT_TRUE(large.AllocationFailed());
  EXPECT_EQ(large.Count(), vec<char>::kMaxCount);
  EXPECT_EQ(large[0xAAAAAB], 'x');
}

TEST_F(VecTest, FindAndLowerBound) {
  vec<int> numbers(12, ALLOCATOR_DEFAULT);
  for (int n : {4, 8, 4, 15}) ASSERT_TRUE(numbers.PushBack(n));
  // With duplicates the first match is returned; a missing value gives -1.
  EXPECT_EQ(VecFind(numbers, 4), 0);
  EXPECT_EQ(VecFind(numbers, 15), 3);
  EXPECT_EQ(VecFind(numbers, 5), -1);
  EXPECT_EQ(VecFind(vec<int>(), 0), -1);

  vec<Str> sorted(31, ALLOCATOR_DEFAULT);
  // Byte 0xE9 sorts before "a" because bytes compare as signed values here, where it is -23. The
  // list must already be in this order for the search to work.
  for (const char* t : {"\xE9t\xE9", "a", "b", "ba", "bb", "c"}) ASSERT_TRUE(sorted.PushBack(t));
  EXPECT_EQ(VecFind(sorted, Str("ba")), 3);
  const struct {
    const char* key;
    int index;
  } cases[] = {{"", 0}, {"\xE9", 0}, {"\xFF", 1}, {"a", 1}, {"aa", 2}, {"b", 2},
               {"b\xE9", 3}, {"ba", 3}, {"bab", 4}, {"c", 5}, {"cc", 6}, {"z", 6}};
  // Yields the first index whose element is not less than the key, or the count when all are
  // smaller. "b\xE9" gives 3: it is longer than "b" and so larger, yet smaller than "ba" since -23
  // is below 'a'.
  for (const auto& c : cases) EXPECT_EQ(VecLowerBound(sorted, Str(c.key)), c.index) << c.key;
  EXPECT_EQ(VecLowerBound(vec<Str>(), Str("a")), 0);
}

TEST_F(VecTest, InsertSortedUniqueKeepsOrderWithoutDuplicates) {
  vec<Str> names(31, ALLOCATOR_DEFAULT);
  const struct {
    const char* text;
    int index;
  } inserts[] = {{"b", 0}, {"a", 0}, {"ba", 2}, {"a", 0}, {"\xE9x", 0}, {"b", 2}, {"c", 4}, {"ba", 3}};
  // A duplicate returns the index of the element already there: the second "b" gives 2 once the
  // list is "\xE9x", "a", "b", "ba". The index alone therefore does not tell whether anything was
  // inserted, which is why the count is checked below.
  for (const auto& ins : inserts) EXPECT_EQ(VecInsertSortedUnique(names, Str(ins.text)), ins.index) << ins.text;
  const char* expected[] = {"\xE9x", "a", "b", "ba", "c"};
  ASSERT_EQ(names.Count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(names[i] == expected[i]) << i;
}

}  // namespace
