// The planar reflection's geometry: the mirrored camera and its clipped
// projection, the proxies' order and the water plane's sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernel/rendering/renderalgorithm/planarreflection.h"
#include "libs/adapter/dx9/gfx.h"

namespace {

Vector Mirror(const Vector& p, const Vector& n, const Vector& point) { return p - n * (2.0f * (p - point).Dot(n)); }

float Determinant3(const Matrix44& m) {
  return m.GetRow(0).Dot(m.GetRow(1).Cross(m.GetRow(2)));
}

void ExpectNear(const Vector& expected, const Vector& actual, float eps) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

Matrix44 CameraAt(const Vector& eye, const Vector& look) {
  Matrix44 world;
  world.MakeLookDirection(look, Vector(0, 1, 0));
  world.SetTranslation(eye);
  return world;
}

Matrix44 Projection() { return MatrixPerspectiveFovLH(90.0f, 0.5f, 100.0f, 1.0f); }

TEST(PlanarReflection, TheMirroredCameraSeesEveryPointWhereTheCameraSeesItsMirrorImage) {
  struct Case {
    Vector eye, look, point, normal;
  } cases[] = {
      {Vector(0, 5, -10), Vector(0, -0.3f, 1), Vector(0, 0, 0), Vector(0, 1, 0)},
      {Vector(3, 2, 1), Vector(1, -1, 2), Vector(0, -1, 0), Vector(0, 1, 0)},
      {Vector(-4, 6, 2), Vector(0.5f, -1, 1), Vector(1, 2, 3), Vector(0.3f, 1, -0.2f).GetNormalized()},
  };
  for (const Case& c : cases) {
    const Matrix44 camera = CameraAt(c.eye, c.look);
    const ReflectedCamera mirrored =
        MakeReflectedCamera(camera, Projection(), Vector4(c.point, 1.0f), Vector4(c.normal, 0.0f));
    ExpectNear(Mirror(c.eye, c.normal, c.point), mirrored.world.GetTranslation(), 1e-4f);
    // Mirrored axes: the matrix flips handedness (culling by the other
    // winding draws it right).
    EXPECT_NEAR(-1.0f, Determinant3(mirrored.world), 1e-4f);
    const Matrix44 view = mirrored.world.GetOrthonormalInverse();
    const Matrix44 cameraView = camera.GetOrthonormalInverse();
    for (const Vector& p : {Vector(1, 3, 4), Vector(-2, 1, 7), Vector(0.5f, 8, -3)})
      ExpectNear(cameraView.TransformPoint(Mirror(p, c.normal, c.point)), view.TransformPoint(p), 1e-3f);
  }
}

TEST(PlanarReflection, TheClippedProjectionHasTheWaterPlaneAsNearPlane) {
  const Vector n(0, 1, 0), point(0, 0, 0);
  const ReflectedCamera mirrored = MakeReflectedCamera(CameraAt(Vector(0, 5, -10), Vector(0, -0.3f, 1)), Projection(),
                                                       Vector4(point, 1.0f), Vector4(n, 0.0f));
  EXPECT_NEAR(-5.0f, mirrored.world.GetTranslation().y, 1e-5f);
  const Matrix44 view = mirrored.world.GetOrthonormalInverse();
  auto depth = [&](const Vector& p) {
    const Vector4 clip = mirrored.projection.Transform(Vector4(view.TransformPoint(p), 1.0f));
    return clip.z / clip.w;
  };
  // Points of the water plane in view map to depth 0; above it the scene
  // lies in front of the near plane, below it is clipped.
  for (const Vector& p : {Vector(0, 0, 0), Vector(2, 0, 5), Vector(-1, 0, 12)}) EXPECT_NEAR(0.0f, depth(p), 1e-4f);
  EXPECT_GT(depth(Vector(0, 1, 5)), 0.0f);
  EXPECT_LT(depth(Vector(0, 1, 5)), 1.0f);
  EXPECT_LT(depth(Vector(0, -1, 5)), 0.0f);
}

// The camera at (0, 5, -10) over the plane y = 0: the eye mirrors to
// (0, -5, -10), its right axis stays, its up and forward axes mirror.
TEST(PlanarReflection, ACameraFiveAboveTheWaterIsMirroredFiveBelow) {
  const Matrix44 camera = CameraAt(Vector(0, 5, -10), Vector(0, -0.5f, 1));
  const ReflectedCamera mirrored = MakeReflectedCamera(camera, Projection(), Vector4(0, 0, 0, 1), Vector4(0, 1, 0, 0));
  ExpectNear(Vector(0, -5, -10), mirrored.world.GetTranslation(), 1e-5f);
  const Vector flipY(1, -1, 1);
  for (int row = 0; row < 3; ++row) {
    const Vector axis = camera.GetRow(row);
    ExpectNear(Vector(axis.x * flipY.x, axis.y * flipY.y, axis.z * flipY.z), mirrored.world.GetRow(row), 1e-5f);
  }
}

// The refraction clips 0.1 above the water and keeps what lies under it;
// without a water plane (the zero normal of a pipe that never saw a proxy)
// it keeps the projection, where a zero clip plane would give NaN depths.
TEST(PlanarReflection, TheRefractionProjectionClipsJustAboveTheWater) {
  const Matrix44 view = CameraAt(Vector(0, 5, -10), Vector(0, -0.3f, 1)).GetOrthonormalInverse();
  const Matrix44 refracted = MakeRefractionProjection(view, Projection(), Vector4(0, 0, 0, 1), Vector4(0, 1, 0, 0));
  auto depth = [&](const Vector& p) {
    const Vector4 clip = refracted.Transform(Vector4(view.TransformPoint(p), 1.0f));
    return clip.z / clip.w;
  };
  for (const Vector& p : {Vector(0, 0.1f, 0), Vector(3, 0.1f, 8), Vector(-2, 0.1f, 15)}) EXPECT_NEAR(0.0f, depth(p), 1e-4f);
  for (const Vector& p : {Vector(0, -1, 5), Vector(2, -3, 12)}) {
    EXPECT_GT(depth(p), 0.0f);
    EXPECT_LT(depth(p), 1.0f);
  }
  EXPECT_LT(depth(Vector(0, 1, 5)), 0.0f);
  for (const Vector4& normal : {Vector4(0, 0, 0, 0), Vector4(1e-30f, 0, 0, 0)}) {
    const Matrix44 unclipped = MakeRefractionProjection(view, Projection(), Vector4(0, 0, 0, 1), normal);
    EXPECT_EQ(Projection(), unclipped);
  }
}

TEST(PlanarReflection, ProxiesAreOrderedByTheEyesDistanceToTheirLocalBox) {
  ReflectionProxyInfo below, ahead;
  below.world.SetTranslation(Vector(0, -50, 0));
  below.localBounds = AABB(Vector4(-1, 0, -1, 0), Vector4(1, 0, 1, 0));
  ahead.world.SetTranslation(Vector(0, -1, 30));
  ahead.localBounds = below.localBounds;
  // Measured in the proxy's scaled space.
  ReflectionProxyInfo scaled = ahead;
  scaled.world.MakeScale(10.0f, 10.0f, 10.0f);
  scaled.world.SetTranslation(Vector(0, 0, 30));
  const Vector eye(0, 0, 0);
  EXPECT_NEAR(50.0f, ReflectionProxyDistance(below, eye, false), 1e-4f);
  EXPECT_NEAR(std::sqrt(1.0f + 29.0f * 29.0f), ReflectionProxyDistance(ahead, eye, false), 1e-3f);
  EXPECT_NEAR(2.0f, ReflectionProxyDistance(scaled, eye, false), 1e-4f);
  EXPECT_TRUE(CompareReflectionProxies(ahead, below, eye, false));
  // In 2D the height above the plane does not count.
  EXPECT_NEAR(0.0f, ReflectionProxyDistance(below, eye, true), 1e-5f);
  EXPECT_TRUE(CompareReflectionProxies(below, ahead, eye, true));
}

TEST(PlanarReflection, BoxesAndSpheresAreBehindThePlaneOnlyWhenWhollyOnItsNegativeSide) {
  const Plane down(0, -1, 0, 0);  // negative side: above y = 0
  struct Case {
    AABB box;
    bool behind;
  } boxes[] = {
      {AABB(Vector4(-1, 1, -1, 0), Vector4(1, 2, 1, 0)), true},
      {AABB(Vector4(-1, -0.5f, -1, 0), Vector4(1, 0.5f, 1, 0)), false},
      {AABB(Vector4(-1, -3, -1, 0), Vector4(1, -2, 1, 0)), false},
      // Its centre is 1 above, its full height 1: it counts as straddling.
      {AABB(Vector4(-1, 0.5f, -1, 0), Vector4(1, 1.5f, 1, 0)), false},
  };
  for (const Case& c : boxes) EXPECT_EQ(c.behind, IsBoxBehindPlane(down, c.box)) << c.box.min.y;
  EXPECT_TRUE(IsSphereBehindPlane(down, Vector4(0, 3, 0, 2)));
  EXPECT_FALSE(IsSphereBehindPlane(down, Vector4(0, 3, 0, 3)));
  EXPECT_FALSE(IsSphereBehindPlane(down, Vector4(0, -3, 0, 1)));
}

TEST(PlanarReflection, ADegenerateCameraGivesZeroAxes) {
  Matrix44 flat;
  for (int i = 0; i < 12; ++i) flat.m[i] = 0.0f;
  flat.SetTranslation(Vector(0, 2, 0));
  const ReflectedCamera mirrored =
      MakeReflectedCamera(flat, Projection(), Vector4(0, 0, 0, 1), Vector4(0, 1, 0, 0));
  ExpectNear(Vector(0, 0, 0), mirrored.world.GetRow(0), 0.0f);
  ExpectNear(Vector(0, 0, 0), mirrored.world.GetRow(2), 0.0f);
  ExpectNear(Vector(0, -2, 0), mirrored.world.GetTranslation(), 1e-6f);
}

// Every texel a bilinear lookup of the water can touch, at any point of its
// box moved by any offset up to the bump, lies in the box of pixels; and a
// small pool leaves most of the target out.
TEST(PlanarReflection, TheRefractionReadBoxHoldsEveryTexelTheWaterCanSample) {
  const Matrix44 view = CameraAt(Vector(0, 5, -10), Vector(0, -0.3f, 1)).GetOrthonormalInverse();
  Matrix44 world;
  world.SetTranslation(Vector(1, 0, 4));
  const Matrix44 worldViewProjection = world * view * Projection();
  const AABB pool(Vector4(-2, 0, -1, 0), Vector4(2, 0.25f, 3, 0));
  const int width = 512, height = 256;
  for (float bump : {0.0f, 0.02f, 0.1f}) {
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(AddRefractionReadBox(pool, worldViewProjection, bump, width, height, box)) << bump;
    ASSERT_LT((box[2] - box[0]) * (box[3] - box[1]), width * height / 2) << bump;
    auto texel = [](float t, int size) { return std::max(0, std::min(size - 1, static_cast<int>(std::floor(t)))); };
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 8; ++j)
        for (int k = 0; k <= 1; ++k) {
          const Vector p(pool.min.x + (pool.max.x - pool.min.x) * i / 8.0f, pool.min.y + (pool.max.y - pool.min.y) * k,
                         pool.min.z + (pool.max.z - pool.min.z) * j / 8.0f);
          const Vector4 clip = worldViewProjection.Transform(Vector4(p, 1.0f));
          const float u = clip.x / clip.w * 0.5f + 0.5f, v = clip.y / clip.w * -0.5f + 0.5f;
          for (float du : {-bump, 0.0f, bump})
            for (float dv : {-bump, 0.0f, bump}) {
              const float x = (u + du) * width - 0.5f, y = (v + dv) * height - 0.5f;
              for (int tx : {texel(x, width), texel(x + 1.0f, width)}) {
                EXPECT_LE(box[0], tx) << bump << " at " << i << "," << j;
                EXPECT_LT(tx, box[2]) << bump << " at " << i << "," << j;
              }
              for (int ty : {texel(y, height), texel(y + 1.0f, height)}) {
                EXPECT_LE(box[1], ty) << bump << " at " << i << "," << j;
                EXPECT_LT(ty, box[3]) << bump << " at " << i << "," << j;
              }
            }
        }
  }
}

