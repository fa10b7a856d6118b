/*
 * Adds dt times growth to both sizes of every record passed in, without looking at the alive
 * flags.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* GrowthAffector::s_type = nullptr;

void GrowthAffector::Apply(ParticleTypeInstance*, ParticleRecord* first, int count, float dt) {
  const float d = dt * m_growth;
  for (int i = 0; i < count; ++i) {
    first[i].sizeX += d;
    first[i].sizeY += d;
  }
}
