#pragma once
// Nav::CHierarchicalFleeAgent: the flee agent of the hierarchical graph.
// Its dangers carry a radius each; the danger level of a place is the
// largest level over them (1 inside a finite radius, else falling with
// distance), and the entity is safe below "ThresholdDangerLevel". A
// hierarchical fleeing traversal borrowed from the hierarchical graph
// manager looks for a place at most every "FindSafePlaceInterval" seconds.
//
// Keys: those of the hierarchical hide agent but "CheckIfHiddenTask" and
// "StopWhenHidden"; "CheckSafetyTask" (refused unless an aperiodic task has
// that name), "ThresholdDangerLevel" (refused without value; ignored outside
// [0, 1]), "StopWhenSafe" (truth word, accepted without value),
// "FindSafePlaceInterval" (seconds, accepted without value; ignored unless
// positive).
#include <cstdint>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/hierarchicalsearch.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"
#include "kernel/ai/wayfind/entities/brain.h"

namespace Nav {

class CPointLockManager;

class CHierarchicalFleeAgent : public CAgent, public IHierarchicalDangerSource {
public:
  explicit CHierarchicalFleeAgent(CBrain* brain);
  // Gives the traversal back.
  ~CHierarchicalFleeAgent() override;
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  bool IsValid() override;
  bool Think() override;
  void Update() override;
  void OnRemovedFromWorld() override { Reset(); }

  void ClearDangerousEntities() { m_entities.Clear(); }
  // Refused for the agent's own entity, a null entity and a full list; the
  // radius is stored squared (the largest float stays the largest float).
  bool AddDangerousEntity(CEntity* entity, float radius);
  bool GetDangerousEntity(int32_t index, CEntity** entity, float* squaredRadius) const {
    return m_entities.Get(index, entity, squaredRadius);
  }
  bool GetDangerousPoint(int32_t index, CVector* point, float* squaredRadius) const {
    return m_points.Get(index, point, squaredRadius);
  }
  // The dangers as the fleeing traversal reads them.
  bool ReadDangerousEntity(int32_t index, CEntity** entity, float* squaredRadius) const override {
    return GetDangerousEntity(index, entity, squaredRadius);
  }
  bool ReadDangerousPoint(int32_t index, CVector* point, float* squaredRadius) const override {
    return GetDangerousPoint(index, point, squaredRadius);
  }
  void SetThresholdDangerLevel(float value) {
    if (value >= 0.0f && value <= 1.0f) m_thresholdDangerLevel = value;
  }
  void SetFindSafePlaceInterval(float value) {
    if (value > 0.0f) m_findSafePlaceInterval = value;
  }
  void SetSpeed(float speed);
  // The largest danger level at the place; 0 without dangers.
  float DangerLevel(const CPointWrapper& place) const;
  // One step of the search; whether a flee place exists.
  bool SearchFleePlace();

  int32_t GetFleePlace() const { return m_placeNode; }
  const CVector& GetFleePosition() const { return m_placePosition; }
  CHierarchicalFleeingTraversal* GetTraversal() const { return m_traversal; }
  float GetThresholdDangerLevel() const { return m_thresholdDangerLevel; }
  float GetFindSafePlaceInterval() const { return m_findSafePlaceInterval; }
  bool IsSafe() const { return m_safe; }
  bool HasReached() const { return m_reached; }
  // In danger unless StopWhenSafe is on and the entity is safe.
  bool IsInDanger() const { return !(m_stopWhenSafe && m_safe); }

private:
  CHierarchicalFleeAgent(const CHierarchicalFleeAgent&) = delete;
  CHierarchicalFleeAgent& operator=(const CHierarchicalFleeAgent&) = delete;

  // The danger levels, the dangers and the threshold; the box half size.
  static float ConfigureTraversal(CHierarchicalAstarTraversal* traversal, CAgent* agent);
  CEntity* Entity() const;
  void GiveBackTraversal();
  void CheckSafety();
  void TakeResult();

  CHierarchicalPathFinder* m_pathFinder;
  CHierarchicalGraphManager* m_graphManager;
  CPointLockManager* m_pointLockManager;
  CHierarchicalGraph* m_graph;
  bool m_thought;
  CHierarchicalFleeingTraversal* m_traversal;
  IConstraint* m_defaultConstraint;
  CHierarchicalSearchKeys m_keys;
  CAgentDangerList<CVector> m_points;
  CAgentDangerList<CEntity*> m_entities;
  int32_t m_placeNode;
  CVector m_placePosition;
  float m_lastSearchTime;
  float m_findSafePlaceInterval;
  bool m_reached;
  bool m_safe;
  bool m_stopWhenSafe;
  float m_thresholdDangerLevel;
  int32_t m_safetyTask;
  CHierarchicalPointLevel m_pointLevel;
  CHierarchicalEntityLevel m_entityLevel;
};

}  // namespace Nav
