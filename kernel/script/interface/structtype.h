#pragma once
// Struct types: named records of typed fields, laid out in cells in
// declaration order without gaps (a field's offset is the sum of the cell
// counts before it).
//
// A struct value is one cell holding the address of a handle-table entry of
// the handle allocator of ALLOCATOR_DEFRAGMENTING; the entry holds the
// current address of the block of total cells (memory category 68, raw copy
// allowed), which the defragmenter may move between frames. Field k lives at
// block + offset(k) cells and owns what its cells point to. A null cell holds
// no struct.
//
// Stream form: the fields' stream forms in field order, no header.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/vec.h"

struct IndirectionEntry;

// Memory category of struct blocks.
const int kStructBlockMemoryCategory = 68;
// Memory category of struct type objects and their names.
const int kStructTypeMemoryCategory = 72;

struct StructField {
  CategoryStr<kStructTypeMemoryCategory> m_name;
  DataType* m_type;
  int32_t m_cellOffset;
};

class StructType : public DataType {
public:
  // Operator indices; field k has the getter 4 + 2k and the setter 5 + 2k.
  enum Operator {
    OP_EQUAL = 0,        // "==(%s)"
    OP_NOTEQUAL = 1,     // "!=(%s)"
    OP_SERIALIZE = 2,    // "serialize(list(integer))"
    OP_DESERIALIZE = 3,  // "deserialize(list(integer))"
    OP_FIRSTFIELD = 4
  };
  // The most cells "serialize" writes into its list.
  static const int32_t kMaxSerializedCells = 32768;

  // Kind 13, one cell. Copies the name and the field list (the caller keeps
  // its own); the offsets and total are taken from the list as given.
  // Registers under the name's id, so list(Name) and dict(Name) resolve.
  StructType(const char* name, const vec<StructField>& fields);
  ~StructType() override;

  // Builds a struct type from "Name(field:type, ...)" (blanks ignored) and
  // hands it to the current data-type registry, which destroys it with
  // itself. A registered struct type of that name (case-blind) is returned as
  // it is, without reading the fields. Null, with a log line, when the text
  // is malformed, a field type does not resolve, or the name belongs to a
  // type that is not a struct.
  static StructType* CreateFromDeclaration(const char* declaration);

  bool UsesKind(int kind) const override;
  int32_t GetMemoryUsage(const ValueCell* value, int32_t* statistics) const override;
  void InitValue(ValueCell* value) const override;
  void DestroyValue(ValueCell* value) const override;
  void CopyValue(const ValueCell* source, ValueCell* destination) const override;
  int32_t SkipInStream(const StreamWord* cells) const override;
  int32_t SwapEndian(StreamWord* cells) const override;
  Str& ToText(Str& out, const ValueCell* value, int flags, bool withPath) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  Str& StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const override;
  int32_t TextToStream(void* context, const Str& text, StreamWord* cells) const override;
  int32_t WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                        Entity* scope) const override;
  int32_t ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                         Entity* scope, void* fragment) const override;
  int32_t WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const override;
  int32_t ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const override;
  Str& StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const override;
  bool ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed, Entity* owner,
                               int32_t propertyId) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  int64_t CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId,
                           Entity* scope) const override;

  const CategoryStr<kStructTypeMemoryCategory>& GetStructName() const { return m_structName; }
  int GetFieldCount() const { return m_fields.Count(); }
  const StructField& GetField(int index) const { return m_fields[index]; }
  int32_t GetTotalCells() const { return m_totalCells; }
  // The index of the first field of that name (case-blind), -1 when none.
  int FindField(const char* name) const;

  // The handle entry of a struct cell (null for a null cell).
  static IndirectionEntry* GetEntry(const ValueCell* value) {
    return static_cast<IndirectionEntry*>(GetCellPointer(value));
  }
  // The cells of field k of a value, re-read through the handle: valid
  // until the next defragmentation. Null for a null cell.
  ValueCell* GetFieldCells(const ValueCell* value, int field) const;

private:
  // A new block behind a handle (fields not initialised); the cell receives
  // the entry address, or null when no block can be had.
  bool AllocateBlock(ValueCell* value) const;
  static void FreeBlock(ValueCell* value);
  Str& JoinFields(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId, int format, bool formatted,
                  bool withPath) const;
  Str& JoinStreamFields(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format, bool shortForm) const;
  int32_t ReadFields(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope,
                     void* fragment, int mode, bool* complete) const;
  void Serialize(ValueCell* frame) const;
  void Deserialize(ValueCell* frame) const;

  CategoryStr<kStructTypeMemoryCategory> m_structName;
  vec<StructField> m_fields;
  int32_t m_totalCells;
};
