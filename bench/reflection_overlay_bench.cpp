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
//
// Vertex-lit path: one frame of the simple pipe (Prepare: the query, the
// forward lights, the lists and their sorts; Render: the rows) over 1,000
// pivot nodes with one mesh instance each over 50 texture sheets, with the
// real effect table (the vertex-lit material effect at entry 3). The peer
// issues the same matrix uploads and Gfx::DrawMesh calls in a plain loop.
//
// Overlays: one view's auxiliary 3D pass over 10,000 3D sprites in
// view (Prepare: the frustum test, the squared eye distance and the far
// first sort of the 64 layers; Render: the two runs of layers around the
// geometry effects), each sprite drawing itself as its world matrix upload
// and a Gfx::DrawMesh of one triangle, on a recording-only device with
// recording off. The peer issues the same 10,000 uploads and draws in a
// plain loop; the ratio is what the pass costs on top of its draws.
#include <benchmark/benchmark.h>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/deferredbench.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/reflectionproxysource.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/simple3dra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/rendering/meshbuffer.h"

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
    frustumHeight = 90.0f;
    Start();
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
  world.MakeCurrent();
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

namespace {

// ---- Vertex-lit path -------------------------------------------------------

const int kVertexLitNodes = 1000;
const int kVertexLitSheets = 50;

struct VertexLitWorld : DeferredBenchWorld {
  Simple3DRA* simple = nullptr;

  VertexLitWorld() {
    StartRenderBench();
    RegisterRenderEffectCreators();
    Start();
    Simple3DRA::InstallGetter();
    simple = Simple3DRA::GetInstance();
    std::vector<Entity*> sheets;
    for (int k = 0; k < kVertexLitSheets; ++k) sheets.push_back(TextureSheet::s_type->CreateInstance(0));
    AddNodes(kVertexLitNodes, sheets);
  }
  void Frame() {
    gfx->BeginScene();
    simple->Prepare();
    simple->Render();
    gfx->EndScene();
  }
};

VertexLitWorld& TheVertexLitWorld() {
  static VertexLitWorld* world = new VertexLitWorld();
  return *world;
}

void BM_VertexLitFrame(benchmark::State& state) {
  VertexLitWorld& world = TheVertexLitWorld();
  world.MakeCurrent();
  for (auto _ : state) world.Frame();
  state.counters["records"] = static_cast<double>(world.simple->GetBucket(RENDERTYPE_STANDARD).Count());
}
BENCHMARK(BM_VertexLitFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_VertexLitPlainDraws(benchmark::State& state) {
  VertexLitWorld& world = TheVertexLitWorld();
  for (auto _ : state) world.DrawPlainly();
}
BENCHMARK(BM_VertexLitPlainDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

namespace {

const int kOverlaySprites = 10000;

// A 3D sprite that draws one triangle at its place.
class TriangleSprite : public Sprite {
public:
  explicit TriangleSprite(MeshBuffer* mesh) : Sprite(Sprite::s_type), m_mesh(mesh) {}
  void Draw() override {
    Gfx* gfx = Gfx::GetInstance();
    gfx->SetVertexShaderMatrix(0, GetWorldMatrix());
    gfx->DrawMesh(m_mesh);
  }

private:
  MeshBuffer* m_mesh;
};

struct OverlayWorld {
  OverlayWorld() {
    StartRenderBench();
    gfx = Gfx::GetInstance();
    MasterRA* master = CreateMasterRA(SHADOWMODE_MAPS, false);
    RenderView& view = master->GetView();
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 500.0f, 16.0f / 9.0f));
    view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 60.0f, 500.0f);
    mesh = DeferredBenchWorld::MakeTriangle();
    for (int i = 0; i < kOverlaySprites; ++i) {
      TriangleSprite* sprite = new TriangleSprite(mesh);
      sprite->Set3D(true);
      sprite->SetPriorityLayer(i % Sprite::kPriorityLayerCount);
      sprite->SetSpriteSize(Vector(1, 1, 0));
      // A block of 50 x 20 per 1,000, rows 1 m apart going away.
      sprite->GetTransform().SetLocalPosition(
          Vector(static_cast<float>(i % 50) * 0.5f - 12.5f, static_cast<float>((i / 50) % 20) * 0.5f - 5.0f,
                 20.0f + static_cast<float>((i * 7919) % 10000) * 0.01f),
          TRANSFORM_POSITION);
      sprites.push_back(sprite);
    }
    aux = Aux3DRA::GetInstance();
  }

  Gfx* gfx = nullptr;
  MeshBuffer* mesh = nullptr;
  Aux3DRA* aux = nullptr;
  std::vector<TriangleSprite*> sprites;
};

OverlayWorld& TheOverlayWorld() {
  static OverlayWorld* world = new OverlayWorld();
  return *world;
}

void BM_Aux3DRAPrepareRender(benchmark::State& state) {
  OverlayWorld& world = TheOverlayWorld();
  for (auto _ : state) {
    world.gfx->BeginScene();
    world.aux->Prepare();
    world.aux->Render();
    world.gfx->EndScene();
  }
  int collected = 0;
  for (int i = 0; i < Aux3DRA::kLayerCount; ++i) collected += world.aux->GetLayer(i).Count();
  state.counters["sprites"] = static_cast<double>(collected);
}
BENCHMARK(BM_Aux3DRAPrepareRender)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainSpriteDraws(benchmark::State& state) {
  OverlayWorld& world = TheOverlayWorld();
  for (auto _ : state) {
    world.gfx->BeginScene();
    for (TriangleSprite* sprite : world.sprites) sprite->Draw();
    world.gfx->EndScene();
  }
}
BENCHMARK(BM_PlainSpriteDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ReflectionPass", "BM_ReflectionPlainDraws"}, {"BM_VertexLitFrame", "BM_VertexLitPlainDraws"},
                 {"BM_Aux3DRAPrepareRender", "BM_PlainSpriteDraws"})
