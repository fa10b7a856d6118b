/*
 * Draws a translucent box on the screen and prints formatted text inside it with the shared
 * default font. TextBox comes first: it places the box, sets the text window's rectangle and fixes
 * the text scale, which later Printf calls use. Both do nothing when Takes refuses the page or
 * before the console has first been shown, since that is when the window is made. The latest
 * console created is the one Get returns.
 */
#include "libs/adapter/gfxconsole.h"

#include <cstdarg>
#include <cstdio>

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/outputlevelmeter.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textbox.h"

namespace {

GfxConsole* g_gfxConsole = nullptr;

const float kConsoleBoxColour[4] = {0.0f, 0.0f, 0.0f, 0.25f};
const int kConsoleBoxMargin = 4;
const int kConsoleCullNone = 1;
const int kConsoleBoxDepthMode = 2;
const int kMeterMargin = 40;

// The text window measures and draws with the adapter's default font, as
// it is scaled at the time.
class ConsoleWindowFont : public TextBoxFont {
public:
  // The font is fetched anew at each call and not kept, because the default font can be released
  // in between. Without one, measures are 0 and nothing is drawn.
  float GetLineHeight() const override {
    FontBuffer* font = FontBuffer::GetDefault();
    return font ? font->GetLineHeight() : 0.0f;
  }
  float GetCharWidth(int code) const override {
    FontBuffer* font = FontBuffer::GetDefault();
    return font ? font->GetCharWidth(static_cast<uint16_t>(code)) : 0.0f;
  }
  float GetTextWidth(const char* text) const override {
    FontBuffer* font = FontBuffer::GetDefault();
    return font ? font->GetTextWidth(text) : 0.0f;
  }
  void DrawText(const char* text, float r, float g, float b, float a, float x, float y) override {
    FontBuffer* font = FontBuffer::GetDefault();
    const float position[2] = {x, y};
    if (font) font->DrawText(text, r, g, b, a, position);
  }
};

// A distance from the far edge when negative, centred when 0.
int PlaceConsoleBox(int at, int size, int extent) {
  // With a size of 200 in an extent of 1280, -10 gives 1070, leaving 10 pixels at the far edge,
  // and 0 gives 540.
  if (at < 0) return at + extent - size;
  if (at == 0) return (extent - size) / 2;
  return at;
}

}  // namespace

struct GfxConsoleWindow {
  // Declared before the box, which is given its address: members are built in this order and
  // destroyed in reverse, so the font outlives its user.
  ConsoleWindowFont font;
  TextBox box;
  float rect[4];
  GfxConsoleWindow()
      : box(0.0f, 0.0f, GfxConsole::kWindowWidth, GfxConsole::kWindowHeight, &font),
        rect{0.0f, 0.0f, GfxConsole::kWindowWidth, GfxConsole::kWindowHeight} {}
  void SetRect(float left, float top, float right, float bottom) {
    box.SetRect(left, top, right, bottom);
    // Moves the cursor to the new top left, so the next text printed starts there.
    box.SetCursor(TextBoxPoint{left, top});
    // A copy of the rectangle, kept for GetWindowRect.
    rect[0] = left;
    rect[1] = top;
    rect[2] = right;
    rect[3] = bottom;
  }
};

GfxConsole::GfxConsole(bool shown)
    : m_window(nullptr), m_levelMeter(nullptr), m_currentPage(0), m_textScale(1.0f), m_shown(false) {
  if (g_gfxConsole) FormWarning("GfxConsole", "A second graphics console was created; it replaces the first");
  const Gfx* gfx = Gfx::GetInstance();
  const int width = gfx ? gfx->GetResolutionWidth() : 0, height = gfx ? gfx->GetResolutionHeight() : 0;
  m_levelMeter = new OutputLevelMeter(static_cast<float>(width - (OutputLevelMeter::GetWidth() + kMeterMargin)),
                                      static_cast<float>(height - kMeterMargin));
  g_gfxConsole = this;
  SetShown(shown);
}

GfxConsole::~GfxConsole() {
  delete m_window;
  delete m_levelMeter;
  // A console that has since been replaced must not unregister its successor.
  if (g_gfxConsole == this) g_gfxConsole = nullptr;
}

GfxConsole* GfxConsole::Get() { return g_gfxConsole; }

