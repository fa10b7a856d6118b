/*
 * Registers the effect node types through one static step that forwards to RegisterEffectNodeTypes
 * at its start-up slot and has nothing to destroy.
 */
#include "main/effectsteps.h"

#include "kernel/scenegraph/effects/effectnodes.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

void RegisterEffectTypes(VelmarEngineClass&) { RegisterEffectNodeTypes(); }

}  // namespace

void RegisterEffectSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"effect node types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterEffectTypes, nullptr},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
