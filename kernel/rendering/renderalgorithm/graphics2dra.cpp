/*
 * Sorts the registry's 2D sprites into per-layer lists and draws them in two rounds. Prepare
 * rebuilds both sets of lists, and DrawPrePostLayers and Render only read them, so Prepare has to
 * run first in a frame. The lists hold plain sprite pointers, which must stay valid until Render
 * is done.
 */
#include "kernel/rendering/renderalgorithm/graphics2dra.h"

#include <new>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/renderstatescope.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/texturevisualizer.h"
#include "libs/adapter/dx9/gfx.h"

namespace {

Graphics2DRA* g_graphics2DRA = nullptr;

void DrawSpriteLayers(const vec<Sprite*>* layers) {
  BeginSpritePass();
  for (int i = 0; i < Graphics2DRA::kLayerCount; ++i)
    for (Sprite* sprite : layers[i]) sprite->Draw();
}

void DrawScene2D() {
  SceneServices* scene = GetCurrentScene();
  // Without a current scene, or with a root that is no SceneNode, nothing is drawn.
  if (SceneNode* root = scene ? CastToSceneNode(scene->GetSceneRoot()) : nullptr) root->DrawSystemInfo();
}

}  // namespace

Graphics2DRA::Graphics2DRA() {
  for (int i = 0; i < kLayerCount; ++i) {
    mainLayers[i] = vec<Sprite*>(kMemoryCategory, ALLOCATOR_DEFAULT);
    prePostLayers[i] = vec<Sprite*>(kMemoryCategory, ALLOCATOR_DEFAULT);
  }
}

Graphics2DRA* Graphics2DRA::GetInstance() {
  if (!g_graphics2DRA) g_graphics2DRA = new (std::nothrow) Graphics2DRA();
  return g_graphics2DRA;
}

void Graphics2DRA::DestroyInstance() {
  delete g_graphics2DRA;
  g_graphics2DRA = nullptr;
}

void Graphics2DRA::Prepare() {
  for (int i = 0; i < kLayerCount; ++i) {
    mainLayers[i].Clear();
    prePostLayers[i].Clear();
  }
  for (Sprite* sprite : GetSpriteRegistry()) {
    if (!sprite->IsEnabled() || !sprite->IsVisible() || sprite->Is3D()) continue;
    vec<Sprite*>* layers = sprite->GetUsePostProcessing() ? prePostLayers : mainLayers;
    // The layer indexes the array without a check, so it must lie between 0 and kLayerCount - 1.
    layers[sprite->GetPriorityLayer()].PushBack(sprite);
  }
}

void Graphics2DRA::DrawPrePostLayers() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  RenderStateScope scope(*gfx);
  DrawSpriteLayers(prePostLayers);
}

void Graphics2DRA::Render() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  RenderStateScope scope(*gfx);
  // A null target stands for the back buffer. It is set before the inner scope opens, so that the
  // state saved there already has it.
  gfx->GetPendingState().renderTargets[0] = nullptr;
  gfx->MarkDirty();
  {
    // Sprites restore the state on top of the stack: the back buffer.
    RenderStateScope onBackBuffer(*gfx);
    DrawSpriteLayers(mainLayers);
  }
  for (TextureVisualizer* visualizer : TextureVisualizer::GetAll())
    if (visualizer->IsEnabled()) visualizer->Draw();
  DrawScene2D();
}
