// CharacterCamera's collision and line checks against a real physics world
// (the PhysX layer over Bullet) of static boxes: the ray and sweep forms
// with the camera's masks, the ragdoll filter, the line checks with their
// head exception, the sphere check over the last half metre, the sideways
// check, the plane-clearing distance and the no-contact answers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace cameratest {
namespace {

void NearVector(const Vector& expected, const Vector& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, got.x, tolerance) << at;
  EXPECT_NEAR(expected.y, got.y, tolerance) << at;
  EXPECT_NEAR(expected.z, got.z, tolerance) << at;
}

EntityType* g_ragdollBoneType = nullptr;
Entity* MakeRagdollBoneNode(int, EntityType* type) { return new Node(type); }
void UnregisterRagdollBoneType() {
  delete g_ragdollBoneType;
  g_ragdollBoneType = nullptr;
}

class CharacterCameraCollisionTest : public CharacterCameraTest {
protected:
  void BeforeStart() override {
    CharacterCameraTest::BeforeStart();
    // The node type whose bodies the camera looks through.
    g_ragdollBoneType = new EntityType("RagdollBone", Node::s_type);
    g_ragdollBoneType->SetFactory(MakeRagdollBoneNode);
    g_ragdollBoneType->Finalize();
    m_kit->UnregisterWhenClosing(&UnregisterRagdollBoneType);
  }
  void SetUp() override {
    CharacterCameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 4u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    Load();
    Activate(0);
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.0f));
    CameraCharacterState cs = Cs();
    cs.nYaw() = 0.0f;
    cs.nPitch() = 0.0f;
    cs.nLookAtOffsetY() = 1.2f;
    cs.nLookAtOffsetX() = 0.0f;
    cs.nDistance() = 3.5f;
  }
  void TearDown() override {
    m_physics.reset();
    CharacterCameraTest::TearDown();
  }
  CollisionBoxNode* Wall(const Vector& at, const Vector& half) {
    CollisionBoxNode* box = m_physics->Box(at, half);
    m_physics->Step(1.0f / 60.0f);
    return box;
  }
  // The box's body now belongs to a ragdoll bone node.
  void OwnByRagdollBone(CollisionBoxNode* box) {
    Entity* bone = m_kit->MakeNode("RagdollBone", "bone");
    ASSERT_NE(nullptr, bone);
    Physics::Actor* actor = Physics::CastToActor(box->GetActor());
    ASSERT_NE(nullptr, actor);
    actor->SetOwner(bone);
  }
  float Distance() { return Get<float>(m_camera, "_nActualDistance"); }
  void ExpectNormal(const Vector& expected) { NearVector(expected, Get<Vector>(m_camera, "_vLastHitNormal"), "normal", 1e-3f); }

  std::unique_ptr<PhysicsScene> m_physics;
};

const Vector kLookAt(0.0f, 1.2f, 0.0f);
const Vector kCameraAt(0.0f, 1.2f, -3.5f);

// A wall across the line 2 m behind the look-at point (its face toward the
// character): the ray from the character hits it, the camera side too, the
// head (the look-at point here) cannot see past it: 3.5 - (0.2 + 1.5).
TEST_F(CharacterCameraCollisionTest, LineChecksClearTheWallPlane) {
  Wall(Vector(0.0f, 1.0f, -2.5f), Vector(5.0f, 5.0f, 0.5f));
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  hit = Call<PhysicsCastHitInfo>(kCastRayHitStructMember, kLookAt, kCameraAt);
  // The physics layer's contact skin puts the face a little nearer.
  const Vector face = hit.Get().vpoint();
  NearVector(Vector(0.0f, 1.2f, -2.0f), face, "hit point", 0.03f);
  const float line = Call<float>(kLineChecksMember, kLookAt, kCameraAt);
  EXPECT_NEAR(3.5f - (0.2f + (face - kCameraAt).Length()), line, 1e-4f);
  EXPECT_NEAR(1.8f, line, 0.03f);
  ExpectNormal(Vector(0.0f, 0.0f, 1.0f));
  // The ray forms: t of the accepted hit, its record, and no normal for CastRay.
  Set(m_camera, "_vLastHitNormal", Vector(9, 9, 9));
  const float t = Call<float>(kCastRayMember, kLookAt, kCameraAt);
  EXPECT_NE(-1.0f, t);
  NearVector(Vector(9, 9, 9), Get<Vector>(m_camera, "_vLastHitNormal"), "CastRay leaves the normal");
  hit = Call<PhysicsCastHitInfo>(kCastRayHitStructMember, kLookAt, kCameraAt);
  NearVector(face, hit.Get().vpoint(), "hit point");
  ExpectNormal(Vector(0.0f, 0.0f, 1.0f));
  // Masks: shape groups outside the camera's mask are not seen.
  Set(m_camera, "m_iCastRayShapeGroupMask", 2);
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kCastRayMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kLineChecksMember, kLookAt, kCameraAt));
}

