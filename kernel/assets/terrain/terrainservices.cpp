// The terrain assets as the scene graph's SceneTerrains: the terrain node
// reaches its asset's queries, culling and drawing through it.
#include "kernel/assets/assetref.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terraincoloringasset.h"
#include "kernel/rendering/rendereffect/regrass.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "kernel/scenegraph/sceneassets.h"
#include "libs/toolbox/geometry.h"

namespace {

bool TerrainListHolds(const vec<TerrainSector*>& sectors, const TerrainUserSector* sector) {
  for (const TerrainSector* item : sectors)
    if (item == sector) return true;
  return false;
}

// Keeps no data members; what culling finds stays in the terrain asset. CollectVisibleSectors
// fills that frame list, and CollectRenderSectors, RenderDeferred and RenderGrass read it, so
// culling has to run first on the same asset. The sector pointers handed out here point to
// TerrainUserSector objects, and the static_casts below rely on callers passing back only those.
class AssetSceneTerrains : public SceneTerrains {
public:
  TerrainAsset* Acquire(const char* name, Entity* owner) override {
    // A missing asset type, a null name and an empty one give null before the loader is asked.
    if (!TerrainAsset::s_type || !name || !name[0]) return nullptr;
    TerrainAsset* terrain = CastToTerrainAsset(LoadAssetForOwner(TerrainAsset::s_type, name, owner));
    // The reference is booked on the owner, so each successful Acquire needs a Release with the
    // same owner. A null result has taken no reference.
    if (terrain) AcquireAssetReference(terrain, owner);
    return terrain;
  }
  void Release(TerrainAsset* terrain, Entity* owner) override {
    if (terrain) ReleaseAssetReference(terrain, owner);
  }
  const char* GetName(TerrainAsset* terrain) const override { return terrain->GetAssetName(); }
  bool IsLoaded(TerrainAsset* terrain) const override { return terrain->IsLoaded(); }
  AABB GetBounds(TerrainAsset* terrain) const override { return terrain->GetBounds(); }
  Layout GetLayout(TerrainAsset* terrain) const override {
    return {terrain->GetMetersPerQuad(), terrain->GetQuadsPerUserSector(), terrain->GetWidthInUserSectors(),
            terrain->GetHeightInUserSectors(), terrain->GetTextureTiling()};
  }
  void SetTextureTiling(TerrainAsset* terrain, int tiling) override { terrain->SetTextureTiling(tiling); }
  bool GetSurface(TerrainAsset* terrain, float x, float z, float* height, Vector* normal) const override {
    return terrain->GetSurfaceHeightAndNormal(x, z, height, normal);
  }
  // The grid is centred on the asset's own origin; the node's transform
  // does not move it.
  void SetOrigin(TerrainAsset*, const Vector&) override {}
  int GetPresentUserSectorCount(TerrainAsset* terrain) const override {
    return terrain->GetPresentUserSectorCount();
  }
  void AddGrassSphere(TerrainAsset* terrain, const Vector4& sphere) override {
    terrain->AddGrassContact(Vector(sphere.x, sphere.y, sphere.z));
  }
  void RemoveGrassSphere(TerrainAsset* terrain, const Vector4& sphere) override {
    terrain->RemoveGrassContact(Vector(sphere.x, sphere.y, sphere.z));
  }
  TerrainSector* GetUserSector(TerrainAsset* terrain, int index) const override {
    // An index outside the grid gives null instead of reaching the asset. A slot in range can be
    // null as well, so callers have to test the result.
    return index >= 0 && index < terrain->GetUserSectorCount() ? terrain->GetUserSector(index) : nullptr;
  }
  // False has two meanings: the vertex could not be read and height is untouched, or bit 0 of the
  // packed word is clear and height has been written all the same.
  bool GetSectorSample(TerrainAsset* terrain, int index, int vertex, float* height) const override {
    const TerrainUserSector* sector = static_cast<const TerrainUserSector*>(GetUserSector(terrain, index));
    TerrainVertex read;
    if (!sector || !sector->ReadVertex(vertex, true, &read)) return false;
    *height = read.position[1];
    return (read.packed & 1u) != 0;
  }
  void SubmitSectors(TerrainAsset* terrain, RayCast& query) override { terrain->CastRay(query); }

