/*
 * Exercises native entity types: what a child type inherits, replaces and adds, and how entities
 * receive messages and read or write properties through their type. Tests either create
 * ParentThing and ChildThing entities with the fixture's Make or build a local EntityType, add
 * entries to it and call Finalize. Finalize matters for order, because a property is found by id
 * only once it has run after the property was added. Values travel in ValueCells; a message frame
 * has the result in cell 0 and the arguments behind it. Handlers and enumeration values go into
 * tables shared between types, so tests compare counts with an earlier reading instead of fixed
 * totals.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/structtype.h"
#include "tests/kernel/script/entity/entityassets.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

class EntityTypeTest : public EntityFixture {};

// Reads the argument from cell 1 and writes the result to cell 0, so 21 would give 42. The tests
// below only register it and never run it: what counts there is which function stands behind an
// id.
void DoubleMSGForTest(void*, ValueCell* args) { SetCellInt(args, GetCellInt(args + 1) * 2); }
// Exists to be a different function from DoubleMSGForTest, so that one message id can be
// registered with two handlers.
void HopForTest(void*, ValueCell*) {}

// Wraps a reference in a cell; nullptr gives the null reference. The cell does not keep the entity
// alive.
ValueCell EntityCell(Entity* entity) {
  ValueCell cell = 0;
  SetCellPointer(&cell, entity);
  return cell;
}

// The cell starts with a value no test expects, so a read that writes nothing cannot pass for a
// correct one.
int32_t ReadInteger(Entity* entity, int32_t id) {
  ValueCell cell = 0xDEAD;
  entity->GetProperty(id, &cell);
  return GetCellInt(&cell);
}

// SetProperty's outcome is not reported here; a write that was refused shows only when the value
// is read back.
void WriteInteger(Entity* entity, int32_t id, int32_t value) {
  ValueCell cell = 0;
  SetCellInt(&cell, value);
  entity->SetProperty(id, &cell);
}

TEST_F(EntityTypeTest, ChildHandlerReplacesParentHandlerForChildInstancesOnly) {
  ParentThing* parent = Make<ParentThing>(ParentThing::s_type);
  ChildThing* child = Make<ChildThing>(ChildThing::s_type);

  parent->SendMessage(ParentThing::s_pingId, nullptr);
  // The same id reaches different handlers. The child's handler counts in m_childPings and m_pings
  // stays 0, so the parent's handler is replaced, not called in addition.
  child->SendMessage(ParentThing::s_pingId, nullptr);
  EXPECT_EQ(1, parent->m_pings);
  EXPECT_EQ(0, child->m_pings);
  EXPECT_EQ(1, child->m_childPings);

  // Inherited handler with arguments and a result.
  ValueCell frame[2] = {0, 0};
  SetCellInt(&frame[1], 21);
  child->SendMessage(ParentThing::s_doubleId, frame);
  EXPECT_EQ(42, GetCellInt(&frame[0]));

  // The child's own handler is not the parent's.
  EXPECT_TRUE(ChildThing::s_type->HasMessage(ChildThing::s_hopId));
  EXPECT_FALSE(ParentThing::s_type->HasMessage(ChildThing::s_hopId));
  // A message without a handler has to pass without effect. DispatchMessage, asked next, says so
  // with its false result.
  parent->SendMessage(ChildThing::s_hopId, nullptr);
  EXPECT_FALSE(ParentThing::s_type->DispatchMessage(parent, ChildThing::s_hopId, nullptr));
  child->SendMessage(ChildThing::s_hopId, nullptr);
  EXPECT_EQ(1, child->m_hops);
  // Entity's handlers reach both.
  EXPECT_TRUE(ChildThing::s_type->HasMessage(static_cast<uint32_t>(GetMessageId("IsSuspended"))));
}

TEST_F(EntityTypeTest, PropertyRegisteredAgainUnderInheritedKeyResolvesToOwnDescriptor) {
  ParentThing* parent = Make<ParentThing>(ParentThing::s_type);
  ChildThing* child = Make<ChildThing>(ChildThing::s_type);

  WriteInteger(parent, ParentThing::s_levelId, 5);
  // One id, two fields: the entity's own type decides which descriptor is used. The child's write
  // lands in m_childLevel and leaves the inherited m_level at 0.
  WriteInteger(child, ParentThing::s_levelId, 7);
  EXPECT_EQ(5, parent->m_level);
  EXPECT_EQ(0, child->m_level);
  EXPECT_EQ(7, child->m_childLevel);
  EXPECT_EQ(7, ReadInteger(child, ParentThing::s_levelId));

  // Both descriptors stay in the child's list, the parent's first.
  const EntityType* type = ChildThing::s_type;
  const int inherited = 3;  // level, oldLevel, speed (target came later)
  // The child's list holds Entity's properties, then the three inherited ones, then its own level.
  // Its own descriptor is therefore the last, at count - 1.
  ASSERT_EQ(g_entityType->GetNativePropertyCount() + inherited + 1, type->GetNativePropertyCount());
  const int own = type->GetNativePropertyCount() - 1;
  EXPECT_EQ(ParentThing::s_levelId, type->GetPropertyIdByIndex(own));
  // Index access can reach both level descriptors, which share one id. m_owner tells them apart,
  // and lookup by id gives the child's own.
  EXPECT_EQ(type, type->GetDescriptor(own)->m_owner);
  EXPECT_EQ(own, type->GetDescriptor(own)->m_index);
  // A property that is only inherited keeps the parent as its owner; the child makes no descriptor
  // of its own for it.
  EXPECT_EQ(ParentThing::s_type, type->FindPropertyDescriptor(ParentThing::s_speedId)->m_owner);
  EXPECT_EQ(type, type->FindPropertyDescriptor(ParentThing::s_levelId)->m_owner);
  // Indices outside the list are answered, not asserted: -1 for the id, null for the type.
  EXPECT_EQ(-1, type->GetPropertyIdByIndex(type->GetPropertyCount()));
  EXPECT_EQ(nullptr, type->GetPropertyTypeByIndex(-1));
  // Added to the parent after the child was made: the child never sees it.
  EXPECT_FALSE(type->HasProperty(ParentThing::s_targetId));
  EXPECT_TRUE(ParentThing::s_type->HasProperty(ParentThing::s_targetId));
}

TEST_F(EntityTypeTest, PropertiesAddedAfterFinalizeAreNotFoundById) {
  EntityType type("LateThing", g_entityType);
  type.Finalize();
  PropertyDescriptor* late = type.AddIntegerProperty("lateValue", nullptr, "", nullptr, "", nullptr, "int");
  ASSERT_NE(nullptr, late);
  // The global id is given out as soon as the property is added. Only the lookup by id waits for
  // Finalize.
  EXPECT_NE(-1, late->m_globalId);
  EXPECT_FALSE(type.HasProperty(late->m_globalId));
  // Finalize may run again on the same type, and this second run makes the late property visible.
  type.Finalize();
  EXPECT_TRUE(type.HasProperty(late->m_globalId));
}

TEST_F(EntityTypeTest, ConflictingPropertySignatureGetsIdMinusOneAndIsNeverFound) {
  EntityType type("ClashThing", g_entityType);
  // "level" is an integer already; as a string it conflicts.
  PropertyDescriptor* clash = type.AddStringProperty("level", nullptr, "", nullptr, "", nullptr, "const char*");
  type.Finalize();
  // The call still returns a descriptor, so a caller has to look at the id to notice the conflict.
  EXPECT_EQ(-1, clash->m_globalId);
  // ClashThing derives from Entity, not from ParentThing, so it has no other "level" that could be
  // found under this id.
  EXPECT_FALSE(type.HasProperty(ParentThing::s_levelId));
  // The rejected descriptor carries the id -1 itself. The lookup must not match it, or a failed id
  // would lead to a real property.
  EXPECT_FALSE(type.HasProperty(-1));
  EXPECT_EQ(nullptr, type.FindPropertyDescriptor(-1));
}

TEST_F(EntityTypeTest, ConflictingMessageSignatureIsEnteredUnderMinusOneAndNeverDispatched) {
  EntityType type("ClashMessages", g_entityType);
  // "Double(integer)" returns integer already.
  const uint32_t id = type.AddMessageHandler("Double(integer):string", DoubleMSGForTest, nullptr, "");
  type.Finalize();
  EXPECT_EQ(kNoMessage, id);
  Entity* entity = Make(&type);
  EXPECT_FALSE(type.DispatchMessage(entity, kNoMessage, nullptr));
  EXPECT_FALSE(type.HasMessage(kNoMessage));
  // Has to happen before the test ends: the entity's type is a local variable here and must not go
  // first.
  Delete(entity);
}

TEST_F(EntityTypeTest, HandlerTableSharesOneEntryPerIdAndHandler) {
  // Other types have filled this table already, so only the growth is checked.
  const int before = GetMessageHandlerCount();
  EntityType a("ShareA", g_entityType);
  EntityType b("ShareB", g_entityType);
  a.AddMessageHandler("Shared", DoubleMSGForTest, "first", "");
  b.AddMessageHandler("Shared", DoubleMSGForTest, "second", "");
  // Two registrations with the same id and function add one entry. The descriptor "second" is
  // dropped, as the check below shows.
  EXPECT_EQ(before + 1, GetMessageHandlerCount());
  a.Finalize();
  b.Finalize();
  // The descriptor of a reused entry stays the first one.
  const uint32_t id = static_cast<uint32_t>(GetMessageId("Shared"));
  EXPECT_STREQ("first", b.GetMessageEditorDescriptor(id));
  // Another function for the same id is an entry of its own.
  b.AddMessageHandler("Shared", HopForTest, nullptr, "");
  EXPECT_EQ(before + 2, GetMessageHandlerCount());
  // Type b now answers with its newer entry, whose null descriptor reads as an empty string. Type
  // a still uses the shared entry and keeps "first".
  EXPECT_STREQ("", b.GetMessageEditorDescriptor(id));
  EXPECT_STREQ("first", a.GetMessageEditorDescriptor(id));
}

TEST_F(EntityTypeTest, EnumerationValuesAreRegisteredOncePerName) {
  int value = 0;
  const int index = ParentThing::s_enumIndex;
  ASSERT_GE(index, 0);
  // Same name and value: the same index; same name, other value: -1.
  EXPECT_EQ(index, RegisterEnumValue("GAME_EVENTS", "GAME_EVENT___LEVEL_START", 1));
  EXPECT_EQ(-1, RegisterEnumValue("GAME_EVENTS", "GAME_EVENT___LEVEL_START", 2));
  EXPECT_EQ(index, RegisterEnumValue("game_events", "game_event___level_start", 1));
  const int count = GetEnumValueCount();
  EntityType type("EnumThing", g_entityType);
  // The refused value adds nothing to the shared table, yet the type's own list still gets an
  // entry, the -1. Code that walks that list has to expect it.
  EXPECT_EQ(-1, type.AddEnumValue("GAME_EVENTS", "GAME_EVENT___LEVEL_START", 3));
  EXPECT_EQ(count, GetEnumValueCount());
  ASSERT_EQ(1, type.GetEnumValueIndices().Count());
  EXPECT_EQ(-1, type.GetEnumValueIndices()[0]);

  EXPECT_EQ(index, FindEnumValue("Game_Event___Level_Start", &value));
  EXPECT_EQ(1, value);
  // Shows that a failed lookup leaves the output alone: 99 must still be there afterwards.
  value = 99;
  EXPECT_EQ(-1, FindEnumValue("GAME_EVENT___NOTHING", &value));
  EXPECT_EQ(99, value);
  // The way back from value to name needs the enumeration as well, since values are not unique
  // between enumerations: 2 is known in GAME_EVENTS but not in OTHER_EVENTS.
  EXPECT_STREQ("GAME_EVENT___LEVEL_END", GetEnumValueName("game_events", 2));
  EXPECT_EQ(nullptr, GetEnumValueName("OTHER_EVENTS", 2));
  EXPECT_EQ(nullptr, GetEnumValueName("GAME_EVENTS", 7));
}

TEST_F(EntityTypeTest, FinalizeMergesAndSortsInheritedLists) {
  // The child lists its own enumeration value and the parent's, sorted.
  const vec<int>& values = ChildThing::s_type->GetEnumValueIndices();
  // Two entries: one from the parent and one of the child's own, in ascending order of index.
  ASSERT_EQ(2, values.Count());
  EXPECT_LT(values[0], values[1]);
  EXPECT_EQ(ParentThing::s_enumIndex, values[0]);
  // Declared messages come down from Entity ("StopmodeUpdate").
  const vec<uint32_t>& messages = ChildThing::s_type->GetDeclaredMessageIds();
  ASSERT_EQ(1, messages.Count());
  EXPECT_EQ(g_stopmodeUpdateMessageId, messages[0]);
}

TEST_F(EntityTypeTest, DeprecatedKeyWritesThroughTheSameAccessorsAndIsNotSaved) {
  ParentThing* parent = Make<ParentThing>(ParentThing::s_type);
  EXPECT_TRUE(ParentThing::s_type->IsPropertyDeprecated(ParentThing::s_oldLevelId));
  EXPECT_FALSE(ParentThing::s_type->IsPropertyDeprecated(ParentThing::s_levelId));
  EXPECT_FALSE(ParentThing::s_type->IsPropertyHidden(ParentThing::s_oldLevelId));
  // Both keys lead to m_level: 11 written under the old key is read back under the new one. Old
  // data can still be loaded this way while only the new key is saved.
  WriteInteger(parent, ParentThing::s_oldLevelId, 11);
  EXPECT_EQ(11, parent->m_level);
  EXPECT_EQ(11, ReadInteger(parent, ParentThing::s_levelId));

  vec<int32_t> saved;
  // Collects ids over the whole chain, so Entity's "name" appears beside ParentThing's "level".
  // Deprecated, read-only and hidden properties are left out.
  parent->CollectSavedPropertyIds(saved);
  std::vector<int32_t> ids(saved.begin(), saved.end());
  auto has = [&](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  EXPECT_TRUE(has(ParentThing::s_levelId));
  EXPECT_TRUE(has(ParentThing::s_targetId));
  EXPECT_TRUE(has(GetPropertyId("name")));
  EXPECT_TRUE(has(GetPropertyId("runScript")));
  EXPECT_FALSE(has(ParentThing::s_oldLevelId));  // deprecated
  EXPECT_FALSE(has(ParentThing::s_speedId));     // read-only
  EXPECT_FALSE(has(GetPropertyId("autoName")));  // hidden
  EXPECT_FALSE(has(GetPropertyId("script")));
  EXPECT_FALSE(has(GetPropertyId("id")));
}

TEST_F(EntityTypeTest, FilterCheckRefusesEntitiesOfTheWrongClass) {
  ParentThing* owner = Make<ParentThing>(ParentThing::s_type);
  ParentThing* wrong = Make<ParentThing>(ParentThing::s_type);
  ChildThing* right = Make<ChildThing>(ChildThing::s_type);
  // Named because the warning text checked below contains the refused entity's name.
  wrong->SetName("Wrongo");

  // The property accepts ChildThing entities only. This first valid write also gives the refused
  // writes below a value they must leave in place.
  ValueCell cell = EntityCell(right);
  owner->SetProperty(ParentThing::s_targetId, &cell);
  EXPECT_EQ(right, owner->m_target);

  LogCapture capture;
  cell = EntityCell(wrong);
  owner->SetProperty(ParentThing::s_targetId, &cell);
  EXPECT_EQ(right, owner->m_target);
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("WrongEntityType", capture.Warnings()[0].identifier);
  EXPECT_EQ("Wrong entity type when setting property 'target' on 'Wrongo'. Was 'ParentThing'. Expected "
            "'ChildThing'.",
            capture.Warnings()[0].text);

  // By index: false and unchanged.
  const int index = ParentThing::s_type->FindPropertyDescriptor(ParentThing::s_targetId)->m_index;
  // The cell still holds the wrong entity. Setting by index applies the same check but reports the
  // refusal in its return value.
  EXPECT_FALSE(owner->SetNativePropertyByIndex(index, &cell));
  EXPECT_EQ(right, owner->m_target);

  // A null reference always passes.
  cell = EntityCell(nullptr);
  // Null has no class to check, so it is accepted and clears the target.
  EXPECT_TRUE(owner->SetNativePropertyByIndex(index, &cell));
  EXPECT_EQ(nullptr, owner->m_target);
  // Starts at 1, so the null read back must really have been written.
  ValueCell read = 1;
  owner->GetProperty(ParentThing::s_targetId, &read);
  EXPECT_EQ(nullptr, GetCellPointer(&read));
}

TEST_F(EntityTypeTest, ReadOnlyAndUnknownPropertiesChangeNothingSilently) {
  ParentThing* parent = Make<ParentThing>(ParentThing::s_type);
  LogCapture capture;
  ValueCell cell = 0;
  SetCellFloat(&cell, 9.0f);
  // A read-only property ignores the write both by id and by index: 9 is offered twice and 1.5
  // stays.
  parent->SetProperty(ParentThing::s_speedId, &cell);
  EXPECT_EQ(1.5f, parent->m_speed);
  const int speedIndex = ParentThing::s_type->FindPropertyDescriptor(ParentThing::s_speedId)->m_index;
  parent->SetPropertyByIndex(speedIndex, &cell);
  EXPECT_EQ(1.5f, parent->m_speed);
  EXPECT_TRUE(ParentThing::s_type->IsPropertyReadOnly(ParentThing::s_speedId));
  EXPECT_FALSE(ParentThing::s_type->IsPropertyReadOnly(ParentThing::s_levelId));
  // Unknown ids: nothing set, reads give a zero first cell.
  const int32_t unknown = static_cast<int32_t>(Crc32NoCase("noSuchProperty"));
  parent->SetProperty(unknown, &cell);
  ValueCell out = 77;
  parent->GetProperty(unknown, &out);
  EXPECT_EQ(0u, out);
  // An unknown id counts as read-only, so a caller that asks before writing will leave it alone.
  EXPECT_TRUE(ParentThing::s_type->IsPropertyReadOnly(unknown));
  // Checked before the descriptor lookup that follows, so it covers only the reads and writes
  // above.
  EXPECT_TRUE(capture.Warnings().empty());
  EXPECT_EQ(nullptr, ParentThing::s_type->GetPropertyEditorDescriptor(unknown));
}

TEST_F(EntityTypeTest, DescriptorValuesAreReadUpToTheBarOrTheEnd) {
  // The less obvious rows: in "caption|caption=x" the first part has no "=" and is passed over,
  // giving "x". "control=" is found with an empty value, which differs from a missing key, where
  // the output keeps its old text.
  struct Case {
    const char* descriptor;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"control=static|caption=Fragment ID|mode=unsigned", "caption", true, "Fragment ID"},
      {"control=static|caption=Fragment ID|mode=unsigned", "mode", true, "unsigned"},
      {"control=static|caption=Fragment ID|mode=unsigned", "control", true, "static"},
      {"control=truth", "caption", false, "unchanged"},
      {"", "control", false, "unchanged"},
      {"caption|caption=x", "caption", true, "x"},
      {"control=", "control", true, ""},
  };
  for (const Case& c : cases) {
    // Set anew for each row, so a key that is not found can be seen to leave it unchanged.
    Str out("unchanged");
    EXPECT_EQ(c.found, EntityType::GetDescriptorValue(c.descriptor, c.key, out)) << c.descriptor << " " << c.key;
    EXPECT_STREQ(c.value, out.CStr()) << c.descriptor << " " << c.key;
  }
  Str out;
  EXPECT_TRUE(ParentThing::s_type->GetMessageDescriptorValue(ParentThing::s_pingId, "control", out));
  EXPECT_STREQ("button", out.CStr());
  // The child's own ping handler hides the parent's together with its descriptor; the parent's
  // "control" is not used as a fallback.
  EXPECT_FALSE(ChildThing::s_type->GetMessageDescriptorValue(ParentThing::s_pingId, "control", out));
  EXPECT_STREQ("control=integer|caption=Level",
               ParentThing::s_type->GetPropertyEditorDescriptor(ParentThing::s_levelId));
}

TEST_F(EntityTypeTest, EntityValuesCompareByReference) {
  Entity* a = Make(g_entityType);
  Entity* b = Make(g_entityType);
  struct Case {
    const char* signature;
    int32_t index;
  } cases[] = {{"==(entity)", 0}, {"!=(entity)", 1}, {"<(entity)", -1}, {"==(integer)", -1}, {"==", -1}};
  for (const Case& c : cases) {
    // Starts at 5, a value no row expects, so the -1 of a failed lookup must have been written.
    int32_t index = 5;
    const DataType* result = nullptr;
    // The operator is found by its full signature. "==" without an argument type fails, and so
    // does an integer argument, because references compare only with references.
    g_entityType->FindOperator(c.signature, &index, &result, nullptr);
    EXPECT_EQ(c.index, index) << c.signature;
    if (c.index >= 0) {
      EXPECT_EQ(g_truthType, result) << c.signature;
    }
  }
  // Frame: result, argument, this value.
  ValueCell frame[3] = {0, EntityCell(a), EntityCell(a)};
  // Operator numbers are the indices found above: 0 is equal, 1 is not equal. Cells 1 and 2 both
  // hold a, so the results are true and then false; with b in cell 1 they swap.
  g_entityType->ExecuteOperator(0, frame);
  EXPECT_TRUE(GetCellTruth(&frame[0]));
  g_entityType->ExecuteOperator(1, frame);
  EXPECT_FALSE(GetCellTruth(&frame[0]));
  frame[1] = EntityCell(b);
  g_entityType->ExecuteOperator(0, frame);
  EXPECT_FALSE(GetCellTruth(&frame[0]));
  g_entityType->ExecuteOperator(1, frame);
  EXPECT_TRUE(GetCellTruth(&frame[0]));

  ValueCell cell = EntityCell(a);
  // Overwrites the cell without looking at what it held: the reference to a becomes null.
  g_entityType->InitValue(&cell);
  EXPECT_EQ(nullptr, GetCellPointer(&cell));
  ValueCell copy = 0;
  cell = EntityCell(b);
  // Copies the reference, not the entity, so both cells name the same entity and compare equal.
  g_entityType->CopyValue(&cell, &copy);
  EXPECT_TRUE(g_entityType->Equals(&cell, &copy));
  EXPECT_TRUE(g_entityType->IsValid(&cell));
  EXPECT_EQ(DATATYPE_ENTITY, g_entityType->GetKind());
  EXPECT_EQ(1, g_entityType->GetCellCount());
}

TEST_F(EntityTypeTest, CreateInstanceDefersAroundTheFactoryAndRegistersNodes) {
  FakeNodes nodes;
  EntityTestAssets assets;
  // Entities of this type or one derived from it count as nodes, which is why the ChildThing below
  // is registered.
  nodes.m_nodeType = ParentThing::s_type;

  ChildThing* child = Make<ChildThing>(ChildThing::s_type);
  // Recorded while the factory ran, when updates were deferred. By the next line the mode is back
  // to off, as it was before the call.
  EXPECT_TRUE(child->m_createdDeferred);
  EXPECT_FALSE(m_registry->GetDeferUpdates());
  // Restoring "off" applies the pending references.
  EXPECT_EQ(1, assets.m_applyCalls);
  ASSERT_EQ(1u, nodes.m_registrationCalls.size());
  EXPECT_EQ(child, nodes.m_registrationCalls[0]);

  // Not a node: no scene registration. Nested in deferred mode: the mode
  // stays on and nothing is applied.
  m_registry->SetDeferUpdates(true);
  // Creation puts back the mode it found instead of always switching it off. Otherwise an entity
  // made inside a deferred section would end that section early.
  Entity* plain = Make(g_entityType);
  EXPECT_TRUE(m_registry->GetDeferUpdates());
  EXPECT_EQ(1, assets.m_applyCalls);
  EXPECT_EQ(1u, nodes.m_registrationCalls.size());
  EXPECT_EQ(g_entityType, plain->GetType());
  m_registry->SetDeferUpdates(false);
}

TEST_F(EntityTypeTest, StructTypesAreListedAndInherited) {
  // "Entity" itself lists "PropertyInstance", which every type inherits.
  ASSERT_EQ(1, g_entityType->GetStructTypeIds().Count());
  const uint32_t instanceId = g_entityType->GetStructTypeIds()[0];
  EXPECT_EQ(FindDataTypeByName("PropertyInstance")->GetTypeId(), instanceId);
  // Sorts only the expected ids, so the type's own list has to be in order already. Comparing
  // whole lists also catches a missing, extra or repeated id.
  auto sortedAndHolds = [](const vec<uint32_t>& ids, std::vector<uint32_t> expected) {
    std::sort(expected.begin(), expected.end());
    return std::vector<uint32_t>(ids.begin(), ids.end()) == expected;
  };

  EntityType base("StructBase", g_entityType);
  StructType* stats = base.AddStructType("ThingStats(hits:integer,pos:vector)");
  ASSERT_NE(nullptr, stats);
  EXPECT_EQ(DATATYPE_STRUCT, stats->GetKind());
  EXPECT_EQ(stats, FindDataTypeByName("ThingStats"));
  // Over a name that is no struct: nothing is made or listed.
  EXPECT_EQ(nullptr, base.AddStructType("ParentThing(a:integer)"));
  // The base is finalized before a type is derived from it, so its list is complete when the child
  // takes it over.
  base.Finalize();
  EXPECT_TRUE(sortedAndHolds(base.GetStructTypeIds(), {instanceId, stats->GetTypeId()}));

  EntityType derived("StructDerived", &base);
  StructType* pair = derived.AddStructType("ThingPair(a:integer,b:integer)");
  ASSERT_NE(nullptr, pair);
  derived.Finalize();
  // Three ids: PropertyInstance from Entity, ThingStats from the base and ThingPair of its own.
  EXPECT_TRUE(sortedAndHolds(derived.GetStructTypeIds(), {instanceId, stats->GetTypeId(), pair->GetTypeId()}));
}

TEST_F(EntityTypeTest, NativeTypeAndTypeChain) {
  EXPECT_EQ(ChildThing::s_type, ChildThing::s_type->GetNativeType());
  EXPECT_TRUE(ChildThing::s_type->IsOfType(g_entityType));
  EXPECT_TRUE(ChildThing::s_type->IsOfType(ParentThing::s_type));
  EXPECT_FALSE(ParentThing::s_type->IsOfType(ChildThing::s_type));
  // Null is a valid question with the answer false, even though the chain itself ends in a null
  // parent.
  EXPECT_FALSE(ParentThing::s_type->IsOfType(nullptr));
  EXPECT_EQ(nullptr, g_entityType->GetParent());
  // "builtin" has no parent even when given one.
  EntityType builtin("builtin", g_entityType);
  // The name decides here, not the argument. Without a parent nothing is inherited, hence the
  // property count of 0 below.
  EXPECT_EQ(nullptr, builtin.GetParent());
  EXPECT_EQ(0, builtin.GetNativePropertyCount());
}

}  // namespace
