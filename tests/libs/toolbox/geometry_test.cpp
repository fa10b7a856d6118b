/*
 * Checks the geometry library against cases worked out by hand and, where there is one, a second
 * way to the same result: frustum culling, box classification, ray casts, polygon clipping, plane
 * lists, debug drawing, curves and a texture filter. Planes of a volume face outward, so a
 * positive signed distance means outside and a box is inside when it lies behind all planes. Ray
 * casts take their triangles in model space and need SetModelMatrix first. Tests build their own
 * data; the one global they change, the debug drawer, is put back.
 */
#include "libs/toolbox/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/logcapture.h"

namespace {

AABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return AABB(Vector4(x0, y0, z0, 0), Vector4(x1, y1, z1, 0));
}

AABB UnitBoxAt(float x, float y, float z) { return Box(x - 0.5f, y - 0.5f, z - 0.5f, x + 0.5f, y + 0.5f, z + 0.5f); }

void ExpectNear(const Vector& a, const Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Measures a volume by the extent of its stored vertices, so a test need not depend on the order
// of the faces or on how they are split. It relies on a default AABB being empty: if it began as a
// box at the origin, the bounds of a volume away from the origin would come out too large.
AABB BoundsOf(const PlaneList& list) {
  AABB bounds;
  for (int p = 0; p < list.Count(); ++p)
    for (int i = 0; i < list[p].vertexCount; ++i) bounds.ExtendByPoint(list[p].vertices[i].GetVector());
  return bounds;
}

// ------------------------------------------------------------------ frustum

TEST(GeometryFrustum, DefaultLooksDownPositiveZWithoutNearPlane) {
  const Frustum f;
  // The angles are full openings in degrees, so the view reaches 35 degrees to either side and 25
  // up and down. The off-axis cases below use 10 * tan(a) at depth 10, which lies a radians off
  // the axis.
  EXPECT_EQ(f.horizontalAngle, 70.0f);
  EXPECT_EQ(f.verticalAngle, 50.0f);
  EXPECT_EQ(f.farDistance, 1000.0f);
  struct Case {
    Vector4 p;
    bool inside;
  } cases[] = {
      {Vector4(0, 0, 10, 1), true},
      {Vector4(0, 0, 0.001f, 1), true},    // no near plane: right at the eye
      {Vector4(0, 0, 0, 1), true},         // the eye itself lies on all side planes
      {Vector4(0, 0, -1, 1), false},       // behind the eye
      {Vector4(0, 0, 1000, 1), true},      // on the far plane
      {Vector4(0, 0, 1000.1f, 1), false},
      {Vector4(10 * std::tan(0.6f), 0, 10, 1), true},   // 34.4 degrees off axis, inside 35
      {Vector4(10 * std::tan(0.62f), 0, 10, 1), false}, // 35.5 degrees
      {Vector4(0, 10 * std::tan(0.42f), 10, 1), true},  // 24 degrees up, inside 25
      {Vector4(0, -10 * std::tan(0.45f), 10, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(f.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(GeometryFrustum, PointOnPlaneInsideAndTouchingSphereIntersects) {
  Frustum f;
  f.Set(Vector4(0, 0, 0, 0), Quat(), 90.0f, 90.0f, 100.0f);
  // Right plane of a 90-degree frustum: x = z.
  EXPECT_TRUE(f.ContainsPoint(Vector4(5, 0, 5, 1)));
  // A sphere whose distance to the right plane equals its radius touches it.
  const float r = 2.0f;
  // Unit normal of the plane x = z, pointing out of the frustum. Moving (5, 0, 5) along it by the
  // radius gives a centre near (6.41, 0, 3.59), exactly 2 from the plane.
  const Vector4 outward(std::sqrt(0.5f), 0, -std::sqrt(0.5f), 0);
  const Vector4 centre = Vector4(5, 0, 5, 0) + outward * r;
  // The factor 1.0001 leaves room for rounding where the sphere just touches; 0.999 falls clearly
  // short.
  EXPECT_TRUE(f.IntersectsSphere(Vector4(centre.x, centre.y, centre.z, r * 1.0001f)));
  EXPECT_FALSE(f.IntersectsSphere(Vector4(centre.x, centre.y, centre.z, r * 0.999f)));
  EXPECT_TRUE(f.IntersectsSphere(Vector4(0, 0, 101, 1.0f)));  // touching the far plane
  EXPECT_FALSE(f.IntersectsSphere(Vector4(0, 0, 102, 1.0f)));
}

TEST(GeometryFrustum, TransposedPlanesAgreeWithThePlanes) {
  Frustum f;
  // Moved and turned, so that the side planes have mixed normals and an exchanged component or
  // sign would show up.
  f.Set(Vector4(3, -2, 7, 1), Quat(0.3f, -0.5f, 0.2f, 0.8f), 60.0f, 40.0f, 50.0f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-60, 60), rad(0, 10);
  for (int i = 0; i < 500; ++i) {
    const Vector4 s(d(rng), d(rng), d(rng), rad(rng));
    bool expected = true;
    // A sphere passes when, for each plane, its centre is no farther in front than its radius. The
    // radius travels in w, so the comparison needs SignedDistance to use only x, y and z of s.
    for (const Plane& p : f.planes) expected = expected && p.SignedDistance(s) <= s.w;
    EXPECT_EQ(f.IntersectsSphere(s), expected);
  }
}

TEST(GeometryFrustum, OrientationUsesTheEngineRotationSense) {
  // Turn the view axis +z toward +x; the frustum must now look down +x.
  Frustum f;
  f.Set(Vector4(100, 0, 0, 0), Quat::FromRotationArc(Vector(0, 0, 1), Vector(1, 0, 0)), 70, 50, 1000);
  // Seen from the eye at x = 100, the three points lie 10 ahead, 10 behind and 10 to the side.
  EXPECT_TRUE(f.ContainsPoint(Vector4(110, 0, 0, 1)));
  EXPECT_FALSE(f.ContainsPoint(Vector4(90, 0, 0, 1)));
  EXPECT_FALSE(f.ContainsPoint(Vector4(100, 0, 10, 1)));
  // The far plane has moved with the eye: 100 + 1000 = 1100 along x.
  EXPECT_NEAR(f.planes[Frustum::kFar].SignedDistance(Vector4(1100, 0, 0, 1)), 0.0f, 1e-3f);
}

TEST(GeometryFrustum, ClassifyAABB) {
  const Frustum f;
  EXPECT_EQ(f.ClassifyAABB(UnitBoxAt(0, 0, 20)), VolumeClass::Inside);
  EXPECT_EQ(f.ClassifyAABB(UnitBoxAt(0, 0, -20)), VolumeClass::Outside);
  // This box surrounds the eye, where the side planes meet; the next one spans z from 999.5 to
  // 1000.5 and so crosses the far plane.
  EXPECT_EQ(f.ClassifyAABB(UnitBoxAt(0, 0, 0)), VolumeClass::Intersecting);
  EXPECT_EQ(f.ClassifyAABB(UnitBoxAt(0, 0, 1000)), VolumeClass::Intersecting);
  // The numeric values are pinned too, rising from Outside to Inside.
  EXPECT_EQ(static_cast<int>(VolumeClass::Outside), 0);
  EXPECT_EQ(static_cast<int>(VolumeClass::Intersecting), 1);
  EXPECT_EQ(static_cast<int>(VolumeClass::Inside), 2);
}

// ------------------------------------------------------------------ classification

TEST(GeometryClassify, SinglePlane) {
  const Plane p(0, 0, 1, -5);  // z = 5, front is +z
  struct Case {
    AABB box;
    VolumeClass expected;
  } cases[] = {
      {Box(0, 0, 6, 1, 1, 7), VolumeClass::Outside},
      {Box(0, 0, 3, 1, 1, 4), VolumeClass::Inside},
      {Box(0, 0, 4, 1, 1, 5), VolumeClass::Intersecting},  // touching from inside
      {Box(0, 0, 5, 1, 1, 6), VolumeClass::Intersecting},  // touching from outside
      {Box(0, 0, 4, 1, 1, 6), VolumeClass::Intersecting},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.box.ClassifyPlanes(&p, 1), c.expected) << c.box.min.z;
    // The same boxes go through a list holding one triangle in the plane z = 5, so both ways of
    // classifying must agree, including the touching cases.
    PlaneList list;
    const Vector4 quad[3] = {Vector4(0, 0, 5, 1), Vector4(1, 0, 5, 1), Vector4(0, 1, 5, 1)};
    ASSERT_TRUE(list.AddPolygon(quad, 3, p));
    EXPECT_EQ(list.ClassifyAABB(c.box), c.expected) << c.box.min.z;
  }
}

TEST(GeometryClassify, EmptyListsAreOutsideAndEveryPolygonCounts) {
  const AABB box = UnitBoxAt(0, 0, 0);
  // With no planes nothing can rule the box out, so a plain loop over the planes would end at
  // Inside. The empty list needs its own answer, Outside.
  EXPECT_EQ(PlaneList().ClassifyAABB(box), VolumeClass::Outside);
  EXPECT_EQ(ClassifyAABBByPlanes(box, vec<Plane>()), VolumeClass::Outside);
  // The first polygon alone rules the box out.
  PlaneList list(Box(-10, -10, -10, 10, 10, 10), 1);
  // Only the plane is replaced and the vertices stay, since classification goes by the planes. The
  // box spans x from -0.5 to 0.5, so its distances run from 4.5 to 5.5, all in front.
  list[0].plane = Plane(1, 0, 0, 5);  // x <= -5
  EXPECT_EQ(list.ClassifyAABB(box), VolumeClass::Outside);
  list[0].plane = Plane(1, 0, 0, -10);
  EXPECT_EQ(list.ClassifyAABB(box), VolumeClass::Inside);
  vec<Plane> planes;
  // The distance is x + 0.2, which runs from -0.3 to 0.7 across the box and so changes sign inside
  // it.
  planes.PushBack(Plane(1, 0, 0, 0.2f));
  EXPECT_EQ(ClassifyAABBByPlanes(box, planes), VolumeClass::Intersecting);
}

TEST(GeometryClassify, SphereContainsAABB) {
  const AABB box = Box(0, 0, 0, 1, 1, 1);
  // From its centre to a corner the unit cube measures sqrt(3) / 2, about 0.866: a radius of 0.87
  // covers it and 0.86 does not.
  EXPECT_EQ(SphereContainsAABB(Vector4(0.5f, 0.5f, 0.5f, 0.87f), box), 1);
  EXPECT_EQ(SphereContainsAABB(Vector4(0.5f, 0.5f, 0.5f, 0.86f), box), 0);
  EXPECT_EQ(SphereContainsAABB(Vector4(0, 0, 0, 1.74f), box), 1);  // farthest corner (1, 1, 1)
  EXPECT_EQ(SphereContainsAABB(Vector4(0, 0, 0, 1.5f), box), 0);
}

TEST(GeometryClassify, RaySlabs) {
  const AABB box = Box(1, -1, -1, 3, 1, 1);
  // The second argument is the reciprocal of the direction, so (1, INFINITY, INFINITY) stands for
  // the ray along +x. A slab parallel to the ray then gives -infinity to +infinity when the origin
  // lies between its sides and sets no limit.
  float entry, exit;
  EXPECT_TRUE(box.IntersectRay(Vector4(0, 0, 0, 0), Vector4(1, INFINITY, INFINITY, 0), entry, exit));
  EXPECT_EQ(entry, 1.0f);
  EXPECT_EQ(exit, 3.0f);
  // Reversed direction from x = 2: the side at 3 gives (3 - 2) * -1 = -1 and the side at 1 gives
  // (1 - 2) * -1 = 1.
  EXPECT_TRUE(box.IntersectRay(Vector4(2, 0, 0, 0), Vector4(-1, INFINITY, INFINITY, 0), entry, exit));
  EXPECT_EQ(entry, -1.0f);  // origin inside
  EXPECT_EQ(exit, 1.0f);
  // At y = 2 both sides of the y slab lie below the origin, so both products are -infinity and the
  // interval ends before it can meet the x slab.
  EXPECT_FALSE(box.IntersectRay(Vector4(0, 2, 0, 0), Vector4(1, INFINITY, INFINITY, 0), entry, exit));
}

// ------------------------------------------------------------------ triangles

TEST(GeometryTriangle, OneAndTwoSided) {
  // Normal (C - A) x (B - A) = +z: faces a ray travelling down -z.
  const Vector a(0, 0, 0), b(0, 1, 0), c(1, 0, 0);
  const Vector down(0, 0, -1), up(0, 0, 1);
  EXPECT_FLOAT_EQ(IntersectRayTriangle(Vector(0.25f, 0.25f, 5), down, a, b, c), 5.0f);
  // The ray meets the back of the triangle, which the one-sided test reports with -1, its value
  // for a miss. Hits behind the origin are negative as well, so a hit ahead of the ray is
  // recognised by t >= 0.
  EXPECT_EQ(IntersectRayTriangle(Vector(0.25f, 0.25f, -5), up, a, b, c), -1.0f);
  EXPECT_FLOAT_EQ(IntersectRayTriangleTwoSided(Vector(0.25f, 0.25f, -5), up, a, b, c), 5.0f);
  // Behind the origin: a negative t, not a miss.
  EXPECT_FLOAT_EQ(IntersectRayTriangle(Vector(0.25f, 0.25f, -2), down, a, b, c), -2.0f);
  // Parallel rays and rays past the edges miss.
  EXPECT_EQ(IntersectRayTriangleTwoSided(Vector(0.25f, 0.25f, 0), Vector(1, 0, 0), a, b, c), -1.0f);
  // Here x + y = 1.2 lies past the hypotenuse x + y = 1, and the next ray passes the edge x = 0. A
  // sum of exactly 1 still counts as a hit.
  EXPECT_EQ(IntersectRayTriangle(Vector(0.6f, 0.6f, 5), down, a, b, c), -1.0f);
  EXPECT_EQ(IntersectRayTriangle(Vector(-0.1f, 0.5f, 5), down, a, b, c), -1.0f);
  EXPECT_FLOAT_EQ(IntersectRayTriangle(Vector(0.5f, 0.5f, 5), down, a, b, c), 5.0f);  // on the hypotenuse
  // A scaled direction scales t.
  EXPECT_FLOAT_EQ(IntersectRayTriangle(Vector(0.25f, 0.25f, 5), down * 2.0f, a, b, c), 2.5f);
}

// ------------------------------------------------------------------ ray casts

class GeometryRayCast : public ::testing::Test {
protected:
  // Faces the ray down +z when its normal is -z: A, C, B order flipped.
  static void Wall(RayCast& ray, float z) {
    // The corners (-1, -1), (-1, 3) and (3, -1) enclose the z axis, so a ray from the origin along
    // +z meets the wall at distance z.
    ray.TestTriangle(Vector4(-1, -1, z, 0), Vector4(-1, 3, z, 0), Vector4(3, -1, z, 0));
  }
};

TEST_F(GeometryRayCast, ClosestModeKeepsNearestHit) {
  RayCast ray(RayCast::kModeClosest, Vector4(0, 0, 0, 1), Vector4(0, 0, 1, 0), 100, 7, 1);
  Matrix44 identity;
  // Takes the model-to-world matrix by pointer and its inverse second. The identity serves as
  // both, so model and world space coincide here.
  ray.SetModelMatrix(&identity, identity);
  Wall(ray, 10);
  ASSERT_EQ(ray.hits.Count(), 1);
  Wall(ray, 5);
  // Still one hit: the nearer wall has replaced the first. The wall at 8 that follows lies behind
  // the hit at 5 and is ignored.
  ASSERT_EQ(ray.hits.Count(), 1);
  EXPECT_EQ(ray.GetLastHit().distance, 5.0f);
  Wall(ray, 8);
  EXPECT_EQ(ray.GetLastHit().distance, 5.0f);
  // The hit at 5 also shortens the range for boxes. One entered at 6 cannot contain anything
  // nearer and is rejected, while one entered at 3 still can.
  EXPECT_FALSE(ray.TestWorldAABB(Box(-1, -1, 6, 1, 1, 7)));  // farther than the hit
  EXPECT_TRUE(ray.TestWorldAABB(Box(-1, -1, 3, 1, 1, 4)));
}

TEST_F(GeometryRayCast, AllModeAppendsAndOtherModesOverwrite) {
  RayCast all(RayCast::kModeAll, Vector4(0, 0, 0, 1), Vector4(0, 0, 1, 0), 100, 0, 1);
  RayCast any(0, Vector4(0, 0, 0, 1), Vector4(0, 0, 1, 0), 100, 0, 1);
  Matrix44 identity;
  all.SetModelMatrix(&identity, identity);
  any.SetModelMatrix(&identity, identity);
  for (float z : {10.0f, 5.0f, 8.0f}) {
    Wall(all, z);
    Wall(any, z);
  }
  ASSERT_EQ(all.hits.Count(), 3);
  EXPECT_EQ(all.hits[1].distance, 5.0f);
  ASSERT_EQ(any.hits.Count(), 1);
  // Mode 0 also holds a single hit but does not compare distances: of 10, 5 and 8 the last one
  // tested remains, not the nearest.
  EXPECT_EQ(any.GetLastHit().distance, 8.0f);
}

TEST_F(GeometryRayCast, HitsAreCarriedToWorldSpace) {
  // Model rotated a quarter turn about z and moved to (10, 0, 0).
  Matrix44 modelToWorld;
  modelToWorld.MakeRotationZ(kPi / 2);
  modelToWorld.SetTranslation(Vector(10, 0, 0));
  // The orthonormal inverse fits because the matrix holds only a rotation and a translation,
  // without scale.
  const Matrix44 worldToModel = modelToWorld.GetOrthonormalInverse();
  RayCast ray(RayCast::kModeClosest, Vector4(0, 0.5f, 0.5f, 1), Vector4(1, 0, 0, 0), 100, 0, 0);
  int tag = 0;
  int record = 0;
  // A hit carries the node, user data and record that are current when it is found, so they are
  // all set before the triangle is tested.
  ray.userData = 42;
  ray.currentRecord = &record;
  ray.filterContext = &record;
  ray.nodeFilter = [](void* context, void* node) { return node != nullptr && context != nullptr; };
  // SetNode passes on the verdict of the filter. The null node is refused, and the call with &tag
  // sets the node that the hit reports below.
  EXPECT_FALSE(ray.SetNode(nullptr));
  EXPECT_TRUE(ray.SetNode(&tag));
  ray.SetModelMatrix(&modelToWorld, worldToModel);
  // The quarter turn takes model +y to world -x, so world +x becomes model -y. The origin (0, 0.5,
  // 0.5) lies 10 before the model's origin and becomes (0.5, 10, 0.5), which puts the wall y = 0
  // at distance 10.
  ExpectNear(ray.localDirection.GetVector(), Vector(0, -1, 0));
  // In model space the wall y = 0 (world x = 10), facing +y (toward the ray).
  ASSERT_TRUE(ray.TestTriangle(Vector4(-1, 0, -1, 0), Vector4(3, 0, -1, 0), Vector4(-1, 0, 3, 0)));
  const RayHit& hit = ray.GetLastHit();
  EXPECT_NEAR(hit.distance, 10.0f, 1e-5f);
  ExpectNear(hit.position.GetVector(), Vector(10, 0.5f, 0.5f));
  ExpectNear(hit.normal.GetVector(), Vector(-1, 0, 0));
  EXPECT_EQ(hit.node, &tag);
  EXPECT_EQ(hit.userData, 42u);
  EXPECT_EQ(hit.record, &record);
  EXPECT_EQ(hit.height, 0.0f);
  // This box is given in model space. The ray enters it at y = 1, distance 9, which is still
  // nearer than the hit at 10.
  EXPECT_TRUE(ray.TestLocalAABB(Box(-1, -1, -1, 1, 1, 1)));
}

TEST_F(GeometryRayCast, RejectsOutOfRangeBehindAndDegenerate) {
  RayCast ray(RayCast::kModeAll, Vector4(0, 0, 0, 1), Vector4(0, 0, 1, 0), 6, 0, 1);
  Matrix44 identity;
  ray.SetModelMatrix(&identity, identity);
  Wall(ray, 7);   // beyond maxDistance
  Wall(ray, -3);  // behind the origin
  // Two equal corners leave the triangle without area or normal, so there is nothing to hit.
  EXPECT_FALSE(ray.TestTriangle(Vector4(0, 0, 2, 0), Vector4(0, 0, 2, 0), Vector4(1, 0, 2, 0)));
  EXPECT_EQ(ray.hits.Count(), 0);
  EXPECT_FALSE(ray.TestWorldAABB(Box(-1, -1, 7, 1, 1, 8)));   // entry beyond range
  EXPECT_FALSE(ray.TestWorldAABB(Box(-1, -1, -8, 1, 1, -7)));  // wholly behind
  // The entry distance is -1 here, yet the box counts because its exit at 1 lies ahead. The box
  // before it has both distances behind the origin.
  EXPECT_TRUE(ray.TestWorldAABB(Box(-1, -1, -1, 1, 1, 1)));    // origin inside
  EXPECT_FALSE(ray.TestWorldAABB(Box(2, 2, 2, 3, 3, 3)));
}

// ------------------------------------------------------------------ polygon clipping

TEST(GeometryClip, ClipPolygonByPlane) {
  // The plane the square lies in, passed beside the clip plane. When the two coincide, the square
  // is neither in front nor behind, and the last argument decides whether it is kept.
  const Plane own(0, 0, 1, 0);
  const Vector4 square[4] = {Vector4(-1, -1, 0, 1), Vector4(1, -1, 0, 1), Vector4(1, 1, 0, 1), Vector4(-1, 1, 0, 1)};
  Vector4 out[kClipScratchVertices];
  // Wholly behind: the same polygon (written from vertex 1 on).
  ASSERT_EQ(ClipPolygonByPlane(Plane(1, 0, 0, -5), own, square, 4, out, kClipScratchVertices, true), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], square[(i + 1) % 4]);
  // Wholly in front: nothing.
  EXPECT_EQ(ClipPolygonByPlane(Plane(1, 0, 0, 5), own, square, 4, out, kClipScratchVertices, true), 0);
  // Cut through the middle by x = 0: the rectangle x <= 0.
  ASSERT_EQ(ClipPolygonByPlane(Plane(1, 0, 0, 0), own, square, 4, out, kClipScratchVertices, true), 4);
  // The order follows the edges. Edge 0-1 leaves at (0, -1), edge 1-2 lies wholly outside and adds
  // nothing, edge 2-3 comes back at (0, 1) and adds vertex 3, and edge 3-0 adds vertex 0.
  const Vector expected[4] = {Vector(0, -1, 0), Vector(0, 1, 0), Vector(-1, 1, 0), Vector(-1, -1, 0)};
  for (int i = 0; i < 4; ++i) ExpectNear(out[i].GetVector(), expected[i]);
  // Coplanar: copied or dropped by the flag.
  EXPECT_EQ(ClipPolygonByPlane(own, own, square, 4, out, kClipScratchVertices, true), 4);
  EXPECT_EQ(ClipPolygonByPlane(Plane(0, 0, 1.000001f, 0), own, square, 4, out, kClipScratchVertices, false), 0);
}

TEST(GeometryClip, SignedZeroDecidesInside) {
  const Plane own(0, 0, 1, 0);
  // With this plane every term of the distance of (x, 0, 0) is -0 except
  // x itself, so the distance is exactly +0 or -0.
  const Plane clip(1, -0.0f, -0.0f, -0.0f);
  Vector4 out[kClipScratchVertices];
  // Tip at +0: outside, replaced by the two crossing points.
  const Vector4 plusTip[3] = {Vector4(-1, -1, 0, 1), Vector4(0.0f, 0, 0, 1), Vector4(-1, 1, 0, 1)};
  // The edges into and out of the tip each give a crossing point, which with the two kept corners
  // makes 4. Both crossings fall on the tip itself.
  EXPECT_EQ(ClipPolygonByPlane(clip, own, plusTip, 3, out, kClipScratchVertices, true), 4);
  // Tip at -0: inside, kept as it is.
  const Vector4 minusTip[3] = {Vector4(-1, -1, 0, 1), Vector4(-0.0f, 0, 0, 1), Vector4(-1, 1, 0, 1)};
  ASSERT_EQ(ClipPolygonByPlane(clip, own, minusTip, 3, out, kClipScratchVertices, true), 3);
  EXPECT_EQ(out[0], minusTip[1]);
  // Compared as floats, -0 equals +0, so the check above cannot tell which one was written; the
  // sign bit has to be read separately.
  EXPECT_TRUE(std::signbit(out[0].x));
  EXPECT_EQ(out[1], minusTip[2]);
  EXPECT_EQ(out[2], minusTip[0]);
}

TEST(GeometryClip, OutputIsBoundedByItsCapacity) {
  LogCapture capture;
  const Plane own(0, 0, 1, 0);
  const Vector4 square[4] = {Vector4(-1, -1, 0, 1), Vector4(1, -1, 0, 1), Vector4(1, 1, 0, 1), Vector4(-1, 1, 0, 1)};
  // Cutting one corner makes five vertices; only three fit.
  std::vector<Vector4> out(3);
  // The line x + y = 1.5 cuts off only (1, 1): three corners stay and two crossings are added. The
  // vector holds exactly the three vertices that are allowed, so the capacity passed matches the
  // real storage.
  EXPECT_EQ(ClipPolygonByPlane(Plane(1, 1, 0, -1.5f), own, square, 4, out.data(), 3, true), 3);
  EXPECT_EQ(ClipPolygonByPlane(own, own, square, 4, out.data(), 3, true), 3);
  // One warning for the clipped polygon and one for the coplanar copy, since both paths obey the
  // capacity.
  EXPECT_EQ(capture.Warnings().size(), 2u);
}

TEST(GeometryPlaneList, SetFromAABBAndTransform) {
  const AABB box = Box(-1, -2, -3, 1, 2, 3);
  PlaneList list(box, 5);
  ASSERT_EQ(list.Count(), 6);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(list[f].vertexCount, 4);
  EXPECT_EQ(list[0].plane, Plane(1, 0, 0, -1));
  vec<Vector4> vertices;
  // The return value counts polygons, while the vector receives 4 vertices from each of the 6
  // faces. Corners shared between faces are not merged.
  EXPECT_EQ(list.CollectVertices(vertices), 6);
  EXPECT_EQ(vertices.Count(), 24);
  // A translation moves the planes with the box and keeps them outward.
  Matrix44 t;
  t.MakeTranslation(10, 0, 0);
  list.Transform(t);
  EXPECT_NEAR(list[0].plane.a, 1.0f, 1e-6f);
  // The +x face has moved from x = 1 to x = 11, and d is the negated distance from the origin.
  EXPECT_NEAR(list[0].plane.d, -11.0f, 1e-5f);
  EXPECT_EQ(list.ClassifyAABB(UnitBoxAt(10, 0, 0)), VolumeClass::Inside);
  EXPECT_EQ(list.ClassifyAABB(UnitBoxAt(0, 0, 0)), VolumeClass::Outside);
}

TEST(GeometryPlaneList, Intersect) {
  const PlaneList a(Box(0, 0, 0, 4, 4, 4), 5), b(Box(2, 1, -1, 6, 3, 5), 5);
  PlaneList out;
  EXPECT_EQ(PlaneList().Intersect(b, out), 0);
  // Filled first so that the clearing can be seen: an empty argument returns 1 and leaves out
  // empty, whereas an empty list on the left returns 0.
  out.Assign(a);
  EXPECT_EQ(a.Intersect(PlaneList(), out), 1);
  EXPECT_EQ(out.Count(), 0);
  EXPECT_EQ(a.Intersect(b, out), 1);
  const AABB bounds = BoundsOf(out);
  // On each axis the overlap runs from the larger minimum to the smaller maximum: x from 2 to 4, y
  // from 1 to 3 and z from 0 to 4.
  ExpectNear(bounds.min.GetVector(), Vector(2, 1, 0));
  ExpectNear(bounds.max.GetVector(), Vector(4, 3, 4));
  EXPECT_EQ(out.ClassifyAABB(Box(2.5f, 1.5f, 0.5f, 3.5f, 2.5f, 3.5f)), VolumeClass::Inside);
  EXPECT_EQ(out.ClassifyAABB(Box(0.5f, 0.5f, 0.5f, 1, 1, 1)), VolumeClass::Outside);  // in a only
  // A volume intersected with itself: each shared face written once.
  PlaneList self;
  a.Intersect(a, self);
  EXPECT_EQ(self.Count(), 6);
  // Output aliasing an input is safe.
  PlaneList c(Box(0, 0, 0, 4, 4, 4), 5);
  c.Intersect(b, c);
  EXPECT_EQ(c.Count(), out.Count());
}

TEST(GeometryPlaneList, ClipByPlaneKeepsTheBackAndClosesTheCut) {
  PlaneList list(Box(-1, -1, -1, 1, 1, 1), 5);
  EXPECT_EQ(PlaneList().ClipByPlane(Plane(1, 0, 0, 0)), 0);
  ASSERT_EQ(list.ClipByPlane(Plane(1, 0, 0, -0.25f)), 1);
  // The face at x = 1 is cut away and the cap at x = 0.25 takes its place, so the count stays at
  // 6.
  EXPECT_EQ(list.Count(), 6);
  const AABB bounds = BoundsOf(list);
  ExpectNear(bounds.min.GetVector(), Vector(-1, -1, -1));
  ExpectNear(bounds.max.GetVector(), Vector(0.25f, 1, 1));
  EXPECT_EQ(list.ClassifyAABB(Box(0.3f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)), VolumeClass::Outside);
  EXPECT_EQ(list.ClassifyAABB(Box(-0.5f, -0.5f, -0.5f, 0.2f, 0.5f, 0.5f)), VolumeClass::Inside);
}

TEST(GeometryPlaneList, ClipByPlaneThroughTheCentreAlongTheDiagonal) {
  // The plane's nearest point to the origin and the projected min corner
  // both coincide with the projected centre; the cap must still be a real
  // polygon, so its plane survives a rebuild from its vertices.
  PlaneList list(Box(-1, -1, -1, 1, 1, 1), 5);
  // Scales the diagonal normal to unit length, so that plane distances are true distances.
  const float k = 1.0f / std::sqrt(3.0f);
  const Plane cut(k, k, k, 0);
  ASSERT_EQ(list.ClipByPlane(cut), 1);
  ASSERT_EQ(list.Count(), 7);  // six trimmed faces and the hexagonal cap
  const PlanePolygon& cap = list[6];
  EXPECT_EQ(cap.plane, cut);
  // The plane x + y + z = 0 crosses six of the cube's twelve edges, hence six corners.
  EXPECT_EQ(cap.vertexCount, 6);
  list.Transform(Matrix44());
  EXPECT_NEAR(list[6].plane.a, k, 1e-5f);
  EXPECT_NEAR(list[6].plane.d, 0.0f, 1e-5f);
  // The box spans 0.1 to 1.1 on each axis, so even its lowest corner has the sum 0.3 and lies in
  // front of the cut.
  EXPECT_EQ(list.ClassifyAABB(UnitBoxAt(0.6f, 0.6f, 0.6f)), VolumeClass::Outside);
}

TEST(GeometryPlaneList, PolygonsBeyondSixteenVerticesAreSplitNotTruncated) {
  // A 24-gon in z = 0, clipped by nothing that removes it: stored as a fan
  // of polygons of at most 16 vertices covering the same face.
  Vector4 ring[24];
  for (int i = 0; i < 24; ++i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / 24.0f;
    ring[i] = Vector4(std::cos(a), std::sin(a), 0, 1);
  }
  PlaneList list;
  // The split shares vertex 0: the first polygon takes vertices 0 to 15, and the second starts
  // again at 0 and continues from 15, so no gap opens along the seam.
  ASSERT_TRUE(list.AddPolygon(ring, 24, Plane(0, 0, -1, 0)));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0].vertexCount, 16);
  EXPECT_EQ(list[1].vertexCount, 10);  // vertex 0 and vertices 15-23
  EXPECT_EQ(list[1].vertices[1], ring[15]);
  EXPECT_EQ(list[1].vertices[9], ring[23]);
  // Clipping a square by a 24-sided prism yields a 24-gon (more than the 16
  // slots) without writing past any buffer.
  PlaneList prism;
  for (int i = 0; i < 24; ++i) {
    const float a = 2.0f * kPi * (static_cast<float>(i) + 0.5f) / 24.0f;
    // The sides stand 0.9 from the z axis, turned by half a step, which is 7.5 degrees.
    const Vector n(std::cos(a), std::sin(a), 0);
    // Three points in the plane of the side: its nearest point to the axis, one above it and one
    // along the tangent (-n.y, n.x, 0). They only carry the plane, and clipping treats the prism
    // as endless along z.
    const Vector4 quad[3] = {Vector4(n * 0.9f, 1), Vector4(n * 0.9f + Vector(0, 0, 1), 1),
                             Vector4(n * 0.9f + Vector(-n.y, n.x, 0), 1)};
    ASSERT_TRUE(prism.AddPolygon(quad, 3, Plane(n.x, n.y, n.z, -0.9f)));
  }
  PlaneList square;
  const Vector4 sq[4] = {Vector4(-2, -2, 0, 1), Vector4(2, -2, 0, 1), Vector4(2, 2, 0, 1), Vector4(-2, 2, 0, 1)};
  square.AddPolygon(sq, 4, Plane(0, 0, -1, 0));
  PlaneList out;
  ASSERT_TRUE(PlaneList::ClipByPlaneList(square, prism, out, true));
  ASSERT_EQ(out.Count(), 2);
  // The two vertices on the seam are stored in both polygons, so 24 corners take 26 places.
  EXPECT_EQ(out[0].vertexCount + out[1].vertexCount, 24 + 2);
  // Clipping by an empty list yields false, so the square is not passed through unclipped as a
  // success.
  EXPECT_FALSE(PlaneList::ClipByPlaneList(square, PlaneList(), out, true));
}

// ------------------------------------------------------------------ debug drawing

class RecordingDrawer : public DebugDrawer {
public:
  struct Line {
    Vector from, to;
    Vector4 colour;
  };
  void DrawLine(const Vector& from, const Vector& to, const Vector4& colour) override {
    lines.push_back({from, to, colour});
  }
  void DrawTriangle(const Vector&, const Vector&, const Vector&, const Vector4& colour) override {
    triangleColours.push_back(colour);
  }
  std::vector<Line> lines;
  std::vector<Vector4> triangleColours;
};

TEST(GeometryPlaneList, DebugDraw) {
  RecordingDrawer drawer;
  // SetDebugDrawer returns the drawer it replaces. It has to be put back at the end of the test,
  // because this one is a local object and the global pointer would outlive it.
  DebugDrawer* previous = SetDebugDrawer(&drawer);
  PlaneList().DebugDraw(Vector4(1, 1, 1, 1), Vector4(1, 1, 1, 1), true);
  EXPECT_TRUE(drawer.lines.empty());
  PlaneList list;
  const Vector4 sq[4] = {Vector4(0, 0, 0, 1), Vector4(2, 0, 0, 1), Vector4(2, 2, 0, 1), Vector4(0, 2, 0, 1)};
  list.AddPolygon(sq, 4, Plane(0, 0, 1, 0));
  list.DebugDraw(Vector4(1, 0, 0, 1), Vector4(0, 0, 1, 1), true);
  // Four edges and one line for the normal. The fourth edge, from vertex 3 back to vertex 0,
  // closes the outline.
  ASSERT_EQ(drawer.lines.size(), 5u);
  EXPECT_EQ(drawer.lines[3].from, Vector(0, 2, 0));
  EXPECT_EQ(drawer.lines[3].to, Vector(0, 0, 0));
  // The given colour arrives multiplied by 0.75 in all four channels, alpha included.
  EXPECT_EQ(drawer.lines[0].colour, Vector4(0.75f, 0, 0, 0.75f));
  // The normal is drawn from the centre of the square, (1, 1, 0), with length 1 and in a fixed
  // colour that does not depend on the arguments.
  EXPECT_EQ(drawer.lines[4].from, Vector(1, 1, 0));
  EXPECT_EQ(drawer.lines[4].to, Vector(1, 1, 1));
  EXPECT_EQ(drawer.lines[4].colour, Vector4(0, 1, 1, 1));
  // A square is filled as 4 - 2 = 2 triangles in the second colour, dimmed in the same way.
  ASSERT_EQ(drawer.triangleColours.size(), 2u);
  EXPECT_EQ(drawer.triangleColours[0], Vector4(0, 0, 0.75f, 0.75f));
  SetDebugDrawer(previous);
}

// ------------------------------------------------------------------ helpers

TEST(GeometryHelpers, BezierAndHermite) {
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
    const float u = 1 - t;
    // The cubic Bernstein form written out: u is 1 - t, and the weights 1, 3, 3, 1 belong to the
    // four control values in order.
    EXPECT_NEAR(EvaluateBezier(t, 1, 4, -2, 3), u * u * u * 1 + 3 * t * u * u * 4 + 3 * t * t * u * -2 + t * t * t * 3,
                1e-5f);
  }
  ExpectNear(EvaluateBezier(1.0f, Vector(), Vector(1, 1, 1), Vector(2, 2, 2), Vector(3, 4, 5)), Vector(3, 4, 5));
  // p0 and p3 are the keys, p1 and p2 their handles. The span W is 4 - 0 = 4, the first handle has
  // slope (3 - 1) / (1 - 0) = 2 and the second (2 - 2) / (4 - 3) = 0.
  const CurvePoint p0{0, 1}, p1{1, 3}, p2{3, 2}, p3{4, 2};
  EXPECT_NEAR(EvaluateHermite(0, p0, p1, p2, p3), 1.0f, 1e-6f);
  EXPECT_NEAR(EvaluateHermite(1, p0, p1, p2, p3), 2.0f, 1e-6f);
  // End slopes dy/dt: W times the handle slopes (here 4 * 2 and 4 * 0).
  const float h = 1e-3f;
  // A one-sided difference misses the slope by the bend of the curve. The t * t factor is 3 * (2 -
  // 1) - 2 * 8 = -13, so at h = 0.001 the error is about 0.013, within the tolerance.
  EXPECT_NEAR((EvaluateHermite(h, p0, p1, p2, p3) - 1.0f) / h, 8.0f, 0.05f);
  EXPECT_NEAR((2.0f - EvaluateHermite(1 - h, p0, p1, p2, p3)) / h, 0.0f, 0.05f);
  // A handle straight above its key stays finite.
  EXPECT_TRUE(std::isfinite(EvaluateHermite(0.5f, p0, CurvePoint{0, 5}, p2, p3)));
}

TEST(GeometryHelpers, GetPrimitiveCount) {
  // For types 0 to 5, seven vertices give 7 - 2, 7 / 3, 7 - 2, 7, 7 / 2 and 7 - 1, with divisions
  // rounded down. Other types return all ones. The rows with 0 or 1 vertices check that the
  // subtraction ends at 0 instead of wrapping around in unsigned arithmetic.
  struct Case {
    uint32_t n;
    int type;
    uint32_t expected;
  } cases[] = {{7, 0, 5}, {7, 1, 2}, {7, 2, 5}, {7, 3, 7}, {7, 4, 3}, {7, 5, 6}, {7, 6, 0xFFFFFFFFu},
               {7, -1, 0xFFFFFFFFu}, {1, 0, 0}, {0, 2, 0}, {0, 5, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetPrimitiveCount(c.n, c.type), c.expected) << c.n << " " << c.type;
}

// A texture in plain memory whose pitch may exceed its width, so that writes into the padding can
// be noticed. The lock counter returns to 0 only when each successful Lock is matched by an
// Unlock.
class FakeTexture8 : public LockableTexture8 {
public:
  FakeTexture8(int width, int height, int pitch, bool lockable = true)
      : width(width), height(height), pitch(pitch), lockable(lockable), bytes(static_cast<size_t>(pitch * height)) {}
  int GetWidth() const override { return width; }
  int GetHeight() const override { return height; }
  bool Lock(int mode) override {
    lockMode = mode;
    if (!lockable) return false;
    ++locks;
    return true;
  }
  void Unlock() override { --locks; }
  uint8_t* GetData() override { return bytes.data(); }
  int GetPitch() const override { return pitch; }
  // Steps by the pitch, so an x at or past the width reaches the padding of the row.
  uint8_t& At(int x, int y) { return bytes[static_cast<size_t>(y * pitch + x)]; }

  int width, height, pitch;
  bool lockable;
  int locks = 0;
  int lockMode = 0;
  std::vector<uint8_t> bytes;
};

TEST(GeometryHelpers, SmoothTexture8) {
  FakeTexture8 tex(4, 3, 6);
  // The values run from 3 to 173 and fit a byte. Ending in 3, they are odd and leave a remainder
  // when halved, so it matters where the truncation happens.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) tex.At(x, y) = static_cast<uint8_t>(10 * (y * 6 + x) + 3);
  const std::vector<uint8_t> before = tex.bytes;
  ASSERT_TRUE(SmoothTexture8(tex));
  EXPECT_EQ(tex.locks, 0);
  EXPECT_EQ(tex.lockMode, LockableTexture8::kLockWrite);
  // Interior pixel (1, 1), each term truncated, read from the original.
  auto o = [&](int x, int y) { return static_cast<int>(before[static_cast<size_t>(y * 6 + x)]); };
  for (int x = 1; x <= 2; ++x) {
    // The weights 1, 4 * 1/2 and 4 * 1/4 add up to 4, the divisor. At (1, 1) the terms are 73 + 6
    // + 66 + 31 + 41 + 0 + 5 + 30 + 35 = 287, giving 71, where exact fractions would give 73.
    // Pixel 2 must still see the old value of pixel 1, hence the copy taken before smoothing.
    const int expected = (o(x, 1) + o(x, 0) / 2 + o(x, 2) / 2 + o(x - 1, 1) / 2 + o(x + 1, 1) / 2 + o(x - 1, 0) / 4 +
                          o(x + 1, 0) / 4 + o(x - 1, 2) / 4 + o(x + 1, 2) / 4) / 4;
    EXPECT_EQ(tex.At(x, 1), expected) << x;
  }
  // Borders and the padding past the width keep their bytes.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      if (y != 1 || x < 1 || x > 2) {
        EXPECT_EQ(tex.At(x, y), before[static_cast<size_t>(y * 6 + x)]);
      }

  // A width of 2 leaves no pixel with neighbours on both sides, so the call succeeds without
  // changing a byte.
  FakeTexture8 thin(2, 5, 2);
  for (size_t i = 0; i < thin.bytes.size(); ++i) thin.bytes[i] = static_cast<uint8_t>(i * 37);
  const std::vector<uint8_t> thinBefore = thin.bytes;
  EXPECT_TRUE(SmoothTexture8(thin));
  EXPECT_EQ(thin.bytes, thinBefore);

  // When the lock is refused, the function reports failure.
  FakeTexture8 locked(4, 4, 4, false);
  EXPECT_FALSE(SmoothTexture8(locked));
}

}  // namespace
