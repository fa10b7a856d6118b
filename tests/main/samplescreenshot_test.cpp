// The engine run on the repository's sample data for three frames, with
// VELMAR_SCREENSHOT set: the last frame shows the safe-area frame at
// margins computed from the screenshot's size; the run recorded no device
// calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/adapter/dx9/gfxdx9.h"
#include "main/velmarengine.h"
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

TEST(SampleScreenshotDeathTest, TheLastFrameShowsTheSafeAreaFrameAndNoCallWasRecorded) {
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
  // The picture reaches the back buffer only through post-processing, which
  // is not built yet: the frame shows the cleared back buffer and, as the
  // sample's configuration asks, the safe-area frame at 0.85 of the screen:
  // white at half brightness, opaque, laid over the black by its alpha.
  const float alpha = 1.0f, clear = 0.0f;
  const int band = static_cast<int>(std::lround(255.0f * (0.5f * alpha + clear * (1.0f - alpha))));
  const int mx = static_cast<int>((0.5f - 0.85f / 2) * width), my = static_cast<int>((0.5f - 0.85f / 2) * height);
  ASSERT_GT(mx, 4);
  ASSERT_GT(my, 4);
  struct Probe {
    int x, y;
    bool inBand;
  };
  const Probe probes[] = {{width / 2, my / 2, true},          {mx / 2, height / 2, true},
                          {width - 1 - mx / 2, height / 2, true}, {width / 2, height - 1 - my / 2, true},
                          {0, 0, true},                         {width - 1, height - 1, true},
                          {mx - 1, height / 2, true},           {mx + 2, height / 2, false},
                          {width / 2, my + 2, false},           {width / 2, height / 2, false},
                          {width - mx - 3, height - my - 3, false}};
  for (const Probe& p : probes)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p.inBand ? band : 0, shown(p.x, p.y, c), 2) << p.x << "," << p.y << " channel " << c;
}

}  // namespace
