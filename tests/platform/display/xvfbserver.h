#pragma once
// A private X server (Xvfb) for the tests of real windows: started once per
// test program on a display number it picks itself, DISPLAY pointed at it,
// stopped at exit. The tests read the window's pixels and inject keys and
// mouse events through their own connection to it (XTEST).
#include <cstdint>
#include <string>
#include <vector>

// Xlib's own names, without its macros (they clash with the test framework's).
typedef struct _XDisplay Display;
typedef unsigned long XWindowId;

class XvfbServer {
public:
  // The running server, started on first use; null (with the reason) when
  // Xvfb is not installed or does not start.
  static XvfbServer* Get(std::string* why);

  Display* GetDisplay() const { return m_display; }
  // A top-level window whose title is the given text, or 0.
  XWindowId FindWindowByTitle(const char* title) const;
  // The window's pixel at (x, y) as 0x00RRGGBB.
  uint32_t ReadPixel(XWindowId window, int x, int y) const;
  // The window's pixels at the points (x, y pairs), read from one image;
  // false, without the X error ending the program, once the window is gone
  // or no longer viewable.
  bool ReadPixelsWhileShown(XWindowId window, const std::vector<int>& points, std::vector<uint32_t>* pixels) const;

  ~XvfbServer();

private:
  XvfbServer() = default;
  bool Start(std::string* why);

  int m_pid = -1;
  Display* m_display = nullptr;
};
