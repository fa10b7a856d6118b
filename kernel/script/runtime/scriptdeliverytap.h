#pragma once
// The delivery tap: beside the message observer (scriptmessages.h), which
// hears of a delivery when it is done, a tap sees each message
// DeliverScriptMessage and DeliverScriptMessageVia deliver as the delivery
// starts, before a handler runs (so a message a handler sends on comes after
// the one that caused it), with the message frame's cells: the result cells
// first, then the arguments as the message's MessageType lays them out
// (FindMessageType(messageId), GetEntry(i).m_cellOffset). Test kits record
// what modules receive with it.
#include <cstdint>

#include "kernel/script/interface/datatype.h"

class Entity;

struct ScriptDelivery {
  Entity* sender;  // null for messages from outside a script
  Entity* target;
  uint32_t messageId;
  const ValueCell* cells;
};
typedef void (*ScriptDeliveryTap)(void* context, const ScriptDelivery& delivery);
// Null removes the tap.
void SetScriptDeliveryTap(ScriptDeliveryTap tap, void* context);
