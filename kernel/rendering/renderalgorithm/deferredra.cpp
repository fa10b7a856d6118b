/*
 * Prepares and draws one frame of the deferred pipe. Prepare gathers candidates, lights and sorted
 * buckets; Render then turns those lists into passes in a fixed order: reflection, refraction and
 * shadow maps, depth, stencil shadows, bloom, light layers, material rows and particles. The
 * passes share the lists and the half-size viewport kept in the object, and look up their effects
 * by table index, testing each entry before use. State is saved and restored in pairs around
 * passes that change targets or viewport, and results are resolved into textures of the master
 * algorithm's target table.
 */
#include "kernel/rendering/renderalgorithm/deferredra.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/deferredrows.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderstatescope.h"
#include "kernel/rendering/rendereffect/regrass.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/toolbox/frustum.h"

namespace {

// Positions in the master algorithm's target table, so they must match the order in which that
// table is filled.
const int kDepthInfoTarget = 3;
const int kMainDepthTarget = 0;
const int kScaledDepthTarget = 1;
const int kLightBufferTargets[2] = {4, 5};
const int kStencilShadowTarget = 6;
const int kSceneCopyTarget = 10;
const int kBloomBlurTarget = 11;
const int kScaledBloomTarget = 15;
const int kSolidFillMode = 1;
// Stand in when the master algorithm has no effect values; DrawMaterialBloom applies them negated,
// as it does the set values.
const float kDefaultBloomSlopeBias = 1.0f;
const float kDefaultBloomDepthBias = 0.0001f;

DeferredRA* g_deferredRA = nullptr;

// The cast is unchecked, so the list may hold nothing but ParticleRI instances and nulls.
bool AnyRefractiveParticle(const vec<RenderInstance*>& instances) {
  for (RenderInstance* instance : instances)
    if (instance && IsRefractiveParticle(*static_cast<ParticleRI*>(instance))) return true;
  return false;
}

RenderPipe* GetDeferredPipe() { return DeferredRA::GetInstance(); }

}  // namespace

void DrawBucket(RenderEffect& effect, const vec<RenderRecord>& bucket) {
  effect.RenderRecords(bucket.begin(), bucket.end());
}

Entity* FirstTerrain() {
  const vec<TerrainNode*>& terrains = TerrainNode::GetAll();
  return terrains.Count() > 0 ? terrains[0] : nullptr;
}

// Leaves the effect inside its pass: the caller draws its bucket and must then call End.
void BeginMaterialRow(RenderEffect& effect, Entity* directional, int pass) {
  effect.Setup();
  effect.SetTerrain(FirstTerrain());
  effect.SetDirectionalLight(directional, 0);
  effect.Begin(pass);
}

// The light manager is null when its allocation fails, so the methods here test it before use.
DeferredRA::DeferredRA()
    : effectMain(EFFECT_DEFERRED_MAIN),
      effectWetSurface(EFFECT_DEFERRED_MAIN),
      effectTerrain(EFFECT_DEFERRED_MAIN),
      effectFalloff(EFFECT_DEFERRED_MAIN),
      lightManager(new (std::nothrow) DeferredLightManager()),
      scaledViewport{0, 0, 640, 480},
      passViewport{0, 0, 0, 0},
      needsReflection(0),
      hasWater(0),
      refractionLights(kMemoryCategory, ALLOCATOR_DEFAULT),
      refractionTerrain(kMemoryCategory, ALLOCATOR_DEFAULT),
      refractionColourTerrain(kMemoryCategory, ALLOCATOR_DEFAULT) {
  name = "Deferred";
}

// Made on first use; a failed allocation returns null and the next call tries again.
DeferredRA* DeferredRA::GetInstance() {
  if (!g_deferredRA) g_deferredRA = new (std::nothrow) DeferredRA();
  return g_deferredRA;
}

// Does not create the pipe, so it returns null before the first GetInstance and after
// DestroyInstance.
DeferredRA* DeferredRA::GetExisting() { return g_deferredRA; }

void DeferredRA::InstallGetter() { SetDeferredRAGetter(GetDeferredPipe); }

