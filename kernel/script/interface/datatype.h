#pragma once
// Script-visible data types and the value cells they interpret.
//
// A value is a run of cells; its DataType says how many and what they mean.
// In memory a cell is pointer-sized (8 bytes): 32-bit kinds keep their value
// in the low 32 bits, pointer kinds (string, list, dict, struct, entity,
// asset) the whole pointer. In every stream a cell is one 32-bit word
// (StreamWord), and pointer kinds write their contents, never an address.
// Cells are read and written only through the helpers below; a run of cells
// is never cast to a native struct.
#include <cstdint>
#include <cstring>

#include "libs/toolbox/quat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Entity;
class NativeStreamWriter;
class StreamBuffer;

// Kind codes of data types.
enum DataTypeKind {
  DATATYPE_NOTHING = 0,
  DATATYPE_NUMBER = 1,
  DATATYPE_INTEGER = 2,
  DATATYPE_BIGINTEGER = 3,
  DATATYPE_STRING = 4,
  DATATYPE_TRUTH = 5,
  DATATYPE_VECTOR = 6,
  DATATYPE_QUATERNION = 7,
  DATATYPE_COLOR = 8,
  DATATYPE_NETPARTICIPANT = 9,
  DATATYPE_LIST = 10,
  DATATYPE_DICT = 11,
  DATATYPE_ENTITY = 12,
  DATATYPE_STRUCT = 13,
  DATATYPE_ASSET = 14,
  DATATYPE_KIND_COUNT = 15
};

// Storage classes: values wholly in cells, the two-cell biginteger, and
// values whose cell points to heap storage.
enum DataTypeStorage { STORAGE_CELLS = 0, STORAGE_BIGINTEGER = 1, STORAGE_HEAP = 2 };

// No value takes more than this many cells, so a zeroed temporary of
// kMaxValueCells cells holds any value.
static const int kMaxValueCells = 4;

// One value cell in memory.
typedef uintptr_t ValueCell;
// One cell in a word stream.
typedef uint32_t StreamWord;

