/*
 * Builds the game's script type set: the baked scripts first, then eight sample scripts, each
 * registered under a fixed module index. A sample type that cannot be registered costs one log
 * line and start-up goes on. The work runs as a single start-up step, which
 * RegisterGameScriptSteps hands to the engine and which has nothing to undo at shutdown.
 */
#include "main/gamescriptsteps.h"

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

// The sample modules follow the game's 407 module indices.
const int kSampleMovieModule = 407;
const int kSampleCourseModule = 408;
const int kSampleTextModule = 409;
const int kSampleModelModule = 410;
const int kSampleDoorModule = 411;
const int kSampleInputRigModule = 412;
const int kSampleAIWorldModule = 413;
// Index 414 is not used here: the run goes from 413 straight to 415.
const int kSampleCharactersModule = 415;

}  // namespace

void RegisterGameScriptTypes(VelmarEngineClass&) {
  RegisterBakedScripts();
  if (!RegisterSampleMovieScript(kSampleMovieModule)) FormLogLine("[Script] The SampleMovie script type is missing\n");
  if (!RegisterSampleCourseScript(kSampleCourseModule)) {
    FormLogLine("[Script] The SampleCourse script type is missing\n");
  }
  if (!RegisterSampleTextScript(kSampleTextModule)) FormLogLine("[Script] The SampleText script type is missing\n");
  if (!RegisterSampleModelScript(kSampleModelModule)) FormLogLine("[Script] The SampleModel script type is missing\n");
  if (!RegisterSampleDoorScript(kSampleDoorModule)) FormLogLine("[Script] The SampleDoor script type is missing\n");
  if (!RegisterSampleInputRigScript(kSampleInputRigModule)) {
    FormLogLine("[Script] The SampleInputRig script type is missing\n");
  }
  if (!RegisterSampleAIWorldScript(kSampleAIWorldModule)) {
    FormLogLine("[Script] The SampleAIWorld script type is missing\n");
  }
  if (!RegisterSampleCharactersScript(kSampleCharactersModule)) {
    FormLogLine("[Script] The SampleCharacters script type is missing\n");
  }
}

void RegisterGameScriptSteps(VelmarEngineClass& engine) {
  // Static because the engine is given each step's address, which must outlast this call.
  static FunctionStep steps[] = {
      {"game script types", STARTUP_GAME_SCRIPT_TYPES, SHUTDOWN_NONE, RegisterGameScriptTypes, nullptr},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
