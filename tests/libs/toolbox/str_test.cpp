/*
 * Checks a string template that keeps short texts inside the object, longer ones in a block from
 * its allocator, or works in a buffer lent by the caller. The top bit of the capacity word marks
 * owned storage, and the remaining bits count character slots including the terminator. Much of
 * the file follows storage across growth, self-assignment, swapping and refused allocations, where
 * the old text has to survive. The rest runs tables of inputs through searches, comparison,
 * editing and formatting. Tests with a small or full heap register or fill an allocator first and
 * undo that afterwards.
 */
#include "libs/toolbox/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/memory/memorymanager.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/toolbox/strutils.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

template <int Category, int AllocatorId>
std::string Text(const BasicStr<char, Category, AllocatorId>& s) {
  // Uses Length rather than the terminator, so embedded NULs are kept and a wrong length shows up
  // as a wrong text.
  return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

bool HasStrWarning(const LogCapture& log, const char* text) {
  for (const LogCapture::Warning& warning : log.Warnings()) {
    if (warning.identifier == "StrWarning" && warning.text == text) return true;
  }
  return false;
}

// ---------------------------------------------------------------- storage

TEST(StrStorage, DefaultIsEmptyInlineAndOwned) {
  Str s;
  EXPECT_EQ(0, s.Length());
  // The ownership bit together with a capacity of 4, the size of the inline buffer.
  EXPECT_EQ(0x80000004u, s.GetCapacityWord());
  EXPECT_EQ(4, s.GetCapacity());
  EXPECT_TRUE(s.IsOwned());
  EXPECT_TRUE(s.IsInline());
  EXPECT_STREQ("", s.CStr());
}

TEST(StrStorage, ConstructedCapacityFollowsLength) {
  struct Case {
    const char* text;
    int32_t capacity;
    bool inlined;
  } cases[] = {
      {"", 4, true},
      {"abc", 4, true},
      {"abcd", 5, false},
      {"abcdefghij", 12, false},
      {"abcdefghijklmnopqrstuvwxyz0123456789", 45, false},
  };
  // Construction reserves the length plus a quarter: 10 gives 12 and 36 gives 45. Three characters
  // and the terminator still fit the four inline slots, so "abcd" is the first text to leave them.
  for (const Case& c : cases) {
    Str s(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.capacity, s.GetCapacity());
    EXPECT_EQ(c.inlined, s.IsInline());
    EXPECT_TRUE(s.IsOwned());
    EXPECT_STREQ(c.text, s.CStr());
    EXPECT_EQ(static_cast<int32_t>(strlen(c.text)), s.Length());
  }
}

TEST(StrStorage, GrowthAcrossConstructAppendAndAssign) {
  Str s("0123456789");
  EXPECT_EQ(12, s.GetCapacity());
  // Twelve characters need a thirteenth slot, so the block of 12 is too small. Append and
  // assignment reserve half as much again, not a quarter: 12 + 6 = 18, and below 20 + 10 = 30.
  s += "ab";
  EXPECT_EQ(18, s.GetCapacity());
  EXPECT_EQ("0123456789ab", Text(s));
  s = "abcdefghijklmnopqrst";
  EXPECT_EQ(30, s.GetCapacity());
  EXPECT_EQ("abcdefghijklmnopqrst", Text(s));

  // A shorter text keeps the heap block; the string never returns inline.
  const char* block = s.CStr();
  s = "xy";
  EXPECT_EQ(block, s.CStr());
  EXPECT_EQ(30, s.GetCapacity());
  EXPECT_FALSE(s.IsInline());
  EXPECT_EQ("xy", Text(s));
}

TEST(StrStorage, AppendLeavesInlineBufferAtFourChars) {
  Str s("abc");
  EXPECT_TRUE(s.IsInline());
  const char* text = s.AppendChar('d');
  EXPECT_EQ(6, s.GetCapacity());
  EXPECT_FALSE(s.IsInline());
  // AppendChar returns the text after any growth, so the pointer refers to the new block and not
  // to the inline buffer.
  EXPECT_EQ(text, s.CStr());
  EXPECT_EQ("abcd", Text(s));
}

TEST(StrStorage, AppendWithinCapacityKeepsBlock) {
  Str s("abcdefghij");  // capacity 12
  const char* block = s.CStr();
  // Eleven characters and the terminator fill the 12 slots exactly, so the block stays.
  s += 'k';
  EXPECT_EQ(block, s.CStr());
  EXPECT_EQ(12, s.GetCapacity());
  s += 'l';  // length 12 reaches the capacity
  EXPECT_NE(block, s.CStr());
  EXPECT_EQ("abcdefghijkl", Text(s));
}

TEST(StrStorage, LengthsNearTheCapacityLimitNeverOverflow) {
  struct Case {
    int64_t length;
    int divisor;
    uint32_t capacity;
  } cases[] = {
      {0, 2, 1},  // the bare rule would leave no room for the terminator
      {1, 2, 2},
      {2, 2, 3},
      {10, 4, 12},
      {0x50000000, 2, 0x78000000},
      {0x60000000, 2, 0x7FFFFFFF},  // length + length/2 would pass 31 bits
      {0x7FFFFFFE, 2, 0x7FFFFFFF},
      {0x7FFFFFFF, 2, 0},
      {-1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The rule is length + length / divisor, raised if needed to leave a slot for the terminator
    // and capped at 0x7FFFFFFF: 0x50000000 grows to 0x78000000, while 0x60000000 would pass the
    // cap. A result of 0 means refused, because the length is negative or leaves no room for a
    // terminator.
    EXPECT_EQ(c.capacity, Str::GrownCapacity(c.length, c.divisor));
  }
  // Wide blocks take 2 bytes a character, so their limit is half as many.
  EXPECT_EQ(0x3FFFFFFFu, WideStr::GrownCapacity(0x30000000, 2));
  EXPECT_EQ(0u, WideStr::GrownCapacity(0x3FFFFFFF, 2));
}

// ---------------------------------------------------------------- borrowed buffers

TEST(StrBorrowed, StackBufferIsUsedInPlaceAndNeverFreed) {
  char buffer[8] = "abc";
  {
    Str s;
    ASSERT_TRUE(s.AttachBuffer(buffer, 3, 8, false));
    EXPECT_EQ(buffer, s.CStr());
    // The bare 8, without the top bit, marks the buffer as borrowed.
    EXPECT_EQ(8u, s.GetCapacityWord());
    EXPECT_FALSE(s.IsOwned());

    s += "defg";  // length 7 still fits
    EXPECT_EQ(buffer, s.CStr());
    EXPECT_STREQ("abcdefg", buffer);

    s += 'h';  // grows onto the heap; the buffer is left alone
    EXPECT_NE(buffer, s.CStr());
    EXPECT_TRUE(s.IsOwned());
    EXPECT_EQ("abcdefgh", Text(s));
    // The string has moved to its own block, so a change to the old buffer must not reach it.
    buffer[0] = 'X';
    EXPECT_EQ("abcdefgh", Text(s));
  }
  // Freeing the stack buffer or writing to it after growth would trip the sanitizer.
  EXPECT_STREQ("Xbcdefg", buffer);
}

TEST(StrBorrowed, BorrowedHeapBlockOutlivesTheString) {
  char* block = static_cast<char*>(TrackedNew(16, 31, "test", __LINE__, ALLOCATOR_DEFAULT));
  ASSERT_NE(nullptr, block);
  {
    // Five letters do not fit inline, so attaching also has to give up the heap block that holds
    // this text.
    Str s("hello");
    std::strcpy(block, "borrowed");
    ASSERT_TRUE(s.AttachBuffer(block, 8, 16, false));
    EXPECT_EQ("borrowed", Text(s));
    // The short text is written into the borrowed block; assigning does not move the string back
    // to storage of its own.
    s = "x";  // assignment into a borrowed block
    EXPECT_EQ(block, s.CStr());
  }
  block[0] = 'y';  // use after free if the string had released it
  EXPECT_STREQ("y", block);
  FreeMem(block);
}

TEST(StrBorrowed, OwnedAttachedBlockIsReleasedByTheString) {
  // The sanitizer's leak check fails the run if either block is not released.
  char* first = static_cast<char*>(TrackedNew(10, 14, "test", __LINE__, ALLOCATOR_DEFAULT));
  char* second = static_cast<char*>(TrackedNew(20, 14, "test", __LINE__, ALLOCATOR_DEFAULT));
  ASSERT_TRUE(first && second);
  // Just the letters are copied, without a terminator, so the end of the text is known from the
  // length argument.
  std::memcpy(first, "one", 3);
  std::memcpy(second, "two!", 4);
  CategoryStr<14> s;
  ASSERT_TRUE(s.AttachBuffer(first, 3, 10, true));
  EXPECT_EQ("one", Text(s));
  ASSERT_TRUE(s.AttachBuffer(second, 4, 20, true));  // releases first
  EXPECT_EQ("two!", Text(s));
  // The second block's 20 slots, now with the ownership bit set.
  EXPECT_EQ(0x80000000u | 20u, s.GetCapacityWord());
}

TEST(StrBorrowed, TinyBufferGrowsWithRoomForTheTerminator) {
  char buffer[1];
  Str s;
  ASSERT_TRUE(s.AttachBuffer(buffer, 0, 1, false));
  // A single slot holds nothing but the terminator. For length 1 the growth rule alone gives 1 + 1
  // / 2 = 1, so the extra slot for the terminator matters here.
  s += 'x';
  EXPECT_EQ("x", Text(s));
  EXPECT_GT(s.GetCapacity(), 1);
  EXPECT_NE(buffer, s.CStr());
}

TEST(StrBorrowed, InvalidBuffersAreRefused) {
  char buffer[4] = "abc";
  struct Case {
    char* buffer;
    int32_t length;
    uint32_t capacity;
  } cases[] = {
      {nullptr, 0, 4},
      {buffer, 4, 4},  // no slot left for the terminator
      {buffer, -1, 4},
      {buffer, 0, 0x80000000u},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row, so that exactly one warning can be expected per refused
    // buffer.
    LogCapture log;
    Str s("keep me");
    // A refusal happens before the string gives up what it holds, so the old text and its
    // ownership are unchanged. A capacity of 0x80000000 is refused because it would collide with
    // the ownership bit.
    EXPECT_FALSE(s.AttachBuffer(c.buffer, c.length, c.capacity, false));
    EXPECT_EQ("keep me", Text(s));
    EXPECT_TRUE(s.IsOwned());
    EXPECT_EQ(1u, log.Warnings().size());
  }
  EXPECT_STREQ("abc", buffer);
}

// ---------------------------------------------------------------- construct, assign, append

TEST(StrBuild, NullTextsAndCharacterCounts) {
  const char* none = nullptr;
  EXPECT_EQ("", Text(Str(none)));

  struct Case {
    const char* chars;
    int32_t count;
    const char* expected;
  } cases[] = {
      {"abcdef", 3, "abc"},  {"abcdef", 6, "abcdef"}, {"abcdef", 0, ""},
      {"ab\0cd", 5, "ab"},  // stops at the NUL: the length is 2, not 5
      {"abc", -1, ""},      {nullptr, 3, ""},
  };
  for (const Case& c : cases) {
    // The count is an upper limit. Reading stops earlier at a NUL, and a negative count or a null
    // pointer gives the empty string.
    Str s(c.chars, c.count);
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(static_cast<int32_t>(strlen(c.expected)), s.Length());
    EXPECT_STREQ(c.expected, s.CStr());
  }

  Str s("text");
  // Assigning null empties the string, while appending null further down leaves it as it was.
  s = none;
  EXPECT_EQ("", Text(s));
  s = "text";
  s += none;
  EXPECT_EQ("text", Text(s));
}

TEST(StrBuild, ConcatenationMakesOneTextOfTheFirstStringsInstance) {
  Str abcd("abcd");
  Str joined = abcd + "efgh";
  EXPECT_EQ("abcdefgh", Text(joined));
  // Construction's rule applied to the joined length: 8 + 8 / 4 = 10.
  EXPECT_EQ(10, joined.GetCapacity());  // one block sized for the whole text

  EXPECT_EQ("xyabcd", Text("xy" + abcd));
  EXPECT_EQ("abcdabcd", Text(abcd + abcd));
  const char* none = nullptr;
  EXPECT_EQ("abcd", Text(ConcatStrCStr(abcd, none)));
  EXPECT_EQ("abcd", Text(ConcatCStrStr(none, abcd)));

  CategoryStr<14> other("123");
  // The result has the type of the left operand, so a category 14 string plus a common one is
  // again category 14.
  CategoryStr<14> mixed = other + abcd;
  EXPECT_EQ("123abcd", std::string(mixed.CStr()));
}

// Strings of different categories are different types, so these lines check that the conversions
// and operators between them work on the characters.
TEST(StrBuild, InstancesCopyAssignAndCompareByText) {
  Str common("shared text");
  CategoryStr<14> copy(common);
  EXPECT_STREQ("shared text", copy.CStr());
  EXPECT_TRUE(copy == common);
  EXPECT_FALSE(copy != common);

  CategoryStr<21> other;
  other = copy;
  other += common;
  EXPECT_STREQ("shared textshared text", other.CStr());
  EXPECT_FALSE(other == common);
  // A text that is a prefix of another orders before it.
  EXPECT_TRUE(common < other);

  common = other;
  EXPECT_EQ("shared textshared text", Text(common));
}

TEST(StrBuild, SourcesInsideTheStringsOwnStorage) {
  // Appending or assigning a string's own text: the source must still be
  // readable while the storage is replaced. The default allocator's blocks
  // are heap blocks the sanitizer watches.
  CategoryStr<14> s("abcdef");  // capacity 7
  // Twelve characters do not fit in 7 slots, so the block is replaced while the source still lies
  // inside it. Releasing the old block before copying would read freed memory.
  s += s;
  EXPECT_EQ("abcdefabcdef", Text(s));
  s.AppendCStr(s.CStr());
  EXPECT_EQ("abcdefabcdefabcdefabcdef", Text(s));
  // Offset 20 of 24 characters, so the last four are appended from the string's own tail.
  s.AppendCStr(s.CStr() + 20);
  EXPECT_EQ("abcdefabcdefabcdefabcdefcdef", Text(s));
  // Source and destination share a block and overlap by all but two characters, so the copy has to
  // tolerate overlap.
  s = s.CStr() + 2;  // overlapping copy
  EXPECT_EQ("cdefabcdefabcdefabcdefcdef", Text(s));
  s = static_cast<const decltype(s)&>(s);  // assignment to itself
  EXPECT_EQ("cdefabcdefabcdefabcdefcdef", Text(s));

  CategoryStr<14> small("ab");
  small += small;  // inline to heap
  EXPECT_EQ("abab", Text(small));
}

// AppendChar goes by length, so a NUL counts as a character here, unlike in the counted
// constructor, which stops at one.
TEST(StrBuild, AppendCharKeepsEmbeddedCharacters) {
  Str s("ab");
  s.AppendChar('\0');
  s.AppendChar('c');
  EXPECT_EQ(4, s.Length());
  EXPECT_EQ(std::string("ab\0c", 4), Text(s));
  EXPECT_EQ(0, s[4]);
}

// ---------------------------------------------------------------- substrings

TEST(StrSubstring, LeftRightMid) {
  const Str text("abcdef");
  struct Case {
    const char* name;
    Str result;
    const char* expected;
  } cases[] = {
      {"Left(2)", text.Left(2), "ab"},
      {"Left(0)", text.Left(0), ""},
      {"Left(100)", text.Left(100), "abcdef"},
      {"Left(-1)", text.Left(-1), ""},
      {"Right(2)", text.Right(2), "ef"},
      {"Right(6)", text.Right(6), "abcdef"},
      {"Right(0)", text.Right(0), ""},
      {"Right(7)", text.Right(7), "abcdef"},
      {"Mid(2,100)", text.Mid(2, 100), "cdef"},
      {"Mid(6,1)", text.Mid(6, 1), ""},
      {"Mid(7,1)", text.Mid(7, 1), ""},
      {"Mid(1,3)", text.Mid(1, 3), "bcd"},
      {"Mid(0,6)", text.Mid(0, 6), "abcdef"},
      {"Mid(2,-1)", text.Mid(2, -1), ""},
      {"Mid(-2,3)", text.Mid(-2, 3), "abc"},
  };
  // Counts beyond the text are cut to what is there, and negative counts give nothing. A negative
  // start is moved to 0 without shortening the count, so Mid(-2, 3) is "abc" and not "a".
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Text(c.result)) << c.name;
  }
}

