#include "tests/support/faketerrains.h"

#include <cmath>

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
