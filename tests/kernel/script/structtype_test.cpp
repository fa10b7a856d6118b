/*
 * Builds struct types from declaration texts and checks their cell layout, operator table, text
 * and stream forms, limits and nested values. A struct value is a single cell holding a handle to
 * a heap block, so copies of that cell name the same block, and only CopyValue makes a second one.
 * The fixture keeps the values it has to destroy together with their types and releases them after
 * each test. Operators run on frames that hold the result cells if there are any, then the
 * arguments, and the struct itself last.
 */
#include "kernel/script/interface/structtype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "libs/memory/indirectionallocator.h"
#include "tests/kernel/script/scripttypestest.h"
#include "tests/support/logcapture.h"

namespace {

class StructTypeTest : public ScriptTypesTest {
protected:
  void SetUp() override {
    // The base set-up has to come first: the declaration below looks its field types up in the
    // registry, and struct values need the allocators.
    ScriptTypesTest::SetUp();
    m_abc = StructType::CreateFromDeclaration("ABC(a:integer, b:vector, c:string)");
    ASSERT_NE(m_abc, nullptr);
    m_integerList = static_cast<ListType*>(Resolve("list(integer)"));
  }
  // Each value is destroyed by the type it was recorded with. The registry is a member of the base
  // fixture and outlives this call.
  void TearDown() override {
    for (auto& owned : m_owned) owned.first->DestroyValue(&owned.second);
  }

  // The cell is initialised inside the deque and the returned pointer stays on it. Adding to the
  // end of a deque does not move its elements, so a test may hold several of these pointers at
  // once; with a vector they could dangle.
  ValueCell* New(const DataType* type) {
    m_owned.push_back({type, 0});
    type->InitValue(&m_owned.back().second);
    return &m_owned.back().second;
  }
  // Takes over a value that the tested call created. The caller's own cell still names the same
  // block, so it stays usable but must not be destroyed separately.
  ValueCell* Own(const DataType* type, ValueCell cell) {
    m_owned.push_back({type, cell});
    return &m_owned.back().second;
  }
  // An ABC with a = 1, b = (0, 0, 1) and c as given.
  ValueCell* NewAbc(const char* c) {
    ValueCell* value = New(m_abc);
    SetCellInt(m_abc->GetFieldCells(value, 0), 1);
    // The vector spans three cells, so + 2 is its last component.
    SetCellFloat(m_abc->GetFieldCells(value, 1) + 2, 1.0f);
    // A setter has no result cell, so the frame is the new value and then the struct. The struct's
    // cell is only copied in, but the write reaches the block behind the handle and so shows in
    // value.
    std::vector<ValueCell> set = {0, *value};
    SetCellText(&set[0], c);
    Run(m_abc, "c(string)", set);  // copies the text in
    return value;
  }
  std::vector<int32_t> Integers(const ValueCell* list) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < m_integerList->GetSize(list); ++i) {
      values.push_back(GetCellInt(m_integerList->GetElement(list, i)));
    }
    return values;
  }

  StructType* m_abc = nullptr;
  ListType* m_integerList = nullptr;
  std::deque<std::pair<const DataType*, ValueCell>> m_owned;
};