Str& DeferredRA::GetStatisticsText(Str& out) {
  if (lightManager) {
    lightManager->GetStatisticsText(out);
  } else {
    out = "";
  }
  return out;
}

void DeferredRA::Prepare() {
  MasterRA* master = MasterRA::GetInstance();
  // Dropped before anything else runs, so that no pointer to the last frame's lights or terrain is
  // kept.
  directionalLight = nullptr;
  lights.Clear();
  refractionLights.Clear();
  refractionTerrain.Clear();
  refractionBuckets.Clear();
  StartMainQuery();
  SetupOcclusion();
  ChooseReflectionPlane();
  StartReflectionQuery();
  if (Aux3DRA* aux = Aux3DRA::GetInstance()) aux->Prepare();
  CollectCandidates();
  StartCandidateOcclusion();
  StartLightOcclusion();
  CollectReflectionCandidates();
  BuildRenderListsNoLights();
  CollectReflectionCandidates();
  DecideReflection();
  if (needsReflection) BuildReflectionLists();
  // The light visibility must be complete before UpdateLights, because GatherLights is handed
  // lightVisible.
  WaitLightOcclusion();
  UpdateLights(master);
  SortStandardBucket(lists.buckets[RENDERTYPE_STANDARD]);
  SortByKindSheetMesh(lists.buckets[RENDERTYPE_FALLOFF]);
  SortByKindSheetMesh(lists.buckets[RENDERTYPE_WET_SURFACE]);
  // These three buckets are ordered far first, so that nearer surfaces blend over farther ones.
  SortByRenderOrderFarFirst(lists.buckets[RENDERTYPE_STANDARD_BLENDED]);
  SortByRenderOrderFarFirst(lists.buckets[RENDERTYPE_HAIR]);
  SortByRenderOrderFarFirst(lists.buckets[RENDERTYPE_SKYBOX]);
  UpdateParticleOccluders();
  // Without a master algorithm the distances are measured from the world origin.
  SortBloomList(lists.bloomList, master ? master->GetView().eye.GetVector() : Vector(0.0f, 0.0f, 0.0f));
  hasWater = lists.buckets[RENDERTYPE_WATER].Count() > 0 ? 1 : 0;
  // Render calls DrawRefraction on hasWater alone; with refraction off, the lists stay as they
  // were emptied above.
  if (hasWater && reflection.refractionOn && GetRenderOptionTruth("renderOptions_refractions", true))
    BuildRefractionLists();
}

// The main view's lights and, with a planar reflection, the reflected
// view's; the ambient colour and the directional light follow.
void DeferredRA::UpdateLights(MasterRA* master) {
  if (!lightManager) return;
  lightManager->Reset();
  vec<const Frustum*> views(kMemoryCategory, ALLOCATOR_DEFAULT);
  // The main view goes in first, because the draw methods read its lights at index 0.
  if (master) views.PushBack(&master->GetView().frustum);
  if (master && reflection.reflectionOn) views.PushBack(&reflection.reflectionFrustum);
  lightManager->GatherLights(views, &lightVisible);
  ambient = lightManager->GetAmbient();
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetAmbientColour(&ambient.x);
  directionalLight = lightManager->GetDirectionalLight();
}

DeferredRA::~DeferredRA() {
  ClearRefractionColourTerrain();
  delete lightManager;
}

void DeferredRA::DestroyInstance() {
  delete g_deferredRA;
  g_deferredRA = nullptr;
}

