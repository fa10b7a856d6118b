#pragma once
// A message to send to an entity later (the load blocks' "block has
// arrived" callbacks): the entity (held by reference, so
// a destroyed one is simply not reached) and the message id.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatype.h"

class NodeMessageCallback {
public:
  // Null unless the entity's type knows the message and the message's
  // registered signature takes exactly `parameters` arguments (0 for
  // "MsgHandlerName", 1 for "MsgHandler(truth)").
  static NodeMessageCallback* Create(Entity* entity, uint32_t messageId, int parameters);

  NodeMessageCallback(Entity* entity, uint32_t messageId) : m_entity(entity), m_messageId(messageId) {}
  // Full dispatch; nothing when the entity is gone.
  void Send(ValueCell* args);
  Entity* GetEntity() const { return m_entity.Get(); }
  uint32_t GetMessageId() const { return m_messageId; }

private:
  EntityRef m_entity;
  uint32_t m_messageId;
};
