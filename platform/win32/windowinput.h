#pragma once
// Keyboard and mouse as the window layer hands them to the engine. Two
// sources deliver here, the same way: the display's events (a window on a
// desktop, displaywindow.h) and played-back input (the pump set with
// SetInputPump). A key goes through the low-level keyboard hooks first, as
// on the desktop; a key a hook swallows reaches neither the window nor the
// keyboard state. Then the keyboard state changes (what the DirectInput
// layer's system keyboard reads) and the key message is posted to the
// window. Mouse events post their messages and move the cursor.
//
// A listener (an input recorder) hears every event the layer received, in
// the order received, before the hooks see it. Key repeats are not told.
#include <cstdint>

#include "platform/win32/window.h"

// The window layer has a keyboard while a display is open or input is
// played; without one the DirectInput layer has no system keyboard.
void SetPlayedKeyboard(bool present);
bool HasWindowKeyboard();
// The keyboard state by DirectInput key code, bit 7 set while down, and
// for a key that went down since the last read even if it is up again: a
// key pressed and released within one frame is read as down in that frame
// and up in the next, so the engine sees it pressed and then released.
// False without a keyboard.
bool ReadWindowKeyboard(uint8_t keys[256]);

enum WindowMouseButton { WINDOW_MOUSE_LEFT, WINDOW_MOUSE_RIGHT, WINDOW_MOUSE_MIDDLE };

// Delivery to a window (null: nothing is posted; the keyboard state and the
// cursor still follow). Keys by DirectInput key code; 0 is ignored.
void DeliverKeyEvent(HWND window, uint8_t key, bool down, bool repeat, DWORD time);
// Every key up without a message, as when the window loses the focus.
void ReleaseWindowKeys();
// Positions in the window's client pixels.
void DeliverMouseMove(HWND window, int x, int y);
void DeliverMouseButton(HWND window, WindowMouseButton button, bool down, int x, int y);
// Notches of the wheel, forward positive.
void DeliverMouseWheel(HWND window, int steps);
// Where played-back input goes: the focus window, else the first top-level
// window created; null while there is none.
HWND GetInputWindow();
// The cursor in the window's client pixels.
bool GetCursorClientPos(HWND window, POINT* point);

class WindowInputListener {
public:
  virtual ~WindowInputListener() {}
  virtual void OnKey(uint8_t key, bool down) = 0;
  virtual void OnMouseMove(int x, int y) = 0;
  virtual void OnMouseButton(WindowMouseButton button, bool down, int x, int y) = 0;
  virtual void OnMouseWheel(int steps) = 0;
};
// Null: none. Not owned.
void SetWindowInputListener(WindowInputListener* listener);

// Played-back input: called as the window layer pumps its queue (and by the
// XInput layer before it reads a pad) to deliver what has come due. Null:
// none.
typedef void (*InputPump)();
void SetInputPump(InputPump pump);
void RunInputPump();

// Frames begun so far: calls of CountHeadlessFrame, counted with or without
// VELMAR_FRAMES. Played and recorded input is stamped with the frame that
// comes next, frames begun + 1: the first frame whose scene tick can see it.
uint32_t GetFramesBegun();
