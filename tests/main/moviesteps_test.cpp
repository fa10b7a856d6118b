// The movie steps: the movie sound device made when the sound system starts,
// released by the decoder's shutdown; the movie player joins the scene's
// frame while the decoder runs.
#include "main/moviesteps.h"

#include <gtest/gtest.h>

#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/adapter/win32/platform_win32.h"
#include "main/soundsteps.h"
#include "main/velmarengine.h"
#include "platform/dsound/dsound.h"
#include "platform/xaudio2/xaudio2.h"

namespace {

// RegisterMovieSteps has to come before StartSoundSystem, because the device is made through a
// hook that runs during the sound system's start; between the two calls GetMovieSoundDevice is
// still null. Shutdown goes the other way round: the decoder stops first and takes the device with
// it, then the sound system is stopped and destroyed.
TEST(MovieSteps, TheSoundSystemsStartMakesTheMovieSoundDevice) {
  XAudio2TestOptions options;
  options.manualPump = true;
  XAudio2SetTestOptions(&options);
  VelmarEngineClass engine;
  RegisterMovieSteps(engine);
  EXPECT_EQ(GetMovieSoundDevice(), nullptr);
  StartSoundSystem(engine);
  ASSERT_NE(GetMovieSoundDevice(), nullptr) << "made through the sound system's movie hook";
  EXPECT_EQ(GetMovieSoundDevice()->GetCooperativeLevel(), kDirectSoundPriority);
  // The earlier scene movie is remembered instead of assumed null, so the check after
  // StopMovieDecoder shows that the decoder put back what it had replaced.
  SceneMovie* before = GetSceneMovie();
  StartMovieDecoder(engine);
  EXPECT_EQ(GetSceneMovie(), GetMoviePlayerSceneMovie()) << "the active movie player is the scene's movie";
  StopMovieDecoder(engine);
  EXPECT_EQ(GetSceneMovie(), before);
  EXPECT_EQ(GetMovieSoundDevice(), nullptr);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
  // The hook and the test options would outlast this test, and the options pointer refers to a
  // local that dies here, so both are cleared.
  SoundSystem::SetMovieSoundHook(nullptr);
  XAudio2SetTestOptions(nullptr);
}

// The movie decoder's step listens to the window's activation beside the
// sound system, without taking the sound system's place.
TEST(MovieSteps, SoundAndMovieBothFollowTheWindowsActivation) {
  XAudio2TestOptions options;
  options.manualPump = true;
  XAudio2SetTestOptions(&options);
  ResetHeadlessWindowState();
  {
    PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, "", 102);
    ASSERT_TRUE(platform.IsValid());
    VelmarEngineClass engine;
    StartSoundSystem(engine);
    StartMovieDecoder(engine);
    SoundSystem* system = SoundSystem::Get();
    ASSERT_NE(system, nullptr);
    // At 44100 Hz, 4410 mono samples last a tenth of a second.
    std::vector<int16_t> samples(4410, 1000);
    SoundData_XAudio2 data;
    data.SetPcm(samples.data(), 4410, 1, 44100, false, true);
    const int voice = system->PlaySound(&data, SoundPlayParams());
    // Zero means no voice was started; the assertion guards the GetVoice dereferences below.
    ASSERT_NE(voice, 0);
    SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_TRUE(system->GetVoice(voice)->windowPaused) << "the sound system still listens";
    SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_FALSE(system->GetVoice(voice)->windowPaused);
    // Stopping the decoder while the voice still exists shows that its listener goes without
    // taking the sound system's along.
    StopMovieDecoder(engine);
    SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_TRUE(system->GetVoice(voice)->windowPaused) << "and goes on listening after the decoder stops";
    StopSoundSystem(engine);
    DestroySoundSystem(engine);
    DestroyWindow(platform.GetWindow());
  }
  ResetHeadlessWindowState();
  SoundSystem::SetMovieSoundHook(nullptr);
  XAudio2SetTestOptions(nullptr);
}

}  // namespace
