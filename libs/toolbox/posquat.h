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

  // Position: a + (b - a) u over all four components. Rotation: b is negated
  // when its four-component dot product with a is negative, the two are
  // blended linearly and normalised; a blend whose squared length is below
  // 0.00001 gives the identity.
  static void Interpolate(const PosQuat& a, const PosQuat& b, float u, PosQuat& out);
  void InvertInPlace() { *this = GetInverse(); }
  // This pose becomes this pose followed by parent.
  void MultiplyInPlace(const PosQuat& parent) { *this = Multiply(parent); }
  // Accumulation of weighted poses: position += s.position x weight; the
  // rotation is added with weight, or with -weight when its four-component
  // dot product with the accumulated rotation is negative (so q and -q add up
  // instead of cancelling).
  void AddWeighted(const PosQuat& s, float weight);
  // Ends an accumulation: position x (1 / totalWeight), rotation normalised
  // (the identity when the sum has nearly cancelled out).
  void NormaliseAccumulated(float totalWeight);
};
