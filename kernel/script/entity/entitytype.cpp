/*
 * Implements the run-time type object of an engine class and the two global tables it leans on,
 * one for enumeration values and one for native message handlers. Registration fills per-type
 * lists, and Finalize turns the descriptor list into an id lookup, so property access by id works
 * only after it. Property descriptors are shared by pointer down the parent chain, while handlers
 * are merged from the parent's finished map and refer to the global table by index. At run time a
 * type looks up an id among its native members and in an attached script, then calls the thunk
 * through the value type or the handler entry. Parents have to be registered and finalized before
 * the types that derive from them.
 */
#include "kernel/script/entity/entitytype.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/scriptconstruct.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

EntityType* g_entityType = nullptr;
uint32_t g_stopmodeUpdateMessageId = kNoMessage;

namespace {

const int32_t kNoProperty = -1;

// --- The global enumeration value table.
struct EnumValueRecord {
  Str m_enumName;
  Str m_valueName;
  int32_t m_value;
};

// The record list and the two hash lists run in parallel: one index names the same value in all
// three, so they must be appended to and cleared together. Each is a function-local static, built
// on first call, which lets registrations run before this file's own globals are initialised.
vec<EnumValueRecord>& EnumRecords() {
  static vec<EnumValueRecord> records(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT);
  return records;
}
vec<uint32_t>& EnumValueHashes() {
  static vec<uint32_t> hashes(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT);
  return hashes;
}
vec<uint32_t>& EnumNameHashes() {
  static vec<uint32_t> hashes(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT);
  return hashes;
}

// --- The global handler table: every type shares one entry per pair.
vec<MessageHandlerEntry>& HandlerTable() {
  // Entries are only appended, until the whole table is cleared, so the indices held in the types'
  // handler maps stay valid as it grows. References into it may not, because growth can move the
  // storage.
  static vec<MessageHandlerEntry> table(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT);
  return table;
}

// Two null functions count as equal whatever their adjustment fields hold, since those fields mean
// nothing without a function.
bool SameFunction(const MemberFunctionPointer& a, const MemberFunctionPointer& b) {
  if (a.m_function != b.m_function) return false;
  if (!a.m_function) return true;
  return a.m_thisAdjustment == b.m_thisAdjustment && a.m_virtualBaseOffset == b.m_virtualBaseOffset &&
         a.m_virtualBaseTableIndex == b.m_virtualBaseTableIndex;
}

// Returns null when the allocation fails, so callers must check. The memory comes from TrackedNew
// and the object is built in place, which is why DeleteDescriptor runs the destructor by hand and
// then calls FreeMem instead of using delete.
PropertyDescriptor* NewDescriptor() {
  void* memory =
      TrackedNew(sizeof(PropertyDescriptor), kEntityTypeMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return memory ? new (memory) PropertyDescriptor() : nullptr;
}

void DeleteDescriptor(PropertyDescriptor* descriptor) {
  descriptor->~PropertyDescriptor();
  FreeMem(descriptor);
}

void SortWords(vec<uint32_t>& list) { std::sort(list.begin(), list.end()); }
void SortInts(vec<int>& list) { std::sort(list.begin(), list.end()); }

}  // namespace

bool StrEqualsNoCase(const char* a, const char* b) {
  // Two nulls are equal; a null and a text, even an empty one, are not.
  if (!a || !b) return a == b;
  for (;; ++a, ++b) {
    // Clearing bit 0x20 maps 'a' (0x61) onto 'A' (0x41). It also merges pairs that are not
    // letters, such as '[' (0x5B) and '{' (0x7B).
    if ((*a & ~0x20) != (*b & ~0x20)) return false;
    // The end test compares the unmasked characters, because a space (0x20) masks to 0 and passes
    // the test above as if it were the terminator. For "ab " against "ab" the third step compares
    // 0x20 with 0 here and returns false.
    if (*a == 0 || *b == 0) return *a == *b;
  }
}

// ---------------------------------------------------------------- descriptors

void PropertyDescriptor::SetHidden(bool hidden) {
  if (hidden)
    m_flags |= FLAG_HIDDEN;
  else
    m_flags &= ~static_cast<uint32_t>(FLAG_HIDDEN);
}

void PropertyDescriptor::SetDeprecated(const char*) { m_flags |= FLAG_DEPRECATED; }

// ---------------------------------------------------------------- type object

EntityType::EntityType(const char* name, EntityType* parent) : EntityType(name, parent, DATATYPE_ENTITY) {}

// Every pointer, switch and list is set to its empty state first, because the two root names
// return before InheritFrom runs and keep these values. The name must not be null, as it goes
// straight to strcmp.
EntityType::EntityType(const char* name, EntityType* parent, int kind)
    : DataType(kind, name, 1, STORAGE_CELLS),
      m_factory(nullptr),
      m_parent(nullptr),
      m_script(nullptr),
      m_messageIds(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_enumValues(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_structTypeIds(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_handlerMap(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_propertyMap(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_descriptors(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_classSwitch(0),
      m_deferAssetLoads(0),
      m_ownHandlers(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT, false),
      m_finalized(false) {
  // For the two root names the parent argument is ignored, so m_parent stays null and walks up the
  // chain end here.
  if (std::strcmp(name, "Entity") == 0) return;
  if (std::strcmp(name, "builtin") == 0) return;
  InheritFrom(parent);
}

// The list also holds descriptors copied from the parent, so only those this type registered are
// deleted. The owner test reads the inherited ones too, which means derived types must be
// destroyed before their parent.
EntityType::~EntityType() {
  for (int i = 0; i < m_descriptors.Count(); ++i)
    if (m_descriptors[i]->m_owner == this) DeleteDescriptor(m_descriptors[i]);
}

// Takes a snapshot: factory, switch or property changes made to the parent afterwards do not reach
// this type. The constructor already calls it, and a second call would append the parent's
// descriptors again.
void EntityType::InheritFrom(EntityType* parent) {
  m_parent = parent;
  if (!parent) return;
  m_factory = parent->m_factory;
  m_deferAssetLoads = parent->m_deferAssetLoads;
  // The pointers are copied, not the descriptors, so a flag changed on an inherited descriptor
  // shows in every type that shares it. Inherited entries come first, which keeps a property at
  // the same index in the parent and in the derived type.
  for (int i = 0; i < parent->m_descriptors.Count(); ++i) m_descriptors.PushBack(parent->m_descriptors[i]);
}

EntityType* EntityType::GetNativeType() {
  // Gives null when every type up the chain has a script.
  EntityType* type = this;
  while (type && type->m_script) type = type->m_parent;
  return type;
}

bool EntityType::IsOfType(const EntityType* other) const {
  if (!other) return false;
  for (const EntityType* type = this; type; type = type->m_parent)
    if (type == other) return true;
  return false;
}

// ---------------------------------------------------------------- registration

PropertyDescriptor* EntityType::AddProperty(DataType* valueType, const char* name, MemberFunctionPointer getter,
                                            MemberFunctionPointer setter, const char* descriptor,
                                            EntityType* filterType) {
  // A built-in value type whose global is still null also ends here, so the data types have to
  // exist before classes register properties.
  if (!valueType || !name) {
    FormLogLine("EntityType %s: property %s has no value type\n", GetName().CStr(), name ? name : "(null)");
    return nullptr;
  }
  // The global id stands for name and value type together: a property "health" is registered as
  // "health:" followed by the type's name. The same name with another value type is therefore a
  // different signature.
  Str signature(name);
  signature += ':';
  signature += valueType->GetName();
  PropertyDescriptor* property = NewDescriptor();
  if (!property) {
    FormLogLine("EntityType %s: no memory for property %s\n", GetName().CStr(), name);
    return nullptr;
  }
  property->m_owner = this;
  property->m_filterType = filterType;
  property->m_valueType = valueType;
  property->m_getter = getter;
  property->m_setter = setter;
  property->m_globalId = RegisterPropertySignature(signature.CStr());
  // The count is read before the push, so it is the position the descriptor is about to take,
  // inherited entries included. With 4 inherited descriptors the first own property gets index 4.
  property->m_index = m_descriptors.Count();
  property->m_flags = PropertyDescriptor::FLAG_NEW;
  property->m_editorDescriptor = descriptor ? descriptor : "";
  // Once the push succeeds the list owns the descriptor and the destructor frees it. When it fails
  // nothing else refers to the descriptor, so it has to be deleted here.
  if (!m_descriptors.PushBack(property)) {
    DeleteDescriptor(property);
    return nullptr;
  }
  return property;
}

PropertyDescriptor* EntityType::AddIntegerProperty(const char* name, IntegerGetter getter, const char*,
                                                   IntegerSetter setter, const char*, const char* descriptor,
                                                   const char*) {
  // MakeAccessor erases the thunk's type, and the value type casts the pointer back when it calls
  // it. The type global and the thunk typedefs must therefore match in each adder, or the call
  // would go through the wrong signature.
  return AddProperty(g_integerType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddBigIntegerProperty(const char* name, BigIntegerGetter getter, const char*,
                                                      BigIntegerSetter setter, const char*, const char* descriptor,
                                                      const char*) {
  return AddProperty(g_bigIntegerType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddNumberProperty(const char* name, NumberGetter getter, const char*,
                                                  NumberSetter setter, const char*, const char* descriptor,
                                                  const char*) {
  return AddProperty(g_numberType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddStringProperty(const char* name, StringGetter getter, const char*,
                                                  StringSetter setter, const char*, const char* descriptor,
                                                  const char*) {
  return AddProperty(g_stringType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddTruthProperty(const char* name, TruthGetter getter, const char*,
                                                 TruthSetter setter, const char*, const char* descriptor,
                                                 const char*) {
  return AddProperty(g_truthType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddVectorProperty(const char* name, VectorGetter getter, const char*,
                                                  VectorSetter setter, const char*, const char* descriptor,
                                                  const char*) {
  return AddProperty(g_vectorType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddQuaternionProperty(const char* name, QuaternionGetter getter, const char*,
                                                      QuaternionSetter setter, const char*, const char* descriptor,
                                                      const char*) {
  return AddProperty(g_quaternionType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddNetParticipantProperty(const char* name, NetParticipantGetter getter,
                                                          const char*, NetParticipantSetter setter, const char*,
                                                          const char* descriptor, const char*) {
  return AddProperty(g_netParticipantType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddPropertyOfType(DataType* valueType, const char* name, MemberFunctionPointer getter,
                                                  const char*, MemberFunctionPointer setter, const char*,
                                                  const char* descriptor, const char*) {
  // Nothing checks the accessors against valueType here; the caller must supply functions with the
  // signatures that type casts to.
  return AddProperty(valueType, name, getter, setter, descriptor, nullptr);
}

PropertyDescriptor* EntityType::AddEntityProperty(const char* name, EntityGetter getter, const char* getterName,
                                                  EntitySetter setter, const char* setterName,
                                                  const char* descriptor, const char* cType) {
  return AddEntityPropertyOf(g_entityType, name, getter, getterName, setter, setterName, descriptor, cType);
}

PropertyDescriptor* EntityType::AddEntityPropertyOf(EntityType* filterType, const char* name, EntityGetter getter,
                                                    const char*, EntitySetter setter, const char*,
                                                    const char* descriptor, const char*) {
  // The value type is the general entity type whatever the filter, so the filter is not part of
  // the signature or the global id. It only takes effect on assignment, in CheckEntityFilter.
  return AddProperty(g_entityType, name, MakeAccessor(getter), MakeAccessor(setter), descriptor, filterType);
}

uint32_t EntityType::AddMessageHandler(const char* signature, MessageHandlerFunction handler,
                                       const char* descriptor, const char* handlerName) {
  return AddMessageHandler(signature, MakeAccessor(handler), descriptor, handlerName);
}

uint32_t EntityType::AddMessageHandler(const char* signature, MemberFunctionPointer handler, const char* descriptor,
                                       const char*) {
  // The id comes from the signature without parameter names, so handlers that differ only in those
  // names share one message id.
  const Str stripped = StripParameterNames(signature);
  const uint32_t id = static_cast<uint32_t>(RegisterMessageSignature(stripped.CStr()));
  vec<MessageHandlerEntry>& table = HandlerTable();
  int entry = -1;
  // A pair that is already in the table is reused, and its entry keeps the editor descriptor of
  // the first registration; the one passed now is dropped.
  for (int i = 0; i < table.Count(); ++i) {
    if (table[i].m_messageId == id && SameFunction(table[i].m_handler, handler)) {
      entry = i;
      break;
    }
  }
  if (entry < 0) {
    MessageHandlerEntry added;
    added.m_messageId = id;
    added.m_handler = handler;
    added.m_editorDescriptor = descriptor ? descriptor : "";
    if (!table.PushBack(added)) {
      FormLogLine("EntityType %s: no memory for the handler of %s\n", GetName().CStr(), signature);
      return id;
    }
    entry = table.Count() - 1;
  }
  // A second handler for the same id on this type replaces the first in the type's own map. The
  // earlier table entry stays, since other types may point at it.
  m_ownHandlers.InsertOrAssign(id, entry);
  // The rebuild covers this type only. Derived types pick up the change when their own map is next
  // rebuilt, by an addition or by Finalize.
  RebuildHandlerMap();
  return id;
}

// Merges the parent's map with the type's own handlers into a temporary map and builds the lookup
// map from that. The parent's map already contains its ancestors' handlers, so one level is
// enough.
void EntityType::RebuildHandlerMap() {
  AssocMap<uint32_t, int32_t> merged(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT, false);
  if (m_parent) {
    const StaticMap<uint32_t, int32_t>& inherited = m_parent->m_handlerMap;
    for (int i = 0; i < inherited.GetCount(); ++i) merged.InsertOrAssign(inherited.GetKey(i), inherited.GetValue(i));
  }
  // Own handlers go in after the inherited ones so that they override them. If the parent maps id
  // 7 to entry 2 and this type maps it to entry 9, the result is 9.
  for (const auto& node : m_ownHandlers) merged.InsertOrAssign(node.GetKey(), node.GetValue());
  m_handlerMap.Build(merged);
}

uint32_t EntityType::AddMessage(const char* signature) {
  // The signature is registered as given, whereas AddMessageHandler strips parameter names first.
  const uint32_t id = static_cast<uint32_t>(RegisterMessageSignature(signature));
  m_messageIds.PushBack(id);
  return id;
}

int EntityType::AddEnumValue(const char* enumName, const char* valueName, int value) {
  const int index = RegisterEnumValue(enumName, valueName, value);
  // The index is listed even when it is -1 after a conflict, so readers of the list must allow for
  // that value.
  m_enumValues.PushBack(index);
  return index;
}

StructType* EntityType::AddStructType(const char* declaration) {
  StructType* type = StructType::CreateFromDeclaration(declaration);
  if (!type) {
    FormLogLine("EntityType %s: struct type %s was not created\n", GetName().CStr(), declaration ? declaration : "");
    return nullptr;
  }
  m_structTypeIds.PushBack(type->GetTypeId());
  return type;
}

// Extends the three id lists with the parent's, sorts them and builds both lookup maps. The
// parent's lists hold its ancestors' entries only once it has been finalized itself, so types must
// be finalized from the root down.
void EntityType::Finalize() {
  if (m_finalized) {
    // Inherited lists are appended once; later calls only rebuild the maps.
    FormLogLine("EntityType %s: finalised again\n", GetName().CStr());
  } else if (m_parent) {
    for (int i = 0; i < m_parent->m_messageIds.Count(); ++i) m_messageIds.PushBack(m_parent->m_messageIds[i]);
    for (int i = 0; i < m_parent->m_enumValues.Count(); ++i) m_enumValues.PushBack(m_parent->m_enumValues[i]);
    for (int i = 0; i < m_parent->m_structTypeIds.Count(); ++i)
      m_structTypeIds.PushBack(m_parent->m_structTypeIds[i]);
  }
  m_finalized = true;
  RebuildHandlerMap();
  // Appending put the inherited ids after the own ones, so the lists are sorted again as a whole.
  // Duplicates are kept.
  SortWords(m_messageIds);
  SortInts(m_enumValues);
  SortWords(m_structTypeIds);

  AssocMap<int32_t, int32_t> properties(kEntityTypeMemoryCategory, ALLOCATOR_DEFAULT, false);
  // A later descriptor replaces an earlier one with the same id, so a property registered again by
  // a derived type wins over the inherited one. With the same id at indices 2 and 7, the map holds
  // 7, though both remain reachable by index.
  for (int i = 0; i < m_descriptors.Count(); ++i) properties.InsertOrAssign(m_descriptors[i]->m_globalId, i);
  m_propertyMap.Build(properties);
}

// ---------------------------------------------------------------- queries

const PropertyDescriptor* EntityType::FindPropertyDescriptor(int32_t id) const {
  // Descriptors whose registration conflicted sit under -1 and are never
  // found by id.
  if (id == kNoProperty) return nullptr;
  const int32_t* index = m_propertyMap.Find(id);
  return index ? m_descriptors[*index] : nullptr;
}

// Indices run over the native descriptors first and then the script's properties. With 5 native
// and 3 script properties the count is 8.
int EntityType::GetPropertyCount() const {
  return m_descriptors.Count() + (m_script ? m_script->GetPropertyCount() : 0);
}

int32_t EntityType::GetPropertyIdByIndex(int index) const {
  if (index < 0) return kNoProperty;
  if (index < m_descriptors.Count()) return m_descriptors[index]->m_globalId;
  // With 5 native and 3 script properties, index 6 becomes script index 1, while index 8 becomes 3
  // and is out of range.
  const int scriptIndex = index - m_descriptors.Count();
  if (!m_script || scriptIndex >= m_script->GetPropertyCount()) return kNoProperty;
  return static_cast<int32_t>(m_script->GetProperty(scriptIndex).GetId());
}

DataType* EntityType::GetPropertyTypeByIndex(int index) const {
  if (index < 0) return nullptr;
  if (index < m_descriptors.Count()) return m_descriptors[index]->m_valueType;
  const int scriptIndex = index - m_descriptors.Count();
  if (!m_script || scriptIndex >= m_script->GetPropertyCount()) return nullptr;
  return m_script->GetProperty(scriptIndex).GetValueType();
}

bool EntityType::HasProperty(int32_t id) const {
  if (FindPropertyDescriptor(id)) return true;
  return m_script && id != kNoProperty && m_script->HasProperty(static_cast<uint32_t>(id));
}

bool EntityType::HasMessage(uint32_t id) const {
  if (id == kNoMessage) return false;
  if (m_handlerMap.Find(id)) return true;
  return m_script && m_script->FindMessageEntry(id) != nullptr;
}

// A native property is read-only when it has no setter, and a script property is always writable.
// An id that neither side knows counts as read-only.
bool EntityType::IsPropertyReadOnly(int32_t id) const {
  if (const PropertyDescriptor* property = FindPropertyDescriptor(id)) return !property->HasSetter();
  return !(m_script && id != kNoProperty && m_script->HasProperty(static_cast<uint32_t>(id)));
}

bool EntityType::IsPropertyHidden(int32_t id) const {
  if (const PropertyDescriptor* property = FindPropertyDescriptor(id)) return property->IsHidden();
  // A script property counts as hidden when the script has no descriptor for it.
  if (m_script && id != kNoProperty && m_script->HasProperty(static_cast<uint32_t>(id)))
    return m_script->HasNoDescriptor(static_cast<uint32_t>(id));
  return false;
}

bool EntityType::IsPropertyDeprecated(int32_t id) const {
  const PropertyDescriptor* property = FindPropertyDescriptor(id);
  return property && property->IsDeprecated();
}

const char* EntityType::GetPropertyEditorDescriptor(int32_t id) const {
  if (const PropertyDescriptor* property = FindPropertyDescriptor(id)) return property->m_editorDescriptor.CStr();
  // Without a script an unknown id gives null silently; the warning below appears only for types
  // that have one.
  if (!m_script) return nullptr;
  if (id != kNoProperty && m_script->HasProperty(static_cast<uint32_t>(id)))
    return m_script->GetPropertyDescriptor(static_cast<uint32_t>(id));
  FormWarning("EntityType", "[Property]Non-existent property\n");
  return nullptr;
}

const char* EntityType::GetMessageEditorDescriptor(uint32_t id) const {
  const int32_t* entry = id == kNoMessage ? nullptr : m_handlerMap.Find(id);
  return entry ? HandlerTable()[*entry].m_editorDescriptor.CStr() : nullptr;
}

bool EntityType::GetDescriptorValue(const char* descriptor, const char* key, Str& out) {
  if (!descriptor || !descriptor[0] || !key) return false;
  const size_t keyLength = std::strlen(key);
  // Walks through the occurrences of key until one is directly followed by '='. For key "max" in
  // "type=max|max=10" the first hit is followed by '|' and skipped, and the second yields "10".
  for (const char* at = std::strstr(descriptor, key); at; at = std::strstr(at + 1, key)) {
    if (at[keyLength] != '=') continue;
    const char* value = at + keyLength + 1;
    // The value ends before the next '|', or runs to the end of the text for the last field.
    const char* end = std::strchr(value, '|');
    out = Str(value, end ? static_cast<int32_t>(end - value) : static_cast<int32_t>(std::strlen(value)));
    return true;
  }
  return false;
}

bool EntityType::GetMessageDescriptorValue(uint32_t messageId, const char* key, Str& out) const {
  return GetDescriptorValue(GetMessageEditorDescriptor(messageId), key, out);
}

// ---------------------------------------------------------------- property access

void EntityType::GetProperty(Entity* entity, int32_t id, ValueCell* out) const {
  // Script properties need both a script on the type and script data on this entity; without
  // either, the lookup goes on to the native descriptors.
  if (m_script && entity->GetScriptData() && id != kNoProperty) {
    const int index = m_script->FindPropertyIndex(static_cast<uint32_t>(id));
    if (index >= 0) {
      m_script->GetPropertyValue(entity->GetScriptData(), index, out);
      return;
    }
  }
  if (const PropertyDescriptor* property = FindPropertyDescriptor(id)) {
    property->m_valueType->GetViaAccessor(entity, property->m_getter, out);
    return;
  }
  // An unknown id still leaves a defined value in out, so callers need not initialise it.
  ClearCell(out);
}

void EntityType::SetProperty(Entity* entity, int32_t id, const ValueCell* value) const {
  if (const PropertyDescriptor* property = FindPropertyDescriptor(id)) {
    // A native match ends the call even when the value is refused: a missing setter is silent, a
    // wrong entity class has formed its warning, and the script is not tried.
    if (!property->HasSetter() || !CheckEntityFilter(property, value)) return;
    property->m_valueType->SetViaAccessor(value, entity, property->m_setter);
    return;
  }
  if (!m_script || !entity->GetScriptData() || id == kNoProperty) return;
  const int index = m_script->FindPropertyIndex(static_cast<uint32_t>(id));
  if (index >= 0) m_script->SetPropertyValue(entity, entity->GetScriptData(), index, value);
}

// Addresses native descriptors only; script indices are refused. False means a bad index or an
// entity of the wrong class. A read-only property returns true with nothing written.
bool EntityType::SetNativePropertyByIndex(Entity* entity, int index, const ValueCell* value) const {
  if (index < 0 || index >= m_descriptors.Count()) return false;
  const PropertyDescriptor* property = m_descriptors[index];
  if (!CheckEntityFilter(property, value)) return false;
  if (property->HasSetter()) property->m_valueType->SetViaAccessor(value, entity, property->m_setter);
  return true;
}

void EntityType::GetNativePropertyByIndex(Entity* entity, int index, ValueCell* out) const {
  if (index < 0 || index >= m_descriptors.Count()) {
    ClearCell(out);
    return;
  }
  const PropertyDescriptor* property = m_descriptors[index];
  property->m_valueType->GetViaAccessor(entity, property->m_getter, out);
}

bool EntityType::DispatchMessage(Entity* entity, uint32_t id, ValueCell* args) const {
  if (id == kNoMessage) return false;
  // The script sees the message first, and the native handler runs only when the script reports it
  // as not handled. Both receive the same argument block.
  if (m_script && m_script->HandleMessage(entity, id, args)) return true;
  return DispatchNativeMessage(entity, id, args);
}

__attribute__((noinline)) bool EntityType::DispatchNativeMessage(Entity* entity, uint32_t id, ValueCell* args) const {
  const int32_t* entry = m_handlerMap.Find(id);
  if (!entry) return false;
  // The entry is copied: a handler may register handlers, which grows the table.
  const MemberFunctionPointer handler = HandlerTable()[*entry].m_handler;
  // A null function counts as not handled. As own handlers override inherited ones, a type that
  // registers a null handler cuts off its parent's handler for that message.
  if (!handler.m_function) return false;
  reinterpret_cast<MessageHandlerFunction>(handler.m_function)(handler.AdjustObject(entity, false), args);
  return true;
}

// Checks class membership by walking the value's type up its parents, so an entity of a derived
// class passes. An entity without a type is refused.
bool EntityType::CheckEntityFilter(const PropertyDescriptor* descriptor, const ValueCell* value) {
  if (!descriptor->m_filterType) return true;
  Entity* entity = GetCellEntity(value);
  if (!entity) return true;
  if (entity->GetType() && entity->GetType()->IsOfType(descriptor->m_filterType)) return true;
  // The registry is consulted only to name the property in the warning, and a failed lookup prints
  // an empty name.
  const PropertyType* property = FindPropertyType(static_cast<uint32_t>(descriptor->m_globalId));
  const Str display = entity->GetDisplayName(true);
  FormWarning("WrongEntityType", "Wrong entity type when setting property '%s' on '%s'. Was '%s'. Expected '%s'.",
              property ? property->GetName().CStr() : "", display.CStr(), entity->GetTypeName(),
              descriptor->m_filterType->GetName().CStr());
  return false;
}

// ---------------------------------------------------------------- values

void EntityType::InitValue(ValueCell* value) const { SetCellPointer(value, nullptr); }

void EntityType::CopyValue(const ValueCell* source, ValueCell* destination) const { *destination = *source; }

void EntityType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  EntityGetter get = reinterpret_cast<EntityGetter>(getter.m_function);
  // The cast relies on the getter having been registered through an entity adder, or with the same
  // signature.
  SetCellPointer(value, get(getter.AdjustObject(object, false)));
}

void EntityType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  EntitySetter set = reinterpret_cast<EntitySetter>(setter.m_function);
  set(setter.AdjustObject(object, false), GetCellEntity(value));
}

// Compares identity: two cells are equal when they resolve to the same entity pointer, and two
// null references are equal too.
bool EntityType::Equals(const ValueCell* a, const ValueCell* b) const { return GetCellEntity(a) == GetCellEntity(b); }

bool EntityType::NotEqual(const ValueCell* a, const ValueCell* b) const { return GetCellEntity(a) != GetCellEntity(b); }

void EntityType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                              int32_t*) const {
  *operatorIndex = -1;
  if (!signature) return;
  if (std::strcmp(signature, "==(entity)") == 0)
    *operatorIndex = 0;
  else if (std::strcmp(signature, "!=(entity)") == 0)
    *operatorIndex = 1;
  else
    return;
  if (resultType) *resultType = g_truthType;
}

void EntityType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // Frame: result, argument, this value.
  if (operatorIndex == 0)
    SetCellTruth(frame, Equals(frame + 2, frame + 1));
  else if (operatorIndex == 1)
    SetCellTruth(frame, NotEqual(frame + 2, frame + 1));
}

bool EntityType::IsValid(const ValueCell*) const { return true; }

// ---------------------------------------------------------------- instances

Entity* EntityType::CreateInstance(int argument) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // The previous mode is remembered rather than assumed off, so an instance created inside another
  // creation leaves deferral on for the outer one.
  const bool deferred = registry && registry->GetDeferUpdates();
  if (registry) registry->SetDeferUpdates(true);
  const int held = HoldScriptConstructMessages();
  Entity* entity = m_factory ? m_factory(argument, this) : nullptr;
  if (!m_factory) FormLogLine("EntityType %s: no factory\n", GetName().CStr());
  if (Entity* node = CastToNode(entity)) GetNodeServices()->UpdateSceneRegistration(node);
  if (registry) registry->SetDeferUpdates(deferred);
  // The held messages go out last, after scene registration and with the earlier deferral mode
  // back in force, so construct handlers run against a finished entity.
  SendHeldScriptConstructMessages(held);
  return entity;
}

// ---------------------------------------------------------------- enumerations

int FindEnumValue(const char* valueName, int* value) {
  // Value names are looked up across all enumerations, without regard to the enumeration's name.
  if (!valueName) return -1;
  const uint32_t hash = Crc32NoCase(valueName);
  const vec<uint32_t>& hashes = EnumValueHashes();
  for (int i = 0; i < hashes.Count(); ++i) {
    // The hash rules out most records cheaply; the text comparison then settles hash collisions.
    if (hashes[i] != hash || !StrEqualsNoCase(EnumRecords()[i].m_valueName.CStr(), valueName)) continue;
    if (value) *value = EnumRecords()[i].m_value;
    return i;
  }
  return -1;
}

int RegisterEnumValue(const char* enumName, const char* valueName, int value) {
  if (!enumName || !valueName) return -1;
  int existing = 0;
  const int index = FindEnumValue(valueName, &existing);
  // A name registered again with the same value returns the existing index, even under another
  // enumeration, and the first enumeration name stays on the record. With "Red" stored as 1,
  // registering "Red" as 1 finds that record and registering it as 2 gives -1.
  if (index >= 0) return existing == value ? index : -1;
  EnumValueRecord record;
  record.m_enumName = enumName;
  record.m_valueName = valueName;
  record.m_value = value;
  if (!EnumRecords().PushBack(record)) return -1;
  // The hashes are appended only after the record went in, so a failed record leaves all three
  // lists as they were.
  EnumNameHashes().PushBack(Crc32NoCase(enumName));
  EnumValueHashes().PushBack(Crc32NoCase(valueName));
  return EnumRecords().Count() - 1;
}

// Returns a pointer into the record's own text, so it must not be kept past ClearEnumValueTable.
const char* GetEnumValueName(const char* enumName, int value) {
  if (!enumName) return nullptr;
  const vec<EnumValueRecord>& records = EnumRecords();
  for (int i = 0; i < records.Count(); ++i)
    if (records[i].m_value == value && StrEqualsNoCase(records[i].m_enumName.CStr(), enumName))
      return records[i].m_valueName.CStr();
  return nullptr;
}

int GetEnumValueCount() { return EnumRecords().Count(); }

// Indices that types collected through AddEnumValue refer to nothing after this, so it belongs
// after the last use of those types.
void ClearEnumValueTable() {
  EnumRecords().FreeStorage();
  EnumValueHashes().FreeStorage();
  EnumNameHashes().FreeStorage();
}

int GetMessageHandlerCount() { return HandlerTable().Count(); }

// The reference points into the table; copy what is needed before anything registers another
// handler.
const MessageHandlerEntry& GetMessageHandlerEntry(int index) { return HandlerTable()[index]; }

// The types' handler maps keep their indices into this table, so no type may dispatch a native
// message or read a message descriptor afterwards.
void ClearMessageHandlerTable() { HandlerTable().FreeStorage(); }
