#pragma once
// The property registry and the message registry: every property and message
// the engine and the compiled scripts know, by global id (the name hash of
// messageid.h). Records are created at registration and never replaced; the
// engine snapshot marks the records the engine itself registered and keeps
// checksums of both registries, so that scripts compiled against another
// engine can be detected.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class DataType;

// Memory category of the registries and their records.
const int kRegistryMemoryCategory = 72;
// Bucket count of each registry's hash map.
const uint32_t kRegistryBucketCount = 101;
// Size of the block that stages one serialised property value.
const int32_t kValueScratchBufferSize = 8192;

class PropertyType {
public:
  // Builds the record of a property signature "name:type": the id hashes the
  // name, the name is kept lower-cased and the type is resolved through the
  // data-type registry (null when no type of that name is registered).
  explicit PropertyType(const char* signature);
  // A nameless record: a property whose id and value type are known while
  // its name is not (compiled scripts declare such properties by id).
  PropertyType(uint32_t id, DataType* valueType);

  uint32_t GetId() const { return m_id; }
  const CategoryStr<kRegistryMemoryCategory>& GetName() const { return m_name; }
  DataType* GetValueType() const { return m_valueType; }
  bool IsEngineProperty() const { return m_engineFlag != 0; }
  void SetEngineProperty(bool engine) { m_engineFlag = engine ? 1 : 0; }

  // "name:type", or just the name when the type is "nothing" (or unknown).
  Str GetSignatureText() const;

private:
  PropertyType(const PropertyType&) = delete;
  PropertyType& operator=(const PropertyType&) = delete;

  uint8_t m_engineFlag;
  uint32_t m_id;
  CategoryStr<kRegistryMemoryCategory> m_name;
  DataType* m_valueType;
};

// One entry of a message's frame layout: the result first, then each
// parameter, at the running sum of the cell counts before it.
struct MessageTypeEntry {
  CategoryStr<kRegistryMemoryCategory> m_name;
  DataType* m_valueType;
  int32_t m_cellOffset;
};

class MessageType {
public:
  // Builds the record of a message signature "name(type,...):result", cut
  // at its first ':' (":truth" has an empty key text and the result truth).
  // The record is usable only when IsValid: every type resolved and no empty
  // parameter.
  explicit MessageType(const char* signature);

  uint32_t GetId() const { return m_id; }
  // The lower-cased signature cut at its first ':' ("hasproperty(string)").
  const CategoryStr<kRegistryMemoryCategory>& GetKeyText() const { return m_keyText; }
  // The key text before its '('.
  const CategoryStr<kRegistryMemoryCategory>& GetBareName() const { return m_bareName; }
  int GetEntryCount() const { return m_entries.Count(); }
  const MessageTypeEntry& GetEntry(int index) const { return m_entries[index]; }
  DataType* GetResultType() const { return m_entries.Count() > 0 ? m_entries[0].m_valueType : nullptr; }
  int GetParameterCount() const { return m_entries.Count() > 0 ? m_entries.Count() - 1 : 0; }
  int32_t GetTotalCells() const { return m_totalCells; }
  bool IsEngineMessage() const { return m_engineFlag != 0; }
  void SetEngineMessage(bool engine) { m_engineFlag = engine ? 1 : 0; }
  bool IsValid() const { return m_valid; }

  // The key text, then ':' and the result type's name when the result takes
  // at least one cell.
  Str GetSignatureText() const;

private:
  MessageType(const MessageType&) = delete;
  MessageType& operator=(const MessageType&) = delete;

  bool AppendEntry(const char* typeName, int32_t length);

  vec<MessageTypeEntry> m_entries;
  int32_t m_totalCells;
  uint8_t m_engineFlag;
  uint32_t m_id;
  CategoryStr<kRegistryMemoryCategory> m_keyText;
  CategoryStr<kRegistryMemoryCategory> m_bareName;
  bool m_valid;
};

// Create the registries (once at start-up; a second call while they exist
// is reported and changes nothing). The property registry also allocates
// the value scratch buffer.
void InitPropertyRegistry();
void InitMessageRegistry();
// Destroys both registries with their records and the scratch buffer, and
// clears the snapshot (process end and tests).
void ShutdownScriptRegistries();

// The block that stages one serialised value (property records and
// DataType::WriteValueToStream): kValueScratchBufferSize bytes at first,
// grown when a larger value is staged.
uint8_t* GetValueScratchBuffer();
int32_t GetValueScratchBufferSize();
// The scratch block with room for at least words 32-bit stream cells,
// allocated or grown (contents not kept) as needed. Null, with a log line,
// when that much cannot be had. Users stage one value at a time and do not
// keep the address past their call.
uint32_t* ReserveValueScratchBuffer(int64_t words);

// Registers a property signature. Returns the id; -1 when the id is taken by
// a record of another value type (that record stays), or when there is no
// registry.
int RegisterPropertySignature(const char* signature);
// Registers a nameless property record by id and value type, under the same
// rules (a record of that id and type is kept; another type gives -1).
int RegisterPropertyById(uint32_t id, DataType* valueType);
// The id of a registered property, by bare name or whole signature; -1 when
// none is registered.
int GetPropertyId(const char* text);
PropertyType* FindPropertyType(uint32_t id);
// The value type of a registered property; null when none is registered.
DataType* GetPropertyValueType(int32_t propertyId);

// Registers a message signature (named parameters are stripped first). Same
// rules as for properties, comparing result types; also -1 when a parameter
// is empty or names an unknown type.
int RegisterMessageSignature(const char* signature);
int GetMessageId(const char* text);
MessageType* FindMessageType(uint32_t id);

int GetPropertyCount();
int GetMessageCount();
// Every record, sorted by id (unsigned, ascending).
void CollectPropertyTypes(vec<PropertyType*>& out);
void CollectMessageTypes(vec<MessageType*>& out);

// Sets the engine flag of every registered property.
void MarkEngineProperties();
// Marks the registered data types, messages and properties as the engine's
// and keeps the message and property checksums.
void SnapshotEngineRegistries();

// Checksums of the current registries: over the records sorted by id, each
// record's position (as a 32-bit integer) then its signature text, through
// the running Crc32 (which ends with four zero bytes).
uint32_t ComputePropertyChecksum();
uint32_t ComputeMessageChecksum();
// The snapshot's values; 0 before the snapshot.
uint32_t GetEnginePropertyChecksum();
uint32_t GetEngineMessageChecksum();

// Lists the engine's properties, then its messages, each by ascending id,
// for the scripts' maintainers when the scripts were compiled against
// another engine. Nothing is written when the file cannot be opened.
void WriteDatabaseErrorFile(const char* path);
// The same list as one text, a line each ending in LF (the file above has
// them in text mode, CR LF on disk).
Str FormDatabaseErrorText();

// Writes the -checksum_info file (text mode): the engine and current
// ("script") property and message checksums, one "script:%s" line per script
// type name in the order given, then the messages and the properties by
// ascending id, engine records before script records. False when the file
// cannot be opened.
bool WriteChecksumInfoFile(const char* path, const char* const* scriptTypeNames, int scriptTypeCount);
