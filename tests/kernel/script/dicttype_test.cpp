/*
 * Exercises the dict script type the way a script reaches it, by looking an operator up by its
 * signature and running it on a frame of cells, and through direct calls for text, streams, copies
 * and memory counts. In a frame the result cells come first, then the arguments, and the dict
 * itself sits in the last cell. That last cell is a plain copy of the dict's cell and refers to
 * the same map, so what an operator changes is seen through the original pointer. Heap values that
 * outlive a helper are recorded in one list, from which the teardown destroys them.
 */
#include "kernel/script/interface/dicttype.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/kernel/script/scripttypestest.h"

namespace {

class DictTypeTest : public ScriptTypesTest {
protected:
  void SetUp() override {
    ScriptTypesTest::SetUp();
    m_integers = static_cast<DictType*>(Resolve("dict(integer)"));
    m_vectors = static_cast<DictType*>(Resolve("dict(vector)"));
    m_strings = static_cast<DictType*>(Resolve("dict(string)"));
  }
  // Each value is destroyed by the type it was recorded with, because the list mixes dicts of
  // integers, vectors and strings.
  void TearDown() override {
    for (auto& owned : m_owned) owned.first->DestroyValue(&owned.second);
  }

  // The pair is stored before the value is initialised, so the map is created directly in the
  // owned cell. The returned pointer stays good while more values are added, since growing a deque
  // at its end does not move its elements.
  ValueCell* NewDict(const DictType* type) {
    m_owned.push_back({type, 0});
    type->InitValue(&m_owned.back().second);
    EXPECT_NE(DictType::GetMap(&m_owned.back().second), nullptr);
    return &m_owned.back().second;
  }
  // Takes over a cell that some other call filled. The caller must not destroy it as well, but may
  // go on reading its own copy of the cell until teardown, since both refer to one heap value.
  ValueCell* Own(const DataType* type, ValueCell cell) {
    m_owned.push_back({type, cell});
    return &m_owned.back().second;
  }
  // insert(string,integer)
  void Insert(ValueCell* dict, const char* key, int32_t value) {
    // Three cells are enough here: key, value and dict. The operator returns nothing, so no result
    // cell stands in front.
    std::vector<ValueCell> frame(3);
    SetCellText(&frame[0], key);
    SetCellInt(&frame[1], value);
    frame[2] = *dict;
    Run(m_integers, "insert(string,integer)", frame);
  }
  ValueCell* IntegerDict(std::initializer_list<std::pair<const char*, int32_t>> entries) {
    ValueCell* dict = NewDict(m_integers);
    for (const auto& entry : entries) Insert(dict, entry.first, entry.second);
    return dict;
  }

  DictType* m_integers = nullptr;
  DictType* m_vectors = nullptr;
  DictType* m_strings = nullptr;
  // A deque rather than a vector, because the tests keep pointers to these cells while further
  // values are pushed.
  std::deque<std::pair<const DataType*, ValueCell>> m_owned;
};

// Pins the position of each operator in the table. The value type takes its place in the
// signatures, so dict(vector) knows insert(string,vector) at index 5 but has no
// insert(string,integer).
TEST_F(DictTypeTest, OperatorTableIndexByIndex) {
  EXPECT_STREQ(m_integers->GetName().CStr(), "dict(integer)");
  EXPECT_EQ(m_integers->GetKind(), DATATYPE_DICT);
  EXPECT_TRUE(m_integers->HoldsHeapValues());
  EXPECT_EQ(m_vectors->GetValueType(), g_vectorType);
  struct Case {
    const DictType* type;
    const char* signature;
    int32_t index;
    const DataType* result;
    int32_t flag;
  };
  const Case cases[] = {
      {m_integers, "+(dict(integer))", 0, m_integers, 0},
      {m_integers, "==(dict(integer))", 1, g_truthType, 1},
      {m_integers, "!=(dict(integer))", 2, g_truthType, 1},
      {m_integers, "erase(string)", 3, g_nothingType, 1},
      {m_integers, "size", 4, g_integerType, 1},
      {m_integers, "insert(string,integer)", 5, g_nothingType, 1},
      {m_integers, "haskey(string)", 6, g_truthType, 1},
      {m_integers, "[](string)", 7, g_integerType, 1},
      {m_integers, "[](string,integer)", 8, g_nothingType, 1},
      {m_vectors, "insert(string,vector)", 5, g_nothingType, 1},
      {m_vectors, "[](string)", 7, g_vectorType, 1},
      {m_vectors, "[](string,vector)", 8, g_nothingType, 1},
      {m_vectors, "insert(string,integer)", -1, nullptr, 1},
      {m_integers, "[](integer)", -1, nullptr, 1},
      {m_integers, "HasKey(string)", -1, nullptr, 1},
  };
  // A failed lookup gives index -1, no result type and flag 1. The last row fails on letter case
  // alone: "HasKey" does not match "haskey".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    const Found found = Find(c.type, c.signature);
    EXPECT_EQ(found.index, c.index);
    EXPECT_EQ(found.flag, c.flag);
    EXPECT_EQ(found.result, c.index >= 0 ? c.result : nullptr);
  }
}

