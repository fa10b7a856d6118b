// The graphics console's boxes and prints on a 1280 x 720 render buffer:
// placement from the edges, the translucent background, the text window,
// the page and shown rules and the print buffer's limit.
#include "libs/adapter/gfxconsole.h"

#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/logcapture.h"

namespace {

struct ConsoleQuad {
  float left, top, right, bottom;
  uint32_t colour;
};

class GfxConsoleTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    gfx = static_cast<GfxDx9*>(CreateGfx(1280, 720, 1280, 720, 0));
    ASSERT_NE(gfx, nullptr);
    font = FontBuffer::GetDefault();
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(gfx->BeginScene());
    Recorder().Clear();
  }
  void TearDown() override {
    // The font's texture lives on this test's device.
    FontBuffer::ReleaseDefault();
    GfxTest::TearDown();
  }
  // Every 2D quad drawn, in render-buffer pixels.
  std::vector<ConsoleQuad> Quads() const {
    std::vector<ConsoleQuad> quads;
    for (const D3D9Call& call : CallsOf(D3D9_DRAW_PRIMITIVE_UP)) {
      float v[4][7];
      if (call.bytes.size() != sizeof(v)) continue;
      std::memcpy(v, call.bytes.data(), sizeof(v));
      ConsoleQuad q;
      // Strip order: top-left, top-right, bottom-left, bottom-right.
      q.left = (v[0][0] + 1) * 640;
      q.top = (1 - v[0][1]) * 360;
      q.right = (v[3][0] + 1) * 640;
      q.bottom = (1 - v[3][1]) * 360;
      std::memcpy(&q.colour, &v[0][4], 4);
      quads.push_back(q);
    }
    return quads;
  }

  FontBuffer* font = nullptr;
};

TEST_F(GfxConsoleTest, BoxesArePlacedFromTheEdgesOrCentredOverATranslucentBackground) {
  GfxConsole console(true);
  console.SetCurrentPage(1);
  const float line = font->GetLineHeight(), space = font->GetCharWidth(' ');
  struct Case {
    int x, y, columns, rows, pixelHeight;
  } cases[] = {{-20, -20, 20, 11, 14}, {0, 32, 14, 1, 14}, {280, -20, 30, 20, 0}, {20, 0, 25, 11, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Recorder().Clear();
    console.TextBox(1, c.x, c.y, c.columns, c.rows, c.pixelHeight);
    const float scale = c.pixelHeight > 0 ? c.pixelHeight / line : 1.0f;
    EXPECT_FLOAT_EQ(console.GetTextScale(), scale);
    const int w = static_cast<int>(space * c.columns * scale + 8), h = static_cast<int>(c.rows * line * scale + 8);
    const int left = c.x < 0 ? 1280 - w + c.x : c.x == 0 ? (1280 - w) / 2 : c.x;
    const int top = c.y < 0 ? 720 - h + c.y : c.y == 0 ? (720 - h) / 2 : c.y;
    const std::vector<ConsoleQuad> quads = Quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].left, left, 1e-3);
    EXPECT_NEAR(quads[0].top, top, 1e-3);
    EXPECT_NEAR(quads[0].right, left + w, 1e-3);
    EXPECT_NEAR(quads[0].bottom, top + h, 1e-3);
    EXPECT_EQ(quads[0].colour, 0x3F000000u);  // black at a quarter
    float rect[4];
    console.GetWindowRect(rect);
    EXPECT_EQ(rect[0], left + 4.0f);
    EXPECT_EQ(rect[1], top + 4.0f);
    EXPECT_EQ(rect[2], left + w - 5.0f);
    EXPECT_EQ(rect[3], top + h - 5.0f);
  }
  // Blended over the frame with the built-in white texture, no culling.
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(state.samplers[0].texture, gfx->GetWhiteTexture());
  EXPECT_EQ(state.GetDepthMode(), 2);
  EXPECT_EQ((state.wordA >> 4) & 15, 1u);
}

