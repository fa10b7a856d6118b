/*
 * Searches a spatial graph for places where an agent can hide or flee to. The propagation search
 * spreads from a start vertex and gives out edges by growing path cost, using a heap for edges
 * still waiting and arrays for those already given out. The hiding search builds on it, adding
 * cost for exposure to threats and stopping at the first vertex that is neither claimed nor seen.
 * The fleeing search builds on A* and scores each vertex visited, then weighs the best against the
 * start vertex and the search position. Both need their agent set before they run.
 */
#include "kernel/ai/wayfind/pathfinding/agenttraversals.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/fleeagent.h"
#include "kernel/ai/wayfind/agents/hideagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kAgentTraversalLargestFloat = 3.4028235e38f;

float EdgeLength(const CEdge* edge) {
  const CVertex* from = edge->GetStart();
  const CVertex* to = edge->GetEnd();
  return from && to ? PointDistance(from->GetPosition(), to->GetPosition()) : 0.0f;
}

// The entity's width, OneMeter without the attribute.
float HidingWidthOf(const CEntity* entity) {
  const CEntityWidth* width =
      entity ? static_cast<const CEntityWidth*>(entity->GetAttribute(&g_CEntityWidthRecord, true)) : nullptr;
  return width ? width->GetValue() : GetOneMeter();
}

// Collects the out edges of one expanded vertex.
class CPropagationVertexTraversal : public CVertexTraversal {
public:
  CPropagationVertexTraversal(CPropagationGraphTraversal* owner, int32_t duplicateMode)
      : m_owner(owner), m_duplicateMode(duplicateMode) {}
  bool VisitEdge(CEdge* edge) override { return m_owner->CollectEdge(edge, m_duplicateMode); }

private:
  CPropagationGraphTraversal* m_owner;
  int32_t m_duplicateMode;
};

}  // namespace

// ---- flat visibility tests

bool HidingPointSeesPlace(const CVector& threat, const CVector& place, void* userData) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  // Without a line-of-sight callback, a place counts as seen, so nothing passes for hidden by
  // default.
  if (!lineOfSight) return true;
  CEntity* entity = static_cast<CEntity*>(userData);
  CPointWrapper from(threat);
  CPointWrapper to(place);
  CAttachedEntity placeEntity(entity);
  if (entity) to.AttachPointInfo(&placeEntity);
  // A zero from the callback means a clear view, hence the negation. The user data is the entity
  // that would stand at the place.
  return !lineOfSight(from, to, 1, 0.0f, entity);
}

bool HidingEntitySeesPlace(CEntity* threat, const CVector& place, void* userData) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  // A null threat also counts as seeing the place. The searches below skip null threats before
  // they get here.
  if (!lineOfSight || !threat) return true;
  CEntity* entity = static_cast<CEntity*>(userData);
  CPointWrapper from(threat->GetPosition());
  CPointWrapper to(place);
  CAttachedEntity threatEntity(threat);
  CAttachedEntity placeEntity(entity);
  from.AttachPointInfo(&threatEntity);
  if (entity) to.AttachPointInfo(&placeEntity);
  return !lineOfSight(from, to, 1, 0.0f, entity);
}

// ---- propagation

CPropagationGraphTraversal::CPropagationGraphTraversal()
    : m_edgeIds(nullptr),
      m_costs(nullptr),
      m_capacity(0),
      m_count(0),
      m_next(0),
      m_cursor(-1),
      m_startVertex(nullptr),
      m_ownsArrays(0),
      m_maxSquaredCost(kAgentTraversalLargestFloat) {}

CPropagationGraphTraversal::~CPropagationGraphTraversal() { FreeArrays(); }

void CPropagationGraphTraversal::FreeArrays() {
  if (m_ownsArrays) {
    Free(m_edgeIds);
    Free(m_costs);
  }
  m_pending.Free();
  m_collectedEdges.Free();
  m_collectedEnds.Free();
  m_edgeIds = nullptr;
  m_costs = nullptr;
  m_capacity = 0;
  m_ownsArrays = 0;
}

