/*
 * Prices moves for path searches and estimates the cost still to come. The shortest-path
 * constraint charges plain length, and the others build on that: the sphere refuses destinations
 * outside it, the two stealth constraints add a fixed penalty per watcher, and the flee constraint
 * multiplies the length by a factor that grows near threats. Threats are added beforehand and
 * weighed anew at each cost call, with entity positions read at that moment. The heuristics answer
 * with straight distance, zero or a value from a precomputed cost table.
 */
#include "kernel/ai/wayfind/pathfinding/constraints.h"

#include <cmath>

#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

// Reduces both wrappers to their points, so a constraint that prices points can also answer for
// wrappers.
bool IConstraint::GetPointWrapperCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to,
                                      float* cost) {
  return GetPointCost(entity, from.GetPoint(), to.GetPoint(), cost);
}

// Takes the graph's stored length when there is one and measures between the end vertices
// otherwise. A null edge, an edge without a graph, or a missing end vertex when measuring gives 0.
float GetEdgeLength(const CEdge* edge) {
  CSpatialGraph* graph = edge ? edge->GetGraph() : nullptr;
  if (!graph) return 0.0f;
  if (graph->GetLengths()) return graph->GetLengths()[edge->id];
  const CVertex* start = edge->GetStart();
  const CVertex* end = edge->GetEnd();
  return start && end ? PointDistance(start->GetPosition(), end->GetPosition()) : 0.0f;
}

// Returns 1 for a blocked line and 0 for a free one. Without a host callback nothing counts as
// blocked, so the watcher counts below then rest on their other tests alone.
uint8_t TestObstruction(const CVector& from, const CVector& to, int mode, float width, CEntity* entity) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  if (!lineOfSight) return 0;
  const CPointWrapper fromWrapper(from);
  const CPointWrapper toWrapper(to);
  return lineOfSight(fromWrapper, toWrapper, mode, width, entity) ? 1 : 0;
}

IConstraint* CConstraintShortestPath::Create() { return new CConstraintShortestPath(); }

const IConstraintClass* CConstraintShortestPath::GetClass() const { return &g_CConstraintShortestPathRecord; }

bool CConstraintShortestPath::GetPointCost(CEntity*, const CVector& from, const CVector& to, float* cost) {
  *cost = PointDistance(from, to);
  return true;
}

bool CConstraintShortestPath::GetEdgeCost(CEntity*, const CEdge* edge, float* cost) {
  *cost = GetEdgeLength(edge);
  return true;
}

// ---- sphere

IConstraint* CSphereConstraint::Create() { return new CSphereConstraint(); }

const IConstraintClass* CSphereConstraint::GetClass() const { return &g_CSphereConstraintRecord; }

bool CSphereConstraint::Contains(const CVector& target) const {
  // A radius of 0 means that no point is inside, not even the centre. Otherwise the surface counts
  // as inside: with radius 5, a point offset by (3, 4, 0) gives 25 <= 25.
  if (m_radius == 0.0f) return false;
  return PointSquaredDistance(target, m_centre) <= m_radius * m_radius;
}

bool CSphereConstraint::GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) {
  // Only the destination is tested, so a move may start outside the sphere and enter it. On
  // refusal the cost is left unwritten.
  if (!Contains(to)) return false;
  return CConstraintShortestPath::GetPointCost(entity, from, to, cost);
}

bool CSphereConstraint::GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) {
  const CVertex* end = edge ? edge->GetEnd() : nullptr;
  // An edge without an end vertex is refused like one that ends outside.
  if (!end || !Contains(end->GetPosition())) return false;
  return CConstraintShortestPath::GetEdgeCost(entity, edge, cost);
}

// ---- threat lists

CThreatListConstraint::CThreatListConstraint(float penalty)
    : m_threatEntities{}, m_pointCount(0), m_entityCount(0), m_penalty(penalty), m_radius(20.0f * GetOneMeter()) {}

bool CThreatListConstraint::AddThreatPoint(const CVector& point) {
  // A full list refuses the threat and keeps what it has. Duplicates are not filtered: a point
  // added twice is weighed twice.
  if (m_pointCount < 0 || m_pointCount >= kMaxThreats) return false;
  m_threatPoints[m_pointCount++] = point;
  return true;
}

