#pragma once
// A recording stand-in for the asset manager's terrain and terrain-colouring
// assets. The test adds terrains by name with a load state, bounds, layout,
// present sector count and a surface: the plane y = slope.x * x + slope.z * z
// + slope.y over the square |x|, |z| <= surfaceHalfSize (no surface outside).
// Records acquires, releases, tiling and origin changes. Installs itself
// while alive.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scenegraph/sceneassets.h"

class FakeTerrains : public SceneTerrains {
public:
  struct Record {
    std::string name;
    bool loaded = true;
    AABB bounds;
    Layout layout = {1.0f, 32, 5, 5, 2};
    int presentSectors = 0;
    Vector slope;
    float surfaceHalfSize = 0.0f;
    int uses = 0;
    std::vector<int> tilings;
    std::vector<Vector> origins;
    // The grass spheres the terrain holds now, and every call in order
    // ("+" add, "-" remove, then the four values).
    std::vector<Vector4> grassSpheres;
    std::vector<std::string> grassCalls;
    // The user sectors the render hooks hand out, and every render call
    // ("visible", "planes", "output", "shadow", "deferred", "grass",
    // "grass2") with the count of sectors it was given.
    std::vector<int> sectors;
    // The world box of each of those sectors (the record's bounds when a
    // sector has none here).
    std::vector<AABB> sectorBounds;
    std::vector<std::string> renderCalls;
    // The identities GetUserSector hands out.
    std::vector<uint64_t> sectorKeys;
    // What the asset writes into each hit of its surface.
    Entity* texture = nullptr;
    float hitHeight = 0.0f;
  };

  FakeTerrains();
  ~FakeTerrains() override;

  Record& Add(const char* name) {
    Record& r = m_terrains[name];
    r.name = name;
    return r;
  }
  void AddColoring(const char* name) { m_colorings[name].first = name; }
  int GetColoringUses(const char* name) { return m_colorings[name].second; }

  TerrainAsset* Acquire(const char* name, Entity* owner) override;
  void Release(TerrainAsset* terrain, Entity* owner) override;
  const char* GetName(TerrainAsset* terrain) const override { return Get(terrain).name.c_str(); }
  bool IsLoaded(TerrainAsset* terrain) const override { return Get(terrain).loaded; }
  AABB GetBounds(TerrainAsset* terrain) const override { return Get(terrain).bounds; }
  Layout GetLayout(TerrainAsset* terrain) const override { return Get(terrain).layout; }
  void SetTextureTiling(TerrainAsset* terrain, int tiling) override { Get(terrain).tilings.push_back(tiling); }
  bool GetSurface(TerrainAsset* terrain, float x, float z, float* height, Vector* normal) const override;
  void SetOrigin(TerrainAsset* terrain, const Vector& origin) override { Get(terrain).origins.push_back(origin); }
  int GetPresentUserSectorCount(TerrainAsset* terrain) const override { return Get(terrain).presentSectors; }
  void AddGrassSphere(TerrainAsset* terrain, const Vector4& sphere) override;
  void RemoveGrassSphere(TerrainAsset* terrain, const Vector4& sphere) override;
  // User sector i is the entry of `sectors` that holds i; its samples lie
  // on the surface plane (the grid centred on the origin as the layout
  // says), solid inside the surface square.
  TerrainSector* GetUserSector(TerrainAsset* terrain, int index) const override;
  bool GetSectorSample(TerrainAsset* terrain, int index, int vertex, float* height) const override;
  // Tests the surface square (two triangles), writes the record's texture
  // and height into each new hit and records "submit".
  void SubmitSectors(TerrainAsset* terrain, RayCast& query) override;
  void CollectVisibleSectors(TerrainAsset* terrain, const Frustum& frustum, vec<TerrainSector*>& out) override;
  void CollectSectorsByPlanes(TerrainAsset* terrain, const PlaneList& planes, vec<TerrainSector*>& first,
                              vec<TerrainSector*>& second) override;
  // A sector's box: the record's sectorBounds entry of its position.
  AABB GetSectorBounds(TerrainAsset* terrain, TerrainSector* sector) const override;
  void CollectRenderSectors(TerrainAsset* terrain, const vec<TerrainSector*>& sectors,
                            TerrainRenderOutput* output) override;
  void RenderShadowMap(TerrainAsset* terrain, TerrainRenderEffect* effect,
                       const vec<TerrainSector*>& sectors) override;
  void RenderDeferred(TerrainAsset* terrain, TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors) override;
  void RenderGrass(TerrainAsset* terrain, TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors,
                   bool secondPass) override;

  TerrainColoringAsset* AcquireColoring(const char* name, Entity* owner) override;
  void ReleaseColoring(TerrainColoringAsset* coloring, Entity* owner) override;
  const char* GetColoringName(TerrainColoringAsset* coloring) const override;

  std::vector<std::pair<std::string, Entity*>> m_acquires;
  std::vector<std::pair<std::string, Entity*>> m_releases;

private:
  static Record& Get(TerrainAsset* terrain) { return *reinterpret_cast<Record*>(terrain); }

  std::map<std::string, Record> m_terrains;
  std::map<std::string, std::pair<std::string, int>> m_colorings;
  SceneTerrains* m_previous;
};
