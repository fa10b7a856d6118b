#pragma once
// Nav::CFollowAgent and Nav::CHierarchicalFollowAgent keep their entity near
// a target entity: far away they run to the target; once close (below 1.5
// follow distances, left again beyond 2) they hold a follow point at the
// follow distance and angle from the target's heading, unless a point near
// it is locked, when they head for the target itself. The destination is
// recomputed at most every 0.5 s under the aperiodic task
// "CFollowAgent::ComputeRealDestination" (flat) or
// "CHierarchicalFollowAgent::ComputeRealDestination" (hierarchical), and
// regardless of the task's budget once more than 1 s late. Hierarchical
// agents without that task compute at most 8 destinations a frame between
// them all.
//
// The flat agent moves through any "IPathFinder" service and attaches the
// target's nearest vertex to its destination; a target whose nearest
// vertex cannot reach it in a straight line is followed to that vertex.
//
// Keys: "DistFromEntity" (metres), "AngleFromEntity" (degrees),
// "TargetEntity" (entity name), "MinimalImportantMove" (metres), "Speed"
// (metres per second); each refused without value; "_..." ignored.
#include <cstdint>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"

namespace Nav {

class CPointLockManager;
class CVertex;
class IPathFinder;

// What both follow agents share; the flat and hierarchical classes differ
// in their path finder, their scheduling and their view of the graph.
class CFollowAgentBase : public CAgent {
public:
  explicit CFollowAgentBase(CBrain* brain);

  bool ReadParam(CData* child) override;
  bool IsValid() override { return m_target != nullptr && m_followDistance >= 0.0f; }
  void OnRemovedFromWorld() override { Reset(); }
  virtual bool HasRequiredServices() { return m_pathFinder != nullptr; }
  virtual bool HasRequiredTask() = 0;
  virtual void ComputeRealDestination();

  // The current target changes nothing; a new one is recorded and its
  // destination computed at the next Think.
  void SetTargetEntity(CEntity* target);
  void SetDistFromEntity(float distance) { m_followDistance = distance; }
  void SetAngleFromEntity(float degrees) { m_followAngle = degrees; }
  void SetSpeed(float speed);
  // 0 without target.
  float GetDistanceToTarget() const;

  CEntity* GetTargetEntity() const { return m_target; }
  const CPointWrapper& GetDestination() const { return m_destination; }
  // The target's position, or the point at the follow distance and angle
  // from its heading; the entity's own position without target.
  CVector ComputeFollowPoint() const;
  float GetNextComputationTime() const { return m_nextComputationTime; }
  const CVector& GetRecordedTargetPosition() const { return m_recordedPosition; }
  float GetMinimalImportantMove() const { return m_minimalImportantMove; }
  float GetSpeed() const { return m_speed; }
  bool IsCloseMode() const { return m_closeMode; }
  bool IsHeadingToTarget() const { return m_headingToTarget; }
  int32_t GetDestinationTask() const { return m_destinationTask; }
  IPathFinder* GetPathFinder() const { return m_pathFinder; }

protected:
  CEntity* Entity() const;
  // Steps shared by both Inits around the path finder each one takes.
  void BeginFollowInit(const char* taskName, float firstComputation);
  bool EndFollowInit(CData* node);
  // The hysteresis and movement rules that set the recompute flag.
  void TestTargetMovement(bool force);
  void RecordTarget();
  // Recomputes when the flag asks for it; next computation in 0.5 s.
  void RecomputeDestination(float now);
  // Points the destination at the point (the target's, or its recorded
  // one) with the target's vertex on the flat agent; heading to target on.
  virtual void HeadForTarget(const CVector& point) = 0;
  // Goal distances, speed and move; true unless there is no path.
  bool MoveToDestination(float minimumGoal, float maximumGoal, bool widenOnly);
  void ResetFollowState(float nextComputation);

  IPathFinder* m_pathFinder;
  CPointLockManager* m_pointLockManager;
  CEntity* m_target;
  float m_followDistance;
  float m_followAngle;
  int32_t m_destinationTask;
  float m_nextComputationTime;
  CVector m_recordedPosition;
  CVector m_recordedFront;
  float m_lockRadius;
  CPointWrapper m_destination;
  float m_speed;
  bool m_recompute;
  bool m_closeMode;
  bool m_headingToTarget;
  float m_minimalImportantMove;
};

class CFollowAgent : public CFollowAgentBase {
public:
  explicit CFollowAgent(CBrain* brain);
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  bool Think() override;
  bool HasRequiredTask() override { return m_destinationTask != -1; }

  // The destination's vertex, null when none.
  CVertex* GetDestinationVertex() const { return m_attachedVertex.GetVertex(); }

protected:
  void HeadForTarget(const CVector& point) override;

private:
  // The flat part of the movement test; false stops it.
  bool TestTargetVertex();
  void SetDestinationWithVertex(const CVector& point, CVertex* vertex);

  CAttachedVertex m_attachedVertex;
  CVertex* m_targetVertex;
  bool m_recomputeOnceReachable;
};

class CHierarchicalFollowAgent : public CFollowAgentBase {
public:
  explicit CHierarchicalFollowAgent(CBrain* brain);
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  bool Think() override;
  void Update() override;
  bool HasRequiredTask() override { return true; }

  // The destinations computed this frame without a task, by every agent.
  static int32_t GetFrameComputations();

protected:
  void HeadForTarget(const CVector& point) override;

private:
  bool MayCompute(bool late);
};

}  // namespace Nav
