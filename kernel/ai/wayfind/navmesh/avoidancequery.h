#pragma once
// The entities a dynamic avoidance looks at: those of the entity-info
// manager's radius query around the mover when the world has one, else the
// world's entities nearer than the radius (3D); never the mover, and only
// those the filter lets through.
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"

namespace Nav {

template <class Visit>
void VisitAvoidedEntities(CEntityInfoManager* manager, CEntity* mover, const CVector& position, float radius,
                          AvoidanceFilter filter, Visit visit) {
  if (manager) {
    for (CEntity* other = manager->BeginEntityQuery(position, radius); other; other = manager->NextEntityInQuery())
      if (other != mover && (!filter || filter(mover, other))) visit(other);
    return;
  }
  const CWorld* world = GetCurrentWorld();
  CVarList<CEntity*>* entities = world ? world->GetEntityList() : nullptr;
  for (auto it = entities ? entities->Begin() : CVarList<CEntity*>::CIterator(); !it.IsEnd(); ++it) {
    CEntity* other = *it;
    if (other == mover || (filter && !filter(mover, other))) continue;
    if (PointSquaredDistance(other->GetPosition(), position) < radius * radius) visit(other);
  }
}

}  // namespace Nav