void GfxConsole::SetShown(bool shown) {
  m_shown = shown;
  // Made once, at the first showing. Hiding only clears the flag, so the window and its rectangle
  // survive until the console is destroyed.
  if (shown && !m_window) m_window = new GfxConsoleWindow();
}

void GfxConsole::GetWindowRect(float* rect) const {
  for (int i = 0; i < 4; ++i) rect[i] = m_window ? m_window->rect[i] : 0.0f;
}

void GfxConsole::TextBox(int page, int x, int y, int columns, int rows, int pixelHeight) {
  Gfx* gfx = Gfx::GetInstance();
  FontBuffer* font = FontBuffer::GetDefault();
  if (!Takes(page) || !m_window || !gfx || !font) return;
  // The font's own measures, whatever scale it was left at.
  const float lineHeight = font->GetLineHeight() / font->GetScaleY();
  const float charWidth = font->GetCharWidth(' ') / font->GetScaleX();
  // The scale that makes a line pixelHeight high: 24 over a line height of 16 gives 1.5. A
  // pixelHeight of 0 or less keeps the font's own size.
  m_textScale = pixelHeight > 0 && lineHeight > 0.0f ? static_cast<float>(pixelHeight) / lineHeight : 1.0f;
  // The space's width stands for every column. With a width of 8, 40 columns at scale 1.5 take
  // 480, plus a margin of 4 on both sides: 488.
  const int w = static_cast<int>(charWidth * static_cast<float>(columns) * m_textScale + 2 * kConsoleBoxMargin);
  const int h = static_cast<int>(static_cast<float>(rows) * lineHeight * m_textScale + 2 * kConsoleBoxMargin);
  x = PlaceConsoleBox(x, w, gfx->GetResolutionWidth());
  y = PlaceConsoleBox(y, h, gfx->GetResolutionHeight());

  gfx->RestoreRenderStates();
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
  GfxRenderState& state = gfx->GetPendingState();
  // White, so that the quad shows its vertex colour alone: black at a quarter opacity.
  state.samplers[0].texture = gfx->GetWhiteTexture();
  state.SetAlphaBlendEnable(true);
  state.SetCullMode(kConsoleCullNone);
  state.SetDepthMode(kConsoleBoxDepthMode);
  gfx->MarkDirty();
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(x + w), bottom = static_cast<float>(y + h);
  const float p0[2] = {left, top}, p1[2] = {right, top}, p2[2] = {right, bottom}, p3[2] = {left, bottom};
  const float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {1, 1}, uv3[2] = {0, 1};
  gfx->DrawQuad2D(p0, uv0, kConsoleBoxColour, p1, uv1, kConsoleBoxColour, p2, uv2, kConsoleBoxColour, p3, uv3, kConsoleBoxColour);

  // The far edges move in one pixel more than the near ones. A box from 100 to 588 gives a window
  // from 104 to 583, which is 480 pixels counting both ends.
  m_window->SetRect(left + kConsoleBoxMargin, top + kConsoleBoxMargin, right - (kConsoleBoxMargin + 1), bottom - (kConsoleBoxMargin + 1));
}

void GfxConsole::DrawLevelMeter(int page) {
  if (page == 3 && Takes(page) && Gfx::GetInstance()) m_levelMeter->Draw();
}

void GfxConsole::Printf(int page, const char* format, ...) {
  if (!Takes(page) || !m_window || !format) return;
  char text[kPrintBufferSize];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // vsnprintf returns the full length without the terminator, so a result equal to the buffer size
  // is already cut. The shortened text is still printed after the warning.
  if (written >= kPrintBufferSize) FormWarning("GfxConsolePrintF", "GfxConsole::Printf(): buffer overflow");
  // A formatting error leaves no dependable text in the buffer, so nothing is printed.
  if (written < 0) return;
  FontBuffer* font = FontBuffer::GetDefault();
  if (!font) return;
  const float scaleX = font->GetScaleX(), scaleY = font->GetScaleY();
  // The window measures and draws through this same shared font, so the scale must be set before
  // Print. The caller's scale is put back afterwards, or other text would change size.
  font->SetScale(m_textScale, m_textScale);
  m_window->box.Print(text);
  font->SetScale(scaleX, scaleY);
}
