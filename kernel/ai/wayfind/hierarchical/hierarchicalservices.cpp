/*
 * Answers two questions about a danger and a place: whether the danger sees the place, and how
 * strong the danger is there. Both visibility tests wrap the danger as a point and end in one
 * line-of-sight call to the host, while both level functions share one distance formula. Nothing
 * is stored between calls.
 */
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

namespace {

// A place that carries a graph node's id lies on the graph, on the floor,
// where an entity stands with its feet; entities stand at the centres of
// their bodies, so the entity is seen there half its height up.
CVector SightPointOfPlace(const CPointWrapper& place, const CEntity* entity) {
  CVector point = place.GetPoint();
  const CAttachedUID* node = static_cast<const CAttachedUID*>(place.GetPointInfo(&g_CAttachedUIDRecord));
  // Id 0 counts as a node; a negative id leaves the point unraised.
  if (node && node->GetUID() >= 0) point.y += HpfHalfMeasure(entity, &g_CEntityHeightRecord, 0.85f * GetOneMeter());
  return point;
}

}  // namespace

bool HierarchicalLineIsClear(const CPointWrapper& danger, const CPointWrapper& place, CEntity* entity,
                             CEntity* passed) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  if (!lineOfSight) return true;
  // The raised point and the attached entity go on a copy, as the caller's place is const.
  CPointWrapper target(place);
  target.SetPoint(SightPointOfPlace(place, entity));
  // Declared outside the if so that it still exists when the callback runs.
  CAttachedEntity attached(entity);
  if (entity) target.AttachPointInfo(&attached);
  // The callback answers true for a blocked line, hence the negation.
  return !lineOfSight(danger, target, 1, 0.0f, passed);
}

namespace {

float HierarchicalLevelAt(const CVector& danger, float squaredRadius, const CPointWrapper& place) {
  const float d2 = PointSquaredDistance(danger, place.GetPoint());
  // The largest float means no radius. The test is strict: with a one-metre unit and squared
  // radius 25, distance 3 gives 1, but distance 5 gives 1 / (5 + 1), about 0.17.
  if (squaredRadius < 3.4028235e38f && squaredRadius > d2) return 1.0f;
  return 1.0f / (PointDistance(danger, place.GetPoint()) / GetOneMeter() + 1.0f);
}

}  // namespace

bool HierarchicalDangerPointSeesPlace(const CVector& danger, const CPointWrapper& place, CEntity* entity) {
  const CPointWrapper from(danger);
  return HierarchicalLineIsClear(from, place, entity, nullptr);
}

bool HierarchicalDangerEntitySeesPlace(CEntity* danger, const CPointWrapper& place, CEntity* entity) {
  // A null danger counts as seeing the place, though its level below is 0.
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
