#include "kernel/script/interface/datatyperegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/script/interface/messageid.h"

namespace {

class EntityLikeType : public DataType {
public:
  explicit EntityLikeType(const char* name) : DataType(DATATYPE_ENTITY, name, 1, STORAGE_CELLS) {}
};

TEST(DataTypeRegistryTest, BuiltinTypesByIdAndName) {
  DataTypeRegistry registry;
  registry.CreateBuiltinDataTypes();
  struct Case {
    const char* name;
    DataType** global;
    int kind, cells;
  } cases[] = {
      {"nothing", &g_nothingType, 0, 0},       {"number", &g_numberType, 1, 1},
      {"integer", &g_integerType, 2, 1},       {"biginteger", &g_bigIntegerType, 3, 2},
      {"truth", &g_truthType, 5, 1},           {"vector", &g_vectorType, 6, 3},
      {"quaternion", &g_quaternionType, 7, 4}, {"color", &g_colorType, 8, 1},
      {"string", &g_stringType, 4, 1},         {"netparticipant", &g_netParticipantType, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataType* type = *c.global;
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName().CStr(), c.name);
    EXPECT_EQ(type->GetKind(), c.kind);
    EXPECT_EQ(type->GetCellCount(), c.cells);
    EXPECT_EQ(type->GetTypeId(), Crc32NoCase(c.name));
    EXPECT_EQ(registry.FindDataTypeById(Crc32NoCase(c.name)), type);
    EXPECT_EQ(registry.FindDataTypeByName(c.name), type);
    EXPECT_EQ(registry.ResolveDataType(c.name), type);
    EXPECT_EQ(type->HoldsHeapValues(), c.kind == DATATYPE_STRING);
  }
  EXPECT_EQ(registry.GetCount(), 10);
  EXPECT_EQ(registry.FindDataTypeByName("Vector"), g_vectorType);
  EXPECT_EQ(registry.ResolveDataType("Number"), g_numberType);
  EXPECT_EQ(registry.FindDataTypeByName(""), nullptr);
  EXPECT_EQ(registry.FindDataTypeByName(nullptr), nullptr);
  EXPECT_EQ(registry.FindDataTypeByName("vectors"), nullptr);
  EXPECT_EQ(FindDataTypeByName("string"), g_stringType);

  EXPECT_FALSE(g_stringType->IsEngineType());
  registry.MarkEngineDataTypes();
  EXPECT_TRUE(g_stringType->IsEngineType());
  EXPECT_FALSE(g_stringType->ContainsEntities());
}

TEST(DataTypeRegistryTest, ResolveNamesThatDoNotExist) {
  DataTypeRegistry registry;
  registry.CreateBuiltinDataTypes();
  const size_t before = static_cast<size_t>(registry.GetCount());
  for (const char* name : {"list", "list()", "dict()", "list(nothere)", "dict(nothere)", "LIST(integer)",
                           "Unknown(Node)", "Node", "a)b(", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(registry.ResolveDataType(name), nullptr) << (name ? name : "(null)");
  }
  std::string longName = "list(" + std::string(1100, 'x') + ")";
  EXPECT_EQ(registry.ResolveDataType(longName.c_str()), nullptr);
  EXPECT_EQ(static_cast<size_t>(registry.GetCount()), before);
}

TEST(DataTypeRegistryTest, ScriptNameOverAnEntityBaseGivesTheBase) {
  DataTypeRegistry registry;
  EntityLikeType node("Node");
  EXPECT_EQ(registry.ResolveDataType("MyScript(Node)"), &node);
  EXPECT_EQ(registry.ResolveDataType("MyScript(node)"), &node);
  EXPECT_EQ(registry.ResolveDataType("MyScript(integer)"), nullptr);
  EXPECT_TRUE(node.ContainsEntities());
}

TEST(DataTypeRegistryTest, SplitTypeName) {
  struct Case {
    const char* text;
    bool ok;
    const char* outer;
    const char* inner;
  } cases[] = {
      {"a(b(x))", true, "a", "b(x)"}, {"list(integer)", true, "list", "integer"},
      {"list()", true, "list", ""},   {"S(B) tail", true, "S", "B"},
      {"noparen", false, "o", "i"},   {"open(", false, "o", "i"},
      {"close)", false, "o", "i"},    {"a)b(", false, "o", "i"},
  };
  for (const Case& c : cases) {
    Str outer("o"), inner("i");
    EXPECT_EQ(SplitTypeName(c.text, outer, inner), c.ok) << c.text;
    EXPECT_STREQ(outer.CStr(), c.outer) << c.text;
    EXPECT_STREQ(inner.CStr(), c.inner) << c.text;
  }
}

TEST(DataTypeRegistryTest, SecondRegistryStaysInactive) {
  DataTypeRegistry registry;
  DataTypeRegistry second;
  EXPECT_EQ(DataTypeRegistry::GetCurrent(), &registry);
}

}  // namespace
