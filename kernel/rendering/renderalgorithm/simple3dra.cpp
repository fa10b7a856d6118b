/*
 * Draws a view in one forward pass, without a deferred stage. Prepare gathers the visible nodes,
 * picks the lights and ambient colour, and fills and sorts the buckets; Render then only reads
 * those lists, so it must follow Prepare for the same view. Sky boxes come first, then terrain,
 * opaque and blended materials, the auxiliary algorithm and finally particles. Each row takes its
 * effect from the effect table and is skipped when that entry is missing. One shared instance is
 * created on demand and handed out through an installed getter.
 */
#include "kernel/rendering/renderalgorithm/simple3dra.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/deferredrows.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderstatescope.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const Vector4 kDefaultAmbient(0.65f, 0.65f, 0.65f, 1.0f);

Simple3DRA* g_simple3DRA = nullptr;

RenderPipe* GetSimplePipe() { return Simple3DRA::GetInstance(); }

bool IsHardwareSkinned(const RenderRecord& record) {
  return record.instance && record.instance->kind == RENDERINSTANCE_SKINNED_HW;
}

// The address serves purely as a sort key that puts equal meshes side by side. A record without an
// instance yields 0 and so sorts ahead of the other unskinned records.
uintptr_t MeshOf(const RenderRecord& record) {
  return record.instance ? reinterpret_cast<uintptr_t>(record.instance->mesh) : 0;
}

uintptr_t SheetOf(const RenderRecord& record) {
  return record.instance ? reinterpret_cast<uintptr_t>(record.instance->sheet) : 0;
}

}  // namespace

// Records of different kinds are ordered by mesh and sheet like records of
// one kind: leaving them unordered would not be a strict weak order.
void SortSimpleBucket(vec<RenderRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const RenderRecord& a, const RenderRecord& b) {
    const bool skinnedA = IsHardwareSkinned(a), skinnedB = IsHardwareSkinned(b);
    // When just one of the two is hardware skinned, a goes first exactly if b is the skinned one,
    // so all other records precede the skinned ones whatever their mesh.
    if (skinnedA != skinnedB) return skinnedB;
    if (MeshOf(a) != MeshOf(b)) return MeshOf(a) < MeshOf(b);
    return SheetOf(a) < SheetOf(b);
  });
}

Simple3DRA::Simple3DRA() { name = "Simple"; }

Simple3DRA* Simple3DRA::GetInstance() {
  // A failed allocation leaves the pointer null, so callers can receive null and the next call
  // tries again.
  if (!g_simple3DRA) g_simple3DRA = new (std::nothrow) Simple3DRA();
  return g_simple3DRA;
}

void Simple3DRA::DestroyInstance() {
  delete g_simple3DRA;
  g_simple3DRA = nullptr;
}

void Simple3DRA::InstallGetter() { SetSimple3DRAGetter(GetSimplePipe); }

// The order matters: the light occlusion jobs must be started before GatherForwardLights waits for
// them, and the light list must be filled before BuildRenderLists matches mesh instances against
// it.
void Simple3DRA::Prepare() {
  Aux3DRA* aux = Aux3DRA::GetInstance();
  directionalLight = nullptr;
  StartMainQuery();
  SetupOcclusion();
  if (aux) aux->Prepare();
  CollectCandidates();
  StartCandidateOcclusion();
  StartLightOcclusion();
  GatherForwardLights();
  BuildRenderLists();
  // With the default ambient, GatherForwardLights does not wait for the light jobs, so they are
  // joined here; otherwise this wait has already happened this frame.
  WaitLightOcclusion();
  SortSimpleBucket(lists.buckets[RENDERTYPE_STANDARD]);
  SortSimpleBucket(lists.buckets[RENDERTYPE_STANDARD_BLENDED]);
  SortByRenderOrderFarFirst(lists.buckets[RENDERTYPE_SKYBOX]);
  if (aux) aux->Prepare();
}

