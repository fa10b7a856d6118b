/*
 * Advances the three rotation components of each record by rate times dt, without testing for dead
 * slots.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* RotateAffector::s_type = nullptr;

void RotateAffector::Apply(ParticleTypeInstance*, ParticleRecord* first, int count, float dt) {
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) first[i].rotation[k] += dt * m_rate[k];
}
