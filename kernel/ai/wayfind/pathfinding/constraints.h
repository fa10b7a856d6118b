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
class CPathCostData;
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

// The shortest-path prices inside a sphere, inclusive; everything outside,
// and everything when the radius is 0, is forbidden. The owner writes the
// centre and the radius.
class CSphereConstraint : public CConstraintShortestPath {
public:
  CSphereConstraint() : m_radius(0.0f) {}
  static IConstraint* Create();
  const IConstraintClass* GetClass() const override;
  bool GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) override;
  bool GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) override;

  CVector m_centre;
  float m_radius;

private:
  bool Contains(const CVector& target) const;
};

// Threat points and entities of the stealth and flee constraints: at most
// kMaxThreats of each. The lists are emptied by setting the counts to 0.
class CThreatListConstraint : public IConstraint {
public:
  static const int32_t kMaxThreats = 20;

  // penalty is taken as it is, the radius is 20 x OneMeter.
  explicit CThreatListConstraint(float penalty);
  // False when kMaxThreats are held.
  bool AddThreatPoint(const CVector& point);
  bool AddThreatEntity(CEntity* entity);

  CVector m_threatPoints[kMaxThreats];
  CEntity* m_threatEntities[kMaxThreats];
  int32_t m_pointCount;
  int32_t m_entityCount;
  float m_penalty;
  float m_radius;
};

// Length plus the penalty (100 x OneMeter) for every threat within the
// radius of the move's end (inclusive) that sees that end.
class CConstraintStealthPath : public CThreatListConstraint {
public:
  CConstraintStealthPath();
  static IConstraint* Create();
  const IConstraintClass* GetClass() const override;
  bool GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) override;
  bool GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) override;

private:
  int32_t CountWatchers(CEntity* entity, const CVector& target) const;
};

// Length times, for every threat T, 1 + factor ((R - d) / R)^3 when T lies
// within R of the move's segment (d measured to the nearest point of the
// segment, from its start for a segment of no length), else 1. The factor
// (m_penalty) is 20.
class CConstraintPointToFleePath : public CThreatListConstraint {
public:
  CConstraintPointToFleePath();
  static IConstraint* Create();
  const IConstraintClass* GetClass() const override;
  bool GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) override;
  bool GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) override;

  // The product of the threats' factors for the segment a-b.
  float ThreatFactor(const CVector& a, const CVector& b) const;
};

// The stealth cost for threat entities only, counting a threat only when
// the move's end lies in its view cone as well.
class CConstraintConeVisionStealthPath : public IConstraint {
public:
  static const int32_t kMaxThreats = 20;

  CConstraintConeVisionStealthPath();
  static IConstraint* Create();
  const IConstraintClass* GetClass() const override;
  bool GetPointCost(CEntity* entity, const CVector& from, const CVector& to, float* cost) override;
  bool GetEdgeCost(CEntity* entity, const CEdge* edge, float* cost) override;
  bool AddThreatEntity(CEntity* threat);

  CEntity* m_threatEntities[kMaxThreats];
  int32_t m_entityCount;
  float m_penalty;
  float m_radius;

private:
  int32_t CountWatchers(CEntity* entity, const CVector& target) const;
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

// Vertex estimates read from the graph's path-cost table (entry / scale;
// entries of 255 and vertices outside the table are refused); point
// estimates are 0.
class CPathCostHeuristic : public IHeuristic {
public:
  CPathCostHeuristic() : m_pathCost(nullptr) {}
  static IHeuristic* Create();
  const IHeuristicClass* GetClass() const override;
  bool EstimatePoints(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, float* estimate) override;
  bool EstimateVertices(CEntity* entity, const CVertex* from, const CVertex* to, float* estimate) override;
  // Looks the graph's path-cost data up in the world's graph manager when
  // the graph changes.
  void SetGraph(CSpatialGraph* graph) override;

  CPathCostData* GetPathCostData() const { return m_pathCost; }

private:
  CPathCostData* m_pathCost;
};

// The graph's length entry of the edge, or the distance between its end
// points when the graph keeps no lengths; 0 for an edge of no graph.
float GetEdgeLength(const CEdge* edge);

// Non-zero when the host's line-of-sight callback says the segment is
// blocked; 0 without a callback.
uint8_t TestObstruction(const CVector& from, const CVector& to, int mode, float width, CEntity* entity);

}  // namespace Nav
