#pragma once
// A recording stand-in for the AI middleware's world calls of the path-data
// asset. A definition reads from data beginning with "NAV"; the test sets
// whether worlds can be made, whether they have a hierarchical graph manager
// and an entity information service, and the state each database is in
// after each step (the last entry holds from then on). Every call is
// recorded as a line ("read", "create 1", "step 1 0.0167", "destroy 1",
// "destroy definition 1", "switch 1", "reset"). Installs itself while alive.
#include <string>
#include <vector>

#include "kernel/assets/ai/aiasset.h"

class FakeNavWorlds : public AIMiddlewareWorlds {
public:
  FakeNavWorlds();
  ~FakeNavWorlds() override;

  void* ReadWorldDefinition(MemoryStreamBuffer& stream) override;
  void* CreateWorld(void* definition) override;
  void StepWorld(void* world, float seconds) override;
  void DestroyWorld(void* world) override;
  void DestroyWorldDefinition(void* definition) override;
  void ResetCurrentWorld() override { m_calls.push_back("reset"); }
  int GetHierarchicalDatabaseCount(void* world) override;
  int GetHierarchicalDatabaseState(void* world, int database) override;
  // States 1 to 4 are the reading ones.
  bool IsHierarchicalDatabaseLoading(void* world, int database) override;
  bool SetEntityInfoSwitch(void* world) override;

  // Worlds and definitions alive, by number (1, 2, ...).
  int LiveWorlds() const { return static_cast<int>(m_liveWorlds.size()); }
  int LiveDefinitions() const { return static_cast<int>(m_liveDefinitions.size()); }
  static int Number(void* object) { return static_cast<int>(reinterpret_cast<intptr_t>(object)); }
  int Steps() const { return m_steps; }

  bool m_createFails = false;
  bool m_hasHierarchy = true;
  bool m_hasEntityInfo = true;
  // Per database, its state after step 1, 2, ... (empty: ready).
  std::vector<std::vector<int>> m_databaseStates;
  std::vector<std::string> m_calls;

private:
  std::vector<int> m_liveWorlds;
  std::vector<int> m_liveDefinitions;
  int m_next = 0;
  int m_steps = 0;
  AIMiddlewareWorlds* m_previous;
};

// A recording AI world node.
class FakeAIWorldNode : public AIAssetWorldNode {
public:
  void CreateAIEntities() override { m_calls.push_back("create entities"); }
  void RemoveAIEntities() override { m_calls.push_back("remove entities"); }
  std::vector<std::string> m_calls;
};
