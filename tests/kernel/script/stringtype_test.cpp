/*
 * Drives the string data type through its stream, text, copy, comparison, operator and accessor
 * calls, and checks exact results, return counts and outputs that must stay untouched. Texts are
 * made on the heap and recorded by the fixture, which releases them after each test, so a test
 * hands over each new text it receives but not one it merely borrows. Operators are looked up by
 * signature and run on a frame of cells: the result first if there is one, then the arguments, and
 * the string itself last. The final tests feed the stream reader records whose counts do not match
 * their data.
 */
#include "kernel/script/interface/stringtype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/strutils.h"

namespace {

class StringTypeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_registry.CreateBuiltinDataTypes();
    InitPropertyRegistry();  // the value scratch buffer of the stream readers
  }

  // A heap text owned by the test, released in TearDown.
  ValueCell Text(const char* text) {
    // Null gives a null cell, which is not the same as an empty text; several tests tell the two
    // apart. The returned cell and the recorded one hold the same pointer, so the caller must not
    // destroy it.
    ValueCell cell = 0;
    if (text) {
      SetCellText(&cell, StrDup(text, 64, 0));
      m_owned.push_back(cell);
    }
    return cell;
  }
  // Takes over a text that the tested call created; a null cell is dropped. The same pointer must
  // not be recorded twice, as TearDown would then destroy it twice.
  void Own(ValueCell cell) {
    if (GetCellText(&cell)) m_owned.push_back(cell);
  }
  void TearDown() override {
    // Releasing goes through g_stringType, so it comes before the registries are shut down.
    for (ValueCell& cell : m_owned) g_stringType->DestroyValue(&cell);
    ShutdownScriptRegistries();
  }
  int32_t Find(const char* signature, const DataType** result = nullptr, int32_t* flag = nullptr) {
    // The index and the flag start at values that no lookup gives, so an output that was not
    // written shows up. The result output starts at the caller's own value, which lets a test see
    // whether a failed lookup leaves it alone.
    int32_t index = -2;
    const DataType* type = result ? *result : nullptr;
    int32_t f = -5;
    g_stringType->FindOperator(signature, &index, &type, &f);
    if (result) *result = type;
    if (flag) *flag = f;
    return index;
  }

  DataTypeRegistry m_registry;
  std::vector<ValueCell> m_owned;
};

