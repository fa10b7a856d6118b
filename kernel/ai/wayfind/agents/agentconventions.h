#pragma once
// What every agent shares: its speed rule, its start vertex on a flat
// graph, and the time manager and services it reaches through its brain's
// world.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAttachedVertex;
class CBrain;
class CEntity;
class CData;
class CFindNearestData;
class CGraphManager;
class CPointMapper;
class CSpatialGraph;
class CTimeManager;
class CVertex;
class IPathFinder;

// The entity's CEntityMaxSpeed, else OneMeter.
float AgentDefaultSpeed(const CEntity* entity);
// speed is ignored unless above 0; clamped to the entity's CEntityMaxSpeed
// when it has one; then stored.
void ApplyAgentSpeed(const CEntity* entity, float speed, float* stored);
// The current time manager's time in seconds, 0 without one.
float AgentNow();
// The entity of the brain, or null.
CEntity* AgentEntityOf(const CBrain* brain);

// The vertex of the graph an agent starts a search from: the path
// finder's nearest vertex for the position; when that is not a vertex of
// the graph, the point mapper's mapping into the graph, failing that the
// nearest vertex of the graph reachable from the position. Null when
// there is none.
CVertex* FindAgentStartVertex(IPathFinder* pathFinder, CPointMapper* mapper, CSpatialGraph* graph,
                              CFindNearestData* nearest, const CVector& position, CAttachedVertex* info);

// The flat agents' "TraversalConfig" key: the pool's index (-1 for none);
// refused without a graph manager.
bool ReadAgentTraversalConfig(CGraphManager* manager, const char* value, int32_t* config);
// The flat agents' "Graph" key: the graph of that name and its nearest-point
// data; null without such a graph, a graph manager or a value.
CSpatialGraph* ReadAgentGraph(CGraphManager* manager, const char* value, CFindNearestData** nearest);

// The danger-list rule: when forced or larger, a new array of the wanted
// capacity (none for 0) and count 0. A negative capacity and a refused
// allocation are false (the list is then empty with capacity 0).
template <class T>
bool ReplaceAgentArray(T** array, int32_t* count, int32_t* capacity, int32_t wanted, bool force) {
  if (wanted < 0) return false;
  if (!force && wanted <= *capacity) return true;
  Free(*array);
  *array = nullptr;
  *count = 0;
  *capacity = 0;
  if (wanted == 0) return true;
  const uint64_t bytes = static_cast<uint64_t>(wanted) * sizeof(T);
  if (bytes > 0xFFFFFFFFu) return false;
  *array = static_cast<T*>(Allocate(static_cast<uint32_t>(bytes)));
  if (!*array) return false;
  *capacity = wanted;
  return true;
}

// The square of a radius; the largest float (no radius) stays itself.
float SquaredRadiusKeepingLargest(float radius);

// The danger list of the hide and flee agents: entities or points, each
// with a squared radius (the largest float stays itself), up to a fixed
// capacity.
template <class T>
class CAgentDangerList {
public:
  CAgentDangerList() : m_items(nullptr), m_squaredRadii(nullptr), m_count(0), m_capacity(0) {}
  ~CAgentDangerList() { Release(); }
  // The danger-list rule of ReplaceAgentArray for both arrays: a negative
  // capacity is false and changes nothing; otherwise, when forced or
  // larger, new arrays and count 0; a refused allocation leaves no list.
  bool SetCapacity(int32_t capacity, bool force);
  // Forced arrays of that capacity; false (and no list) for a negative
  // one or a refused allocation.
  bool Allocate(int32_t capacity) {
    if (SetCapacity(capacity, true)) return true;
    Release();
    return false;
  }
  void Release();
  bool Add(const T& item, float squaredRadius) {
    if (m_count >= m_capacity) return false;
    m_items[m_count] = item;
    m_squaredRadii[m_count] = squaredRadius;
    ++m_count;
    return true;
  }
  bool Get(int32_t index, T* item, float* squaredRadius) const {
    if (index < 0 || index >= m_count) return false;
    *item = m_items[index];
    if (squaredRadius) *squaredRadius = m_squaredRadii[index];
    return true;
  }
  // Valid below the count.
  const T& operator[](int32_t index) const { return m_items[index]; }
  float SquaredRadiusAt(int32_t index) const { return m_squaredRadii[index]; }
  void Clear() { m_count = 0; }
  int32_t GetCount() const { return m_count; }
  int32_t GetCapacity() const { return m_capacity; }

private:
  CAgentDangerList(const CAgentDangerList&) = delete;
  CAgentDangerList& operator=(const CAgentDangerList&) = delete;

  T* m_items;
  float* m_squaredRadii;
  int32_t m_count;
  int32_t m_capacity;
};

}  // namespace Nav
