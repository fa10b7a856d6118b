#pragma once
// Quaternion (x, y, z, w): vector part first, scalar last. The script value
// "quaternion".
//
// Rotation sense: q rotates v as conj(q^) * v * q^ (q^ = q normalised), which
// equals the row-vector product v * R(q). Rotating first by a, then by b is
// the Hamilton product a * b.
#include "libs/toolbox/vector.h"

struct Matrix44;

struct Quat {
  float x, y, z, w;

  Quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
  Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

  static Quat Identity() { return Quat(); }

  void Set(float ax, float ay, float az, float aw) { x = ax; y = ay; z = az; w = aw; }
  void Assign(const Quat& q) { x = q.x; y = q.y; z = q.z; w = q.w; }
  void Copy(const Quat& q) { Assign(q); }

  bool operator==(const Quat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const Quat& q) const { return !(*this == q); }

  // Hamilton product: this rotation first, then q.
  Quat operator*(const Quat& q) const {
    return Quat(w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x,
                w * q.w - x * q.x - y * q.y - z * q.z);
  }
  Quat operator*(float s) const { return Quat(x * s, y * s, z * s, w * s); }
  Quat operator+(const Quat& q) const { return Quat(x + q.x, y + q.y, z + q.z, w + q.w); }
  Quat operator-() const { return Quat(-x, -y, -z, -w); }

  float Dot(const Quat& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
  float LengthSquared() const { return Dot(*this); }
  float Length() const { return Sqrt(LengthSquared()); }
  Quat GetConjugate() const { return Quat(-x, -y, -z, w); }
  // Scales to unit length; a zero quaternion stays zero.
  void Normalize() { *this = GetNormalized(); }
  Quat GetNormalized() const { return *this * InvSqrt(LengthSquared()); }

  // conj(q^) v q^: the rotation this quaternion applies (normalised first).
  Vector Rotate(const Vector& v) const { return GetNormalized().RotateUnit(v); }
  // As Rotate, for a quaternion already of unit length.
  Vector RotateUnit(const Vector& v) const {
    // conj(q) v q = v + 2 u x (u x v) - 2 w (u x v), u the vector part.
    const Vector u(x, y, z);
    const Vector t = u.Cross(v) * 2.0f;
    return v - t * w + u.Cross(t);
  }

  // From the rotation part of a row-major matrix; the exact inverse of
  // Matrix44::MakeRotationQuat for unit quaternions.
  static Quat FromMatrix(const Matrix44& m);
  // The rotation turning direction a toward b; the identity for parallel or
  // opposite directions (and for zero vectors).
  static Quat FromRotationArc(const Vector& a, const Vector& b);
  // Spherical interpolation along the shorter arc; the result is not
  // normalised.
  static Quat Slerp(const Quat& a, const Quat& b, float t);

  // Euler angles (x, y, z) of the normalised quaternion.
  Vector GetEulerAngles() const;
  // Angle in radians and the axis (all four components of q scaled).
  void ToAxisAngle(float& angle, Vector4& axis) const;
};