// ---------------------------------------------------------------- searches

TEST(StrSearch, EverySearchReturnsIndexOrNpos) {
  // npos is a large positive number, so a failed search has to be compared with npos; a test for a
  // negative result would miss it.
  EXPECT_EQ(0x7FFFFFFE, Str::npos);
  const Str text("hello world");
  struct Case {
    const char* name;
    int32_t result;
    int32_t expected;
  } cases[] = {
      {"FindChar o", text.FindChar('o'), 4},
      {"FindChar o from 5", text.FindChar('o', 5), 7},
      {"FindChar o from 4", text.FindChar('o', 4), 4},
      {"FindChar z", text.FindChar('z'), Str::npos},
      {"FindChar past end", text.FindChar('d', 20), Str::npos},
      {"FindChar negative from", text.FindChar('h', -3), 0},
      {"FindChar NUL", text.FindChar('\0'), Str::npos},
      {"FindLastChar o", text.FindLastChar('o'), 7},
      {"FindLastChar z", text.FindLastChar('z'), Str::npos},
      {"FindLastCharFrom o 6", text.FindLastCharFrom('o', 6), 4},
      {"FindLastCharFrom o 7", text.FindLastCharFrom('o', 7), 7},
      {"FindLastCharFrom h 0", text.FindLastCharFrom('h', 0), 0},
      {"FindLastCharFrom negative", text.FindLastCharFrom('h', -1), Str::npos},
      {"FindLastCharFrom past end", text.FindLastCharFrom('d', 100), 10},
      {"FindLastOf lo", text.FindLastOf("lo"), 9},
      {"FindLastOf xyz", text.FindLastOf("xyz"), Str::npos},
      {"FindLastOf empty", text.FindLastOf(""), Str::npos},
      {"FindLastOf null", text.FindLastOf(nullptr), Str::npos},
      {"Find world", text.Find("world"), 6},
      {"Find o from 5", text.Find("o", 5), 7},
      {"Find whole", text.Find("hello world"), 0},
      {"Find longer", text.Find("hello world!"), Str::npos},
      {"Find at end", text.Find("ld", 9), 9},
      {"Find too late", text.Find("ld", 10), Str::npos},
      {"Find pos past end", text.Find("d", 12), Str::npos},
      {"Find negative pos", text.Find("he", -5), 0},
      {"Find empty", text.Find(""), Str::npos},
      {"Find null", text.Find(static_cast<const char*>(nullptr)), Str::npos},
      {"Find case", text.Find("World"), Str::npos},
      {"FindNoCase LO", Str("hello").FindNoCase("LO"), 3},  // "ll" at 2 is no match
      {"FindNoCase LL", Str("hello").FindNoCase("LL"), 2},
      {"FindNoCase WORLD", text.FindNoCase("WORLD"), 6},
      {"FindNoCase empty", text.FindNoCase(""), Str::npos},
      {"FindNoCase longer", Str("hi").FindNoCase("HIS"), Str::npos},
      {"FindNoCase none", text.FindNoCase("xyz"), Str::npos},
      {"FindNoCase byte above 127", Str("\xE9t\xC9T").FindNoCase("\xC9t"), 2},
  };
  // A negative start counts as 0 for forward searches but finds nothing for FindLastCharFrom. An
  // empty or null needle gives npos, unlike std::string::find, which matches an empty needle.
  // FindNoCase folds ASCII letters only, so \xC9 does not match \xE9 at index 0 and the hit is at
  // 2.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.result) << c.name;
  }
}

