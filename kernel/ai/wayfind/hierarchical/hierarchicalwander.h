#pragma once
// The wander traversal searches the hierarchical graph for a reachable
// node about its wander distance away: a node beyond that distance plus a
// random margin ends the search; until then the farthest node, weighted at
// random, is kept. With the directional flag the wander bias keeps the
// propagation ahead of the entity and only the distance ends the search.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"

namespace Nav {

class CEntity;
class CHierarchicalWanderTraversal;

class CHierarchicalWanderBias : public CHierarchicalPropagationBias {
public:
  CHierarchicalWanderBias() : m_traversal(nullptr) {}
  static CHierarchicalPropagationBias* Create();
  const CHierarchicalPropagationBiasClass* GetClass() const override;
  // Extra cost 0. With the traversal directional: only candidates whose
  // direction from the entity (unit in 3D) has a horizontal dot product
  // with the entity's horizontal front above the propagation cosine.
  bool Evaluate(CEntity* entity, const CHierarchicalAstarItem& candidate, float* extra) override;

  void SetTraversal(CHierarchicalWanderTraversal* traversal) { m_traversal = traversal; }
  CHierarchicalWanderTraversal* GetTraversal() const { return m_traversal; }

private:
  CHierarchicalWanderTraversal* m_traversal;
};

class CHierarchicalWanderTraversal : public CHierarchicalAstarTraversal {
public:
  // Wander distances are clamped to this before their fraction is dropped.
  static constexpr float kMaxWanderDistance = 1.0e9f;

  CHierarchicalWanderTraversal();
  static CHierarchicalGraphTraversal* Create();
  const CHierarchicalTraversalClass* GetClass() const override;
  // "WanderDistance" (metres, > 0), "WanderPropagationAngle" (degrees),
  // then the A* keys.
  bool ReadParam(CData* child) override;
  void Restart() override;
  bool EvaluateNode() override;
  // The result point into the wrapper and its node into the wrapper's
  // CAttachedUID; false when there is none.
  bool GetResult(CPointWrapper& result) const;

  void SetWanderDistance(float distance) { m_wanderDistance = distance; }
  float GetWanderDistance() const { return m_wanderDistance; }
  float GetPropagationCosine() const { return m_propagationCosine; }
  void SetDirectional(bool directional) { m_directional = directional; }
  bool IsDirectional() const { return m_directional; }
  int32_t GetResultNode() const { return m_resultNode; }
  float GetBestScore() const { return m_bestScore; }

protected:
  void SetResult(int32_t node, const CVector& position) {
    m_resultNode = node;
    m_resultPosition = position;
  }

private:
  // The constraint's cost from the start to the node, or the distance;
  // false when the constraint refuses.
  bool CostFromStart(int32_t node, const CVector& position, float* cost);

  int32_t m_resultNode;
  CVector m_resultPosition;
  float m_bestScore;
  float m_wanderDistance;
  float m_propagationCosine;
  bool m_directional;
};

// The point and node of a wander result into the wrapper: the point, and
// the node into the CAttachedUID info attached to it (attached again so
// that the wrapper's result words follow). False for node -1.
bool WriteHierarchicalWanderResult(CPointWrapper& result, int32_t node, const CVector& point);

}  // namespace Nav
