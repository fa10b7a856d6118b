/*
 * Releases particles in bursts at random intervals. The schedule keeps the time of the next burst
 * for each emitter, and a new emitter is due at once.
 */
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlesysteminstance.h"

EntityType* BurstSpawner::s_type = nullptr;

ParticleRandom& BurstSpawner::GetRandom() {
  static SharedParticleRandom<ParticleRandom> random;
  return random.Get();
}

int BurstSpawner::GetSpawnCount(ParticleType*, ParticleSystemEmitter* emitter, float) {
  if (!emitter) return 0;
  const float time = emitter->GetTime();
  float* due = m_schedule.FindOrAdd(emitter, time, this);
  if (!due) return 0;
  ParticleRandom& random = GetRandom();
  int sum = 0;
  // Catches up on bursts that fell due since the last call: due 1, time 2.5 and interval 1 give
  // two bursts and leave due at 3.
  while (time >= *due) {
    const float interval = random.Range(m_minInterval, m_maxInterval);
    // Without a positive interval due would not advance and the loop might not end.
    if (interval <= 0.0f) break;
    *due += interval;
    sum += TruncToInt(random.Range(static_cast<float>(m_minAmount), static_cast<float>(m_maxAmount)));
  }
  return sum;
}

void BurstSpawner::OnParticleSystemEvent(ParticleSystemEvent& event) {
  // A forgotten emitter is due at once when it next asks for a count.
  if (event.code == EMITTERDELETED || event.code == EMITTERSTART || event.code == EMITTERSTOP)
    m_schedule.Remove(event.emitter);
}

void BurstSpawner::SetMinBurstInterval(float v) {
  m_minInterval = v;
  m_schedule.Restart();
}

void BurstSpawner::SetMaxBurstInterval(float v) {
  m_maxInterval = v;
  m_schedule.Restart();
}
