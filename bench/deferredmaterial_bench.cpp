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
#include "bench/support/renderbench.h"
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

struct MaterialWorld {
  Gfx* gfx = nullptr;
  MeshBuffer* mesh = nullptr;
  MeshBuffer* volume = nullptr;
  DeferredRA* pipe = nullptr;
  std::vector<PivotNode*> nodes;

  MaterialWorld() {
    gfx = StartRenderBench();
    RegisterRenderEffectCreators();
    RenderEffectManager::StaticInitialize();
    DeferredRA::InstallGetter();
    MasterRA* master = CreateMasterRA(SHADOWMODE_MAPS, false);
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
    // The light volume stands in for the unit sphere model: a draw is a draw.
    volume = new MeshBuffer(0, geometry, 0);
    SetLightVolumeMesh(LIGHTVOLUME_SPHERE, volume);
    std::vector<Entity*> sheets;
    for (int s = 0; s < kMaterialSheets; ++s) sheets.push_back(TextureSheet::s_type->CreateInstance(0));
    const AABB box(Vector4(-0.5f, -0.5f, -0.5f, 0.0f), Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    for (int i = 0; i < kMaterialNodes; ++i) {
      PivotNode* node = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
      node->SetParent(scene);
      node->GetTransform().SetLocalPosition(
          Vector(static_cast<float>(i % 16) - 8.0f, static_cast<float>((i / 16) % 8) - 4.0f,
                 14.0f + static_cast<float>(i / 128)),
          TRANSFORM_POSITION);
      RenderInstanceSet* set = new RenderInstanceSet(node);
      MeshRI* instance = new MeshRI(mesh, 0, 0);
      instance->sheet = sheets[static_cast<size_t>(i % kMaterialSheets)];
      set->AddRenderInstance(instance);
      set->SetWorldMatrix(&node->GetTransform());
      node->SetRenderInstances(set);
      node->SetModelSpaceAABB(box);
      nodes.push_back(node);
    }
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
  for (auto _ : state) {
    world.gfx->BeginScene();
    for (PivotNode* node : world.nodes) {
      world.gfx->SetVertexShaderMatrix(0, node->GetTransform().world);
      world.gfx->DrawMesh(world.mesh);
    }
    world.gfx->EndScene();
  }
}
BENCHMARK(BM_PlainDrawMeshCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_DeferredMaterialFrame", "BM_PlainDrawMeshCalls"})
