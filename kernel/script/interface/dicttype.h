#pragma once
// The data types "dict(T)": one cell pointing to an ordered map from text
// keys to value slots (memory category 66, default allocator, pooled
// nodes). Keys are ordered byte by byte as signed characters, case
// sensitive, and every iteration (text, streams, copies) runs in that
// order. A slot holds T's cells; cells beyond T's cell count are zero.
//
// Stream form: the entry count, then per entry the key's string stream form
// followed by the value's stream form.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/assocmap.h"

// Memory category of dict maps and their keys.
const int kDictMemoryCategory = 66;

struct DictSlot {
  ValueCell m_cells[kMaxValueCells];
};

typedef CategoryStr<kDictMemoryCategory> DictKey;
typedef AssocMap<DictKey, DictSlot> DictMap;

class DictType : public DataType {
public:
  // Operator indices; compiled scripts call operators by these numbers.
  // "%s" is the dict type's own name in 0-2, the value type's name in 5 and 8.
  enum Operator {
    OP_CONCAT = 0,    // "+(%s)"
    OP_EQUAL = 1,     // "==(%s)"
    OP_NOTEQUAL = 2,  // "!=(%s)"
    OP_ERASE = 3,     // "erase(string)"
    OP_SIZE = 4,      // "size"
    OP_INSERT = 5,    // "insert(string,%s)"
    OP_HASKEY = 6,    // "haskey(string)"
    OP_GET = 7,       // "[](string)"
    OP_SET = 8,       // "[](string,%s)"
    OP_COUNT = 9
  };

  // Named "dict(<value name>)"; registers itself under that name's id.
  explicit DictType(DataType* valueType);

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

  DataType* GetValueType() const { return m_valueType; }

  // The map of a dict cell (null for a null cell).
  static DictMap* GetMap(const ValueCell* value) { return static_cast<DictMap*>(GetCellPointer(value)); }
  // The number of entries; 0 for a null cell.
  int32_t GetSize(const ValueCell* value) const;
  // The value cells of the n-th entry in key order, valid until the next
  // insertion; null when n is outside 0 to size - 1.
  ValueCell* GetValueAtIndex(const ValueCell* value, int32_t n) const;

private:
  static DictMap* CreateMap();
  // Destroys the value of key (when present) and stores a copy of the
  // argument under it; false when the entry could not be added.
  bool InsertCopy(DictMap* map, const DictKey& key, const ValueCell* argument) const;
  Str& JoinEntries(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId, int format, bool formatted,
                   bool withPath) const;
  Str& JoinStreamEntries(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format, bool shortForm) const;
  int32_t WriteEntries(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId, Entity* scope,
                       bool defaultForm) const;
  int32_t ReadEntries(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope,
                      void* fragment, int mode, bool* complete) const;

  DataType* m_valueType;
};
