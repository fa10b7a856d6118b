/*
 * Lays one particle per call along the stretch the emitter has just moved, centred on its midpoint
 * and lengthened with the distance.
 */
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"

EntityType* EmitterTrailSpawner::s_type = nullptr;

void EmitterTrailSpawner::Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float) {
  if (!emitter) return;
  ParticleRecord* record = typeInstance->Allocate();
  if (!record) return;
  ParticleType* type = typeInstance->GetType();
  // Defaults come first, because the lines below overwrite size, velocity and position.
  type->ApplyParticleDefaults(record);
  const Vector4& current = emitter->GetWorldPosition();
  const Vector4 moved = current - emitter->GetPreviousWorldPosition();
  const float size = type->GetParticleSize();
  // A move of 8 with adjust 1 gives 4; a result smaller than size is raised to size below.
  const float stretched = moved.Length3() * 0.5f * m_stretchAdjust;
  record->sizeX = size;
  record->sizeY = size > stretched ? size : stretched;
  StoreParticle4(record->velocity, moved * 0.001f);
  StoreParticle4(record->position, current - moved * 0.5f);
}
