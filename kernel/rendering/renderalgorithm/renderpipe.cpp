#include "kernel/rendering/renderalgorithm/renderpipe.h"

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/memory/allocatorids.h"

bool GetRenderOptionTruth(const char* key, bool fallback) {
  RenderOptionsSource* source = GetRenderOptionsSource();
  return source ? source->GetTruth(key, fallback) : fallback;
}

RenderEffect* GetTableEffect(int index) {
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  return manager ? manager->GetEffect(index) : nullptr;
}

RenderPipe::RenderPipe()
    : ambient(0.0f, 0.0f, 0.0f, 1.0f),
      candidates(kMemoryCategory, ALLOCATOR_DEFAULT),
      candidateBoxes(kMemoryCategory, ALLOCATOR_DEFAULT),
      candidateVisible(kMemoryCategory, ALLOCATOR_DEFAULT),
      lightBoxes(kMemoryCategory, ALLOCATOR_DEFAULT),
      lightVisible(kMemoryCategory, ALLOCATOR_DEFAULT),
      particleInstances(kMemoryCategory, ALLOCATOR_DEFAULT),
      bloomParticles(kMemoryCategory, ALLOCATOR_DEFAULT),
      directionalLight(nullptr),
      lights(kMemoryCategory, ALLOCATOR_DEFAULT),
      queryResults(kMemoryCategory, ALLOCATOR_DEFAULT),
      queryHandle(-1),
      occlusionReady(1),
      occlusionJobsWaited(1),
      lightOcclusionJobsWaited(1),
      candidatesCollected(1),
      nodeFilter(nullptr) {
  for (vec<RenderRecord*>& list : debugLists) list = vec<RenderRecord*>(kMemoryCategory, ALLOCATOR_DEFAULT);
  queryResults.Reserve(kQueryResultCapacity);
}

namespace {

const int kDebugEffect = 10;
const float kPipeDebugEventColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

void DrawDebugList(RenderEffect& effect, int pass, const vec<RenderRecord*>& list) {
  effect.Begin(pass);
  for (RenderRecord* record : list) effect.RenderPointer(record->instance);
  effect.End();
}

}  // namespace

void RenderPipe::DrawDebugVisualisation() {
  Gfx* gfx = Gfx::GetInstance();
  RenderEffect* debug = GetTableEffect(kDebugEffect);
  if (!gfx || !debug) return;
  gfx->BeginEvent("Debug visualization", kPipeDebugEventColour);
  debug->Setup();
  if (GetRenderOptionTruth("renderOptions_renderOccluders", false)) {
    DrawDebugList(*debug, RENDERPASS_OCCLUDERS, debugLists[3]);
  } else if (debugLists[0].Count() > 0 || debugLists[1].Count() > 0) {
    DrawDebugList(*debug, RENDERPASS_DEBUG_0, debugLists[0]);
    DrawDebugList(*debug, RENDERPASS_DEBUG_1, debugLists[1]);
    DrawDebugList(*debug, RENDERPASS_DEBUG_2, debugLists[2]);
  }
  gfx->EndEvent();
}