// The integer takes cell 0, the vector cells 1 to 3 and the string cell 4, which makes five in the
// block. GetCellCount is 1 all the same, because it counts the handle and not the fields.
TEST_F(StructTypeTest, FieldsAreLaidOutInCellsWithoutGaps) {
  EXPECT_STREQ(m_abc->GetName().CStr(), "ABC");
  EXPECT_STREQ(m_abc->GetStructName().CStr(), "ABC");
  EXPECT_EQ(m_abc->GetKind(), DATATYPE_STRUCT);
  EXPECT_EQ(m_abc->GetCellCount(), 1);
  EXPECT_TRUE(m_abc->HoldsHeapValues());
  ASSERT_EQ(m_abc->GetFieldCount(), 3);
  const int32_t offsets[3] = {0, 1, 4};
  const DataType* types[3] = {g_integerType, g_vectorType, g_stringType};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m_abc->GetField(k).m_cellOffset, offsets[k]);
    EXPECT_EQ(m_abc->GetField(k).m_type, types[k]);
  }
  EXPECT_EQ(m_abc->GetTotalCells(), 5);
  EXPECT_TRUE(m_abc->UsesKind(DATATYPE_STRING));
  EXPECT_FALSE(m_abc->UsesKind(DATATYPE_LIST));

  // The cell holds a handle entry of the defragmenting heap; the block
  // holds the five cells.
  ValueCell* value = NewAbc("x");
  const IndirectionEntry* entry = StructType::GetEntry(value);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(GetDefragmenter()->ContainsEntry(entry));
  EXPECT_EQ(entry->GetSize(), 5 * static_cast<int32_t>(sizeof(ValueCell)));
  EXPECT_TRUE(entry->IsRawCopyAllowed());
  EXPECT_EQ(m_abc->GetFieldCells(value, 2), static_cast<ValueCell*>(entry->GetAddress()) + 4);
}

