/*
 * Judges graph nodes for an A* search that looks for a place to hide or to flee to. EvaluateNode
 * answers true to let the search go on and false to end it, and leaves an accepted node in the
 * shared result that GetResult reads. Both judges pass over locked places first, then put each
 * listed danger to a replaceable function pointer. Restart clears the previous outcome, so it has
 * to run before a traversal is used again.
 */
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"

#include <algorithm>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

bool CHierarchicalPlaceTraversal::Init(CData* node) {
  if (!CHierarchicalAstarTraversal::Init(node)) return false;
  CWorld* world = GetCurrentWorld();
  // Without a world there is no lock manager, and LockedByAnother then treats every place as free.
  m_locks = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  return true;
}

void CHierarchicalPlaceTraversal::Restart() {
  CHierarchicalAstarTraversal::Restart();
  // The id alone marks the result as missing; the old position stays behind it, and GetResult does
  // not hand it out.
  m_resultNode = -1;
}

bool CHierarchicalPlaceTraversal::GetResult(int32_t* node, CVector* position) const {
  if (m_resultNode == -1) return false;
  *node = m_resultNode;
  *position = m_resultPosition;
  return true;
}

bool CHierarchicalPlaceTraversal::LockedByAnother(const CVector& position) const {
  if (!m_locks) return false;
  const CPointLock* first = m_locks->BeginQuery(position, GetOneMeter());
  // A first lock held by the searching entity itself leaves the place open to it.
  return first && first->owner != GetEntity();
}

CHierarchicalGraphTraversal* CHierarchicalHidingTraversal::Create() { return new CHierarchicalHidingTraversal(); }
const CHierarchicalTraversalClass* CHierarchicalHidingTraversal::GetClass() const {
  return &g_CHierarchicalHidingTraversalRecord;
}

bool CHierarchicalHidingTraversal::EvaluateNode() {
  const CVector position = CurrentNodePosition();
  if (LockedByAnother(position)) return true;
  const int32_t node = GetContext()->GetCurrentNodeId(GetGraph());
  CPointWrapper candidate(position);
  CAttachedUID uid(node);
  candidate.AttachPointInfo(&uid);
  CEntity* danger = nullptr;
  // The first read that answers false ends the list. With no danger source neither loop runs, so
  // the first unlocked node becomes the hiding place.
  for (int32_t i = 0; m_dangers && m_dangers->ReadDangerousEntity(i, &danger, nullptr); ++i)
    if (entitySeesPlace && entitySeesPlace(danger, candidate, GetEntity())) return true;
  CVector point;
  for (int32_t i = 0; m_dangers && m_dangers->ReadDangerousPoint(i, &point, nullptr); ++i)
    if (pointSeesPlace && pointSeesPlace(point, candidate, GetEntity())) return true;
  SetResult(node, position);
  return false;
}

CHierarchicalGraphTraversal* CHierarchicalFleeingTraversal::Create() { return new CHierarchicalFleeingTraversal(); }
const CHierarchicalTraversalClass* CHierarchicalFleeingTraversal::GetClass() const {
  return &g_CHierarchicalFleeingTraversalRecord;
}

void CHierarchicalFleeingTraversal::Restart() {
  CHierarchicalPlaceTraversal::Restart();
  // This drops any threshold set earlier, so SetThresholdDangerLevel has to be called after
  // Restart. Left at 0, the threshold never ends the search, because the danger computed for a
  // node is never below 0.
  m_acceptableDanger = 0.0f;
  m_bestDanger = 3.4028235e38f;
}

bool CHierarchicalFleeingTraversal::EvaluateNode() {
  const CVector position = CurrentNodePosition();
  if (LockedByAnother(position)) return true;
  const int32_t node = GetContext()->GetCurrentNodeId(GetGraph());
  CPointWrapper candidate(position);
  CAttachedUID uid(node);
  candidate.AttachPointInfo(&uid);
  float danger = 0.0f;
  CEntity* entity = nullptr;
  float squaredRadius = 0.0f;
  for (int32_t i = 0; m_dangers && m_dangers->ReadDangerousEntity(i, &entity, &squaredRadius); ++i)
    if (entityLevel) danger = std::max(danger, entityLevel(entity, squaredRadius, candidate));
  CVector point;
  for (int32_t i = 0; m_dangers && m_dangers->ReadDangerousPoint(i, &point, &squaredRadius); ++i)
    if (pointLevel) danger = std::max(danger, pointLevel(point, squaredRadius, candidate));
  if (!(danger < m_bestDanger)) return true;
  SetResult(node, position);
  m_bestDanger = danger;
  // With a threshold of 0.3 and node dangers 0.6, 0.4, 0.4, 0.2, the first two are stored in turn,
  // the second 0.4 is passed over as a tie, and 0.2 is stored and ends the search.
  return !(danger < m_acceptableDanger);
}

}  // namespace Nav
