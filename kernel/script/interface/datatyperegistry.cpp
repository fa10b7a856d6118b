/*
 * Keeps the table from type id to DataType and turns type names into types. A lookup by name
 * hashes the name without regard to case and then looks up the id, so both lookups meet in one
 * table. ResolveDataType goes further: it builds missing list and dict types on demand, adopts
 * them, and passes Script(Base) names to an installed resolver. One registry at a time is current,
 * and the free functions at the end answer null without it. Registrations, removals and the coming
 * and going of a registry advance a shared generation counter, which tells holders of kept lookups
 * to look again.
 */
#include "kernel/script/interface/datatyperegistry.h"

#include <cstring>

#include "kernel/script/interface/builtinvaluetypes.h"
#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/netparticipanttype.h"
#include "kernel/script/interface/stringtype.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

DataTypeRegistry* DataTypeRegistry::s_current = nullptr;
uint32_t DataTypeRegistry::s_generation = 0;

namespace {

const int kRegistryCategory = 72;
const uint32_t kRegistryBuckets = 101;
// Longest element name of a list or dict type name.
const int32_t kMaxElementName = 1023;

}  // namespace

DataTypeRegistry::DataTypeRegistry()
    : m_types(kRegistryCategory, ALLOCATOR_DEFAULT, kRegistryBuckets),
      m_owned(kRegistryCategory, ALLOCATOR_DEFAULT),
      m_active(false) {
  // With m_active left false, the destructor of this second registry does not clear s_current,
  // which still belongs to the first one.
  if (s_current) {
    FormWarning("DataTypeRegistry", "A second data-type registry was created; it stays inactive");
    return;
  }
  s_current = this;
  m_active = true;
  ++s_generation;
}

DataTypeRegistry::~DataTypeRegistry() {
  // Adopted types remove themselves from the registry as they go; the ones
  // that were never registered here still find the registry current.
  for (int i = m_owned.Count() - 1; i >= 0; --i) {
    DataType* type = m_owned[i];
    // The global is cleared before the delete, so that no built-in pointer is left naming a
    // destroyed type.
    if (g_nothingType == type) g_nothingType = nullptr;
    if (g_numberType == type) g_numberType = nullptr;
    if (g_integerType == type) g_integerType = nullptr;
    if (g_bigIntegerType == type) g_bigIntegerType = nullptr;
    if (g_truthType == type) g_truthType = nullptr;
    if (g_vectorType == type) g_vectorType = nullptr;
    if (g_quaternionType == type) g_quaternionType = nullptr;
    if (g_colorType == type) g_colorType = nullptr;
    if (g_stringType == type) g_stringType = nullptr;
    if (g_netParticipantType == type) g_netParticipantType = nullptr;
    delete type;
  }
  m_owned.Clear();
  // This has to follow the loop: the destructors above still need a current registry from which to
  // remove their ids.
  if (m_active) s_current = nullptr;
  ++s_generation;
}

bool DataTypeRegistry::Add(DataType* type) {
  // A refused type leaves the generation alone, since the table did not change and kept lookups
  // still hold.
  if (!type || !m_types.Insert(type->GetTypeId(), type)) return false;
  ++s_generation;
  return true;
}

void DataTypeRegistry::Remove(uint32_t typeId) {
  m_types.Remove(typeId);
  // The counter moves even when the id was not in the table; the cost is one needless fresh lookup
  // for holders of kept results.
  ++s_generation;
}

void DataTypeRegistry::AdoptType(DataType* type) {
  if (type && !m_owned.PushBack(type)) {
    FormLogLine("DataTypeRegistry: out of memory adopting type %s", type->GetName().CStr());
  }
}

void DataTypeRegistry::CreateBuiltinDataTypes() {
  // Order: nothing, number, integer, biginteger, truth, vector, quaternion,
  // color (the value types), then string and netparticipant.
  RegisterBuiltinValueTypes(*this);
  StringType* stringType = new StringType();
  AdoptType(stringType);
  g_stringType = stringType;
  NetParticipantType* participantType = new NetParticipantType();
  AdoptType(participantType);
  g_netParticipantType = participantType;
}

void DataTypeRegistry::CollectTypesOfKind(int kind, vec<DataType*>& out) const {
  for (auto it = m_types.begin(); it != m_types.end(); ++it)
    if (it->GetValue()->GetKind() == kind) out.PushBack(it->GetValue());
}

