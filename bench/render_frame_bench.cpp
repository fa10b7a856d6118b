// One view through the master render algorithm: Prepare and Render with a
// stand-in pipe that lists 1,000 mesh render instances of a set and draws
// each (its world matrix to the vertex shader, then Gfx::DrawMesh), on a
// recording-only device with recording off. The peer issues the same 1,000
// matrix uploads and Gfx::DrawMesh calls in a plain loop; the ratio is what
// the master algorithm's frame (events, waits, resolve, post-processing
// frame, debug pass) and the instance walk cost on top.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kRenderInstances = 1000;

// Draws every instance of its set.
class InstancePipe : public RenderPipe {
public:
  void Prepare() override {
    m_list.clear();
    for (int i = 0; i < set->GetInstanceCount(); ++i) m_list.push_back(set->GetInstance(i));
  }
  void Render() override {
    Gfx* gfx = Gfx::GetInstance();
    for (RenderInstance* instance : m_list) {
      gfx->SetVertexShaderMatrix(0, instance->transform->world);
      gfx->DrawMesh(instance->mesh);
    }
  }
  RenderInstanceSet* set = nullptr;

private:
  std::vector<RenderInstance*> m_list;
};

InstancePipe g_instancePipe;
RenderPipe* GetInstancePipe() { return &g_instancePipe; }

struct RenderWorld {
  RenderWorld() {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    setenv("VELMAR_GFX", "record", 1);
    gfx = CreateGfx(640, 360, 640, 360, 0);
    D3D9Recorder::Get().SetEnabled(false);
    SetRenderPipeGetters(GetInstancePipe, GetInstancePipe);
    CreateMasterRA(SHADOWMODE_STENCIL, true);
    MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    for (int v = 0; v < 3; ++v)
      geometry.SetVertex(v, Vector4(static_cast<float>(v & 1), static_cast<float>(v >> 1), 0, 1), Vector4(0, 0, 1, 0), 0, 0);
    for (int i = 0; i < 3; ++i) geometry.SetIndex(i, static_cast<uint16_t>(i));
    mesh = new MeshBuffer(0, geometry, 0);
    transforms.resize(kRenderInstances);
    for (int i = 0; i < kRenderInstances; ++i) {
      transforms[i].world.MakeTranslation(static_cast<float>(i), 0.0f, 0.0f);
      MeshRI* instance = new MeshRI(mesh, 0, 0);
      instance->transform = &transforms[i];
      set.AddRenderInstance(instance);
    }
    g_instancePipe.set = &set;
  }
  Gfx* gfx;
  MeshBuffer* mesh;
  std::vector<PivotTransform> transforms;
  RenderInstanceSet set;
};

RenderWorld& World() {
  static RenderWorld* world = new RenderWorld();
  return *world;
}

void BM_MasterPrepareRender(benchmark::State& state) {
  RenderWorld& world = World();
  MasterRA* master = MasterRA::GetInstance();
  for (auto _ : state) {
    world.gfx->BeginScene();
    master->Prepare();
    master->Render();
    world.gfx->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * kRenderInstances);
}

void BM_PlainDrawMeshLoop(benchmark::State& state) {
  RenderWorld& world = World();
  for (auto _ : state) {
    world.gfx->BeginScene();
    for (const PivotTransform& transform : world.transforms) {
      world.gfx->SetVertexShaderMatrix(0, transform.world);
      world.gfx->DrawMesh(world.mesh);
    }
    world.gfx->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * kRenderInstances);
}

}  // namespace

BENCHMARK(BM_MasterPrepareRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDrawMeshLoop)->Unit(benchmark::kMicrosecond);

BENCH_RATIO_MAIN({"BM_MasterPrepareRender", "BM_PlainDrawMeshLoop"})
