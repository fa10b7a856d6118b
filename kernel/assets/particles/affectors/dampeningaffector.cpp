/*
 * Slows live particles by scaling all four velocity components by 1 - damp * dt: damp 0.5 and dt
 * 0.1 turn 10 into 9.5.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* DampeningAffector::s_type = nullptr;

void DampeningAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) {
  if (m_damp <= 0.0f) return;
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i) {
    if (!alive[i]) continue;
    for (int k = 0; k < 4; ++k) {
      float& c = first[i].velocity[k];
      c = c + m_damp * (dt * -c);
    }
  }
}
