#include "main/gamescriptsteps.h"

#include "game/gamemodules.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

const int kSampleMovieModule = 1;
const int kSampleCourseModule = 2;

}  // namespace

void RegisterGameScriptTypes(VelmarEngineClass&) {
  if (!RegisterSampleMovieScript(kSampleMovieModule)) FormLogLine("[Script] The SampleMovie script type is missing\n");
  if (!RegisterSampleCourseScript(kSampleCourseModule)) {
    FormLogLine("[Script] The SampleCourse script type is missing\n");
  }
}

void RegisterGameScriptSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"game script types", STARTUP_GAME_SCRIPT_TYPES, SHUTDOWN_NONE, RegisterGameScriptTypes, nullptr},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
