#pragma once
// The mouse: the cursor position (in the window's client area when windowed),
// three buttons fed by the window messages the platform pumps, and the wheel.
// Button states: bit 0 down, bit 1 pressed, bit 2 released since the last
// edge reset (which the frame callback makes right after the scene tick).
#include <cstdint>

#include "libs/toolbox/assocmap.h"
#include "platform/win32/window.h"

enum MouseButton { kMouseButtonLeft = 1, kMouseButtonMiddle = 2, kMouseButtonRight = 4 };
enum MouseStateBits : uint32_t { kMouseDown = 1, kMousePressed = 2, kMouseReleased = 4 };

class Mouse {
public:
  virtual ~Mouse();
  virtual void Update() = 0;
  virtual void GetCursorScreenPos(POINT* out) = 0;
  virtual void SetCursorScreenPos(int32_t x, int32_t y, bool resetPrevious) = 0;
  virtual void SetCursorClientPos(int32_t x, int32_t y, bool resetPrevious) = 0;
  virtual void ShowCursor() = 0;
  virtual void HideCursor() = 0;
  virtual void OnWindowMessage(UINT message, WPARAM wParam);

  bool IsButtonDown(int32_t id) const { return (GetButtonState(id) & kMouseDown) != 0; }
  bool IsButtonPressed(int32_t id) const { return (GetButtonState(id) & kMousePressed) != 0; }
  bool IsButtonReleased(int32_t id) const { return (GetButtonState(id) & kMouseReleased) != 0; }
  // 0 for an id that is not one of the three buttons.
  uint32_t GetButtonState(int32_t id) const;
  void ResetEdges();

  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }
  int32_t GetPreviousX() const { return m_previousX; }
  int32_t GetPreviousY() const { return m_previousY; }
  int32_t GetWheel() const { return m_wheel; }
  bool IsLockedToCenter() const { return m_lockedToCenter; }
  // Locking puts the cursor at the centre first: where it happened to rest
  // is no motion of the mouse.
  void SetLockedToCenter(bool on);

  static Mouse* GetInstance();

protected:
  Mouse();
  // Moves the cursor to the client area's centre, the previous position
  // with it.
  virtual void CentreCursor() {}

  AssocMap<int32_t, uint32_t> m_buttons;
  int32_t m_x, m_y;
  int32_t m_previousX, m_previousY;
  int32_t m_wheel;
  bool m_lockedToCenter;
};

class MouseWin32 : public Mouse {
public:
  MouseWin32();
  void Update() override;
  void GetCursorScreenPos(POINT* out) override;
  void SetCursorScreenPos(int32_t x, int32_t y, bool resetPrevious) override;
  void SetCursorClientPos(int32_t x, int32_t y, bool resetPrevious) override;
  void ShowCursor() override;
  void HideCursor() override;

protected:
  void CentreCursor() override;

private:
  // The client area's centre, in client coordinates.
  POINT ClientCentre();
  // The cursor in the coordinates the game uses: the screen in fullscreen,
  // the window's client area otherwise.
  POINT ReadCursor();
};

// Creates the engine's mouse and registers it (and its message hook with the
// platform); DeleteMouse undoes both.
Mouse* CreateMouse();
void DeleteMouse();

// "MOUSE_BUTTON_LEFT" for 1, "MOUSE_BUTTON_MIDDLE" for 2, "MOUSE_BUTTON_RIGHT"
// for 4, "" otherwise.
const char* GetMouseButtonName(int32_t id);
// "MOUSE_POSITION_X" for 0, "MOUSE_POSITION_Y" for 1, "" otherwise.
const char* GetMouseAxisName(int32_t axis);
