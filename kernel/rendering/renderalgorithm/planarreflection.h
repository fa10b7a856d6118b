#pragma once
// The geometry of the planar reflection and refraction: the mirrored camera
// with its oblique near plane, the order of the reflection proxies and the
// side of the water plane a box or a light sphere lies on.
#include "kernel/rendering/reflectionproxysource.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/plane.h"

struct ReflectedCamera {
  // Rows: right, up, forward (mirrored: an improper matrix), eye.
  Matrix44 world;
  // The projection with the water plane as its near plane.
  Matrix44 projection;
};

// The camera mirrored in the plane through planePoint with normal
// planeNormal (w 0). Degenerate axes come out zero.
ReflectedCamera MakeReflectedCamera(const Matrix44& cameraWorld, const Matrix44& projection, const Vector4& planePoint,
                                    const Vector4& planeNormal);

// The refraction's projection: the main one whose near plane is the water
// plane moved 0.1 towards the eye (along the normal), keeping what lies
// under it. Without a water plane (a zero normal) the projection stays.
Matrix44 MakeRefractionProjection(const Matrix44& view, const Matrix44& projection, const Vector4& planePoint,
                                  const Vector4& planeNormal);

// The eye's distance to the proxy's local box, measured in the proxy's
// space; in2D ignores the height above the proxy's plane.
float ReflectionProxyDistance(const ReflectionProxyInfo& proxy, const Vector& eye, bool in2D);
// True when a is nearer to the eye than b.
bool CompareReflectionProxies(const ReflectionProxyInfo& a, const ReflectionProxyInfo& b, const Vector& eye,
                              bool in2D);

// Wholly on the negative side of q: the box when the sum of its extents
// along the normal's absolute components stays below its centre's distance
// from q; the sphere when its radius does.
bool IsBoxBehindPlane(const Plane& q, const AABB& box);
bool IsSphereBehindPlane(const Plane& q, const Vector4& sphere);

// The pixels of a width x height refraction target that water reads: the
// screen box of an object-space box drawn with worldViewProjection, its
// texture coordinates (x, y from -1..1 to 0..1, y downwards) widened by the
// water's largest refraction offset (bump, in texture coordinates) and two
// texels for the filter, then clipped to the target. The box is merged into
// *pixels (left, top, right, bottom; empty when right <= left). False when
// no box bounds it: the object box is empty or a corner lies at or behind
// the eye plane.
bool AddRefractionReadBox(const AABB& objectBox, const Matrix44& worldViewProjection, float bump, int width,
                          int height, int pixels[4]);
// Whether anything inside a world box drawn with viewProjection can land in
// the pixel box (left, top, right, bottom) of a width x height target: its
// screen box, widened by two texels as above, overlaps it. True when no
// screen box bounds the world box (a corner at or behind the eye plane, an
// empty box); false for an empty pixel box.
bool RefractionImageCanReach(const AABB& worldBox, const Matrix44& viewProjection, int width, int height,
                             const int pixels[4]);
