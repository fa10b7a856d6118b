#include "kernel/ai/wayfind/pathfinding/constraints.h"

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

bool IConstraint::GetPointWrapperCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to,
                                      float* cost) {
  return GetPointCost(entity, from.GetPoint(), to.GetPoint(), cost);
}

float GetEdgeLength(const CEdge* edge) {
  CSpatialGraph* graph = edge ? edge->GetGraph() : nullptr;
  if (!graph) return 0.0f;
  if (graph->GetLengths()) return graph->GetLengths()[edge->id];
  const CVertex* start = edge->GetStart();
  const CVertex* end = edge->GetEnd();
  return start && end ? PointDistance(start->GetPosition(), end->GetPosition()) : 0.0f;
}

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

IHeuristic* CHeuristicEuclidianDistance::Create() { return new CHeuristicEuclidianDistance(); }

const IHeuristicClass* CHeuristicEuclidianDistance::GetClass() const { return &g_CHeuristicEuclidianDistanceRecord; }

bool CHeuristicEuclidianDistance::EstimatePoints(CEntity*, const CPointWrapper& from, const CPointWrapper& to,
                                                 float* estimate) {
  *estimate = PointDistance(from.GetPoint(), to.GetPoint());
  return true;
}

bool CHeuristicEuclidianDistance::EstimateVertices(CEntity*, const CVertex* from, const CVertex* to,
                                                   float* estimate) {
  *estimate = PointDistance(from->GetPosition(), to->GetPosition());
  return true;
}

IHeuristic* CZeroHeuristic::Create() { return new CZeroHeuristic(); }

const IHeuristicClass* CZeroHeuristic::GetClass() const { return &g_CZeroHeuristicRecord; }

bool CZeroHeuristic::EstimatePoints(CEntity*, const CPointWrapper&, const CPointWrapper&, float* estimate) {
  *estimate = 0.0f;
  return true;
}

bool CZeroHeuristic::EstimateVertices(CEntity*, const CVertex*, const CVertex*, float* estimate) {
  *estimate = 0.0f;
  return true;
}

}  // namespace Nav