bool CPropagationGraphTraversal::SetCapacity(uint32_t n) {
  FreeArrays();
  if (n > 0) {
    // Guards the 32-bit byte size: 1073741824 entries of 4 bytes would wrap round to zero.
    if (static_cast<uint64_t>(n) * sizeof(uint32_t) > 0xFFFFFFFFu) return false;
    m_edgeIds = static_cast<uint32_t*>(Allocate(n * static_cast<uint32_t>(sizeof(uint32_t))));
    m_costs = static_cast<float*>(Allocate(n * static_cast<uint32_t>(sizeof(float))));
    // Set before the results are checked, so that FreeArrays also releases an array whose partner
    // could not be allocated.
    m_ownsArrays = 1;
    const bool sets = m_pending.Allocate(n, 0) && m_collectedEdges.Allocate(n) && m_collectedEnds.Allocate(n);
    if (!m_edgeIds || !m_costs || !sets) {
      FreeArrays();
      Reset();
      return false;
    }
    m_capacity = n;
  }
  Reset();
  return true;
}

bool CPropagationGraphTraversal::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (KeysEqual(key, "MaxEdgeCount")) {
    // A negative count is refused. Zero is accepted and leaves the search without room, so it
    // returns no edges.
    const int32_t n = ParseInteger(child->GetValue());
    return n >= 0 && SetCapacity(static_cast<uint32_t>(n));
  }
  if (KeysEqual(key, "MaxDistance")) {
    m_maxSquaredCost = SquaredRadiusKeepingLargest(static_cast<float>(ParseReal(child->GetValue())) * GetOneMeter());
    return true;
  }
  return CSmartGraphTraversal::ReadParam(child);
}

void CPropagationGraphTraversal::Reset() {
  // Clears the progress of the search but keeps the start vertex, the capacity and the cost limit.
  m_finished = 0;
  m_next = 0;
  m_count = 0;
  m_cursor = -1;
  m_pending.Clear();
  m_collectedEdges.Clear();
  m_collectedEnds.Clear();
}

// A start set again always starts over: the earlier search is not resumed.
void CPropagationGraphTraversal::SetStart(CVertex* vertex) {
  Reset();
  m_startVertex = vertex;
}

bool CPropagationGraphTraversal::GetTraversalEdgeCost(CEdge* edge, float* cost) {
  *cost = EdgeLength(edge);
  return true;
}

// The vertex to expand is the end of a returned edge: the cursor never
// passes the returned ones.
void CPropagationGraphTraversal::ExpandOneVertex(int32_t duplicateMode) {
  // The cursor is -1 before the search begins, -2 when the start vertex is due for expansion, and
  // from 0 on the index of the next returned edge to expand. Equal to m_count, it means every
  // collected edge has been expanded.
  if (m_cursor == static_cast<int32_t>(m_count)) return;
  CVertex* vertex = nullptr;
  if (m_cursor == -2) {
    vertex = m_startVertex;
    m_cursor = 0;
  } else {
    if (m_cursor >= static_cast<int32_t>(m_next)) return;
    CEdge* edge = m_graph ? m_graph->GetEdge(m_edgeIds[m_cursor]) : nullptr;
    vertex = edge ? edge->GetEnd() : nullptr;
    // Moves on before the out edges are visited, so CollectEdge finds the cost of the edge being
    // expanded at m_cursor - 1.
    ++m_cursor;
  }
  if (!vertex) return;
  CPropagationVertexTraversal visitor(this, duplicateMode);
  visitor.TraverseOutEdges(vertex);
}

