#pragma once
// Nav::CHideAgent: moves its entity to the nearest reachable vertex of its
// graph that none of its dangers sees. The search is a hiding traversal
// borrowed from a pool of the graph manager, stepped across frames under
// the aperiodic task "CHideAgent::SearchHidingPlaces" and given back when
// it finishes, on Reset, when the agent did not think since the last
// update, and on destruction.
//
// Keys: "TraversalConfig" (pool name; refused only without a graph
// manager), "Graph" (graph name), "MaxDangerousPoints",
// "MaxDangerousEntities" (negative counts refused), "Speed" (metres per
// second), "_..." ignored.
#include <cstdint>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/agenttraversals.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"

namespace Nav {

class CFindNearestData;
class CGraphManager;
class CHidingTraversal;
class CPointLockManager;
class CSpatialGraph;
class CVertex;
class IPathFinder;

class CHideAgent : public CAgent {
public:
  explicit CHideAgent(CBrain* brain);
  // Gives the traversal back and frees the danger lists.
  ~CHideAgent() override;
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  bool IsValid() override;
  bool Think() override;
  void Update() override;
  void OnRemovedFromWorld() override { Reset(); }
  virtual bool HasRequiredServices();
  virtual bool HasRequiredTask();
  virtual void SetGraph(CSpatialGraph* graph, CFindNearestData* nearest);
  virtual bool SearchHidingPlaces();
  // No dangerous entity, then no dangerous point, sees the place.
  virtual bool IsHidden(const CVector& place);

  // When forced or larger: a new array of that capacity (none for 0),
  // count 0. False when the array could not be had.
  bool SetMaxDangerousPoints(int32_t capacity, bool force);
  bool SetMaxDangerousEntities(int32_t capacity, bool force);
  void ClearDangerousEntities() { m_entities.Clear(); }
  // Refused for the agent's own entity, a null entity and a full list.
  bool AddDangerousEntity(CEntity* entity);
  // Refused when the list is full.
  bool AddDangerousPoint(const CVector& point);
  bool GetDangerousEntity(int32_t index, CEntity** entity) const;
  bool GetDangerousPoint(int32_t index, CVector* point) const;
  int32_t GetDangerousEntityCount() const { return m_entities.GetCount(); }
  int32_t GetDangerousPointCount() const { return m_points.GetCount(); }
  void SetSpeed(float speed);

  CVertex* GetHidingPlace() const { return m_hidingPlace; }
  CHidingTraversal* GetTraversal() const { return m_traversal; }
  bool HasReached() const { return m_reached; }
  int32_t GetTraversalConfig() const { return m_traversalConfig; }
  int32_t GetSearchTask() const { return m_searchTask; }
  float GetSpeed() const { return m_speed; }

private:
  CHideAgent(const CHideAgent&) = delete;
  CHideAgent& operator=(const CHideAgent&) = delete;

  CEntity* Entity() const;
  void GiveBackTraversal();
  bool BorrowAndStart();
  void GoToHidingPlace();

  CHidingPointVisibility m_pointVisibility;
  CHidingEntityVisibility m_entityVisibility;
  CEntity* m_visibilityEntity;
  IPathFinder* m_pathFinder;
  CPointMapper* m_pointMapper;
  CGraphManager* m_graphManager;
  CPointLockManager* m_pointLockManager;
  int32_t m_traversalConfig;
  CHidingTraversal* m_traversal;
  CAgentDangerList<CEntity*> m_entities;
  CAgentDangerList<CVector> m_points;
  float m_lastSearchTime;
  CVertex* m_hidingPlace;
  CAttachedVertex m_attachedVertex;
  CSpatialGraph* m_graph;
  CFindNearestData* m_nearest;
  bool m_reached;
  bool m_thought;
  float m_speed;
  int32_t m_searchTask;
  bool m_entityCapacityGiven;
};

}  // namespace Nav