// The stream form is a count word and then the bytes with their terminator, low byte first and
// zero-filled to whole words, (length + 4) / 4 of them: "abc" needs 1 word, "abcd" needs 2. Null
// is a lone zero count, while the empty text still stores one word for its terminator.
TEST_F(StringTypeTest, StreamForms) {
  struct Case {
    const char* text;
    std::vector<StreamWord> words;
  } cases[] = {
      {"abc", {1, 0x00636261}},
      {"abcd", {2, 0x64636261, 0}},
      {nullptr, {0}},
      {"", {1, 0}},
      {"abcdefg", {2, 0x64636261, 0x00676665}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    ValueCell value = Text(c.text);
    StreamWord stream[8];
    // The fill pattern makes a write past the returned count visible in stream[written]; the
    // longest form here takes 3 of the 8 words.
    std::memset(stream, 0xAB, sizeof(stream));
    const int32_t written = g_stringType->WriteToStreamDefault(&value, stream);
    ASSERT_EQ(written, static_cast<int32_t>(c.words.size()));
    EXPECT_EQ(std::vector<StreamWord>(stream, stream + written), c.words);
    EXPECT_EQ(stream[written], 0xABABABABu);
    EXPECT_EQ(g_stringType->SkipInStream(stream), written);

    // The cell starts with garbage, so the reader has to overwrite it without treating it as a
    // text to release, and has to store null for a zero count.
    ValueCell back = 0xDEAD;
    EXPECT_EQ(g_stringType->ReadFromStreamDefault(stream, &back), written);
    Own(back);
    if (!c.text) {
      EXPECT_EQ(GetCellText(&back), nullptr);
    } else {
      ASSERT_NE(GetCellText(&back), nullptr);  // empty stays non-null
      EXPECT_STREQ(GetCellText(&back), c.text);
      // The text read back is an allocation of its own, so both cells can be destroyed in
      // TearDown.
      EXPECT_NE(GetCellText(&back), GetCellText(&value));
    }
  }
}

// Count 1 covers only the word with "abcd". The next word holds "efgh", so a reader looking for a
// terminator would run on into it; instead the text ends after 4 bytes and 2 words are reported as
// used.
TEST_F(StringTypeTest, ReadStopsAtTheCountWithoutATerminator) {
  const StreamWord stream[] = {1, 0x64636261, 0x68676665, 0};
  ValueCell value = 0;
  EXPECT_EQ(g_stringType->ReadFromStreamDefault(stream, &value), 2);
  Own(value);
  EXPECT_STREQ(GetCellText(&value), "abcd");
}

// The text words are bytes in a fixed order, so swapping them would scramble the characters; only
// the count is a number. The return value is the whole form, 1 + 2 words, taken from the count as
// it was before the swap.
TEST_F(StringTypeTest, SwapEndianSwapsOnlyTheCount) {
  StreamWord stream[] = {2, 0x64636261, 0};
  EXPECT_EQ(g_stringType->SwapEndian(stream), 3);
  EXPECT_EQ(stream[0], 0x02000000u);
  EXPECT_EQ(stream[1], 0x64636261u);
}

// The return value is the number of characters consumed, quotes included: the quoted a b uses 5
// and stops before the comma. Without an opening quote the whole text is the value, commas and
// all, so a, b uses 4.
TEST_F(StringTypeTest, FromText) {
  struct Case {
    const char* text;
    const char* value;
    int32_t used;
  } cases[] = {
      {"\"a b\", rest", "a b", 5},
      {"a, b", "a, b", 4},
      {"\"\"", "", 2},
      {"", "", 0},
      // No closing quote: the rest of the text, and not a byte beyond it.
      {"\"abc", "abc", 4},
      {"\"", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An exact-size copy so ASan sees any read past the terminator.
    const size_t size = std::strlen(c.text) + 1;
    std::vector<char> exact(c.text, c.text + size);
    ValueCell value = 0;
    EXPECT_EQ(g_stringType->FromText(exact.data(), &value, nullptr, -1), c.used);
    Own(value);
    ASSERT_NE(GetCellText(&value), nullptr);
    EXPECT_STREQ(GetCellText(&value), c.value);
  }
}

TEST_F(StringTypeTest, TextQuotingAndUsage) {
  ValueCell null = 0;
  ValueCell abc = Text("abc");
  // The output starts as "x", so each expected text also shows that old contents are replaced and
  // not appended to. Flag 1 adds the quotes, and a null text prints like an empty one.
  Str out("x");
  EXPECT_STREQ(g_stringType->ToText(out, &null, 1, false).CStr(), "\"\"");
  EXPECT_STREQ(g_stringType->ToText(out, &null, 0, false).CStr(), "");
  EXPECT_STREQ(g_stringType->ToText(out, &abc, 1, false).CStr(), "\"abc\"");
  EXPECT_STREQ(g_stringType->ToTextFormatted(out, &abc, nullptr, -1, 0).CStr(), "abc");

  // Each call returns the usage of one value and also adds it to the entry of its kind: 8 for
  // "abc" and 4 for null leave 12 in the string entry.
  int32_t stats[DATATYPE_KIND_COUNT] = {};
  EXPECT_EQ(g_stringType->GetMemoryUsage(&abc, stats), 8);
  EXPECT_EQ(g_stringType->GetMemoryUsage(&null, stats), 4);
  EXPECT_EQ(stats[DATATYPE_STRING], 12);
}

TEST_F(StringTypeTest, EqualityTreatsNullAsEmpty) {
  // a and a2 are separate allocations with equal characters, so comparing pointers would not do.
  // Null is tried on both sides, since either operand may have no text to read.
  ValueCell null = 0, empty = Text(""), a = Text("a"), a2 = Text("a"), b = Text("b");
  struct Case {
    ValueCell* x;
    ValueCell* y;
    bool notEqual;
  } cases[] = {{&null, &null, false}, {&null, &empty, false}, {&empty, &null, false}, {&a, &a2, false},
               {&a, &b, true},        {&null, &a, true},      {&a, &null, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(g_stringType->NotEqual(c.x, c.y), c.notEqual);
    EXPECT_EQ(g_stringType->Equals(c.x, c.y), !c.notEqual);
  }
}

TEST_F(StringTypeTest, CopyValueDuplicates) {
  ValueCell source = Text("hello");
  ValueCell copy = 0;
  g_stringType->CopyValue(&source, &copy);
  Own(copy);
  EXPECT_STREQ(GetCellText(&copy), "hello");
  EXPECT_NE(GetCellText(&copy), GetCellText(&source));
  // The target starts with a value that is no valid pointer, so CopyValue has to overwrite it
  // without releasing it. A caller that copies over a live text must therefore destroy that text
  // first.
  ValueCell null = 0, copyOfNull = 0x1234;
  g_stringType->CopyValue(&null, &copyOfNull);
  EXPECT_EQ(GetCellText(&copyOfNull), nullptr);
}

TEST_F(StringTypeTest, OperatorLookup) {
  struct Case {
    const char* signature;
    int32_t index;
    DataType** result;
    // The flag is 0 for the two operators whose result is a new string that the tests then own,
    // and 1 for the rest.
    int32_t flag;
  } cases[] = {
      {"+(string)", 0, &g_stringType, 0},
      {"==(string)", 1, &g_truthType, 1},
      {"!=(string)", 2, &g_truthType, 1},
      {">(string)", 3, &g_truthType, 1},
      {"<(string)", 4, &g_truthType, 1},
      {">=(string)", 5, &g_truthType, 1},
      {"<=(string)", 6, &g_truthType, 1},
      {"size", 7, &g_integerType, 1},
      {"tolower", 8, &g_nothingType, 1},
      {"toupper", 9, &g_nothingType, 1},
      {"substring(integer,integer)", 10, &g_stringType, 0},
      {"find(string)", 11, &g_integerType, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    const DataType* result = nullptr;
    int32_t flag = -1;
    EXPECT_EQ(Find(c.signature, &result, &flag), c.index);
    // The table holds the addresses of the type globals. Checking for null first keeps a type that
    // was not created from matching a result that was not written.
    ASSERT_NE(*c.result, nullptr);
    EXPECT_EQ(result, *c.result);
    EXPECT_EQ(flag, c.flag);
  }
  // Signatures match exactly: case, blanks and the parameter list all count, so one blank after
  // the comma is enough to miss.
  for (const char* wrong : {"SIZE", "+(String)", "size ", "substring(integer, integer)", "", "+"}) {
    const DataType* result = g_numberType;
    int32_t flag = 7;
    EXPECT_EQ(Find(wrong, &result, &flag), -1) << wrong;
    EXPECT_EQ(result, g_numberType);  // left alone
    EXPECT_EQ(flag, 1);               // reset at the start of every lookup
  }
}

TEST_F(StringTypeTest, ComparisonOperatorsUseUnsignedBytes) {
  struct Case {
    const char* self;
    const char* argument;
    bool greater, less;
  } cases[] = {
      {"a", "B", true, false},          {"abc", "ab", true, false},   {"ab", "abc", false, true},
      {nullptr, "", false, false},      {"", nullptr, false, false},  {"x", "x", false, false},
      {"\xE9", "z", true, false},       // 0xE9 is above 'z' as an unsigned byte
      {nullptr, "a", false, true},
  };
  const char* signatures[] = {">(string)", "<(string)", ">=(string)", "<=(string)", "==(string)", "!=(string)"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.self ? c.self : "(null)") << " vs " << (c.argument ? c.argument : "(null)"));
    const bool equal = !c.greater && !c.less;
    // The rows give only greater and less; the other answers follow from them, as >= is "not less"
    // and <= is "not greater".
    const bool expected[] = {c.greater, c.less, !c.less, !c.greater, equal, !equal};
    for (int i = 0; i < 6; ++i) {
      // All bits of the result cell are set beforehand, so an operator that wrote only part of it
      // would not give exactly 1 or 0. The right-hand operand comes before the string itself;
      // exchanging them would turn the comparison round.
      ValueCell frame[3] = {0xFFFFFFFFFFFFFFFFull, Text(c.argument), Text(c.self)};
      g_stringType->ExecuteOperator(Find(signatures[i]), frame);
      EXPECT_EQ(frame[0], expected[i] ? 1u : 0u) << signatures[i];
    }
  }
  // The engine string sorts signed bytes: the same pair in the other order.
  EXPECT_TRUE(Str("\xE9") < Str("z"));
}

// Null joins like an empty text, but null with null stays null, while empty with empty gives an
// allocated empty text.
TEST_F(StringTypeTest, ConcatenationSizeAndFind) {
  struct Concat {
    const char* self;
    const char* argument;
    const char* result;
  } concats[] = {{"ab", "cd", "abcd"}, {"abc", nullptr, "abc"}, {nullptr, "x", "x"},
                 {nullptr, nullptr, nullptr}, {"", "", ""}};
  for (const Concat& c : concats) {
    ValueCell frame[3] = {0, Text(c.argument), Text(c.self)};
    g_stringType->ExecuteOperator(Find("+(string)"), frame);
    Own(frame[0]);
    if (!c.result) {
      EXPECT_EQ(GetCellText(&frame[0]), nullptr);
    } else {
      ASSERT_NE(GetCellText(&frame[0]), nullptr);
      EXPECT_STREQ(GetCellText(&frame[0]), c.result);
      // The result shares no allocation with an operand, even when the other one is null and
      // nothing is joined, since all the cells are destroyed separately.
      EXPECT_NE(GetCellText(&frame[0]), GetCellText(&frame[1]));
      EXPECT_NE(GetCellText(&frame[0]), GetCellText(&frame[2]));
    }
  }

  for (const char* text : {"hello", "", static_cast<const char*>(nullptr)}) {
    // The upper 32 bits are set beforehand and the whole cell is compared, so storing the size
    // without clearing the upper half would fail.
    ValueCell frame[2] = {0xFFFFFFFFull << 32, Text(text)};
    g_stringType->ExecuteOperator(Find("size"), frame);
    EXPECT_EQ(frame[0], text ? std::strlen(text) : 0u);
  }

  // An empty or null needle is found at 0, even in a null text; a needle that does not occur gives
  // -1.
  struct FindCase {
    const char* self;
    const char* needle;
    int32_t index;
  } finds[] = {{"hello", "l", 2}, {"hello", "", 0}, {"hello", "z", -1}, {nullptr, "", 0},
               {nullptr, "a", -1}, {"hello", nullptr, 0}, {"hello", "lo", 3}};
  for (const FindCase& c : finds) {
    ValueCell frame[3] = {77, Text(c.needle), Text(c.self)};
    g_stringType->ExecuteOperator(Find("find(string)"), frame);
    EXPECT_EQ(GetCellInt(&frame[0]), c.index) << (c.self ? c.self : "(null)") << " / " << (c.needle ? c.needle : "(null)");
  }
}

// The range includes first and excludes last: 1 and 3 on "hello" give "el". It is refused when
// first is negative or not below the length, or when last is below first or beyond the length. So
// 2, 2 gives an empty text while 5, 5 gives nothing, and no range fits an empty or null text.
TEST_F(StringTypeTest, Substring) {
  struct Case {
    const char* self;
    int32_t first, last;
    const char* result;  // null: the result cell is not written
  } cases[] = {
      {"hello", 1, 3, "el"},  {"hello", 0, 5, "hello"}, {"hello", 5, 5, nullptr}, {"hello", 3, 1, nullptr},
      {"hello", 2, 2, ""},    {"hello", -1, 2, nullptr}, {"hello", 0, 6, nullptr}, {"", 0, 0, nullptr},
      {nullptr, 0, 0, nullptr},
  };
  // A refused range must leave this marker in the result cell. The marker is no text, so it is not
  // passed to Own.
  const ValueCell untouched = 0x5151;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.self ? c.self : "(null)") << " " << c.first << "," << c.last);
    ValueCell frame[4] = {untouched, 0, 0, Text(c.self)};
    SetCellInt(&frame[1], c.first);
    SetCellInt(&frame[2], c.last);
    g_stringType->ExecuteOperator(Find("substring(integer,integer)"), frame);
    if (!c.result) {
      EXPECT_EQ(frame[0], untouched);
    } else {
      Own(frame[0]);
      EXPECT_STREQ(GetCellText(&frame[0]), c.result);
    }
  }
}

