/*
 * Shifts a new particle by a random offset, added to the position it already has.
 */
#include "kernel/assets/particles/affectors/initializers.h"

EntityType* PositionInitializer::s_type = nullptr;

ParticleRandom& PositionInitializer::GetRandom() {
  static SharedParticleRandom<ParticleRandom> random;
  return random.Get();
}

void PositionInitializer::InitializeParticle(ParticleType*, ParticleSystemEmitter*, ParticleRecord* record, float) {
  ParticleRandom& random = GetRandom();
  // The first draw goes to z and the last to x; reordering them would change the positions a given
  // random sequence yields.
  const float first = random.Next();
  const float second = random.Next();
  const float third = random.Next();
  record->position[0] += 2.0f * third - 1.0f;
  record->position[1] += 2.0f * second - 1.0f;
  record->position[2] += 2.0f * first - 1.0f;
}
