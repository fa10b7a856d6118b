// The terrain's per-frame work over its user sectors: camera and plane
// culling, the ray query, and the drawing steps of the deferred terrain
// passes 2, 3 and 4 and of shadow casters.
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxtypes.h"
#include "libs/multithreading/occlusionculling.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/geometry.h"

namespace {

const int kTerrainCubeReflection = 2;
const int kTerrainPlaneReflection = 1;
const int kTerrainWetSurfaceType = 11;
const int kTerrainPatchSamplers = 3;

// A missing sheet gives 0, which matches neither reflection constant, so callers need no null
// test.
int TerrainReflectionTypeOf(const TextureSheet* sheet) { return sheet ? sheet->GetEffectiveReflectionType() : 0; }

Vector PatchCentre(const TerrainOverlayPatch& patch) {
  const Vector4 centre = patch.bounds.GetCenter();
  return Vector(centre.x, centre.y, centre.z);
}

vec<Vector>& TerrainRayScratch() {
  // One list lives across the queries of all terrains, so two ray queries must not run at the same
  // time.
  static vec<Vector> scratch(kTerrainMemoryCategory, ALLOCATOR_DEFAULT);
  return scratch;
}

}  // namespace

TerrainRenderSector* TerrainAsset::GetRenderSector(const TerrainVisibleEntry& entry) const {
  // An entry holds indices, not pointers, so it is resolved anew for each use and gives null when
  // its user sector does not exist.
  const TerrainUserSector* sector = GetUserSector(entry.userSector);
  return sector ? sector->GetRenderSector(entry.renderSector) : nullptr;
}

void TerrainAsset::CullByCamera(const Frustum& frustum, TerrainRenderOutput& out) const {
  for (const TerrainUserSector* sector : m_userSectors)
    if (sector) sector->CullByCamera(frustum, out.entries);
  const OcclusionCulling* occlusion = OcclusionCulling::GetInstance();
  for (TerrainOverlayPatch* patch : m_patches) {
    const Vector4 sphere(patch->sphere[0], patch->sphere[1], patch->sphere[2], patch->sphere[3]);
    // TestSphere answers true for a hidden sphere, so a patch must touch the frustum and not be
    // covered; without an occlusion instance the frustum decides alone.
    if (!frustum.IntersectsSphere(sphere) || (occlusion && occlusion->TestSphere(sphere))) continue;
    // Stored in the patch itself for DrawOverlayPass, which picks the light set by it, so culling
    // has to run before that pass.
    patch->cameraDistance = patch->bounds.DistanceToPoint(frustum.position);
    out.patches.PushBack(patch);
  }
}

void TerrainAsset::CullByPlanes(const PlaneList& planes, vec<TerrainVisibleEntry>* out, AABB* accumulated) const {
  for (const TerrainUserSector* sector : m_userSectors)
    if (sector) sector->CullByPlanes(planes, out, accumulated);
}

void TerrainAsset::GatherRayTriangles(vec<Vector>& out, const Vector& origin, const Vector& direction) const {
  // Each render sector adds its candidates to out with no box test here; an empty user sector slot
  // ends the inner loop at once.
  for (const TerrainUserSector* sector : m_userSectors)
    for (int i = 0; sector && i < sector->GetRenderSectorCount(); ++i)
      sector->GetRenderSector(i)->GatherRayTriangles(out, origin, direction);
}

void TerrainAsset::CastRay(RayCast& query) {
  vec<Vector>& scratch = TerrainRayScratch();
  for (TerrainUserSector* sector : m_userSectors) {
    if (!sector || !query.TestLocalAABB(sector->GetBounds())) continue;
    // In mode 0 the first user sector with a hit ends the query; the other modes go on through all
    // user sectors whose box the ray meets.
    if (sector->CastRay(query, scratch) && query.mode == 0) return;
  }
}

void TerrainAsset::SetHitMaterial(RayCast& query) const {
  // Works on the last hit in the list, so it has to be called after that hit is added and before
  // another follows.
  if (query.hits.Count() == 0) return;
  RayHit& hit = query.hits.Back();
  // The hit is in world space; the terrain's space differs by the model
  // matrix the node set, so the material is looked up where the ray met
  // the triangle in the terrain's own space.
  const Vector local(query.localOrigin.x + query.localDirection.x * hit.distance,
                     query.localOrigin.y + query.localDirection.y * hit.distance,
                     query.localOrigin.z + query.localDirection.z * hit.distance);
  Entity* material = nullptr;
  // An overlay patch at this spot wins over the layers.
  if (const TerrainOverlayPatch* patch = FindOverlayPatch(local.x, local.z)) {
    material = GetOverlayTexture(patch->material);
  } else if (GetLayerCount() > 0) {
    TerrainVertexSample sample;
    // The top byte of the nearest vertex's colour is the layer index: 0x03FFFFFF gives layer 3. If
    // no vertex is found, the material stays null and the hit is stored without one.
    if (GetNearestVertex(local, true, &sample)) material = GetLayerTexture(static_cast<int>(sample.colour >> 24));
  }
  hit.record = material;
  hit.height = 0.0f;
}