bool CPropagationGraphTraversal::CollectEdge(CEdge* edge, int32_t duplicateMode) {
  // m_count covers both returned and waiting edges, so this limit also keeps the writes in
  // NextCollectedEdge within the arrays.
  if (m_count == m_capacity) return false;
  float cost = 0.0f;
  if (!GetTraversalEdgeCost(edge, &cost)) return true;
  CVertex* end = edge->GetEnd();
  if (!end || end == m_startVertex) return true;
  // The cost of the whole path from the start. While the start vertex itself is expanded the
  // cursor is 0, and there is no earlier cost to add.
  const float total = cost + (m_cursor > 0 ? m_costs[m_cursor - 1] : 0.0f);
  // The limit is held squared, so the total is squared to match: under a limit of 100, a path of 9
  // passes and one of 11 is dropped.
  if (total * total > m_maxSquaredCost) return true;
  // The set the mode checks refuses a duplicate; the other only records.
  if (duplicateMode == 1) {
    if (!m_collectedEdges.Insert(edge->GetId())) return true;
    m_collectedEnds.Insert(end->GetId());
  } else {
    if (duplicateMode == 0 && !m_collectedEnds.Insert(end->GetId())) return true;
    m_collectedEdges.Insert(edge->GetId());
  }
  // Waits after the pending edges of equal or lower cost.
  m_pending.Push(total, edge->GetId());
  ++m_count;
  return true;
}

CEdge* CPropagationGraphTraversal::NextCollectedEdge(int32_t duplicateMode) {
  if (m_capacity == 0) return nullptr;
  if (m_cursor == -1) m_cursor = -2;
  // Each call expands one vertex and then returns one edge, so the end of the last returned edge
  // is opened before the next is chosen. With S to A costing 2, S to B costing 5 and A to C
  // costing 1, the first call returns S to A, and the second returns A to C at total 3, ahead of S
  // to B.
  ExpandOneVertex(duplicateMode);
  if (m_pending.IsEmpty()) return nullptr;
  const CCostHeap::CEntry first = m_pending.Top();
  m_pending.Pop();
  m_edgeIds[m_next] = first.payload;
  m_costs[m_next] = first.cost;
  ++m_next;
  return m_graph ? m_graph->GetEdge(first.payload) : nullptr;
}

CEdge* CPropagationGraphTraversal::StepEdge() { return NextCollectedEdge(1); }

CVertex* CPropagationGraphTraversal::StepVertex() {
  // The first step gives the start vertex itself and only marks it for expansion, so the start can
  // be tested as a result before its neighbours.
  if (m_cursor == -1) {
    m_cursor = -2;
    return m_startVertex;
  }
  CEdge* edge = NextCollectedEdge(0);
  return edge ? edge->GetEnd() : nullptr;
}

void CPropagationGraphTraversal::DebugDraw() {
  const Wayfind::DebugLineCallback line = GetKernelParams().debugLine;
  if (!line || !m_graph) return;
  for (uint32_t i = 0; i < m_count; ++i) {
    // The first m_next edges were returned and are read from the array; the rest are still in the
    // heap.
    const uint32_t id = i < m_next ? m_edgeIds[i] : m_pending.GetEntry(i - m_next).payload;
    CEdge* edge = m_graph->GetEdge(id);
    CVertex* from = edge ? edge->GetStart() : nullptr;
    CVertex* to = edge ? edge->GetEnd() : nullptr;
    if (from && to) line(from->GetPosition(), to->GetPosition(), 255, 255, 255);
  }
}

// ---- hiding

uint64_t CHidingTraversal::s_stepCount = 0;

CHidingTraversal::CHidingTraversal()
    : m_found(-1),
      m_agent(nullptr),
      m_pointVisibility(HidingPointSeesPlace),
      m_entityVisibility(HidingEntitySeesPlace),
      m_pointData(nullptr),
      m_entityData(nullptr),
      m_exposurePenalty(1),
      m_exposureWeight(10.0f),
      m_lockManager(nullptr) {}

CSmartGraphTraversal* CHidingTraversal::Create() { return new CHidingTraversal(); }
const CTraversalClass* CHidingTraversal::GetClass() const { return &g_CHidingTraversalRecord; }

