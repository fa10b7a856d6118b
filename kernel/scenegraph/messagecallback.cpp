/*
 * Makes a callback only when the entity's type accepts the message and the message takes the
 * expected number of parameters; sending does nothing once the handle no longer yields an entity.
 */
#include "kernel/scenegraph/messagecallback.h"

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"

MessageCallback* MessageCallback::Create(Entity* entity, uint32_t messageId, int parameters) {
  if (!entity || !entity->GetType() || !entity->GetType()->HasMessage(messageId)) return nullptr;
  MessageType* message = FindMessageType(messageId);
  if (!message || message->GetParameterCount() != parameters) return nullptr;
  return new MessageCallback(entity, messageId);
}

void MessageCallback::Send(ValueCell* args) {
  if (Entity* entity = m_entity.Get()) entity->SendMessage(m_messageId, args);
}
