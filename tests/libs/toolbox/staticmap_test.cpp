/*
 * Checks a read-only map built from an ordered AssocMap: entries are copied into key and value
 * arrays and looked up by key or by index. Building again replaces the previous contents, and
 * arrays lent by the caller are used but not freed. The last test makes an allocation fail halfway
 * through Build and expects an empty map with nothing left allocated.
 */
#include "libs/toolbox/staticmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/memory/memorymanager.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "tests/support/tempdir.h"

namespace {

TEST(StaticMapLookup, FindIndexGivesTheIndexOfAnEqualKeyOrMinusOne) {
  struct Case {
    std::vector<int> keys;
    int key;
    int index;
  } cases[] = {
      {{}, 5, -1},         {{2, 5, 9}, 5, 1},  {{2, 5, 9}, 6, -1}, {{2, 5, 9}, 2, 0},
      {{2, 5, 9}, 9, 2},   {{2, 5, 9}, 1, -1}, {{2, 5, 9}, 10, -1}, {{4}, 4, 0},
      {{4}, 3, -1},        {{1, 2, 3, 4, 5, 6, 7, 8}, 8, 7},       {{1, 2, 3, 4, 5, 6, 7, 8}, 1, 0},
  };
  // The rows cover an empty map, a single key, both ends, a gap, and keys below and above the
  // range.
  for (const Case& c : cases) {
    AssocMap<int, int> ordered(115, ALLOCATOR_DEFAULT, false);
    // A value is ten times its key, so a value taken from the wrong slot is noticed.
    for (int key : c.keys) *ordered.FindOrInsert(key) = key * 10;
    StaticMap<int, int> frozen;
    ASSERT_TRUE(frozen.Build(ordered));
    SCOPED_TRACE(c.key);
    EXPECT_EQ(frozen.FindIndex(c.key), c.index);
    const int* value = frozen.Find(c.key);
    EXPECT_EQ(value != nullptr, c.index >= 0);
    if (value) {
      EXPECT_EQ(*value, c.key * 10);
    }
  }
}

TEST(StaticMapBuild, CopiesEntriesInKeyOrderAndReplacesOldContents) {
  AssocMap<Str, Str> ordered(115, ALLOCATOR_DEFAULT, true);
  *ordered.FindOrInsert("zebra crossing") = "last";
  *ordered.FindOrInsert("\xE9l\xE9phant") = "first";  // signed bytes: before ASCII
  *ordered.FindOrInsert("apple tree") = "middle";
  StaticMap<Str, Str> frozen;
  // Before a Build the word holds 115 in its low byte, the allocator id from bit 8 and a flag at
  // bit 16.
  EXPECT_EQ(frozen.GetFlagsWord(), 115u | (ALLOCATOR_DEFAULT << 8) | 0x10000u);
  ASSERT_TRUE(frozen.Build(ordered));
  ASSERT_EQ(frozen.GetCount(), 3);
  EXPECT_STREQ(frozen.GetKey(0).CStr(), "\xE9l\xE9phant");
  EXPECT_STREQ(frozen.GetValue(1).CStr(), "middle");
  EXPECT_EQ(frozen.FindIndex("zebra crossing"), 2);
  // A prefix of a stored key is not a match; the whole text has to be equal.
  EXPECT_EQ(frozen.FindIndex("zebra"), -1);

  // The source is emptied and refilled, so keys from the first Build must no longer be found after
  // the second.
  ordered.Clear();
  *ordered.FindOrInsert("only key") = "only value";
  ASSERT_TRUE(frozen.Build(ordered));  // the old arrays and strings are released
  EXPECT_EQ(frozen.GetCount(), 1);
  EXPECT_EQ(frozen.FindIndex("apple tree"), -1);
  EXPECT_STREQ(frozen.Find("only key")->CStr(), "only value");

  ordered.Clear();
  ASSERT_TRUE(frozen.Build(ordered));
  EXPECT_EQ(frozen.GetCount(), 0);
  EXPECT_EQ(frozen.FindIndex("only key"), -1);
}

// Arrays the map does not own are never freed; FreeStorage forgets them,
// so the destructor cannot free them later either.
TEST(StaticMapBuild, BorrowedArraysAreForgottenNotFreed) {
  int keys[] = {1, 3, 5};
  int values[] = {10, 30, 50};
  StaticMap<int, int> frozen;
  frozen.AttachArrays(keys, values, 3);
  EXPECT_FALSE(frozen.OwnsArrays());
  EXPECT_EQ(*frozen.Find(3), 30);
  frozen.FreeStorage();
  // Ownership goes back to true: the empty map is in the owning state again, with null arrays.
  EXPECT_TRUE(frozen.OwnsArrays());
  EXPECT_EQ(frozen.GetCount(), 0);
  EXPECT_EQ(frozen.GetKeys(), nullptr);
  EXPECT_EQ(frozen.FindIndex(3), -1);
  EXPECT_EQ(keys[1], 3);
}

TEST(StaticMapBuild, FailedAllocationLeavesAnEmptyMap) {
  ScopedTempDir dir;  // the out-of-memory report is written to the current directory
  SequentialSubAllocator heap(false);
  ASSERT_EQ(MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSICAL), nullptr);
  ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&heap, ALLOCATOR_PHYSICAL, "ALLOCATOR_PHYSICAL", 256));
  {
    AssocMap<int, int> ordered(115, ALLOCATOR_DEFAULT, false);
    // The heap registered above has 256 bytes, so one array of 160 fits and the second does not.
    // Build must give the first one back, which the live count of 0 below confirms.
    for (int i = 0; i < 40; ++i) *ordered.FindOrInsert(i) = i;  // 160 bytes of keys, 160 of values
    StaticMap<int, int> frozen(115, ALLOCATOR_PHYSICAL);
    EXPECT_FALSE(frozen.Build(ordered));
    EXPECT_EQ(frozen.GetCount(), 0);
    EXPECT_EQ(frozen.FindIndex(3), -1);
    EXPECT_EQ(heap.GetLiveAllocationCount(), 0);
    EXPECT_TRUE(dir.Exists("MemProf-OutOfMemory.txt"));
  }
  // Done after the inner scope, so the map is destroyed while its allocator is still registered,
  // and before heap goes out of scope.
  MemoryManager::Get().UnregisterAllocator(ALLOCATOR_PHYSICAL);
}

}  // namespace