void Simple3DRA::GatherForwardLights() {
  lights.Clear();
  ambient = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
  MasterRA* master = MasterRA::GetInstance();
  RenderOptionsSource* options = GetRenderOptionsSource();
  const vec<Light*>& all = GetLightList();
  // The default ambient goes with an empty light list. Testing master here also guards its use in
  // the other branch.
  if ((options && options->GetOverrideLights()) || all.Count() == 1 || !master) {
    ambient = kDefaultAmbient;
  } else {
    // The occlusion jobs write the visibility bytes: read them only once
    // they are done.
    WaitLightOcclusion();
    const RenderView& view = master->GetView();
    const Vector eye = view.eye.GetVector();
    for (int j = 0; j < all.Count(); ++j) {
      Light* light = all[j];
      if (light->IsDisabled() || !light->IsVisible() || light->IsBeyondDistFadeEnd(eye)) continue;
      const int type = light->GetLightType();
      if (type == LIGHT_AMBIENT) {
        // Ambient lights add up: red 0.2 at brightness 1 and red 0.1 at brightness 2 give 0.4.
        ambient += light->GetColor() * light->m_brightness;
      } else if (type != LIGHT_DIRECTIONAL) {
        // Visibility bytes are matched by position in the light list. A light past their end, say
        // index 4 with four bytes, counts as unoccluded and is left to the frustum test.
        const bool visible = j >= lightVisible.Count() || lightVisible[j] != 0;
        if (visible && view.frustum.IntersectsSphere(light->GetBoundingSphere())) lights.PushBack(light);
      }
    }
  }
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetAmbientColour(&ambient.x);
}

void Simple3DRA::Render() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  MeshBuffer::FinishPendingSkinJobs();
  if (RenderEffect* sky = GetTableEffect(EFFECT_SKY_BOX)) {
    RenderEventScope event(*gfx, "Sky boxes");
    sky->Begin(RENDERPASS_PLAIN);
    DrawBucket(*sky, lists.buckets[RENDERTYPE_SKYBOX]);
    sky->End();
  }
  DrawTerrainRow();
  DrawMaterialRows();
  if (Aux3DRA* aux = Aux3DRA::GetInstance()) {
    RenderEventScope event(*gfx, "Aux3DRA");
    aux->Render();
  }
  DrawParticleRow();
  // The master algorithm resolves the main target next.
  gfx->RestoreRenderStates();
}

// The terrain effect must be a terrain effect; an entry that is not draws
// no terrain.
void Simple3DRA::DrawTerrainRow() {
  RETerrain* terrain = dynamic_cast<RETerrain*>(GetTableEffect(EFFECT_SIMPLE_TERRAIN));
  if (!terrain) return;
  terrain->Setup();
  terrain->SetDirectionalLight(directionalLight, 0);
  for (TerrainRecord* record : terrainBlocks) record->node->RenderDeferredTerrain(terrain, record->sectors);
  terrain->End();
}

void Simple3DRA::DrawMaterialRows() {
  RenderEffect* effect = GetTableEffect(EFFECT_VERTEX_LIGHT);
  if (!effect) return;
  effect->Setup();
  effect->SetDirectionalLight(directionalLight, 0);
  effect->Begin(RENDERPASS_OPAQUE);
  for (int type : {RENDERTYPE_STANDARD, RENDERTYPE_FALLOFF, RENDERTYPE_HAIR}) DrawBucket(*effect, lists.buckets[type]);
  // Blended records are drawn after the opaque ones so that they mix with what is already in the
  // target.
  effect->Begin(RENDERPASS_BLENDED);
  DrawBucket(*effect, lists.buckets[RENDERTYPE_STANDARD_BLENDED]);
  effect->End();
}

void Simple3DRA::DrawParticleRow() {
  RenderEffect* particles = GetTableEffect(EFFECT_PARTICLES);
  if (!particles || !GetRenderOptionTruth("renderOptions_particleSystems", true)) return;
  // The device is dereferenced unchecked, relying on Render having returned early when there is
  // none.
  RenderEventScope event(*Gfx::GetInstance(), "Particles");
  particles->Setup();
  particles->Begin(RENDERPASS_PLAIN);
  particles->RenderParticles(particleInstances.begin(), particleInstances.end());
  particles->End();
}
