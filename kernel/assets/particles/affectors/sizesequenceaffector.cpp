/*
 * Sets the size of live particles from a curve over their age fraction.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* SizeSequenceAffector::s_type = nullptr;

void SizeSequenceAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i) {
    if (!alive[i]) continue;
    const float s = EvaluateParticleCurve(m_sizes.GetCurve(), ParticleAgeFraction(first[i])).x;
    // Overwrites both sizes instead of scaling them, so a size set earlier is lost.
    first[i].sizeX = first[i].sizeY = s * m_factor;
  }
}
