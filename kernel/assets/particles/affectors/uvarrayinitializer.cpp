/*
 * Gives a new particle one random cell of a texture atlas, stored in textureRect as scale and
 * offset. With 4 columns, column 3 becomes scale 0.25 and offset 0.75.
 */
#include "kernel/assets/particles/affectors/initializers.h"
#include "libs/toolbox/randomnumbers.h"
#include "libs/toolbox/timer.h"

EntityType* UVArrayInitializer::s_type = nullptr;

MersenneTwister& UVArrayInitializer::GetRandom() {
  // A function-local static, so all initializers of this type draw from the same holder.
  static SharedParticleRandom<MersenneTwister> random;
  return random.Get();
}

namespace {

// A count below 1 (the editor allows 0) counts as 1: one cell on that axis.
uint32_t AtlasCells(int32_t n) { return n < 1 ? 1u : static_cast<uint32_t>(n); }

}  // namespace

void UVArrayInitializer::InitializeParticle(ParticleType*, ParticleSystemEmitter*, ParticleRecord* record, float) {
  const uint32_t nx = AtlasCells(m_numX), ny = AtlasCells(m_numY);
  MersenneTwister& random = GetRandom();
  // An axis with a single cell takes no number from the generator.
  const uint32_t column = nx < 2 ? 0u : random.RandomInteger(nx);
  const uint32_t row = ny < 2 ? 0u : random.RandomInteger(ny);
  const float fx = static_cast<float>(nx), fy = static_cast<float>(ny);
  record->textureRect =
      PackColorARGB(1.0f / fx, 1.0f / fy, static_cast<float>(column) / fx, static_cast<float>(row) / fy);
}
