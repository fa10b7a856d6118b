/*
 * Answers terrain samples from per-patch vectors and builds flat patches that a test can alter.
 */
#include "tests/support/fakegeometrysources.h"

bool FakeTerrainPatches::GetSample(int patch, int sample, float* height) const {
  ++m_sampleQueries;
  const Patch& p = *m_patches[patch];
  *height = p.heights[sample];
  return p.solid[sample];
}

FakeTerrainPatches::Patch& FakeTerrainPatches::AddPatch(const Vector& origin, float height) {
  // Samples include both borders: resolution 2 gives 3 * 3 = 9.
  const size_t count = static_cast<size_t>((m_resolution + 1) * (m_resolution + 1));
  // Held by pointer, so the returned reference survives later growth of m_patches.
  m_patches.push_back(std::make_unique<Patch>());
  Patch& patch = *m_patches.back();
  patch.origin = origin;
  patch.heights.assign(count, height);
  patch.solid.assign(count, true);
  return patch;
}
