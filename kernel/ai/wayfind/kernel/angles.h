#pragma once
// Angles and view cones. Angles are degrees; the factor to radians is pi /
// 180 as a float. A direction (pitch, yaw) is (sin yaw cos pitch, sin pitch,
// cos yaw cos pitch): yaw turns from +z towards +x, pitch lifts towards +y.
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntity;

const float kDegreesToRadians = 0.017453292f;

// Pitch, yaw and roll in degrees.
struct CAngles {
  float pitch = 0.0f;
  float yaw = 0.0f;
  float roll = 0.0f;
};

float CosDegrees(float angle);
float SinDegrees(float angle);
// Roll is ignored.
void AnglesToDirection(const CAngles& angles, CVector& direction);
// angles holds pitch then yaw.
void AnglesToDirectionArray(const float* angles, CVector& direction);
// (pitch, yaw, 0) of the normalised direction; the zero vector gives 0, 0.
void DirectionToAngles(const CVector& direction, CAngles& angles);
// angles receives pitch, yaw and roll.
void DirectionToAnglesArray(const CVector& direction, float* angles);
// The point lies within angle degrees of the unit axis from the apex, and
// no farther than range (a negative range has no limit). The apex itself is
// inside; 180 degrees sees everything.
bool IsInViewCone(const CVector& point, const CVector& apex, const CVector& axis, float angle, float range);
// The entity's view cone, without distance limit: its visual acuteness
// angle (180 without one) around its head direction (else its front) from
// its eye position (else its position). False without an entity.
bool IsInFieldOfView(const CVector& point, const CEntity* entity);

// One wrap step only: above 180 (360) minus 360, below -180 (0) plus 360.
float WrapAngle180(float degrees);
float WrapAngle360(float degrees);
// The angle in radians between a and b, seen from above: negative when b
// lies clockwise of a (a.z b.x - a.x b.z < 0) by more than 0.00001, else
// positive. The vectors need not be unit.
float SignedAngle(const CVector& a, const CVector& b);

}  // namespace Nav
