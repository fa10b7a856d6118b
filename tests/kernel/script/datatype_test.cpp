/*
 * Checks how values sit in cells, what a type does when it overrides nothing, and how values
 * travel through streams. Tests that need types declare a DataTypeRegistry first; a type enters it
 * on construction and leaves it on destruction, so the registry has to outlive the types. The
 * later tests use StringType to follow a heap value from its cell to a byte stream and back, and
 * release each value with DestroyValue.
 */
#include "kernel/script/interface/datatype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/stringtype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/strutils.h"

namespace {

// A type that keeps every base behaviour.
class PlainType : public DataType {
public:
  PlainType(const char* name, int cells) : DataType(DATATYPE_INTEGER, name, cells, STORAGE_CELLS) {}
};

TEST(DataTypeTest, CellsKeepThirtyTwoBitKindsInTheLowHalf) {
  // Starting from all ones shows that a 32-bit write also clears the high half.
  ValueCell cell = ~static_cast<ValueCell>(0);
  SetCellInt(&cell, -2);
  EXPECT_EQ(cell, 0xFFFFFFFEu);
  EXPECT_EQ(GetCellInt(&cell), -2);
  SetCellFloat(&cell, 1.5f);
  EXPECT_EQ(GetCellFloat(&cell), 1.5f);
  ValueCell big[2];
  // A 64-bit integer takes two cells, high word first, each in the low half of its cell.
  SetCellInt64(big, -5);
  EXPECT_EQ(big[0], 0xFFFFFFFFu);
  EXPECT_EQ(big[1], 0xFFFFFFFBu);
  EXPECT_EQ(GetCellInt64(big), -5);
  int object = 0;
  SetCellPointer(&cell, &object);
  EXPECT_EQ(GetCellPointer(&cell), &object);
}

TEST(DataTypeTest, BaseBehaviour) {
  DataTypeRegistry registry;
  PlainType type("plain3", 3);
  EXPECT_EQ(registry.FindDataTypeByName("PLAIN3"), &type);
  EXPECT_FALSE(type.HoldsHeapValues());

  ValueCell a[3] = {1, 2, 3};
  Str out("x");
  EXPECT_EQ(type.FromText("12", a, nullptr, -1), -1);
  EXPECT_STREQ(type.ToText(out, a, 0, false).CStr(), "");
  // The base has no real comparison: even a value tested against itself comes out unequal.
  EXPECT_TRUE(type.NotEqual(a, a));
  EXPECT_FALSE(type.Equals(a, a));
  EXPECT_TRUE(type.IsValid(a));
  ValueCell b[3] = {7, 8, 9};
  for (float t : {0.0f, 0.5f, 1.0f, 2.0f}) {
    ValueCell result[3] = {};
    // The base ignores t and gives the first value, even at 1 and beyond.
    type.Interpolate(result, a, b, t);
    EXPECT_EQ(std::memcmp(result, a, sizeof(a)), 0);
  }

  int32_t stats[DATATYPE_KIND_COUNT] = {};
  // Usage counts four bytes per cell, so three cells give 12, although a ValueCell in memory is
  // wider. The stats array may be null.
  EXPECT_EQ(type.GetMemoryUsage(a, stats), 12);
  EXPECT_EQ(stats[DATATYPE_INTEGER], 12);
  EXPECT_EQ(type.GetMemoryUsage(a, nullptr), 12);

  // Overlapping runs copy correctly.
  ValueCell run[4] = {10, 20, 30, 40};
  // Source and target share two cells. A plain ascending copy would spread the first value and
  // leave 10, 10, 10.
  type.CopyValue(run, run + 1);
  EXPECT_EQ(run[1], 10u);
  EXPECT_EQ(run[2], 20u);
  EXPECT_EQ(run[3], 30u);

  // Starts at 5 so that the -1 must have been written by the call.
  int32_t index = 5;
  type.FindOperator("+(integer)", &index, nullptr, nullptr);
  EXPECT_EQ(index, -1);
}

TEST(DataTypeTest, RawCellStreamsAndSwap) {
  DataTypeRegistry registry;
  PlainType type("plain2", 2);
  ValueCell value[2] = {0x11223344, 0xAABBCCDD};
  // The third word is a guard: a two-cell value must leave 0xEE in place.
  StreamWord stream[3] = {0, 0, 0xEE};
  EXPECT_EQ(type.WriteToStreamDefault(value, stream), 2);
  EXPECT_EQ(stream[0], 0x11223344u);
  EXPECT_EQ(stream[2], 0xEEu);
  EXPECT_EQ(type.SwapEndian(stream), 2);
  EXPECT_EQ(stream[0], 0x44332211u);
  EXPECT_EQ(stream[1], 0xDDCCBBAAu);
  ValueCell back[2] = {~0ull, ~0ull};
  EXPECT_EQ(type.ReadFromStreamDefault(stream, back), 2);
  EXPECT_EQ(back[0], 0x44332211u);  // the high half is cleared
  EXPECT_EQ(back[1], 0xDDCCBBAAu);
  // Starting from 1 tells a count that is set (2) from one that is added (3).
  int32_t used = 1;
  EXPECT_TRUE(type.ReadFromStreamResolving(stream, back, &used, nullptr, -1));
  EXPECT_EQ(used, 2);
}

TEST(DataTypeTest, RegistryEntryBelongsToTheFirstTypeOfAnId) {
  DataTypeRegistry registry;
  PlainType first("Shared", 1);
  {
    // Ids ignore case, so this type shares the id of the first, which stays the one found.
    PlainType second("SHARED", 1);
    EXPECT_EQ(registry.FindDataTypeByName("shared"), &first);
  }
  // Destroying the second removed the entry of the id, whatever it named.
  EXPECT_EQ(registry.FindDataTypeByName("shared"), nullptr);
}

TEST(DataTypeTest, WriteValueToStreamSwapsForBigEndianTargets) {
  DataTypeRegistry registry;
  InitPropertyRegistry();  // the value scratch buffer
  StringType type;
  ValueCell value = 0;
  SetCellText(&value, StrDup("abcd", 64, 0));
  // "abcd" with its terminator is 5 bytes, padded to two words. The string's own count is
  // therefore 2, and the leading count is 3 because it includes that word: 16 bytes in all.
  struct Case {
    int platform;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {PLATFORM_PC, {3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
      // Big endian: the count word and the string's own count are swapped;
      // the text bytes are not.
      {PLATFORM_X360, {0, 0, 0, 3, 0, 0, 0, 2, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(c.platform, &stream);
    ASSERT_TRUE(type.WriteValueToStream(writer, &value, nullptr, -1));
    ASSERT_EQ(stream.Tell(), static_cast<int32_t>(c.bytes.size()));
    std::vector<uint8_t> written(c.bytes.size());
    stream.SeekToStart();
    stream.Read(written.data(), static_cast<int32_t>(written.size()));
    EXPECT_EQ(written, c.bytes) << c.platform;
    // ReadValueFromStream takes no platform, so only the PC bytes are read back.
    if (c.platform == PLATFORM_PC) {
      stream.SeekToStart();
      ValueCell back = 0;
      EXPECT_EQ(type.ReadValueFromStream(stream, &back), 3);
      EXPECT_STREQ(GetCellText(&back), "abcd");
      type.DestroyValue(&back);
    }
  }
  type.DestroyValue(&value);
  ShutdownScriptRegistries();
}

// The scratch a value is staged in is made on first use, so value streams
// work before the property registry exists.
TEST(DataTypeTest, ValueStreamsMakeTheirScratchOnDemand) {
  DataTypeRegistry registry;
  StringType type;
  ValueCell value = 0;
  SetCellText(&value, StrDup("abc", 64, 0));
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  EXPECT_TRUE(type.WriteValueToStream(writer, &value, nullptr, -1));
  stream.SeekToStart();
  ValueCell back = 0;
  // "abc" and its terminator fill one word, so with the string's count the value takes two.
  EXPECT_EQ(2, type.ReadValueFromStream(stream, &back));
  EXPECT_STREQ("abc", GetCellText(&back));
  type.DestroyValue(&back);
  type.DestroyValue(&value);
}

}  // namespace