// These operators have no result cell, so the string sits in frame[0]. The characters change
// inside the allocation that the fixture has recorded, so the pointer must stay the same. The byte
// 0xE9 is no ASCII letter and is left as it is.
TEST_F(StringTypeTest, CaseConversionInPlace) {
  struct Case {
    const char* signature;
    const char* text;
    const char* result;
  } cases[] = {{"tolower", "Hello World!", "hello world!"},
               {"toupper", "Hello World! 42_z", "HELLO WORLD! 42_Z"},
               {"toupper", "\xE9x", "\xE9X"}};
  for (const Case& c : cases) {
    ValueCell frame[1] = {Text(c.text)};
    const char* before = GetCellText(&frame[0]);
    g_stringType->ExecuteOperator(Find(c.signature), frame);
    EXPECT_EQ(GetCellText(&frame[0]), before);
    EXPECT_STREQ(GetCellText(&frame[0]), c.result);
  }
  ValueCell null[1] = {0};
  g_stringType->ExecuteOperator(Find("tolower"), null);
  EXPECT_EQ(null[0], 0u);
}

TEST_F(StringTypeTest, UnknownOperatorIndexDoesNothing) {
  ValueCell frame[4] = {1, 2, 3, 4};
  // -1 is what a failed lookup gives, and 12 is the first index past the table, which ends at 11.
  for (int32_t index : {-1, 12, 1000}) g_stringType->ExecuteOperator(index, frame);
  EXPECT_EQ(frame[0], 1u);
  EXPECT_EQ(frame[3], 4u);
}

