#include "main/optionsteps.h"

#include "libs/toolbox/configsystem.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/velmarengine.h"

namespace {

// The engine keeps the option entities for its lifetime; they are never
// deleted before the process ends.
Entity* g_optionEntities[OPTIONS_CLASS_COUNT] = {};

// The log channel lists live in the general engine options, and the log set-up
// that follows type registration reads the configured channels into them:
// that entity is made on this first use, before the others.
void RegisterOptionEntityTypes(VelmarEngineClass&) {
  RegisterOptionTypes();
  GetGeneralEngineOptions();
}

void ReadSafeArea(VelmarEngineClass& engine) {
  Preferences* render = GetOptionInstance(OPTIONS_RENDER);
  if (!render || !engine.GetConfig()) return;
  render->SetTruth(render->FindSlot("renderOptions_showSafeArea"), engine.GetConfig()->GetBool("showsafearea"));
}

void CreateOptions(VelmarEngineClass& engine) {
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id)
    g_optionEntities[id] = GetOptionInstance(static_cast<OptionClassId>(id));
  if (engine.GetConfig()) ApplyRenderConfiguration(*engine.GetConfig());
}

// The option entities live until the process ends; at its end they go
// before the entity registry, with their types.
void DeleteOptions(VelmarEngineClass&) {
  for (Entity*& entity : g_optionEntities) entity = nullptr;
  UnregisterOptionTypes();
}

}  // namespace

void RegisterOptionSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"option types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterOptionEntityTypes, nullptr},
      {"safe area", STARTUP_SAFE_AREA, SHUTDOWN_NONE, ReadSafeArea, nullptr},
      {"option entities", STARTUP_OPTION_ENTITIES, SHUTDOWN_OPTION_ENTITIES, CreateOptions, DeleteOptions},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