// Four operators come first, then two for each field: field k has its getter at 4 + 2k and its
// setter at 5 + 2k, so c with k = 2 has 8 and 9. Field names and setter types match in any case,
// but the struct name in a comparison must match exactly.
TEST_F(StructTypeTest, OperatorTable) {
  struct Case {
    const char* signature;
    int32_t index;
    const DataType* result;
  };
  const Case cases[] = {
      {"==(ABC)", 0, g_truthType},
      {"!=(ABC)", 1, g_truthType},
      {"serialize(list(integer))", 2, g_nothingType},
      {"deserialize(list(integer))", 3, m_abc},
      {"a", 4, g_integerType},
      {"a(integer)", 5, g_nothingType},
      {"b", 6, g_vectorType},
      {"b(Vector)", 7, g_nothingType},
      {"c", 8, g_stringType},
      {"C", 8, g_stringType},
      {"c(string)", 9, g_nothingType},
      {"c(integer)", -1, nullptr},
      {"c(nothere)", -1, nullptr},
      {"d", -1, nullptr},
      {"d(integer)", -1, nullptr},
      {"==(abc)", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    const Found found = Find(m_abc, c.signature);
    EXPECT_EQ(found.index, c.index);
    // The flag is 1 for a failed lookup too, so it cannot tell a hit from a miss; the index does.
    EXPECT_EQ(found.flag, 1);
    EXPECT_EQ(found.result, c.result);
  }
  // A name no field has sets the result output to null; a known field with
  // the wrong type in a setter leaves it alone.
  struct Primed {
    const char* signature;
    const DataType* result;
  } const primed[] = {{"d", nullptr}, {"d(integer)", nullptr}, {"c(integer)", g_numberType}};
  for (const Primed& c : primed) {
    int32_t index = 0;
    int32_t flag = 0;
    const DataType* result = g_numberType;
    m_abc->FindOperator(c.signature, &index, &result, &flag);
    EXPECT_EQ(index, -1) << c.signature;
    EXPECT_EQ(result, c.result) << c.signature;
  }
}

TEST_F(StructTypeTest, FieldGettersSettersAndEquality) {
  ValueCell* value = NewAbc("x");
  // The vector result fills get[0] to get[2], which puts the struct in cell 3.
  std::vector<ValueCell> get(4);
  get[3] = *value;
  Run(m_abc, "b", get);
  EXPECT_EQ(GetCellFloat(&get[2]), 1.0f);
  std::vector<ValueCell> getC = {0, *value};
  Run(m_abc, "c", getC);
  // The frame only borrows the text of the field, so getC is not handed to Own.
  EXPECT_EQ(GetCellText(&getC[0]), GetCellText(m_abc->GetFieldCells(value, 2)));  // no copy

  ValueCell copy = 0;
  m_abc->CopyValue(value, &copy);
  Own(m_abc, copy);
  EXPECT_NE(StructType::GetEntry(&copy), StructType::GetEntry(value));
  EXPECT_TRUE(m_abc->Equals(value, &copy));
  std::vector<ValueCell> equal = {0, copy, *value};
  Run(m_abc, "==(ABC)", equal);
  EXPECT_TRUE(GetCellTruth(&equal[0]));

  // Setting a field to its own cells keeps it intact.
  std::vector<ValueCell> set = {getC[0], copy};
  Run(m_abc, "c(string)", set);
  EXPECT_TRUE(m_abc->Equals(value, &copy));
  SetCellText(&set[0], "y");
  Run(m_abc, "c(string)", set);
  EXPECT_FALSE(m_abc->Equals(value, &copy));
  // The frame holds handles and not contents, so running it again sees the text that the setter
  // has just changed in copy.
  Run(m_abc, "!=(ABC)", equal);
  EXPECT_TRUE(GetCellTruth(&equal[0]));
}

TEST_F(StructTypeTest, TextForms) {
  ValueCell* value = NewAbc("x");
  EXPECT_EQ(Text(m_abc, value), "(1, 0.000000 0.000000 1.000000, x)");
  // Flags go to every field unchanged: 1 quotes the string and gives the
  // vector one decimal.
  EXPECT_EQ(Text(m_abc, value, 1), "(1, 0.0 0.0 1.0, \"x\")");

  ValueCell back = 0;
  // The unquoted string takes the closing parenthesis with it.
  EXPECT_EQ(m_abc->FromText("(1, 0.000000 0.000000 1.000000, x)", &back, nullptr, -1), -1);
  // The cell is destroyed after a failed parse as well, since the struct may have been made before
  // the bad part was met, and is cleared before it is used again.
  m_abc->DestroyValue(&back);
  back = 0;
  // All 36 characters are used: 4 before the vector, 26 for it, 2 for the separator, 3 for the
  // quoted text and 1 for the closing parenthesis.
  EXPECT_EQ(m_abc->FromText("(1, 0.000000 0.000000 1.000000, \"x\")", &back, nullptr, -1), 36);
  Own(m_abc, back);
  EXPECT_TRUE(m_abc->Equals(value, &back));
  // In turn: no parentheses, a semicolon in place of a comma, no closing parenthesis, and no text
  // at all.
  for (const char* bad : {"1, 2", "(1; 0 0 1, \"x\")", "(1, 0 0 1, \"x\"", ""}) {
    ValueCell partial = 0;
    EXPECT_EQ(m_abc->FromText(bad, &partial, nullptr, -1), -1) << bad;
    m_abc->DestroyValue(&partial);
  }

  StructType* empty = StructType::CreateFromDeclaration("Empty()");
  ASSERT_NE(empty, nullptr);
  ValueCell* none = New(empty);
  EXPECT_EQ(Text(empty, none), "()");

  // Text to stream: pieces cut at commas and blanks, one per field.
  StructType* pair = StructType::CreateFromDeclaration("Pair(x:integer, y:number)");
  StreamWord cells[4] = {};
  // Each field gives one cell here: 3 as an integer and 1.5 as its float bits, 0x3FC00000. Fewer
  // pieces than fields, or a text without parentheses, give -1.
  EXPECT_EQ(pair->TextToStream(nullptr, Str("(3, 1.5)"), cells), 2);
  EXPECT_EQ(cells[0], 3u);
  EXPECT_EQ(cells[1], 0x3FC00000u);
  EXPECT_EQ(pair->TextToStream(nullptr, Str("(3)"), cells), -1);
  EXPECT_EQ(pair->TextToStream(nullptr, Str("3, 4"), cells), -1);
  // Vectors hold blanks, so a struct with one does not convert this way.
  EXPECT_EQ(m_abc->TextToStream(nullptr, Str("(1, 0 0 1, x)"), cells), -1);
}

TEST_F(StructTypeTest, StreamFormsAndSerialisation) {
  ValueCell* value = NewAbc(nullptr);
  StreamWord cells[8] = {};
  EXPECT_EQ(m_abc->WriteToStream(value, cells, nullptr, -1, nullptr), 5);
  // The fields follow each other with no header: the integer, three floats with 0x3F800000 for
  // 1.0, and a zero count for the null text.
  const std::vector<StreamWord> expected = {1, 0, 0, 0x3F800000, 0};
  EXPECT_EQ(std::vector<StreamWord>(cells, cells + 5), expected);
  EXPECT_EQ(m_abc->SkipInStream(cells), 5);
  EXPECT_EQ(m_abc->CountStreamCells(value, nullptr, -1, nullptr), 5);
  Str text;
  int32_t used = 0;
  m_abc->StreamToText(text, cells, &used, 0);
  EXPECT_STREQ(text.CStr(), "(1, 0.000000 0.000000 1.000000, )");
  EXPECT_EQ(used, 5);

  ValueCell* list = New(m_integerList);
  // The list is an argument that gets filled: the frame holds a copy of its cell, yet the five
  // numbers arrive in the list the test holds.
  std::vector<ValueCell> serialize = {*list, *value};
  Run(m_abc, "serialize(list(integer))", serialize);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{1, 0, 0, 0x3F800000, 0}));
  EXPECT_EQ(ListType::GetStorage(list)->Capacity(), 5);

  std::vector<ValueCell> deserialize = {0, *list, *value};
  Run(m_abc, "deserialize(list(integer))", deserialize);
  // The result is a new struct, so the test has to take it over.
  ValueCell* back = Own(m_abc, deserialize[0]);
  EXPECT_TRUE(m_abc->Equals(value, back));

  // Mode 0 returns the number of cells used, while mode 1 returns success and gives the number
  // through an output. Both must use the same 5 cells and give an equal struct.
  for (int mode = 0; mode < 2; ++mode) {
    ValueCell read = 0;
    int32_t count = 0;
    if (mode == 0) count = m_abc->ReadFromStreamDefault(cells, &read);
    if (mode == 1) {
      EXPECT_TRUE(m_abc->ReadFromStreamResolving(cells, &read, &count, nullptr, -1));
    }
    Own(m_abc, read);
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(m_abc->Equals(value, &read));
  }
}