bool CThreatListConstraint::AddThreatEntity(CEntity* entity) {
  if (m_entityCount < 0 || m_entityCount >= kMaxThreats) return false;
  // Keeps the pointer, not the position, so a moving threat is followed and the entity must stay
  // alive while it is listed. A null takes up a slot but is passed over when costs are computed.
  m_threatEntities[m_entityCount++] = entity;
  return true;
}

// A threat within the radius of the target (inclusive) whose line of sight
// to it is free.
static bool ThreatSeesTarget(const CVector& threat, const CVector& target, float radius, CEntity* entity) {
  // The distance test comes first and spares the host a line-of-sight call for threats out of
  // range.
  if (PointSquaredDistance(threat, target) > radius * radius) return false;
  return TestObstruction(target, threat, 1, 0.0f, entity) == 0;
}

// Copies the end position into the caller's storage and returns its address. Null means that the
// edge has no end, and the callers then count no watchers.
static const CVector* ConstraintEdgeEnd(const CEdge* edge, CVector& storage) {
  const CVertex* end = edge ? edge->GetEnd() : nullptr;
  if (!end) return nullptr;
  storage = end->GetPosition();
  return &storage;
}

// ---- stealth

CConstraintStealthPath::CConstraintStealthPath() : CThreatListConstraint(100.0f * GetOneMeter()) {}

IConstraint* CConstraintStealthPath::Create() { return new CConstraintStealthPath(); }

const IConstraintClass* CConstraintStealthPath::GetClass() const { return &g_CConstraintStealthPathRecord; }

// Adds up the listed entities and points that see the target; each one counted costs a full
// penalty.
int32_t CConstraintStealthPath::CountWatchers(CEntity* entity, const CVector& target) const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_entityCount && i < kMaxThreats; ++i)
    if (m_threatEntities[i] && ThreatSeesTarget(m_threatEntities[i]->GetPosition(), target, m_radius, entity)) ++n;
  for (int32_t i = 0; i < m_pointCount && i < kMaxThreats; ++i)
    if (ThreatSeesTarget(m_threatPoints[i], target, m_radius, entity)) ++n;
  return n;
}

// The penalty is a length added per watcher at the destination; the way there is not tested. With
// the constructor's 100 metres, a move of 10 metres to a place that two threats see costs 210
// metres.
bool CConstraintStealthPath::GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) {
  *cost = PointDistance(from, to) + m_penalty * static_cast<float>(CountWatchers(entity, to));
  return true;
}

bool CConstraintStealthPath::GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) {
  CVector end;
  const int32_t n = ConstraintEdgeEnd(edge, end) ? CountWatchers(entity, end) : 0;
  *cost = GetEdgeLength(edge) + m_penalty * static_cast<float>(n);
  return true;
}

// ---- flee

CConstraintPointToFleePath::CConstraintPointToFleePath() : CThreatListConstraint(20.0f) {}

IConstraint* CConstraintPointToFleePath::Create() { return new CConstraintPointToFleePath(); }

const IConstraintClass* CConstraintPointToFleePath::GetClass() const { return &g_CConstraintPointToFleePathRecord; }

// Finds the point of the segment a-b nearest to the threat and turns its distance into a
// multiplier: 1 at the radius or beyond, rising with the cube of the closeness to 1 + factor at
// the threat itself.
static float FleeFactorOf(const CVector& threat, const CVector& a, const CVector& b, float radius, float factor) {
  CVector ab;
  PointSubtract(b, a, ab);
  const float length = std::sqrt(PointSquaredLength(ab));
  CVector nearest = a;
  // A segment of no length is its start point.
  if (length > 0.0f) {
    CVector at;
    PointSubtract(threat, a, at);
    // Divided by the length once, s is a distance along the segment, and clamping it keeps the
    // nearest point between the ends. For a = (0, 0, 0), b = (10, 0, 0) and a threat at (4, 10,
    // 0), s is 40 / 10 = 4, the nearest point is (4, 0, 0) and d is 10.
    float s = (at.x * ab.x + at.y * ab.y + at.z * ab.z) / length;
    s = s < 0.0f ? 0.0f : (s > length ? length : s);
    nearest = CVector(a.x + ab.x * s / length, a.y + ab.y * s / length, a.z + ab.z * s / length);
  }
  const float d = PointDistance(threat, nearest);
  // The radius test also guards the division below: with radius and distance both 0, the first
  // comparison alone would let it through.
  if (d > radius || radius <= 0.0f) return 1.0f;
  const float closeness = (radius - d) / radius;
  // With radius 20, distance 10 and factor 20, closeness is 0.5 and the result is 1 + 20 * 0.125 =
  // 3.5.
  return 1.0f + factor * closeness * closeness * closeness;
}