// ---------------------------------------------------------------- comparison

TEST(StrCompare, EqualityWithStringsAndCStrings) {
  Str abc("abc");
  EXPECT_TRUE(abc == Str("abc"));
  EXPECT_FALSE(abc == Str("abd"));
  EXPECT_FALSE(abc == Str("ab"));
  EXPECT_FALSE(abc == Str("ABC"));
  EXPECT_TRUE(abc == abc);
  EXPECT_TRUE(StrEqualsCStr(abc, "abc"));
  EXPECT_TRUE(StrEqualsCStr(abc, abc.CStr()));
  EXPECT_FALSE(StrEqualsCStr(abc, "abcd"));
  EXPECT_FALSE(StrEqualsCStr(abc, "ab"));
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE("abc" == abc);
  EXPECT_TRUE(abc != "abC");
  // A null pointer compares equal to an empty string but not to a text.
  EXPECT_TRUE(StrEqualsCStr(Str(), static_cast<const char*>(nullptr)));
  EXPECT_FALSE(StrEqualsCStr(abc, static_cast<const char*>(nullptr)));
}

TEST(StrCompare, OrderIsSignedBytewise) {
  struct Case {
    const char* left;
    const char* right;
    bool less;
  } cases[] = {
      {"a", "b", true},       {"b", "a", false},     {"b", "ba", true},  {"ba", "b", false},
      {"", "a", true},        {"a", "", false},      {"a", "a", false},  {"\xE9", "a", true},
      {"a", "\xE9", false},   {"\xFF", "\x80", false}, {"\x80", "\xFF", true},
      {"\x7F", "\x01", false}, {"A", "a", true},
  };
  // Characters compare as signed bytes: \xE9 is -23 and so comes before 'a' at 97, and \x80 (-128)
  // comes before \xFF (-1).
  for (const Case& c : cases) {
    EXPECT_EQ(c.less, Str(c.left) < Str(c.right)) << "'" << c.left << "' < '" << c.right << "'";
  }
}

