// One view through the deferred pipe: Prepare (main query in a job,
// candidate collection, occlusion off for want of occluders, the lists of
// 1,000 pivot nodes with one mesh instance each, the light manager, the
// sorts) and Render (its rows; only a stand-in main effect, drawing each
// record with its world matrix and Gfx::DrawMesh, is in the table), on a
// recording-only device with recording off. The peer issues the same 1,000
// matrix uploads and Gfx::DrawMesh calls in a plain loop; the ratio is what
// the pipe's frame costs on top of its draws.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/deferredbench.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"

namespace {

const int kPipeNodes = 1000;

struct PipeWorld : DeferredBenchWorld {
  PipeWorld() {
    StartRenderBench();
    RenderEffectManager::SetCreator(DeferredRA::EFFECT_DEFERRED_MAIN, CreateDrawRecordsEffect);
    Start();
    AddNodes(kPipeNodes, {TextureSheet::s_type->CreateInstance(0)});
  }
};

PipeWorld& ThePipeWorld() {
  static PipeWorld* world = new PipeWorld();
  return *world;
}

void BM_DeferredPrepareRender(benchmark::State& state) {
  PipeWorld& world = ThePipeWorld();
  for (auto _ : state) {
    world.gfx->BeginScene();
    world.pipe->Prepare();
    world.pipe->Render();
    world.gfx->EndScene();
  }
  state.counters["records"] = static_cast<double>(world.pipe->GetBucket(0).Count());
}
BENCHMARK(BM_DeferredPrepareRender)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainDrawMeshes(benchmark::State& state) {
  PipeWorld& world = ThePipeWorld();
  for (auto _ : state) world.DrawPlainly();
}
BENCHMARK(BM_PlainDrawMeshes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_DeferredPrepareRender", "BM_PlainDrawMeshes"})
