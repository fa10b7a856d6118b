#pragma once
// Hosts for the concrete modifiers of the hierarchical path finder: a path
// finder over a test entity's brain whose database context, current graph
// and following state a test sets, modifiers made from parameter texts and
// made active in its families, a time manager moved to chosen dates, and
// the host's line and ray tests recorded and answered by the test.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

class ModifierHostPathFinder : public Nav::CHierarchicalPathFinder {
public:
  explicit ModifierHostPathFinder(Nav::CBrain* brain) : CHierarchicalPathFinder(brain) {}
  Nav::CHierarchicalGraph* GetHierarchicalGraph() override { return context; }
  Nav::CGraphHandle* GetCurrentGraph() override { return graph; }
  using CHierarchicalPathFinder::SetFollowTaskMayRun;
  using CHierarchicalPathFinder::SetPathStatus;
  using CHierarchicalPathFinder::SetPathTargetPoint;
  using CHierarchicalPathFinder::SetRefinedGoal;
  using CHierarchicalPathFinder::SetTarget;

  Nav::CHierarchicalGraphManagerContext* context = nullptr;
  Nav::CGraphHandle* graph = nullptr;
};

struct HostLineTest {
  Nav::CVector from, to;
  int mode;
  float width;
  Nav::CEntity* entity;
};

class HpfModifierHostTest : public HierarchicalGraphWorldTest {
protected:
  void SetUp() override;
  void TearDown() override;
  void ChangeBlock(Wayfind::CParamBlock& block) override;

  // A world without services (when none exists yet).
  void EnsureWorld();
  // A test entity (width 0.5, no brain service) added to the world.
  PathTestEntity* AddMover(const char* name, const Nav::CVector& position, float yaw = 0.0f);
  // Sets one measure attribute (width, length, height) of the entity.
  static void SetMeasure(Nav::CEntity* entity, const Nav::CEntityAttributeClass* record, float value);
  // The path finder of the entity's brain (one per test), with the
  // shortest-path constraint.
  ModifierHostPathFinder* Host(Nav::CEntity* entity);
  // A modifier of the class made for the host and initialised with the
  // children of "<M>keys</M>"; null when Init refused them. The test owns
  // it for its whole run.
  template <class T>
  T* Make(const std::string& keys = "") {
    T* modifier = new T(m_host.get(), "m");
    m_modifiers.emplace_back(modifier);
    return modifier->Init(LoadDefinition("<M>" + keys + "</M>")) ? modifier : nullptr;
  }
  // The time manager's current date becomes date (frame as the step).
  void SetDate(float date, float frame = 0.1f);

  std::unique_ptr<ModifierHostPathFinder> m_host;
  Nav::CConstraintShortestPath m_shortest;
  std::vector<std::unique_ptr<Nav::CHpfModifier>> m_modifiers;

public:
  static std::vector<HostLineTest> s_lines;
  static std::vector<HostLineTest> s_rays;
  // Answers of the line-of-sight callback (blocked when true); clear
  // without one.
  static std::function<bool(const HostLineTest&)> s_lineBlocked;
  // The ray cast's answer: a hit point written when set.
  static std::function<bool(const HostLineTest&, Nav::CVector*)> s_rayHit;
};
