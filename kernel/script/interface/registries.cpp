/*
 * Keeps two hash maps, one of property records and one of message records, keyed by name hash and
 * owning their records. Registration builds a record from a signature, resolves its types, then
 * inserts it or checks it against the one already held under that id. The Init calls must come
 * first; until then registration and id lookups give -1. SnapshotEngineRegistries marks what is
 * registered so far as the engine's and stores its checksums, so records added later count as the
 * script's. Checksums and reports walk the records sorted by id, which keeps them independent of
 * map order.
 */
#include "kernel/script/interface/registries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/logsink.h"

namespace {

using PropertyMap = HashMap<uint32_t, PropertyType*>;
using MessageMap = HashMap<uint32_t, MessageType*>;

PropertyMap* s_properties = nullptr;
MessageMap* s_messages = nullptr;
uint8_t* s_valueScratchBuffer = nullptr;
int32_t s_valueScratchBufferSize = 0;
uint32_t s_enginePropertyChecksum = 0;
uint32_t s_engineMessageChecksum = 0;

// Ids are the map's keys, so no two records tie and the unstable sort still gives one fixed order.
template <typename T>
void SortById(vec<T*>& records) {
  std::sort(records.begin(), records.end(), [](const T* a, const T* b) { return a->GetId() < b->GetId(); });
}

// The collected pointers are borrowed: the map still owns the records, and they dangle after
// ShutdownScriptRegistries. Without a map the result is an empty list, not the caller's old
// contents.
template <typename T, typename Map>
void CollectSorted(Map* map, vec<T*>& out) {
  out.Clear();
  if (!map) return;
  out.Reserve(map->GetCount());
  for (auto it = map->begin(); it != map->end(); ++it) out.PushBack(it->GetValue());
  SortById(out);
}

// Adds record under its id, or keeps the registered one: the id when both
// hold the same type, -1 when they differ. The caller's record is consumed.
template <typename T, typename Map, typename SameType>
int AddOrMatch(Map* map, T* record, SameType sameType) {
  const uint32_t id = record->GetId();
  T** existing = map->Find(id);
  if (existing) {
    // The comparison reads the new record, so it has to come before the delete.
    const bool same = sameType(**existing, *record);
    delete record;
    // Ids with the top bit set come back negative, for example 0x80000001 as -2147483647. Callers
    // must therefore compare with -1 instead of testing for a value below zero.
    return same ? static_cast<int>(id) : -1;
  }
  if (!map->Insert(id, record)) {
    FormLogLine("[Script] Could not register id %u\n", id);
    delete record;
    return -1;
  }
  return static_cast<int>(id);
}

}  // namespace

// ---- PropertyType

PropertyType::PropertyType(const char* signature)
    : m_engineFlag(0), m_id(Crc32NoCaseToColon(signature)), m_valueType(nullptr) {
  // "Health:number" gives the name "health" and the type found for "number". Without a colon the
  // whole text is the name and the value type stays null.
  const char* colon = signature ? std::strchr(signature, ':') : nullptr;
  if (colon) {
    m_name = CategoryStr<kRegistryMemoryCategory>(signature, static_cast<int32_t>(colon - signature));
    m_valueType = ResolveDataType(colon + 1);
  } else if (signature) {
    m_name = signature;
  }
  // Lowering the name cannot put it at odds with the id, because the hash ignores letter case.
  m_name.ToLower();
}

// No name is known here, so m_name stays empty and the signature text is just a colon and the type
// name.
PropertyType::PropertyType(uint32_t id, DataType* valueType) : m_engineFlag(0), m_id(id), m_valueType(valueType) {}

// This text is fed into the property checksum, so any change to its form changes the checksums
// too.
Str PropertyType::GetSignatureText() const {
  Str text(m_name.CStr());
  if (m_valueType && m_valueType->GetKind() != DATATYPE_NOTHING) {
    text += ':';
    text += m_valueType->GetName().CStr();
  }
  return text;
}

