/*
 * Checks the type behind g_netParticipantType: its starting value, text conversion, operators, and
 * reads and writes through C++ accessors. The fixture fills a registry with the built-in types
 * before each test, and the tests then work through the global type pointers. Operators are looked
 * up by signature text, and the index found is run on a hand-built frame of cells. Accessors run
 * against a small struct laid out by hand to imitate a virtual base.
 */
#include "kernel/script/interface/netparticipanttype.h"

#include <gtest/gtest.h>

#include "kernel/script/interface/datatyperegistry.h"

namespace {

class NetParticipantTypeTest : public ::testing::Test {
protected:
  void SetUp() override { m_registry.CreateBuiltinDataTypes(); }
  DataTypeRegistry m_registry;
};

TEST_F(NetParticipantTypeTest, InitialValueTextAndParse) {
  ValueCell value = 0;
  g_netParticipantType->InitValue(&value);
  EXPECT_EQ(GetCellInt(&value), -1);
  Str out;
  EXPECT_STREQ(g_netParticipantType->ToText(out, &value, 0, false).CStr(), "-1");

  ValueCell parsed = 0;
  // The expected 2 is the length of "12"; the parsed number itself goes into the cell.
  EXPECT_EQ(g_netParticipantType->FromText("12", &parsed, nullptr, -1), 2);
  EXPECT_EQ(GetCellInt(&parsed), 12);
  EXPECT_TRUE(g_netParticipantType->NotEqual(&value, &parsed));
  EXPECT_TRUE(g_netParticipantType->Equals(&parsed, &parsed));
}

TEST_F(NetParticipantTypeTest, Operators) {
  struct Case {
    const char* signature;
    int32_t index;
    DataType** result;
    int32_t self, argument, expected;  // argument unused for "id"
  } cases[] = {
      {"==(netparticipant)", 0, &g_truthType, 5, 5, 1},
      {"==(netparticipant)", 0, &g_truthType, 5, -1, 0},
      {"!=(netparticipant)", 1, &g_truthType, 5, 6, 1},
      {"!=(netparticipant)", 1, &g_truthType, 7, 7, 0},
      {"id", 2, &g_integerType, 5, 0, 5},
      {"id", 2, &g_integerType, -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    // -2 is neither a listed index nor the -1 of a failed lookup, so an output left unwritten
    // shows up.
    int32_t index = -2, flag = -2;
    const DataType* result = nullptr;
    g_netParticipantType->FindOperator(c.signature, &index, &result, &flag);
    ASSERT_EQ(index, c.index);
    ASSERT_NE(*c.result, nullptr);
    EXPECT_EQ(result, *c.result);
    EXPECT_EQ(flag, 1);
    // Cell 0 receives the result. It starts with all bits set, so the final check also proves that
    // the upper half gets cleared.
    ValueCell frame[3] = {0xFFFFFFFFFFFFFFFFull, 0, 0};
    // "id" finds its own value in cell 1; the comparisons find the argument there and their own
    // value in cell 2.
    if (index == NetParticipantType::OP_ID) {
      SetCellInt(&frame[1], c.self);
    } else {
      SetCellInt(&frame[1], c.argument);
      SetCellInt(&frame[2], c.self);
    }
    g_netParticipantType->ExecuteOperator(index, frame);
    // Going through uint32_t avoids sign extension: for -1 the cell must hold 0x00000000FFFFFFFF.
    EXPECT_EQ(frame[0], static_cast<ValueCell>(static_cast<uint32_t>(c.expected)));
  }
  int32_t index = 0, flag = 0;
  const DataType* result = g_numberType;
  // Lookup is case-sensitive. A miss sets the index to -1 and leaves the result type as the caller
  // had it.
  g_netParticipantType->FindOperator("ID", &index, &result, &flag);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(result, g_numberType);
}

// An object whose participant sits behind a virtual base: the table entry
// at index 1 gives the distance from the table pointer to the base.
struct Participant {
  int32_t id;
};
struct Derived {
  const int32_t* table;
  int32_t other;
  Participant base;
};
void GetParticipant(void* object, int32_t* result) { *result = static_cast<Participant*>(object)->id; }
void SetParticipant(void* object, int32_t id) { static_cast<Participant*>(object)->id = id; }

TEST_F(NetParticipantTypeTest, AccessorsHonourTheVirtualBase) {
  static const int32_t table[2] = {0, static_cast<int32_t>(offsetof(Derived, base))};
  Derived object = {table, 99, {42}};
  MemberFunctionPointer getter = {reinterpret_cast<MemberFunctionPointer::Function>(&GetParticipant), 0,
                                  static_cast<int32_t>(offsetof(Derived, table)), 1};
  ValueCell cell = 0;
  g_netParticipantType->GetViaAccessor(&object, getter, &cell);
  EXPECT_EQ(GetCellInt(&cell), 42);

  MemberFunctionPointer setter = getter;
  setter.m_function = reinterpret_cast<MemberFunctionPointer::Function>(&SetParticipant);
  SetCellInt(&cell, 7);
  g_netParticipantType->SetViaAccessor(&cell, &object, setter);
  EXPECT_EQ(object.base.id, 7);
  // The field just before the base must survive the write, which a wrong offset could hit.
  EXPECT_EQ(object.other, 99);

  // Without a table index only the this-adjustment applies.
  MemberFunctionPointer plain = {reinterpret_cast<MemberFunctionPointer::Function>(&GetParticipant),
                                 static_cast<int32_t>(offsetof(Derived, base)), 0, 0};
  g_netParticipantType->GetViaAccessor(&object, plain, &cell);
  EXPECT_EQ(GetCellInt(&cell), 7);
}

}  // namespace
