#pragma once
// An event a sound node sends at its next update after something happened:
// a message id (none: -1) and the entity that receives it. Scripts give the
// id as the biginteger the message-id builtin returns.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatype.h"

class SoundNodeEvent {
public:
  static const uint32_t kNone = 0xFFFFFFFFu;

  bool IsSet() const { return m_messageId != kNone; }
  void Set(uint32_t messageId, Entity* receiver) {
    m_messageId = messageId;
    m_receiver.Set(receiver);
  }
  void Clear() {
    m_messageId = kNone;
    m_receiver.Set(nullptr);
  }
  uint32_t GetMessageId() const { return m_messageId; }
  // Sends to the receiver (when it still lives) and keeps the event.
  void Send(ValueCell* args) const;
  // Clears the event first, then sends, so the receiver may set it again.
  void Fire();

private:
  uint32_t m_messageId = kNone;
  EntityRef m_receiver;
};

// The message id of a biginteger event argument.
inline uint32_t SoundEventMessageId(const ValueCell* cells) { return static_cast<uint32_t>(GetCellInt64(cells)); }
