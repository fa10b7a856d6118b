#pragma once
// Nav::CHierarchicalHideAgent: the hide agent of the hierarchical graph. It
// borrows a hierarchical hiding traversal from the hierarchical graph
// manager, runs it at every Think (as many steps as its budget allows), takes the
// place it finds when no other entity has locked it and hands the path to
// it to the hierarchical path finder. Visibility is checked again under the
// "CheckIfHiddenTask" task.
//
// Keys: "TraversalConfig" (refused without such a configuration),
// "MaxDangerousPoints" (accepted without value), "MaxDangerousEntities"
// (refused without value), negative counts refused, "Speed" (accepted
// without value), "AperiodicTask" and "CheckIfHiddenTask" (refused unless
// an aperiodic task has that name), "StopWhenHidden" (truth word, accepted
// without value), "_..." ignored.
#include <cstdint>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/hierarchicalsearch.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"
#include "kernel/ai/wayfind/entities/brain.h"

namespace Nav {

class CPointLockManager;

class CHierarchicalHideAgent : public CAgent, public IHierarchicalDangerSource {
public:
  explicit CHierarchicalHideAgent(CBrain* brain);
  // Gives the traversal back.
  ~CHierarchicalHideAgent() override;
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
  // Refused for the agent's own entity, a null entity and a full list.
  bool AddDangerousEntity(CEntity* entity);
  bool GetDangerousEntity(int32_t index, CEntity** entity) const { return m_entities.Get(index, entity, nullptr); }
  bool GetDangerousPoint(int32_t index, CVector* point) const { return m_points.Get(index, point, nullptr); }
  // The dangers as the hiding traversal reads them.
  bool ReadDangerousEntity(int32_t index, CEntity** entity, float* squaredRadius) const override {
    return m_entities.Get(index, entity, squaredRadius);
  }
  bool ReadDangerousPoint(int32_t index, CVector* point, float* squaredRadius) const override {
    return m_points.Get(index, point, squaredRadius);
  }
  // No dangerous entity, then no dangerous point, sees the place.
  bool IsHidden(const CPointWrapper& place);
  void SetSpeed(float speed);
  // One step of the search; whether a hiding place exists.
  bool SearchHidingPlace();

  int32_t GetHidingPlace() const { return m_placeNode; }
  const CVector& GetHidingPosition() const { return m_placePosition; }
  CHierarchicalHidingTraversal* GetTraversal() const { return m_traversal; }
  bool IsHiddenNow() const { return m_hidden; }
  bool HasReached() const { return m_reached; }
  float GetSpeed() const { return m_keys.speed; }

private:
  CHierarchicalHideAgent(const CHierarchicalHideAgent&) = delete;
  CHierarchicalHideAgent& operator=(const CHierarchicalHideAgent&) = delete;

  // The visibility tests and the dangers; the box half size.
  static float ConfigureTraversal(CHierarchicalAstarTraversal* traversal, CAgent* agent);
  CEntity* Entity() const;
  void GiveBackTraversal();
  // The entity's position, with the place's node attached when it stands
  // exactly on the place.
  bool EntityIsHidden();
  void CheckPlace();
  void RenewLocks();

  CHierarchicalPathFinder* m_pathFinder;
  CHierarchicalGraphManager* m_graphManager;
  CPointLockManager* m_pointLockManager;
  CHierarchicalGraph* m_graph;
  bool m_thought;
  CHierarchicalHidingTraversal* m_traversal;
  IConstraint* m_defaultConstraint;
  CHierarchicalSearchKeys m_keys;
  CAgentDangerList<CEntity*> m_entities;
  CAgentDangerList<CVector> m_points;
  int32_t m_placeNode;
  CVector m_placePosition;
  bool m_reached;
  bool m_hidden;
  bool m_stopWhenHidden;
  int32_t m_checkTask;
  CHierarchicalPointSeesPlace m_pointSeesPlace;
  CHierarchicalEntitySeesPlace m_entitySeesPlace;
};

}  // namespace Nav
