/*
 * Exercises a scene camera through both its C++ methods and its script-facing properties and
 * messages: clip and field-of-view limits, aspect ratio, projection, frustum queries and the links
 * it keeps to other nodes. The tests build their nodes on the shared scene fixture. Where a
 * graphics device, renderer or streaming service matters, a test declares a fake as a local and
 * never hands it to the camera, then sets the fake's fields or reads what it recorded. Many steps
 * build on the state left by the step before, so statements within a test can't be freely
 * reordered.
 */
#include <cmath>

#include "kernel/script/interface/registries.h"
#include "libs/toolbox/geometry.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

class CameraTest : public SceneFixture {
protected:
  Camera* MakeCamera() { return Make<Camera>(Camera::s_type); }
  // Writes the value through the property id looked up by name, so the clamps are tested on the
  // path scripts use and not through the C++ setters.
  void SetNumber(Entity* e, const char* name, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
};

TEST_F(CameraTest, ClipAndFieldOfViewClamps) {
  Camera* camera = MakeCamera();
  struct Case {
    const char* property;
    float value;
    float nearClip, farClip, fov;
  };
  // The rows run in order on one camera, and each expects the state left by the row above. Setting
  // near to 2000 pushes far to 2001, because far stays at least one unit beyond near. The next row
  // asks for far 5 and still gets 2001. Once near is back at 1, a far of 1.5 becomes 2. Field of
  // view is held between 1 and 179 degrees, and "fov" and "fovVertical" both show up in
  // GetFOVVertical.
  const Case cases[] = {
      {"nearClip", 0.0f, 0.05f, 1000.0f, 70.0f},   {"nearClip", 2000.0f, 2000.0f, 2001.0f, 70.0f},
      {"farClip", 5.0f, 2000.0f, 2001.0f, 70.0f},  {"nearClip", 1.0f, 1.0f, 2001.0f, 70.0f},
      {"farClip", 1.5f, 1.0f, 2.0f, 70.0f},        {"fovVertical", 0.0f, 1.0f, 2.0f, 1.0f},
      {"fovVertical", 200.0f, 1.0f, 2.0f, 179.0f}, {"fov", 90.0f, 1.0f, 2.0f, 90.0f},
  };
  for (const Case& c : cases) {
    SetNumber(camera, c.property, c.value);
    EXPECT_FLOAT_EQ(camera->GetNearClip(), c.nearClip) << c.property << " " << c.value;
    EXPECT_FLOAT_EQ(camera->GetFarClip(), c.farClip) << c.property << " " << c.value;
    EXPECT_FLOAT_EQ(camera->GetFOVVertical(), c.fov) << c.property << " " << c.value;
  }
}

TEST_F(CameraTest, AspectRatioFollowsTheViewportAndTheDisplayAspect) {
  FakeGraphicsDevice device(1280, 720, 16.0f / 9.0f);
  Camera* camera = MakeCamera();
  EXPECT_NEAR(camera->GetAspectRatio(), 16.0f / 9.0f, 1e-5f);
  camera->SetUseViewport(true);
  // The viewport starts at 640 by 480, which is half of 1280 and two thirds of 720. With a 16:9
  // display on a 1280 by 720 target the pixels are square, so the ratio is plain 640 / 480.
  EXPECT_NEAR(camera->GetAspectRatio(), 1.3333f, 1e-4f);
  EXPECT_FLOAT_EQ(camera->GetViewportFractions()[2], 0.5f);
  EXPECT_FLOAT_EQ(camera->GetViewportFractions()[3], 480.0f / 720.0f);
  device.m_aspectRatio = 2.0f;
  camera->SetViewportValue(2, 720);
  // Index 2 is the viewport width. The display aspect of 2 no longer matches the 1280 by 720
  // target, so the pixel ratio 720 / 480 = 1.5 is scaled by 720 * 2 / 1280 = 1.125, giving 1.6875.
  EXPECT_NEAR(camera->GetAspectRatio(), 720.0f / 480.0f * (720.0f * 2.0f / 1280.0f), 1e-5f);
  // Half of the default 70 degree vertical angle is 35. Its tangent is scaled by the aspect before
  // being turned back into an angle; scaling the angle itself would be wrong. At 1.6875 this comes
  // to about 99.5 degrees.
  const float expectedH =
      2.0f * std::atan(std::tan(35.0f * 3.14159265f / 180.0f) * camera->GetAspectRatio()) * 180.0f / 3.14159265f;
  EXPECT_NEAR(camera->GetHorizontalFov(), expectedH, 1e-3f);
}

TEST_F(CameraTest, WithoutADeviceTheAspectIsFourToThree) {
  Camera* camera = MakeCamera();
  EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1.3333334f);
}