// "serialize" writes at most 32,768 cells: a longer stream form is refused
// and the list stays as it was.
TEST_F(StructTypeTest, SerializeBeyondTheLimitIsRefused) {
  StructType* big = StructType::CreateFromDeclaration("Big(n:integer, text:string)");
  ASSERT_NE(big, nullptr);
  ValueCell* value = New(big);
  ValueCell* list = New(m_integerList);
  // The list starts with one element. The first fitting form leaves exactly 32768 elements and not
  // 32769, which shows that serialize replaces the contents instead of appending.
  std::vector<ValueCell> push = {0, *list};
  SetCellInt(&push[0], 77);
  Run(m_integerList, "push_back(integer)", push);

  struct Case {
    size_t length;
    bool fits;
  } const cases[] = {{4 * 32766 - 4, true}, {4 * 32766, false}, {200000, false}};
  // The form takes 1 cell for n, 1 for the text count and (length + 4) / 4 for the text. 4 * 32766
  // - 4 characters need 32766 text cells, 32768 in all, and just fit; four characters more make
  // 32769 and are refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'q');
    std::vector<ValueCell> set = {0, *value};
    SetCellText(&set[0], text.c_str());
    Run(big, "text(string)", set);
    // The capture starts after the setter has run, so only lines from serialize are counted.
    LogCapture log;
    std::vector<ValueCell> serialize = {*list, *value};
    Run(big, "serialize(list(integer))", serialize);
    if (c.fits) {
      EXPECT_EQ(m_integerList->GetSize(list), 32768);
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(log.Lines().size(), 1u);
    }
    // Counting is not limited: it gives the full length even for a value that serialize refuses.
    EXPECT_EQ(big->CountStreamCells(value, nullptr, -1, nullptr), 1 + 1 + static_cast<int64_t>(c.length + 4) / 4);
  }
  EXPECT_EQ(m_integerList->GetSize(list), 32768);  // the last fitting form stays
}

