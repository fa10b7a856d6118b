/*
 * Keeps the one installed particle type source and answers the bloom and refraction questions
 * through it, with false while none is installed.
 */
#include "kernel/rendering/renderinstance/particletypesource.h"

namespace {
ParticleTypeSource* g_particleTypeSource = nullptr;
}

ParticleTypeSource* GetParticleTypeSource() { return g_particleTypeSource; }

// Returns the source it replaces so that a caller can restore it; neither is deleted.
ParticleTypeSource* SetParticleTypeSource(ParticleTypeSource* source) {
  ParticleTypeSource* previous = g_particleTypeSource;
  g_particleTypeSource = source;
  return previous;
}

bool IsBloomParticle(const ParticleRI& instance) {
  return g_particleTypeSource && g_particleTypeSource->GetBloomFactor(instance) > 0.0f;
}

bool IsRefractiveParticle(const ParticleRI& instance) {
  const int32_t kRefraction = 2;
  ParticleDrawSettings settings;
  return g_particleTypeSource && g_particleTypeSource->GetDrawSettings(instance, &settings) &&
         settings.renderStyle == kRefraction;
}
