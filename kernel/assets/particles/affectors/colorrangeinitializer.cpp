/*
 * Gives each new particle the colour at a random position of a colour curve; the curve's fourth
 * component is not used.
 */
#include "kernel/assets/particles/affectors/initializers.h"

EntityType* ColorRangeInitializer::s_type = nullptr;

Str SetParticleCurveText(KeyCurve& curve, const char* text) {
  // Null counts as empty text. Callers store the returned text, which is the curve's own spelling
  // and may differ from the input.
  curve.Parse(text ? text : "");
  return curve.ToString();
}

ParticleRandom& ColorRangeInitializer::GetRandom() {
  static SharedParticleRandom<ParticleRandom> random;
  return random.Get();
}

ColorRangeInitializer::ColorRangeInitializer(EntityType* type) : ParticleInitializer(type) {
  m_curve.Parse("0,1,1,0,1|1,1,0,0,1|");
}

void ColorRangeInitializer::SetColorString(const char* text) { m_text = SetParticleCurveText(m_curve, text); }

void ColorRangeInitializer::InitializeParticle(ParticleType*, ParticleSystemEmitter*, ParticleRecord* record, float) {
  const Vector4 c = m_curve.EvaluateVector4(GetRandom().Next());
  record->red = c.x;
  record->green = c.y;
  record->blue = c.z;
}