// A low wall that the character's line and the camera's line both hit, but
// over which the head (the look-at point) sees the camera position: no
// correction. A wall the head cannot see past corrects.
TEST_F(CharacterCameraCollisionTest, AnObstacleTheHeadSeesPastIsIgnored) {
  const Vector low(0.0f, 0.3f, 0.0f);
  const Vector camera(0.0f, 0.3f, -3.5f);
  Wall(Vector(0.0f, 0.0f, -2.2f), Vector(5.0f, 0.4f, 0.2f));
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  hit = Call<PhysicsCastHitInfo>(kCastRayHitStructMember, low, camera);
  ASSERT_NE(-1.0f, hit.Get().t().Get()) << "the character's line hits";
  hit = Call<PhysicsCastHitInfo>(kCastRayHitStructMember, camera, low);
  ASSERT_NE(-1.0f, hit.Get().t().Get()) << "so does the camera's";
  NearVector(kLookAt, Call<Vector>(kGetHeadBonePosMember), "the head");
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kLineChecksMember, low, camera));
  Wall(Vector(0.0f, 1.0f, -2.2f), Vector(5.0f, 0.4f, 0.2f));
  EXPECT_NE(-1.0f, Call<float>(kLineChecksMember, low, camera)) << "a wall in front of the head too";
}

// Nothing between: -1 from every check; CheckForCollision's far answer.
TEST_F(CharacterCameraCollisionTest, AClearLineGivesNoCorrection) {
  Wall(Vector(20.0f, 1.0f, 0.0f), Vector(0.5f, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kLineChecksMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kCapsuleCheckMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kOffsetXCheckMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(100000000.0f, Call<float>(kCheckForCollisionMember, kLookAt, kCameraAt, 0.4f));
  NearVector(Vector(0, 0, 0), Call<Vector>(kTestCollisionMember, kLookAt, kCameraAt, 0.4f), "no contact");
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  hit = Call<PhysicsCastHitInfo>(kCapsuleCheckHitStructMember, kLookAt, kCameraAt, 0.4f);
  EXPECT_FLOAT_EQ(-1.0f, hit.Get().t());
  EXPECT_EQ(nullptr, hit.Get().node().Get().Get());
}

// Bodies of ragdoll bones are looked through by rays and sweeps alike.
TEST_F(CharacterCameraCollisionTest, RagdollBonesAreNoCollision) {
  OwnByRagdollBone(Wall(Vector(0.0f, 1.0f, -2.5f), Vector(5.0f, 5.0f, 0.5f)));
  OwnByRagdollBone(Wall(Vector(0.0f, 1.2f, -3.6f), Vector(2.0f, 2.0f, 0.2f)));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kLineChecksMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kCastRayMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kCapsuleCheckMember, kLookAt, kCameraAt));
  EXPECT_FLOAT_EQ(100000000.0f, Call<float>(kCheckForCollisionMember, kLookAt, kCameraAt, 0.4f));
}

// The sphere moves out over the last half metre: a contact at fraction t
// shortens the distance by 0.5 (1 - t).
TEST_F(CharacterCameraCollisionTest, CapsuleCheckShortensByTheUnsweptPart) {
  Wall(Vector(0.0f, 1.2f, -3.8f), Vector(2.0f, 2.0f, 0.5f));
  const Vector from = kCameraAt + Vector(0.0f, 0.0f, 0.5f);
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  hit = Call<PhysicsCastHitInfo>(kCapsuleCheckHitStructMember, from, kCameraAt, 0.4f);
  const float t = hit.Get().t();
  ASSERT_GE(t, 0.0f);
  ASSERT_LE(t, 1.0f);
  EXPECT_NEAR(0.2f, t, 0.06f) << "the sphere touches the face at z -3.3 (less the contact skins)";
  EXPECT_NEAR(3.5f - 0.5f * (1.0f - t), Call<float>(kCapsuleCheckMember, kLookAt, kCameraAt), 1e-4f);
  ExpectNormal(Vector(0.0f, 0.0f, 1.0f));
  NearVector(from + (kCameraAt - from) * t, Call<Vector>(kTestCollisionMember, from, kCameraAt, 0.4f), "contact centre");
  EXPECT_NEAR(0.5f * t, Call<float>(kCheckForCollisionMember, from, kCameraAt, 0.4f), 1e-4f);
}

