#pragma once
// View frustum: five outward planes (left, right, top, bottom, far) and no
// near plane. A point is inside a plane when its signed distance is <= 0.
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/plane.h"
#include "libs/toolbox/quat.h"

struct Frustum {
  enum { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3, kFar = 4, kPlaneCount = 5 };

  Plane planes[kPlaneCount];
  // Rows hold the x, y, z and d components of planes 0-3, so the four side
  // distances of (x, y, z, 1) come out of one row-vector product.
  Matrix44 transposedPlanes;
  Vector4 position;
  float horizontalAngle;  // degrees
  float verticalAngle;    // degrees
  float farDistance;

  // At the origin, unrotated, 70 by 50 degrees, far distance 1000.
  Frustum();
  void Set(const Vector4& position, const Quat& orientation, float horizontalAngle, float verticalAngle,
           float farDistance);

  // sphere: centre in x, y, z, radius in w.
  bool IntersectsSphere(const Vector4& sphere) const;
  bool ContainsPoint(const Vector4& point) const;
  VolumeClass ClassifyAABB(const AABB& box) const { return box.ClassifyPlanes(planes, kPlaneCount); }
};
