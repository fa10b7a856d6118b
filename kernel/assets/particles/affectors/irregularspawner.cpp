/*
 * Spawns at irregular intervals by keeping, per emitter, the time the next particle is due and
 * counting how many due times have passed.
 */
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlesysteminstance.h"

EntityType* IrregularSpawner::s_type = nullptr;

ParticleRandom& IrregularSpawner::GetRandom() {
  static SharedParticleRandom<ParticleRandom> random;
  return random.Get();
}

int IrregularSpawner::GetSpawnCount(ParticleType*, ParticleSystemEmitter* emitter, float) {
  if (!emitter) return 0;
  const float time = emitter->GetTime();
  float* due = m_schedule.FindOrAdd(emitter, time, this);
  if (!due) return 0;
  ParticleRandom& random = GetRandom();
  int count = 0;
  while (*due < time) {
    const float rate = m_particlesPerSec + (2.0f * random.Next() - 1.0f) * m_variance;
    // A rate of zero or less could not move the due time forward, so counting stops; at a rate of
    // 4 each particle adds 0.25.
    if (rate <= 0.0f) break;
    *due += 1.0f / rate;
    ++count;
  }
  return count;
}

void IrregularSpawner::OnParticleSystemEvent(ParticleSystemEvent& event) {
  if (event.code == EMITTERDELETED || event.code == EMITTERSTART) m_schedule.Remove(event.emitter);
}
