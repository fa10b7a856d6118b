#include "tests/support/fakegeometrysources.h"

const FakeCollisionModel::Primitive* FakeCollisionModel::Find(int pivot, int sceneIndex, int primitive) const {
  int seen = 0;
  for (const Primitive& p : m_primitives) {
    if (p.pivot != pivot || p.scene != sceneIndex) continue;
    if (seen++ == primitive) return &p;
  }
  return nullptr;
}

int FakeCollisionModel::GetCollisionPrimitiveCount(int pivot, int sceneIndex) const {
  m_askedPivots.push_back(pivot);
  int count = 0;
  for (const Primitive& p : m_primitives) count += p.pivot == pivot && p.scene == sceneIndex ? 1 : 0;
  return count;
}

CollisionVolume* FakeCollisionModel::GetCollisionPrimitiveVolume(int pivot, int sceneIndex, int primitive) const {
  const Primitive* p = Find(pivot, sceneIndex, primitive);
  return p ? p->volume : nullptr;
}

void FakeCollisionModel::GetCollisionPrimitivePosition(int pivot, int sceneIndex, int primitive, float out[4]) const {
  const Primitive* p = Find(pivot, sceneIndex, primitive);
  for (int i = 0; i < 4; ++i) out[i] = p ? p->position[i] : 0.0f;
}

Quat FakeCollisionModel::GetCollisionPrimitiveOrientation(int pivot, int sceneIndex, int primitive) const {
  const Primitive* p = Find(pivot, sceneIndex, primitive);
  return p ? p->orientation : Quat();
}

bool FakeTerrainPatches::GetSample(int patch, int sample, float* height) const {
  ++m_sampleQueries;
  const Patch& p = *m_patches[patch];
  *height = p.heights[sample];
  return p.solid[sample];
}

FakeTerrainPatches::Patch& FakeTerrainPatches::AddPatch(const Vector& origin, float height) {
  const size_t count = static_cast<size_t>((m_resolution + 1) * (m_resolution + 1));
  m_patches.push_back(std::make_unique<Patch>());
  Patch& patch = *m_patches.back();
  patch.origin = origin;
  patch.heights.assign(count, height);
  patch.solid.assign(count, true);
  return patch;
}
