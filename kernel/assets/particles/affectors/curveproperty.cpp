/*
 * Shared helpers for curve-driven affectors: text setting, a constant for use without animation,
 * and the alive flags that match a run of records.
 */
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particletypeinstance.h"

void ParticleCurveProperty::SetText(const char* text) { m_text = SetParticleCurveText(m_curve, text); }

Vector4 ParticleCurveProperty::GetConstant() const {
  // A curve without keys counts as all ones.
  if (m_curve.GetKeyCount() == 0) return Vector4(1.0f, 1.0f, 1.0f, 1.0f);
  return m_curve.GetKey(0).value;
}

const uint8_t* ParticleAliveOf(ParticleTypeInstance* typeInstance, const ParticleRecord* first) {
  if (!first) return nullptr;
  // If first is record 5, the result starts at flag 5, so alive[i] belongs to first[i].
  return typeInstance->GetAlive() + (first - typeInstance->GetRecords());
}
