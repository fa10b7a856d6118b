#pragma once
// Recording stand-ins for the hierarchical path finding, registered by the
// names of the real classes ("CHierarchicalPathFinder" brain service;
// registries replace by name), so that the hierarchical agents run against
// them in tests. The path finder's graph is the real first database of the
// world's graph manager. The traversal classes "CRecordingHierarchicalHidingTraversal"
// and "CRecordingHierarchicalFleeingTraversal" are the real classes except
// that they search no graph: they finish after a set number of updates
// with a set result and path; the real graph manager keeps them in the
// pools of kHierarchicalDoubleTraversals.
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"

// What the doubles do and what they saw; one per test program, cleared by
// RegisterHierarchicalDoubles.
struct HierarchicalDoubleScript {
  // Traversals: steps before finishing, result (node -1: none), path state.
  int stepsToFinish = 1;
  int resultNode = 7;
  Nav::CVector resultPosition = Nav::CVector(4, 0, 0);
  int pathState = 3;
  int pathNodeCount = 2;
  bool initBoxAnswer = true;
  float searchRadius = 5.0f;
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
  // Traversals taken from their pool and reset.
  int borrows = 0;
  // Traversal instances that refuse their configuration (from the first).
  int refusedInits = 0;
  float lastThreshold = -1.0f;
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

// The graph manager's "Traversal" nodes for the pools "hide" (index 0),
// "flee" (index 1) and "wander" (index 2), two recording traversals each.
extern const char* const kHierarchicalDoubleTraversals;

// The path finder and the traversal classes.
void RegisterHierarchicalDoubles();
// The traversal classes only.
void RegisterHierarchicalTraversalDoubles();

// The wander traversal's double "CRecordingHierarchicalWanderTraversal" (the
// pool "wander", index 2, of kHierarchicalDoubleTraversals): it finishes
// after the script's steps with the script's result and path state, and
// logs its start ("wander start <node> bias <flag> linked <0|1>") and its
// box ("wander box <half size>"). Its settings are read by each traversal
// when the graph manager is made (with the world); RegisterHierarchicalDoubles
// resets them.
struct HierarchicalWanderScript {
  float wanderDistance = 10.0f;
};
HierarchicalWanderScript& HierarchicalWanderSettings();
