#pragma once
// Three- and four-component float vectors. Vector is the script value
// "vector"; Vector4 carries positions with w, box corners, planes and colours.
#include "libs/toolbox/mathfunc.h"

struct Vector {
  float x, y, z;

  Vector() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  void Set(float ax, float ay, float az) { x = ax; y = ay; z = az; }
  void Assign(const Vector& v) { x = v.x; y = v.y; z = v.z; }

  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Vector operator+(const Vector& v) const { return Vector(x + v.x, y + v.y, z + v.z); }
  Vector operator-(const Vector& v) const { return Vector(x - v.x, y - v.y, z - v.z); }
  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector operator*(float s) const { return Vector(x * s, y * s, z * s); }
  Vector operator/(float s) const { return Vector(x / s, y / s, z / s); }
  Vector& operator+=(const Vector& v) { x += v.x; y += v.y; z += v.z; return *this; }
  Vector& operator-=(const Vector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  Vector& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  bool operator==(const Vector& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const Vector& v) const { return !(*this == v); }

  float Dot(const Vector& v) const { return x * v.x + y * v.y + z * v.z; }
  Vector Cross(const Vector& v) const {
    return Vector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const { return Sqrt(LengthSquared()); }
  // Scales to unit length; a zero vector stays zero.
  void Normalize() { *this *= InvSqrt(LengthSquared()); }
  Vector GetNormalized() const { return *this * InvSqrt(LengthSquared()); }
};

inline Vector operator*(float s, const Vector& v) { return v * s; }
inline float Dot(const Vector& a, const Vector& b) { return a.Dot(b); }
inline Vector Cross(const Vector& a, const Vector& b) { return a.Cross(b); }

// Sixteen bytes, but only float-aligned: the engine's vec (which holds
// Vector4s, planes and matrices) refuses element types aligned above 8 bytes,
// and all math here is scalar.
struct Vector4 {
  float x, y, z, w;

  // Leaves the contents undefined, as the engine's hot loops expect.
  Vector4() = default;
  Vector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
  Vector4(const Vector& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}

  void Set(float ax, float ay, float az, float aw) { x = ax; y = ay; z = az; w = aw; }
  // Copies the four floats of v, then replaces w.
  void SetWithW(const Vector4& v, float aw) { *this = v; w = aw; }
  Vector GetVector() const { return Vector(x, y, z); }

  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Vector4 operator+(const Vector4& v) const { return Vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
  Vector4 operator-(const Vector4& v) const { return Vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
  Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
  Vector4 operator*(float s) const { return Vector4(x * s, y * s, z * s, w * s); }
  Vector4 operator/(float s) const { return Vector4(x / s, y / s, z / s, w / s); }
  Vector4& operator+=(const Vector4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  Vector4& operator-=(const Vector4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const Vector4& v) const { return !(*this == v); }

  // Three-component dot and cross products (w ignored; the cross sets w = 0).
  float Dot3(const Vector4& v) const { return x * v.x + y * v.y + z * v.z; }
  float Dot3(const Vector& v) const { return x * v.x + y * v.y + z * v.z; }
  float Dot4(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
  Vector4 Cross3(const Vector4& v) const {
    return Vector4(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x, 0.0f);
  }
  // True when the three-component dot product with v is <= 0.
  bool DotIsNotPositive(const Vector4& v) const { return Dot3(v) <= 0.0f; }
  float LengthSquared3() const { return x * x + y * y + z * z; }
  float Length3() const { return Sqrt(LengthSquared3()); }
  // Normalises x, y, z (w scaled alike); a zero vector stays zero.
  void Normalize3() { *this *= InvSqrt(LengthSquared3()); }
};

inline Vector4 operator*(float s, const Vector4& v) { return v * s; }

// a + (b - a) t on all four components.
inline Vector4 LerpFloat4(const Vector4& a, const Vector4& b, float t) {
  return Vector4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}
