/*
 * Keeps one global message text, created on first use, that falls back to a default whenever it is
 * empty.
 */
#include "kernel/miscellaneous/discerrormessage.h"

namespace {

TextLineSource* g_lines = nullptr;
DefaultWideStr* g_message = nullptr;

const char kDefaultText[] = "Error reading from DVD";
const int32_t kMaxLineLength = 1024;

DefaultWideStr& Message() {
  if (!g_message) g_message = new DefaultWideStr();
  return *g_message;
}

void SetDefaultWhenEmpty() {
  DefaultWideStr& message = Message();
  if (message.Length() != 0) return;
  // The array size includes the closing zero, so the widened copy is terminated too.
  uint16_t wide[sizeof(kDefaultText)];
  for (size_t i = 0; i < sizeof(kDefaultText); ++i) wide[i] = static_cast<uint8_t>(kDefaultText[i]);
  message = wide;
}

}  // namespace

TextLineSource* GetTextLineSource() { return g_lines; }

TextLineSource* SetTextLineSource(TextLineSource* source) {
  TextLineSource* previous = g_lines;
  g_lines = source;
  return previous;
}

void SetDiscErrorMessage(Entity* textEntity, int32_t line) {
  // Done before the early return, so a message exists even without a line source.
  SetDefaultWhenEmpty();
  if (!g_lines || !textEntity) return;
  DefaultWideStr text = g_lines->GetLine(textEntity, line);
  if (text.Length() > kMaxLineLength) text.Erase(kMaxLineLength, text.Length() - kMaxLineLength);
  Message() = text;
}

const DefaultWideStr& GetDiscErrorMessage() {
  SetDefaultWhenEmpty();
  return Message();
}

// References handed out by GetDiscErrorMessage dangle after this; the next use creates a new
// string.
void ClearDiscErrorMessage() {
  delete g_message;
  g_message = nullptr;
}
