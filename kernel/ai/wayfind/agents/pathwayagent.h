#pragma once
// Nav::CPathWayAgent walks its entity along a path way of the world's
// path-way manager: to each waypoint in turn with the waypoint's move mode
// ("walk" and "run" choose the path finder's speed, "crouch" and "jump" set
// those attributes while moving), the point locked for the entity, then
// the waypoint's action once there: "pause <seconds>" brakes and waits,
// "rotate <degrees>" turns by that much from the yaw at its start, "orient
// <degrees>" turns to that yaw (both done within 3 degrees). After the last
// waypoint a looped path way starts again at the first; another finishes
// the agent, which then does nothing until Reset.
//
// The agent's action must hold exactly one of the speed and acceleration
// attributes and exactly one of the rotate and steering attributes.
//
// Keys: "PathWayName" (refused without value, manager or such path way),
// "StartingPointIndex" (refused without value or below 0), "WalkSpeed"
// and "RunSpeed" (metres per second, accepted without value); "_..."
// ignored.
#include <cstdint>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CActionAcceleration;
class CActionCrouch;
class CActionJump;
class CActionRotate;
class CActionSpeed;
class CActionSteering;
class CEntityMaxSpeed;
class CPathWay;
class CPathWayManager;
class CPointLockManager;
class CScriptWP;
class IPathFinder;

class CPathWayAgent : public CAgent {
public:
  explicit CPathWayAgent(CBrain* brain);
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  // Back to point 0 when the index is 0 or past the end; nothing reached,
  // finished or under way.
  void Reset() override;
  const CAgentClass* GetClass() const override;
  // A path way with points is set.
  bool IsValid() override;
  bool Think() override;
  virtual bool HasRequiredServices() { return m_pathFinder && m_pathWayManager; }
  virtual bool HasRequiredAttributes();
  // True once the point's action is complete.
  virtual bool PerformPointAction(uint32_t index);

  void SetWalkSpeed(float speed);
  void SetRunSpeed(float speed);

  IPathFinder* GetPathFinder() const { return m_pathFinder; }
  float GetWalkSpeed() const { return m_walkSpeed; }
  float GetRunSpeed() const { return m_runSpeed; }
  const CPathWay* GetPathWay() const { return m_pathWay; }
  uint32_t GetPointIndex() const { return m_pointIndex; }
  bool IsPointReached() const { return m_pointReached; }
  bool IsFinished() const { return m_finished; }
  bool IsPausing() const { return m_pausing; }
  float GetPauseEnd() const { return m_pauseEnd; }
  bool IsRotating() const { return m_rotating; }
  bool IsOrienting() const { return m_orienting; }
  float GetTargetYaw() const { return m_rotating ? m_rotateYaw : m_orientYaw; }

private:
  CEntity* Entity() const;
  void ClearPointAction();
  // One move towards the waypoint in its mode; false when there is no path.
  bool MoveToPoint(const CScriptWP& point);
  // Speed 0 (or braking) and the turn towards the target yaw; false once
  // within 3 degrees.
  bool TurnTowards(float targetYaw);
  void Brake();

  IPathFinder* m_pathFinder;
  CPathWayManager* m_pathWayManager;
  CPointLockManager* m_pointLockManager;
  const CEntityMaxSpeed* m_maxSpeed;
  CActionSpeed* m_speed;
  CActionAcceleration* m_acceleration;
  CActionCrouch* m_crouch;
  CActionJump* m_jump;
  CActionRotate* m_rotate;
  CActionSteering* m_steering;
  float m_walkSpeed;
  float m_runSpeed;
  CPathWay* m_pathWay;
  uint32_t m_pointIndex;
  bool m_pointReached;
  bool m_finished;
  bool m_pausing;
  float m_pauseEnd;
  bool m_rotating;
  float m_rotateYaw;
  bool m_orienting;
  float m_orientYaw;
};

}  // namespace Nav
