#pragma once
// A field of ambient particles around the owner node (or ahead of the
// camera): a world-fixed 3D grid whose cells near the centre each hold one
// particle in a slot fixed by the cell, so a particle keeps its slot while
// the centre moves. Lives in a type's affectors list and takes over its
// whole ring; main thread only.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "kernel/assets/particles/affectors/particleterrain.h"

class ProximityNoiseSpawner : public ParticleAffector {
public:
  explicit ProximityNoiseSpawner(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ProximityNoiseSpawner)); }
  bool IsThreadSafe() const override { return false; }
  // EMITTERRESET: scroll offset 0 and a rebuild. Events reach spawner lists
  // only, so this is not called for a field in an affectors list.
  void OnParticleSystemEvent(ParticleSystemEvent& event) override;
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;

  float GetSpawnDistance() const { return m_spawnDistance; }
  void SetSpawnDistance(float v) { m_spawnDistance = v, m_dirty = true; }
  float GetFadeDistance() const { return m_fadeDistance; }
  void SetFadeDistance(float v) { m_fadeDistance = v; }
  // Particles per 1000 metres in the property; per metre kept.
  float GetDensity() const { return m_density * 1000.0f; }
  void SetDensity(float v) { m_density = v / 1000.0f, m_dirty = true; }
  float GetJitterAmount() const { return m_jitter; }
  void SetJitterAmount(float v) { m_jitter = Clamp01(v); }
  Vector GetScroll() const { return m_scroll; }
  void SetScroll(const Vector& v) { m_scroll = v; }
  bool GetFollowCamera() const { return m_followCamera; }
  void SetFollowCamera(bool v) { m_followCamera = v, m_dirty = true; }
  bool GetUseTerrainLayer() const { return m_useTerrainLayer; }
  void SetUseTerrainLayer(bool v) { m_useTerrainLayer = v; }
  float GetSpawnHeight() const { return m_spawnHeight; }
  void SetSpawnHeight(float v) { m_spawnHeight = v, m_dirty = true; }
  float GetTerrainOffset() const { return m_terrainOffset; }
  void SetTerrainOffset(float v) { m_terrainOffset = v; }

  int32_t GetCellCount() const { return m_cells[0] * m_cells[1] * m_cells[2]; }
  const Vector& GetScrollOffset() const { return m_scrollOffset; }
  static EntityType* s_type;

private:
  void Rebuild(ParticleTypeInstance* typeInstance);
  // Centre c, region radius r and region centre e of this update.
  void FindRegion(ParticleTypeInstance* typeInstance, Vector* c, float* r, Vector* e) const;
  // The terrain's layer opacity and height under p (1 and 0 without one).
  void SampleTerrain(const Vector& p, float* layer, float* height) const;

  float m_spawnDistance;
  float m_fadeDistance;
  float m_density;
  float m_jitter;
  Vector m_scroll;
  bool m_followCamera;
  bool m_useTerrainLayer;
  float m_spawnHeight;
  float m_terrainOffset;
  Vector m_scrollOffset;
  ParticleTerrainReference m_terrain;
  bool m_dirty;
  float m_cellSize;
  int32_t m_cells[3];
};

void RegisterProximityNoiseType();
void UnregisterProximityNoiseType();
