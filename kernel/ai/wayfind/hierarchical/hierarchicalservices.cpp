#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

bool HierarchicalLineIsClear(const CPointWrapper& danger, const CPointWrapper& place, CEntity* entity,
                             CEntity* passed) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  if (!lineOfSight) return true;
  CPointWrapper target(place);
  CAttachedEntity attached(entity);
  if (entity) target.AttachPointInfo(&attached);
  return !lineOfSight(danger, target, 1, 0.0f, passed);
}

namespace {

float HierarchicalLevelAt(const CVector& danger, float squaredRadius, const CPointWrapper& place) {
  const float d2 = PointSquaredDistance(danger, place.GetPoint());
  if (squaredRadius < 3.4028235e38f && squaredRadius > d2) return 1.0f;
  return 1.0f / (PointDistance(danger, place.GetPoint()) / GetOneMeter() + 1.0f);
}

}  // namespace

bool HierarchicalDangerPointSeesPlace(const CVector& danger, const CPointWrapper& place, CEntity* entity) {
  const CPointWrapper from(danger);
  return HierarchicalLineIsClear(from, place, entity, nullptr);
}

bool HierarchicalDangerEntitySeesPlace(CEntity* danger, const CPointWrapper& place, CEntity* entity) {
  if (!danger) return true;
  CPointWrapper from(danger->GetPosition());
  CAttachedEntity attached(danger);
  from.AttachPointInfo(&attached);
  return HierarchicalLineIsClear(from, place, entity, danger);
}

float HierarchicalDangerPointLevel(const CVector& danger, float squaredRadius, const CPointWrapper& place) {
  return HierarchicalLevelAt(danger, squaredRadius, place);
}

float HierarchicalDangerEntityLevel(CEntity* danger, float squaredRadius, const CPointWrapper& place) {
  return danger ? HierarchicalLevelAt(danger->GetPosition(), squaredRadius, place) : 0.0f;
}

}  // namespace Nav
