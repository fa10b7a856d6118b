/*
 * Binds an entity to one of its script messages so that engine code can call back into scripts.
 * CreateMessageCallback reads the pair from the argument cells, has ValidateMessageCallback check
 * it, and only then allocates; Send looks the receiver up again on each call.
 */
#include "kernel/miscellaneous/callbackutils.h"

#include <new>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {
const char kWarningId[] = "MessageCallback";
}

MessageCallback::MessageCallback(Entity* receiver, uint32_t messageId) : m_receiver(receiver), m_messageId(messageId) {}

// Being noexcept, this may return null; the new expression then skips the constructor and yields
// null, which CreateMessageCallback tests for.
void* MessageCallback::operator new(size_t size) noexcept {
  return TrackedNew(size, kMessageCallbackMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
}

void MessageCallback::operator delete(void* block) noexcept { FreeMem(block); }

bool MessageCallback::Send(ValueCell* args) {
  Entity* receiver = m_receiver.Get();
  return receiver ? receiver->SendScriptMessage(m_messageId, args) : false;
}

bool ValidateMessageCallback(const char* operation, Entity* receiver, uint32_t messageId,
                             const char* expectedSignature) {
  MessageType* message = FindMessageType(messageId);
  if (!receiver || !receiver->GetType() || !receiver->GetType()->HasMessage(messageId) || !message) {
    FormWarning(kWarningId, "%s failed since the message with message id %d does not exist on the provided entity.",
                operation, static_cast<int32_t>(messageId));
    return false;
  }
  if (message->IsEngineMessage()) {
    FormWarning(kWarningId, "%s failed since engine messages are not supported for callbacks.", operation);
    return false;
  }
  // The expected text is parsed into a temporary message type so that both sides compare entry by
  // entry. Text that does not parse counts as a mismatch.
  MessageType expected(expectedSignature);
  bool same = expected.IsValid() && expected.GetParameterCount() == message->GetParameterCount();
  // Parameters sit at entries 1 to the count, so two parameters compare entries 1 and 2. The equal
  // counts checked first keep the index in range for both.
  for (int i = 1; same && i <= expected.GetParameterCount(); ++i) {
    same = expected.GetEntry(i).m_valueType == message->GetEntry(i).m_valueType;
  }
  if (!same) {
    FormWarning(kWarningId, "%s failed due to incompatible message signature. Should be '%s'.", operation,
                expectedSignature);
  }
  return same;
}

MessageCallback* CreateMessageCallback(const ValueCell* cells, const char* operation,
                                       const char* expectedSignature, int index) {
  Entity* receiver = static_cast<Entity*>(GetCellPointer(cells + index));
  if (!receiver) return nullptr;
  // With index 3 the receiver comes from cell 3 and the id from cell 5; cell 4 is not read.
  const uint32_t messageId = GetCellWord(cells + index + 2);
  if (!ValidateMessageCallback(operation, receiver, messageId, expectedSignature)) return nullptr;
  MessageCallback* callback = new MessageCallback(receiver, messageId);
  if (!callback) FormLogLine("[MessageCallback] No memory for the callback of %s\n", operation);
  return callback;
}