// ---- MessageType

MessageType::MessageType(const char* signature)
    : m_entries(kRegistryMemoryCategory, ALLOCATOR_DEFAULT),
      m_totalCells(0),
      m_engineFlag(0),
      m_id(Crc32NoCaseToColon(signature)),
      m_valid(true) {
  // Parameter names must already be stripped, as RegisterMessageSignature does; otherwise the
  // first ':' would be one inside the parameter list and not the one before the result type.
  CategoryStr<kRegistryMemoryCategory> copy(signature ? signature : "");
  copy.ToLower();
  const char* resultName = "nothing";
  // Declared outside the branch because resultName points into its buffer and is still read after
  // the branch ends.
  CategoryStr<kRegistryMemoryCategory> result;
  // The result type follows the first ':', also when that is the first
  // character (the id still covers it: the hash always feeds the first byte).
  const int32_t colon = copy.FindChar(':');
  if (colon != Str::npos) {
    result = copy.Mid(colon + 1, copy.Length());
    resultName = result.CStr();
    m_keyText = copy.Left(colon);
  } else {
    m_keyText = copy;
  }
  // The result always goes first, "nothing" included, so parameters start at entry 1. A failed
  // entry only marks the record invalid and parsing goes on; the caller has to test IsValid.
  if (!AppendEntry(resultName, static_cast<int32_t>(std::strlen(resultName)))) m_valid = false;

  const int32_t open = m_keyText.FindChar('(');
  if (open == Str::npos) {
    m_bareName = m_keyText;
    return;
  }
  m_bareName = m_keyText.Left(open);
  const int32_t close = m_keyText.FindLastChar(')');
  if (close == Str::npos || close <= open + 1) {
    // No closing parenthesis, or "()": no signature is written that way.
    m_valid = false;
    return;
  }
  const char* text = m_keyText.CStr();
  int32_t start = open + 1;
  // Running up to and including close catches a trailing comma: in "f(a,)" start lands on the ')'
  // after "a", the piece has length 0, AppendEntry refuses it and the record becomes invalid. For
  // "f(a)" start is already past close after one round.
  while (start <= close) {
    int32_t end = start;
    while (end < close && text[end] != ',') ++end;
    if (!AppendEntry(text + start, end - start)) m_valid = false;
    start = end + 1;
  }
}

// An entry's offset is the total before its own cells are added. Types of 1, 3 and 1 cells thus
// get offsets 0, 1 and 4, with a total of 5. An empty or unresolved type name adds no entry and
// leaves the total unchanged.
bool MessageType::AppendEntry(const char* typeName, int32_t length) {
  if (length <= 0) return false;
  Str name(typeName, length);
  MessageTypeEntry entry;
  entry.m_valueType = ResolveDataType(name.CStr());
  entry.m_cellOffset = m_totalCells;
  if (!entry.m_valueType) return false;
  m_totalCells += entry.m_valueType->GetCellCount();
  return m_entries.PushBack(entry);
}

Str MessageType::GetSignatureText() const {
  Str text(m_keyText.CStr());
  const DataType* result = GetResultType();
  if (result && result->GetCellCount() > 0) {
    text += ':';
    text += result->GetName().CStr();
  }
  return text;
}

// ---- registries

void InitPropertyRegistry() {
  if (s_properties) {
    FormLogLine("[Script] The property registry exists already\n");
    return;
  }
  s_properties = new PropertyMap(kRegistryMemoryCategory, ALLOCATOR_DEFAULT, kRegistryBucketCount);
  // ReserveValueScratchBuffer may have allocated the buffer before this call, and then it is kept.
  if (!s_valueScratchBuffer) {
    s_valueScratchBuffer = new uint8_t[kValueScratchBufferSize];
    std::memset(s_valueScratchBuffer, 0, kValueScratchBufferSize);
    s_valueScratchBufferSize = kValueScratchBufferSize;
  }
}

