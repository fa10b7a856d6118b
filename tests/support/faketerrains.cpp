#include "tests/support/faketerrains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string SphereText(char sign, const Vector4& s) {
  char text[96];
  std::snprintf(text, sizeof(text), "%c%g,%g,%g,%g", sign, s.x, s.y, s.z, s.w);
  return text;
}

bool SameSphere(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

FakeTerrains::FakeTerrains() : m_previous(SetSceneTerrains(this)) {}

FakeTerrains::~FakeTerrains() { SetSceneTerrains(m_previous); }

TerrainAsset* FakeTerrains::Acquire(const char* name, Entity* owner) {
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
  if (std::fabs(x) > r.surfaceHalfSize || std::fabs(z) > r.surfaceHalfSize) return false;
  *height = r.slope.x * x + r.slope.z * z + r.slope.y;
  *normal = Vector(-r.slope.x, 1.0f, -r.slope.z).GetNormalized();
  return true;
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
  auto it = std::find_if(r.grassSpheres.begin(), r.grassSpheres.end(),
                         [&sphere](const Vector4& s) { return SameSphere(s, sphere); });
  if (it != r.grassSpheres.end()) r.grassSpheres.erase(it);
}
