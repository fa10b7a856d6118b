/*
 * Stretches particles by adding speed times time step times m_stretchRatio to sizeY, so the
 * stretch accumulates.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* TraceAffector::s_type = nullptr;

void TraceAffector::Apply(ParticleTypeInstance*, ParticleRecord* first, int count, float dt) {
  for (int i = 0; i < count; ++i) first[i].sizeY += m_stretchRatio * ParticleXYZ(first[i].velocity).Length() * dt;
}
