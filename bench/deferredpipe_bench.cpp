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
#include "bench/support/renderbench.h"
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

// The main effect's stand-in: each record's world matrix, then its mesh.
class DrawRecordsEffect : public RenderEffect {
public:
  void Begin(int) override {}
  void End() override {}
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override {
    Gfx* gfx = Gfx::GetInstance();
    for (const ::RenderRecord* record = first; record != last; ++record) {
      gfx->SetVertexShaderMatrix(0, record->instance->transform->world);
      gfx->DrawMesh(record->instance->mesh);
    }
  }
};

RenderEffect* CreateDrawRecordsEffect() { return new DrawRecordsEffect(); }

struct PipeWorld {
  Gfx* gfx = nullptr;
  MeshBuffer* mesh = nullptr;
  DeferredRA* pipe = nullptr;
  std::vector<PivotNode*> nodes;

  PipeWorld() {
    gfx = StartRenderBench();
    RenderEffectManager::SetCreator(DeferredRA::EFFECT_DEFERRED_MAIN, CreateDrawRecordsEffect);
    RenderEffectManager::StaticInitialize();
    DeferredRA::InstallGetter();
    MasterRA* master = CreateMasterRA(SHADOWMODE_MAPS, false);
    // Every node in view and within its view distance.
    RenderView& view = master->GetView();
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 500.0f, 16.0f / 9.0f));
    view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 60.0f, 500.0f);
    pipe = DeferredRA::GetInstance();
    SceneNode* scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
    MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    for (int v = 0; v < 3; ++v)
      geometry.SetVertex(v, Vector4(static_cast<float>(v & 1), static_cast<float>(v >> 1), 0, 1), Vector4(0, 0, 1, 0), 0, 0);
    for (int i = 0; i < 3; ++i) geometry.SetIndex(i, static_cast<uint16_t>(i));
    mesh = new MeshBuffer(0, geometry, 0);
    Entity* sheet = TextureSheet::s_type->CreateInstance(0);
    const AABB box(Vector4(-0.5f, -0.5f, -0.5f, 0.0f), Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    for (int i = 0; i < kPipeNodes; ++i) {
      PivotNode* node = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
      node->SetParent(scene);
      node->GetTransform().SetLocalPosition(
          Vector(static_cast<float>(i % 16) - 8.0f, static_cast<float>((i / 16) % 8) - 4.0f,
                 14.0f + static_cast<float>(i / 128)),
          TRANSFORM_POSITION);
      RenderInstanceSet* set = new RenderInstanceSet(node);
      MeshRI* instance = new MeshRI(mesh, 0, 0);
      instance->sheet = sheet;
      set->AddRenderInstance(instance);
      set->SetWorldMatrix(&node->GetTransform());
      node->SetRenderInstances(set);
      node->SetModelSpaceAABB(box);
      nodes.push_back(node);
    }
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
  for (auto _ : state) {
    world.gfx->BeginScene();
    for (PivotNode* node : world.nodes) {
      world.gfx->SetVertexShaderMatrix(0, node->GetTransform().world);
      world.gfx->DrawMesh(world.mesh);
    }
    world.gfx->EndScene();
  }
}
BENCHMARK(BM_PlainDrawMeshes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_DeferredPrepareRender", "BM_PlainDrawMeshes"})
