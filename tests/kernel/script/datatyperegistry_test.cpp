/*
 * Tests how type names become type objects: lookup by id or name, splitting of nested names, and
 * list and dict types made on request. Each registry is a local that becomes the current one if
 * none is active, and types built afterwards enter it by themselves. FindDataTypeByName only looks
 * up, while ResolveDataType can also take a name apart and create the container types it needs.
 * CreateBuiltinDataTypes fills the global type pointers, so tests that use them call it first.
 */
#include "kernel/script/interface/datatyperegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"

namespace {

// Has the entity kind, which makes ContainsEntities true and lets the type serve as the base in a
// name such as "MyScript(Node)".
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
    // The id is a CRC of the name that ignores case, which is why "Vector" and "Number" are found
    // below.
    EXPECT_EQ(type->GetTypeId(), Crc32NoCase(c.name));
    EXPECT_EQ(registry.FindDataTypeById(Crc32NoCase(c.name)), type);
    EXPECT_EQ(registry.FindDataTypeByName(c.name), type);
    EXPECT_EQ(registry.ResolveDataType(c.name), type);
    EXPECT_EQ(type->HoldsHeapValues(), c.kind == DATATYPE_STRING);
  }
  // One type for each row of the table and nothing more.
  EXPECT_EQ(registry.GetCount(), 10);
  EXPECT_EQ(registry.FindDataTypeByName("Vector"), g_vectorType);
  EXPECT_EQ(registry.ResolveDataType("Number"), g_numberType);
  EXPECT_EQ(registry.FindDataTypeByName(""), nullptr);
  EXPECT_EQ(registry.FindDataTypeByName(nullptr), nullptr);
  EXPECT_EQ(registry.FindDataTypeByName("vectors"), nullptr);
  // The free function takes no registry and reaches the current one, here the local above.
  EXPECT_EQ(FindDataTypeByName("string"), g_stringType);

  EXPECT_FALSE(g_stringType->IsEngineType());
  registry.MarkEngineDataTypes();
  EXPECT_TRUE(g_stringType->IsEngineType());
  EXPECT_FALSE(g_stringType->ContainsEntities());
}

TEST(DataTypeRegistryTest, ResolveNamesThatDoNotExist) {
  DataTypeRegistry registry;
  registry.CreateBuiltinDataTypes();
  // Taken before the failing names so that the last check can show that none of them left a type
  // behind.
  const size_t before = static_cast<size_t>(registry.GetCount());
  // These fail for different reasons: a missing or unknown inner name, an upper-case prefix with
  // no such type yet, an unknown base, an unregistered name, parentheses in the wrong order, and
  // null.
  for (const char* name : {"list", "list()", "dict()", "list(nothere)", "dict(nothere)", "LIST(integer)",
                           "Unknown(Node)", "Node", "a)b(", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(registry.ResolveDataType(name), nullptr) << (name ? name : "(null)");
  }
  // At 1106 characters, this also covers a name far longer than ordinary ones, which has to give
  // null as well.
  std::string longName = "list(" + std::string(1100, 'x') + ")";
  EXPECT_EQ(registry.ResolveDataType(longName.c_str()), nullptr);
  EXPECT_EQ(static_cast<size_t>(registry.GetCount()), before);
}

// List and dict types are created on first use of their names, inner types
// first, named after the element type's own name, and adopted by the
// registry; later lookups find the same objects.
TEST(DataTypeRegistryTest, ListAndDictTypesAreCreatedOnDemand) {
  DataTypeRegistry registry;
  registry.CreateBuiltinDataTypes();
  EntityLikeType entity("entity");
  const int before = registry.GetCount();
  DataType* nested = registry.ResolveDataType("list(list(entity))");
  ASSERT_NE(nested, nullptr);
  // Two types are new, "list(entity)" and the list around it; entity itself was already counted in
  // before.
  EXPECT_EQ(registry.GetCount(), before + 2);
  DataType* inner = registry.FindDataTypeByName("list(entity)");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(static_cast<ListType*>(nested)->GetElementType(), inner);
  EXPECT_EQ(static_cast<ListType*>(inner)->GetElementType(), &entity);
  EXPECT_EQ(nested->GetKind(), DATATYPE_LIST);
  // The answer passes up through both list levels from the entity element.
  EXPECT_TRUE(nested->ContainsEntities());
  EXPECT_EQ(registry.ResolveDataType("list(list(entity))"), nested);
  EXPECT_EQ(registry.GetCount(), before + 2);

  DataType* vectors = registry.ResolveDataType("dict(vector)");
  ASSERT_NE(vectors, nullptr);
  EXPECT_EQ(vectors->GetKind(), DATATYPE_DICT);
  EXPECT_EQ(static_cast<DictType*>(vectors)->GetValueType(), g_vectorType);
  EXPECT_EQ(registry.ResolveDataType("dict(nothere)"), nullptr);
  // Only "dict(vector)" was added: vector already existed, and the failed dict left nothing.
  EXPECT_EQ(registry.GetCount(), before + 3);

  // Upper-case prefixes resolve only once the type exists; the new type is
  // named after the element's own name.
  EXPECT_EQ(registry.ResolveDataType("LIST(integer)"), nullptr);
  DataType* integers = registry.ResolveDataType("list(Integer)");
  ASSERT_NE(integers, nullptr);
  EXPECT_STREQ(integers->GetName().CStr(), "list(integer)");
  EXPECT_EQ(registry.ResolveDataType("LIST(integer)"), integers);
  // A script name over a base resolves to the base, so the list is the
  // base's list.
  EXPECT_EQ(registry.ResolveDataType("list(MyScript(integer))"), nullptr);
  // An integer base was refused above, but an entity base is accepted. "MyScript(Node)" gives
  // node, so the script name does not appear in the list's name.
  EntityLikeType node("Node");
  DataType* nodes = registry.ResolveDataType("list(MyScript(Node))");
  ASSERT_NE(nodes, nullptr);
  EXPECT_STREQ(nodes->GetName().CStr(), "list(Node)");
  EXPECT_EQ(registry.ResolveDataType("list(Node)"), nodes);
}

TEST(DataTypeRegistryTest, ScriptNameOverAnEntityBaseGivesTheBase) {
  DataTypeRegistry registry;
  EntityLikeType node("Node");
  EXPECT_EQ(registry.ResolveDataType("MyScript(Node)"), &node);
  EXPECT_EQ(registry.ResolveDataType("MyScript(node)"), &node);
  // No built-in types are created here, so integer is unknown. The list test above covers the case
  // where it exists but is not an entity.
  EXPECT_EQ(registry.ResolveDataType("MyScript(integer)"), nullptr);
  EXPECT_TRUE(node.ContainsEntities());
}

// The outer name ends at the first opening parenthesis, and a nested pair stays whole in the inner
// one: "a(b(x))" gives "a" and "b(x)". Text after the closing parenthesis is dropped.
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
    // The preset "o" and "i" show that a failed split leaves both outputs untouched.
    Str outer("o"), inner("i");
    EXPECT_EQ(SplitTypeName(c.text, outer, inner), c.ok) << c.text;
    EXPECT_STREQ(outer.CStr(), c.outer) << c.text;
    EXPECT_STREQ(inner.CStr(), c.inner) << c.text;
  }
}

TEST(DataTypeRegistryTest, SecondRegistryStaysInactive) {
  DataTypeRegistry registry;
  // Creating another registry while one is active must not replace the current one.
  DataTypeRegistry second;
  EXPECT_EQ(DataTypeRegistry::GetCurrent(), &registry);
}

}  // namespace
