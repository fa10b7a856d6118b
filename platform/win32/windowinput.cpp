/*
 * Turns raw key and mouse events into listener callbacks, a polled 256-entry key state and posted
 * window messages. A key event goes to the listener, then through the low-level hooks, then into
 * the key state and finally to the window's queue; mouse events skip the hooks and key state, and
 * moves and buttons also update the cursor. The state sits behind one non-recursive mutex, which
 * is released before listeners, hooks or the pump run, because they may call back into these
 * functions.
 */
#include "platform/win32/windowinput.h"

#include <cstring>
#include <mutex>

#include "platform/win32/displaywindow.h"

namespace {

struct InputState {
  std::mutex mutex;
  bool playedKeyboard = false;
  // Indexed by the DirectInput key code, not the virtual key; an entry is 0x80 while the key is
  // down and 0 otherwise.
  uint8_t keys[256] = {};
  // Keys that went down since the keyboard state was last read: a key
  // pressed and released between two reads is read as down once.
  uint8_t pressedSinceRead[256] = {};
  WindowInputListener* listener = nullptr;
  InputPump pump = nullptr;
  bool pumping = false;
};

// Allocated once and never deleted, so the mutex stays usable even while static objects are being
// destroyed at exit.
InputState& GetInputState() {
  static InputState* state = new InputState();
  return *state;
}

// Copies the pointer under the lock and lets callers use it after release. The lock does not keep
// the listener alive, so its owner must.
WindowInputListener* Listener() {
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.listener;
}

bool AltHeld() {
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return (state.keys[0x38] | state.keys[0xB8]) != 0;
}

// Puts x in the low 16 bits and y in the high 16. The masks keep a negative x from spilling into
// y: (-1, 2) gives 0x0002FFFF.
LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// Window messages carry the virtual key without its side.
WPARAM MessageKeyOfVirtualKey(uint8_t virtualKey) {
  switch (virtualKey) {
    case 0xA0: case 0xA1: return 0x10;  // shift
    case 0xA2: case 0xA3: return 0x11;  // control
    case 0xA4: case 0xA5: return 0x12;  // alt
    default: return virtualKey;
  }
}

// The cursor follows the mouse: the window's client point on the screen.
void MoveCursorTo(HWND window, int x, int y) {
  POINT point = {x, y};
  if (window != nullptr) ClientToScreen(window, &point);
  NoteDisplayCursor(point.x, point.y);
}

}  // namespace

void SetPlayedKeyboard(bool present) {
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.playedKeyboard = present;
}

bool HasWindowKeyboard() {
  {
    InputState& state = GetInputState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.playedKeyboard) return true;
  }
  return IsDisplayOpen();
}

bool ReadWindowKeyboard(uint8_t keys[256]) {
  // Must come before the lock below, since HasWindowKeyboard takes the same mutex.
  if (!HasWindowKeyboard()) return false;
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (int i = 0; i < 256; ++i) keys[i] = state.keys[i] | state.pressedSinceRead[i];
  std::memset(state.pressedSinceRead, 0, sizeof(state.pressedSinceRead));
  return true;
}

