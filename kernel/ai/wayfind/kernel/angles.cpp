/*
 * Converts between pitch and yaw in degrees and direction vectors, wraps angles, and tests whether
 * points lie in a view cone. The array versions go through CAngles and share the same formulas.
 * IsInFieldOfView collects angle, apex and axis from an entity's attributes and leaves the
 * geometry to IsInViewCone.
 */
#include "kernel/ai/wayfind/kernel/angles.h"

#include <cmath>

#include "kernel/ai/wayfind/perception/entityattributes.h"

namespace Nav {

float CosDegrees(float angle) { return std::cos(angle * kDegreesToRadians); }

float SinDegrees(float angle) { return std::sin(angle * kDegreesToRadians); }

void AnglesToDirection(const CAngles& angles, CVector& direction) {
  const float cosPitch = CosDegrees(angles.pitch);
  // The result has unit length up to rounding. Pitch 30 and yaw 0 give about (0, 0.5, 0.866).
  direction = CVector(SinDegrees(angles.yaw) * cosPitch, SinDegrees(angles.pitch), CosDegrees(angles.yaw) * cosPitch);
}

void AnglesToDirectionArray(const float* angles, CVector& direction) {
  CAngles triple;
  triple.pitch = angles[0];
  triple.yaw = angles[1];
  AnglesToDirection(triple, direction);
}

void DirectionToAngles(const CVector& direction, CAngles& angles) {
  const CVector unit = PointNormalized(direction);
  float yaw = 0.0f;
  if (unit.z == 0.0f) {
    // A zero z would divide by zero below, so the sign of x alone picks 90, -90 or 0.
    yaw = unit.x > 0.0f ? 90.0f : (unit.x < 0.0f ? -90.0f : 0.0f);
  } else {
    yaw = std::atan(unit.x / unit.z) / kDegreesToRadians;
    // The arctangent covers only -90 to 90, so directions with negative z are turned half a
    // circle. (1, 0, -1) gives -45 + 180 = 135 and (-1, 0, -1) gives 45 + 180 = 225; the yaw is
    // not wrapped to 180.
    if (unit.z < 0.0f) yaw += 180.0f;
  }
  // Rounding may carry a unit y a hair past 1, where asin has no value.
  const float y = unit.y > 1.0f ? 1.0f : (unit.y < -1.0f ? -1.0f : unit.y);
  angles.pitch = std::asin(y) / kDegreesToRadians;
  angles.yaw = yaw;
  angles.roll = 0.0f;
}

void DirectionToAnglesArray(const CVector& direction, float* angles) {
  CAngles triple;
  DirectionToAngles(direction, triple);
  angles[0] = triple.pitch;
  angles[1] = triple.yaw;
  angles[2] = triple.roll;
}

bool IsInViewCone(const CVector& point, const CVector& apex, const CVector& axis, float angle, float range) {
  CVector v;
  PointSubtract(point, apex, v);
  const float e = v.x * v.x + v.y * v.y + v.z * v.z;
  if (range >= 0.0f && e > range * range) return false;
  const float c = CosDegrees(angle);
  const float d = v.x * axis.x + v.y * axis.y + v.z * axis.z;
  // Comparing d squared with e times c squared tests the angle without a square root, but loses
  // the signs, which the two returns below handle. At 60 degrees with axis +z, the offset (1, 0,
  // 1) gives d = 1, e = 2 and m = 0.5, so it is inside.
  const float m = e * c * c;
  if (d >= 0.0f) return c < 0.0f || d * d >= m;
  // A point behind the apex can be inside only when the angle exceeds 90 degrees, where c is
  // negative.
  return c < 0.0f && d * d <= m;
}

bool IsInFieldOfView(const CVector& point, const CEntity* entity) {
  if (!entity) return false;
  const CEntityAttribute* acuteness = entity->GetAttribute(&g_CEntityVisualAcutenessRecord, true);
  const CEntityAttribute* eyes = entity->GetAttribute(&g_CEntityEyePositionRecord, true);
  const CEntityAttribute* head = entity->GetAttribute(&g_CEntityHeadDirectionRecord, true);
  // Each cast relies on the record passed to GetAttribute matching the class cast to; change the
  // two together.
  const float angle = acuteness ? static_cast<const CEntityVisualAcuteness*>(acuteness)->GetAngle() : 180.0f;
  const CVector& apex = eyes ? static_cast<const CEntityEyePosition*>(eyes)->GetValue() : entity->GetPosition();
  const CVector& axis = head ? static_cast<const CEntityHeadDirection*>(head)->GetValue() : entity->GetFront();
  return IsInViewCone(point, apex, axis, angle, -1.0f);
}

float WrapAngle180(float degrees) {
  // Both 180 and -180 are left as they are, and 725 becomes 365, so larger angles need repeated
  // calls.
  if (degrees > 180.0f) return degrees - 360.0f;
  if (degrees < -180.0f) return degrees + 360.0f;
  return degrees;
}

float WrapAngle360(float degrees) {
  // 360 stays 360 rather than becoming 0, while -30 becomes 330.
  if (degrees > 360.0f) return degrees - 360.0f;
  if (degrees < 0.0f) return degrees + 360.0f;
  return degrees;
}

float SignedAngle(const CVector& a, const CVector& b) {
  const CVector u = PointNormalized(a);
  const CVector w = PointNormalized(b);
  float dot = u.x * w.x + u.y * w.y + u.z * w.z;
  // Rounding can push the dot product just past 1, where acos gives no number.
  dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
  const float angle = std::acos(dot);
  // This is the y component of a cross b, taken from the vectors as given, so the 0.00001
  // threshold scales with their lengths. From +z to +x it is 1 and the angle is positive; from +z
  // to -x it is -1 and the angle is negative.
  const float c = a.z * b.x - a.x * b.z;
  return c < 0.0f && std::fabs(c) > 0.00001f ? -angle : angle;
}

}  // namespace Nav
