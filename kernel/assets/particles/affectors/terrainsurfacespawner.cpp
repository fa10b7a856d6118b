/*
 * Scatters new particles at random points in a square around the emitter, at the height of the
 * nearest terrain vertex and moving along its normal. EmitterPlaced and EndFrame count users, so
 * the vertex buffers are locked for the first and unlocked after the last. Spawn makes nothing
 * unless that lock is held.
 */
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "libs/adapter/halffloat.h"

EntityType* TerrainSurfaceSpawner::s_type = nullptr;

TerrainSurfaceSpawner::TerrainSurfaceSpawner(EntityType* type)
    : ParticleSpawner(type),
      m_count(0.0f),
      m_users(0),
      m_locked(false),
      m_particleAmount(10.0f),
      m_radius(10.0f),
      m_speed(0.0f),
      m_lifeVariance(0.0f),
      m_spawnOffset(0.0f) {
  RecomputeCount();
}

TerrainSurfaceSpawner::~TerrainSurfaceSpawner() { Unlock(); }

void TerrainSurfaceSpawner::RecomputeCount() {
  const float side = 2.0f * m_radius;
  // The amount is per 1000 square units: 50 with radius 10 covers 20 by 20, so 50 / 1000 * 400
  // gives 20 tries per Spawn.
  m_count = static_cast<float>(TruncToInt(m_particleAmount / 1000.0f * (side * side)));
}

void TerrainSurfaceSpawner::Unlock() {
  TerrainAsset* terrain = m_terrain.Get();
  if (m_locked && terrain) terrain->UnlockAllVertexBuffers();
  // Cleared even if the terrain has gone, so the destructor can call this after EndFrame without
  // unlocking twice.
  m_locked = false;
}

void TerrainSurfaceSpawner::EmitterPlaced(ParticleSystemEmitter*) {
  if (m_users == 0) {
    if (TerrainAsset* terrain = m_terrain.Resolve()) {
      terrain->LockAllVertexBuffers();
      m_locked = true;
    }
  }
  ++m_users;
}

void TerrainSurfaceSpawner::EndFrame(ParticleSystemEmitter*) {
  // An end of frame without a placement leaves the count alone.
  if (m_users == 0) return;
  if (--m_users == 0) Unlock();
}

void TerrainSurfaceSpawner::Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float) {
  TerrainAsset* terrain = m_locked ? m_terrain.Get() : nullptr;
  if (!terrain || !emitter || m_count <= 0.0f) return;
  ParticleType* type = typeInstance->GetType();
  const Vector4& centre = emitter->GetWorldPosition();
  const int tries = TruncToInt(m_count);
  for (int i = 0; i < tries; ++i) {
    const float x = m_radius * m_random.Range(-1.0f, 1.0f);
    const float z = m_radius * m_random.Range(-1.0f, 1.0f);
    Vector p(centre.x + x, centre.y, centre.z + z);
    TerrainVertexSample vertex;
    // A try that finds no vertex, or one with the low flag bit clear, is dropped and not repeated,
    // so fewer than m_count particles may appear.
    if (!terrain->GetNearestVertex(p, false, &vertex) || !(vertex.flag & 1)) continue;
    p.y = vertex.height;
    ParticleRecord* record = typeInstance->Allocate();
    // A failed allocation ends the whole call, not just this try.
    if (!record) return;
    Vector normal;
    UnpackHalfVector3(vertex.normal, &normal);
    const Vector placed = p + normal * m_spawnOffset;
    const Vector velocity = normal * m_speed;
    record->position[0] = placed.x, record->position[1] = placed.y, record->position[2] = placed.z;
    record->velocity[0] = velocity.x, record->velocity[1] = velocity.y, record->velocity[2] = velocity.z;
    // Variance only shortens life: 0.25 on a life of 4 gives 3 to 4.
    record->lifeTotal = type->GetParticleLife() * (1.0f - m_random.Range(0.0f, m_lifeVariance));
    record->lifeLeft = record->lifeTotal;
    for (int k = 0; k < 4; ++k) record->rotation[k] = record->rotationRate[k] = 0.0f;
    record->red = record->green = record->blue = record->alpha = 1.0f;
    record->alphaScale = 1.0f;
    record->sizeX = record->sizeY = 1.0f;
    record->textureRect = PackColorARGB(1.0f, 1.0f, 0.0f, 0.0f);
  }
}
