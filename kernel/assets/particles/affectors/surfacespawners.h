#pragma once
// Spawners that place particles on surfaces near the emitter: over the
// world-space triangles of the models and characters within a radius, or on
// the terrain in a square around it.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "kernel/assets/particles/affectors/particleterrain.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/matrix44.h"

class ModelRes;
class Node;
class PivotNode;
class SurfaceTriangleTable;
struct SurfaceTriangle;
template <class T>
class SpatialTree;

// What a surface spawner knows of one emitter in the current frame.
struct SurfaceSpawnState {
  static constexpr int kMaxFound = 100;
  int32_t firstTriangle;
  float totalArea;
  int32_t triangleCount;
  // The pending sphere query (-1 none) and the tree it runs on.
  int32_t query;
  SpatialTree<PivotNode>* tree;
  PivotNode* found[kMaxFound];
};

// The sphere query is begun in BeginFrame and waited for in EmitterPlaced,
// which gathers the triangles; Spawn (in the particle job) scatters
// particleAmount per square metre over them.
class SurfaceSpawner : public ParticleSpawner {
public:
  explicit SurfaceSpawner(EntityType* type);
  // Waits for the queries still pending.
  ~SurfaceSpawner() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SurfaceSpawner)); }
  void BeginFrame(ParticleSystemEmitter* emitter) override;
  void EmitterPlaced(ParticleSystemEmitter* emitter) override;
  void Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float dt) override;

  float GetParticleAmount() const { return m_particleAmount; }
  void SetParticleAmount(float v) { m_particleAmount = v; }
  float GetRadius() const { return m_radius; }
  void SetRadius(float v) { m_radius = v; }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float v) { m_speed = v; }
  float GetLifeVariance() const { return m_lifeVariance; }
  void SetLifeVariance(float v) { m_lifeVariance = Clamp01(v); }
  float GetFaceCullLimit() const { return m_faceCullLimit; }
  void SetFaceCullLimit(float v) { m_faceCullLimit = v; }
  bool GetSpawnOnCharacters() const { return m_spawnOnCharacters; }
  void SetSpawnOnCharacters(bool v) { m_spawnOnCharacters = v; }
  bool GetSpawnOnGeometry() const { return m_spawnOnGeometry; }
  void SetSpawnOnGeometry(bool v) { m_spawnOnGeometry = v; }
  int32_t GetMaterialId() const { return m_materialId; }
  void SetMaterialId(int32_t v) { m_materialId = v; }

  ParticleRandom& GetRandom() { return m_random; }
  // The emitter's state, or null.
  const SurfaceSpawnState* FindState(const ParticleSystemEmitter* emitter) const;
  int GetStateCount() const { return m_states.GetCount(); }
  static EntityType* s_type;

private:
  SurfaceSpawnState* TakeState(ParticleSystemEmitter* emitter);
  static void FinishQuery(SurfaceSpawnState* state, int* found);
  void GatherModel(SurfaceSpawnState* state, PivotNode* model, const Vector& centre);
  void GatherCharacter(SurfaceSpawnState* state, Node* character);
  // The triangles of the pivot's particle meshes under M; false once the
  // table is full. A centre limits them to the radius around it (x and z).
  bool GatherPivot(SurfaceSpawnState* state, ModelRes* model, int pivot, const Matrix44& m, const Vector* centre);
  bool SpawnOn(const SurfaceTriangle& triangle, ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance);

  ParticleRandom m_random;
  AssocMap<int32_t, SurfaceSpawnState> m_states;
  float m_particleAmount;
  float m_radius;
  float m_speed;
  float m_lifeVariance;
  float m_faceCullLimit;
  bool m_spawnOnCharacters;
  bool m_spawnOnGeometry;
  int32_t m_materialId;
};

// A fixed number of tries per update, each on the terrain vertex nearest a
// random point of the square of 2 radius around the emitter. The terrain's
// vertex data is locked from the first placement of a frame to the last
// end of frame.
class TerrainSurfaceSpawner : public ParticleSpawner {
public:
  explicit TerrainSurfaceSpawner(EntityType* type);
  ~TerrainSurfaceSpawner() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TerrainSurfaceSpawner)); }
  void EmitterPlaced(ParticleSystemEmitter* emitter) override;
  void EndFrame(ParticleSystemEmitter* emitter) override;
  void Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float dt) override;

  float GetParticleAmount() const { return m_particleAmount; }
  void SetParticleAmount(float v) { m_particleAmount = v, RecomputeCount(); }
  float GetRadius() const { return m_radius; }
  void SetRadius(float v) { m_radius = v, RecomputeCount(); }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float v) { m_speed = v; }
  float GetLifeVariance() const { return m_lifeVariance; }
  void SetLifeVariance(float v) { m_lifeVariance = Clamp01(v); }
  float GetSpawnOffset() const { return m_spawnOffset; }
  void SetSpawnOffset(float v) { m_spawnOffset = v; }

  // Tries per update: trunc(particleAmount / 1000 x (2 radius)^2).
  using ParticleSpawner::GetSpawnCount;
  float GetSpawnCount() const { return m_count; }
  int32_t GetUserCount() const { return m_users; }
  bool IsLocked() const { return m_locked; }
  ParticleRandom& GetRandom() { return m_random; }
  static EntityType* s_type;

private:
  void RecomputeCount();
  void Unlock();

  ParticleRandom m_random;
  ParticleTerrainReference m_terrain;
  float m_count;
  int32_t m_users;
  bool m_locked;
  float m_particleAmount;
  float m_radius;
  float m_speed;
  float m_lifeVariance;
  float m_spawnOffset;
};

void RegisterSurfaceSpawnerTypes();
void UnregisterSurfaceSpawnerTypes();
