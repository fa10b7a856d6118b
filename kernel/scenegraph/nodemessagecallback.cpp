/*
 * Checks a message against the entity's type and its registered signature once, at creation, then
 * looks the entity up again on each send, so a callback may outlive its target.
 */
#include "kernel/scenegraph/nodemessagecallback.h"

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"

NodeMessageCallback* NodeMessageCallback::Create(Entity* entity, uint32_t messageId, int parameters) {
  if (!entity || !entity->GetType() || !entity->GetType()->HasMessage(messageId)) return nullptr;
  MessageType* message = FindMessageType(messageId);
  if (!message || message->GetParameterCount() != parameters) return nullptr;
  return new NodeMessageCallback(entity, messageId);
}

void NodeMessageCallback::Send(ValueCell* args) {
  if (Entity* entity = m_entity.Get()) entity->SendMessage(m_messageId, args);
}
