/*
 * Writes self-illumination and bloom into live particles. An animated curve is read at the clamped
 * age fraction; otherwise one constant, fetched before the loop, serves all particles of the call.
 */
#include <cstring>

#include "kernel/assets/particles/affectors/particleaffectors.h"

EntityType* IlluminationAffector::s_type = nullptr;

namespace {

void SetSelfIllumination(ParticleRecord& record, const Vector4& v) {
  record.illumination[0] = v.x;
  record.illumination[1] = v.y;
  record.illumination[2] = v.z;
  // moduleWord receives the bits of the float w unchanged, not a converted integer, so a reader
  // has to copy them back the same way.
  std::memcpy(&record.moduleWord, &v.w, sizeof(float));
}

uint32_t PackBloom(const Vector4& v) { return PackColorARGB(v.x, v.y, v.z, v.w); }

}  // namespace

void IlluminationAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  const uint8_t* alive = ParticleAliveOf(typeInstance, first);
  const bool selfAnimated = m_selfIllumination.IsAnimated();
  const bool bloomAnimated = m_bloom.IsAnimated();
  const Vector4 selfConstant = m_selfIllumination.GetConstant();
  const uint32_t bloomConstant = PackBloom(m_bloom.GetConstant());
  for (int i = 0; i < count; ++i) {
    if (!alive[i]) continue;
    ParticleRecord& p = first[i];
    const float t = ParticleAgeFractionClamped(p);
    SetSelfIllumination(p, selfAnimated ? m_selfIllumination.GetCurve().EvaluateVector4(t) : selfConstant);
    p.vertexWord = bloomAnimated ? PackBloom(m_bloom.GetCurve().EvaluateVector4(t)) : bloomConstant;
  }
}