void TerrainAsset::DrawShadowCasters(const vec<TerrainVisibleEntry>& entries) const {
  for (const TerrainVisibleEntry& entry : entries) {
    const TerrainRenderSector* sector = GetRenderSector(entry);
    if (sector && sector->HasIndexRange()) sector->DrawAll();
  }
}

void TerrainAsset::DrawLayerPass(RETerrain& effect, const TerrainRenderOutput& visible, bool second) const {
  // With layers as the outer loop the material is set once per layer, at the price of visiting the
  // sectors again for each one.
  for (int layer = 0; layer < GetLayerCount(); ++layer) {
    TextureSheet* sheet = GetLayerSheet(layer);
    const bool cube = TerrainReflectionTypeOf(sheet) == kTerrainCubeReflection;
    effect.SetLayer(layer);
    effect.SetMaterial(sheet);
    for (const TerrainVisibleEntry& entry : visible.entries) {
      const TerrainRenderSector* sector = GetRenderSector(entry);
      if (!sector) continue;
      const vec<int32_t>& keys = second ? sector->GetSecondKeys() : sector->GetLayerKeys();
      const vec<TerrainIndexRange>& ranges = second ? sector->GetSecondRanges() : sector->GetLayerRanges();
      // Key i names the layer of range i; the two lists run side by side, and the shorter one ends
      // the loop.
      for (int i = 0; i < keys.Count() && i < ranges.Count(); ++i) {
        if (keys[i] != layer) continue;
        effect.SetDistance(entry.distance);
        effect.SetLightSet(sector->GetLightConfiguration(), entry.distance);
        if (cube) effect.SetCubeMap(sector->FindReflectionCubeMap());
        effect.Commit();
        sector->DrawRange(ranges[i].first, ranges[i].end);
        // The second pass draws the first matching range only.
        if (second) break;
      }
    }
  }
}

void TerrainAsset::DrawOverlayPass(RETerrain& effect, const TerrainRenderOutput& visible) const {
  Gfx* gfx = Gfx::GetInstance();
  // The patches are drawn with their vertex positions as stored, hence the identity transform.
  effect.SetTransform(Matrix44::Identity());
  effect.SetDistance(0.0f);
  effect.SetLayer(0);
  for (const TerrainOverlayPatch* patch : visible.patches) {
    if (!patch->vertexBuffer || patch->material >= GetOverlayMaterialCount()) continue;
    TextureSheet* sheet = GetOverlaySheet(patch->material);
    effect.SetMaterial(sheet);
    effect.SetLightSet(patch->lightConfiguration, patch->cameraDistance);
    if (TerrainReflectionTypeOf(sheet) == kTerrainCubeReflection)
      effect.SetCubeMap(FindNearestCubeMap(PatchCentre(*patch)));
    effect.Commit();
    if (!gfx) continue;
    // The wrap modes are written directly into the pending state, and MarkDirty announces the
    // change before the draw.
    GfxRenderState& state = gfx->GetPendingState();
    for (int sampler = 0; sampler < kTerrainPatchSamplers; ++sampler) {
      state.SetSamplerWrapU(sampler, patch->addressU);
      state.SetSamplerWrapV(sampler, patch->addressV);
    }
    gfx->MarkDirty();
    // Two triangles per quad, without indices: a patch from x 0 to 4 and z 0 to 3 draws 24.
    gfx->DrawPrimitives(patch->vertexBuffer, GFX_TRIANGLE_LIST, 0,
                        (patch->z1 - patch->z0) * (patch->x1 - patch->x0) * 2);
  }
  // Puts the patch samplers back to wrapping, so the last patch's modes do not carry over into
  // later draws.
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  for (int sampler = 0; sampler < kTerrainPatchSamplers; ++sampler) {
    state.SetSamplerWrapU(sampler, true);
    state.SetSamplerWrapV(sampler, true);
  }
  gfx->MarkDirty();
}

void TerrainAsset::DrawDeferred(RETerrain& effect, const TerrainRenderOutput& visible) const {
  // The order is fixed: the sectors' layer ranges, then their second ranges, then the overlay
  // patches.
  effect.Begin(RENDERPASS_TERRAIN_OPAQUE);
  DrawLayerPass(effect, visible, false);
  effect.End();
  effect.Begin(RENDERPASS_TERRAIN_BLENDED);
  DrawLayerPass(effect, visible, true);
  effect.End();
  effect.Setup();
  effect.Begin(RENDERPASS_TERRAIN_USER_SECTORS);
  DrawOverlayPass(effect, visible);
}

bool TerrainAsset::NeedsPlaneReflection() const {
  for (int pass = 0; pass < 2; ++pass) {
    const int count = pass == 0 ? GetLayerCount() : GetOverlayMaterialCount();
    for (int i = 0; i < count; ++i) {
      const TextureSheet* sheet = pass == 0 ? GetLayerSheet(i) : GetOverlaySheet(i);
      // Both conditions must hold for the same sheet. The layer and overlay sheets are asked
      // whether or not they are visible this frame.
      if (sheet && sheet->Values().renderType == kTerrainWetSurfaceType &&
          sheet->GetEffectiveReflectionType() == kTerrainPlaneReflection)
        return true;
    }
  }
  return false;
}
