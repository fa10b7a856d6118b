/*
 * Turns a steady rate into whole particles per update, using only the emitter's clock.
 */
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlesysteminstance.h"

EntityType* RegularSpawner::s_type = nullptr;

int RegularSpawner::GetSpawnCount(ParticleType*, ParticleSystemEmitter* emitter, float dt) {
  if (!emitter) return 0;
  const float time = emitter->GetTime();
  // At 10 per second, moving from 0.25 to 0.38 gives 3 - 2 = 1 particle.
  return TruncToInt(m_particlesPerSec * time) - TruncToInt(m_particlesPerSec * (time - dt));
}
