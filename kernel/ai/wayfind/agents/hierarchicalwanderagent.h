#pragma once
// Nav::CHierarchicalWanderAgent keeps its entity walking on the
// hierarchical graph without a goal of its own: it borrows a wander
// traversal from the hierarchical graph manager, runs it at every Think
// (as many steps as its budget allows) until it finds a reachable point, hands
// the path to that point to the hierarchical path finder and walks it. A
// reached or unreachable destination is dropped and the next Think starts
// a new search. The agent owns the wander bias it lends its traversals;
// their search is directional after a complete path, not after one that
// was not complete. The traversal is kept only while the agent thinks at every update.
//
// Keys: "TraversalConfig" (refused without such a configuration), "Speed"
// (metres per second, refused without value; 8 m/s when never set),
// "AperiodicTask" (refused unless an aperiodic task has that name), "_..."
// ignored.
#include <cstdint>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

class CHierarchicalWanderAgent : public CAgent {
public:
  explicit CHierarchicalWanderAgent(CBrain* brain);
  // Gives the traversal back.
  ~CHierarchicalWanderAgent() override;
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  // The path finder is there and so is its hierarchical graph.
  bool IsValid() override;
  bool Think() override;
  void Update() override;
  void OnRemovedFromWorld() override { Reset(); }

  void SetSpeed(float speed);

  float GetSpeed() const { return m_speed; }
  bool HasDestination() const { return m_destinationUID.GetUID() != -1; }
  const CPointWrapper& GetDestination() const { return m_destination; }
  int32_t GetDestinationNode() const { return m_destinationUID.GetUID(); }
  CHierarchicalWanderTraversal* GetTraversal() const { return m_traversal; }
  const CHierarchicalWanderBias& GetBias() const { return m_bias; }
  // Whether the next search propagates only ahead of the entity.
  bool IsDirectional() const { return m_directional; }
  int32_t GetTraversalConfig() const { return m_traversalConfig; }
  int32_t GetWanderTask() const { return m_wanderTask; }
  // Destinations the entity arrived at since the agent was made.
  uint32_t GetReachedCount() const { return m_reachedCount; }

private:
  CHierarchicalWanderAgent(const CHierarchicalWanderAgent&) = delete;
  CHierarchicalWanderAgent& operator=(const CHierarchicalWanderAgent&) = delete;

  // The bias and the directional flag; the box half size.
  static float ConfigureTraversal(CHierarchicalAstarTraversal* traversal, CAgent* agent);
  CEntity* Entity() const;
  void StartSearch();
  void GiveBackTraversal();
  void DropDestination();
  // The finished traversal's result becomes the destination when the path
  // to it is complete; the traversal goes back either way.
  void TakeSearchResult();

  int32_t m_traversalConfig;
  CHierarchicalGraphManager* m_graphManager;
  CHierarchicalGraph* m_graph;
  CHierarchicalPathFinder* m_pathFinder;
  CHierarchicalWanderTraversal* m_traversal;
  CPointWrapper m_destination;
  CAttachedUID m_destinationUID;
  CHierarchicalWanderBias m_bias;
  int32_t m_wanderTask;
  bool m_directional;
  float m_speed;
  bool m_thought;
  uint32_t m_reachedCount;
};

}  // namespace Nav
