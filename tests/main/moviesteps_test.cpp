// The movie steps: the movie sound device made when the sound system starts,
// released by the decoder's shutdown; the movie player joins the scene's
// frame while the decoder runs.
#include "main/moviesteps.h"

#include <gtest/gtest.h>

#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/sceneframeservices.h"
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
  SceneMovie* before = GetSceneMovie();
  StartMovieDecoder(engine);
  EXPECT_EQ(GetSceneMovie(), GetMoviePlayerSceneMovie()) << "the active movie player is the scene's movie";
  StopMovieDecoder(engine);
  EXPECT_EQ(GetSceneMovie(), before);
  EXPECT_EQ(GetMovieSoundDevice(), nullptr);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
  SoundSystem::SetMovieSoundHook(nullptr);
  XAudio2SetTestOptions(nullptr);
}

}  // namespace