void InitMessageRegistry() {
  if (s_messages) {
    FormLogLine("[Script] The message registry exists already\n");
    return;
  }
  s_messages = new MessageMap(kRegistryMemoryCategory, ALLOCATOR_DEFAULT, kRegistryBucketCount);
}

// The maps hold plain pointers, so the records are deleted before their map. Record pointers
// handed out earlier become invalid, and the cleared globals allow the Init calls to run again.
void ShutdownScriptRegistries() {
  if (s_properties) {
    for (auto it = s_properties->begin(); it != s_properties->end(); ++it) delete it->GetValue();
    delete s_properties;
    s_properties = nullptr;
  }
  if (s_messages) {
    for (auto it = s_messages->begin(); it != s_messages->end(); ++it) delete it->GetValue();
    delete s_messages;
    s_messages = nullptr;
  }
  delete[] s_valueScratchBuffer;
  s_valueScratchBuffer = nullptr;
  s_valueScratchBufferSize = 0;
  s_enginePropertyChecksum = 0;
  s_engineMessageChecksum = 0;
}

uint8_t* GetValueScratchBuffer() { return s_valueScratchBuffer; }

int32_t GetValueScratchBufferSize() { return s_valueScratchBufferSize; }

// Returns one buffer shared by all callers, with room for at least the given number of 4-byte
// words. Growing discards the old contents and invalidates pointers obtained earlier; when no
// growth is needed, whatever was staged last is still in it. Null means a negative count, a size
// over the limit or no memory.
uint32_t* ReserveValueScratchBuffer(int64_t words) {
  if (words < 0) return nullptr;
  const int64_t bytes = words * 4;
  // The size is kept as int32_t, so the product is checked in 64 bits first: 600000000 words need
  // 2400000000 bytes, above the limit of 2147483647, and are refused.
  if (bytes > INT32_MAX) {
    FormLogLine("[Script] A value of %lld stream cells is too large to stage\n", static_cast<long long>(words));
    return nullptr;
  }
  if (!s_valueScratchBuffer || bytes > s_valueScratchBufferSize) {
    const int32_t size = bytes > kValueScratchBufferSize ? static_cast<int32_t>(bytes) : kValueScratchBufferSize;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // existing buffer and its size usable.
    uint8_t* grown = new (std::nothrow) uint8_t[size];
    if (!grown) {
      FormLogLine("[Script] No memory to stage a value of %lld stream cells\n", static_cast<long long>(words));
      return nullptr;
    }
    std::memset(grown, 0, static_cast<size_t>(size));
    delete[] s_valueScratchBuffer;
    s_valueScratchBuffer = grown;
    s_valueScratchBufferSize = size;
  }
  // An array of uint8_t from new is aligned well enough to be used as 32-bit words.
  return reinterpret_cast<uint32_t*>(s_valueScratchBuffer);
}

// Registering "speed:number" twice gives the same id both times; "Speed:integer" after that gives
// -1, since the name hashes alike but the type differs.
int RegisterPropertySignature(const char* signature) {
  if (!s_properties || !signature) return -1;
  return AddOrMatch(s_properties, new PropertyType(signature), [](const PropertyType& a, const PropertyType& b) {
    return a.GetValueType() == b.GetValueType();
  });
}

// A record already held under this id stays, name included. In the other order, a later named
// registration of the same type is matched against the nameless record and its name is dropped.
int RegisterPropertyById(uint32_t id, DataType* valueType) {
  if (!s_properties || !valueType) return -1;
  return AddOrMatch(s_properties, new PropertyType(id, valueType), [](const PropertyType& a, const PropertyType& b) {
    return a.GetValueType() == b.GetValueType();
  });
}

// The text may carry a type, as in "speed:number": hashing stops at the colon, and the type is not
// compared.
int GetPropertyId(const char* text) {
  if (!s_properties || !text) return -1;
  const uint32_t id = Crc32NoCaseToColon(text);
  return s_properties->Contains(id) ? static_cast<int>(id) : -1;
}

