#pragma once
// Script callbacks: an entity and one of its script messages, built from a
// script call's (callbackEntity, callbackMessage) argument pair once the
// message's parameters have been checked against what the caller will send.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatype.h"

class Entity;

// Memory category of callbacks.
const int kMessageCallbackMemoryCategory = 93;

class MessageCallback {
public:
  MessageCallback(Entity* receiver, uint32_t messageId);

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Sends the message with the argument block to the receiver's script
  // handlers; false when the receiver is gone or no script handled it.
  bool Send(ValueCell* args);
  Entity* GetReceiver() const { return m_receiver.Get(); }
  uint32_t GetMessageId() const { return m_messageId; }

private:
  EntityRef m_receiver;
  uint32_t m_messageId;
};

// True when the receiver's type has the message, it is a script message and
// its parameters match those of the expected signature in number and type,
// one by one (the names and the result are not compared). Otherwise false,
// with a warning naming the operation.
bool ValidateMessageCallback(const char* operation, Entity* receiver, uint32_t messageId,
                             const char* expectedSignature);

// Reads cells[index] (the receiver) and cells[index + 1 .. index + 2] (the
// biginteger message value; its low word is the id). Null for a null
// receiver (without a warning) or a message that does not validate;
// otherwise a new callback the caller owns.
MessageCallback* CreateMessageCallback(const ValueCell* cells, const char* operation,
                                       const char* expectedSignature, int index);
