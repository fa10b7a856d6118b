/*
 * Adds force times dt to the velocity of each alive particle; the fourth velocity component stays
 * unchanged because the push is 0 there.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* LinearForceAffector::s_type = nullptr;

void LinearForceAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) {
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  const Vector4 push = Vector4(m_force, 0.0f) * dt;
  for (int i = 0; i < count; ++i)
    if (alive[i]) StoreParticle4(first[i].velocity, LoadParticle4(first[i].velocity) + push);
}