void DeliverKeyEvent(HWND window, uint8_t key, bool down, bool repeat, DWORD time) {
  if (key == 0) return;
  if (WindowInputListener* listener = Listener()) {
    if (!repeat) listener->OnKey(key, down);
  }
  const uint8_t virtualKey = VirtualKeyOfDirectInputKey(key);
  // AltHeld still shows the state before this event, so the press of an alt key itself has to be
  // recognised by its virtual key.
  const bool alt = AltHeld() || virtualKey == 0xA4 || virtualKey == 0xA5;
  const bool extended = (key & 0x80) != 0;
  KBDLLHOOKSTRUCT lowLevel = {virtualKey, static_cast<DWORD>(key & 0x7F),
                              (extended ? LLKHF_EXTENDED : 0u) | (alt ? LLKHF_ALTDOWN : 0u) | (down ? 0u : LLKHF_UP),
                              time, 0};
  const UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  // A swallowed event changes neither the key state nor the queue, though the listener has already
  // heard of it.
  if (SendLowLevelKeyboardEvent(message, &lowLevel) != 0) return;
  {
    InputState& state = GetInputState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Only a press latches: a repeat of a held key that comes just before
    // its release must not keep it down for one more read.
    if (down && state.keys[key] == 0) state.pressedSinceRead[key] = 0x80;
    state.keys[key] = down ? 0x80 : 0;
  }
  if (window == nullptr) return;
  const uint32_t wasDown = (!down || repeat) ? 1u : 0u;
  // Repeat count 1, scan code from bit 16, then the extended, alt, was-down and release flags. Key
  // 0x1E without alt gives 0x001E0001 on first press and 0xC01E0001 on release.
  const uint32_t bits = 1u | (static_cast<uint32_t>(key & 0x7F) << 16) | (extended ? 1u << 24 : 0u) |
                        (alt ? 1u << 29 : 0u) | (wasDown << 30) | (down ? 0u : 1u << 31);
  PostMessageA(window, message, MessageKeyOfVirtualKey(virtualKey), static_cast<LPARAM>(bits));
}

// Clears held keys and unread presses together, then reports the releases from a copy once the
// lock is gone. Hooks are not run and no key-up messages are posted.
void ReleaseWindowKeys() {
  uint8_t released[256] = {};
  WindowInputListener* listener = nullptr;
  {
    InputState& state = GetInputState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::memcpy(released, state.keys, sizeof(released));
    std::memset(state.keys, 0, sizeof(state.keys));
    std::memset(state.pressedSinceRead, 0, sizeof(state.pressedSinceRead));
    listener = state.listener;
  }
  if (listener == nullptr) return;
  for (int key = 1; key < 256; ++key)
    if (released[key] != 0) listener->OnKey(static_cast<uint8_t>(key), false);
}

void DeliverMouseMove(HWND window, int x, int y) {
  if (WindowInputListener* listener = Listener()) listener->OnMouseMove(x, y);
  MoveCursorTo(window, x, y);
  if (window != nullptr) PostMessageA(window, WM_MOUSEMOVE, 0, PackPoint(x, y));
}

void DeliverMouseButton(HWND window, WindowMouseButton button, bool down, int x, int y) {
  if (WindowInputListener* listener = Listener()) listener->OnMouseButton(button, down, x, y);
  MoveCursorTo(window, x, y);
  UINT message = 0;
  switch (button) {
    case WINDOW_MOUSE_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case WINDOW_MOUSE_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case WINDOW_MOUSE_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
  }
  if (window != nullptr) PostMessageA(window, message, 0, PackPoint(x, y));
}

void DeliverMouseWheel(HWND window, int steps) {
  if (WindowInputListener* listener = Listener()) listener->OnMouseWheel(steps);
  // The signed delta belongs in the high word; going through uint16_t stops sign extension. Two
  // steps back are -240, or 0xFF10, giving wParam 0xFF100000.
  const int16_t delta = static_cast<int16_t>(steps * 120);
  if (window != nullptr) PostMessageA(window, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16, 0);
}

// With a null window the point stays in screen coordinates.
bool GetCursorClientPos(HWND window, POINT* point) {
  if (point == nullptr || !GetCursorPos(point)) return false;
  return window == nullptr || ScreenToClient(window, point);
}

void SetWindowInputListener(WindowInputListener* listener) {
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.listener = listener;
}

void SetInputPump(InputPump pump) {
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pump = pump;
}

// Delivering may pump again (a hook that peeks at the queue): the inner
// call leaves the rest to the outer one.
void RunInputPump() {
  InputPump pump = nullptr;
  {
    InputState& state = GetInputState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pump == nullptr || state.pumping) return;
    state.pumping = true;
    pump = state.pump;
  }
  // Runs unlocked because delivering events takes the same mutex; the pumping flag, not the lock,
  // keeps out nested calls.
  pump();
  InputState& state = GetInputState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pumping = false;
}
