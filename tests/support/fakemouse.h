#pragma once
// A mouse whose client position the test sets (SetCursorClientPos) and whose
// buttons it presses through window messages (OnWindowMessage); it is the
// engine's mouse while it lives, unless another one is.
#include "libs/adapter/win32/mouse_win32.h"

class FakeMouse : public Mouse {
public:
  void Update() override {}
  void GetCursorScreenPos(POINT* out) override {
    out->x = m_x;
    out->y = m_y;
  }
  void SetCursorScreenPos(int32_t x, int32_t y, bool) override { SetCursorClientPos(x, y, false); }
  void SetCursorClientPos(int32_t x, int32_t y, bool) override {
    m_x = x;
    m_y = y;
  }
  void ShowCursor() override {}
  void HideCursor() override {}
};
