/*
 * Sets up and tears down a small rendering scene whose results can be read back pixel by pixel.
 * SetUp builds the device, master algorithm, view and target in that order and writes the target
 * into the bottom render-state record, which ClearTarget then restores and clears. Entities
 * without a node parent are kept in roots, and TearDown deletes them before the services and types
 * they rely on.
 */
#include "tests/kernel/rendering/effectoverlayfixture.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/effects/effectnodes.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/script.h"
#include "libs/multithreading/scheduler.h"

void EffectOverlayTest::SetUp() {
  RenderingTest::SetUp();
  ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
  scripts.reset(new ScriptKit());
  RegisterSceneGraphTypes();
  RegisterEffectNodeTypes();
  frame.reset(new FakeSceneFrame());
  CreateDevice(kSize, kSize);
  master = CreateMasterRA(SHADOWMODE_NONE, false);
  ASSERT_NE(nullptr, master);
  RenderView& view = master->GetView();
  view.SetView(Matrix44::Identity());
  view.SetProjection(MatrixPerspectiveFovLH(90.0f, 0.5f, 100.0f, 1.0f));
  view.eye = Vector4(0, 0, 0, 1);
  view.viewDirection = Vector4(0, 0, 1, 0);
  view.nearClip = 0.5f;
  view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 100.0f);
  // The screen of the tests: a square target with its own depth, bound by
  // the bottom render-state record every restore starts from.
  target = gfx->CreateTexture(0, kSize, kSize, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  target->RecreateDeviceTexture();
  ASSERT_NE(nullptr, target->GetSurface());
  depth = gfx->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8);
  // Tests may restore states at any time, so the target goes into the record itself; a plain bind
  // would be lost at the next restore.
  GfxRenderState& base = gfx->GetStateStack()[0];
  base.renderTargets[0] = target->GetSurface();
  base.depthStencil = depth;
  // Render-buffer pixels are square.
  gfx->SetScreenAspectRatio(static_cast<float>(gfx->GetResolutionWidth()) / gfx->GetResolutionHeight());
  // The kit moves the folder roots: the device's shaders compile first.
  if (Draws()) CompileShaders();
  textures.reset(new TextureAssetKit());
}

void EffectOverlayTest::TearDown() {
  // Newest first, so an entity goes before the older ones it may refer to.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) DeleteEntity(*it);
  roots.clear();
  Aux3DRA::DestroyInstance();
  textures.reset();
  if (gfx) {
    // The record must let go of both surfaces, and the restore must follow, before they are
    // deleted below.
    GfxRenderState& base = gfx->GetStateStack()[0];
    base.renderTargets[0] = nullptr;
    base.depthStencil = nullptr;
    gfx->RestoreRenderStates();
  }
  delete target;
  delete depth;
  RenderingTest::TearDown();
  frame.reset();
  ShutdownScripts();
  UnregisterEffectNodeTypes();
  UnregisterCollisionVolumeNodeTypes();
  UnregisterSceneGraphTypes();
  scripts.reset();
  Scheduler::GetInstance()->Stop();
}

// Returns null for an unknown name or a type that is not an entity type. A parent only takes
// effect if the new entity is a node; otherwise the entity becomes a root and the fixture deletes
// it.
Entity* EffectOverlayTest::MakeEntity(const char* typeName, Node* parent) {
  DataType* type = ResolveDataType(typeName);
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(type)->CreateInstance(0);
  Node* node = CastToNodeClass(entity);
  if (parent && node) node->SetParent(parent);
  else roots.push_back(entity);
  return entity;
}

Texture* EffectOverlayTest::LoadTexture(const char* path, uint32_t (*argb)(int x, int y)) {
  TextureAssetRecipe recipe;
  recipe.path = path;
  recipe.width = recipe.height = 4;
  recipe.alpha = true;
  recipe.colour = argb;
  return textures->Load(recipe);
}

void EffectOverlayTest::ClearTarget() {
  gfx->RestoreRenderStates();
  // The restored states have to reach the device before the clear, which acts on the target bound
  // there.
  gfx->ApplyStates(false);
  const float black[4] = {0, 0, 0, 0};
  gfx->Clear(black, 7);
}


// Direct3D 9 draws between BeginScene and EndScene, so the scene is closed for the present and
// reopened at once for the test's next draws.
void EffectOverlayTest::EndFrame() {
  gfx->GetDevice()->EndScene();
  gfx->CallShowFrameCallback();
  gfx->GetDevice()->BeginScene();
}