  void CollectVisibleSectors(TerrainAsset* terrain, const Frustum& frustum, vec<TerrainSector*>& out) override {
    TerrainRenderOutput& visible = terrain->GetFrameVisible();
    // Each call replaces the asset's frame list, so passes that read it later see the frustum of
    // the last call. The caller's list is only added to.
    visible.Clear();
    terrain->CullByCamera(frustum, visible);
    for (const TerrainVisibleEntry& entry : visible.entries) {
      TerrainUserSector* sector = terrain->GetUserSector(entry.userSector);
      // Culling yields one entry per render sector, so a user sector can come up several times:
      // entries (3, 0), (3, 1) and (5, 0) add sectors 3 and 5 once each.
      if (!TerrainListHolds(out, sector)) out.PushBack(sector);
    }
  }
  void CollectSectorsByPlanes(TerrainAsset* terrain, const PlaneList& planes, vec<TerrainSector*>& first,
                              vec<TerrainSector*>& second) override {
    for (int i = 0; i < terrain->GetUserSectorCount(); ++i) {
      TerrainUserSector* sector = terrain->GetUserSector(i);
      if (!sector) continue;
      const VolumeClass verdict = planes.ClassifyAABB(sector->GetBounds());
      if (verdict == VolumeClass::Inside) first.PushBack(sector);
      if (verdict == VolumeClass::Intersecting) second.PushBack(sector);
    }
  }
  AABB GetSectorBounds(TerrainAsset*, TerrainSector* sector) const override {
    return static_cast<const TerrainUserSector*>(sector)->GetBounds();
  }
  void CollectRenderSectors(TerrainAsset* terrain, const vec<TerrainSector*>& sectors,
                            TerrainRenderOutput* output) override {
    if (!output) return;
    // Output must not be the asset's own frame list, since the loop would then append to the list
    // it walks.
    const TerrainRenderOutput& visible = terrain->GetFrameVisible();
    for (const TerrainVisibleEntry& entry : visible.entries)
      if (TerrainListHolds(sectors, terrain->GetUserSector(entry.userSector))) output->entries.PushBack(entry);
    // Patches get no sector test: every patch of the frame is passed on, whatever sectors were
    // asked for.
    for (TerrainOverlayPatch* patch : visible.patches) output->patches.PushBack(patch);
  }
  void RenderShadowMap(TerrainAsset* terrain, TerrainRenderEffect*, const vec<TerrainSector*>& sectors) override {
    vec<TerrainVisibleEntry> entries(kTerrainMemoryCategory, ALLOCATOR_DEFAULT);
    for (TerrainSector* item : sectors) {
      const TerrainUserSector* sector = static_cast<const TerrainUserSector*>(item);
      // Takes every render sector, not just those in the frame list, because terrain outside the
      // camera's view can still throw a shadow into it. User sector 3 with four render sectors
      // gives (3, 0) to (3, 3), all with distance 0.
      for (int i = 0; i < sector->GetRenderSectorCount(); ++i) entries.PushBack({sector->GetIndex(), i, 0.0f});
    }
    terrain->DrawShadowCasters(entries);
  }
  // The deferred terrain rows hand their terrain effect, an RETerrain.
  void RenderDeferred(TerrainAsset* terrain, TerrainRenderEffect* effect,
                      const vec<TerrainSector*>& sectors) override {
    if (!effect) return;
    TerrainRenderOutput visible;
    CollectRenderSectors(terrain, sectors, &visible);
    // The cast is unchecked, so the effect has to be an RETerrain; RenderGrass, by contrast, tests
    // its effect's class.
    terrain->DrawDeferred(*static_cast<RETerrain*>(effect), visible);
  }
  // The grass rows hand their grass effect: the first pass draws grass,
  // the second detail meshes.
  void RenderGrass(TerrainAsset* terrain, TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors,
                   bool secondPass) override {
    REGrass* grass = dynamic_cast<REGrass*>(effect);
    if (!grass) return;
    TerrainRenderOutput visible;
    CollectRenderSectors(terrain, sectors, &visible);
    if (secondPass)
      terrain->DrawDetailMeshes(*grass, visible.entries);
    else
      terrain->DrawGrass(*grass, visible.entries);
  }

  TerrainColoringAsset* AcquireColoring(const char* name, Entity* owner) override;
  void ReleaseColoring(TerrainColoringAsset* coloring, Entity* owner) override;
  const char* GetColoringName(TerrainColoringAsset* coloring) const override;
};

TerrainColoringAsset* AssetSceneTerrains::AcquireColoring(const char* name, Entity* owner) {
  if (!TerrainColoringAsset::s_type || !name || !name[0]) return nullptr;
  TerrainColoringAsset* coloring =
      CastToTerrainColoringAsset(LoadAssetForOwner(TerrainColoringAsset::s_type, name, owner));
  if (coloring) AcquireAssetReference(coloring, owner);
  return coloring;
}

void AssetSceneTerrains::ReleaseColoring(TerrainColoringAsset* coloring, Entity* owner) {
  if (coloring) ReleaseAssetReference(coloring, owner);
}

const char* AssetSceneTerrains::GetColoringName(TerrainColoringAsset* coloring) const {
  return coloring->GetAssetName();
}

AssetSceneTerrains g_assetSceneTerrains;
SceneTerrains* g_previousSceneTerrains = nullptr;
// Kept apart from the saved pointer, since a null predecessor could not tell whether the install
// has happened.
bool g_sceneTerrainsInstalled = false;

}  // namespace

void InstallSceneTerrains() {
  // A second install would save this object as its own predecessor, and removal would then put it
  // back instead of the earlier one.
  if (g_sceneTerrainsInstalled) return;
  g_previousSceneTerrains = SetSceneTerrains(&g_assetSceneTerrains);
  g_sceneTerrainsInstalled = true;
}

void RemoveSceneTerrains() {
  if (!g_sceneTerrainsInstalled) return;
  // Puts back what was set at install time, so anything installed later has to be removed first or
  // it is displaced here.
  SetSceneTerrains(g_previousSceneTerrains);
  g_previousSceneTerrains = nullptr;
  g_sceneTerrainsInstalled = false;
}