TEST_F(GfxConsoleTest, PrintsReachOnlyTheCurrentPageOfAShownConsoleAtTheBoxesScale) {
  GfxConsole console(false);
  console.SetCurrentPage(2);
  console.TextBox(2, 100, 100, 10, 2, 0);
  console.Printf(2, "hidden %d", 1);
  EXPECT_TRUE(Quads().empty());
  console.SetShown(true);
  console.TextBox(1, 100, 100, 10, 2, 0);
  console.Printf(1, "other page");
  EXPECT_TRUE(Quads().empty());
  const float line = font->GetLineHeight();
  console.TextBox(2, 100, 100, 10, 2, static_cast<int>(2 * line));
  console.Printf(2, "x%d", 7);
  std::vector<ConsoleQuad> quads = Quads();
  ASSERT_EQ(quads.size(), 3u);  // the box, "x", "7"
  // The glyphs start at the window's corner, twice the font's height.
  EXPECT_NEAR(quads[1].left, 104.0f, 2.0f);
  EXPECT_NEAR(quads[1].bottom - quads[1].top, 2.0f * font->GetTextureHeight() * font->GetCellHeight(), 1e-3);
  EXPECT_EQ(quads[1].colour, 0xFFFFFFFFu);
  // The font goes back to its own scale.
  EXPECT_FLOAT_EQ(font->GetScaleX(), 1.0f);
  EXPECT_FLOAT_EQ(font->GetLineHeight(), line);
}

TEST_F(GfxConsoleTest, AnOverlongPrintWarnsAndShowsItsFirst1023Characters) {
  GfxConsole console(true);
  console.SetCurrentPage(1);
  console.TextBox(1, 0, 0, 200, 60, 1);
  Recorder().Clear();
  LogCapture log;
  const std::string text(2000, 'x');
  console.Printf(1, "%s", text.c_str());
  EXPECT_EQ(Quads().size(), 1023u);
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "GfxConsolePrintF");
  EXPECT_EQ(log.Warnings()[0].text, "GfxConsole::Printf(): buffer overflow");
}

TEST_F(GfxConsoleTest, TheLastConsoleMadeIsTheOneFound) {
  EXPECT_EQ(GfxConsole::Get(), nullptr);
  {
    GfxConsole console(true);
    EXPECT_EQ(GfxConsole::Get(), &console);
  }
  EXPECT_EQ(GfxConsole::Get(), nullptr);
}

}  // namespace

namespace {

// A page-1 box over a cleared frame: the quarter-opaque black background
// leaves three quarters of the clear colour inside the box and the clear
// colour outside; the printed text is white over it.
class GfxConsolePixelTest : public GfxPixelTest {
protected:
  uint32_t MainPixel(int x, int y) const {
    return static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface()->GetPixel(x, y);
  }
  void TearDown() override {
    FontBuffer::ReleaseDefault();
    GfxPixelTest::TearDown();
  }
};

TEST_F(GfxConsolePixelTest, ABoxDarkensTheFrameToThreeQuartersAndShowsItsGlyphs) {
  gfx->RestoreRenderStates();
  const float clear[4] = {0.4f, 0.8f, 0.6f, 1.0f};
  gfx->Clear(clear, 1);
  GfxConsole console(true);
  console.SetCurrentPage(1);
  console.TextBox(1, 10, 10, 4, 1, 0);
  float window[4];
  console.GetWindowRect(window);
  // The window lies 4 pixels inside the box on every side.
  const int left = 10, top = 10, right = static_cast<int>(window[2]) + 5, bottom = static_cast<int>(window[3]) + 5;
  const uint32_t dark = PixelTestColour(0.75f * clear[0], 0.75f * clear[1], 0.75f * clear[2], 1);
  const uint32_t plain = PixelTestColour(clear[0], clear[1], clear[2], 1);
  for (int y = 2; y < bottom + 6; ++y)
    for (int x = 2; x < right + 6; ++x) {
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      ASSERT_TRUE(PixelTestNear(MainPixel(x, y) | 0xFF000000u, inside ? dark : plain, 2)) << x << "," << y;
    }
  console.Printf(1, "HH");
  int glyphPixels = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint32_t pixel = MainPixel(x, y);
      // White text over the darkened box: every channel rises together.
      if (PixelTestChannel(pixel, 0) > PixelTestChannel(dark, 0) + 40 &&
          PixelTestChannel(pixel, 2) > PixelTestChannel(dark, 2) + 40)
        ++glyphPixels;
    }
  EXPECT_GT(glyphPixels, 10) << "the glyphs are drawn";
  EXPECT_TRUE(PixelTestNear(MainPixel(right + 3, top + 3) | 0xFF000000u, plain, 2)) << "nothing outside";
}

}  // namespace
