// The engine run on the repository's sample data for three frames, with
// VELMAR_SCREENSHOT set: the last frame shows the sample movie's frame,
// whose colours are computed from the movie's planes, and over it the
// sample text box (the movie's notification box) in its yellow glyphs of
// the built-in font; the run recorded no device calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "main/velmarengine.h"
#include "tests/support/movie/moviefixture.h"
#include "tests/support/sampledata.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

void PrintRecordedCalls() {
  std::fprintf(stderr, "RECORDED %zu calls\n", D3D9Recorder::Get().GetCalls().size());
}

void RunSampleForScreenshot() {
  std::atexit(PrintRecordedCalls);
  const std::string data = TestDataPath() + "/../../data";
  EngineMain(("-projectdir " + data + " -enginedir " + data).c_str());
}

bool DeviceCanDraw() {
  D3D9ResetVirtualAdapter();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = parameters.BackBufferHeight = 4;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &device);
  const bool draws = device && device->HasRenderer();
  if (device) device->Release();
  d3d->Release();
  return draws;
}

// The movie's colour where the screen shows the point (mx, my) of the
// movie, a corner between texels: the mean of the four texels around it in
// each plane (chroma at half size), converted as the movie's shader does.
void MovieColourAt(int frame, int mx, int my, uint8_t* rgb) {
  float mean[3] = {0, 0, 0};
  for (int dy = -1; dy <= 0; ++dy)
    for (int dx = -1; dx <= 0; ++dx) {
      mean[0] += TestMoviePixel(frame, 0, mx + dx, my + dy) / 4.0f;
      mean[1] += TestMoviePixel(frame, 2, mx / 2 + dx, my / 2 + dy) / 4.0f;  // cR
      mean[2] += TestMoviePixel(frame, 1, mx / 2 + dx, my / 2 + dy) / 4.0f;  // cB
    }
  float out[3];
  MovieYuvToRgb(mean[0] / 255.0f, mean[1] / 255.0f, mean[2] / 255.0f, out);
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(out[c], 0.0f), 1.0f) * 255.0f));
}

TEST(SampleScreenshotDeathTest, TheLastFrameShowsTheMovieAndNoCallWasRecorded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // The death test's child runs this body again: it keeps the parent's path.
  const std::string shot = dir.Path() + "/screenshot.bmp";
  setenv("VELMAR_FRAMES", "3", 1);
  setenv("VELMAR_SCREENSHOT", shot.c_str(), 0);
  const std::string written = std::getenv("VELMAR_SCREENSHOT");
  EXPECT_EXIT(RunSampleForScreenshot(), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  unsetenv("VELMAR_FRAMES");
  std::string bmp;
  if (FILE* file = std::fopen(written.c_str(), "rb")) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0) bmp.append(block, n);
    std::fclose(file);
  }
  unsetenv("VELMAR_SCREENSHOT");
  ASSERT_GT(bmp.size(), 54u) << "the screenshot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  int32_t width, height;
  memcpy(&width, &bmp[18], 4);
  memcpy(&height, &bmp[22], 4);
  const int row = (width * 3 + 3) & ~3;
  auto shown = [&](int x, int y, int c) {  // c: 0 red, 1 green, 2 blue; y from the top
    return static_cast<uint8_t>(bmp[54 + static_cast<size_t>(height - 1 - y) * row + x * 3 + 2 - c]);
  };
  // The 64 x 48 movie fills the width, centred: the screen's centre shows
  // its centre, a quarter across its quarter (the sample movie's first two
  // frames; either may be the one shown last).
  struct Point {
    int screenX, movieX;
  };
  const Point points[] = {{width / 2, 32}, {width / 4, 16}, {3 * width / 4, 48}};
  bool matched = false;
  for (int frame = 0; frame < 2 && !matched; ++frame) {
    matched = true;
    for (const Point& p : points) {
      uint8_t rgb[3];
      MovieColourAt(frame, p.movieX, 24, rgb);
      for (int c = 0; c < 3; ++c) matched &= std::abs(shown(p.screenX, height / 2, c) - rgb[c]) <= 8;
    }
  }
  // The text box sits at the screen's top left with no width of its own:
  // each word on a line, in the built-in font at the screen's scale.
  FontBuffer* font = FontBuffer::GetDefault();
  ASSERT_NE(font, nullptr);
  font->SetScale(width / 1280.0f, height / 720.0f);
  const Vector box = font->MeasureText(kSampleTexts[0], 0.0f);
  const float firstWord = font->GetTextWidth("Welcome"), lineHeight = font->GetLineHeight();
  FontBuffer::ReleaseDefault();
  ASSERT_GT(box.x, 0.0f);
  auto yellow = [&](int x, int y) { return shown(x, y, 0) >= 230 && shown(x, y, 1) >= 230 && shown(x, y, 2) <= 40; };
  int inBox = 0, outside = 0, firstLine = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!yellow(x, y)) continue;
      const bool inside = x <= box.x + 1 && y <= box.y + 1;
      inBox += inside;
      outside += !inside;
      firstLine += x <= firstWord + 1 && y < lineHeight;
    }
  EXPECT_GT(firstLine, 20) << "the first word's strokes, within its width on the first line";
  EXPECT_GT(inBox, 6 * 20) << "the six words' strokes";
  EXPECT_EQ(outside, 0) << "no glyph outside the measured box " << box.x << " x " << box.y;
  EXPECT_TRUE(matched) << "centre " << int(shown(width / 2, height / 2, 0)) << "," << int(shown(width / 2, height / 2, 1))
                       << "," << int(shown(width / 2, height / 2, 2));
}

}  // namespace
