/*
 * Sorts the 3D sprites into priority layers and draws them with the geometry effects, decals and
 * annotations, while lens flares have a call of their own. Prepare must run before Render in a
 * frame, since Render only walks the layers Prepare filled. The node list is scratch shared by
 * Render and DrawLensFlares, each of which clears it before use.
 */
#include "kernel/rendering/renderalgorithm/aux3dra.h"

#include <algorithm>
#include <new>

#include "kernel/rendering/decalsource.h"
#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderstatescope.h"
#include "libs/multithreading/occlusionculling.h"
#include "libs/toolbox/mathfunc.h"

namespace {

Aux3DRA* g_aux3DRA = nullptr;

bool Sprites3DOn() { return GetRenderOptionTruth("renderOptions_sprites3D", true); }

// Without a culling object, or with the option off, nothing counts as hidden.
bool OccludedSphere(const Vector4& sphere) {
  OcclusionCulling* culling = OcclusionCulling::GetInstance();
  return culling && GetRenderOptionTruth("renderOptions_occlusionCulling", true) && culling->TestSphere(sphere);
}

}  // namespace

Aux3DRA::Aux3DRA() : nodes(kMemoryCategory, ALLOCATOR_DEFAULT) {
  for (vec<Sprite*>& layer : layers) layer = vec<Sprite*>(kMemoryCategory, ALLOCATOR_DEFAULT);
}

Aux3DRA* Aux3DRA::GetInstance() {
  if (!g_aux3DRA) g_aux3DRA = new (std::nothrow) Aux3DRA();
  return g_aux3DRA;
}

void Aux3DRA::DestroyInstance() {
  delete g_aux3DRA;
  g_aux3DRA = nullptr;
}

void Aux3DRA::Prepare() {
  // Emptied even when there is no master algorithm, so the sprites of an earlier frame are not
  // drawn again.
  for (vec<Sprite*>& layer : layers) layer.Clear();
  MasterRA* master = MasterRA::GetInstance();
  if (master) {
    const RenderView& view = master->GetView();
    const Vector eye = view.eye.GetVector();
    for (Sprite* sprite : GetSpriteRegistry()) {
      if (!sprite->IsEnabled() || !sprite->IsVisible() || !sprite->Is3D()) continue;
      sprite->UpdateCameraDistance(eye);
      // Half the diagonal encloses the sprite at any turn: a size of 6 by 8 gives radius 5.
      const float radius = 0.5f * Sqrt(sprite->GetSpriteSize().LengthSquared());
      if (view.frustum.IntersectsSphere(Vector4(sprite->GetWorldPos(), radius)))
        layers[sprite->GetPriorityLayer()].PushBack(sprite);
    }
  }
  // The stable sort keeps registry order among sprites at equal distance, so they do not swap
  // places between frames.
  for (vec<Sprite*>& layer : layers)
    std::stable_sort(layer.begin(), layer.end(), [](const Sprite* a, const Sprite* b) {
      return a->GetCameraDistanceSquared() > b->GetCameraDistanceSquared();
    });
  if (AnnotationSource* annotations = GetAnnotationSource()) annotations->PrepareAnnotations();
}

void Aux3DRA::DrawLayers(int first, int end) {
  BeginSpritePass();
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (gfx && master) {
    gfx->GetFixedFunctionState().SetViewMatrix(master->GetView().viewMatrix);
    gfx->GetFixedFunctionState().SetProjectionMatrix(master->GetView().projection);
  }
  for (int i = first; i < end; ++i)
    for (Sprite* sprite : layers[i]) sprite->Draw();
}

void Aux3DRA::Render() {
  // Read once, so both halves of the layers are drawn or both are left out.
  const bool sprites = Sprites3DOn();
  if (sprites) DrawLayers(0, kSplitLayer);
  if (Gfx* gfx = Gfx::GetInstance()) gfx->ApplyStates(false);
  OverlayNodeSource* source = GetOverlayNodeSource();
  nodes.Clear();
  if (source) source->CollectGeometryEffects(nodes);
  for (OverlayNode* node : nodes)
    if (node->IsEnabled() && node->IsVisible()) node->Draw();
  if (DecalSource* decals = GetDecalSource()) decals->DrawDecals();
  if (sprites) DrawLayers(kSplitLayer, kLayerCount);
  if (AnnotationSource* annotations = GetAnnotationSource()) annotations->DrawAnnotations();
}

void Aux3DRA::DrawLensFlares() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  OverlayNodeSource* source = GetOverlayNodeSource();
  if (!gfx || !master || !source) return;
  RenderStateScope scope(*gfx);
  nodes.Clear();
  source->CollectLensFlares(nodes);
  const Frustum& frustum = master->GetView().frustum;
  for (OverlayNode* flare : nodes) {
    const Vector4 sphere = flare->GetSphere();
    // The view test comes first, so only flares inside the view reach the occlusion test.
    if (!frustum.IntersectsSphere(sphere) || OccludedSphere(sphere)) continue;
    if (flare->IsEnabled() && flare->IsVisible()) flare->Draw();
  }
}
