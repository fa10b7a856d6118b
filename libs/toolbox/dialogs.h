#pragma once
#include <cstdarg>
#include <cstdint>

#include "libs/toolbox/str.h"
#include "platform/win32/messagebox.h"

// A modal message box with a printf-style text: an error, a warning, or a
// prompt that lets the user abort, retry or ignore. Any thread may show one;
// the call blocks that thread until the answer. Texts longer than 65,535
// characters are cut there.
class MessageDialog {
public:
  // Results of Prompt.
  enum PromptResult { PROMPT_ABORT = 4, PROMPT_RETRY = 5, PROMPT_IGNORE = 6 };

  MessageDialog();
  // An empty caption shows the kind's own: "Error", "Warning" or "Prompt".
  explicit MessageDialog(const char* caption);

  // Icon MB_ICONHAND.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Icon MB_ICONEXCLAMATION.
  void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Abort, Retry and Ignore with Ignore as the default; returns PROMPT_ABORT,
  // PROMPT_RETRY, or PROMPT_IGNORE for Ignore and for any other answer
  // (a box that could not be shown included).
  int Prompt(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
  int Show(const char* defaultCaption, uint32_t style, const char* format, va_list args);

  // The program's main window; null while there is none.
  HWND m_owner;
  Str m_caption;
  // Combined with each kind's own style flags.
  uint32_t m_extraFlags;
};
