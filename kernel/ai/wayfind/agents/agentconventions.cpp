/*
 * Helpers the flee and follow agents share: limiting a speed to the entity's maximum, reading the
 * clock, looking up graphs and traversal data, and picking the vertex a search starts from. The
 * free functions keep no state, and a missing entity or manager ends in a default, null or false
 * instead of an error. The danger list holds two parallel arrays, items and squared radii, which
 * have to share one count and one capacity.
 */
#include "kernel/ai/wayfind/agents/agentconventions.h"

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/agentgeometry.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const CEntityMaxSpeed* AgentMaxSpeedOf(const CEntity* entity) {
  return entity ? static_cast<const CEntityMaxSpeed*>(entity->GetAttribute(&g_CEntityMaxSpeedRecord, true)) : nullptr;
}

}  // namespace

float AgentDefaultSpeed(const CEntity* entity) {
  const CEntityMaxSpeed* maxSpeed = AgentMaxSpeedOf(entity);
  return maxSpeed ? maxSpeed->GetValue() : GetOneMeter();
}

void ApplyAgentSpeed(const CEntity* entity, float speed, float* stored) {
  // Written as a negation so that a NaN speed is turned away along with zero and negative ones;
  // *stored then keeps its former value.
  if (!(speed > 0.0f)) return;
  const CEntityMaxSpeed* maxSpeed = AgentMaxSpeedOf(entity);
  if (maxSpeed && speed > maxSpeed->GetValue()) speed = maxSpeed->GetValue();
  *stored = speed;
}

float AgentNow() {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetCurrentDate() : 0.0f;
}

float SquaredRadiusKeepingLargest(float radius) {
  const float largest = 3.4028235e38f;
  if (radius >= largest) return largest;
  const float square = radius * radius;
  // A radius of 1e20 squares to 1e40, more than a float can hold, so the infinite product is
  // brought back to the largest float.
  return square > largest ? largest : square;
}

template <class T>
bool CAgentDangerList<T>::SetCapacity(int32_t capacity, bool force) {
  if (capacity < 0) return false;
  // The first replacement changes m_count and m_capacity, so the second works on copies of the old
  // values. Growing unforced from 10 to 20, it would otherwise find a capacity of 20 already and
  // leave the radii at 10.
  int32_t radiusCount = m_count;
  int32_t radiusCapacity = m_capacity;
  const bool items = ReplaceAgentArray(&m_items, &m_count, &m_capacity, capacity, force);
  const bool radii = ReplaceAgentArray(&m_squaredRadii, &radiusCount, &radiusCapacity, capacity, force);
  if (items && radii) return true;
  // One array may have been replaced while the other failed; both go, so that no index is valid
  // for just one of them.
  Release();
  return false;
}

template <class T>
void CAgentDangerList<T>::Release() {
  Free(m_items);
  Free(m_squaredRadii);
  m_items = nullptr;
  m_squaredRadii = nullptr;
  m_count = 0;
  m_capacity = 0;
}

template class CAgentDangerList<CEntity*>;
template class CAgentDangerList<CVector>;

CEntity* AgentEntityOf(const CBrain* brain) { return brain ? brain->GetEntity() : nullptr; }

bool ReadAgentTraversalConfig(CGraphManager* manager, const char* value, int32_t* config) {
  if (!manager) return false;
  *config = manager->FindTraversalData(value);
  return true;
}

CSpatialGraph* ReadAgentGraph(CGraphManager* manager, const char* value, CFindNearestData** nearest) {
  CSpatialGraph* graph = manager && value ? manager->FindGraph(value) : nullptr;
  // *nearest is written only when a graph was found; otherwise the caller's value stays.
  if (graph) *nearest = static_cast<CFindNearestData*>(manager->GetGraphData(graph, &g_CFindNearestDataRecord));
  return graph;
}

CVertex* FindAgentStartVertex(IPathFinder* pathFinder, CPointMapper* mapper, CSpatialGraph* graph,
                              CFindNearestData* nearest, const CVector& position, CAttachedVertex* info) {
  if (!pathFinder || !graph) return nullptr;
  CPointWrapper wrapper(position);
  info->SetVertex(nullptr);
  info->SetContainerIndex(-1);
  wrapper.AttachPointInfo(info);
  if (!pathFinder->FindNearestVertex(position, wrapper)) return nullptr;
  CVertex* vertex = info->GetVertex();
  // The nearest vertex can belong to another graph. The wrapper filled in by that search is then
  // what the mapper translates into this graph.
  if (vertex && vertex->GetGraph() == graph) return vertex;
  int32_t container = -1;
  int32_t mapped = -1;
  if (mapper && mapper->FindContainerByKey(graph, &container) && mapper->MapPoint(wrapper, container, &mapped) &&
      mapped >= 0) {
    vertex = graph->GetVertex(static_cast<uint32_t>(mapped));
    if (vertex) return vertex;
  }
  return FindNearestReachableVertex(position, graph, nearest, pathFinder);
}

}  // namespace Nav
