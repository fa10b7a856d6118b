/*
 * Recolours live particles from a curve read at their clamped age fraction, writing red, green and
 * blue and leaving the fourth component unused.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* ColorSequenceAffector::s_type = nullptr;

void ColorSequenceAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  for (int i = 0; i < count; ++i) {
    if (!alive[i]) continue;
    const Vector4 v = EvaluateParticleCurve(m_colors.GetCurve(), ParticleAgeFractionClamped(first[i]));
    first[i].red = v.x;
    first[i].green = v.y;
    first[i].blue = v.z;
  }
}