TEST_F(DictTypeTest, TextIsInKeyOrderAndReadsBack) {
  ValueCell* dict = IntegerDict({{"b", 2}, {"a", 1}});
  EXPECT_EQ(Text(m_integers, dict), "{\"a\" => 1, \"b\" => 2}");
  Str formatted;
  m_integers->ToTextFormatted(formatted, dict, nullptr, -1, 0);
  EXPECT_STREQ(formatted.CStr(), "{\"a\" => 1, \"b\" => 2}");

  ValueCell back = 0;
  // The return value is the number of characters used, closing brace included: the text in braces
  // is 20 long and " tail" is left unread.
  EXPECT_EQ(m_integers->FromText("{\"a\" => 1, \"b\" => 2} tail", &back, nullptr, -1), 20);
  Own(m_integers, back);
  EXPECT_TRUE(m_integers->Equals(dict, &back));

  struct Case {
    const char* text;
    int32_t used;
  } const cases[] = {
      {"{}", 2}, {"{\"a\"=>1}", -1}, {"{\"a\" => 1,\"b\" => 2}", -1}, {"{\"a\" => 1", -1}, {"[]", -1}, {"", -1},
      {"{\"a\" => x}", -1},
  };
  // The reader insists on the exact form that the writer produces: blanks around the arrow, a
  // blank after the comma, a closing brace and a value that parses. Anything else gives -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ValueCell value = 0;
    EXPECT_EQ(m_integers->FromText(c.text, &value, nullptr, -1), c.used);
    // Runs after failed reads too, so FromText must leave the cell in a state that can be
    // destroyed whatever it returns.
    m_integers->DestroyValue(&value);
  }
  // Keys order as signed characters, case sensitive; a null dict has no text.
  ValueCell* mixed = IntegerDict({{"b", 1}, {"B", 2}, {"\xE9", 3}, {"", 4}});
  // As a signed character 0xE9 is -23, which puts it before "B" (66) and "b" (98); the empty key
  // comes before them all.
  EXPECT_EQ(Text(m_integers, mixed), "{\"\" => 4, \"\xE9\" => 3, \"B\" => 2, \"b\" => 1}");
  ValueCell null = 0;
  EXPECT_EQ(Text(m_integers, &null), "");
}

TEST_F(DictTypeTest, OperatorsByKey) {
  ValueCell* dict = IntegerDict({{"a", 1}, {"b", 2}});
  std::vector<ValueCell> size = {0, *dict};
  Run(m_integers, "size", size);
  EXPECT_EQ(GetCellInt(&size[0]), 2);

  struct Case {
    const char* key;
    bool present;
    int32_t value;
  } const cases[] = {{"a", true, 1}, {"b", true, 2}, {"c", false, -9}, {"A", false, -9}};
  // The -9 in the rows for missing keys is the marker put into the result cell before the call,
  // which tells an untouched cell from a value that was written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<ValueCell> has = {0, 0, *dict};
    SetCellText(&has[1], c.key);
    Run(m_integers, "haskey(string)", has);
    EXPECT_EQ(GetCellTruth(&has[0]), c.present);
    std::vector<ValueCell> get = {0, 0, *dict};
    SetCellInt(&get[0], -9);  // a missing key writes nothing
    SetCellText(&get[1], c.key);
    Run(m_integers, "[](string)", get);
    EXPECT_EQ(GetCellInt(&get[0]), c.value);
  }

  // [](string,%s) changes only existing keys; insert adds.
  std::vector<ValueCell> set = {0, 0, *dict};
  // Both operators take key, value and dict in the same cells, so this one frame serves the
  // assignment and then the insert.
  SetCellText(&set[0], "c");
  SetCellInt(&set[1], 3);
  Run(m_integers, "[](string,integer)", set);
  EXPECT_EQ(Text(m_integers, dict), "{\"a\" => 1, \"b\" => 2}");
  Run(m_integers, "insert(string,integer)", set);
  EXPECT_EQ(Text(m_integers, dict), "{\"a\" => 1, \"b\" => 2, \"c\" => 3}");
  SetCellText(&set[0], "a");
  SetCellInt(&set[1], 10);
  Run(m_integers, "[](string,integer)", set);
  EXPECT_EQ(Text(m_integers, dict), "{\"a\" => 10, \"b\" => 2, \"c\" => 3}");

  std::vector<ValueCell> erase = {0, *dict};
  SetCellText(&erase[0], "b");
  Run(m_integers, "erase(string)", erase);
  // Erasing a key that is not there must leave the other entries alone.
  SetCellText(&erase[0], "zz");
  Run(m_integers, "erase(string)", erase);
  EXPECT_EQ(Text(m_integers, dict), "{\"a\" => 10, \"c\" => 3}");

  // A null key text is the empty key.
  std::vector<ValueCell> empty = {0, 0, *dict};
  SetCellInt(&empty[1], 7);
  Run(m_integers, "insert(string,integer)", empty);
  EXPECT_EQ(Text(m_integers, dict), "{\"\" => 7, \"a\" => 10, \"c\" => 3}");
  // The index is a position in key order, here "" at 0, "a" at 1 and "c" at 2. Index 3 is past the
  // end and gives null.
  EXPECT_EQ(GetCellInt(m_integers->GetValueAtIndex(dict, 1)), 10);
  EXPECT_EQ(m_integers->GetValueAtIndex(dict, 3), nullptr);
}