PropertyType* FindPropertyType(uint32_t id) {
  if (!s_properties) return nullptr;
  PropertyType** found = s_properties->Find(id);
  return found ? *found : nullptr;
}

DataType* GetPropertyValueType(int32_t propertyId) {
  // The cast turns a negative id back into the unsigned key it was returned from.
  const PropertyType* property = FindPropertyType(static_cast<uint32_t>(propertyId));
  return property ? property->GetValueType() : nullptr;
}

int RegisterMessageSignature(const char* signature) {
  if (!s_messages || !signature) return -1;
  // Stripping must precede both hashing and parsing. Left as it is, "CanGo(from:vector):truth"
  // would be hashed only as far as "CanGo(from", and the parameter types would not count towards
  // the id.
  const Str stripped = StripParameterNames(signature);
  MessageType* record = new MessageType(stripped.CStr());
  if (!record->IsValid()) {
    FormLogLine("[Script] Message signature '%s' names an unknown type or an empty parameter\n", signature);
    delete record;
    return -1;
  }
  // The id already covers the name and the parameter types, so the result type is what remains to
  // compare.
  return AddOrMatch(s_messages, record, [](const MessageType& a, const MessageType& b) {
    return a.GetResultType() == b.GetResultType();
  });
}

// Nothing is stripped here, unlike in registration, so the text must already list bare parameter
// types to be found.
int GetMessageId(const char* text) {
  if (!s_messages || !text) return -1;
  const uint32_t id = Crc32NoCaseToColon(text);
  return s_messages->Contains(id) ? static_cast<int>(id) : -1;
}

MessageType* FindMessageType(uint32_t id) {
  if (!s_messages) return nullptr;
  MessageType** found = s_messages->Find(id);
  return found ? *found : nullptr;
}

int GetPropertyCount() { return s_properties ? s_properties->GetCount() : 0; }
int GetMessageCount() { return s_messages ? s_messages->GetCount() : 0; }

void CollectPropertyTypes(vec<PropertyType*>& out) { CollectSorted(s_properties, out); }
void CollectMessageTypes(vec<MessageType*>& out) { CollectSorted(s_messages, out); }

void MarkEngineProperties() {
  if (!s_properties) return;
  for (auto it = s_properties->begin(); it != s_properties->end(); ++it) it->GetValue()->SetEngineProperty(true);
}

// Call this after the engine's registrations and before any script's, since everything present is
// marked. The flags do not enter the signature texts, so marking does not influence the checksums.
void SnapshotEngineRegistries() {
  if (DataTypeRegistry* types = DataTypeRegistry::GetCurrent()) types->MarkEngineDataTypes();
  if (s_messages) {
    for (auto it = s_messages->begin(); it != s_messages->end(); ++it) it->GetValue()->SetEngineMessage(true);
  }
  s_engineMessageChecksum = ComputeMessageChecksum();
  MarkEngineProperties();
  s_enginePropertyChecksum = ComputePropertyChecksum();
}

namespace {

// Position, then signature text, of every record in id order; the running
// Crc32 feeds bytes unmasked and appends four zero bytes at the end.
template <typename T>
uint32_t ChecksumOf(const vec<T*>& records) {
  Crc32 accumulator;
  for (int i = 0; i < records.Count(); ++i) {
    // With the position fed in, one added record also changes what is fed for every record after
    // it in id order.
    accumulator.AddInt(i);
    accumulator.AddString(records[i]->GetSignatureText().CStr());
  }
  return accumulator.GetValue();
}

}  // namespace

