#pragma once
// The data-type registry: every DataType by its type id (Crc32NoCase of its
// name). Types add themselves when constructed and remove their id when
// destroyed; the registry does not own them, except the ones handed to
// AdoptType (the built-in types), which it destroys with itself.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/vec.h"

class DataTypeRegistry {
public:
  // Becomes the current registry (the one DataType constructors add to); a
  // second registry while one is current is reported and stays inactive.
  DataTypeRegistry();
  // Destroys the adopted types (newest first), then stops being current.
  ~DataTypeRegistry();

  DataTypeRegistry(const DataTypeRegistry&) = delete;
  DataTypeRegistry& operator=(const DataTypeRegistry&) = delete;

  static DataTypeRegistry* GetCurrent() { return s_current; }
  // Adds type under its id; false (nothing changes) when the id is taken.
  bool Add(DataType* type);
  // Removes the entry of id, whatever type it names.
  void Remove(uint32_t typeId);
  // The registry destroys type with itself.
  void AdoptType(DataType* type);

  // Creates the built-in types in their fixed order: the value types through
  // RegisterBuiltinValueTypes, then "string" and "netparticipant".
  void CreateBuiltinDataTypes();

  DataType* FindDataTypeById(uint32_t typeId) const;
  // Null for a null or empty name; case-blind.
  DataType* FindDataTypeByName(const char* name) const;
  // A registered type of the entity or asset kind, else null.
  DataType* FindEntityOrAssetTypeByName(const char* name) const;
  // Resolves a type name; see the .cpp for the rules.
  DataType* ResolveDataType(const char* name);

  // Sets the engine flag of every registered type.
  void MarkEngineDataTypes();

  int GetCount() const { return m_types.GetCount(); }
  // Changes whenever a type is added or removed or a registry comes or goes,
  // in any registry of the process: a lookup kept from the same generation
  // still holds.
  static uint32_t GetGeneration() { return s_generation; }
  // Appends every registered type of that kind (in no particular order).
  void CollectTypesOfKind(int kind, vec<DataType*>& out) const;

private:
  HashMap<uint32_t, DataType*> m_types;
  vec<DataType*> m_owned;
  bool m_active;

  static DataTypeRegistry* s_current;
  static uint32_t s_generation;
};

// outer = the text before the first '(', inner = the text between that '('
// and the last ')'. False, outputs untouched, without a '(' or a ')' after it.
bool SplitTypeName(const char* text, Str& outer, Str& inner);

// Names of the form Script(Base): once the script runtime holds scripts it
// installs a resolver that puts the named script on base (creating the
// entity type on first use) and answers null for unknown scripts. Without a
// resolver such a name resolves to the base. Null removes the resolver.
typedef DataType* (*ScriptTypeResolver)(const char* scriptName, DataType* base);
void SetScriptTypeResolver(ScriptTypeResolver resolver);

// Free-function forms over the current registry (null when there is none).
DataType* FindDataTypeById(uint32_t typeId);
DataType* FindDataTypeByName(const char* name);
DataType* ResolveDataType(const char* name);