// --- Cell helpers. Writers of 32-bit kinds zero the high half of the cell.
inline void ClearCell(ValueCell* cell) { *cell = 0; }
inline void ClearCells(ValueCell* cells, int count) {
  for (int i = 0; i < count; ++i) cells[i] = 0;
}
inline uint32_t GetCellWord(const ValueCell* cell) { return static_cast<uint32_t>(*cell & 0xFFFFFFFFu); }
inline void SetCellWord(ValueCell* cell, uint32_t value) { *cell = static_cast<ValueCell>(value); }
inline int32_t GetCellInt(const ValueCell* cell) { return static_cast<int32_t>(GetCellWord(cell)); }
inline void SetCellInt(ValueCell* cell, int32_t value) { SetCellWord(cell, static_cast<uint32_t>(value)); }
inline float GetCellFloat(const ValueCell* cell) {
  const uint32_t word = GetCellWord(cell);
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}
inline void SetCellFloat(ValueCell* cell, float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  SetCellWord(cell, word);
}
// A vector is three number cells (x, y, z), a quaternion four (x, y, z, w).
inline Vector GetCellVector(const ValueCell* cells) {
  return Vector(GetCellFloat(cells), GetCellFloat(cells + 1), GetCellFloat(cells + 2));
}
inline void SetCellVector(ValueCell* cells, const Vector& v) {
  SetCellFloat(cells, v.x);
  SetCellFloat(cells + 1, v.y);
  SetCellFloat(cells + 2, v.z);
}
inline Quat GetCellQuat(const ValueCell* cells) {
  return Quat(GetCellFloat(cells), GetCellFloat(cells + 1), GetCellFloat(cells + 2), GetCellFloat(cells + 3));
}
inline void SetCellQuat(ValueCell* cells, const Quat& q) {
  SetCellFloat(cells, q.x);
  SetCellFloat(cells + 1, q.y);
  SetCellFloat(cells + 2, q.z);
  SetCellFloat(cells + 3, q.w);
}
inline bool GetCellTruth(const ValueCell* cell) { return GetCellWord(cell) != 0; }
inline void SetCellTruth(ValueCell* cell, bool value) { SetCellWord(cell, value ? 1u : 0u); }
inline void* GetCellPointer(const ValueCell* cell) { return reinterpret_cast<void*>(*cell); }
inline void SetCellPointer(ValueCell* cell, const void* pointer) { *cell = reinterpret_cast<ValueCell>(pointer); }
inline Entity* GetCellEntity(const ValueCell* cell) { return static_cast<Entity*>(GetCellPointer(cell)); }
// The text of a string cell (null for the empty text).
inline char* GetCellText(const ValueCell* cell) { return static_cast<char*>(GetCellPointer(cell)); }
inline void SetCellText(ValueCell* cell, const char* text) { SetCellPointer(cell, text); }
// A biginteger: cell 0 the high 32 bits, cell 1 the low 32 bits.
inline int64_t GetCellInt64(const ValueCell* cells) {
  return static_cast<int64_t>((static_cast<uint64_t>(GetCellWord(cells)) << 32) | GetCellWord(cells + 1));
}
inline void SetCellInt64(ValueCell* cells, int64_t value) {
  SetCellWord(cells, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
  SetCellWord(cells + 1, static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// How a container type reads its elements from a stream: as written, as
// the defaults of a declaration, or resolving entity references.
enum StreamReadMode { READ_PLAIN = 0, READ_DEFAULT = 1, READ_RESOLVING = 2 };

// A native accessor (getter or setter) of an engine class. m_function is a
// plain function taking the adjusted object address first; each data type
// casts it to the signature it expects:
//   string:          const char* get(void*)       void set(void*, const char*)
//   netparticipant:  void get(void*, int32_t* out) void set(void*, int32_t)
//   32-bit kinds:    uint32_t get(void*)          void set(void*, uint32_t)
// m_thisAdjustment is added to the object address; the virtual-base words
// are honoured by the types that say so (see AdjustObject).
struct MemberFunctionPointer {
  typedef void (*Function)();
  Function m_function;
  int32_t m_thisAdjustment;
  int32_t m_virtualBaseOffset;      // offset of the virtual-base table pointer
  int32_t m_virtualBaseTableIndex;  // 0: no virtual base

  // object + this-adjustment; with a virtual base (table index not 0) also
  // + virtual-base pointer offset + the 32-bit table entry at that index.
  void* AdjustObject(void* object, bool honourVirtualBase) const;
};

// Base of every script-visible type. The virtual operations below are in
// their fixed slot order (the destructor is slot 0).
class DataType {
public:
  // Fills the fields, computes the type id and adds the type to the data-type
  // registry unless its id is taken there already.
  DataType(int kind, const char* name, int cellCount, int storageClass);
  // Removes the registry entry of the type id, whatever type it names.
  virtual ~DataType();

  DataType(const DataType&) = delete;
  DataType& operator=(const DataType&) = delete;

  // 1
  virtual bool UsesKind(int kind) const;
  // 2: bytes a value takes; also added to statistics[kind] when given.
  virtual int32_t GetMemoryUsage(const ValueCell* value, int32_t* statistics) const;
  // 3, 4, 5
  virtual void InitValue(ValueCell* value) const;
  virtual void DestroyValue(ValueCell* value) const;
  virtual void CopyValue(const ValueCell* source, ValueCell* destination) const;
  // 6, 7: stream cells used by one value.
  virtual int32_t SkipInStream(const StreamWord* cells) const;
  virtual int32_t SwapEndian(StreamWord* cells) const;
  // 8
  virtual Str& ToText(Str& out, const ValueCell* value, int flags, bool withPath) const;
  // 9: characters of text used, or -1.
  virtual int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const;
  // 10
  virtual Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                               int format) const;
  // 11
  virtual Str& StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const;
  // 12: cells written.
  virtual int32_t TextToStream(void* context, const Str& text, StreamWord* cells) const;
  // 13, 14: cells written / used.
  virtual int32_t WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                                Entity* scope) const;
  virtual int32_t ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                                 Entity* scope, void* fragment) const;
  // 15, 16
  virtual int32_t WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const;
  virtual int32_t ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const;
  // 17
  virtual Str& StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const;
  // StreamToTextShort when shortForm is set, else StreamToText: the one
  // choice every container type makes for its elements.
  Str& StreamToTextForm(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format, bool shortForm) const {
    return shortForm ? StreamToTextShort(out, cells, cellsUsed, format) : StreamToText(out, cells, cellsUsed, format);
  }
  // 18: true when the value is complete.
  virtual bool ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed,
                                       Entity* owner, int32_t propertyId) const;
  // 19, 20
  virtual void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const;
  virtual void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const;
  // 21, 22
  virtual bool Equals(const ValueCell* a, const ValueCell* b) const;
  virtual bool NotEqual(const ValueCell* a, const ValueCell* b) const;
  // 23: matches the whole signature text exactly. On success sets the
  // operator index (0 or more), the result type (the "nothing" type for
  // operators without result) and the flag; on failure the index is -1.
  virtual void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                            int32_t* flag) const;
  // 24: frame = result cells, argument cells, then this value's cells.
  virtual void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const;
  // 25, 26
  virtual bool IsValid(const ValueCell* value) const;
  virtual ValueCell* Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const;

  // After the fixed slots: the number of stream cells WriteToStream would
  // write for the value with these arguments, so that callers staging a
  // value can size their buffer first. The base answers the cell count,
  // which is right for every type that keeps the base stream form; types
  // with a variable stream form (strings, containers, structs, entity
  // references) override it.
  virtual int64_t CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope) const;

  int GetKind() const { return m_kind; }
  int GetStorageClass() const { return m_storageClass; }
  const CategoryStr<72>& GetName() const { return m_name; }
  uint32_t GetTypeId() const { return m_typeId; }
  int GetCellCount() const { return m_cellCount; }
  bool HoldsHeapValues() const { return m_holdsHeapValues != 0; }
  bool IsEngineType() const { return m_engineFlag != 0; }
  void SetEngineType(bool engine) { m_engineFlag = engine ? 1 : 0; }

  // UsesKind(DATATYPE_ENTITY), computed once.
  bool ContainsEntities();

  // Walks a value of this type and appends the address of every entity cell
  // whose entity is in entities (sorted by address): list elements, dict
  // values, struct fields and entity cells; other kinds hold no entities.
  // The addresses stay valid until the value changes or the defragmenter
  // moves its storage.
  void CollectEntityCells(ValueCell* value, const vec<Entity*>& entities, vec<ValueCell*>& out) const;

  // Writes one value for a derived-data writer: the cell count as a 32-bit
  // integer, then the stream cells, byte-swapped for a target whose byte
  // order differs from the PC's. The value is staged in the value scratch
  // buffer (registries.h), grown to CountStreamCells first. False when the
  // value cannot be staged or the writer's stream refused.
  bool WriteValueToStream(NativeStreamWriter& writer, const ValueCell* value, Entity* owner,
                          int32_t propertyId) const;
  // Reads what WriteValueToStream wrote (never swaps); returns the cells used
  // or -1 when the stream is short, the count runs past its end, the value's
  // own counts run past the count, or the scratch cannot grow to it.
  int32_t ReadValueFromStream(StreamBuffer& stream, ValueCell* value) const;

private:
  int32_t m_kind;
  int32_t m_storageClass;
  CategoryStr<72> m_name;
  uint32_t m_typeId;
  uint8_t m_engineFlag;
  int32_t m_cellCount;
  uint8_t m_usesEntitiesValid;
  uint8_t m_usesEntities;
  uint8_t m_holdsHeapValues;
};

// The built-in types, set when they are created (null before). The string
// and netparticipant types are created by CreateBuiltinDataTypes; the value
// types by RegisterBuiltinValueTypes, which stores each in its global.
extern DataType* g_nothingType;
extern DataType* g_numberType;
extern DataType* g_integerType;
extern DataType* g_bigIntegerType;
extern DataType* g_truthType;
extern DataType* g_vectorType;
extern DataType* g_quaternionType;
extern DataType* g_colorType;
extern DataType* g_stringType;
extern DataType* g_netParticipantType;