// Long texts whose first difference sits anywhere (inside or after whole
// 8-byte words, bytes above 127 included) order as the signed byte model does,
// for narrow and wide strings alike.
TEST(StrCompare, LongTextsOrderAsSignedCharactersAtTheFirstDifference) {
  // The constant seed makes a failing round number reproducible.
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\x01', '\x7F', '\x80', '\xE9', '\xFF'};
  for (int round = 0; round < 2000; ++round) {
    std::string left(random() % 40, 'k');
    // The alphabet has no NUL, which would end the C strings early and make them differ from the
    // model.
    for (char& c : left) c = alphabet[random() % sizeof(alphabet)];
    // The right text starts as a random prefix of the left and gets up to three more characters.
    // Equal texts, pure prefixes and a first difference at varying offsets can all occur this way.
    std::string right = left.substr(0, random() % (left.size() + 1));
    const size_t tail = random() % 4;
    for (size_t i = 0; i < tail; ++i) right += alphabet[random() % sizeof(alphabet)];
    const bool expected = std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                                       [](char a, char b) { return static_cast<signed char>(a) < static_cast<signed char>(b); });
    ASSERT_EQ(expected, Str(left.c_str()) < Str(right.c_str())) << round;
    std::vector<uint16_t> wideLeft, wideRight;
    // Shifting by 8 puts the byte's sign bit into bit 15, so signed 16-bit order matches signed
    // byte order and one expected result serves both widths: \xE9 becomes 0xE900.
    for (char c : left) wideLeft.push_back(static_cast<uint16_t>(static_cast<unsigned char>(c) << 8));
    for (char c : right) wideRight.push_back(static_cast<uint16_t>(static_cast<unsigned char>(c) << 8));
    wideLeft.push_back(0);
    wideRight.push_back(0);
    ASSERT_EQ(expected, WideStr(wideLeft.data()) < WideStr(wideRight.data())) << round;
  }
}

