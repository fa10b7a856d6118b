/*
 * Records sheet writes and submits, and tests one triangle against a ray cast.
 */
#include "tests/support/fakerenderinstances.h"

#include "libs/toolbox/geometry.h"

void FakeRenderInstances::SetTextureSheet(int index, Entity* sheet) {
  m_sheetWrites.emplace_back(index, sheet);
  m_sheets.at(static_cast<size_t>(index)) = sheet;
}

void FakeRenderInstances::Submit(RayCast& query, bool force) {
  m_submits.push_back(force);
  if (GetOwner() && !query.SetNode(GetOwner())) return;
  if (!m_world) return;
  // The orthonormal inverse fits a world matrix that only rotates and moves, without scale.
  query.SetModelMatrix(m_world, m_world->GetOrthonormalInverse());
  query.TestTriangle(m_triangle[0], m_triangle[1], m_triangle[2]);
}
