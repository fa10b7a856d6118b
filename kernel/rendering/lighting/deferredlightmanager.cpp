/*
 * Turns the scene's light list into per-frame lighting data: positional lights are filtered,
 * linked to the views they reach, numbered and written to the tables, while a job sorts them into
 * layers. GatherLights drives this and appends to its lists, so Reset has to run before the next
 * gather. Entries are ordered and numbered before the job and the tables read them. Layer results
 * reach the entries only in FinishLightSort. Shadow work for view 0 runs in the same gather, as
 * stencil hulls or as map assignments depending on the shadow mode. Entries, hull lists and caster
 * buffers are borrowed from pools and must be given back.
 */
#include "kernel/rendering/lighting/deferredlightmanager.h"

#include <algorithm>
#include <cstring>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/shadowsetup.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scene.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/multithreading/occlusionculling.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/halffloat.h"
#include "libs/multithreading/particlejobs.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/mathfunc.h"

namespace {

// Stands in for the gathered ambient when lights are overridden or the scene holds exactly one
// light.
const Vector4 kOverrideAmbient(0.65f, 0.65f, 0.65f, 1.0f);
// Stencil shadows reach this far beyond a light's radius without a GFX effect.
const float kDefaultShadowMaxRange = 25.0f;
// Box lights shine along their z axis as from a far point behind them.
const float kBoxLightBackOffset = 1000.0f;

// Row 2 of the world matrix is the light's z axis. A box light at the origin facing (0, 0, 1) is
// stored at (0, 0, -1000), so directions from the stored point to the lit surfaces are nearly
// parallel.
Vector LightTablePosition(const Light* light) {
  const Vector position = light->GetWorldPos();
  if (light->GetLightType() != LIGHT_BOX) return position;
  const Matrix44& world = light->GetWorldMatrix();
  return position - Vector(world.At(2, 0), world.At(2, 1), world.At(2, 2)) * kBoxLightBackOffset;
}

// Fills one 16-bit float texel, so texel must point at 8 writable bytes.
void WriteHalfTexel(uint8_t* texel, float x, float y, float z, float w) {
  uint16_t* halves = reinterpret_cast<uint16_t*>(texel);
  FloatToHalf(&halves[0], x);
  FloatToHalf(&halves[1], y);
  FloatToHalf(&halves[2], z);
  FloatToHalf(&halves[3], w);
}

// One colour channel of the colour table: clamped, so a bright light does
// not spill into the neighbouring channel.
uint32_t ColorTableChannel(float value) {
  // Truncates instead of rounding: 0.5 gives 127.5 and is stored as 127. The negated test below
  // also sends NaN to 0, which would otherwise reach the integer cast.
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

float DistanceBetween(const Vector& a, const Vector& b) { return Sqrt((a - b).LengthSquared()); }

}  // namespace

// A function-local static is built on the first call, so using the pool does not depend on the
// order in which source files initialise their globals.
ItemPool<LightEntry>& GetLightEntryPool() {
  static ItemPool<LightEntry> pool(DeferredLightManager::kMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}

ItemPool<ShadowVolumeList>& GetShadowVolumeListPool() {
  static ItemPool<ShadowVolumeList> pool(DeferredLightManager::kMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}

ItemPool<ShadowCasterBuffer>& GetShadowCasterBufferPool() {
  static ItemPool<ShadowCasterBuffer> pool(DeferredLightManager::kMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}

ShadowCustomCaster::ShadowCustomCaster()
    : node(nullptr), sectors(DeferredLightManager::kMemoryCategory, ALLOCATOR_DEFAULT) {}

ShadowCasterSet::ShadowCasterSet()
    : items(DeferredLightManager::kMemoryCategory, ALLOCATOR_DEFAULT),
      alphaSplit(0),
      customCasters(DeferredLightManager::kMemoryCategory, ALLOCATOR_DEFAULT) {}

// Drops the pointers without deleting what they point to. alphaSplit goes back to 0 with them,
// since an old split would lie beyond the end of the emptied list.
void ShadowCasterSet::Clear() {
  items.Clear();
  customCasters.Clear();
  alphaSplit = 0;
}

// Overwrites the pointers without releasing anything, so it suits a fresh entry. An entry that may
// own lists has to go through Reset.
void LightEntry::Init() {
  light = nullptr;
  index = -1;
  channel = -1;
  outsideNearPlane = 0;
  fade = 1.0f;
  stencilShadows = 0;
  queryIndex = -1;
  casterSet = nullptr;
  shadowVolumes = nullptr;
  casterBuffer = nullptr;
}

// Hull lists and caster buffers go back to their pools, while the caster set is deleted because
// AssignShadowMaps makes it with new. The closing Init nulls the pointers, so a second Reset
// cannot give anything back twice.
void LightEntry::Reset() {
  if (shadowVolumes) GetShadowVolumeListPool().Return(shadowVolumes);
  if (casterBuffer) GetShadowCasterBufferPool().Return(casterBuffer);
  if (casterSet) {
    casterSet->Clear();
    delete casterSet;
  }
  Init();
}

// The hull list is borrowed only when the first hull arrives, so lights without visible shadow
// hulls take none from the pool. If the pool has none to give, or the list is full, the hull is
// dropped silently.
void LightEntry::AddShadowVolume(RenderInstance* hull) {
  if (!shadowVolumes) {
    shadowVolumes = GetShadowVolumeListPool().Get();
    if (!shadowVolumes) return;
    // A pooled list may still carry the count of its last user.
    shadowVolumes->count = 0;
  }
  if (shadowVolumes->count < ShadowVolumeList::kCapacity) shadowVolumes->hulls[shadowVolumes->count++] = hull;
}

DeferredLightManager::DeferredLightManager()
    : m_views(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_lights(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_sortJob(new SortLightsJobContainer()),
      m_ambient(0.0f, 0.0f, 0.0f, 1.0f),
      m_overlapping(kMemoryCategory, ALLOCATOR_DEFAULT) {
  // The array's elements are default-constructed, so their memory category and allocator are
  // assigned here.
  for (vec<LightEntry*>& list : m_viewLights) list = vec<LightEntry*>(kMemoryCategory, ALLOCATOR_DEFAULT);
  // LightEntry has no constructor. Without this, the first Reset would try to release
  // uninitialised pointers.
  m_directional.Init();
  Gfx* gfx = Gfx::GetInstance();
  for (int k = 0; k < kRingSize; ++k) {
    const int width[3] = {kLightTableWidth, kSideTableWidth, kSideTableWidth};
    const int format[3] = {GFX_TEXFMT_ARGB16F_LIN, GFX_TEXFMT_ARGB8, GFX_TEXFMT_ARGB16F_LIN};
    for (int table = 0; table < 3; ++table) {
      // Without a Gfx instance the slots stay null, which the table writers check before locking.
      TextureBuffer* texture =
          gfx ? gfx->CreateTexture(0, width[table], 1, format[table], TEXKIND_DYNAMIC, TEXDIM_2D) : nullptr;
      if (texture) texture->RecreateDeviceTexture();
      // Slots are grouped by table, then by ring position: table 2 at ring position 1 lands in
      // slot 2 * 4 + 1 = 9.
      m_tables[table * kRingSize + k] = texture;
    }
  }
}

DeferredLightManager::~DeferredLightManager() {
  // The job's results are written into the entries, so it has to finish before Reset hands those
  // entries back to the pool and before the job itself is deleted.
  FinishLightSort();
  Reset();
  delete m_sortJob;
  for (TextureBuffer* texture : m_tables) delete texture;
}

void DeferredLightManager::Reset() {
  m_ambient = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
  m_directional.Reset();
  m_views.Clear();
  for (vec<LightEntry*>& list : m_viewLights) list.Clear();
  // Each entry releases its own lists first, because once it is back in the pool another user may
  // take it and overwrite its pointers.
  for (LightEntry* entry : m_lights) {
    entry->Reset();
    GetLightEntryPool().Return(entry);
  }
  m_lights.Clear();
  m_overlapCount = 0;
  m_overlapping.Clear();
}

void DeferredLightManager::GatherLights(const vec<const Frustum*>& views, const vec<uint8_t>* lightVisible) {
  MasterRA* master = MasterRA::GetInstance();
  RenderOptionsSource* options = GetRenderOptionsSource();
  const vec<Light*>& all = GetLightList();
  // In this shortcut no positional light is listed, no sort starts and the table rings do not
  // advance. Only the ambient and directional values change.
  if ((options && options->GetOverrideLights()) || all.Count() == 1) {
    m_ambient = kOverrideAmbient;
    m_directional.light = master ? master->GetDefaultLight() : (all.Count() == 1 ? all[0] : nullptr);
    return;
  }
  // Views beyond the second are ignored, since there is one light list for each of kMaxViews
  // views.
  for (const Frustum* view : views) {
    if (m_views.Count() < kMaxViews) m_views.PushBack(view);
  }
  const Vector eye = master ? master->GetView().eye.GetVector()
                            : (m_views.Count() > 0 ? m_views[0]->position.GetVector() : Vector(0.0f, 0.0f, 0.0f));
  // Kept for later steps: both table writers fade by distance to this eye, and AssignShadowMaps
  // falls back to it as its focus.
  m_mainEye = eye;
  const bool useOcclusion = options ? options->GetUseLightOcclusion() : false;
  int dropped = 0;
  for (int j = 0; j < all.Count(); ++j) {
    Light* light = all[j];
    if (light->IsDisabled() || !light->IsVisible() || light->IsBeyondDistFadeEnd(eye)) continue;
    const int type = light->GetLightType();
    if (type == LIGHT_DIRECTIONAL) {
      // The first usable directional light in list order wins and later ones are ignored. Ambient
      // lights, by contrast, add up.
      if (!m_directional.light) m_directional.light = light;
    } else if (type == LIGHT_AMBIENT) {
      m_ambient += light->GetColor() * light->m_brightness;
    } else {
      // The visibility bytes run parallel to the global light list, hence the index j. A light
      // past the end of the bytes counts as visible.
      const bool visible = !useOcclusion || !lightVisible || j >= lightVisible->Count() || (*lightVisible)[j] != 0;
      GatherPositionalLight(light, eye, visible, dropped);
    }
  }
  if (dropped > 0) {
    // Formed and dropped: it reaches no log and no screen.
    const Str warning = fstr("%d light was found, only %d is rendered", dropped + kMaxLights, kMaxLights);
    (void)warning;
  }
  // Ordering by session ID makes the numbering independent of the order of the global light list.
  std::sort(m_lights.begin(), m_lights.end(),
            [](const LightEntry* a, const LightEntry* b) { return a->light->GetSessionID() < b->light->GetSessionID(); });
  // Numbering starts at 1 because slot 0 of each table is zeroed and belongs to no light. The
  // entry at position 0 gets index 1 and the 255th gets 255, the largest value 8 bits hold.
  for (int i = 0; i < m_lights.Count(); ++i) m_lights[i]->index = i + 1;
  if (Gfx* gfx = Gfx::GetInstance()) {
    int32_t& visibleLights = gfx->GetStatistics().counters[GfxStatistics::VISIBLE_LIGHTS];
    // Keeps the largest count instead of adding, so several gathers counted into the same
    // statistics do not sum up.
    visibleLights = std::max(visibleLights, static_cast<int32_t>(m_lights.Count()));
  }
  const bool renderShadows = options ? options->GetRenderShadows() : true;
  const int shadowMode = master ? master->GetShadowMode() : SHADOWMODE_NONE;
  // The caster queries start ahead of the sort and the table writes and are collected after them,
  // so they can run while this thread does that work.
  if (renderShadows && shadowMode == SHADOWMODE_STENCIL) StartStencilShadowQueries(0);
  StartLightSort();
  WriteLightTable();
  WriteSideTables();
  if (renderShadows && shadowMode == SHADOWMODE_STENCIL) CollectShadowVolumes(0);
  if (renderShadows && shadowMode == SHADOWMODE_MAPS) AssignShadowMaps(0);
}

void DeferredLightManager::StartStencilShadowQueries(int view) {
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* values = master ? master->GetGfxEffect() : nullptr;
  const float range = values ? values->shadowMaxRange : kDefaultShadowMaxRange;
  SceneServices* scene = GetCurrentScene();
  SpatialTree<PivotNode>* tree = scene ? scene->GetPivotTree() : nullptr;
  if (!tree || view >= m_views.Count()) return;
  const Vector eye = m_views[view]->position.GetVector();
  for (LightEntry* entry : m_viewLights[view]) {
    Light* light = entry->light;
    if (!light->m_causeShadows) continue;
    const Vector4& sphere = light->GetBoundingSphere();
    // The light's radius widens the limit: with the default range of 25, a light of radius 10
    // still starts a query at a distance of 35.
    if (DistanceBetween(eye, light->GetWorldPos()) > range + sphere.w) continue;
    if (!entry->casterBuffer) entry->casterBuffer = GetShadowCasterBufferPool().Get();
    // Without a buffer stencilShadows stays 0, and CollectShadowVolumes skips the light.
    if (!entry->casterBuffer) continue;
    entry->casterBuffer->count = 0;
    entry->stencilShadows = 1;
    // The query fills the buffer's nodes while this thread goes on, so the buffer must stay with
    // the entry until WaitQuery has returned for this index.
    entry->queryIndex = tree->QuerySphereAsync(sphere, true, entry->casterBuffer->nodes, ShadowCasterBuffer::kCapacity);
  }
}

void DeferredLightManager::CollectShadowVolumes(int view) {
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* values = master ? master->GetGfxEffect() : nullptr;
  const float lodFactor = values ? values->globalGeometryLodFactor : 1.0f;
  const int lodMode = values ? values->geometryLodMode : 0;
  SceneServices* scene = GetCurrentScene();
  SpatialTree<PivotNode>* tree = scene ? scene->GetPivotTree() : nullptr;
  if (!tree || view >= m_views.Count()) return;
  const Frustum& frustum = *m_views[view];
  const Vector eye = frustum.position.GetVector();
  OcclusionCulling* culling = OcclusionCulling::GetInstance();
  Gfx* gfx = Gfx::GetInstance();
  for (LightEntry* entry : m_viewLights[view]) {
    if (!entry->stencilShadows || !entry->casterBuffer) continue;
    ShadowCasterBuffer& casters = *entry->casterBuffer;
    // The buffer's contents may be read only after this wait, which also supplies the number of
    // nodes found.
    casters.count = tree->WaitQuery(entry->queryIndex);
    entry->queryIndex = -1;
    if (gfx) ++gfx->GetStatistics().counters[GfxStatistics::SHADOW_LIGHTS];
    Light* light = entry->light;
    const Vector4 lightPosition(light->GetWorldPos(), 1.0f);
    for (int i = 0; i < casters.count; ++i) {
      BaseModel* model = CastToBaseModel(casters.nodes[i]);
      RenderInstanceSet* set = model ? model->GetRenderInstances() : nullptr;
      if (!set || !model->IsEnabledInHierarchy() || !model->IsVisible() || !model->GetModelRes(0) ||
          set->GetShadowCount() == 0)
        continue;
      // Only hulls of the detail level selected for this eye are kept, so a model does not cast
      // the shadows of several levels at once.
      const int level = model->SelectLod(eye, lodFactor, lodMode);
      for (int h = 0; h < set->GetShadowCount(); ++h) {
        RenderInstance* hull = set->GetShadowInstance(h);
        if (hull->lod != level || !hull->mesh) continue;
        const AABB box = hull->transform ? hull->mesh->GetBounds().GetTransformed(hull->transform->world)
                                         : hull->mesh->GetBounds();
        // The query already used the bounding sphere, which is enough for a point light. Other
        // types light only part of that sphere, so each hull's box is tested against the real
        // shape.
        if (light->GetLightType() != LIGHT_POINT && !light->IntersectsAABB(box)) continue;
        // The tests below use the box stretched away from the light, because a caster outside the
        // view can still throw its shadow into it.
        const AABB extruded = box.ExtrudeFromPoint(lightPosition, light->GetRange());
        if (frustum.ClassifyAABB(extruded) == VolumeClass::Outside) continue;
        if (culling && culling->TestAABB(extruded)) continue;
        entry->AddShadowVolume(hull);
      }
    }
    // The nodes are needed no longer, so the buffer is free for another light. Clearing the
    // pointer keeps LightEntry::Reset from returning it a second time.
    GetShadowCasterBufferPool().Return(entry->casterBuffer);
    entry->casterBuffer = nullptr;
  }
}

// Map 0 is set aside for the directional light even when that light casts no shadow. view indexes
// the light lists directly, so it must be 0 or 1.
void DeferredLightManager::AssignShadowMaps(int view) {
  MasterRA* master = MasterRA::GetInstance();
  const int records = master ? master->GetShadowMapCount() : 0;
  if (Light* directional = m_directional.light) {
    const bool mapped = directional->m_causeShadows && directional->m_shadowPower > 0.0f && records > 0;
    directional->shadowMapIndex = mapped ? 0 : -1;
    if (mapped && !m_directional.casterSet) m_directional.casterSet = new ShadowCasterSet();
    if (mapped && m_directional.casterSet) SetUpShadowMap(directional, *m_directional.casterSet);
  }
  vec<LightEntry*> candidates(kMemoryCategory, ALLOCATOR_DEFAULT);
  candidates.Reserve(10);
  for (LightEntry* entry : m_viewLights[view]) {
    // The map index lives on the light and outlasts the frame's entry, so an assignment from an
    // earlier frame has to be cleared before new ones are made.
    entry->light->shadowMapIndex = -1;
    if (entry->light->m_causeShadows) candidates.PushBack(entry);
  }
  const Vector focus = master ? master->GetView().shadowFocus.GetVector() : m_mainEye;
  std::sort(candidates.begin(), candidates.end(), [&focus](const LightEntry* a, const LightEntry* b) {
    return a->light->GetShadowDistanceSquared(focus) < b->light->GetShadowDistanceSquared(focus);
  });
  // With 4 maps and 6 casters, min(3, 6) gives the three nearest lights maps 1, 2 and 3, and the
  // others keep -1. With no maps the result is -1 and the loop does not run.
  const int mapped = std::min(records - 1, candidates.Count());
  for (int rank = 0; rank < mapped; ++rank) {
    candidates[rank]->light->shadowMapIndex = 1 + rank;
    if (!candidates[rank]->casterSet) candidates[rank]->casterSet = new ShadowCasterSet();
    if (candidates[rank]->casterSet) SetUpShadowMap(candidates[rank]->light, *candidates[rank]->casterSet);
  }
}

// Adds at most one entry per light and links that same entry into the list of each view the light
// reaches. The entry keeps the fade of the first view that linked it. View 0 is taken to be the
// main view.
void DeferredLightManager::GatherPositionalLight(Light* light, const Vector& eye, bool occlusionVisible,
                                                 int& dropped) {
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* gfxEffect = master ? master->GetGfxEffect() : nullptr;
  const float distanceFade = light->GetDistanceFade(eye);
  LightEntry* entry = nullptr;
  bool metMainView = false;
  for (int v = 0; v < m_views.Count(); ++v) {
    if (!m_views[v]->IntersectsSphere(light->GetBoundingSphere())) continue;
    bool linked;
    float viewFade = 1.0f;
    if (v == 0) {
      linked = occlusionVisible;
      if (gfxEffect) {
        viewFade = GetGfxLightFade(gfxEffect->globalLightFadeStart, gfxEffect->globalLightFadeEnd,
                                   DistanceBetween(light->GetWorldPos(), eye));
      }
      metMainView = true;
    } else {
      // The occlusion result counts for a reflection only if the light also meets the main
      // frustum. A light outside that frustum is linked whatever its occlusion byte says.
      linked = light->m_includeInReflections && (!metMainView || occlusionVisible);
      if (gfxEffect) {
        viewFade = GetGfxLightFade(gfxEffect->reflectionLightFadeStart, gfxEffect->reflectionLightFadeEnd,
                                   DistanceBetween(light->GetWorldPos(), m_views[v]->position.GetVector()));
      }
    }
    // The stronger of the two fades applies and they are not multiplied: 0.8 and 0.3 give 0.3. A
    // light faded to 0 is not linked, which keeps the fade of listed lights above 0.
    const float fade = std::min(viewFade, distanceFade);
    if (!linked || !(fade > 0.0f)) continue;
    if (!entry) {
      // The limit matters only when a new entry is needed, so a light already listed for the main
      // view can still join the reflection. Returning at once counts a dropped light once, not
      // once per view.
      if (m_lights.Count() >= kMaxLights) {
        ++dropped;
        return;
      }
      entry = GetLightEntryPool().Get();
      if (!entry) return;
      entry->Init();
      entry->light = light;
      entry->fade = fade;
      m_lights.PushBack(entry);
    }
    m_viewLights[v].PushBack(entry);
  }
}

void DeferredLightManager::GetLight(int32_t index, JobLightDescription& out) const {
  const Light* light = m_lights[index]->light;
  const LightCone& cone = light->GetCone();
  out.type = light->GetLightType();
  out.boundingSphere = light->GetBoundingSphere();
  out.testSphere = light->GetEnclosingSphere();
  out.coneApex = cone.apex;
  out.coneAxis = cone.direction;
  out.halfAngle = cone.angle;
  out.range = cone.length;
  out.cosHalfAngle = Cos(cone.angle);
  out.sinHalfAngle = Sin(cone.angle);
}

// index is the zero-based position in m_lights, one less than the entry's own index. The list must
// therefore keep its order from the start of the sort until the results are copied.
void DeferredLightManager::SetResult(int32_t index, int32_t channel, uint8_t nearPlaneFlag) {
  m_lights[index]->channel = channel;
  m_lights[index]->outsideNearPlane = nearPlaneFlag;
}

void DeferredLightManager::StartLightSort() {
  MasterRA* master = MasterRA::GetInstance();
  // Without a MasterRA the sort runs with an eye at the origin, no direction and a near distance
  // of 0.
  JobRenderView view = {Vector4(0.0f, 0.0f, 0.0f, 1.0f), Vector4(0.0f, 0.0f, 0.0f, 0.0f), 0.0f};
  if (master) {
    view.position = master->GetView().eye;
    view.direction = master->GetView().viewDirection;
    view.nearClip = master->GetView().nearClip;
  }
  // A sort of an earlier gather that was never finished may still read the
  // job's records: it ends before they are replaced.
  if (m_sortStarted) m_sortJob->Wait();
  m_sortJob->SetLightData(this, view);
  m_sortStarted = true;
  Scheduler::GetInstance()->Submit(m_sortJob);
}

void DeferredLightManager::FinishLightSort() {
  // Makes the call harmless when no sort was started, as after the override shortcut, or when it
  // has already been finished.
  if (!m_sortStarted) return;
  m_sortJob->Wait();
  m_sortJob->FinishJob();
  m_sortStarted = false;
}

void DeferredLightManager::WriteLightTable() {
  // Advances before writing, so the getter returns the table written last. The first gather writes
  // position 1, and position 3 is followed by 0.
  m_lightTableIndex = (m_lightTableIndex + 1) % kRingSize;
  TextureBuffer* table = m_tables[m_lightTableIndex];
  if (!table || !table->LockLevels(GFX_LOCK_DISCARD)) return;
  uint8_t* texels = table->GetLevelData(0);
  const int texelBytes = 8;
  std::memset(texels, 0, 2 * texelBytes);
  for (int i = 0; i < m_lights.Count(); ++i) {
    const LightEntry* entry = m_lights[i];
    const Light* light = entry->light;
    const Vector position = LightTablePosition(light);
    const Vector4 color = light->GetColor() * (light->m_brightness * light->GetDistanceFade(m_mainEye));
    // Each light takes two texels, position then colour: index 3 starts at texel 6, byte 48. Index
    // 255 ends at texel 511, the last of the 512.
    uint8_t* pair = texels + 2 * (i + 1) * texelBytes;
    WriteHalfTexel(pair, position.x, position.y, position.z, 0.0f);
    WriteHalfTexel(pair + texelBytes, color.x, color.y, color.z, 0.0f);
  }
  table->UnlockLevels();
}

void DeferredLightManager::WriteSideTables() {
  m_sideTableIndex = (m_sideTableIndex + 1) % kRingSize;
  // One ring index serves both side tables, so colours and positions of the same gather stay
  // paired. At index 1 they are slots 5 and 9.
  TextureBuffer* positions = m_tables[2 * kRingSize + m_sideTableIndex];
  TextureBuffer* colors = m_tables[kRingSize + m_sideTableIndex];
  const bool positionsLocked = positions && positions->LockLevels(GFX_LOCK_DISCARD);
  const bool colorsLocked = colors && colors->LockLevels(GFX_LOCK_DISCARD);
  // One slot of the 256 is the empty one, which leaves room for 255 lights.
  const int count = std::min(m_lights.Count(), kMaxLights);
  if (positionsLocked) {
    uint8_t* texels = positions->GetLevelData(0);
    std::memset(texels, 0, 8);
    for (int i = 0; i < count; ++i) {
      const Light* light = m_lights[i]->light;
      const Vector position = LightTablePosition(light);
      // Brightness travels in the fourth component because the 8-bit colour table leaves it out
      // and could not hold values above 1.
      WriteHalfTexel(texels + 8 * (i + 1), position.x, position.y, position.z, light->m_brightness);
    }
    positions->UnlockLevels();
  }
  if (colorsLocked) {
    uint32_t* texels = reinterpret_cast<uint32_t*>(colors->GetLevelData(0));
    texels[0] = 0;
    for (int i = 0; i < count; ++i) {
      const Light* light = m_lights[i]->light;
      const float fade = light->GetDistanceFade(m_mainEye);
      const Vector4 color = light->GetColor();
      // Red sits in bits 16-23, green in 8-15 and blue in 0-7, with the top byte left 0. White at
      // fade 0.5 becomes 0x007F7F7F.
      texels[i + 1] = (ColorTableChannel(color.x * fade) << 16) | (ColorTableChannel(color.y * fade) << 8) |
                      ColorTableChannel(color.z * fade);
    }
    colors->UnlockLevels();
  }
}

void DeferredLightManager::GetStatisticsText(Str& out) const {
  if (m_overlapping.Count() == 0) {
    out = fstr("Overlapping lights: %i", m_overlapCount);
    return;
  }
  Str names;
  // Lists at most three names to keep the line short. The number printed comes from
  // m_overlapCount, not from the length of this list.
  for (int i = 0; i < m_overlapping.Count() && i < 3; ++i) {
    names += m_overlapping[i]->light->GetDisplayName(true);
    names += ",";
  }
  out = fstr("Overlapping lights: %i (%s)", m_overlapCount, names.CStr());
}
