#include "main/gamescriptsteps.h"

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/runtime/script.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

// The sample modules follow the game's 407 module indices.
const int kSampleMovieModule = 407;
const int kSampleCourseModule = 408;

}  // namespace

void RegisterGameScriptTypes(VelmarEngineClass&) {
  RegisterBakedScripts();
  if (!RegisterSampleMovieScript(kSampleMovieModule)) FormLogLine("[Script] The SampleMovie script type is missing\n");
  if (!RegisterSampleCourseScript(kSampleCourseModule)) {
    FormLogLine("[Script] The SampleCourse script type is missing\n");
  }
}

// The library entities live until the process ends; their script data and
// names go with them before the entity registry.
void DeleteGameLibraryEntities(VelmarEngineClass&) {
  DeleteLibraryEntities();
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->DeleteEngineGeneratedFolder();
}

void RegisterGameScriptSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"game script types", STARTUP_GAME_SCRIPT_TYPES, SHUTDOWN_LIBRARY_ENTITIES, RegisterGameScriptTypes,
       DeleteGameLibraryEntities},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
