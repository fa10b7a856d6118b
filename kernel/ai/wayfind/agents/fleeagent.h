#pragma once
// Nav::CFleeAgent: moves its entity away from its dangers to the reachable
// vertex of its graph that scores best against them, and stops once no
// danger near enough sees it. The search is a fleeing traversal borrowed
// from a pool of the graph manager and stepped under the aperiodic task
// "CFleeAgent::ComputeDestination"; visibility is checked again under the
// periodic task "CFleeAgent::CheckDangerVisible". Paths are priced with the
// agent's own flee constraint.
//
// Keys: "TraversalConfig", "Graph", "MaxDangerousPoints",
// "MaxDangerousEntities" (negative counts refused), "Speed" as for the hide
// agent; "DangerRadius" (metres), "ComputeDestInterval" (seconds),
// "StopWhenHidden" (truth word, accepted without value), "_..." ignored.
#include <cstdint>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"

namespace Nav {

class CFindNearestData;
class CFleeingTraversal;
class CGraphManager;
class CSpatialGraph;
class CVertex;
class CVisibilityEntityInfo;
class IPathFinder;

class CFleeAgent : public CAgent {
public:
  explicit CFleeAgent(CBrain* brain);
  // Gives the traversal back and frees the danger lists.
  ~CFleeAgent() override;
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
  virtual bool HasRequiredTasks();
  virtual void SetGraph(CSpatialGraph* graph, CFindNearestData* nearest);

  // No dangerous point within its radius has a clear line to the entity,
  // and no dangerous entity within the danger radius sees it.
  bool IsHiddenFromDangers();
  bool IsDangerVisible(CEntity* danger);
  // One step of the destination search; false when it cannot run.
  bool ComputeDestination();

  bool SetMaxDangerousPoints(int32_t capacity, bool force);
  bool SetMaxDangerousEntities(int32_t capacity, bool force);
  void ClearDangerousEntities() { m_entities.Clear(); }
  // Refused for the agent's own entity, a null entity and a full list.
  bool AddDangerousEntity(CEntity* entity);
  // The point with its radius, stored squared (the largest float stays the
  // largest float); refused when the list is full.
  bool AddDangerousPoint(const CVector& point, float radius);
  bool GetDangerousEntity(int32_t index, CEntity** entity) const;
  bool GetDangerousPoint(int32_t index, CVector* point, float* squaredRadius) const;
  int32_t GetDangerousEntityCount() const { return m_entities.GetCount(); }
  int32_t GetDangerousPointCount() const { return m_points.GetCount(); }
  void SetDangerRadius(float radius) {
    if (radius > 0.0f) m_dangerRadius = radius;
  }
  void SetSpeed(float speed);

  float GetDangerRadius() const { return m_dangerRadius; }
  const CVector& GetSearchPosition() const { return m_searchPosition; }
  int32_t GetAperiodicTask() const { return m_destinationTask; }
  int32_t GetCheckTask() const { return m_checkTask; }
  CFleeingTraversal* GetTraversal() const { return m_traversal; }
  CVertex* GetDestination() const { return m_hasDestination ? m_destination : nullptr; }
  bool HasDestination() const { return m_hasDestination; }
  bool IsHidden() const { return m_hidden; }
  bool HasReached() const { return m_reached; }
  float GetSpeed() const { return m_speed; }
  float GetComputeDestInterval() const { return m_computeDestInterval; }
  CConstraintPointToFleePath& GetFleeConstraint() { return m_fleeConstraint; }

private:
  CFleeAgent(const CFleeAgent&) = delete;
  CFleeAgent& operator=(const CFleeAgent&) = delete;

  CEntity* Entity() const;
  void GiveBackTraversal(bool resetPriority);
  bool StartDestinationSearch();
  void GoToDestination();

  bool m_stopWhenHidden;
  float m_dangerRadius;
  IPathFinder* m_pathFinder;
  CPointMapper* m_pointMapper;
  CGraphManager* m_graphManager;
  CVisibilityEntityInfo* m_visibilityInfo;
  CFleeingTraversal* m_traversal;
  int32_t m_traversalConfig;
  CConstraintPointToFleePath m_fleeConstraint;
  CAgentDangerList<CVector> m_points;
  CAgentDangerList<CEntity*> m_entities;
  CVertex* m_destination;
  bool m_hasDestination;
  CVector m_searchPosition;
  CAttachedVertex m_attachedVertex;
  CVertex* m_startVertex;
  float m_nextSearchTime;
  float m_computeDestInterval;
  int32_t m_checkTask;
  int32_t m_destinationTask;
  bool m_hidden;
  float m_lastCheckTime;
  float m_speed;
  CSpatialGraph* m_graph;
  CFindNearestData* m_nearest;
  bool m_reached;
  bool m_thought;
  bool m_pointCapacityGiven;
  bool m_entityCapacityGiven;
};

}  // namespace Nav
