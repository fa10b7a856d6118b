#pragma once

#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"

// A hierarchical path finder over a test entity's brain, without the path
// computation: its modifiers come from the keys it reads.
class GotoTestPathFinder : public Nav::CHierarchicalPathFinder {
public:
  explicit GotoTestPathFinder(Nav::CBrain* brain) : CHierarchicalPathFinder(brain) {}
  const Nav::CBrainServiceClass* GetClass() const override { return nullptr; }
  bool FindNearestVertex(const Nav::CVector&, Nav::CPointWrapper&) override { return false; }
  bool FindNextMove(const Nav::CVector&) override { return false; }
  bool HasReachedGoal() override { return false; }
  float GetRemainingDistance() override { return 0.0f; }
  int32_t GetPathStatus() override { return 0; }
  Nav::CHierarchicalGraph* GetHierarchicalGraph() override { return nullptr; }
};
