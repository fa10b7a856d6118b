// The reflection and overlay paths of the renderer against the same draws
// straight through Gfx, on a recording-only device with recording off.
//
// Planar reflection: one frame of the reflection pass of the deferred pipe
// (the water plane chosen from a proxy, the mirrored camera, the reflected
// view's query, candidates, decision and lists of 1,000 pivot nodes with
// one mesh instance each, then the pass itself; only a stand-in main
// effect, drawing each record with its world matrix and Gfx::DrawMesh, is
// in the table). The peer issues the same matrix uploads and
// Gfx::DrawMesh calls in a plain loop; the ratio is what the pass costs on
// top of its draws.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "bench/support/deferredbench.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/reflectionproxysource.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"

namespace {

// ---- Planar reflection -----------------------------------------------------

const int kReflectedNodes = 1000;
// The water plane lies below every node, close enough that the mirrored
// view sees them all.
const float kWaterHeight = -4.5f;

class PlanarReflectionOptions : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return 0; }
  bool GetShowSafeArea() const override { return false; }
  int GetReflections() const override { return 1; }
  bool GetOverrideLights() const override { return false; }
  bool GetUseLightOcclusion() const override { return false; }
  bool GetRenderShadows() const override { return false; }
};

class WaterProxy : public ReflectionProxySource {
public:
  void CollectProxies(vec<ReflectionProxyInfo>& out) override {
    ReflectionProxyInfo proxy;
    proxy.world.SetTranslation(Vector(0.0f, kWaterHeight, 0.0f));
    proxy.localBounds = AABB(Vector4(-100, 0, -100, 0), Vector4(100, 0, 100, 0));
    proxy.backfaceCulled = false;
    out.PushBack(proxy);
  }
};

struct ReflectionWorld : DeferredBenchWorld {
  ReflectionWorld() {
    StartRenderBench();
    SetRenderOptionsSource(&options);
    SetReflectionProxySource(&proxy);
    RenderEffectManager::SetCreator(DeferredRA::EFFECT_DEFERRED_MAIN, CreateDrawRecordsEffect);
    Start();
    RenderView& view = MasterRA::GetInstance()->GetView();
    view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 500.0f);
    AddNodes(kReflectedNodes, {TextureSheet::s_type->CreateInstance(0)});
    TextureSheet* water = CastToTextureSheet(TextureSheet::s_type->CreateInstance(0));
    water->MutableValues().renderType = RENDERTYPE_WATER;
    water->MutableValues().reflectionType = 1;
    AddNodes(1, {water});
    for (PivotNode* node : nodes) node->m_includeInReflections = 1;
    gfx->BeginScene();
    pipe->Prepare();
    gfx->EndScene();
  }
  // The reflection steps of one frame: the plane, the mirrored view's
  // lists, the pass.
  void ReflectionFrame() {
    gfx->BeginScene();
    pipe->ChooseReflectionPlane();
    pipe->StartReflectionQuery();
    pipe->CollectReflectionCandidates();
    pipe->DecideReflection();
    if (pipe->NeedsReflection()) pipe->BuildReflectionLists();
    pipe->DrawReflection();
    gfx->EndScene();
  }

  PlanarReflectionOptions options;
  WaterProxy proxy;
};

ReflectionWorld& TheReflectionWorld() {
  static ReflectionWorld* world = new ReflectionWorld();
  return *world;
}

void BM_ReflectionPass(benchmark::State& state) {
  ReflectionWorld& world = TheReflectionWorld();
  for (auto _ : state) world.ReflectionFrame();
  state.counters["reflected"] =
      static_cast<double>(world.pipe->GetReflection().reflectionBuckets.buckets[RENDERTYPE_STANDARD].Count());
}
BENCHMARK(BM_ReflectionPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReflectionPlainDraws(benchmark::State& state) {
  ReflectionWorld& world = TheReflectionWorld();
  for (auto _ : state) world.DrawPlainly();
}
BENCHMARK(BM_ReflectionPlainDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ReflectionPass", "BM_ReflectionPlainDraws"})