struct TextHolder {
  int32_t padding;
  const char* text;
};
const char* GetHolderText(void* object) { return static_cast<TextHolder*>(object)->text; }
void SetHolderText(void* object, const char* text) { static_cast<TextHolder*>(object)->text = text; }

// Neither direction duplicates the text. After the getter the cell points at a literal and must
// not go to Own; after the setter the holder borrows a text that the fixture releases.
TEST_F(StringTypeTest, AccessorsPassTheTextPointer) {
  TextHolder holder = {0, "native"};
  MemberFunctionPointer getter = {reinterpret_cast<MemberFunctionPointer::Function>(&GetHolderText), 0, 0, 0};
  ValueCell cell = 0;
  g_stringType->GetViaAccessor(&holder, getter, &cell);
  EXPECT_EQ(GetCellText(&cell), holder.text);

  ValueCell value = Text("set");
  MemberFunctionPointer setter = {reinterpret_cast<MemberFunctionPointer::Function>(&SetHolderText), 0, 0, 0};
  g_stringType->SetViaAccessor(&value, &holder, setter);
  EXPECT_EQ(holder.text, GetCellText(&value));
}

}  // namespace

// The value buffer of WriteValueToStream starts at 8192 bytes; a longer text
// grows it instead of overrunning it, and every text is written whole and
// reads back.
TEST_F(StringTypeTest, WriteValueToStreamStagesTextsLargerThanTheValueBuffer) {
  const std::string fits(8183, 'a');  // 1 + (8183 + 4) / 4 = 2047 words
  // 1 + (8200 + 4) / 4 gives 2052 words or 8208 bytes, just past the 8192 of the buffer, while the
  // 2047 words of the text above take 8188 bytes and fit.
  const std::string larger(8200, 'b');
  const std::string huge(100000, 'c');
  for (const std::string* text : {&fits, &larger, &huge}) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    ValueCell cell = Text(text->c_str());
    ASSERT_TRUE(g_stringType->WriteValueToStream(writer, &cell, nullptr, -1)) << text->size();
    const int32_t words = 1 + (static_cast<int32_t>(text->size()) + 4) / 4;
    // The record starts with its own cell count, a 4-byte word that is not part of words and that
    // the reader's return value leaves out as well.
    EXPECT_EQ(stream.Tell(), 4 + 4 * words);
    stream.SeekToStart();
    ValueCell back = 0;
    EXPECT_EQ(g_stringType->ReadValueFromStream(stream, &back), words);
    Own(back);
    EXPECT_EQ(std::string(GetCellText(&back)), *text);
  }
}