void DeferredRA::Render() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  // This level covers the passes that draw into other targets, so that the depth pass starts from
  // the state Render was called with.
  PushRenderState(*gfx);
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
  // The shadow, stencil and light passes read the light lists, so their sorting has to be finished
  // here.
  if (lightManager) lightManager->FinishLightSort();
  WaitForClothShadowJobs();
  if (needsReflection) DrawReflection();
  if (hasWater) DrawRefraction();
  RenderOptionsSource* options = GetRenderOptionsSource();
  const bool renderShadows = options ? options->GetRenderShadows() : true;
  // Shadow maps do not need the scene's depth and go first; stencil volumes are tested against it,
  // so they wait until DrawDepthInfo has run.
  if (renderShadows && master->GetShadowMode() == SHADOWMODE_MAPS) DrawShadowMaps();
  PopRenderState(*gfx);
  if (RenderEffect* depth = GetTableEffect(EFFECT_DEPTH)) depth->Setup();
  DrawDepthInfo();
  // Follows the depth pass, whose result it scales down, and precedes the stencil and bloom rows,
  // which draw with the half-size viewport it sets.
  if (master->UsesScaledBuffers()) CreateScaledZBuffer();
  if (renderShadows && master->GetShadowMode() == SHADOWMODE_STENCIL) DrawStencilShadows();
  DrawMaterialBloom();
  DrawLightLayers();
  DrawMaterialRows();
  DrawParticleRows();
  // The master algorithm resolves the main target next.
  gfx->RestoreRenderStates();
}

void DeferredRA::DrawCasterSet(Entity* light, const ShadowCasterSet& set) {
  RenderEffect* effect = GetTableEffect(EFFECT_SHADOW_MAP);
  if (!effect) return;
  effect->SetDirectionalLight(light, 0);
  effect->Setup();
  RenderInstance* const* items = set.items.begin();
  // alphaSplit divides the items: with 8 items and a split of 5, items 0 to 4 draw in the opaque
  // pass and 5 to 7 in the second. A split equal to the count leaves the second range empty.
  effect->Begin(RENDERPASS_OPAQUE);
  effect->RenderPointers(items, items + set.alphaSplit);
  effect->Begin(RENDERPASS_SHADOW_CASTERS_2);
  effect->RenderPointers(items + set.alphaSplit, set.items.end());
  effect->Begin(RENDERPASS_TERRAIN_OPAQUE);
  // Terrain nodes draw their own casting sectors; an effect that is no
  // terrain effect draws none.
  if (TerrainRenderEffect* terrainEffect = dynamic_cast<TerrainRenderEffect*>(effect))
    for (const ShadowCustomCaster& caster : set.customCasters) caster.node->RenderShadowMap(terrainEffect, caster.sectors);
  effect->End();
}

void DeferredRA::DrawShadowMaps() {
  Gfx* gfx = Gfx::GetInstance();
  if (!lightManager) return;
  const LightEntry& directional = lightManager->GetDirectionalEntry();
  // A light without casters is passed over entirely, so no shadow map pass runs for it.
  if (directional.casterSet && !directional.casterSet->IsEmpty()) {
    RenderEventScope event(*gfx, "Shadowmap directional");
    DrawCasterSet(directional.light, *directional.casterSet);
  }
  if (lightManager->GetViewLights(0).Count() == 0) return;
  int positional = 0;
  for (LightEntry* entry : lightManager->GetViewLights(0)) {
    if (!entry->casterSet || entry->casterSet->IsEmpty()) continue;
    // Numbers only the maps drawn: skipped lights leave no gap in the event names.
    const Str event = fstr("Shadowmap positional %d", positional++);
    RenderEventScope scope(*gfx, event.CStr());
    DrawCasterSet(entry->light, *entry->casterSet);
  }
}

void DeferredRA::DrawDepthInfo() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEffect* depth = GetTableEffect(EFFECT_DEPTH);
  if (!depth) return;
  RenderEventScope event(*gfx, "Depth info");
  // The blended, hair and sky buckets are left out, so their surfaces add nothing to this depth.
  DrawDepthLists(*depth, RENDERPASS_PLAIN, terrainBlocks, lists,
                 {RENDERTYPE_STANDARD, RENDERTYPE_FALLOFF, RENDERTYPE_WET_SURFACE, RENDERTYPE_WATER});
  gfx->ResolveToTexture(master->GetTarget(kDepthInfoTarget).texture, 0, nullptr, false);
  if (TextureBuffer* mainDepth = master->GetTarget(kMainDepthTarget).texture)
    gfx->ResolveToTexture(mainDepth, 0, nullptr, false);
  // Detail meshes and grass write their depth straight into the depth
  // information the rows above resolved; the target goes back afterwards.
  if (terrainBlocks.Count() == 0) return;
  // The detail depth pass is off unless its option is set, while grass depth is on by default.
  if (GetRenderOptionTruth("renderOptions_renderDetailMeshes", true) &&
      GetRenderOptionTruth("renderOptions_renderDetailZPass", false))
    DrawDecorationRow(EFFECT_DEFERRED_DETAIL, RENDERPASS_GRASS_DEPTH, false, true);
  if (GetRenderOptionTruth("renderOptions_renderGrass", true)) {
    RenderEventScope grass(*gfx, "Grass");
    DrawDecorationRow(EFFECT_DEFERRED_GRASS, RENDERPASS_GRASS_DEPTH, true, false);
  }
  gfx->RestoreRenderStates();
}