namespace {

CPointLockManager* HidingLockManager() {
  CWorld* world = GetCurrentWorld();
  return world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
}

}  // namespace

bool CHidingTraversal::Init(CData* node) {
  if (!CPropagationGraphTraversal::Init(node)) return false;
  m_lockManager = HidingLockManager();
  // Falls back to room for 100 edges when the base Init has left the capacity at zero.
  return GetCapacity() != 0 || SetCapacity(100);
}

void CHidingTraversal::SetAgent(CHideAgent* agent) {
  m_agent = agent;
  // Tries again, in case no world or lock manager was available when Init ran.
  if (!m_lockManager) m_lockManager = HidingLockManager();
}

void CHidingTraversal::Reset() {
  CPropagationGraphTraversal::Reset();
  m_found = -1;
}

void CHidingTraversal::SetVisibility(CHidingPointVisibility point, void* pointData, CHidingEntityVisibility entity,
                                     void* entityData) {
  m_pointVisibility = point;
  m_pointData = pointData;
  m_entityVisibility = entity;
  m_entityData = entityData;
}

CEntity* CHidingTraversal::AgentEntity() const {
  return m_agent && m_agent->GetBrain() ? m_agent->GetBrain()->GetEntity() : nullptr;
}

bool CHidingTraversal::GetTraversalEdgeCost(CEdge* edge, float* cost) {
  const uint32_t handle = m_graph && m_graph->GetModifiers() ? m_graph->GetModifiers()[edge->GetId()] : 0;
  CEdgeCostModifier* modifier = handle ? ModifierFromHandle(handle) : nullptr;
  if (modifier) {
    CConstraintShortestPath shortest;
    shortest.SetGraph(m_graph);
    float modified = 0.0f;
    // A modifier can bar the edge for this entity, and CollectEdge then skips it. The cost it
    // works out is not added to the length below.
    if (!modifier->GetEdgeCost(AgentEntity(), edge, &shortest, &modified)) return false;
  }
  *cost = EdgeLength(edge);
  if (!m_exposurePenalty || !m_agent) return true;
  const CVertex* from = edge->GetStart();
  const CVertex* to = edge->GetEnd();
  if (!from || !to) return true;
  // Exposure is judged at the middle of the edge only, once per threat.
  CVector middle;
  PointAdd(from->GetPosition(), to->GetPosition(), middle);
  middle = PointTimesScalar(middle, 0.5f);
  const float reach = 10.0f * GetOneMeter();
  CEntity* threat = nullptr;
  for (int32_t i = 0; m_agent->GetDangerousEntity(i, &threat); ++i) {
    if (!threat || !m_entityVisibility || !m_entityVisibility(threat, middle, m_entityData)) continue;
    const float d = PointDistance(threat->GetPosition(), middle);
    // The penalty fades to nothing at ten meters and adds up over the threats. With OneMeter at 1
    // and a weight of 10, a threat that sees the middle from 4 away adds (10 - 4) x 10 = 60, so
    // the search reaches sheltered routes first.
    if (d <= reach) *cost += (reach - d) * m_exposureWeight;
  }
  CVector point;
  for (int32_t i = 0; m_agent->GetDangerousPoint(i, &point); ++i) {
    if (!m_pointVisibility || !m_pointVisibility(point, middle, m_pointData)) continue;
    const float d = PointDistance(point, middle);
    if (d <= reach) *cost += (reach - d) * m_exposureWeight;
  }
  return true;
}

bool CHidingTraversal::TakenByOther(const CVertex* vertex) const {
  if (!m_lockManager) return false;
  CEntity* entity = AgentEntity();
  const float r = HidingWidthOf(entity);
  const CVector place = vertex->GetPosition();
  for (CPointLock* lock = m_lockManager->BeginQuery(place, 4.0f * r * r); lock;
       lock = m_lockManager->NextQueryResult()) {
    // The agent's own lock must not keep it from a place it has already claimed.
    if (lock->owner == entity) continue;
    const float w = HidingWidthOf(lock->owner);
    // Full widths are added, not halves. Two entities of width 0.8 conflict at a distance of 1.5,
    // since 1.6 squared is 2.56 against 2.25.
    if ((r + w) * (r + w) > PointSquaredDistance(lock->position, place)) return true;
  }
  return false;
}

