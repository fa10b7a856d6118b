// The movie steps: the movie sound device made when the sound system starts,
// released by the decoder's shutdown.
#include "main/moviesteps.h"

#include <gtest/gtest.h>

#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "main/soundsteps.h"
#include "main/velmarengine.h"
#include "platform/dsound/dsound.h"
#include "platform/xaudio2/xaudio2.h"

namespace {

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
  StartMovieDecoder(engine);
  StopMovieDecoder(engine);
  EXPECT_EQ(GetMovieSoundDevice(), nullptr);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
  SoundSystem::SetMovieSoundHook(nullptr);
  XAudio2SetTestOptions(nullptr);
}

}  // namespace
