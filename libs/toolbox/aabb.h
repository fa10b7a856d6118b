#pragma once
// Axis-aligned box: min then max. The empty box holds +largest float in min
// and -largest float in max, so merging anything into it yields that thing.
//
// Corners 0-7: bit 2 selects min.x (set) or max.x, bit 1 min.y or max.y,
// bit 0 min.z or max.z. Faces 0-5: +x, -x, +y, -y, +z, -z.
#include <cstddef>

#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/plane.h"

// Result of classifying a box against a convex volume (Frustum::ClassifyAABB,
// AABB::ClassifyPlanes, PlaneList::ClassifyAABB). Deliberately a different
// type from PlaneSide, whose numbers mean something else.
enum class VolumeClass : int {
  Outside = 0,
  Intersecting = 1,
  Inside = 2,
};

struct AABB {
  Vector4 min;
  Vector4 max;

  // The empty box.
  AABB()
      : min(kLargestFloat, kLargestFloat, kLargestFloat, kLargestFloat),
        max(-kLargestFloat, -kLargestFloat, -kLargestFloat, -kLargestFloat) {}
  AABB(const Vector4& amin, const Vector4& amax) : min(amin), max(amax) {}

  static AABB Empty() { return AABB(); }

  void Set(const Vector4& amin, const Vector4& amax) { min = amin; max = amax; }
  void CopyFrom(const AABB& b) { min = b.min; max = b.max; }
  void MakeEmpty() { *this = AABB(); }

  Vector4 GetCenter() const { return (min + max) * 0.5f; }
  Vector GetCorner(int i) const {
    return Vector((i & 4) ? min.x : max.x, (i & 2) ? min.y : max.y, (i & 1) ? min.z : max.z);
  }
  // Face i's four corner numbers and outward plane; false (nothing written)
  // for a number outside 0-5.
  bool GetFace(int i, int corners[4], Plane& plane) const;

  void ExtendByPoint(const Vector4& p);
  void ExtendByPoint(const Vector& p) { ExtendByPoint(Vector4(p, 0.0f)); }
  void Merge(const AABB& b);

  bool IsValid() const { return max.x >= min.x && max.y >= min.y && max.z >= min.z; }
  // min < p <= max on every axis: a point on the min faces is outside, one
  // on the max faces inside, so neighbouring cells never both own a point.
  bool ContainsPoint(const Vector4& p) const {
    return min.x < p.x && min.y < p.y && min.z < p.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
  }
  bool ContainsPoint(const Vector& p) const { return ContainsPoint(Vector4(p, 0.0f)); }
  bool ContainsBox(const AABB& b) const { return ContainsPoint(b.min) && ContainsPoint(b.max); }
  float GetDiagonalLength() const { return (max - min).Length3(); }
  float DistanceToPoint(const Vector4& p) const;

  AABB GetTransformed(const Matrix44& m) const;
  // As GetTransformed with the half extent scaled by s first.
  AABB GetScaledTransformed(const Matrix44& m, const Vector4& s) const;
  void Transform(const Matrix44& m) { *this = GetTransformed(m); }
  // The box extended by its corners pushed to distance from p.
  AABB ExtrudeFromPoint(const Vector4& p, float distance) const;

  // Box against the convex volume whose outward planes are given.
  VolumeClass ClassifyPlanes(const Plane* planes, int count) const;
  // As ClassifyPlanes over count planes that lie stride bytes apart (the
  // planes of consecutive polygons of a PlaneList).
  VolumeClass ClassifyStridedPlanes(const Plane* first, int count, size_t stride) const;
  // Slab test against the ray origin + t * direction, given the inverse
  // direction. entry may be negative (origin inside).
  bool IntersectRay(const Vector4& origin, const Vector4& inverseDirection, float& entry,
                    float& exit) const;
};

// 1 when the whole box lies within the sphere (centre x, y, z, radius w).
int SphereContainsAABB(const Vector4& sphere, const AABB& box);
