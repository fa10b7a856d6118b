// VELMAR_REQUIRE_GL=1 (set by the test command, so CI) turns a missing
// OpenGL context into a failure: CreateDevice refuses the device that would
// record only and says which context is missing. Each case runs in a fresh
// process whose EGL finds no driver (its vendor list names a file that does
// not exist), so no context can be made there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/d3d9/d3d9.h"

namespace {

// Exit codes of the child: the device refused, or made (with or without a
// renderer).
const int kRefused = 3;
const int kRecordsOnly = 4;
const int kDraws = 5;

void CreateDeviceWithoutDriver(const char* requireGL) {
  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/velmar-no-vendor.json", 1);
  unsetenv("VELMAR_GFX");
  if (requireGL)
    setenv("VELMAR_REQUIRE_GL", requireGL, 1);
  else
    unsetenv("VELMAR_REQUIRE_GL");
  D3D9ResetVirtualAdapter();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = parameters.BackBufferHeight = 4;
  IDirect3DDevice9* device = nullptr;
  const HRESULT result = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &device);
  int code = kRefused;
  if (result == D3D_OK && device) code = device->HasRenderer() ? kDraws : kRecordsOnly;
  if (result != D3D_OK && device) code = 6;  // a failure that still hands out a device
  std::fflush(stderr);
  std::_Exit(code);
}

TEST(RequireGLDeathTest, WithoutAContextCreateDeviceFailsAndNamesTheMissingContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateDeviceWithoutDriver("1"), ::testing::ExitedWithCode(kRefused),
              "VELMAR_REQUIRE_GL=1 and no OpenGL 4\\.5 core context \\(no EGL display on the surfaceless "
              "platform\\): CreateDevice fails");
}

// Without the variable (or with another value) a machine without a driver
// still runs the device, recording only, and says so.
TEST(RequireGLDeathTest, WithoutTheVariableTheDeviceRecordsOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateDeviceWithoutDriver(nullptr), ::testing::ExitedWithCode(kRecordsOnly),
              "no OpenGL context \\(no EGL display on the surfaceless platform\\); the device records calls");
  EXPECT_EXIT(CreateDeviceWithoutDriver("0"), ::testing::ExitedWithCode(kRecordsOnly), "the device records calls");
}

// VELMAR_GFX=record asks for no context: nothing is missing, the device
// records even when a context is required.
TEST(RequireGLDeathTest, ARecordingRunIsNotRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELMAR_GFX", "record", 1);
        setenv("VELMAR_REQUIRE_GL", "1", 1);
        D3D9ResetVirtualAdapter();
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = parameters.BackBufferHeight = 4;
        IDirect3DDevice9* device = nullptr;
        const HRESULT result = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &device);
        std::_Exit(result == D3D_OK && device && !device->HasRenderer() ? kRecordsOnly : kRefused);
      },
      ::testing::ExitedWithCode(kRecordsOnly), "");
}

}  // namespace