// Factors multiply instead of adding, so two threats of 3.5 each make a move 12.25 times as dear.
// The penalty is a plain number here, not a length as in the stealth constraints, and with no
// threats the product stays 1.
float CConstraintPointToFleePath::ThreatFactor(const CVector& a, const CVector& b) const {
  float product = 1.0f;
  for (int32_t i = 0; i < m_pointCount && i < kMaxThreats; ++i)
    product *= FleeFactorOf(m_threatPoints[i], a, b, m_radius, m_penalty);
  for (int32_t i = 0; i < m_entityCount && i < kMaxThreats; ++i)
    if (m_threatEntities[i]) product *= FleeFactorOf(m_threatEntities[i]->GetPosition(), a, b, m_radius, m_penalty);
  return product;
}

bool CConstraintPointToFleePath::GetPointCost(CEntity*, const CVector& from, const CVector& to, float* cost) {
  *cost = PointDistance(from, to) * ThreatFactor(from, to);
  return true;
}

bool CConstraintPointToFleePath::GetEdgeCost(CEntity*, const CEdge* edge, float* cost) {
  const CVertex* start = edge ? edge->GetStart() : nullptr;
  const CVertex* end = edge ? edge->GetEnd() : nullptr;
  // The whole segment between the vertices is weighed, so an edge that passes close to a threat
  // costs more even if both ends are far away. Without both ends the plain length remains.
  const float factor = start && end ? ThreatFactor(start->GetPosition(), end->GetPosition()) : 1.0f;
  *cost = GetEdgeLength(edge) * factor;
  return true;
}

// ---- cone vision

CConstraintConeVisionStealthPath::CConstraintConeVisionStealthPath()
    : m_threatEntities{}, m_entityCount(0), m_penalty(100.0f * GetOneMeter()), m_radius(20.0f * GetOneMeter()) {}

IConstraint* CConstraintConeVisionStealthPath::Create() { return new CConstraintConeVisionStealthPath(); }

const IConstraintClass* CConstraintConeVisionStealthPath::GetClass() const {
  return &g_CConstraintConeVisionStealthPathRecord;
}

bool CConstraintConeVisionStealthPath::AddThreatEntity(CEntity* threat) {
  if (m_entityCount < 0 || m_entityCount >= kMaxThreats) return false;
  m_threatEntities[m_entityCount++] = threat;
  return true;
}

// Counts a threat only if it passes three tests in turn: within the radius, target in its field of
// view, and a free line between them. A near threat that faces away therefore adds nothing. Bare
// points have no place here, since the view test needs an entity.
int32_t CConstraintConeVisionStealthPath::CountWatchers(CEntity* entity, const CVector& target) const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_entityCount && i < kMaxThreats; ++i) {
    CEntity* threat = m_threatEntities[i];
    if (!threat || PointSquaredDistance(threat->GetPosition(), target) > m_radius * m_radius) continue;
    if (!IsInFieldOfView(target, threat)) continue;
    if (TestObstruction(target, threat->GetPosition(), 1, 0.0f, entity) == 0) ++n;
  }
  return n;
}

bool CConstraintConeVisionStealthPath::GetPointCost(CEntity* entity, const CVector& from, const CVector& to,
                                                    float* cost) {
  *cost = PointDistance(from, to) + m_penalty * static_cast<float>(CountWatchers(entity, to));
  return true;
}