bool CHidingTraversal::SeenByDanger(const CVector& place) const {
  // Without an agent there are no known threats, so no place counts as seen.
  if (!m_agent) return false;
  CEntity* threat = nullptr;
  for (int32_t i = 0; m_agent->GetDangerousEntity(i, &threat); ++i)
    if (threat && m_entityVisibility && m_entityVisibility(threat, place, m_entityData)) return true;
  CVector point;
  for (int32_t i = 0; m_agent->GetDangerousPoint(i, &point); ++i)
    if (m_pointVisibility && m_pointVisibility(point, place, m_pointData)) return true;
  return false;
}

bool CHidingTraversal::VisitVertex(CVertex* vertex) {
  // Returning false ends the visit once a place is found, while a rejected vertex returns true so
  // that the search goes on. Locks are checked before the visibility tests, which may run a line
  // of sight for each threat.
  if (m_found != -1) return false;
  if (TakenByOther(vertex)) return true;
  if (SeenByDanger(vertex->GetPosition())) return true;
  m_found = static_cast<int32_t>(vertex->GetId());
  return false;
}

bool CHidingTraversal::VisitEdge(CEdge* edge) {
  CVertex* end = edge->GetEnd();
  return end ? VisitVertex(end) : true;
}

void CHidingTraversal::OnStep() { ++s_stepCount; }

bool CHidingTraversal::RunForAgent() {
  RunVerticesForEntity(AgentEntity());
  // A found place ends the search even if parts of the graph are still unvisited. A true result
  // means only that the search is over, so GetFoundVertex must be asked whether it succeeded.
  if (m_found != -1) m_finished = 1;
  return m_finished != 0;
}

bool CHidingTraversal::GetFoundVertex(CVertex** vertex) const {
  // The id is looked up again on each call, so a vertex that has since left the graph gives false.
  if (m_found == -1 || !m_graph) return false;
  *vertex = m_graph->GetVertex(static_cast<uint32_t>(m_found));
  return *vertex != nullptr;
}

// ---- fleeing

uint64_t CFleeingTraversal::s_stepCount = 0;

CFleeingTraversal::CFleeingTraversal()
    : m_agent(nullptr),
      m_started(0),
      m_bestScore(kAgentTraversalLargestFloat),
      m_result(nullptr),
      m_searchScore(0.0f),
      m_startScore(0.0f),
      m_bestVertex(nullptr) {}

CSmartGraphTraversal* CFleeingTraversal::Create() { return new CFleeingTraversal(); }
const CTraversalClass* CFleeingTraversal::GetClass() const { return &g_CFleeingTraversalRecord; }

void CFleeingTraversal::Reset() {
  CAstarTraversal::Reset();
  m_bestScore = kAgentTraversalLargestFloat;
  m_bestVertex = nullptr;
}

void CFleeingTraversal::SetAgent(CFleeAgent* agent) {
  m_agent = agent;
  // Kept so that scoring need not go through the brain each time. It is null when the agent or its
  // brain is missing.
  m_entity = agent && agent->GetBrain() ? agent->GetBrain()->GetEntity() : nullptr;
}

