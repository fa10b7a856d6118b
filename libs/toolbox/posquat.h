#pragma once
// A pose: position then rotation.
#include <cmath>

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
  // Always inlined: the animation samplers call it once per track and frame
  // on keys they have just built, which an out-of-line call would make them
  // store and reload.
  __attribute__((always_inline)) static void Interpolate(const PosQuat& a, const PosQuat& b, float u, PosQuat& out) {
    out.position = a.position + (b.position - a.position) * u;
    const Quat target = a.rotation.Dot(b.rotation) < 0.0f ? -b.rotation : b.rotation;
    const Quat blend(a.rotation.x + (target.x - a.rotation.x) * u, a.rotation.y + (target.y - a.rotation.y) * u,
                     a.rotation.z + (target.z - a.rotation.z) * u, a.rotation.w + (target.w - a.rotation.w) * u);
    out.rotation = NormaliseOrIdentity(blend);
  }
  // The rotation divided by its length, or the identity when its squared
  // length is below 0.00001.
  static Quat NormaliseOrIdentity(const Quat& q) {
    const float lengthSquared = q.LengthSquared();
    if (lengthSquared < 0.00001f) return Quat();
    return q * (1.0f / static_cast<float>(std::sqrt(static_cast<double>(lengthSquared))));
  }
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