// Character searches over texts longer than a machine word.
TEST(StrSearch, LongTextSearchesFindTheFirstAndLastOccurrence) {
  std::string text(300, '.');
  text[5] = 'x';
  text[77] = 'x';
  text[250] = 'x';
  text[299] = '\xE9';
  const Str s(text.c_str());
  EXPECT_EQ(5, s.FindChar('x'));
  // Starting one past a hit must find the next one, here 77 after 5.
  EXPECT_EQ(77, s.FindChar('x', 6));
  EXPECT_EQ(250, s.FindChar('x', 78));
  EXPECT_EQ(Str::npos, s.FindChar('x', 251));
  EXPECT_EQ(299, s.FindChar('\xE9'));
  EXPECT_EQ(250, s.FindLastChar('x'));
  EXPECT_EQ(77, s.FindLastCharFrom('x', 249));
  EXPECT_EQ(Str::npos, s.FindLastCharFrom('x', 4));
  EXPECT_EQ(250, s.FindLastOf("x"));
  EXPECT_EQ(299, s.FindLastOf("x\xE9"));
  EXPECT_EQ(77, s.Find("x.", 6));
  // Both characters occur, at 250 and 299, but not side by side, so the pair is not found.
  EXPECT_EQ(Str::npos, s.Find("x\xE9"));
  EXPECT_EQ(298, s.Find(".\xE9"));
}

