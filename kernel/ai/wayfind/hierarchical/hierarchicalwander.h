#pragma once
// What the hierarchical wander agent uses of the hierarchical path finding:
// the wander traversal, which searches the hierarchical graph for a
// reachable point about its wander distance away, and the forward bias the
// agent owns and lends it, which keeps the search ahead of the entity.
// The traversal is an interface here, found through the traversal pools of
// the hierarchical graph manager; the bias is complete.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"

namespace Nav {

class CEntity;
class CHierarchicalWanderTraversal;

// Judges the nodes a hierarchical traversal is about to take.
class CHierarchicalPropagationBias : public CObject {
public:
  virtual const CHierarchicalPropagationBiasClass* GetClass() const = 0;
  // False refuses the node at that position for the entity.
  virtual bool AcceptNode(const CEntity* entity, const CVector& nodePosition) const = 0;
};

class CHierarchicalWanderBias : public CHierarchicalPropagationBias {
public:
  // How many candidate nodes the traversal weighs at once; its use is the
  // traversal's.
  static const int32_t kCandidateCount = 5;

  CHierarchicalWanderBias() : m_traversal(nullptr), m_count(kCandidateCount), m_forwardBias(true) {}

  const CHierarchicalPropagationBiasClass* GetClass() const override;
  // With the forward-bias flag set: only nodes whose horizontal direction
  // from the entity has a dot product with the entity's horizontal front
  // direction above the traversal's threshold (both made unit length).
  // Every node without the flag, without entity or without traversal.
  bool AcceptNode(const CEntity* entity, const CVector& nodePosition) const override;

  void SetTraversal(CHierarchicalWanderTraversal* traversal) { m_traversal = traversal; }
  CHierarchicalWanderTraversal* GetTraversal() const { return m_traversal; }
  int32_t GetCount() const { return m_count; }
  void SetForwardBias(bool on) { m_forwardBias = on; }
  bool GetForwardBias() const { return m_forwardBias; }

private:
  CHierarchicalWanderTraversal* m_traversal;
  int32_t m_count;
  bool m_forwardBias;
};

class CHierarchicalWanderTraversal : public CHierarchicalAstarTraversal {
public:
  CHierarchicalWanderTraversal()
      : wanderDistance(0.0f), forwardThreshold(0.0f), bias(nullptr), forwardBias(true) {}

  // Writes the found point into the wrapper and its node identifier into
  // the wrapper's CAttachedUID info (see WriteHierarchicalWanderResult);
  // false when there is none.
  virtual bool GetResultPoint(CPointWrapper& result) = 0;

  // How far the search wanders; the agent's search box is 1.15 times it.
  float wanderDistance;
  // The dot product the bias asks of a node ahead.
  float forwardThreshold;
  CHierarchicalWanderBias* bias;
  bool forwardBias;
};

// The point and node of a wander result into the wrapper: the point, and
// the node into the CAttachedUID info attached to it (attached again so
// that the wrapper's result words follow). False for node -1.
bool WriteHierarchicalWanderResult(CPointWrapper& result, int32_t node, const CVector& point);

}  // namespace Nav