// Boxes merge into one; a box wholly beside the screen adds nothing; a box
// reaching behind the eye, an empty box or an unusable bump bound nothing
// and leave the pixels as they were.
TEST(PlanarReflection, RefractionReadBoxesMergeAndUnboundedOnesAreRefused) {
  Matrix44 flat;  // clip = (x, y, z, 1): texture coordinates (x + 1) / 2, (1 - y) / 2
  const AABB left(Vector4(-0.8f, 0.1f, 0, 0), Vector4(-0.6f, 0.3f, 0, 0));
  const AABB right(Vector4(0.4f, -0.5f, 0, 0), Vector4(0.6f, -0.3f, 0, 0));
  int box[4] = {0, 0, 0, 0};
  ASSERT_TRUE(AddRefractionReadBox(left, flat, 0.0f, 100, 100, box));
  const int alone[4] = {box[0], box[1], box[2], box[3]};
  EXPECT_GE(10, alone[0]);
  EXPECT_LE(20, alone[2]);
  EXPECT_GE(35, alone[1]);
  EXPECT_LE(45, alone[3]);
  ASSERT_TRUE(AddRefractionReadBox(right, flat, 0.0f, 100, 100, box));
  EXPECT_EQ(alone[0], box[0]);
  EXPECT_EQ(alone[1], box[1]);
  EXPECT_LE(80, box[2]);
  EXPECT_LE(75, box[3]);
  int beside[4] = {0, 0, 0, 0};
  ASSERT_TRUE(AddRefractionReadBox(AABB(Vector4(3, 0, 0, 0), Vector4(4, 1, 0, 0)), flat, 0.0f, 100, 100, beside));
  EXPECT_LE(beside[2], beside[0]);

  Matrix44 perspective;  // w = z: the eye plane is z = 0
  perspective.m[10] = 1.0f, perspective.m[11] = 1.0f, perspective.m[14] = 0.0f, perspective.m[15] = 0.0f;
  struct Case {
    const char* name;
    AABB object;
    const Matrix44* matrix;
    float bump;
  } cases[] = {
      {"behind the eye", AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 2, 0)), &perspective, 0.0f},
      {"on the eye plane", AABB(Vector4(-1, -1, 0, 0), Vector4(1, 1, 2, 0)), &perspective, 0.0f},
      {"empty box", AABB(), &flat, 0.0f},
      {"NaN bump", left, &flat, std::nanf("")},
      {"negative bump", left, &flat, -0.1f},
  };
  for (const Case& c : cases) {
    int kept[4] = {1, 2, 3, 4};
    EXPECT_FALSE(AddRefractionReadBox(c.object, *c.matrix, c.bump, 100, 100, kept)) << c.name;
    EXPECT_EQ(1, kept[0]) << c.name;
    EXPECT_EQ(4, kept[3]) << c.name;
  }
}

}  // namespace

