/*
 * Checks conversion between 16-bit and byte text, the search, append and copy helpers, and the
 * wide string classes. Codes below 128 keep their value both ways and 0xFFFF pairs with byte 0xFF,
 * while the other wide codes tried turn into blanks, so a round trip can lose text. The allocating
 * conversions return buffers that the tests release with FreeMem.
 */
#include "libs/toolbox/widechar.h"

#include <gtest/gtest.h>

#include <vector>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/str.h"

namespace {

// Includes the terminator, so a comparison also checks where the text ends.
std::vector<uint16_t> Wide(const uint16_t* text) { return std::vector<uint16_t>(text, text + WideStrLen(text) + 1); }

TEST(WideChar, CharacterConversions) {
  // Wide 0x00FF becomes a blank, not byte 0xFF; only 0xFFFF maps to that byte.
  struct Case {
    uint16_t wide;
    unsigned char narrow;
  } toNarrow[] = {{0x0000, 0x00}, {0x0041, 0x41}, {0x007F, 0x7F}, {0x0080, 0x20},
                  {0x00E9, 0x20}, {0x00FF, 0x20}, {0x20AC, 0x20}, {0xFFFF, 0xFF}};
  for (const Case& c : toNarrow) {
    EXPECT_EQ(c.narrow, static_cast<unsigned char>(WideCharToChar(c.wide))) << std::hex << c.wide;
  }
  // Bytes 0x80 to 0xFE widen without sign extension, but 0xFF becomes 0xFFFF. 0xE9 does not
  // survive the way back: it widens to 0x00E9, which narrows to a blank.
  struct Back {
    unsigned char narrow;
    uint16_t wide;
  } toWide[] = {{0x00, 0x0000}, {0x41, 0x0041}, {0x80, 0x0080}, {0xE9, 0x00E9}, {0xFE, 0x00FE}, {0xFF, 0xFFFF}};
  for (const Back& c : toWide) {
    EXPECT_EQ(c.wide, CharToWideChar(static_cast<char>(c.narrow))) << std::hex << int(c.narrow);
  }
}

TEST(WideChar, TextConversionsAllocateConvertedCopies) {
  const uint16_t wide[] = {0x0041, 0x00E9, 0xFFFF, 0};
  char* narrow = WideToNarrow(wide);
  ASSERT_NE(nullptr, narrow);
  EXPECT_EQ(std::vector<unsigned char>({0x41, 0x20, 0xFF, 0x00}),
            std::vector<unsigned char>(narrow, narrow + 4));
  FreeMem(narrow);

  uint16_t* back = NarrowToWide("\x41\xFF");
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(std::vector<uint16_t>({0x0041, 0xFFFF, 0}), Wide(back));
  FreeMem(back);

  // An empty text still gets its terminator.
  const uint16_t emptyWide[] = {0};
  char* emptyNarrow = WideToNarrow(emptyWide);
  ASSERT_NE(nullptr, emptyNarrow);
  EXPECT_EQ(0, emptyNarrow[0]);
  FreeMem(emptyNarrow);
  uint16_t* emptyBack = NarrowToWide("");
  ASSERT_NE(nullptr, emptyBack);
  EXPECT_EQ(0, emptyBack[0]);
  FreeMem(emptyBack);

  EXPECT_EQ(nullptr, WideToNarrow(nullptr));
  EXPECT_EQ(nullptr, NarrowToWide(nullptr));
}

TEST(WideChar, NarrowToWideIntoWritesTextAndTerminatorOnly) {
  // The nines show that nothing is written behind the terminator.
  uint16_t buffer[6] = {9, 9, 9, 9, 9, 9};
  NarrowToWideInto("a\xFF\xE9", buffer);
  EXPECT_EQ(std::vector<uint16_t>({'a', 0xFFFF, 0x00E9, 0, 9, 9}), std::vector<uint16_t>(buffer, buffer + 6));
  // A null text is treated as an empty one: the 'a' left by the previous call is replaced by a
  // terminator.
  NarrowToWideInto(nullptr, buffer);
  EXPECT_EQ(0, buffer[0]);
}

TEST(WideChar, FindWideCharInStrLooksOnlyForAscii) {
  // The literal is split because 'c' is a hex digit and would otherwise be read as part of the
  // escape.
  const char* text = "ab\xE9" "c";
  EXPECT_EQ(text + 1, FindWideCharInStr(text, 'b'));
  EXPECT_EQ(text + 3, FindWideCharInStr(text, 'c'));
  EXPECT_EQ(nullptr, FindWideCharInStr(text, 'z'));
  EXPECT_EQ(nullptr, FindWideCharInStr(text, 0x00E9));  // the byte is there, but not below 128
  EXPECT_EQ(nullptr, FindWideCharInStr(text, 0x0162));  // would truncate to 'b'
  // The terminator cannot be searched for, unlike with strchr.
  EXPECT_EQ(nullptr, FindWideCharInStr(text, 0));
  EXPECT_EQ(nullptr, FindWideCharInStr(static_cast<const char*>(nullptr), 'a'));
}

TEST(WideChar, CatAndLimitedCopy) {
  const uint16_t abc[] = {'a', 'b', 'c', 0};
  const uint16_t xy[] = {'x', 'y', 0};
  EXPECT_EQ(3, WideStrLen(abc));

  // The count means different things in the two tables. For WideStrNCat it limits the characters
  // taken, with the terminator extra: 2 appends "ab" and a zero. For WideStrCopyLimited it is the
  // room including the terminator: 3 copies "ab" and a zero, and 0 or less writes nothing at all.
  struct Case {
    int32_t count;
    std::vector<uint16_t> expected;
  } cats[] = {{0, {'x', 'y', 0, 7}}, {2, {'x', 'y', 'a', 'b', 0, 7}}, {10, {'x', 'y', 'a', 'b', 'c', 0, 7}},
              {-1, {'x', 'y', 0, 7}}};
  for (const Case& c : cats) {
    uint16_t dst[8] = {'x', 'y', 0, 7, 7, 7, 7, 7};
    EXPECT_EQ(dst, WideStrNCat(dst, abc, c.count));
    EXPECT_EQ(c.expected, std::vector<uint16_t>(dst, dst + c.expected.size())) << c.count;
  }
  uint16_t dst[8] = {'x', 'y', 0};
  WideStrCat(dst, abc);
  WideStrCat(dst, xy);
  // Seven characters and the terminator fill dst exactly.
  EXPECT_EQ(std::vector<uint16_t>({'x', 'y', 'a', 'b', 'c', 'x', 'y', 0}), Wide(dst));

  Case copies[] = {{4, {'a', 'b', 'c', 0, 7}}, {3, {'a', 'b', 0, 7}}, {1, {0, 7}}, {0, {7, 7}}, {-2, {7, 7}}};
  for (const Case& c : copies) {
    uint16_t out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(out, WideStrCopyLimited(out, abc, c.count));
    EXPECT_EQ(c.expected, std::vector<uint16_t>(out, out + c.expected.size())) << c.count;
  }
}

TEST(WideChar, WideStringsFollowTheSameRules) {
  const uint16_t hello[] = {'H', 'e', 'l', 'l', 'o', 0};
  const uint16_t lo[] = {'L', 'O', 0};
  WideStr s(hello);
  EXPECT_EQ(5, s.Length());
  EXPECT_EQ(6, s.GetCapacity());
  EXPECT_EQ(3, s.FindNoCase(lo));
  s.ToUpper();
  EXPECT_EQ(std::vector<uint16_t>({'H', 'E', 'L', 'L', 'O', 0}), Wide(s.CStr()));
  s += uint16_t(0xFFFF);
  // Six characters and a terminator need 7 places; the full block of 6 grows by half.
  EXPECT_EQ(9, s.GetCapacity());  // 6 + 3
  DefaultWideStr copy(s);
  EXPECT_TRUE(copy == s);
  const uint16_t a[] = {'a', 0};
  const uint16_t high[] = {0xFFFF, 0};
  // As a signed 16-bit value 0xFFFF is -1, which sorts before 'a', 97.
  EXPECT_TRUE(DefaultWideStr(high) < DefaultWideStr(a));  // signed, as the byte strings
  WideStr empty;
  EXPECT_EQ(0x80000004u, empty.GetCapacityWord());
}

}  // namespace