TEST_F(DictTypeTest, ConcatenationAndEquality) {
  ValueCell* a = IntegerDict({{"x", 1}, {"y", 2}});
  ValueCell* b = IntegerDict({{"y", 20}, {"z", 30}});
  // The right operand is the argument in cell 1 and the left operand is the object in cell 2, so
  // this computes a + b. For the shared key "y" the right side wins: 20 replaces 2.
  std::vector<ValueCell> frame = {0, *b, *a};
  Run(m_integers, "+(dict(integer))", frame);
  // The sum is a new dict that nobody else destroys, so it is handed to the list.
  ValueCell* sum = Own(m_integers, frame[0]);
  EXPECT_EQ(Text(m_integers, sum), "{\"x\" => 1, \"y\" => 20, \"z\" => 30}");

  ValueCell* same = IntegerDict({{"x", 1}, {"y", 2}});
  ValueCell* other = IntegerDict({{"x", 1}, {"y", 3}});
  // Has as many entries as the first dict but another key, so comparing sizes or values alone
  // would not tell them apart.
  ValueCell* otherKey = IntegerDict({{"x", 1}, {"w", 2}});
  EXPECT_TRUE(m_integers->Equals(a, same));
  EXPECT_TRUE(m_integers->NotEqual(a, other));
  EXPECT_TRUE(m_integers->NotEqual(a, otherKey));
  EXPECT_TRUE(m_integers->NotEqual(a, sum));
  std::vector<ValueCell> equal = {0, *same, *a};
  Run(m_integers, "==(dict(integer))", equal);
  EXPECT_TRUE(GetCellTruth(&equal[0]));
  equal[1] = *other;
  Run(m_integers, "!=(dict(integer))", equal);
  EXPECT_TRUE(GetCellTruth(&equal[0]));
}

TEST_F(DictTypeTest, VectorAndStringValues) {
  ValueCell* dict = NewDict(m_vectors);
  for (const char* key : {"p", "q"}) {
    // A vector fills three cells, which makes five: key at 0, value at 1 to 3, dict at 4. Cell 3
    // is therefore the third component.
    std::vector<ValueCell> frame(5);
    SetCellText(&frame[0], key);
    SetCellFloat(&frame[3], key[0] == 'p' ? 1.0f : 2.0f);
    frame[4] = *dict;
    Run(m_vectors, "insert(string,vector)", frame);
  }
  std::vector<ValueCell> size = {0, *dict};
  Run(m_vectors, "size", size);
  // Counts entries and not value cells: two vectors give 2, not 6.
  EXPECT_EQ(GetCellInt(&size[0]), 2);
  // With a vector as result the first three cells are taken by it, which moves the key to cell 3
  // and the dict to cell 4.
  std::vector<ValueCell> get(5);
  SetCellText(&get[3], "q");
  get[4] = *dict;
  Run(m_vectors, "[](string)", get);
  EXPECT_EQ(GetCellFloat(&get[2]), 2.0f);

  // String values are copied in and freed on replacement (ASan checks).
  ValueCell* texts = NewDict(m_strings);
  for (const char* value : {"one", "two"}) {
    std::vector<ValueCell> frame(3);
    SetCellText(&frame[0], "k");
    SetCellText(&frame[1], value);
    frame[2] = *texts;
    Run(m_strings, "insert(string,string)", frame);
  }
  EXPECT_EQ(Text(m_strings, texts), "{\"k\" => two}");
  // The extra argument 1 puts quotes around string values; without it only the keys are quoted.
  EXPECT_EQ(Text(m_strings, texts, 1), "{\"k\" => \"two\"}");
  ValueCell copy = 0;
  m_strings->CopyValue(texts, &copy);
  Own(m_strings, copy);
  EXPECT_TRUE(m_strings->Equals(texts, &copy));
  // Equal text at different addresses shows that the copy has its own strings, so both dicts can
  // be destroyed independently.
  EXPECT_NE(GetCellText(m_strings->GetValueAtIndex(&copy, 0)), GetCellText(m_strings->GetValueAtIndex(texts, 0)));

  int32_t statistics[DATATYPE_KIND_COUNT] = {};
  // 4 + 16, the entry 32 + 1 - 4, then the value: 4 + 4 bytes of text.
  EXPECT_EQ(m_strings->GetMemoryUsage(texts, statistics), 20 + 29 + 8);
  // The string's 8 bytes are booked under its own kind and the remaining 20 + 29 = 49 under the
  // dict, while the returned total of 57 covers both.
  EXPECT_EQ(statistics[DATATYPE_DICT], 49);
  EXPECT_EQ(statistics[DATATYPE_STRING], 8);
}

