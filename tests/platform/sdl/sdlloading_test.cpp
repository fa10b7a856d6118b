// Programs reach the window, input and sound layers without opening a
// display, a game controller or the sound device: SDL2 (and the forty
// libraries it brings) stays out of the process until a layer asks for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sdl/sdl.h"
#include "platform/win32/displaywindow.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/support/processscan.h"

namespace {

XAudio2Engine* MakeEngine(bool requestDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  XAudio2RequestSoundDevice(requestDevice);
  XAudio2Engine* engine = nullptr;
  EXPECT_EQ(XAudio2Create(&engine, 0, 0), kXAudio2Ok);
  XAudio2RequestSoundDevice(false);
  return engine;
}

// One case: the process must not have loaded SDL2 before it starts.
TEST(SdlLoadingTest, SdlIsLoadedWhenTheSoundDeviceIsFirstAskedFor) {
  ASSERT_TRUE(IsMappedInThisProcess("libstdc++")) << "/proc/self/maps lists the loaded libraries";
  EXPECT_FALSE(IsMappedInThisProcess("libSDL2")) << "SDL2 is loaded at start";
  // An engine that plays into the null sink has no use for SDL2.
  XAudio2Engine* silent = MakeEngine(false);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->GetOutput(), kXAudio2OutputNull);
  silent->Release();
  EXPECT_FALSE(IsMappedInThisProcess("libSDL2")) << "an engine without the sound device loaded SDL2";

  XAudio2Engine* playing = MakeEngine(true);
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->GetOutput(), kXAudio2OutputDevice) << playing->GetDeviceError();
  EXPECT_TRUE(IsMappedInThisProcess("libSDL2"));
  const LibSdl* sdl = LoadLibSdl();
  ASSERT_NE(sdl, nullptr);
  EXPECT_EQ(LoadLibSdl(), sdl);
  EXPECT_EQ(&Sdl(), sdl);
  // The loaded table calls into the library the engine opened its device with.
  EXPECT_NE(sdl->SDL_WasInit(SDL_INIT_AUDIO), 0u);
  playing->Release();
  EXPECT_EQ(sdl->SDL_WasInit(SDL_INIT_AUDIO), 0u);
  unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlLoadingTest, ALibraryThatIsNotSdlOrIsMissingIsRefusedWithALogLine) {
  struct Case {
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"libvelmar-no-such-sdl.so.0", "SDL2: libvelmar-no-such-sdl.so.0 cannot be opened: "},
      {"libm.so.6", "SDL2: libm.so.6 has no SDL_GetError\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LibSdl table;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenLibSdl(c.file, &table));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
  }
}

// Without SDL2 the display, the game controllers and the sound device stay
// closed, each saying why, and the program goes on.
void UseTheLayersWithoutSdl() {
  SetLibSdlFileForTests("libvelmar-no-such-sdl.so.0");
  setenv("DISPLAY", ":0", 1);
  unsetenv("VELMAR_HEADLESS");
  bool right = !OpenDisplay() && !IsDisplayOpen() && !OpenGameControllers() && GetGameControllerGeneration() == 0;
  XAudio2Engine* engine = MakeEngine(true);
  right = right && engine != nullptr && engine->GetOutput() == kXAudio2OutputNull;
  if (engine != nullptr) {
    std::fprintf(stderr, "device error: %s\n", engine->GetDeviceError());
    engine->Release();
  }
  CloseDisplayForTests();
  std::exit(right && !IsMappedInThisProcess("libSDL2") ? 0 : 1);
}

TEST(SdlLoadingDeathTest, WithoutSdlTheLayersStayClosedAndSayWhy) {
  // A fresh process: this one may have loaded SDL2 already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UseTheLayersWithoutSdl(), testing::ExitedWithCode(0),
              "SDL2: libvelmar-no-such-sdl.so.0 cannot be opened: .*"
              "no display could be opened \\(SDL2 cannot be loaded\\); the windows stay headless.*"
              "game controllers are not available \\(SDL2 cannot be loaded\\).*"
              "device error: SDL2 cannot be loaded");
}

}  // namespace
