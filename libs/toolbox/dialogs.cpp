#include "libs/toolbox/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "libs/toolbox/logsink.h"

namespace {

// Room for 65,535 characters and the terminator. Taken from the heap: a box may
// be shown from a thread whose stack is small.
const int kTextBufferSize = 65536;
// Used only when the heap cannot give the full buffer.
const int kFallbackBufferSize = 1024;

}  // namespace

// No platform window exists in this build, so the box has no owner.
MessageDialog::MessageDialog() : m_owner(nullptr), m_caption(), m_extraFlags(0) {}

MessageDialog::MessageDialog(const char* caption) : m_owner(nullptr), m_caption(caption), m_extraFlags(0) {}

int MessageDialog::Show(const char* defaultCaption, uint32_t style, const char* format, va_list args) {
  char fallback[kFallbackBufferSize];
  char* buffer = static_cast<char*>(std::malloc(kTextBufferSize));
  int size = kTextBufferSize;
  if (!buffer) {
    FormLogLine("MessageDialog: no memory for the text, it is cut to %i characters", kFallbackBufferSize - 1);
    buffer = fallback;
    size = kFallbackBufferSize;
  }
  buffer[0] = 0;
  if (format && std::vsnprintf(buffer, static_cast<size_t>(size), format, args) < 0) {
    FormLogLine("MessageDialog: the text \"%s\" could not be formatted", format);
    buffer[0] = 0;
  }
  const char* caption = m_caption.IsEmpty() ? defaultCaption : m_caption.CStr();
  const int result = MessageBoxA(m_owner, buffer, caption, m_extraFlags | style);
  if (buffer != fallback) std::free(buffer);
  return result;
}

void MessageDialog::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Show("Error", MB_ICONHAND, format, args);
  va_end(args);
}

void MessageDialog::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Show("Warning", MB_ICONEXCLAMATION, format, args);
  va_end(args);
}

int MessageDialog::Prompt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int answer = Show("Prompt", MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON3, format, args);
  va_end(args);
  if (answer == IDABORT) return PROMPT_ABORT;
  if (answer == IDRETRY) return PROMPT_RETRY;
  return PROMPT_IGNORE;
}