TEST_F(DictTypeTest, StreamForms) {
  ValueCell* dict = IntegerDict({{"b", 2}, {"a", 1}});
  StreamWord cells[16] = {};
  // Count, then per key its string form (1, "a") and the value.
  const std::vector<StreamWord> expected = {2, 1, 0x61, 1, 1, 0x62, 2};
  // Seven words: one for the count, then for each of the two entries a text length, one word of
  // text and the value.
  EXPECT_EQ(m_integers->WriteToStream(dict, cells, nullptr, -1, nullptr), 7);
  EXPECT_EQ(std::vector<StreamWord>(cells, cells + 7), expected);
  EXPECT_EQ(m_integers->CountStreamCells(dict, nullptr, -1, nullptr), 7);
  EXPECT_EQ(m_integers->SkipInStream(cells), 7);
  EXPECT_EQ(m_integers->WriteToStreamDefault(dict, cells), 7);

  // The three readers must agree on the result. Two return the number of words used; the resolving
  // one returns success and reports the number through a pointer.
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    ValueCell back = 0;
    int32_t used = 0;
    if (mode == 0) used = m_integers->ReadFromStream(cells, &back, nullptr, -1, nullptr, nullptr);
    if (mode == 1) used = m_integers->ReadFromStreamDefault(cells, &back);
    if (mode == 2) {
      EXPECT_TRUE(m_integers->ReadFromStreamResolving(cells, &back, &used, nullptr, -1));
    }
    Own(m_integers, back);
    EXPECT_EQ(used, 7);
    EXPECT_TRUE(m_integers->Equals(dict, &back));
  }

  Str text;
  int32_t used = 0;
  m_integers->StreamToText(text, cells, &used, 0);
  // Unlike ToText, this form leaves the keys unquoted.
  EXPECT_STREQ(text.CStr(), "{a => 1, b => 2}");
  EXPECT_EQ(used, 7);

  // Swaps the words in place, so it has to come after all the reads above; from here on the cells
  // no longer hold a readable dict.
  EXPECT_EQ(m_integers->SwapEndian(cells), 7);
  EXPECT_EQ(cells[0], 0x02000000u);
  EXPECT_EQ(cells[1], 0x01000000u);
  EXPECT_EQ(cells[2], 0x61u);  // text bytes keep their order
  EXPECT_EQ(cells[3], 0x01000000u);

  // key=>value pairs separated by commas convert; the blanks of ToText do not matter here.
  StreamWord converted[16] = {};
  EXPECT_EQ(m_integers->TextToStream(nullptr, Str("{a=>1,b=>2}"), converted), 7);
  EXPECT_EQ(std::vector<StreamWord>(converted, converted + 7), expected);
  for (const char* none : {"{}", "x", "", "{"}) {
    // The marker 99 shows that the count word is really written as 0 when the text holds no pair.
    converted[0] = 99;
    EXPECT_EQ(m_integers->TextToStream(nullptr, Str(none), converted), 1) << none;
    EXPECT_EQ(converted[0], 0u);
  }
  // A piece without a value reads no further than the text: the value is empty.
  EXPECT_EQ(m_integers->TextToStream(nullptr, Str("{a}"), converted), 4);
  // The four words are count 1, text length 1, the letter "a" and 0 for the missing value.
  EXPECT_EQ(std::vector<StreamWord>(converted, converted + 4), (std::vector<StreamWord>{1, 1, 0x61, 0}));
}

}  // namespace
