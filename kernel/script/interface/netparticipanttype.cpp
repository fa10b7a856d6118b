/*
 * Implements a one-cell value whose cell is an integer id: a fresh cell holds -1 and text
 * conversion is handed to the integer type. Operators work in two steps. FindOperator turns a
 * signature into an index and a result type, and ExecuteOperator later switches on that index over
 * a frame of cells.
 */
#include "kernel/script/interface/netparticipanttype.h"

#include <cstring>

#include "libs/toolbox/logsink.h"

namespace {

// The result type is kept as the address of the global pointer, so the table can be built before
// the type objects exist; FindOperator reads the global at lookup.
struct NetParticipantOperator {
  const char* signature;
  DataType* const* resultType;
};

// A row's position is its operator index, so the rows must stay in the order of the Operator
// enumeration.
const NetParticipantOperator kNetParticipantOperators[NetParticipantType::OP_COUNT] = {
    {"==(netparticipant)", &g_truthType},
    {"!=(netparticipant)", &g_truthType},
    {"id", &g_integerType},
};

}  // namespace

NetParticipantType::NetParticipantType() : DataType(DATATYPE_NETPARTICIPANT, "netparticipant", 1, STORAGE_CELLS) {}

void NetParticipantType::InitValue(ValueCell* value) const { SetCellInt(value, -1); }

int32_t NetParticipantType::FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const {
  if (!g_integerType) {
    FormLogLine("NetParticipantType: no integer type to read \"%s\"", text ? text : "");
    return -1;
  }
  return g_integerType->FromText(text, value, owner, propertyId);
}

Str& NetParticipantType::ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                                         int format) const {
  if (!g_integerType) {
    out = "";
    return out;
  }
  return g_integerType->ToTextFormatted(out, value, owner, propertyId, format);
}

void NetParticipantType::GetViaAccessor(void* object, const MemberFunctionPointer& getter,
                                        ValueCell* value) const {
  typedef void (*Getter)(void*, int32_t*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  // A getter that writes nothing leaves the cell at -1, meaning none.
  int32_t participant = -1;
  get(getter.AdjustObject(object, true), &participant);
  SetCellInt(value, participant);
}

void NetParticipantType::SetViaAccessor(const ValueCell* value, void* object,
                                        const MemberFunctionPointer& setter) const {
  typedef void (*Setter)(void*, int32_t);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, true), GetCellInt(value));
}

bool NetParticipantType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  return GetCellWord(a) != GetCellWord(b);
}

// Without a match the index is -1 and resultType is left unwritten, so callers must check the
// index first.
void NetParticipantType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                                      int32_t* flag) const {
  *flag = 1;
  *operatorIndex = -1;
  if (!signature) return;
  for (int32_t i = 0; i < OP_COUNT; ++i) {
    if (std::strcmp(signature, kNetParticipantOperators[i].signature) == 0) {
      *operatorIndex = i;
      *resultType = *kNetParticipantOperators[i].resultType;
      return;
    }
  }
}

// Operands start at frame[1] and the result overwrites frame[0]: with 3 in both frame[1] and
// frame[2], OP_EQUAL stores true in frame[0]. An unknown index leaves the frame as it was.
void NetParticipantType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  switch (operatorIndex) {
    case OP_EQUAL:
      SetCellTruth(&frame[0], GetCellInt(&frame[2]) == GetCellInt(&frame[1]));
      return;
    case OP_NOTEQUAL:
      SetCellTruth(&frame[0], GetCellInt(&frame[2]) != GetCellInt(&frame[1]));
      return;
    case OP_ID:
      SetCellInt(&frame[0], GetCellInt(&frame[1]));
      return;
    default:
      return;
  }
}
