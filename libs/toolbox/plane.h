#pragma once
// Plane (a, b, c, d): the signed distance of p is a*p.x + b*p.y + c*p.z + d;
// positive means in front (the side the normal points to).
#include "libs/toolbox/vector.h"

struct AABB;

// Result of Plane::ClassifyAABB and Plane::ClassifySphere: where the shape
// lies relative to one plane. Deliberately a different type from
// VolumeClass, whose numbers mean something else.
enum class PlaneSide : int {
  Front = 0,
  Behind = 1,
  Straddling = 2,
};

// A line given by a direction and a point on it (four components each).
struct PlaneLine {
  Vector4 direction;
  Vector4 point;
};

struct Plane {
  float a, b, c, d;

  Plane() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
  Plane(float aa, float ab, float ac, float ad) : a(aa), b(ab), c(ac), d(ad) {}
  explicit Plane(const Vector4& v) : a(v.x), b(v.y), c(v.z), d(v.w) {}

  Vector GetNormal() const { return Vector(a, b, c); }
  Vector4 AsVector4() const { return Vector4(a, b, c, d); }
  bool operator==(const Plane& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
  bool operator!=(const Plane& p) const { return !(*this == p); }

  float SignedDistance(const Vector& p) const { return a * p.x + b * p.y + c * p.z + d; }
  float SignedDistance(const Vector4& p) const { return a * p.x + b * p.y + c * p.z + d; }

  static Plane FromPointNormal(const Vector& p, const Vector& n);
  // Normal = normalised (pb - pa) x (pc - pa).
  static Plane FromPoints(const Vector& pa, const Vector& pb, const Vector& pc);
  // Newell's normal (with the engine's sign) through the centroid.
  static Plane FromPolygon(const Vector4* points, int count);

  // Moves src onto the plane along the normal (all four components).
  Vector4 ProjectPoint(const Vector4& src) const;
  // Where the line meets the plane; false (out untouched) for a line
  // parallel to it within 0.00001.
  bool IntersectLine(const PlaneLine& line, Vector4& out) const;

  // Straddling when the box reaches the plane, else Behind or Front.
  PlaneSide ClassifyAABB(const AABB& box) const;
  // sphere: centre in x, y, z, radius in w.
  PlaneSide ClassifySphere(const Vector4& sphere) const;
};
