#pragma once
// Nav::CWanderAgent keeps its entity walking from one vertex of its graph
// to another without a goal of its own. The next destination is drawn from
// the kernel's random source among the vertices in a cube around the
// entity, preferring those ahead of it; failing that, from the whole graph.
//
// Keys: "Graph" (graph name; refused without value, graph manager or such
// graph), "Speed" (metres per second), "NextDestRadius" (metres),
// "NextDestNbPoints" (count, modulo 256), "NextDestAngle" (degrees, within
// [0, 180]); the last four are accepted without value. "_..." ignored.
#include <cstdint>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"

namespace Nav {

class CFindNearestData;
class CPointLockManager;
class CSpatialGraph;
class CVertex;
class IPathFinder;

class CWanderAgent : public CAgent {
public:
  explicit CWanderAgent(CBrain* brain);
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  // False without graph; chooses a destination when it has no vertex.
  bool IsValid() override;
  bool Think() override;
  virtual bool HasRequiredServices() { return m_pathFinder != nullptr; }
  virtual void ChooseDestination();

  // With a graph a destination is chosen at once; without one it is the
  // entity's position.
  void SetGraph(CSpatialGraph* graph, CFindNearestData* nearest);
  // Negative values become 0.
  void SetNextDestRadius(float radius) { m_radius = radius < 0.0f ? 0.0f : radius; }
  // Ignored outside [0, 180].
  void SetNextDestAngle(float degrees);
  void SetNextDestNbPoints(int32_t count) { m_candidates = static_cast<uint8_t>(count); }
  void SetSpeed(float speed);

  const CPointWrapper& GetDestination() const { return m_destination; }
  CVertex* GetDestinationVertex() const { return m_attachedVertex.GetVertex(); }
  bool HasArrived() const { return m_arrived; }
  float GetNextDestRadius() const { return m_radius; }
  uint8_t GetNextDestNbPoints() const { return m_candidates; }
  // Radians.
  float GetNextDestAngle() const { return m_angle; }
  float GetSpeed() const { return m_speed; }

private:
  CEntity* Entity() const;
  void SetDestinationVertex(CVertex* vertex);
  // The drawn candidate most in line with the heading; null when none.
  CVertex* ChooseNearbyVertex();

  IPathFinder* m_pathFinder;
  CPointLockManager* m_pointLockManager;
  CSpatialGraph* m_graph;
  CFindNearestData* m_nearest;
  CPointWrapper m_destination;
  CAttachedVertex m_attachedVertex;
  bool m_arrived;
  float m_speed;
  float m_radius;
  uint8_t m_candidates;
  float m_angle;
};

}  // namespace Nav