// "deserialize" reads nothing beyond the list: a list shorter than one
// stream form gives a new struct with initialised fields and a log line.
TEST_F(StructTypeTest, DeserializeOfAShortListIsRefused) {
  struct Case {
    std::vector<int32_t> cells;
    // The fifth cell is the count of the text, so the first row ends with a null text and the
    // second with one word, which holds "A".
    bool complete;
  } const cases[] = {
      {{1, 0, 0, 0x3F800000, 0}, true},
      {{1, 0, 0, 0x3F800000, 1, 0x41}, true},
      {{}, false},
      {{1}, false},
      {{1, 0, 0, 0x3F800000}, false},
      {{1, 0, 0, 0x3F800000, 5, 0x41}, false},         // the text claims 5 cells
      {{1, 0, 0, 0x3F800000, 0x7FFFFFFF}, false},      // and here far more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells.size());
    ValueCell* list = New(m_integerList);
    for (int32_t cell : c.cells) {
      std::vector<ValueCell> push = {0, *list};
      SetCellInt(&push[0], cell);
      Run(m_integerList, "push_back(integer)", push);
    }
    ValueCell* self = NewAbc("s");
    // Starts after the list and the struct are filled, so any line comes from deserialize.
    LogCapture log;
    std::vector<ValueCell> frame = {0, *list, *self};
    Run(m_abc, "deserialize(list(integer))", frame);
    ValueCell* result = Own(m_abc, frame[0]);
    // A refused list still gives a struct with a block, so the result can be owned and read like
    // any other.
    ASSERT_NE(StructType::GetEntry(result), nullptr);
    EXPECT_EQ(log.Lines().empty(), c.complete);
    if (c.complete) {
      EXPECT_EQ(GetCellInt(m_abc->GetFieldCells(result, 0)), 1);
    } else {
      // All fields are at their initial values, although most of the refused lists start with a 1
      // for the first field: nothing read before the failure is kept. The "s" of the struct that
      // ran the operator does not show up either.
      EXPECT_EQ(Text(m_abc, result), "(0, 0.000000 0.000000 0.000000, )");
    }
  }
}

TEST_F(StructTypeTest, DeclarationsAndTheRegistry) {
  StructType* p = StructType::CreateFromDeclaration(" P ( a : integer ) ");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->GetName().CStr(), "P");
  ASSERT_EQ(p->GetFieldCount(), 1);
  EXPECT_STREQ(p->GetField(0).m_name.CStr(), "a");
  EXPECT_EQ(p->GetField(0).m_type, g_integerType);
  // Type names match in any case, so this finds the existing P and returns it; the new field list
  // is ignored and P keeps its integer field.
  EXPECT_EQ(StructType::CreateFromDeclaration("p(x:number)"), p);
  EXPECT_EQ(m_registry.FindDataTypeByName("p"), p);

  // Field types resolve through the registry, lists and dicts on demand,
  // and list(Name) resolves once the struct exists.
  EXPECT_EQ(m_registry.ResolveDataType("list(Bone)"), nullptr);
  // The dict(P) field resolves only because P was declared above.
  StructType* bone = StructType::CreateFromDeclaration("Bone(name:string, children:list(integer), tags:dict(P))");
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->GetField(1).m_type, m_registry.FindDataTypeByName("list(integer)"));
  EXPECT_STREQ(bone->GetField(2).m_type->GetName().CStr(), "dict(P)");
  ListType* bones = static_cast<ListType*>(m_registry.ResolveDataType("list(Bone)"));
  ASSERT_NE(bones, nullptr);
  EXPECT_EQ(bones->GetElementType(), bone);
  EXPECT_TRUE(bone->UsesKind(DATATYPE_DICT));

  // Refusals: a name of another kind, field types that do not resolve,
  // malformed texts. Nothing is registered for them.
  const int before = m_registry.GetCount();
  const char* refused[] = {"integer(a:integer)", "Q(a:nothere)", "Q(a)", "Q(:integer)", "Q(a:integer,)",
                           "Q a:integer", "(a:integer)", "list(integer)(a:integer)"};
  for (const char* text : refused) {
    LogCapture log;
    EXPECT_EQ(StructType::CreateFromDeclaration(text), nullptr) << text;
    // Each refusal logs exactly one line, whichever part of the text is wrong.
    EXPECT_EQ(log.Lines().size(), 1u) << text;
  }
  EXPECT_EQ(m_registry.GetCount(), before);
  EXPECT_EQ(m_registry.FindDataTypeByName("integer"), g_integerType);
}

