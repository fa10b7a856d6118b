#include "main/aisteps.h"

#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/velmarengine.h"

namespace {

const uint32_t kShowAiRayCastsBit = 1u << 2;

}  // namespace

void StartAIMiddleware(VelmarEngineClass&) {
  // The engine goes on without the middleware when it cannot start.
  WayfindSkel::InitialiseAI();
}

// Every AI world node's asset releases its world, then the kernel ends.
void StopAIMiddleware(VelmarEngineClass&) { WayfindSkel::ShutdownAI(); }

bool ShowAiRayCastsOption() {
  Preferences* render = GetOptionInstance(OPTIONS_RENDER);
  if (!render) return false;
  const int slot = render->FindSlot("renderOptions_aiDebugRenderingFlags");
  return slot >= 0 && (render->GetWord(slot) & kShowAiRayCastsBit) != 0;
}

void RegisterAISteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"AI middleware", STARTUP_AI_MIDDLEWARE, SHUTDOWN_AI, StartAIMiddleware, StopAIMiddleware},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  WayfindSkel::SetRayCastDebugSource(ShowAiRayCastsOption);
}