DataType* DataTypeRegistry::FindDataTypeById(uint32_t typeId) const {
  DataType* const* found = m_types.Find(typeId);
  return found ? *found : nullptr;
}

DataType* DataTypeRegistry::FindDataTypeByName(const char* name) const {
  if (!name || !name[0]) return nullptr;
  return FindDataTypeById(Crc32NoCase(name));
}

DataType* DataTypeRegistry::FindEntityOrAssetTypeByName(const char* name) const {
  DataType* type = FindDataTypeByName(name);
  if (type && (type->GetKind() == DATATYPE_ENTITY || type->GetKind() == DATATYPE_ASSET)) return type;
  return nullptr;
}

namespace {
ScriptTypeResolver s_scriptTypeResolver = nullptr;
}  // namespace

// Tries the cheapest answer first: a registered name, then a list or dict to be built, then
// Script(Base). Both later forms end in ')', so any other unknown name is refused early.
DataType* DataTypeRegistry::ResolveDataType(const char* name) {
  if (!name) return nullptr;
  if (DataType* type = FindDataTypeByName(name)) return type;
  const size_t length = std::strlen(name);
  if (length == 0 || name[length - 1] != ')') return nullptr;

  // "list(T)" and "dict(T)", lower-case prefixes only: the element type must
  // resolve. The new type is named after the element type's own name; the
  // registry destroys it with itself.
  const bool isList = std::strncmp(name, "list(", 5) == 0;
  const bool isDict = std::strncmp(name, "dict(", 5) == 0;
  if (isList || isDict) {
    // The 6 is the five characters of the prefix plus the closing ')'. For "list(string)" the
    // length is 12, so 6 characters are copied from offset 5, giving "string".
    const int32_t elementLength = static_cast<int32_t>(length) - 6;
    if (elementLength <= 0 || elementLength > kMaxElementName) return nullptr;
    char element[kMaxElementName + 1];
    std::memcpy(element, name + 5, static_cast<size_t>(elementLength));
    element[elementLength] = 0;
    // The recursion handles nesting such as "list(dict(string))"; the name shrinks by six
    // characters at each list or dict level, so it comes to an end.
    DataType* elementType = ResolveDataType(element);
    if (!elementType) return nullptr;
    Str ownName(isList ? "list(" : "dict(");
    ownName += elementType->GetName().CStr();
    ownName += ')';
    // The element may resolve to a type with another name: without a resolver,
    // "list(Script(Base))" becomes "list(Base)". This second lookup returns the existing type
    // instead of building another under an id already taken.
    if (DataType* existing = FindDataTypeByName(ownName.CStr())) return existing;
    DataType* type = isList ? static_cast<DataType*>(new ListType(elementType))
                            : static_cast<DataType*>(new DictType(elementType));
    AdoptType(type);
    return type;
  }

  // Script(Base): the script runtime's resolver puts the script on the base;
  // before any script is registered the result is the base type itself.
  Str scriptName;
  Str baseName;
  if (!SplitTypeName(name, scriptName, baseName)) return nullptr;
  DataType* base = FindEntityOrAssetTypeByName(baseName.CStr());
  // The null test on base comes first, so the resolver is called only with a registered entity or
  // asset type.
  if (!base || !s_scriptTypeResolver) return base;
  return s_scriptTypeResolver(scriptName.CStr(), base);
}

void SetScriptTypeResolver(ScriptTypeResolver resolver) { s_scriptTypeResolver = resolver; }

void DataTypeRegistry::MarkEngineDataTypes() {
  for (auto it = m_types.begin(); it != m_types.end(); ++it) it->GetValue()->SetEngineType(true);
}

bool SplitTypeName(const char* text, Str& outer, Str& inner) {
  if (!text) return false;
  // Taking the first '(' and the last ')' keeps nested names whole: "A(B(C))" splits into "A" and
  // "B(C)".
  const char* open = std::strchr(text, '(');
  const char* close = std::strrchr(text, ')');
  if (!open || !close || close < open) return false;
  outer = Str(text, static_cast<int32_t>(open - text));
  inner = Str(open + 1, static_cast<int32_t>(close - open - 1));
  return true;
}

DataType* FindDataTypeById(uint32_t typeId) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  return registry ? registry->FindDataTypeById(typeId) : nullptr;
}

DataType* FindDataTypeByName(const char* name) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  return registry ? registry->FindDataTypeByName(name) : nullptr;
}

DataType* ResolveDataType(const char* name) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  return registry ? registry->ResolveDataType(name) : nullptr;
}
