// The overlay part: one view's auxiliary 3D pass over 10,000 3D sprites in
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
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/rendering/meshbuffer.h"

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
      sprite->SetSpriteSize(1.0f, 1.0f);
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

BENCH_RATIO_MAIN({"BM_Aux3DRAPrepareRender", "BM_PlainSpriteDraws"})
