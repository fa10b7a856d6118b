#include "platform/win32/messagebox.h"

#include <atomic>
#include <cstdio>

namespace {

struct ButtonSet {
  int count;
  int buttons[3];
};

// Indexed by the button-set bits of the style.
const ButtonSet kButtonSets[] = {
    {1, {IDOK, 0, 0}},                         // MB_OK
    {2, {IDOK, IDCANCEL, 0}},                  // MB_OKCANCEL
    {3, {IDABORT, IDRETRY, IDIGNORE}},         // MB_ABORTRETRYIGNORE
    {3, {IDYES, IDNO, IDCANCEL}},              // MB_YESNOCANCEL
    {2, {IDYES, IDNO, 0}},                     // MB_YESNO
    {2, {IDRETRY, IDCANCEL, 0}},               // MB_RETRYCANCEL
    {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},   // MB_CANCELTRYCONTINUE
};

std::atomic<MessageBoxHandler> g_handler{nullptr};

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) { return g_handler.exchange(handler); }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (MessageBoxHandler handler = g_handler.load()) return handler(owner, text, caption, type);
  const UINT set = type & MB_TYPEMASK;
  if (set >= sizeof(kButtonSets) / sizeof(kButtonSets[0])) return 0;
  const ButtonSet& buttons = kButtonSets[set];
  const int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  // One call, so boxes of different threads do not interleave their lines.
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  std::fflush(stderr);
  return index < buttons.count ? buttons.buttons[index] : buttons.buttons[0];
}