// ---------------------------------------------------------------- in-place edits

TEST(StrEdit, CaseAndCharacterReplacement) {
  Str s("Hello, World! \xC9");
  // Only ASCII letters change case; the byte \xC9 passes through both conversions untouched.
  s.ToUpper();
  EXPECT_EQ("HELLO, WORLD! \xC9", Text(s));
  s.ToLower();
  EXPECT_EQ("hello, world! \xC9", Text(s));
  s.ReplaceChar('l', 'L');
  EXPECT_EQ("heLLo, worLd! \xC9", Text(s));
}

TEST(StrEdit, Trim) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  abc  ", "abc"}, {"\t\n\v\f\r abc \r\n", "abc"}, {"abc", "abc"}, {"   ", ""},
      {"", ""},           {" a b ", "a b"},             {"x\xA0", "x\xA0"},
  };
  for (const Case& c : cases) {
    Str s(c.text);
    // Spaces, tabs, line breaks, \v and \f go from both ends, and inner spaces stay. \xA0 is not
    // treated as a blank, and a text made of blanks becomes empty.
    s.Trim();
    EXPECT_EQ(c.expected, Text(s)) << "'" << c.text << "'";
  }
}

TEST(StrEdit, Erase) {
  struct Case {
    int32_t pos;
    int32_t count;
    const char* expected;
  } cases[] = {
      {0, Str::npos, ""}, {2, 100, "ab"},    {1, 2, "adef"},   {0, 1, "bcdef"}, {5, 1, "abcde"},
      {6, 1, "abcdef"},   {9, 1, "abcdef"},  {-1, 2, "abcdef"}, {2, 0, "abcdef"}, {2, -3, "abcdef"},
  };
  for (const Case& c : cases) {
    Str s("abcdef");
    // A count past the end is cut to the rest of the text. A negative position, one at or past the
    // end, or a count of zero or less changes nothing.
    Str& result = s.Erase(c.pos, c.count);
    EXPECT_EQ(&s, &result);
    EXPECT_EQ(c.expected, Text(s)) << "Erase(" << c.pos << ", " << c.count << ")";
    // The terminator has to move along with the shortened text.
    EXPECT_EQ(0, s[s.Length()]);
  }
}

TEST(StrEdit, Replace) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"aba", "a", "xy", "xybxy"},
      {"aaa", "aa", "bb", "bba"},  // same length: in place, continuing after each
      {"aaa", "a", "aa", "aaaaaa"},  // the replacement is not scanned again
      {"abc", "x", "yy", "abc"},
      {"abc", "", "yy", "abc"},
      {"abcabc", "bc", nullptr, "aa"},
      {"abcabc", "abc", "", ""},
      {"path/to/file", "/", "\\", "path\\to\\file"},
  };
  for (const Case& c : cases) {
    Str s(c.text);
    // Matches are taken from left to right without overlap, so "aaaa" holds two of "aa". An empty
    // search text changes nothing, and a null replacement deletes the matches.
    s.Replace(c.from, c.to);
    EXPECT_EQ(c.expected, Text(s)) << c.text << " / " << c.from;
  }
}

TEST(StrEdit, SwapExchangesTextsAndKeepsBorrowedBuffers) {
  Str inlined("ab");
  Str heap("a longer text");
  // An inline text lives inside its object, so it has to be copied across; trading pointers would
  // leave one string pointing into the other.
  Str::Swap(inlined, heap);
  EXPECT_EQ("a longer text", Text(inlined));
  EXPECT_EQ("ab", Text(heap));
  EXPECT_TRUE(heap.IsInline());
  heap += "cd";  // the traded inline text must sit in heap's own buffer
  EXPECT_EQ("abcd", Text(heap));

  char buffer[64] = "mine";
  Str borrowed;
  ASSERT_TRUE(borrowed.AttachBuffer(buffer, 4, 64, false));
  Str other("theirs, and long enough for the heap");
  const char* otherBlock = other.CStr();
  // A borrowed buffer stays with its string, so the texts are copied instead of the blocks being
  // traded. The 36 characters and a terminator fit in the 64 slots.
  Str::Swap(borrowed, other);
  EXPECT_EQ("theirs, and long enough for the heap", Text(borrowed));
  EXPECT_EQ(buffer, borrowed.CStr());
  EXPECT_FALSE(borrowed.IsOwned());
  EXPECT_EQ("mine", Text(other));
  EXPECT_EQ(otherBlock, other.CStr());

  // Swapping a string with itself must not lose the text on the way.
  Str::Swap(other, other);
  EXPECT_EQ("mine", Text(other));
}