// A world box reaches the pixel box when its widened screen box overlaps
// it; one wholly beside it does not, nor does anything reach an empty pixel
// box; a box that cannot be bounded always may.
TEST(PlanarReflection, AWorldBoxReachesThePixelBoxItsScreenBoxOverlaps) {
  Matrix44 flat;  // clip = (x, y, z, 1): texture coordinates (x + 1) / 2, (1 - y) / 2
  Matrix44 perspective;  // w = z: the eye plane is z = 0
  perspective.m[10] = 1.0f, perspective.m[11] = 1.0f, perspective.m[14] = 0.0f, perspective.m[15] = 0.0f;
  const int water[4] = {40, 40, 60, 60};  // x and y from -0.2 to 0.2
  const int empty[4] = {50, 50, 50, 60};
  struct Case {
    const char* name;
    AABB box;
    const Matrix44* matrix;
    const int* pixels;
    bool reaches;
  } cases[] = {
      {"inside", AABB(Vector4(-0.1f, -0.1f, 0, 0), Vector4(0.1f, 0.1f, 0, 0)), &flat, water, true},
      {"around", AABB(Vector4(-0.9f, -0.9f, 0, 0), Vector4(0.9f, 0.9f, 0, 0)), &flat, water, true},
      {"across the left edge", AABB(Vector4(-0.5f, -0.1f, 0, 0), Vector4(-0.19f, 0.1f, 0, 0)), &flat, water, true},
      {"within the filter's two texels", AABB(Vector4(-0.5f, -0.1f, 0, 0), Vector4(-0.22f, 0.1f, 0, 0)), &flat,
       water, true},
      {"wholly left", AABB(Vector4(-0.9f, -0.1f, 0, 0), Vector4(-0.4f, 0.1f, 0, 0)), &flat, water, false},
      {"wholly right", AABB(Vector4(0.4f, -0.1f, 0, 0), Vector4(0.9f, 0.1f, 0, 0)), &flat, water, false},
      {"wholly above", AABB(Vector4(-0.1f, 0.4f, 0, 0), Vector4(0.1f, 0.9f, 0, 0)), &flat, water, false},
      {"beside the diagonal", AABB(Vector4(0.4f, 0.4f, 0, 0), Vector4(0.9f, 0.9f, 0, 0)), &flat, water, false},
      {"off the target", AABB(Vector4(3, 0, 0, 0), Vector4(4, 1, 0, 0)), &flat, water, false},
      {"an empty pixel box", AABB(Vector4(-0.9f, -0.9f, 0, 0), Vector4(0.9f, 0.9f, 0, 0)), &flat, empty, false},
      {"in front of the eye, beside", AABB(Vector4(4, -1, 5, 0), Vector4(5, 1, 6, 0)), &perspective, water, false},
      {"reaching behind the eye", AABB(Vector4(4, -1, -1, 0), Vector4(5, 1, 6, 0)), &perspective, water, true},
      {"an empty world box", AABB(), &flat, water, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.reaches, RefractionImageCanReach(c.box, *c.matrix, 100, 100, c.pixels)) << c.name;
}