// A left-handed perspective projection for row vectors.
Matrix44 Perspective(float fovY, float aspect, float n, float f) {
  Matrix44 m;
  const float ys = 1.0f / std::tan(fovY * 0.5f);
  m.At(0, 0) = ys / aspect;
  m.At(1, 1) = ys;
  m.At(2, 2) = f / (f - n);
  // Copies view-space z into w, which makes the later divide a perspective one. It also needs
  // element (3, 3) to be zero, or w would be offset from z.
  m.At(2, 3) = 1.0f;
  m.At(3, 2) = -n * f / (f - n);
  m.At(3, 3) = 0.0f;
  return m;
}

TEST_F(CameraTest, ProjectThenUnprojectReturnsThePoint) {
  FakeGraphicsDevice device(1280, 720, 16.0f / 9.0f);
  FakeRenderer renderer;
  Camera* camera = MakeCamera();
  renderer.m_viewProjection =
      Perspective(camera->GetFOVVertical() * 3.14159265f / 180.0f, camera->GetAspectRatio(), 0.05f, 1000.0f);
  const Vector points[] = {Vector(1, 2, 10), Vector(-3, 0.5f, 4), Vector(0, 0, 100)};
  for (const Vector& p : points) {
    // The message returns its vector in cells 0 to 2 and takes its argument from cells 3 to 5, so
    // the input has to start at index 3.
    ValueCell cells[6] = {};
    SetCellFloat(&cells[3], p.x);
    SetCellFloat(&cells[4], p.y);
    SetCellFloat(&cells[5], p.z);
    camera->SendMessage(static_cast<uint32_t>(GetMessageId("project(vector):vector")), cells);
    const Vector screen(GetCellFloat(&cells[0]), GetCellFloat(&cells[1]), GetCellFloat(&cells[2]));
    EXPECT_EQ(screen.z, 0.0f);
    const Vector direction = camera->UnProject(screen);
    // UnProject gives a direction scaled to z = 1, not a point, so multiplying by the original
    // depth recovers it: (1, 2, 10) comes back as (0.1, 0.2, 1).
    EXPECT_NEAR(direction.x * p.z, p.x, 1e-3f);
    EXPECT_NEAR(direction.y * p.z, p.y, 1e-3f);
    EXPECT_EQ(direction.z, 1.0f);
  }
  // One read per point: each pass projects and unprojects, yet the matrix is fetched once. The
  // count is checked before the extra Project call below.
  EXPECT_EQ(renderer.m_viewProjectionReads, 3);
  // w = 0 gives zero.
  renderer.m_viewProjection.At(2, 3) = 0.0f;
  const Vector zero = camera->Project(Vector(1, 1, 1));
  EXPECT_EQ(zero, Vector(0, 0, 0));
}

TEST_F(CameraTest, UpdateRepairsOrientationsThatDriftedEitherWay) {
  Camera* camera = MakeCamera();
  EXPECT_TRUE(m_scene->IsRegistered(camera));
  // A quaternion's squared length grows with the square of the scale, so these give 0.5 and 2, one
  // too short and one too long.
  const float scales[] = {std::sqrt(0.5f), std::sqrt(2.0f)};
  for (float s : scales) {
    camera->GetTransform().SetLocalOrient(AxisQuaternion(1, 0.3f) * s, 32);
    camera->Update();
    EXPECT_NEAR(camera->GetLocalOrient().LengthSquared(), 1.0f, 1e-5f) << s;
  }
  // An orientation that is already unit length must come through Update unchanged, so repeated
  // updates don't alter it.
  const Quat unit = camera->GetLocalOrient();
  camera->Update();
  EXPECT_EQ(camera->GetLocalOrient(), unit);
}

