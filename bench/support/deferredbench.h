#pragma once
// The deferred pipe's benchmark world: a master render algorithm whose view
// looks down +z with every node in view and within its view distance, the
// pipe, a scene, one triangle mesh, and pivot nodes in a 16 x 8 block per
// 128, 14 m ahead and on, each with one mesh instance of the triangle.
#include <vector>

#include "bench/support/renderbench.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"

// A main effect's stand-in: each record's world matrix, then its mesh.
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

inline RenderEffect* CreateDrawRecordsEffect() { return new DrawRecordsEffect(); }

struct DeferredBenchWorld {
  Gfx* gfx = nullptr;
  MeshBuffer* mesh = nullptr;
  DeferredRA* pipe = nullptr;
  SceneNode* scene = nullptr;
  std::vector<PivotNode*> nodes;

  // After StartRenderBench and the effect creators the benchmark wants.
  void Start() {
    gfx = Gfx::GetInstance();
    RenderEffectManager::StaticInitialize();
    DeferredRA::InstallGetter();
    CreateMasterRA(SHADOWMODE_MAPS, false);
    pipe = DeferredRA::GetInstance();
    scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
    MakeCurrent();
    mesh = MakeTriangle();
  }

  // Several worlds in one program share the master algorithm: each
  // benchmark makes its own scene the current one (the one the queries
  // search) and sets its view before it runs.
  void MakeCurrent() {
    SetCurrentScene(scene);
    RenderView& view = MasterRA::GetInstance()->GetView();
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 500.0f, 16.0f / 9.0f));
    view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, frustumHeight, 500.0f);
  }

  // The view frustum's height in degrees.
  float frustumHeight = 60.0f;

  static MeshBuffer* MakeTriangle() {
    MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    for (int v = 0; v < 3; ++v)
      geometry.SetVertex(v, Vector4(static_cast<float>(v & 1), static_cast<float>(v >> 1), 0, 1), Vector4(0, 0, 1, 0), 0, 0);
    for (int i = 0; i < 3; ++i) geometry.SetIndex(i, static_cast<uint16_t>(i));
    return new MeshBuffer(0, geometry, 0);
  }

  // Node i takes sheet i modulo the sheets' count.
  void AddNodes(int count, const std::vector<Entity*>& sheets) {
    const AABB box(Vector4(-0.5f, -0.5f, -0.5f, 0.0f), Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    for (int i = 0; i < count; ++i) {
      PivotNode* node = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
      node->SetParent(scene);
      node->GetTransform().SetLocalPosition(
          Vector(static_cast<float>(i % 16) - 8.0f, static_cast<float>((i / 16) % 8) - 4.0f,
                 14.0f + static_cast<float>(i / 128)),
          TRANSFORM_POSITION);
      RenderInstanceSet* set = new RenderInstanceSet(node);
      MeshRI* instance = new MeshRI(mesh, 0, 0);
      instance->sheet = sheets[static_cast<size_t>(i) % sheets.size()];
      set->AddRenderInstance(instance);
      set->SetWorldMatrix(&node->GetTransform());
      node->SetRenderInstances(set);
      node->SetModelSpaceAABB(box);
      nodes.push_back(node);
    }
  }

  // The peer of every deferred benchmark: each node's matrix upload and
  // Gfx::DrawMesh in a plain loop, in one scene.
  void DrawPlainly() {
    gfx->BeginScene();
    for (PivotNode* node : nodes) {
      gfx->SetVertexShaderMatrix(0, node->GetTransform().world);
      gfx->DrawMesh(mesh);
    }
    gfx->EndScene();
  }
};