// ---------------------------------------------------------------- formatting

TEST(StrFormat, FstrFormatsAndCutsOverflow) {
  EXPECT_EQ("7 items, 2.50 each", Text(fstr("%d items, %.2f each", 7, 2.5)));

  LogCapture log;
  // 2047 characters is the longest result that fstr returns whole. One more is cut off and
  // reported.
  std::string fits(2047, 'x');
  EXPECT_EQ(fits, Text(fstr("%s", fits.c_str())));
  EXPECT_TRUE(log.Warnings().empty());

  std::string tooLong = std::string(2047, 'y') + "z";
  Str cut = fstr("%s", tooLong.c_str());
  EXPECT_EQ(std::string(2047, 'y'), Text(cut));
  EXPECT_TRUE(HasStrWarning(log, "fstr: buffer overflow"));
}

TEST(StrFormat, FstrReportsFormattingError) {
  // A wide character outside the C locale cannot be converted.
  LogCapture log;
  Str s = fstr("ab%ls", L"\x00E9");
  // Whatever was written before the failed conversion, the length must agree with the terminator.
  // The failure is reported with the same warning text as an overflow.
  EXPECT_EQ(static_cast<int32_t>(strlen(s.CStr())), s.Length());
  EXPECT_TRUE(HasStrWarning(log, "fstr: buffer overflow"));
}

TEST(StrFormat, Numbers) {
  struct Case {
    Str result;
    const char* expected;
  } cases[] = {
      {IntToStr(7, 3), "  7"},        {IntToStr(-42, 0), "-42"},       {IntToStr(12345, 3), "12345"},
      {IntToStr(7, -3), "7  "},       {FloatToStr(1.5f, 2), "1.50"},   {FloatToStr(1.5f, 0), "1.500000"},
      {FloatToStr(0.1f, 9), "0.100000001"},  // widened from float
      {FloatToStr(-2.25f, 1), "-2.2"},  {FloatToStr(1.5f, -1), "1.500000"},
  };
  // A positive width pads on the left, a negative one on the right, and a longer number is not
  // cut. Zero or negative decimals fall back to six. -2.25 is an exact tie in binary and rounds to
  // the even digit, giving -2.2.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Text(c.result));
  }
}

// ---------------------------------------------------------------- C strings

TEST(StrUtils, StrDupCopiesIntoTheGivenAllocator) {
  char* copy = StrDup("duplicate", 31, ALLOCATOR_DEFAULT);
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("duplicate", copy);
  FreeMem(copy);
  // An empty text still gets a block of its own, which the caller must free; only a null source
  // gives null.
  char* empty = StrDup("", 31, ALLOCATOR_DEFAULT);
  ASSERT_NE(nullptr, empty);
  EXPECT_STREQ("", empty);
  FreeMem(empty);
  EXPECT_EQ(nullptr, StrDup(nullptr, 31, ALLOCATOR_DEFAULT));
  EXPECT_EQ(9, StrLen("duplicate"));
  EXPECT_EQ(0, StrLen(""));
}

// ---------------------------------------------------------------- allocation

// A 64-byte sequential allocator under the otherwise empty id
// ALLOCATOR_PHYSICAL: small enough to run out, and it counts what strings ask
// for. Failed requests write the out-of-memory report into the temporary
// directory.
class StrAllocation : public ::testing::Test {
protected:
  typedef BasicStr<char, 31, ALLOCATOR_PHYSICAL> SmallStr;
  typedef BasicStr<uint16_t, 31, ALLOCATOR_PHYSICAL> SmallWideStr;

  void SetUp() override {
    // The id must be unused, because TearDown unregisters whatever is there.
    ASSERT_EQ(nullptr, MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSICAL));
    ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&m_heap, ALLOCATOR_PHYSICAL, "ALLOCATOR_PHYSICAL", 64));
  }
  // Runs before the members are destroyed, so the manager no longer refers to m_heap when it goes
  // away.
  void TearDown() override { MemoryManager::Get().UnregisterAllocator(ALLOCATOR_PHYSICAL); }

  int32_t Live() { return m_heap.GetLiveAllocationCount(); }
  int64_t Used() { return m_heap.GetUsedBytes(); }

  ScopedTempDir m_dir;
  SequentialSubAllocator m_heap{false};
};

TEST_F(StrAllocation, BlocksComeFromTheInstancesAllocator) {
  {
    SmallStr s("0123456789");
    EXPECT_EQ(1, Live());
    // 10 + 10 / 4 = 12 characters of one byte.
    EXPECT_EQ(12, Used());
    SmallStr joined(s, "ab");  // one block for the whole text
    EXPECT_EQ(2, Live());
    EXPECT_EQ("0123456789ab", std::string(joined.CStr()));
    // Two characters stay inline, so the number of live blocks does not rise.
    SmallStr shortText("ab");
    EXPECT_EQ(2, Live());
  }
  EXPECT_EQ(0, Live());
  {
    const uint16_t wide[] = {'w', 'i', 'd', 'e', ' ', 't', 'e', 'x', 't', '!', 0};
    SmallWideStr s(wide);
    // Capacity counts characters, not bytes: the ten characters again give 12, which take 24
    // bytes.
    EXPECT_EQ(12, s.GetCapacity());
    EXPECT_EQ(24, Used());  // 2 bytes a character
  }
  EXPECT_EQ(0, Live());
}