// Lower is better. With a danger radius of 10 and the nearest threat 5 away, the score is (100 -
// 25) / 100 = 0.75; with none inside the radius it is 0, and on top of a threat it is 1.
float CFleeingTraversal::FleeScore(const CVector& point, uint32_t outEdgeCount) const {
  if (!m_agent) return 0.0f;
  const float radius = m_agent->GetDangerRadius();
  const float squaredRadius = SquaredRadiusKeepingLargest(radius);
  float nearest = squaredRadius;
  CEntity* threat = nullptr;
  for (int32_t i = 0; m_agent->GetDangerousEntity(i, &threat); ++i) {
    if (!threat) continue;
    const float d2 = PointSquaredDistance(threat->GetPosition(), point);
    if (d2 < nearest) nearest = d2;
  }
  CVector danger;
  float dangerSquaredRadius = 0.0f;
  for (int32_t i = 0; m_agent->GetDangerousPoint(i, &danger, &dangerSquaredRadius); ++i) {
    const float d2 = PointSquaredDistance(danger, point);
    // A dangerous point counts only within its own radius, and only if it is nearer than the
    // threats found so far.
    if (dangerSquaredRadius > d2 && d2 < nearest) nearest = d2;
  }
  // A vertex with a single way out scores 1, as bad as standing on a threat.
  const float threat01 = outEdgeCount == 1 ? 1.0f : (squaredRadius - nearest) / squaredRadius;
  CEntity* entity = m_entity;
  const float d = entity ? PointDistance(entity->GetPosition(), point) : 0.0f;
  // Places farther from the entity than the radius cost extra, which keeps the flight short: at 15
  // away with a radius of 10, 0.5 is added.
  return d > radius ? threat01 + (d / radius - 1.0f) : threat01;
}

bool CFleeingTraversal::StartSearch() {
  CVertex* start = GetStartVertex();
  if (GetPoolIndex() < 0 || !m_agent || !m_graph || !start) return false;
  m_bestScore = kAgentTraversalLargestFloat;
  m_started = 1;
  // Scored once here and compared when the search ends, so StartSearch must succeed before
  // UpdateSearch runs. Passing 0 out edges keeps the dead-end rule away from a free position.
  m_searchScore = FleeScore(m_agent->GetSearchPosition(), 0);
  m_startScore = FleeScore(start->GetPosition(), start->GetOutEdgeCount());
  return true;
}

bool CFleeingTraversal::VisitVertex(CVertex* vertex) {
  const float score = FleeScore(vertex->GetPosition(), vertex->GetOutEdgeCount());
  // The strict comparison keeps the first of equally good vertices. Returning true in every case
  // leaves it to the search itself to decide when to stop.
  if (score < m_bestScore) {
    m_bestVertex = vertex;
    m_bestScore = score;
  }
  return true;
}

bool CFleeingTraversal::VisitEdge(CEdge* edge) {
  CVertex* end = edge->GetEnd();
  return end ? VisitVertex(end) : true;
}

void CFleeingTraversal::OnStep() { ++s_stepCount; }

bool CFleeingTraversal::UpdateSearch() {
  // A score of 0 means no threat is in range of the search position, so the search ends at once
  // with no vertex to go to.
  if (m_searchScore == 0.0f) {
    m_finished = 1;
    m_bestScore = 0.0f;
    m_result = nullptr;
    CTimeManager* time = GetCurrentTimeManager();
    if (time && m_agent) time->ResetEntityTaskPriority(m_agent->GetAperiodicTask(), m_entity);
    return true;
  }
  RunVerticesForEntity(m_entity);
  // Returns false until the search is finished, so the caller has to keep calling.
  if (!m_finished) return false;
  const float here = m_searchScore;
  const float atStart = m_startScore;
  // A tie favours the least movement: the search position first, then the start vertex, then the
  // best one visited. With 0.6 here, 0.4 at the start and 0.5 at best, the start wins; with 0.3
  // here, 0.4 and 0.3, the result is null, meaning no vertex beats the search position.
  if (atStart >= here && here <= m_bestScore) {
    m_result = nullptr;
    m_bestScore = here;
  } else if (atStart < here && atStart <= m_bestScore) {
    m_result = GetStartVertex();
    m_bestScore = atStart;
  } else {
    m_result = m_bestVertex;
  }
  return true;
}

}  // namespace Nav
