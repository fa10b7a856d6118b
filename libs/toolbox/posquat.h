#pragma once
// A pose: position then rotation.
#include "libs/toolbox/matrix44.h"

struct PosQuat {
  Vector4 position;
  Quat rotation;

  PosQuat() : position(0.0f, 0.0f, 0.0f, 0.0f), rotation() {}
  PosQuat(const Vector4& p, const Quat& q) : position(p), rotation(q) {}

  // R(rotation) (not normalised) with the position as translation.
  Matrix44 ToMatrix() const;
  PosQuat GetInverse() const;
  // This pose followed by the parent pose.
  PosQuat Multiply(const PosQuat& parent) const;
};