TEST_F(StrAllocation, FailedConstructionGivesTheEmptyString) {
  std::string big(60, 'b');
  // 60 + 15 = 75 bytes do not fit in 64. The string falls back to its default inline state, so it
  // can still be used afterwards.
  SmallStr s(big.c_str());
  EXPECT_EQ(0, s.Length());
  EXPECT_STREQ("", s.CStr());
  EXPECT_EQ(0x80000004u, s.GetCapacityWord());
  s += "usable";
  EXPECT_STREQ("usable", s.CStr());

  SmallStr first("012345678901234567890123456789");  // 37 bytes, 16 left
  SmallStr joined(first, "0123");                     // needs 42
  EXPECT_STREQ("", joined.CStr());
  // Copying needs another 37 bytes, which are not free either.
  SmallStr copy(first);
  EXPECT_STREQ("", copy.CStr());
}

TEST_F(StrAllocation, FailedAssignOrAppendKeepsTheOldText) {
  SmallStr heap("0123456789");  // 12 of 64 bytes
  SmallStr small("abc");
  std::string big(40, 'x');  // needs 60 bytes

  // Assignment reserves 40 + 20 = 60 bytes while 12 are in use. The new block must be obtained
  // before the old one is given up, or the old text would be lost.
  heap = big.c_str();
  EXPECT_STREQ("0123456789", heap.CStr());
  EXPECT_EQ(12, heap.GetCapacity());
  // Emptying needs no allocation, and the block of 12 then takes the ten digits again.
  heap = SmallStr("");
  EXPECT_STREQ("", heap.CStr());
  heap = "0123456789";

  heap += big.c_str();
  EXPECT_STREQ("0123456789", heap.CStr());
  EXPECT_EQ(10, heap.Length());
  heap += heap;  // 20 characters: 30 bytes still fit
  EXPECT_STREQ("01234567890123456789", heap.CStr());
  heap += heap;  // 40 characters: no room
  EXPECT_STREQ("01234567890123456789", heap.CStr());

  small += big.c_str();
  EXPECT_STREQ("abc", small.CStr());
  // The failed append must not leave the string half moved out of its inline buffer.
  EXPECT_TRUE(small.IsInline());
  EXPECT_STREQ("abcd", small.AppendChar('d'));  // 6 bytes: 16 remain free

  // The two zeros would become ten characters each, taking the text from 20 to 38 and past its
  // block. The refused growth must leave the original whole.
  heap.Replace("0", "0000000000");  // would need 90 characters
  EXPECT_STREQ("01234567890123456789", heap.CStr());

  SmallStr borrowedSide;
  char buffer[8] = "tiny";
  ASSERT_TRUE(borrowedSide.AttachBuffer(buffer, 4, 8, false));
  // One side cannot take the other's text, so neither may change: the swap happens completely or
  // not at all.
  SmallStr::Swap(borrowedSide, heap);  // the buffer cannot take 20 characters, the heap is full
  EXPECT_STREQ("tiny", borrowedSide.CStr());
  EXPECT_STREQ("01234567890123456789", heap.CStr());
}

}  // namespace

namespace {

// A text on the temporary heap keeps every character when that heap is full:
// it grows on the general heap instead.
TEST(StrTemporaryHeap, AppendsPastAFullTemporaryHeapKeepEveryCharacter) {
  ScopedTempDir reports;  // where the out-of-memory reports go
  Str text("the first part of the text, ");
  std::vector<void*> filler;
  // Going from large requests to small ones uses up the gaps that the larger sizes leave, until
  // not even 16 bytes can be had.
  for (int32_t size : {65536, 4096, 256, 16}) {
    while (void* block = TrackedAllocMayFail(31, __FILE__, __LINE__, ALLOCATOR_TEMP, size)) filler.push_back(block);
  }
  ASSERT_FALSE(filler.empty());
  std::string expected = text.CStr();
  for (int i = 0; i < 200; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a debug text that outgrows the temporary heap\n";
    text += line.c_str();
    // A std::string grows in parallel as the reference, so a piece dropped at some growth step is
    // noticed at the end.
    expected += line;
  }
  EXPECT_EQ(expected, std::string(text.CStr()));
  EXPECT_EQ(static_cast<int32_t>(expected.size()), text.Length());
  // A copy needs a whole block at once, so it too has to succeed while the temporary heap is full.
  Str copy(text);
  EXPECT_EQ(expected, std::string(copy.CStr()));
  // Gives the temporary heap back its space for the tests that follow.
  for (void* block : filler) FreeMem(block);
}

}  // namespace
