#pragma once
// The data type "string": one cell holding a heap text (memory category 64)
// or null, which every operation treats as the empty text unless it says
// otherwise. Stream form: a count cell n = (length + 4) / 4, then n cells of
// text bytes with the NUL and zero padding; null is the single cell 0.
#include "kernel/script/interface/datatype.h"

class StringType : public DataType {
public:
  // Operator indices; compiled scripts call operators by these numbers.
  enum Operator {
    OP_CONCAT = 0,         // "+(string)"
    OP_EQUAL = 1,          // "==(string)"
    OP_NOTEQUAL = 2,       // "!=(string)"
    OP_GREATER = 3,        // ">(string)"
    OP_LESS = 4,           // "<(string)"
    OP_GREATEREQUAL = 5,   // ">=(string)"
    OP_LESSEQUAL = 6,      // "<=(string)"
    OP_SIZE = 7,           // "size"
    OP_TOLOWER = 8,        // "tolower"
    OP_TOUPPER = 9,        // "toupper"
    OP_SUBSTRING = 10,     // "substring(integer,integer)"
    OP_FIND = 11,          // "find(string)"
    OP_COUNT = 12
  };

  StringType();

  int32_t GetMemoryUsage(const ValueCell* value, int32_t* statistics) const override;
  void InitValue(ValueCell* value) const override;
  void DestroyValue(ValueCell* value) const override;
  void CopyValue(const ValueCell* source, ValueCell* destination) const override;
  int32_t SwapEndian(StreamWord* cells) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  int32_t WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                        Entity* scope) const override;
  int32_t ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                         Entity* scope, void* fragment) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  int64_t CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId,
                           Entity* scope) const override;
};
