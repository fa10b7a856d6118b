#pragma once
// The data type "netparticipant": one cell holding a participant id of a
// networked game, -1 for none. Text and comparison as an integer, plus the
// operator "id".
#include "kernel/script/interface/datatype.h"

class NetParticipantType : public DataType {
public:
  // Operator indices; compiled scripts call operators by these numbers.
  enum Operator {
    OP_EQUAL = 0,     // "==(netparticipant)"
    OP_NOTEQUAL = 1,  // "!=(netparticipant)"
    OP_ID = 2,        // "id"
    OP_COUNT = 3
  };

  NetParticipantType();

  void InitValue(ValueCell* value) const override;
  // Both through the "integer" type; -1 / the empty text while it does not exist.
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  // Getter: void get(void* object, int32_t* result); setter: void set(void*,
  // int32_t). Both honour the virtual-base words.
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
};
