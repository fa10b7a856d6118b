/*
 * Takes the place of the scene's terrain service and answers queries from a record the test filled
 * in. A terrain handle is the address of its record in a map, so it stays valid while other
 * terrains are added. Heights, normals, samples and ray hits all come from one tilted plane, so
 * they agree with each other. The render calls draw nothing; they append text to the record, where
 * a test can compare their order and sector counts.
 */
#include "tests/support/faketerrains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "libs/toolbox/geometry.h"

namespace {

std::string SphereText(char sign, const Vector4& s) {
  char text[96];
  // Since %g drops trailing zeros, an added sphere (1, 2.5, 3, 4) reads "+1,2.5,3,4".
  std::snprintf(text, sizeof(text), "%c%g,%g,%g,%g", sign, s.x, s.y, s.z, s.w);
  return text;
}

std::string Call(const char* name, int count) { return std::string(name) + " " + std::to_string(count); }

bool SameSphere(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

// The setter hands back the service it replaces and the destructor reinstates that one, so nested
// fakes must be destroyed in reverse order.
FakeTerrains::FakeTerrains() : m_previous(SetSceneTerrains(this)) {}

FakeTerrains::~FakeTerrains() { SetSceneTerrains(m_previous); }

TerrainAsset* FakeTerrains::Acquire(const char* name, Entity* owner) {
  // Recorded before the lookup, so a failed acquire of an unknown name is listed too.
  m_acquires.emplace_back(name, owner);
  auto it = m_terrains.find(name);
  if (it == m_terrains.end()) return nullptr;
  ++it->second.uses;
  return reinterpret_cast<TerrainAsset*>(&it->second);
}

void FakeTerrains::Release(TerrainAsset* terrain, Entity* owner) {
  m_releases.emplace_back(Get(terrain).name, owner);
  --Get(terrain).uses;
}

bool FakeTerrains::GetSurface(TerrainAsset* terrain, float x, float z, float* height, Vector* normal) const {
  const Record& r = Get(terrain);
  // The edge itself belongs to the surface; outside it, height and normal are left unwritten.
  if (std::fabs(x) > r.surfaceHalfSize || std::fabs(z) > r.surfaceHalfSize) return false;
  *height = r.slope.x * x + r.slope.z * z + r.slope.y;
  *normal = Vector(-r.slope.x, 1.0f, -r.slope.z).GetNormalized();
  return true;
}

TerrainSector* FakeTerrains::GetUserSector(TerrainAsset* terrain, int index) const {
  Record& r = Get(terrain);
  if (std::find(r.sectors.begin(), r.sectors.end(), index) == r.sectors.end()) return nullptr;
  // Physics keys its height fields by the sector's address: one word each.
  if (r.sectorKeys.size() <= static_cast<size_t>(index)) r.sectorKeys.resize(index + 1);
  // These addresses lie in sectorKeys, not in sectors, so GetSectorBounds cannot turn them back
  // into a position.
  return reinterpret_cast<TerrainSector*>(&r.sectorKeys[index]);
}

bool FakeTerrains::GetSectorSample(TerrainAsset* terrain, int index, int vertex, float* height) const {
  const Record& r = Get(terrain);
  const Layout& l = r.layout;
  const int n = l.quadsPerUserSector;
  if (!GetUserSector(terrain, index) || vertex < 0 || vertex >= (n + 1) * (n + 1)) return false;
  // Sectors are numbered along z first, vertices along x first. With n = 32 and 5 by 5 sectors,
  // index 7 and vertex 34 give gx = 1 * 32 + 1 = 33 and gz = 2 * 32 + 1 = 65; at one metre per
  // quad that is x = -47, z = -15.
  const int gx = index / l.heightInUserSectors * n + vertex % (n + 1);
  const int gz = index % l.heightInUserSectors * n + vertex / (n + 1);
  const float x = (gx - 0.5f * n * l.widthInUserSectors) * l.metersPerQuad;
  const float z = (gz - 0.5f * n * l.heightInUserSectors) * l.metersPerQuad;
  Vector normal;
  // A vertex beyond the surface still gets a height of 0, whereas a refused index or vertex leaves
  // height untouched.
  if (GetSurface(terrain, x, z, height, &normal)) return true;
  *height = 0.0f;
  return false;
}

TerrainColoringAsset* FakeTerrains::AcquireColoring(const char* name, Entity* owner) {
  m_acquires.emplace_back(name, owner);
  auto it = m_colorings.find(name);
  if (it == m_colorings.end()) return nullptr;
  ++it->second.second;
  return reinterpret_cast<TerrainColoringAsset*>(&it->second);
}

void FakeTerrains::ReleaseColoring(TerrainColoringAsset* coloring, Entity* owner) {
  auto& entry = *reinterpret_cast<std::pair<std::string, int>*>(coloring);
  m_releases.emplace_back(entry.first, owner);
  --entry.second;
}

const char* FakeTerrains::GetColoringName(TerrainColoringAsset* coloring) const {
  return reinterpret_cast<const std::pair<std::string, int>*>(coloring)->first.c_str();
}

void FakeTerrains::AddGrassSphere(TerrainAsset* terrain, const Vector4& sphere) {
  Record& r = Get(terrain);
  r.grassCalls.push_back(SphereText('+', sphere));
  r.grassSpheres.push_back(sphere);
}

// Only a sphere added with exactly these four values is removed.
void FakeTerrains::RemoveGrassSphere(TerrainAsset* terrain, const Vector4& sphere) {
  Record& r = Get(terrain);
  r.grassCalls.push_back(SphereText('-', sphere));
  // Only the first match goes, so a sphere added twice needs two removals; the call is logged even
  // without a match.
  auto it = std::find_if(r.grassSpheres.begin(), r.grassSpheres.end(),
                         [&sphere](const Vector4& s) { return SameSphere(s, sphere); });
  if (it != r.grassSpheres.end()) r.grassSpheres.erase(it);
}

void FakeTerrains::CollectVisibleSectors(TerrainAsset* terrain, const Frustum&, vec<TerrainSector*>& out) {
  Record& r = Get(terrain);
  r.renderCalls.push_back(Call("visible", static_cast<int>(r.sectors.size())));
  // The handles point at elements of sectors, so that list must not change while one is held.
  for (int& sector : r.sectors) out.PushBack(reinterpret_cast<TerrainSector*>(&sector));
}

void FakeTerrains::CollectSectorsByPlanes(TerrainAsset* terrain, const PlaneList&, vec<TerrainSector*>& first,
                                          vec<TerrainSector*>& second) {
  Record& r = Get(terrain);
  r.renderCalls.push_back(Call("planes", static_cast<int>(r.sectors.size())));
  // For sectors {4, 7, 9}, first gets 4 and 9 and second gets 7; the planes are not looked at.
  for (size_t i = 0; i < r.sectors.size(); ++i)
    (i % 2 == 0 ? first : second).PushBack(reinterpret_cast<TerrainSector*>(&r.sectors[i]));
}

AABB FakeTerrains::GetSectorBounds(TerrainAsset* terrain, TerrainSector* sector) const {
  const Record& r = Get(terrain);
  // The handle must be one that the collect calls gave out; its distance from the first element is
  // its position.
  const size_t index = static_cast<size_t>(reinterpret_cast<int*>(sector) - r.sectors.data());
  return index < r.sectorBounds.size() ? r.sectorBounds[index] : r.bounds;
}

void FakeTerrains::CollectRenderSectors(TerrainAsset* terrain, const vec<TerrainSector*>& sectors,
                                        TerrainRenderOutput*) {
  Get(terrain).renderCalls.push_back(Call("output", sectors.Count()));
}

void FakeTerrains::RenderShadowMap(TerrainAsset* terrain, TerrainRenderEffect*, const vec<TerrainSector*>& sectors) {
  Get(terrain).renderCalls.push_back(Call("shadow", sectors.Count()));
}

void FakeTerrains::RenderDeferred(TerrainAsset* terrain, TerrainRenderEffect*, const vec<TerrainSector*>& sectors) {
  Get(terrain).renderCalls.push_back(Call("deferred", sectors.Count()));
}

void FakeTerrains::RenderGrass(TerrainAsset* terrain, TerrainRenderEffect*, const vec<TerrainSector*>& sectors,
                               bool secondPass) {
  Get(terrain).renderCalls.push_back(Call(secondPass ? "grass2" : "grass", sectors.Count()));
}

void FakeTerrains::SubmitSectors(TerrainAsset* terrain, RayCast& query) {
  Record& r = Get(terrain);
  r.renderCalls.push_back("submit");
  const float h = r.surfaceHalfSize;
  auto at = [&r](float x, float z) { return Vector4(x, r.slope.x * x + r.slope.z * z + r.slope.y, z, 1.0f); };
  const Vector4 a = at(-h, -h), b = at(h, -h), c = at(h, h), d = at(-h, h);
  // Front faces point up.
  for (int triangle = 0; triangle < 2; ++triangle) {
    // The two triangles share the diagonal from a to c. A true result is taken to mean that the
    // new hit is last in the list.
    if (!query.TestTriangle(a, triangle == 0 ? b : c, triangle == 0 ? c : d)) continue;
    query.hits.Back().record = r.texture;
    query.hits.Back().height = r.hitHeight;
  }
}