uint32_t ComputePropertyChecksum() {
  vec<PropertyType*> records(kRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  CollectPropertyTypes(records);
  return ChecksumOf(records);
}

uint32_t ComputeMessageChecksum() {
  vec<MessageType*> records(kRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  CollectMessageTypes(records);
  return ChecksumOf(records);
}

uint32_t GetEnginePropertyChecksum() { return s_enginePropertyChecksum; }
uint32_t GetEngineMessageChecksum() { return s_engineMessageChecksum; }

namespace {

// Appends "<prefix><text><middle><id>\n" without a length limit on the text.
void AppendRecordLine(Str& out, const char* prefix, const char* text, uint32_t id) {
  char number[32];
  // The longest id has ten digits, which makes 25 bytes with the terminator, so the number part
  // fits the buffer.
  std::snprintf(number, sizeof(number), "'. GlobalID: %u\n", id);
  out += prefix;
  out += text;
  out += number;
}

}  // namespace

// Lists marked records only, so the text is empty before anything has been marked. Messages appear
// by key text, without their result type.
Str FormDatabaseErrorText() {
  Str text;
  vec<PropertyType*> properties(kRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  CollectPropertyTypes(properties);
  for (const PropertyType* property : properties) {
    if (property->IsEngineProperty()) {
      AppendRecordLine(text, "Property '", property->GetSignatureText().CStr(), property->GetId());
    }
  }
  vec<MessageType*> messages(kRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  CollectMessageTypes(messages);
  for (const MessageType* message : messages) {
    if (message->IsEngineMessage()) {
      AppendRecordLine(text, "Message '", message->GetKeyText().CStr(), message->GetId());
    }
  }
  return text;
}

void WriteDatabaseErrorFile(const char* path) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  file.WriteString(FormDatabaseErrorText().CStr());
  file.Flush();
}

bool WriteChecksumInfoFile(const char* path, const char* const* scriptTypeNames, int scriptTypeCount) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return false;
  char line[96];
  const char* const sumFormats[] = {"engine property checksum = 0x%08x\n", "engine message checksum = 0x%08x\n",
                                    "script property checksum = 0x%08x\n", "script message checksum = 0x%08x\n"};
  // The first two sums are those stored by the snapshot, 0 if none was taken. The other two are
  // computed now over all records, the engine's included, so they equal the first two while
  // nothing has been added since.
  const uint32_t sums[] = {GetEnginePropertyChecksum(), GetEngineMessageChecksum(), ComputePropertyChecksum(),
                           ComputeMessageChecksum()};
  for (int i = 0; i < 4; ++i) {
    std::snprintf(line, sizeof(line), sumFormats[i], sums[i]);
    file.WriteString(line);
  }
  for (int i = 0; i < scriptTypeCount; ++i) {
    file.WriteString("script:");
    file.WriteString(scriptTypeNames[i]);
    file.WriteString("\n");
  }
  vec<MessageType*> messages(kRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  CollectMessageTypes(messages);
  for (int pass = 0; pass < 2; ++pass) {
    for (const MessageType* message : messages) {
      // The first pass keeps marked records and the second the rest, so engine messages come first
      // and each group stays in id order.
      if (message->IsEngineMessage() != (pass == 0)) continue;
      file.WriteString(pass == 0 ? "engine message:" : "script message:");
      file.WriteString(message->GetSignatureText().CStr());
      file.WriteString("\n");
    }
  }
  vec<PropertyType*> properties(kRegistryMemoryCategory, ALLOCATOR_DEFAULT);
  CollectPropertyTypes(properties);
  for (int pass = 0; pass < 2; ++pass) {
    for (const PropertyType* property : properties) {
      if (property->IsEngineProperty() != (pass == 0)) continue;
      // The type's own name even when it is "nothing", unlike the checksum text.
      file.WriteString(pass == 0 ? "engine propery:" : "script property:");
      file.WriteString(property->GetName().CStr());
      // A property without a type is written as its name alone. One registered by id has an empty
      // name, so its type follows two colons in a row.
      if (property->GetValueType()) {
        file.WriteString(":");
        file.WriteString(property->GetValueType()->GetName().CStr());
      }
      file.WriteString("\n");
    }
  }
  file.Flush();
  return true;
}