TEST_F(CameraTest, DistanceAndFrustumOfOtherNodes) {
  Camera* camera = MakeCamera();
  PivotNode* ahead = Make<PivotNode>(PivotNode::s_type);
  ahead->GetTransform().SetLocalPosition(Vector(0, 0, 50), 16);
  ahead->SetModelSpaceAABB(AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0)));
  PivotNode* behind = Make<PivotNode>(PivotNode::s_type);
  behind->GetTransform().SetLocalPosition(Vector(0, 0, -50), 16);
  behind->SetModelSpaceAABB(AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0)));
  Node* plain = Make<Node>(Node::s_type);
  EXPECT_FLOAT_EQ(camera->DistanceTo(ahead), 50.0f);
  // A plain Node gives distance 0 and is never in the frustum here, so a result of 0 does not by
  // itself mean the node is close.
  EXPECT_FLOAT_EQ(camera->DistanceTo(plain), 0.0f);
  EXPECT_TRUE(camera->InFrustum(ahead));
  EXPECT_FALSE(camera->InFrustum(behind));
  EXPECT_FALSE(camera->InFrustum(plain));
}

// The frustum follows every change of the camera's world transform: its own
// turns and moves, a parent's move, and a world-bounds update.
TEST_F(CameraTest, InFrustumFollowsTheCamerasTransform) {
  PivotNode* rig = Make<PivotNode>(PivotNode::s_type);
  Camera* camera = Make<Camera>(Camera::s_type, rig);
  PivotNode* ahead = Make<PivotNode>(PivotNode::s_type);
  ahead->GetTransform().SetLocalPosition(Vector(0, 0, 50), 16);
  ahead->SetModelSpaceAABB(AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0)));
  ASSERT_TRUE(camera->InFrustum(ahead));
  camera->RotateAxis(1, 3.14159265f);  // a half turn about y
  EXPECT_FALSE(camera->InFrustum(ahead));
  camera->SetRotationAxis(1, 0.0f);
  EXPECT_TRUE(camera->InFrustum(ahead));
  camera->GetTransform().SetLocalPosition(Vector(0, 0, 100), TRANSFORM_POSITION);  // past the box
  EXPECT_FALSE(camera->InFrustum(ahead));
  rig->GetTransform().SetLocalPosition(Vector(0, 0, -100), TRANSFORM_POSITION);  // the parent carries it back
  EXPECT_TRUE(camera->InFrustum(ahead));
  // Local z 200 under the parent at -100 puts the camera at world z 100, past the box at 50 again.
  // The flag asks for no notification, so the test rebuilds the world matrix and then updates the
  // bounds itself, in that order.
  camera->GetTransform().SetLocalPosition(Vector(0, 0, 200), TRANSFORM_POSITION | TRANSFORM_NO_NOTIFY);
  camera->GetTransform().UpdateWorldMatrix();
  camera->UpdateWorldBounds();
  EXPECT_FALSE(camera->InFrustum(ahead));
}

}  // namespace

