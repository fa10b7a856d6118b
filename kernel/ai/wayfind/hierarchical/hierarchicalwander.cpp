#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

const CHierarchicalPropagationBiasClass* CHierarchicalWanderBias::GetClass() const {
  return &g_CHierarchicalWanderBiasRecord;
}

bool CHierarchicalWanderBias::AcceptNode(const CEntity* entity, const CVector& nodePosition) const {
  if (!m_forwardBias || !entity || !m_traversal) return true;
  const CVector& front = entity->GetFront();
  const CVector& position = entity->GetPosition();
  const CVector heading = PointNormalized(CVector(front.x, 0.0f, front.z));
  const CVector toNode = PointNormalized(CVector(nodePosition.x - position.x, 0.0f, nodePosition.z - position.z));
  const float dot = heading.x * toNode.x + heading.z * toNode.z;
  return dot > m_traversal->forwardThreshold;
}

bool WriteHierarchicalWanderResult(CPointWrapper& result, int32_t node, const CVector& point) {
  if (node == -1) return false;
  result.SetPoint(point);
  CAttachedUID* uid = static_cast<CAttachedUID*>(result.GetPointInfo(&g_CAttachedUIDRecord));
  if (uid) {
    uid->SetUID(node);
    result.AttachPointInfo(uid);
  }
  return true;
}

}  // namespace Nav
