#pragma once
// A recording stand-in for the hierarchical path finder, registered by the
// name of the real class ("CHierarchicalPathFinder" brain service;
// registries replace by name), so that the hierarchical agents run against
// it in tests. Its graph is the real first database of the world's graph
// manager. The traversal class "CRecordingHierarchicalHidingTraversal" is
// the real hiding traversal whose first instances refuse their
// configuration, for the tests of the graph manager's pools.
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"

// What the doubles do and what they saw; one per test program, cleared by
// RegisterHierarchicalDoubles.
struct HierarchicalDoubleScript {
  // Path finder.
  bool moveAnswer = true;
  // CanGo answers false to this many calls, then true; the calls are
  // counted.
  int canGoRefusals = 0;
  int canGoCalls = 0;
  bool reached = false;
  int pathStatus = 1;

  std::vector<std::string> log;
  std::vector<float> speedsAtMove;
  // (goal distance, goal exit distance) at each move.
  std::vector<std::pair<float, float>> goalsAtMove;
  // Traversal instances that refuse their configuration (from the first).
  int refusedInits = 0;
};
HierarchicalDoubleScript& HierarchicalScript();

class RecordingHierarchicalPathFinder : public Nav::CHierarchicalPathFinder {
public:
  explicit RecordingHierarchicalPathFinder(Nav::CBrain* brain);
  ~RecordingHierarchicalPathFinder() override;
  const Nav::CBrainServiceClass* GetClass() const override;
  // The double has no settings, buffers or modifiers of the real path
  // finder: the brain service's Init and the path finder interface's Reset.
  bool Init(Nav::CData* node) override { return Nav::CBrainService::Init(node); }
  void Reset() override { Nav::IPathFinder::Reset(); }
  bool FindNearestVertex(const Nav::CVector&, Nav::CPointWrapper&) override { return false; }
  bool FindNextMove(const Nav::CVector& goal) override;
  bool FindNextMove(const Nav::CPointWrapper& goal) override { return FindNextMove(goal.GetPoint()); }
  bool EstimateCost(float*, const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return false; }
  bool HasReachedGoal() override { return HierarchicalScript().reached; }
  float GetRemainingDistance() override { return 0.0f; }
  int32_t GetPathStatus() override { return HierarchicalScript().pathStatus; }
  bool CanGo(const Nav::CPointWrapper&, const Nav::CPointWrapper&) override {
    return ++HierarchicalScript().canGoCalls > HierarchicalScript().canGoRefusals;
  }
  bool CanGo(const Nav::CVector&, const Nav::CVector&) override { return true; }
  bool BeginExternalPath() override;
  bool AppendExternalPathNode(const Nav::CHierarchicalPathNode& node) override;
  bool FollowExternalPath(bool replanOnAccident) override;
  // The first database of the world's graph manager.
  Nav::CHierarchicalGraph* GetHierarchicalGraph() override;
};

// The path finder and the traversal class.
void RegisterHierarchicalDoubles();
// Puts the real path finder's record back under its name (its service bit
// kept), for the tests that run after.
void RestoreHierarchicalPathFinder();
// The traversal class only.
void RegisterHierarchicalTraversalDoubles();
