// The path finder's move output (the move written into its own action's
// attributes) and its progress check (is the entity stuck or pushed away?).
#include <cmath>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kMovePi = 3.1415927f;

float SignOfTurn(float degrees) { return degrees > 0.0f ? 1.0f : (degrees < 0.0f ? -1.0f : 0.0f); }

}  // namespace

// Exactly one way of turning may be present, rotate or steering; having both fails just as having
// neither does.
bool CPathFinder::CheckRotationAttributes() { return (rotate != nullptr) != (steering != nullptr); }

bool CPathFinder::CheckSpeedAttributes() { return (acceleration != nullptr) != (speedAttribute != nullptr); }

bool CPathFinder::ApplyMove(Move& move) {
  const CEntity* entity = GetEntity();
  if (!entity) return false;
  const float yaw = entity->GetAngles().yaw;
  if (VectorsDiffer(move.direction, CVector())) {
    if (steering) {
      CAngles wanted;
      DirectionToAngles(move.direction, wanted);
      const float turn = WrapAngle180(wanted.yaw - yaw);
      // Turns at or above the limit saturate at 1 or -1 and smaller ones scale: with a limit of
      // 30, a turn of 15 gives 0.5 and one of -90 gives -1. A limit of 0 sends every turn to the
      // first branch, so nothing is divided by it.
      const float value = std::fabs(turn) >= maxDeltaAngle ? SignOfTurn(turn) : turn / maxDeltaAngle;
      SetNormalizedValue(steering, value);
    } else if (rotate) {
      const CVector flat = PointNormalized(CVector(move.direction.x, 0.0f, move.direction.z));
      const CVector& front = entity->GetFront();
      const float k = flat.x * front.x + flat.y * front.y + flat.z * front.z;
      // Rounding can push the product of two unit vectors just past 1 or -1, where acos has no
      // result, so both ends are answered directly.
      float a = k >= 1.0f ? 0.0f : (k <= -1.0f ? kMovePi : std::acos(k));
      // acos gives only the size of the turn; this cross product gives its side. Facing +z and
      // wanting +x yields 1, so the turn stays positive.
      if (front.z * flat.x - front.x * flat.z <= 0.0f) a = -a;
      a /= kDegreesToRadians;
      float targetYaw = WrapAngle180(a + yaw);
      CActionAttribute* torso = m_action ? m_action->GetAttribute(&g_CActionTorsoRotateRecord, true) : nullptr;
      if (move.strafe && updateTorsoRotate) {
        if (torso) {
          CActionTorsoRotate* torsoRotate = static_cast<CActionTorsoRotate*>(torso);
          CPitchYaw value = torsoRotate->GetValue();
          value.yaw = WrapAngle180(move.orientation.yaw);
          torsoRotate->SetValue(value);
        }
      } else if (std::fabs(a) >= maxDeltaAngle && a != 0.0f) {
        // A turn of 0 needs no limit (with a limit of 0 it would divide 0
        // by 0).
        if (entity->GetAttribute(&g_CEntityTorsoOrientationRecord, true)) move.speed = m_speed * 0.1f;
        else move.speed *= maxDeltaAngle / std::fabs(a);
        // At yaw 10 with a limit of 30, a turn of 90 sets 40 for now; without the torso attribute
        // the speed also drops to 30/90, a third.
        targetYaw = a > 0.0f ? yaw + maxDeltaAngle : yaw - maxDeltaAngle;
      }
      rotate->SetValue(targetYaw);
    } else {
      return false;
    }
  }
  if (acceleration) {
    const float current = entity->GetSpeed();
    SetNormalizedValue(acceleration, move.speed > current ? 1.0f : (move.speed < current ? -1.0f : 0.0f));
  } else if (speedAttribute) {
    speedAttribute->SetValue(move.speed);
  } else {
    return false;
  }
  // This split relies on a direction of length 1: with y 0.6 and speed 5, the vertical part is 3
  // and the horizontal part, which replaces the speed set above, is 4.
  if (canFly && canFly->GetValue()) {
    if (!verticalSpeed) return false;
    verticalSpeed->SetValue(move.direction.y * move.speed);
    if (speedAttribute) speedAttribute->SetValue(std::sqrt(1.0f - move.direction.y * move.direction.y) * move.speed);
  }
  return true;
}

void CPathFinder::AccumulateDistance(const Move& move) {
  CTimeManager* time = GetCurrentTimeManager();
  // The distance between the two positions belongs to the previous step, so it counts only if that
  // step expected movement.
  if (lastStep != 0.0f) travelled += PointDistance(previousPosition, position);
  lastStep = (time ? time->GetFrameDuration() : 0.0f) * move.speed;
  expectedSinceSubGoal += lastStep;
  expected += lastStep;
}

// Compares the distance covered with the distance expected since the last due check. With a ratio
// of 0.5 and 4 expected, less than 2 is stuck and more than 8 is pushed; a sub-goal 10 away is
// missed once more than 20 was expected. The flag then holds until ResetAccidentCheck.
void CPathFinder::CheckAccident() {
  CTimeManager* time = GetCurrentTimeManager();
  // A due answer stamps the task already.
  if (accident || !time || !time->IsPeriodicTaskDue(checkAccidentTask, GetEntity())) return;
  const bool stuck = expected * accidentRatio > travelled;
  const bool pushed = expected / accidentRatio < travelled;
  const bool missed = subGoalDistance / accidentRatio < expectedSinceSubGoal;
  if (stuck || pushed || missed) accident = 1;
  travelled = 0.0f;
  expected = 0.0f;
}

// Call it after subGoal and position are set, since the distance between them becomes the measure
// for a missed sub-goal.
void CPathFinder::ResetAccidentCheck() {
  travelled = 0.0f;
  expected = 0.0f;
  accident = 0;
  subGoalDistance = PointDistance(position, subGoal);
  expectedSinceSubGoal = 0.0f;
  CTimeManager* time = GetCurrentTimeManager();
  if (time) time->StampPeriodicTask(checkAccidentTask, GetEntity());
}

}  // namespace Nav
