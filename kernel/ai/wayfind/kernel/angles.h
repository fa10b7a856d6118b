#pragma once
// Angles and view cones. Angles are degrees; the factor to radians is pi /
// 180 as a float. A direction (pitch, yaw) is (sin yaw cos pitch, sin pitch,
// cos yaw cos pitch): yaw turns from +z towards +x, pitch lifts towards +y.
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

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

}  // namespace Nav
