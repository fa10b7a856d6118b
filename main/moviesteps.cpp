/*
 * Connects movie playback to the engine. The decoder step makes the movie player the scene's movie
 * and lets it follow the platform's activation; the stop step takes both back before the decoder
 * itself is shut down. The sound device and the HUD option are reached through hooks set at
 * registration instead, so they do not depend on that step having run.
 */
#include "main/moviesteps.h"

#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/textbox.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/velmarengine.h"

namespace {

SceneMovie* g_previousSceneMovie = nullptr;

void StartMovieSound() {
  if (!InitMovieSound()) FormLogLine("[Movie] No movie sound device: movies play without sound\n");
}

// Screen text boxes (subtitles among them) stay visible in a stopped scene
// while the render option says so.
bool ShowHudOption() {
  Preferences* render = GetOptionInstance(OPTIONS_RENDER);
  return render && render->GetTruth(render->FindSlot("renderOptions_showHUD"));
}

}  // namespace

void StartMovieDecoder(VelmarEngineClass&) {
  // A failed decoder is only logged: the scene movie and the hook are installed all the same.
  if (!InitMovieDecoder()) FormLogLine("[Movie] The movie frame shaders could not be made\n");
  g_previousSceneMovie = SetSceneMovie(GetMoviePlayerSceneMovie());
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->AddActivationHook(FollowMovieActivation, nullptr);
}

void StopMovieDecoder(VelmarEngineClass&) {
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) {
    platform->RemoveActivationHook(FollowMovieActivation, nullptr);
  }
  // Restores the earlier scene movie only while the player's is still set; one installed since
  // then stays.
  if (GetSceneMovie() == GetMoviePlayerSceneMovie()) SetSceneMovie(g_previousSceneMovie);
  g_previousSceneMovie = nullptr;
  ShutdownMovieDecoder();
}

void RegisterMovieSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"movie decoder", STARTUP_MOVIE_DECODER, SHUTDOWN_MOVIE_DECODER, StartMovieDecoder, StopMovieDecoder},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  SoundSystem::SetMovieSoundHook(StartMovieSound);
  TextBox::SetShowHudSource(ShowHudOption);
}
