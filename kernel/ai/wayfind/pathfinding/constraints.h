#pragma once
// How a path search prices its moves and estimates what is left.
//
// Nav::IConstraint prices a straight move or a graph edge (false forbids
// it); Nav::IHeuristic estimates the cost between two points or vertices.
// Both remember the graph they serve. The classes are created by name
// through their families' records ("CConstraintShortestPath",
// "CHeuristicEuclidianDistance", "CZeroHeuristic" ...); objects come from
// the kernel allocator.
//
// TestObstruction is the one way AI code asks the host whether a segment is
// blocked: mode 1 for lines of sight (width 0), mode 2 for movement.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEdge;
class CEntity;
class CSpatialGraph;
class CVertex;

class IConstraint : public CObject {
public:
  IConstraint() : m_graph(nullptr) {}

  virtual const IConstraintClass* GetClass() const = 0;
  // GetPointCost with the two wrappers' points.
  virtual bool GetPointWrapperCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to,
                                   float* cost);
  virtual bool GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) = 0;
  virtual bool GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) = 0;
  virtual void SetGraph(CSpatialGraph* graph) { m_graph = graph; }

  CSpatialGraph* GetGraph() const { return m_graph; }

protected:
  CSpatialGraph* m_graph;
};

class IHeuristic : public CObject {
public:
  IHeuristic() : m_graph(nullptr) {}

  virtual const IHeuristicClass* GetClass() const = 0;
  virtual bool EstimatePoints(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to,
                              float* estimate) = 0;
  virtual bool EstimateVertices(CEntity* entity, const CVertex* from, const CVertex* to, float* estimate) = 0;
  virtual void SetGraph(CSpatialGraph* graph) { m_graph = graph; }

  CSpatialGraph* GetGraph() const { return m_graph; }

protected:
  CSpatialGraph* m_graph;
};

// Point cost |to - from|, edge cost the edge's length; never refuses.
class CConstraintShortestPath : public IConstraint {
public:
  static IConstraint* Create();
  const IConstraintClass* GetClass() const override;
  bool GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) override;
  bool GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) override;
};

// The distance between the two positions.
class CHeuristicEuclidianDistance : public IHeuristic {
public:
  static IHeuristic* Create();
  const IHeuristicClass* GetClass() const override;
  bool EstimatePoints(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, float* estimate) override;
  bool EstimateVertices(CEntity* entity, const CVertex* from, const CVertex* to, float* estimate) override;
};

// Always 0: the search becomes Dijkstra's.
class CZeroHeuristic : public IHeuristic {
public:
  static IHeuristic* Create();
  const IHeuristicClass* GetClass() const override;
  bool EstimatePoints(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, float* estimate) override;
  bool EstimateVertices(CEntity* entity, const CVertex* from, const CVertex* to, float* estimate) override;
};

// The graph's length entry of the edge, or the distance between its end
// points when the graph keeps no lengths; 0 for an edge of no graph.
float GetEdgeLength(const CEdge* edge);

// Non-zero when the host's line-of-sight callback says the segment is
// blocked; 0 without a callback.
uint8_t TestObstruction(const CVector& from, const CVector& to, int mode, float width, CEntity* entity);

}  // namespace Nav
