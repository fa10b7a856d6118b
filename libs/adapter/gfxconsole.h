#pragma once
// The on-screen graphics console: numbered pages of text in translucent
// boxes drawn over the finished frame. A box and the prints after it are
// taken only while the console is shown and only for its current page (0:
// none); anything else is dropped silently. One console per process: the
// constructor makes it the console Get returns, the destructor clears that.
//
// The text window prints with the graphics adapter's default font, scaled by
// the text scale the last box chose. Main thread only.
#include <cstdint>

class FontBuffer;
class OutputLevelMeter;
struct GfxConsoleWindow;

class GfxConsole {
public:
  static const int kPrintBufferSize = 1024;
  // The text window's rectangle until the first box.
  static const int kWindowWidth = 640;
  static const int kWindowHeight = 480;

  // The text window is made when the console is shown; the level meter is
  // placed 220 pixels from the render buffer's right edge and 40 from its
  // bottom as it is now.
  explicit GfxConsole(bool shown);
  ~GfxConsole();
  GfxConsole(const GfxConsole&) = delete;
  GfxConsole& operator=(const GfxConsole&) = delete;

  static GfxConsole* Get();

  bool IsShown() const { return m_shown; }
  void SetShown(bool shown);
  int GetCurrentPage() const { return m_currentPage; }
  void SetCurrentPage(int page) { m_currentPage = page; }
  float GetTextScale() const { return m_textScale; }

  // Starts a box on the page: columns and rows of the font at pixelHeight
  // pixels a line (0 or less: the font's own height), plus a 4-pixel margin
  // on each side. A negative x or y counts from the right or bottom edge of
  // the render buffer, 0 centres the box, a positive one is the position.
  // Draws the box's background and makes it the text window.
  void TextBox(int page, int x, int y, int columns, int rows, int pixelHeight);
  // Formats into 1,024 characters (a longer text is cut, with the warning
  // "GfxConsolePrintF") and prints at the text window's cursor.
  void Printf(int page, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The text window's rectangle (left, top, right, bottom); zeros without
  // a window.
  void GetWindowRect(float* rect) const;
  // Page 3: the sound output's level meter draws itself.
  void DrawLevelMeter(int page);
  const OutputLevelMeter* GetLevelMeter() const { return m_levelMeter; }

private:
  bool Takes(int page) const { return m_shown && page == m_currentPage; }

  GfxConsoleWindow* m_window;
  OutputLevelMeter* m_levelMeter;
  int m_currentPage;
  float m_textScale;
  bool m_shown;
};