// A contact whose centre is the origin is a contact: decided by the hit.
TEST_F(CharacterCameraCollisionTest, AContactAtTheOriginCounts) {
  Wall(Vector(0.0f, 0.0f, -0.7f), Vector(1.0f, 1.0f, 0.5f));
  const Vector from(0.0f, 0.0f, 1.0f);
  const Vector to(0.0f, 0.0f, -1.0f);
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  hit = Call<PhysicsCastHitInfo>(kCapsuleCheckHitStructMember, from, to, 0.4f);
  ASSERT_NEAR(0.5f, hit.Get().t(), 0.02f);
  EXPECT_NEAR(1.0f, Call<float>(kCheckForCollisionMember, from, to, 0.4f), 0.05f);
}

// The wall plane grazed by the look direction: the hit distance, finite.
TEST_F(CharacterCameraCollisionTest, APlaneAlongTheLookGivesTheHitDistance) {
  const float d = Call<float>(kLineCheckDistanceCalcMember, Vector(0.0f, 1.2f, -2.0f), Vector(0.0f, 1.0f, 0.0f), kCameraAt, 3.5f);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_NEAR(2.0f, d, 1e-4f);
  // Nearly along it: the clearing term grows without bound, but stays finite.
  const float nearly =
      Call<float>(kLineCheckDistanceCalcMember, Vector(0.0f, 1.2f, -2.0f), Vector(1.0f, 0.0f, 0.0f), kCameraAt, 3.5f);
  EXPECT_TRUE(std::isfinite(nearly));
  EXPECT_LT(nearly, -1000.0f);
  // Tilted 30 degrees from the look: the sphere's radius over sin(60 degrees) more.
  const Vector tilted(0.0f, -0.5f, std::sqrt(0.75f));
  const float clear = 0.2f / std::sqrt(0.75f) + 1.5f;
  EXPECT_NEAR(3.5f - clear, Call<float>(kLineCheckDistanceCalcMember, Vector(0.0f, 1.2f, -2.0f), tilted, kCameraAt, 3.5f), 1e-4f);
}

// The sideways check never lengthens the distance; without a half-line it
// makes no correction.
TEST_F(CharacterCameraCollisionTest, OffsetXCheckStaysWithinTheDistance) {
  CameraCharacterState cs = Cs();
  cs.nLookAtOffsetX() = 1.0f;
  cs.nDistance() = 3.5f;
  Wall(Vector(-1.0f, 1.2f, -2.0f), Vector(0.3f, 3.0f, 3.0f));
  const float d = Call<float>(kOffsetXCheckMember, kLookAt, kCameraAt);
  EXPECT_NE(-1.0f, d);
  EXPECT_LE(d, Distance());
  EXPECT_GT(d, 0.0f);
  // The character's point on the sideways target: nothing to measure.
  const Vector q = kCameraAt + Vector(-1.0f, 0.0f, 0.0f) * 3.5f / 3.5f;
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kOffsetXCheckMember, q, kCameraAt));
}

// Without a "Head" bone the head is the look-at point.
TEST_F(CharacterCameraCollisionTest, NoHeadBoneGivesTheLookAtPoint) {
  NearVector(Call<Vector>(kGetLookatWorldposMember), Call<Vector>(kGetHeadBonePosMember), "no visual");
  Entity* visual = Make("CamHero", "visual", "PivotNode");
  Set(m_hero, "m_eCharacterVisual", visual);
  NearVector(Call<Vector>(kGetLookatWorldposMember), Call<Vector>(kGetHeadBonePosMember), "not a Character");
}

}  // namespace
}  // namespace cameratest
