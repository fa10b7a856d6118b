#pragma once
// Worlds for the traversal and agent tests: the path finder's test world
// (pathfindertestkit.h) with a point lock manager, traversal pools in the
// graph manager and the agents' time-manager tasks, and a test brain
// ("CAgentTestBrain") with a "CPathFinder" service that thinks with the
// agent a test picks. The host's ray-cast callback only counts its calls:
// every visibility test of the agents goes through the line-of-sight one.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/brain.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

class AgentTestBrain : public Nav::CBrain {
public:
  AgentTestBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override;
  // The active agent's IsValid and Think; 1 when both hold.
  int32_t Think() override;

  Nav::CAgent* active = nullptr;
  bool skipThink = false;
  bool lastValid = false;
  bool lastAnswer = false;
  int thinks = 0;
};

class AgentWorldTest : public PathWorldTest {
protected:
  void SetUp() override;
  void ChangeBlock(Wayfind::CParamBlock& block) override;
  // The grid as "grid" with the traversal pools (graph-manager children),
  // a point lock manager, the path finder's tasks and the extra tasks (TimeMgt
  // children).
  Nav::CWorld* MakeAgentWorld(const SpatialGraphFixture& grid, const std::string& traversals,
                              const std::string& tasks, const char* tpf = "0");
  // A test entity with an agent test brain over a path finder on "grid" and
  // the agents; its first agent is the active one. Null when the entity
  // could not be made.
  PathTestEntity* AddAgentEntity(const char* name, const Nav::CVector& position, const std::string& agentsXml);
  AgentTestBrain* BrainOf(Nav::CEntity* entity) const { return static_cast<AgentTestBrain*>(entity->GetBrain()); }

public:
  struct DrawCall {
    Nav::CVector from, to;
    int red, green, blue;
  };
  // The host's debug-drawing calls (a point has from == to).
  static std::vector<DrawCall> s_points;
  static std::vector<DrawCall> s_lines;
  // Idle instances in the named pool.
  uint32_t IdleTraversals(const char* pool) const;
  static int s_rayCasts;
};

// "<Aperiodic Name=...>" with MaxCall and Priority 1 (no time limit).
std::string AgentTask(const std::string& name, int maxCall = 1000);