// Entry 14 is the depth effect.
void DeferredRA::DrawDepthLists(RenderEffect& depth, int pass, const vec<TerrainRecord*>& terrain,
                                const RenderBuckets& buckets, std::initializer_list<int> types) {
  // The cast to REDepth below is unchecked, so callers may pass only the effect of the depth
  // entry.
  depth.Begin(pass);
  for (TerrainRecord* record : terrain)
    static_cast<REDepth&>(depth).DrawTerrainDepth(record->node, record->visible.entries);
  for (int type : types) DrawBucket(depth, buckets.buckets[type]);
  depth.End();
}

void DeferredRA::CreateScaledZBuffer() {
  Gfx* gfx = Gfx::GetInstance();
  const GfxViewport* device = gfx->GetPendingState().viewport;
  // Integer halves: a screen of 1280 by 720 gives 640 by 360. A pending viewport is halved
  // together with its offset, so it keeps its relative place.
  if (device) {
    scaledViewport = {device->x / 2, device->y / 2, device->width / 2, device->height / 2};
  } else {
    scaledViewport = {0, 0, gfx->GetScreenWidth() / 2, gfx->GetScreenHeight() / 2};
  }
  RenderEffect* scale = GetTableEffect(EFFECT_SCALE_Z_BUFFER);
  // The viewport is set before this test, so later rows have it even without the scaling effect.
  if (!scale) return;
  RenderEventScope event(*gfx, "Create scaled ZBuffer");
  // Two levels are saved: this one holds the caller's state, the next the row's. Both must be
  // popped before leaving.
  PushRenderState(*gfx);
  // The state holds the address, not a copy, which is why the viewport is a member and not a
  // local.
  gfx->GetPendingState().viewport = &scaledViewport;
  gfx->MarkDirty();
  // The effect restores the row's state, viewport included.
  PushRenderState(*gfx);
  scale->Setup();
  scale->Begin(RENDERPASS_PLAIN);
  scale->End();
  PopRenderState(*gfx);
  PopRenderState(*gfx);
}

void DeferredRA::DrawStencilShadows() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEventScope event(*gfx, "Stencil shadows");
  PushRenderState(*gfx);
  // Relies on CreateScaledZBuffer having set scaledViewport earlier in the same Render.
  if (master->UsesScaledBuffers()) {
    gfx->GetPendingState().viewport = &scaledViewport;
    gfx->MarkDirty();
  }
  // The effect restores the row's state, viewport included.
  PushRenderState(*gfx);
  RenderEffect* volumes = GetTableEffect(EFFECT_SHADOW_VOLUME);
  if (volumes && lightManager) {
    volumes->Setup();
    {
      RenderEventScope layers(*gfx, "Stencil shadow layers");
      // Each light's shadow goes to the channel its entry names, one pass per channel. The pass
      // numbers are formed by addition, so the four stencil passes must be consecutive.
      for (int channel = 0; channel < 4; ++channel) {
        volumes->Begin(RENDERPASS_STENCIL_SHADOW_0 + channel);
        for (LightEntry* entry : lightManager->GetViewLights(0)) {
          if (entry->channel != channel || !entry->shadowVolumes || entry->shadowVolumes->count < 1) continue;
          volumes->SetDirectionalLight(entry->light, 0);
          for (int i = 0; i < entry->shadowVolumes->count; ++i) volumes->RenderPointer(entry->shadowVolumes->hulls[i]);
        }
        volumes->End();
      }
      // One resolve takes all four channels, after the last of them and before the blur.
      gfx->ResolveToTexture(master->GetTarget(kStencilShadowTarget).texture, 0, nullptr, false);
    }
    RenderEventScope blur(*gfx, "Stencil shadow blur");
    // An effect of another class leaves the shadow buffer unblurred.
    if (REShadowVolume* shadowVolume = dynamic_cast<REShadowVolume*>(volumes)) shadowVolume->BlurShadowBuffer();
  }
  PopRenderState(*gfx);
  PopRenderState(*gfx);
}

