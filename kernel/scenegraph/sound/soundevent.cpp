/*
 * Delivers a stored script message, doing nothing for an unset event or a receiver that is gone.
 */
#include "kernel/scenegraph/sound/soundevent.h"

#include "kernel/script/entity/entity.h"

void SoundNodeEvent::Send(ValueCell* args) const {
  if (!IsSet()) return;
  if (Entity* receiver = m_receiver.Get()) receiver->SendMessage(m_messageId, args);
}

void SoundNodeEvent::Fire() {
  // Copied out first, since Clear wipes both.
  const uint32_t id = m_messageId;
  Entity* receiver = m_receiver.Get();
  Clear();
  if (id != kNone && receiver) receiver->SendMessage(id, nullptr);
}
