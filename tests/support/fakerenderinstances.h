#pragma once
// A recording stand-in for a model's render-instance set: a number of
// instances with the texture sheet of each, and optionally one triangle
// (model space, placed by a world matrix the test points at) that ray casts
// are tested against. Records every texture-sheet write and every submit.
// Given an owner it names it to the query, as a model's set does, and tests
// nothing when the query's node filter refuses it.
#include <utility>
#include <vector>

#include "kernel/scenegraph/renderinstanceset.h"
#include "libs/toolbox/matrix44.h"

class FakeRenderInstances : public RenderInstanceSet {
public:
  explicit FakeRenderInstances(int count, PivotNode* owner = nullptr)
      : RenderInstanceSet(owner), m_sheets(static_cast<size_t>(count), nullptr) {}

  int GetCount() const override { return static_cast<int>(m_sheets.size()); }
  Entity* GetTextureSheet(int index) const override { return m_sheets.at(static_cast<size_t>(index)); }
  void SetTextureSheet(int index, Entity* sheet) override;
  void Submit(RayCast& query, bool force) override;

  std::vector<Entity*> m_sheets;
  std::vector<std::pair<int, Entity*>> m_sheetWrites;
  std::vector<bool> m_submits;  // the force flag of each
  // The triangle hit by ray casts; none while m_world is null.
  const Matrix44* m_world = nullptr;
  Vector4 m_triangle[3];
  // Set when the set is destroyed (the owner deletes it).
  bool* m_destroyed = nullptr;
  ~FakeRenderInstances() override {
    if (m_destroyed) *m_destroyed = true;
  }
};
