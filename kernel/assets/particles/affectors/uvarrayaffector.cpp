/*
 * Animates particles through a texture atlas: remaining life selects a frame, and the frame's cell
 * goes into textureRect as scale and offset.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particletypeinstance.h"

#include <cmath>

EntityType* UVArrayAffector::s_type = nullptr;

void UVArrayAffector::SetNumX(int32_t v) {
  // Clamping to 1 keeps the reciprocal and the remainders in Apply away from zero.
  m_numX = v < 2 ? 1 : v;
  m_invX = 1.0f / static_cast<float>(m_numX);
}

void UVArrayAffector::SetNumY(int32_t v) {
  m_numY = v < 2 ? 1 : v;
  m_invY = 1.0f / static_cast<float>(m_numY);
}

int32_t UVArrayAffector::FrameOf(float lifeLeft, int32_t key) const {
  const int64_t n = static_cast<int64_t>(m_numX) * m_numY;
  const int64_t g = TruncToInt(lifeLeft * m_frameRate);
  const int64_t r = m_randomize ? TruncToInt(std::fabs(IntegerNoise(key) * static_cast<float>(n))) : 0;
  // Remaining life falls, so mode 0 negates it to play forwards. With n = 4 and r = 0, g = 3, 2,
  // 1, 0 gives 1, 2, 3, 4, and Apply wraps 4 to cell 0.
  const int64_t frame = m_animationMode == 0 ? (-(r + g)) % n + n : r + g;
  return static_cast<int32_t>(frame);
}

void UVArrayAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float) {
  if (!first) return;
  // The noise key is the slot in the whole record array, so it does not depend on where this range
  // starts.
  const int32_t firstSlot = static_cast<int32_t>(first - typeInstance->GetRecords());
  for (int i = 0; i < count; ++i) {
    const int32_t frame = FrameOf(first[i].lifeLeft, firstSlot + i);
    const int32_t column = frame % m_numX;
    const int32_t row = (frame / m_numX) % m_numY;
    first[i].textureRect = PackColorARGB(m_invX, m_invY, static_cast<float>(column) * m_invX,
                                         static_cast<float>(row) * m_invY);
  }
}