void DeferredRA::DrawMaterialBloom() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEffect* bloom = GetTableEffect(EFFECT_BLOOM);
  RenderEffect* particles = GetTableEffect(EFFECT_PARTICLES);
  const bool scaled = master->UsesScaledBuffers();
  // Entry 15 exists whenever scaled buffers are on, whatever the shadow mode.
  const RenderTargetEntry& target = master->GetTarget(scaled ? kScaledBloomTarget : kSceneCopyTarget);
  const bool bloomParticlesDrawn = bloomParticles.Count() > 0 && particles;
  const bool materialsBloom = lists.bloomList.Count() > 0 && bloom;
  // The fill mode sits in the top two bits: 0x40000000 shifted by 30 gives 1, solid. In other
  // modes bloom materials alone do not start the pass, while bloom particles still do.
  const int fillMode = static_cast<int>((gfx->GetPendingState().wordA >> 30) & 3);
  if ((bloomParticlesDrawn || (materialsBloom && fillMode == kSolidFillMode)) && target.surface) {
    RenderEventScope event(*gfx, "MaterialBloom");
    PushRenderState(*gfx);
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = target.surface;
    if (scaled) {
      // The half-size colour target is paired with the half-size depth, so that their pixels line
      // up.
      state.depthStencil = master->GetTarget(kScaledDepthTarget).surface;
      state.viewport = &scaledViewport;
      const GfxEffectValues* values = master->GetGfxEffect();
      // A negative bias pulls the geometry towards the eye, so surfaces drawn again at their own
      // depth can pass the test against the scaled copy.
      state.SetSlopeScaleDepthBias(values ? -values->bloomSlopeBias : -kDefaultBloomSlopeBias);
      state.SetDepthBias(values ? -values->bloomDepthBias : -kDefaultBloomDepthBias);
    }
    gfx->MarkDirty();
    // The effect restores the row's state, target included.
    PushRenderState(*gfx);
    {
      RenderEventScope particleEvent(*gfx, "Bloom Particles");
      if (bloom) {
        bloom->Setup();
        bloom->Begin(RENDERPASS_PLAIN);
        bloom->RenderPointers(lists.bloomList.begin(), lists.bloomList.end());
      }
      // Drawn before the bloom effect's End and into the same target, so that one resolve takes
      // both.
      if (particles && GetRenderOptionTruth("renderOptions_particleSystems", true))
        particles->RenderBloomParticles(bloomParticles.begin(), bloomParticles.end());
      if (bloom) bloom->End();
    }
    gfx->ResolveToTexture(target.texture, 0, nullptr, false);
    master->SetBloomDone(true);
    PopRenderState(*gfx);
    PopRenderState(*gfx);
  }
  PushRenderState(*gfx);
  // The blur runs outside the scaled set-up, so the viewport is reset and applied to the device
  // here.
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  if (bloomParticlesDrawn || materialsBloom) {
    RenderEventScope event(*gfx, "Bloom DownSampleBlur");
    const RenderTargetEntry& blurred = master->GetTarget(kBloomBlurTarget);
    RenderEffect::DownScaleAndBlur(target.texture, blurred.texture, blurred.surface);
  }
  PopRenderState(*gfx);
}

