/*
 * Sets each alive particle's alpha from the x component of the opacity curve at its clamped age
 * fraction; the other components go unused.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* OpacitySequenceAffector::s_type = nullptr;

void OpacitySequenceAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i)
    if (alive[i]) first[i].alpha = EvaluateParticleCurve(m_opacity.GetCurve(), ParticleAgeFractionClamped(first[i])).x;
}
