/*
 * Becomes the current cube-map source when constructed and puts the earlier one back when
 * destroyed, so nested instances must end in reverse order.
 */
#include "tests/support/fakecubemaps.h"

FakeCubeMaps::FakeCubeMaps() : m_previous(SetCubeMapSource(this)) {}

FakeCubeMaps::~FakeCubeMaps() { SetCubeMapSource(m_previous); }

TextureBuffer* FakeCubeMaps::FindNearest(const Vector& position) {
  asked.push_back(position);
  TextureBuffer* nearest = nullptr;
  float best = 0.0f;
  for (const Map& map : maps) {
    const float d = (map.position - position).LengthSquared();
    if (!nearest || d < best) nearest = map.buffer, best = d;
  }
  return nearest;
}