void DeferredRA::DrawLightLayers() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEffect* layers = GetTableEffect(EFFECT_LIGHT_LAYER);
  if (!layers) return;
  RenderEventScope event(*gfx, "Deferred render lights");
  layers->Begin(RENDERPASS_LIGHTS_MAIN);
  // Only the map mode selects source 0; stencil shadows and every other mode take 1.
  layers->SetShadowSource(master->GetShadowMode() == SHADOWMODE_MAPS ? 0 : 1);
  if (lightManager) RenderLightsBeyondNearPlaneFirst(*layers, lightManager->GetViewLights(0));
  layers->End();
  gfx->ResolveToTexture(master->GetTarget(kLightBufferTargets[0]).texture, 0, nullptr, false);
  gfx->ResolveToTexture(master->GetTarget(kLightBufferTargets[1]).texture, 1, nullptr, false);
}

void DeferredRA::RenderLightsBeyondNearPlaneFirst(RenderEffect& layers, const vec<LightEntry*>& entries) {
  // Two sweeps over the same list: entries with flags 0, 1, 1 are drawn third, first and second.
  // Within each group the order stays that of the list.
  for (int outside = 1; outside >= 0; --outside)
    for (LightEntry* entry : entries)
      if ((entry->outsideNearPlane != 0) == (outside != 0)) layers.RenderLight(*entry);
}

void DeferredRA::DrawMaterialRows() {
  // The solid rows come first and soft alpha last, because blending needs the finished surfaces
  // behind it.
  Gfx* gfx = Gfx::GetInstance();
  Entity* directional = directionalLight;
  if (RenderEffect* sky = GetTableEffect(EFFECT_SKY_BOX)) {
    RenderEventScope event(*gfx, "Sky boxes");
    sky->Begin(RENDERPASS_PLAIN);
    DrawBucket(*sky, lists.buckets[RENDERTYPE_SKYBOX]);
    sky->End();
  }
  DrawTerrainRow(effectTerrain, terrainBlocks, directional);
  if (RenderEffect* wet = GetTableEffect(effectWetSurface)) {
    RenderEventScope event(*gfx, "Deferred wet surface");
    BeginMaterialRow(*wet, directional, RENDERPASS_WET_SURFACES);
    DrawBucket(*wet, lists.buckets[RENDERTYPE_WET_SURFACE]);
    wet->End();
  }
  RenderEffect* water = GetTableEffect(EFFECT_WATER);
  // Of the buckets drawn here, only water is tested for content; the other rows set up their
  // effect even for an empty bucket.
  if (water && lists.buckets[RENDERTYPE_WATER].Count() > 0) {
    RenderEventScope event(*gfx, "Water surfaces");
    BeginMaterialRow(*water, directional, RENDERPASS_OPAQUE);
    DrawBucket(*water, lists.buckets[RENDERTYPE_WATER]);
    water->End();
  }
  if (RenderEffect* main = GetTableEffect(effectMain)) {
    RenderEventScope event(*gfx, "Deferred main hard alpha");
    BeginMaterialRow(*main, directional, RENDERPASS_OPAQUE);
    DrawBucket(*main, lists.buckets[RENDERTYPE_STANDARD]);
    main->End();
  }
  if (RenderEffect* falloff = GetTableEffect(effectFalloff)) {
    RenderEventScope event(*gfx, "Deferred main fall-off");
    BeginMaterialRow(*falloff, directional, RENDERPASS_OPAQUE);
    DrawBucket(*falloff, lists.buckets[RENDERTYPE_FALLOFF]);
    falloff->End();
  }
  if (terrainBlocks.Count() > 0 && GetRenderOptionTruth("renderOptions_renderGrass", true)) {
    RenderEventScope event(*gfx, "Grass");
    DrawDecorationRow(EFFECT_DEFERRED_GRASS, RENDERPASS_GRASS, true, false);
  }
  if (terrainBlocks.Count() > 0 && GetRenderOptionTruth("renderOptions_renderDetailMeshes", true)) {
    RenderEventScope event(*gfx, "Detail objects");
    DrawDecorationRow(EFFECT_DEFERRED_DETAIL, RENDERPASS_DETAIL, true, true);
  }
  if (RenderEffect* main = GetTableEffect(effectMain)) {
    RenderEventScope event(*gfx, "Deferred main soft alpha");
    // The hard-alpha effect is used again with the blended pass; only Setup precedes it, so this
    // row hands over no terrain or light.
    main->Setup();
    main->Begin(RENDERPASS_BLENDED);
    DrawBucket(*main, lists.buckets[RENDERTYPE_STANDARD_BLENDED]);
    main->End();
  }
}