// Inner values are reached in two ways: the inner setter copies a whole struct in, while the
// getters for names and d hand out the cells of the field itself, so what is pushed or inserted
// through them lands in value. Those borrowed cells are not handed to Own.
TEST_F(StructTypeTest, NestedValuesCopyAndDestroyEveryField) {
  StructType* outer = StructType::CreateFromDeclaration("Outer(inner:ABC, names:list(string), d:dict(ABC))");
  ASSERT_NE(outer, nullptr);
  ValueCell* value = New(outer);
  EXPECT_EQ(Text(outer, value), "((0, 0.000000 0.000000 0.000000, ), [], {})");
  // Fill the nested fields through the operators.
  ValueCell* abc = NewAbc("deep");
  std::vector<ValueCell> set = {*abc, *value};
  Run(outer, "inner(ABC)", set);
  std::vector<ValueCell> getNames = {0, *value};
  Run(outer, "names", getNames);
  ListType* names = static_cast<ListType*>(m_registry.FindDataTypeByName("list(string)"));
  std::vector<ValueCell> push = {0, getNames[0]};
  SetCellText(&push[0], "n1");
  Run(names, "push_back(string)", push);
  std::vector<ValueCell> getDict = {0, *value};
  Run(outer, "d", getDict);
  DictType* dict = static_cast<DictType*>(m_registry.FindDataTypeByName("dict(ABC)"));
  // The frame holds the key, the value and then the dict. The same abc has already gone into inner
  // and is still destroyed by the fixture, so the dict has to store a copy of its own.
  std::vector<ValueCell> insert = {0, *abc, getDict[0]};
  SetCellText(&insert[0], "k");
  Run(dict, "insert(string,ABC)", insert);
  EXPECT_EQ(Text(outer, value, 1),
            "((1, 0.0 0.0 1.0, \"deep\"), [\"n1\"], {\"k\" => (1, 0.0 0.0 1.0, \"deep\")})");

  // The copy must share no nested block with value: both are destroyed in TearDown, and a shared
  // list, dict or text would be released twice.
  ValueCell copy = 0;
  outer->CopyValue(value, &copy);
  Own(outer, copy);
  EXPECT_TRUE(outer->Equals(value, &copy));
  StreamWord cells[64] = {};
  const int32_t written = outer->WriteToStream(value, cells, nullptr, -1, nullptr);
  // CountStreamCells has to agree with what is really written, nested list and dict included,
  // since it can be used to size the buffer beforehand.
  EXPECT_EQ(written, outer->CountStreamCells(value, nullptr, -1, nullptr));
  ValueCell back = 0;
  EXPECT_EQ(outer->ReadFromStream(cells, &back, nullptr, -1, nullptr, nullptr), written);
  Own(outer, back);
  EXPECT_TRUE(outer->Equals(value, &back));
  int32_t statistics[DATATYPE_KIND_COUNT] = {};
  EXPECT_GT(outer->GetMemoryUsage(value, statistics), 0);
  // Outer has no string field of its own, so a count here shows that the walk goes down into the
  // nested struct, list and dict.
  EXPECT_GT(statistics[DATATYPE_STRING], 0);
}

}  // namespace
