// One frame of the deferred pipe with its real effects in the table (depth
// information, light layers, the combined material effect): 1,000 pivot
// nodes with one mesh instance each over 50 texture sheets, lit by 8 point
// lights, on a recording-only device with recording off. The peer issues
// the same 1,000 matrix uploads and Gfx::DrawMesh calls in a plain loop
// without state changes; the ratio is what the pipe's frame, its material
// binding, constants and light passes cost on top of the draws.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/deferredbench.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"

namespace {

const int kMaterialNodes = 1000;
const int kMaterialSheets = 50;
const int kMaterialLights = 8;

struct MaterialWorld : DeferredBenchWorld {
  MeshBuffer* volume = nullptr;

  MaterialWorld() {
    StartRenderBench();
    RegisterRenderEffectCreators();
    Start();
    // The light volume stands in for the unit sphere model: a draw is a draw.
    volume = MakeTriangle();
    SetLightVolumeMesh(LIGHTVOLUME_SPHERE, volume);
    std::vector<Entity*> sheets;
    for (int s = 0; s < kMaterialSheets; ++s) sheets.push_back(TextureSheet::s_type->CreateInstance(0));
    AddNodes(kMaterialNodes, sheets);
    for (int k = 0; k < kMaterialLights; ++k) {
      Light* light = static_cast<Light*>(Light::s_type->CreateInstance(0));
      light->SetLightTypeAsInt(LIGHT_POINT);
      light->SetRange(4.0f);
      light->GetTransform().SetLocalPosition(Vector(static_cast<float>(k * 2) - 8.0f, 0.0f, 16.0f), 16);
    }
  }
};

MaterialWorld& TheMaterialWorld() {
  static MaterialWorld* world = new MaterialWorld();
  return *world;
}

void BM_DeferredMaterialFrame(benchmark::State& state) {
  MaterialWorld& world = TheMaterialWorld();
  for (auto _ : state) {
    world.gfx->BeginScene();
    world.pipe->Prepare();
    world.pipe->Render();
    world.gfx->EndScene();
  }
  state.counters["records"] = static_cast<double>(world.pipe->GetBucket(0).Count());
  state.counters["lights"] = static_cast<double>(world.pipe->GetLightManager()->GetViewLights(0).Count());
}
BENCHMARK(BM_DeferredMaterialFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainDrawMeshCalls(benchmark::State& state) {
  MaterialWorld& world = TheMaterialWorld();
  for (auto _ : state) world.DrawPlainly();
}
BENCHMARK(BM_PlainDrawMeshCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_DeferredMaterialFrame", "BM_PlainDrawMeshCalls"})