// The terrain effect must be a terrain effect; an entry that is not draws
// no terrain.
void DeferredRA::DrawTerrainRow(int index, const vec<TerrainRecord*>& records, Entity* directional) {
  // A null entry casts to null as well, so one test covers missing and unsuitable effects.
  RETerrain* terrain = dynamic_cast<RETerrain*>(GetTableEffect(index));
  if (!terrain || records.Count() == 0) return;
  RenderEventScope event(*Gfx::GetInstance(), "Terrain");
  terrain->Setup();
  terrain->SetDirectionalLight(directional, 0);
  for (TerrainRecord* record : records) record->node->RenderDeferredTerrain(terrain, record->sectors);
  terrain->End();
}

// Grass (first pass of the terrain nodes) or detail meshes (second pass)
// of every terrain record, for the main view; a row without its effect, or
// whose entry is no grass effect, draws nothing.
void DeferredRA::DrawDecorationRow(int index, int pass, bool setup, bool detail) {
  REGrass* effect = dynamic_cast<REGrass*>(GetTableEffect(index));
  MasterRA* master = MasterRA::GetInstance();
  if (!effect || !master) return;
  const RenderView& view = master->GetView();
  effect->SetView({view.eye.GetVector(), view.viewDirection.GetVector(), view.frustum});
  // The detail depth row passes setup as false: the effect then gets only the view and the pass,
  // without a new Setup or light.
  if (setup) effect->Setup();
  effect->Begin(pass);
  if (setup) effect->SetDirectionalLight(directionalLight, 0);
  for (TerrainRecord* record : terrainBlocks) {
    if (detail)
      record->node->RenderGrassSecondPass(effect, record->sectors);
    else
      record->node->RenderGrass(effect, record->sectors);
  }
  effect->End();
}

void DeferredRA::DrawParticleRows() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEffect* particles = GetTableEffect(EFFECT_PARTICLES);
  // Runs even when particle systems are switched off, so the counters then do not show an earlier
  // frame.
  if (REParticles* counted = dynamic_cast<REParticles*>(particles)) counted->ResetCounters();
  const bool particleSystems = GetRenderOptionTruth("renderOptions_particleSystems", true);
  if (particles && particleSystems) {
    RenderEventScope event(*gfx, "Particles");
    particles->Setup();
    particles->SetDirectionalLight(directionalLight, 0);
    particles->Begin(RENDERPASS_PLAIN);
    particles->RenderParticles(particleInstances.begin(), particleInstances.end());
    particles->End();
  }
  Aux3DRA* aux = Aux3DRA::GetInstance();
  if (aux) {
    RenderEventScope event(*gfx, "Aux3DRA");
    aux->Render();
  }
  // The refractive particles sample the picture drawn so far: the main
  // target, whatever target the last row left bound. Nothing else reads
  // the copy, which is not made when none of them is drawn.
  gfx->RestoreRenderStates();
  // The scan stops at the first refractive particle and is skipped when particles are not drawn.
  if (particles && particleSystems && AnyRefractiveParticle(particleInstances))
    gfx->ResolveToTexture(master->GetTarget(kSceneCopyTarget).texture, 0, nullptr, false);
  if (particles && particleSystems) {
    RenderEventScope event(*gfx, "RefractiveParticles");
    particles->Setup();
    particles->Begin(RENDERPASS_REFRACTIVE_PARTICLES);
    // Both particle rows receive the same list; the pass given to Begin tells them apart.
    particles->RenderParticles(particleInstances.begin(), particleInstances.end());
    particles->End();
  }
  // Flares come last, on top of everything drawn before, refractive particles included.
  if (aux) {
    RenderEventScope event(*gfx, "LensFlares");
    aux->DrawLensFlares();
  }
}
