/*
 * Picks a place for an entity to wander to while the inherited A* search expands nodes from the
 * start node. Each expanded node is judged by EvaluateNode, which either ends the search at a node
 * far enough away or remembers the best random-weighted score so far. The bias filters successors
 * by direction and reads its flag and cosine from the traversal it is bound to. Restart has to
 * come before a search, and GetResult then hands out the remembered node and position.
 */
#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"

#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

CHierarchicalPropagationBias* CHierarchicalWanderBias::Create() { return new CHierarchicalWanderBias(); }
const CHierarchicalPropagationBiasClass* CHierarchicalWanderBias::GetClass() const {
  return &g_CHierarchicalWanderBiasRecord;
}

// The target direction is normalized with its height, so steep targets lose horizontal length: one
// straight ahead, 3 along and 4 up, yields 0.6 and fails a cosine of 0.707.
bool CHierarchicalWanderBias::Evaluate(CEntity* entity, const CHierarchicalAstarItem& candidate, float* extra) {
  *extra = 0.0f;
  if (!m_traversal || !m_traversal->IsDirectional() || !entity) return true;
  const CVector& front = entity->GetFront();
  const CVector& position = entity->GetPosition();
  const CVector f = PointNormalized(CVector(front.x, 0.0f, front.z));
  const CVector& target = candidate.entry.position;
  const CVector u = PointNormalized(CVector(target.x - position.x, target.y - position.y, target.z - position.z));
  return u.x * f.x + u.z * f.z > m_traversal->GetPropagationCosine();
}

CHierarchicalWanderTraversal::CHierarchicalWanderTraversal()
    : m_resultNode(-1), m_resultPosition(0.0f, 0.0f, 0.0f), m_bestScore(3.4028235e38f),
      m_wanderDistance(15.0f * GetOneMeter()), m_propagationCosine(0.25f), m_directional(false) {}

CHierarchicalGraphTraversal* CHierarchicalWanderTraversal::Create() { return new CHierarchicalWanderTraversal(); }
const CHierarchicalTraversalClass* CHierarchicalWanderTraversal::GetClass() const {
  return &g_CHierarchicalWanderTraversalRecord;
}

bool CHierarchicalWanderTraversal::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const float value = static_cast<float>(ParseReal(child->GetValue()));
  if (KeysEqual(key, "WanderDistance")) {
    if (value > 0.0f) m_wanderDistance = value * GetOneMeter();
    return true;
  }
  if (KeysEqual(key, "WanderPropagationAngle")) {
    // The angle is the full width of the cone, hence the half: 90 degrees gives cos 45, about
    // 0.707.
    m_propagationCosine = std::cos(value * 3.14159265358979f / 180.0f / 2.0f);
    return true;
  }
  return CHierarchicalAstarTraversal::ReadParam(child);
}

void CHierarchicalWanderTraversal::Restart() {
  CHierarchicalAstarTraversal::Restart();
  // Scores must exceed this strictly, so a node of zero cost, such as the start itself, is not
  // kept.
  m_bestScore = 0.0f;
  m_resultNode = -1;
}

bool CHierarchicalWanderTraversal::CostFromStart(int32_t node, const CVector& position, float* cost) {
  IConstraint* constraint = GetConstraint();
  if (!constraint) {
    *cost = PointDistance(position, GetStartPosition());
    return true;
  }
  // The ids are locals attached to local wrappers, so they need to outlive the constraint call.
  CPointWrapper from(GetStartPosition()), to(position);
  CAttachedUID fromId(GetStartNode()), toId(node);
  from.AttachPointInfo(&fromId);
  to.AttachPointInfo(&toId);
  return constraint->GetPointWrapperCost(GetEntity(), from, to, cost);
}

bool CHierarchicalWanderTraversal::EvaluateNode() {
  const CVector position = CurrentNodePosition();
  const int32_t node = GetContext()->GetCurrentNodeId(GetGraph());
  const CVector entity = GetEntity() ? GetEntity()->GetPosition() : GetStartPosition();
  // Clamped first: the truncation of a huge distance would overflow.
  const float clamped = std::fmin(std::fmax(m_wanderDistance, 0.0f), kMaxWanderDistance);
  const int32_t whole = static_cast<int32_t>(clamped);
  // Drawn anew for each node: a distance of 15 adds at most 5, and the + 1 keeps the divisor above
  // zero for distances under 3.
  const int32_t margin = KernelRandom() % (whole / 3 + 1);
  const float reach = static_cast<float>(margin) + m_wanderDistance;
  if (PointSquaredDistance(position, entity) > reach * reach) {
    m_resultNode = node;
    m_resultPosition = position;
    // Stop releases the graphs, so the node and position are taken beforehand.
    Stop();
    return false;
  }
  if (m_directional) return true;
  float cost = 0.0f;
  // A refused node is no candidate, but the search still goes on through it.
  if (!CostFromStart(node, position, &cost)) return true;
  // The factor runs from 1 to 1.999, so a cost of 10 can score up to 19.99 and beat a cost of 15.
  const float score = cost * (1.0f + static_cast<float>(KernelRandom() % 1000) * 0.001f);
  if (score > m_bestScore) {
    m_resultNode = node;
    m_resultPosition = position;
    m_bestScore = score;
  }
  return true;
}

bool CHierarchicalWanderTraversal::GetResult(CPointWrapper& result) const {
  return WriteHierarchicalWanderResult(result, m_resultNode, m_resultPosition);
}

bool WriteHierarchicalWanderResult(CPointWrapper& result, int32_t node, const CVector& point) {
  if (node == -1) return false;
  result.SetPoint(point);
  CAttachedUID* uid = static_cast<CAttachedUID*>(result.GetPointInfo(&g_CAttachedUIDRecord));
  // Without an id info the point alone is written, and the call still succeeds.
  if (uid) {
    uid->SetUID(node);
    result.AttachPointInfo(uid);
  }
  return true;
}

}  // namespace Nav