namespace {

TEST_F(CameraTest, FrustumPolygonsFaceOutwardAndFollowTheCamera) {
  FakeGraphicsDevice device(1280, 720, 16.0f / 9.0f);
  Camera* camera = MakeCamera();
  camera->SetFarClip(100.0f);
  camera->GetTransform().SetLocalPosAndOrient(Vector(10, 2, -5), AxisQuaternion(1, 0.8f), 48);
  PlaneList polygons;
  // The distance passed here, 60, sets the far end of the polygons, not the camera's far clip of
  // 100. The result is four side triangles followed by the far quad at index 4.
  camera->BuildFrustumPolygons(polygons, 60.0f);
  ASSERT_EQ(polygons.Count(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(polygons[i].vertexCount, 3);
  EXPECT_EQ(polygons[4].vertexCount, 4);
  // The corners are in camera space: z is exactly 60 although the camera is moved and turned. The
  // polygons are in world space, which is why the test points are converted first.
  EXPECT_FLOAT_EQ(camera->GetFrustumCorners()[4].z, 60.0f);
  // A point straight ahead inside the range is behind every plane; one
  // behind the far quad or off to a side is in front of one.
  const Vector ahead = camera->ConvertToWorldSpace(Vector(0, 0, 30));
  const Vector beyond = camera->ConvertToWorldSpace(Vector(0, 0, 70));
  // At depth 30 the half height of the view is 30 * tan(35 degrees), about 21, so a y of 40 is
  // clearly outside.
  const Vector aside = camera->ConvertToWorldSpace(Vector(0, 40, 30));
  for (int i = 0; i < 5; ++i) EXPECT_LT(polygons[i].plane.SignedDistance(ahead), 0.0f) << i;
  EXPECT_GT(polygons[4].plane.SignedDistance(beyond), 0.0f);
  bool outside = false;
  for (int i = 0; i < 4; ++i) outside = outside || polygons[i].plane.SignedDistance(aside) > 0.0f;
  EXPECT_TRUE(outside);
  // Every polygon's points lie on its plane.
  for (int i = 0; i < 5; ++i)
    for (int v = 0; v < polygons[i].vertexCount; ++v)
      EXPECT_NEAR(polygons[i].plane.SignedDistance(polygons[i].vertices[v]), 0.0f, 1e-3f);
  // A far distance below near + 1 is raised to it.
  camera->BuildFrustumPolygons(polygons, 0.0f);
  EXPECT_FLOAT_EQ(camera->GetFrustumCorners()[4].z, camera->GetNearClip() + 1.0f);
}

TEST_F(CameraTest, StreamingProbeFollowsTheCamera) {
  FakeStreamingProbes probes;
  Camera* camera = MakeCamera();
  PivotNode* probe = Make<PivotNode>(PivotNode::s_type);
  camera->GetTransform().SetLocalPosition(Vector(1, 2, 3), 16);
  camera->SetStreamingProbe(probe);
  // Attaching the probe sends the current far clip and horizontal field of view at once, without
  // waiting for a later change.
  ASSERT_EQ(probes.m_farClips.size(), 1u);
  EXPECT_EQ(probes.m_farClips[0], std::make_pair(static_cast<Entity*>(probe), 1000.0f));
  ASSERT_EQ(probes.m_fovs.size(), 1u);
  EXPECT_FLOAT_EQ(probes.m_fovs[0].second, camera->GetHorizontalFov());
  EXPECT_EQ(probe->GetWorldPos(), Vector(1, 2, 3));
  camera->RotateLocalAxis(1, 0.5f);
  camera->Move(Vector(4, 0, 0));
  // The move of 4 along x lands at x = 5 despite the turn just before it, so Move does not follow
  // the camera's rotated axes.
  EXPECT_EQ(probe->GetWorldPos(), Vector(5, 2, 3));
  // A quaternion and its negation are the same rotation, so the absolute value of the dot product
  // is compared with 1.
  EXPECT_NEAR(std::fabs(probe->GetWorldOrient().Dot(camera->GetWorldOrient())), 1.0f, 1e-5f);
  camera->SetFarClip(500.0f);
  EXPECT_FLOAT_EQ(probes.m_farClips.back().second, 500.0f);
  camera->SetFOVVertical(40.0f);
  EXPECT_FLOAT_EQ(probes.m_fovs.back().second, camera->GetHorizontalFov());
  Delete(probe);
  EXPECT_EQ(camera->GetStreamingProbe(), nullptr);
  camera->SetFarClip(600.0f);
  // Still two entries, one from attaching and one from the change to 500: deleting the probe
  // cleared the camera's pointer, so the change to 600 is sent nowhere.
  EXPECT_EQ(probes.m_farClips.size(), 2u);
}

TEST_F(CameraTest, GfxEffectMessageTakesOnlyEffectNodes) {
  Camera* camera = MakeCamera();
  Node* plain = Make<Node>(Node::s_type);
  ValueCell cell = 0;
  SetCellPointer(&cell, plain);
  camera->SendMessage(static_cast<uint32_t>(GetMessageId("setGfxEffectNode(entity)")), &cell);
  EXPECT_EQ(camera->GetGfxEffectNode(), nullptr);
  // A class of that name registered later is recognised.
  EntityType* effectType = new EntityType("GFXEffect", Node::s_type);
  effectType->Finalize();
  Node* effect = new Node(effectType);
  SetCellPointer(&cell, effect);
  camera->SendMessage(static_cast<uint32_t>(GetMessageId("setGfxEffectNode(entity)")), &cell);
  EXPECT_EQ(camera->GetGfxEffectNode(), effect);
  // Deleting the node must clear the camera's reference to it. The type is deleted last because
  // the node was built from it.
  DeleteEntity(effect);
  EXPECT_EQ(camera->GetGfxEffectNode(), nullptr);
  delete effectType;
}

}  // namespace