// Watchers are judged at the edge's end vertex alone; an edge without one costs just its length.
bool CConstraintConeVisionStealthPath::GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) {
  CVector end;
  const int32_t n = ConstraintEdgeEnd(edge, end) ? CountWatchers(entity, end) : 0;
  *cost = GetEdgeLength(edge) + m_penalty * static_cast<float>(n);
  return true;
}

// ---- heuristics

IHeuristic* CHeuristicEuclidianDistance::Create() { return new CHeuristicEuclidianDistance(); }

const IHeuristicClass* CHeuristicEuclidianDistance::GetClass() const { return &g_CHeuristicEuclidianDistanceRecord; }

// A straight line is never longer than a route between the same points, so A* keeps finding
// cheapest paths with this estimate as long as no move costs less than its straight length.
bool CHeuristicEuclidianDistance::EstimatePoints(CEntity*, const CPointWrapper& from, const CPointWrapper& to,
                                                 float* estimate) {
  *estimate = PointDistance(from.GetPoint(), to.GetPoint());
  return true;
}

// Both vertices must be non-null; they are read without a test.
bool CHeuristicEuclidianDistance::EstimateVertices(CEntity*, const CVertex* from, const CVertex* to,
                                                   float* estimate) {
  *estimate = PointDistance(from->GetPosition(), to->GetPosition());
  return true;
}

IHeuristic* CZeroHeuristic::Create() { return new CZeroHeuristic(); }

const IHeuristicClass* CZeroHeuristic::GetClass() const { return &g_CZeroHeuristicRecord; }

// With an estimate of 0, A* expands purely by the cost so far, as Dijkstra's algorithm does.
bool CZeroHeuristic::EstimatePoints(CEntity*, const CPointWrapper&, const CPointWrapper&, float* estimate) {
  *estimate = 0.0f;
  return true;
}

bool CZeroHeuristic::EstimateVertices(CEntity*, const CVertex*, const CVertex*, float* estimate) {
  *estimate = 0.0f;
  return true;
}

IHeuristic* CPathCostHeuristic::Create() { return new CPathCostHeuristic(); }

const IHeuristicClass* CPathCostHeuristic::GetClass() const { return &g_CPathCostHeuristicRecord; }

// The table is indexed by vertex ids, so for bare points there is nothing to look up and the
// estimate is 0.
bool CPathCostHeuristic::EstimatePoints(CEntity*, const CPointWrapper&, const CPointWrapper&, float* estimate) {
  *estimate = 0.0f;
  return true;
}

bool CPathCostHeuristic::EstimateVertices(CEntity*, const CVertex* from, const CVertex* to, float* estimate) {
  *estimate = 0.0f;
  // The estimate was set to 0 before this test, so a caller that gets false still finds a defined
  // value.
  if (!m_pathCost || !m_pathCost->GetTable() || !from || !to) return false;
  const int32_t count = m_pathCost->GetCount();
  // The ids are checked against the table's own count, because that count sets the row width and
  // the end of the array.
  if (count <= 0 || from->id >= static_cast<uint32_t>(count) || to->id >= static_cast<uint32_t>(count)) return false;
  // One byte per pair, with from as row and to as column. The scale turns it back into a cost: an
  // entry of 50 with scale 2 gives 25.
  const uint8_t entry = m_pathCost->GetTable()[static_cast<size_t>(from->id) * static_cast<uint32_t>(count) + to->id];
  // A table without a scale cannot be read as costs.
  if (entry == CPathCostData::kNoPath || m_pathCost->GetScale() == 0.0f) return false;
  *estimate = static_cast<float>(entry) / m_pathCost->GetScale();
  return true;
}

void CPathCostHeuristic::SetGraph(CSpatialGraph* graph) {
  // Setting the same graph again does no new lookup. To fetch the cost data afresh, set null first
  // and then the graph.
  if (graph == m_graph) return;
  m_graph = graph;
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  // The cast relies on the class record passed here naming the same type. Without a manager or a
  // graph the pointer is null, and EstimateVertices then returns false.
  m_pathCost = manager && graph
                   ? static_cast<CPathCostData*>(manager->GetGraphData(graph, &g_CPathCostDataRecord))
                   : nullptr;
}

}  // namespace Nav