// A count that runs past the end of the stream is refused before anything
// is read.
TEST_F(StringTypeTest, ReadValueFromStreamRefusesCountsBeyondTheStream) {
  MemoryStreamBuffer stream;
  // The record announces 1,000,000 cells, but only two words follow.
  const int32_t words[3] = {1000000, 1, 0x61};
  stream.Write(words, sizeof(words));
  stream.SeekToStart();
  ValueCell back = 0;
  EXPECT_EQ(g_stringType->ReadValueFromStream(stream, &back), -1);
  EXPECT_EQ(GetCellText(&back), nullptr);
}

// A record whose text claims more cells than the record holds is refused:
// nothing is read beyond the record.
TEST_F(StringTypeTest, ReadValueFromStreamRefusesValuesLongerThanTheirRecord) {
  MemoryStreamBuffer stream;
  const int32_t words[6] = {2, 4, 0x61, 0, 0, 0};  // a 2-cell record whose text claims 4 more
  stream.Write(words, sizeof(words));
  stream.SeekToStart();
  ValueCell back = 0;
  EXPECT_EQ(g_stringType->ReadValueFromStream(stream, &back), -1);
  EXPECT_EQ(GetCellText(&back), nullptr);
}

// A text's own count must fit the cells the stream gave: before, a count
// past them read stale scratch words or ran past the scratch buffer, and a
// count near 2^31 made the reader return a negative cell count other than -1.
TEST_F(StringTypeTest, ReadValueFromStreamChecksTheTextCountAgainstTheCellsRead) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // the cell count, then the cells
    int32_t used;
    const char* text;
  };
  // The first number is the cell count of the record and the second the count of the text, which
  // can be at most one less: 3 cells hold the count and 2 text words. A record of 0 cells is
  // refused, since even a null text needs its count.
  const Case cases[] = {
      {"whole text", {3, 2, 0x64636261, 0}, 3, "abcd"},
      {"null text", {1, 0}, 1, nullptr},
      {"no cells", {0}, -1, nullptr},
      {"count past the cells read", {1, 5}, -1, nullptr},
      {"count one past", {2, 2, 0x64636261}, -1, nullptr},
      {"count past the scratch buffer", {2, 5000, 0x41414141}, -1, nullptr},
      {"count near 2^31", {2, 0x7FFFFFFF, 0x41414141}, -1, nullptr},
      {"count with the sign bit", {2, 0xFFFFFFFF, 0x41414141}, -1, nullptr},
  };
  // A long value first fills the scratch, so a reader that ran past the
  // cells read would find its words.
  MemoryStreamBuffer filler;
  NativeStreamWriter writer(PLATFORM_PC, &filler);
  // 4000 characters take 1 + 4004 / 4 = 1002 cells, hence the check for more than 1000 below.
  ValueCell longText = Text(std::string(4000, 'z').c_str());
  ASSERT_TRUE(g_stringType->WriteValueToStream(writer, &longText, nullptr, -1));
  filler.SeekToStart();
  ValueCell staged = 0;
  ASSERT_GT(g_stringType->ReadValueFromStream(filler, &staged), 1000);
  Own(staged);
  for (const Case& c : cases) {
    MemoryStreamBuffer stream;
    stream.Write(c.words.data(), static_cast<int32_t>(c.words.size() * 4));
    stream.SeekToStart();
    ValueCell value = 0;
    EXPECT_EQ(c.used, g_stringType->ReadValueFromStream(stream, &value)) << c.name;
    // EXPECT_STREQ takes two nulls as equal and a null and a text as different, so this also
    // checks that a refused read leaves the cell null.
    EXPECT_STREQ(c.text, GetCellText(&value)) << c.name;
    Own(value);
  }
}

// This call gets bare cells without their number, so the count itself has to be refused before it
// is used. 0x20000000 words are 2^31 bytes, one more than an int32_t holds, and the last two
// counts are negative when read as signed.
TEST_F(StringTypeTest, ReadFromStreamRefusesCountsBeyondAnyText) {
  for (uint32_t count : {0x20000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    const StreamWord cells[2] = {count, 0};
    ValueCell value = 0;
    EXPECT_EQ(-1, g_stringType->ReadFromStream(cells, &value, nullptr, -1, nullptr, nullptr)) << count;
    EXPECT_EQ(nullptr, GetCellText(&value)) << count;
  }
}
