#pragma once
// Recording stand-ins for the hierarchical path finding, registered by the
// names of the real classes ("CHierarchicalPathFinder" brain service,
// "CHierarchicalGraphManager" world service; registries replace by name),
// so that the hierarchical agents run against them in tests. The graph
// manager holds the pools "hide" and "flee" (two traversals each) whose
// traversals finish after a set number of steps with a set result.
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"

class RecordingHierarchicalGraph;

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
  // Graph: databases ready, node under the entity.
  bool graphReady = true;
  int nodeUnderEntity = 3;
  // Path finder.
  bool moveAnswer = true;
  bool reached = false;
  int pathStatus = 1;

  std::vector<std::string> log;
  std::vector<float> speedsAtMove;
  // (goal distance, goal exit distance) at each move.
  std::vector<std::pair<float, float>> goalsAtMove;
  int acquiredHandles = 0;
  int releasedHandles = 0;
  int borrows = 0;
  float lastThreshold = -1.0f;
};
HierarchicalDoubleScript& HierarchicalScript();

class RecordingHierarchicalPathFinder : public Nav::CHierarchicalPathFinder {
public:
  explicit RecordingHierarchicalPathFinder(Nav::CBrain* brain);
  ~RecordingHierarchicalPathFinder() override;
  const Nav::CBrainServiceClass* GetClass() const override;
  bool FindNearestVertex(const Nav::CVector&, Nav::CPointWrapper&) override { return false; }
  bool FindNextMove(const Nav::CVector& goal) override;
  bool EstimateCost(float*, const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return false; }
  bool HasReachedGoal() override { return HierarchicalScript().reached; }
  float GetRemainingDistance() override { return 0.0f; }
  int32_t GetPathStatus() override { return HierarchicalScript().pathStatus; }
  bool CanGo(const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return true; }
  bool CanGo(const Nav::CVector&, const Nav::CVector&) override { return true; }
  void ClearPath() override;
  void AddPathNode(const Nav::CHierarchicalPathNode& node) override;
  void RestartPath(int32_t flag) override;
  Nav::CHierarchicalGraph* GetHierarchicalGraph() override;

private:
  RecordingHierarchicalGraph* m_graph;
};

class RecordingHierarchicalGraphManager : public Nav::CHierarchicalGraphManager {
public:
  RecordingHierarchicalGraphManager();
  ~RecordingHierarchicalGraphManager() override;
  const Nav::CWorldServiceClass* GetClass() const override;
  int32_t FindTraversalData(const char* name) override;
  Nav::CHierarchicalGraphTraversal* AcquireTraversal(int32_t index) override;
  void ReleaseTraversal(Nav::CHierarchicalGraphTraversal* traversal) override;
  // Idle instances of the pool.
  int Idle(int32_t index) const { return index >= 0 && index < 2 ? static_cast<int>(m_idle[index].size()) : 0; }

private:
  std::vector<Nav::CHierarchicalGraphTraversal*> m_idle[2];
  std::vector<Nav::CHierarchicalGraphTraversal*> m_all;
};

void RegisterHierarchicalDoubles();

// The wander traversal's double: a pool "wander" (index 2, two traversals)
// beside the two above. A traversal finishes after the script's steps
// with the script's result and path state, and logs its start
// ("wander start <node> bias <flag> linked <0|1>") and its box ("wander
// box <half size>").
// Read by each traversal when the graph manager is made (with the world).
struct HierarchicalWanderScript {
  float wanderDistance = 10.0f;
  float forwardThreshold = 0.0f;
};
HierarchicalWanderScript& HierarchicalWanderSettings();

class RecordingHierarchicalWanderManager : public RecordingHierarchicalGraphManager {
public:
  RecordingHierarchicalWanderManager();
  ~RecordingHierarchicalWanderManager() override;
  int32_t FindTraversalData(const char* name) override;
  Nav::CHierarchicalGraphTraversal* AcquireTraversal(int32_t index) override;
  void ReleaseTraversal(Nav::CHierarchicalGraphTraversal* traversal) override;
  int IdleWander() const { return static_cast<int>(m_idleWander.size()); }

private:
  std::vector<Nav::CHierarchicalGraphTraversal*> m_idleWander;
  std::vector<Nav::CHierarchicalGraphTraversal*> m_allWander;
};

// RegisterHierarchicalDoubles, with the graph manager carrying the wander
// pool.
void RegisterHierarchicalWanderDoubles();
