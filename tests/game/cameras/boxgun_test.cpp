// What CameraTool (153) and DebugCameraTool (31) both do, over the engine's
// physics: the 40 m view ray of the camera the scene renders through with
// its sorted hits, one mock-up box fired a frame while "Fire" is held, each
// box placed, sized, made dynamic, on its book's "Default" sheet and pushed
// along the view with the tool's mass and speed; released or held back:
// none; without a control setup or physics world: idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "tests/game/cameras/boxgunfixture.h"
#include "tests/support/pivotbookkit.h"

namespace cameratest {
namespace {

class BoxGunTypeTest : public BoxGunTest, public ::testing::WithParamInterface<BoxGun> {
protected:
  BoxGunTypeTest() : BoxGunTest(GetParam()) {}
};

void ExpectNear(const Vector& expected, const Vector& got, float eps, const std::string& what) {
  EXPECT_NEAR(expected.x, got.x, eps) << what;
  EXPECT_NEAR(expected.y, got.y, eps) << what;
  EXPECT_NEAR(expected.z, got.z, eps) << what;
}

// The ray: 40 m along the shown camera's view, every hit nearest first;
// a crate past the end and one beside the ray are not hit.
TEST_P(BoxGunTypeTest, CastsFortyMetresAlongTheShownCameraEveryFrameNearestFirst) {
  MakePhysicsWorldAndControls();
  ASSERT_EQ(m_camera, m_kit->Scene()->GetCurrentCamera());
  const Vector edge(0.25f, 0.25f, 0.25f);
  CollisionBoxNode* near = m_physics->Box(m_eye + m_view * 5.0f, edge);
  CollisionBoxNode* far = m_physics->Box(m_eye + m_view * 35.0f, edge);
  m_physics->Box(m_eye + m_view * 45.0f, edge);                     // past the end
  m_physics->Box(m_eye + Vector(0.0f, 0.0f, 5.0f), edge);           // beside the ray
  m_physics->Step(1.0f / 60.0f);
  Entity* tool = StartTool();
  EXPECT_EQ(m_physics->World(), Ref(tool, "_ePhysicsWorld"));
  EXPECT_EQ(0, Get<int32_t>(tool, "_iFireId"));
  for (int frame = 0; frame < 2; ++frame) {
    m_kit->Step(kGunStep);
    const ScriptList<PhysicsCastHitInfo> hits = Hits(tool);
    ASSERT_EQ(2, hits.Size()) << frame;
    EXPECT_EQ(static_cast<Entity*>(near), hits[0]->node().Get().Get());
    EXPECT_EQ(static_cast<Entity*>(far), hits[1]->node().Get().Get());
    // The ray enters the near box where it crosses the later of its faces
    // x = 2.75 and z = 3.75 (less the collision margin).
    const float entry = std::max((3.0f - 0.25f) / m_view.x, (4.0f - 0.25f) / m_view.z);
    EXPECT_NEAR(entry, (hits[0]->vpoint().Get() - m_eye).Length(), 0.06f) << "the near face";
  }
  EXPECT_TRUE(Boxes(tool).empty()) << "not pressed";
}

// Held for three frames: three boxes, one a frame, each a child of the
// tool in front of the camera, half a metre wide, dynamic, of the tool's
// mass, on the book's "Default" sheet, pushed along the view at its speed
// (1000 by default: 10 along the view); released or held back: none; a box
// of no mass keeps the physics' 0.1 kg and gets no push.
TEST_P(BoxGunTypeTest, HoldingFireFiresOneBoxAFrameWithTheImpulseOfMassTimesSpeed) {
  MakePhysicsWorldAndControls();
  m_physics->Assets().MakeAsset(Texture::s_type, kGrayTexture);
  // The boxes' own book: its "Default" sheet is the second.
  PivotBook* book = m_physics->MakeBook(MockupBox::kPivotBookName, {"plain", m_gun.defaultSheet});
  ASSERT_NE(nullptr, book);
  const uint16_t defaultMaterial = PivotBookKit::SheetOf(book, 1)->GetMaterialIndex();
  ASSERT_NE(PivotBookKit::SheetOf(book, 0)->GetMaterialIndex(), defaultMaterial);
  PivotBookKit::SheetOf(book, 1)->SetCollisionMask(0x40);
  Entity* tool = StartTool();
  m_kit->Step(kGunStep);
  EXPECT_TRUE(Boxes(tool).empty()) << "not pressed";
  Press(true);
  for (int frame = 1; frame <= 3; ++frame) {
    m_kit->Step(kGunStep);
    const std::vector<Entity*> boxes = Boxes(tool);
    ASSERT_EQ(static_cast<size_t>(frame), boxes.size());
    Entity* box = boxes.back();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(box, Ref(tool, "_eObject"));
    EXPECT_STREQ("MockupBox", box->GetTypeName());
    EXPECT_EQ(static_cast<Node*>(CastToNodeClass(tool)), CastToNodeClass(box)->GetParent()) << "a child of the tool";
    EXPECT_EQ(Scene(), Ref(box, "transformParent"));
    ExpectNear(m_eye + m_view * 0.1f, Get<Vector>(box, "worldPos"), 1e-4f, "in front of the camera");
    for (const char* edge : {"width", "depth", "height"}) EXPECT_FLOAT_EQ(0.5f, Get<float>(box, edge)) << edge;
    EXPECT_EQ(2, Get<int32_t>(box, "movementType"));
    EXPECT_EQ(std::string(kGrayTexture), std::string(Get<ScriptText>(box, "texture").CStr()));
    EXPECT_EQ(static_cast<Entity*>(book), Ref(box, "pivotBookAsset"));
    Entity* body = Body(box);
    ASSERT_NE(nullptr, body);
    EXPECT_FLOAT_EQ(100.0f, Get<float>(body, "mass"));
    EXPECT_EQ(0, Get<int32_t>(body, "collisionGroup"));
    Physics::RigidBody* rigid = Physics::CastToRigidBody(body);
    ASSERT_NE(nullptr, rigid);
    EXPECT_NEAR(100.0f, rigid->GetMass(), 1e-3f);
    ASSERT_GT(rigid->GetShapeCount(), 0);
    EXPECT_EQ(defaultMaterial, rigid->GetShape(0)->getMaterial()) << "the book's \"Default\" sheet";
    EXPECT_EQ(0x40, Get<int32_t>(body, "collisionMask"));
  }
  EXPECT_EQ((std::vector<float>{9.0f, 9.5f, 10.0f}), Times(tool));

  // The push: 100 kg times 10 m/s along the view gives 10 m/s.
  m_physics->Step(1.0f / 60.0f);
  for (Entity* box : Boxes(tool)) {
    EXPECT_EQ(defaultMaterial, Physics::CastToRigidBody(Body(box))->GetShape(0)->getMaterial()) << "kept in flight";
    const Vector v = Get<Vector>(Body(box), "linearVelocity");
    EXPECT_NEAR(6.0f, v.x, 0.05f) << "1000 over 100 along the view";
    EXPECT_NEAR(8.0f, v.z, 0.05f);
  }

  Press(false);
  m_kit->Step(kGunStep);
  EXPECT_EQ(3u, Boxes(tool).size()) << "released";
  Press(true);
  SetHoldFire(tool, true);
  m_kit->Step(kGunStep);
  EXPECT_EQ(3u, Boxes(tool).size()) << "held back";
  SetHoldFire(tool, false);
  Set(tool, "m_nMass", 0.0f);
  m_kit->Step(kGunStep);
  ASSERT_EQ(4u, Boxes(tool).size());
  Entity* light = Body(Boxes(tool).back());
  EXPECT_NEAR(0.1f, Get<float>(light, "mass"), 1e-6f);
  m_physics->Step(1.0f / 60.0f);
  const Vector v = Get<Vector>(light, "linearVelocity");
  EXPECT_NEAR(0.0f, v.x, 1e-4f);
  EXPECT_NEAR(0.0f, v.z, 1e-4f);
}

// Without a control setup the tool never fires; without a physics world
// its hit list stays empty.
TEST_P(BoxGunTypeTest, WithoutAControlSetupOrPhysicsWorldItStaysIdle) {
  m_physics->Box(m_eye + m_view * 5.0f, Vector(0.25f, 0.25f, 0.25f));
  Entity* tool = StartTool();
  EXPECT_EQ(nullptr, Ref(tool, "_eControlSetup"));
  EXPECT_EQ(nullptr, Ref(tool, "_ePhysicsWorld"));
  EXPECT_EQ(-1, Get<int32_t>(tool, "_iFireId"));
  HoldFire(3);
  EXPECT_TRUE(Boxes(tool).empty());
  EXPECT_EQ(0, Hits(tool).Size());
}

INSTANTIATE_TEST_SUITE_P(BothGuns, BoxGunTypeTest, ::testing::Values(kCameraToolGun, kDebugCameraToolGun),
                         [](const ::testing::TestParamInfo<BoxGun>& info) { return std::string(info.param.script); });

}  // namespace
}  // namespace cameratest
