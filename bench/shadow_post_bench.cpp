// The shadow-map, shadow-volume and bloom paths over 1,000 records: each
// effect's protocol for one light (or the bloom list) on a recording-only
// device with recording off. The peer issues the same 1,000 matrix uploads
// and Gfx::DrawMesh calls in a plain loop; each ratio is what an effect's
// path costs on top of its draws.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/renderbench.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rebloom.h"
#include "kernel/rendering/rendereffect/reshadowmap.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"

namespace {

const int kRecords = 1000;

// Each instance points at its own transform, while all of them share one mesh and one sheet.
// `pointers` only borrows from `instances`, so neither vector may drop elements while the other is
// in use.
struct ShadowWorld {
  Gfx* gfx = nullptr;
  MeshBuffer* mesh = nullptr;
  Light* light = nullptr;
  std::unique_ptr<RenderEffect> map, bloom;
  std::unique_ptr<REShadowVolume> volume;
  std::vector<std::unique_ptr<PivotTransform>> transforms;
  std::vector<std::unique_ptr<MeshRI>> instances;
  std::vector<RenderInstance*> pointers;

  ShadowWorld() {
    gfx = StartRenderBench();
    MasterRA* master = CreateMasterRA(SHADOWMODE_STENCIL, false);
    RenderView& view = master->GetView();
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 500.0f, 16.0f / 9.0f));
    map.reset(REShadowMap::Create());
    volume.reset(static_cast<REShadowVolume*>(REShadowVolume::Create()));
    bloom.reset(REBloom::Create());
    MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    // The corners come from the bits of v: 0 gives (0,0), 1 gives (1,0) and 2 gives (0,1), a
    // single triangle, so that per-draw overhead outweighs geometry.
    for (int v = 0; v < 3; ++v)
      geometry.SetVertex(v, Vector4(static_cast<float>(v & 1), static_cast<float>(v >> 1), 0, 1), Vector4(0, 0, 1, 0), 0, 0);
    for (int i = 0; i < 3; ++i) geometry.SetIndex(i, static_cast<uint16_t>(i));
    mesh = new MeshBuffer(0, geometry, 0);
    Entity* sheet = TextureSheet::s_type->CreateInstance(0);
    CastToTextureSheet(sheet)->MutableValues().bloomPower = 1.0f;
    for (int i = 0; i < kRecords; ++i) {
      transforms.emplace_back(new PivotTransform());
      // A grid 16 wide and 8 high that repeats after 128 records: record 37 lands at (5, 2, 14).
      // The identity view looks along +z, so a depth of 14 lies between the near plane at 0.5 and
      // the far plane at 500.
      transforms.back()->world.MakeTranslation(static_cast<float>(i % 16), static_cast<float>(i / 16 % 8), 14.0f);
      instances.emplace_back(new MeshRI(mesh, 0, 0));
      instances.back()->sheet = sheet;
      // The transform is a separate heap object, so this address stays valid when the vector grows
      // and moves its unique_ptrs.
      instances.back()->transform = transforms.back().get();
      pointers.push_back(instances.back().get());
    }
    light = static_cast<Light*>(Light::s_type->CreateInstance(0));
    light->SetLightTypeAsInt(LIGHT_POINT);
    light->SetRange(30.0f);
    // Above the grid and at its depth. The farthest grid position, (15, 0, 14), is about 18 away,
    // well within the range of 30.
    light->GetTransform().SetLocalPosition(Vector(0, 10, 14), TRANSFORM_POSITION);
    light->shadowMapIndex = 1;
  }
};

// Allocated once and never deleted, so no destructor of the world runs at program exit.
ShadowWorld& TheShadowWorld() {
  static ShadowWorld* world = new ShadowWorld();
  return *world;
}

// The light is set before Setup and Begin here, and the whole list goes through one RenderPointers
// call.
void BM_ShadowMapPath(benchmark::State& state) {
  ShadowWorld& w = TheShadowWorld();
  for (auto _ : state) {
    w.gfx->BeginScene();
    w.map->SetDirectionalLight(w.light, 0);
    w.map->Setup();
    w.map->Begin(RENDERPASS_OPAQUE);
    w.map->RenderPointers(w.pointers.data(), w.pointers.data() + w.pointers.size());
    w.map->End();
    w.gfx->EndScene();
  }
}
// Real time makes the library judge by the wall clock instead of the main thread's CPU time, so
// work or waits on other threads count too.
BENCHMARK(BM_ShadowMapPath)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Unlike the shadow map, the light is set after Begin, and each hull is handed over by its own
// call, so the cost of a thousand calls is part of the result.
void BM_ShadowVolumePath(benchmark::State& state) {
  ShadowWorld& w = TheShadowWorld();
  for (auto _ : state) {
    w.gfx->BeginScene();
    w.volume->Setup();
    w.volume->Begin(RENDERPASS_STENCIL_SHADOW_0);
    w.volume->SetDirectionalLight(w.light, 0);
    for (RenderInstance* hull : w.pointers) w.volume->RenderPointer(hull);
    w.volume->End();
    w.gfx->EndScene();
  }
}
BENCHMARK(BM_ShadowVolumePath)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bloom pass needs neither a light nor Setup: the list goes straight in between Begin and End.
void BM_BloomPath(benchmark::State& state) {
  ShadowWorld& w = TheShadowWorld();
  for (auto _ : state) {
    w.gfx->BeginScene();
    w.bloom->Begin(RENDERPASS_PLAIN);
    w.bloom->RenderPointers(w.pointers.data(), w.pointers.data() + w.pointers.size());
    w.bloom->End();
    w.gfx->EndScene();
  }
}
BENCHMARK(BM_BloomPath)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The common denominator of all three ratios. It keeps the BeginScene and EndScene pair, so the
// scene's own cost is on both sides.
void BM_PlainDrawMeshes(benchmark::State& state) {
  ShadowWorld& w = TheShadowWorld();
  for (auto _ : state) {
    w.gfx->BeginScene();
    for (RenderInstance* instance : w.pointers) {
      w.gfx->SetVertexShaderMatrix(0, instance->transform->world);
      w.gfx->DrawMesh(w.mesh);
    }
    w.gfx->EndScene();
  }
}
BENCHMARK(BM_PlainDrawMeshes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ShadowMapPath", "BM_PlainDrawMeshes"}, {"BM_ShadowVolumePath", "BM_PlainDrawMeshes"},
                 {"BM_BloomPath", "BM_PlainDrawMeshes"})
