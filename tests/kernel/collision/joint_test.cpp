/*
 * Checks a six-axis joint at two levels: the PhysX description built from its stored settings, and
 * the live joint that PhysX simulates in the rigid scene. Tests of the first kind need no actors
 * and compare the description with hand-worked numbers. Tests of the second kind give the joint
 * its actors and points, enable it, run frames and read the outcome back from PhysX instead of
 * from the joint's own properties. The joint types must be registered before a joint is created
 * and must outlast it, which the fixture's set-up and teardown see to.
 */
#include "kernel/collision/physx/physx_joint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/collision/collisionfixture.h"

namespace {

using Physics::D6Joint;
using Physics::Joint;

// Radians per degree. Dividing by it turns measured radians into degrees: 0.5236 / 0.017453 is 30.
const float kDeg = 0.017453292f;

// Global because the handler below is a plain function with no access to the fixture. It outlives
// a test, so a test clears it before use.
std::vector<Entity*> g_brokenJointMessages;
void OnBrokenJointInfo(void*, ValueCell* a) { g_brokenJointMessages.push_back(GetCellEntity(a)); }

class JointTest : public CollisionFixture {
protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so TearDown has to
  // cope with a set-up that stopped half way.
  void SetUp() override {
    CollisionFixture::SetUp();
    ASSERT_NE(Physics::RegisterJointTypes(), nullptr);
  }
  // Outstanding step results are taken first, since PhysX objects must not be released in the
  // middle of a step. Entities go next, in reverse order, so that one listed later goes before
  // those it may refer to. The joint types go only after their instances.
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    Physics::UnregisterJointTypes();
    CollisionFixture::TearDown();
  }

  // The fixture's list takes the joint over and TearDown deletes it, so a test must not delete it
  // as well. The cast is checked with EXPECT because gtest's ASSERT macros work only in functions
  // returning void.
  D6Joint* MakeJoint() {
    D6Joint* joint = Physics::CastToD6Joint(D6Joint::s_type->CreateInstance(0));
    EXPECT_NE(joint, nullptr);
    m_entities.push_back(joint);
    return joint;
  }
  // Joins parent and child at the parent-space and child-space points, all
  // frames unturned, and enables the joint.
  D6Joint* Join(Physics::Actor* parent, Physics::Actor* child, const Vector& parentPos, const Vector& childPos) {
    D6Joint* joint = MakeJoint();
    joint->SetParentActor(parent);
    joint->SetChildActor(child);
    joint->SetParentSpacePos(parentPos);
    joint->SetChildSpacePos(childPos);
    // Enabling comes last, so both actors and both points are in place when the live joint is
    // made.
    joint->SetEnabled(true);
    return joint;
  }
  // Runs frames of 1/60 s, so 60 of them make one simulated second. The last results are taken
  // before returning, so callers read the state after the final frame and may change bodies again.
  void Steps(int frames) {
    m_scene->m_playMode = 0;
    for (int i = 0; i < frames; ++i) Frame(1.0f / 60.0f);
    m_system->TakeAllResults();
  }
  // Reads the settings back from PhysX, so it shows what really reached the live joint. Without a
  // live joint the failure is recorded and a default description is returned, so the test runs on.
  static NxD6JointDesc Live(Joint* joint) {
    NxD6JointDesc desc;
    NxJoint* live = joint->GetPhysXJoint();
    EXPECT_NE(live, nullptr);
    if (live) live->isD6Joint()->saveToDesc(desc);
    return desc;
  }
  // Counts the joints of the whole rigid scene, not just one test's joint. An expected 0 or 1
  // therefore holds only while no other joint is live.
  uint32_t JointCount() const { return m_system->GetScene(Physics::kRigidScene)->getNbJoints(); }
  // Goes through the registered script property, so the test also covers the name and the setter
  // behind it, not just the C++ method.
  static void SetByName(Entity* entity, const char* signature, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    entity->SetProperty(GetPropertyId(signature), &cell);
  }
  static float GetByName(Entity* entity, const char* signature) {
    ValueCell cell = 0;
    entity->GetProperty(GetPropertyId(signature), &cell);
    return GetCellFloat(&cell);
  }
};

// ---------------------------------------------------------------- settings

TEST_F(JointTest, DefaultsClampsAndTheCoupledTwistPair) {
  D6Joint* joint = MakeJoint();
  EXPECT_FALSE(joint->GetEnabled());
  EXPECT_FLOAT_EQ(500.0f, joint->GetMaxForce());
  EXPECT_FLOAT_EQ(0.02f, joint->GetJointProjectionDist());
  EXPECT_FLOAT_EQ(0.0174533f, joint->GetJointProjectionAngle());
  EXPECT_EQ(-1, joint->GetChildUserID());
  EXPECT_EQ(Physics::MOTION_LIMITED, joint->GetTwistMotionType());
  EXPECT_EQ(Physics::MOTION_LOCKED, joint->GetLinearMotionType(D6Joint::AXIS_Y));

  // Through the registered properties: the setter's clamps.
  SetByName(joint, "swing1MotionLimitValue", 200.0f);
  // A swing limit is cut to the range 0 to 180: 200 is stored as 180 on swing1, and -5 as 0 on
  // swing2.
  EXPECT_FLOAT_EQ(180.0f, GetByName(joint, "swing1MotionLimitValue"));
  SetByName(joint, "swing2MotionLimitValue", -5.0f);
  EXPECT_FLOAT_EQ(0.0f, joint->GetLimit(D6Joint::LIMIT_SWING2).value);
  // The twist pair keeps low at or below high, and the limit set last wins. High becomes 10, then
  // low at 30 lifts high to 30. High at -200 is cut to -180 and pulls low down from 30 to -180.
  SetByName(joint, "highTwistMotionLimitValue", 10.0f);
  SetByName(joint, "lowTwistMotionLimitValue", 30.0f);
  EXPECT_FLOAT_EQ(30.0f, GetByName(joint, "highTwistMotionLimitValue"));
  SetByName(joint, "highTwistMotionLimitValue", -200.0f);
  EXPECT_FLOAT_EQ(-180.0f, joint->GetLimit(D6Joint::LIMIT_HIGH_TWIST).value);
  EXPECT_FLOAT_EQ(-180.0f, joint->GetLimit(D6Joint::LIMIT_LOW_TWIST).value);

  // Soft limits: springs, dampings and the distance stay at 0 and above,
  // restitutions as given.
  SetByName(joint, "lowTwistMotionLimitSpring", 12.5f);
  SetByName(joint, "lowTwistMotionLimitDamping", -3.0f);
  SetByName(joint, "linearMotionLimitValue", -1.0f);
  SetByName(joint, "swing2MotionLimitRestitution", -0.5f);
  SetByName(joint, "xMotorPower", -2.0f);
  EXPECT_FLOAT_EQ(12.5f, GetByName(joint, "lowTwistMotionLimitSpring"));
  EXPECT_FLOAT_EQ(0.0f, GetByName(joint, "lowTwistMotionLimitDamping"));
  EXPECT_FLOAT_EQ(0.0f, joint->GetLimit(D6Joint::LIMIT_LINEAR).value);
  EXPECT_FLOAT_EQ(-0.5f, joint->GetLimit(D6Joint::LIMIT_SWING2).restitution);
  EXPECT_FLOAT_EQ(0.0f, joint->GetMotorPower(D6Joint::AXIS_X));

  // Orientations are stored normalised; a zero one stays zero.
  joint->SetChildSpaceOrient(Quat(0, 0, 2, 0));
  // The quaternion given has length 2, so its z of 2 is divided down to 1.
  EXPECT_EQ(Quat(0, 0, 1, 0), joint->GetChildSpaceOrient());
  // A zero quaternion has no length to divide by, so it has to be kept as it is and not turned
  // into NaNs.
  joint->SetParentSpaceOrient(Quat(0, 0, 0, 0));
  EXPECT_EQ(Quat(0, 0, 0, 0), joint->GetParentSpaceOrient());

  // The parent frame is not saved (articulated bodies recompute it).
  vec<int32_t> saved;
  joint->CollectSavedPropertyIds(saved);
  auto has = [&saved](const char* name) {
    for (int i = 0; i < saved.Count(); ++i)
      if (saved[i] == GetPropertyId(name)) return true;
    return false;
  };
  EXPECT_FALSE(has("parentspacepos"));
  EXPECT_FALSE(has("parentspaceorient"));
  // This positive case shows that the list was filled and that the lookup works, which gives the
  // two absences above their meaning.
  EXPECT_TRUE(has("childspacepos"));

  // A result other than -1 means that the name was found. The enum's number comes back through the
  // pointer.
  int value = -1;
  EXPECT_NE(-1, FindEnumValue("JOINT___HINGE", &value));
  EXPECT_EQ(Physics::JOINT_HINGE, value);
  EXPECT_NE(-1, FindEnumValue("MOTOR___POSITION", &value));
  EXPECT_EQ(Physics::MOTOR_POSITION, value);
}

// The joint has no actors and is never enabled, so only the conversion is tested. Angles go from
// degrees to radians (45 becomes 0.785, -20 becomes -0.349), while springs and the linear distance
// are copied unchanged.
TEST_F(JointTest, DescriptionConvertsDegreesAndNegatesTheMotorTargets) {
  D6Joint* joint = MakeJoint();
  joint->SetLimitValue(D6Joint::LIMIT_SWING1, 45.0f);
  joint->SetLimitValue(D6Joint::LIMIT_SWING2, 120.0f);
  joint->SetLimitValue(D6Joint::LIMIT_HIGH_TWIST, 30.0f);
  joint->SetLimitValue(D6Joint::LIMIT_LOW_TWIST, -20.0f);
  joint->SetLimitSpring(D6Joint::LIMIT_SWING1, 7.0f);
  joint->SetLinearMotionType(D6Joint::AXIS_Y, 5);  // any other value: limited
  joint->SetLimitValue(D6Joint::LIMIT_LINEAR, 0.25f);
  joint->SetUseJointProjection(true);

  NxD6JointDesc desc = joint->BuildDescription();
  EXPECT_FLOAT_EQ(0.7853981f, desc.swing1Limit.value);
  EXPECT_FLOAT_EQ(2.0943950f, desc.swing2Limit.value);
  EXPECT_FLOAT_EQ(-0.34906584f, desc.twistLimit.low.value);
  EXPECT_FLOAT_EQ(0.52359876f, desc.twistLimit.high.value);
  EXPECT_FLOAT_EQ(7.0f, desc.swing1Limit.spring);
  EXPECT_EQ(NX_D6JOINT_MOTION_LIMITED, desc.yMotion);
  EXPECT_EQ(NX_D6JOINT_MOTION_LOCKED, desc.xMotion);
  EXPECT_FLOAT_EQ(0.25f, desc.linearLimit.value);
  EXPECT_EQ(NX_JPM_POINT_MINDIST, desc.projectionMode);
  // No distance was set in this test, so the default of 0.02 comes through.
  EXPECT_FLOAT_EQ(0.02f, desc.projectionDistance);
  // Only the visualization bit is set. NX_JF_COLLISION_ENABLED is absent, so PhysX does not
  // collide the two joined bodies with each other.
  EXPECT_EQ(NX_JF_VISUALIZATION, desc.jointFlags);

  // Motors are stored but give no drives while off.
  joint->SetMovementMotorType(Physics::MOTOR_VELOCITY);
  joint->SetMovementMotorTargetVelocity(Vector(1, 2, 3));
  // Only y gets power. The x axis has a target velocity too, and shows below that a target without
  // power gives no drive.
  joint->SetMotorPower(D6Joint::AXIS_Y, 4.0f);
  joint->SetTwistMotorTargetSpeed(1.5f);
  joint->SetTwistMotorPower(6.0f);
  joint->SetOrientMotorTargetOrient(Quat(0.1f, 0.2f, 0.3f, 0.927362f));
  joint->SetOrientMotorPower(8.0f);
  desc = joint->BuildDescription();
  EXPECT_EQ(0u, desc.yDrive.driveType);
  EXPECT_EQ(0u, desc.twistDrive.driveType);
  EXPECT_FLOAT_EQ(0.0f, desc.driveLinearVelocity.y);

  joint->SetEnableJointMotors(true);
  desc = joint->BuildDescription();
  EXPECT_EQ(0u, desc.xDrive.driveType);
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_VELOCITY), desc.yDrive.driveType);
  // What power means depends on the motor type. For a velocity motor it is the force limit, as
  // here; for a position motor it is the spring, as checked further down.
  EXPECT_FLOAT_EQ(4.0f, desc.yDrive.forceLimit);
  // The target vector is negated as a whole, even for z, which was given no power: (1, 2, 3)
  // yields -2 on y and -3 on z.
  EXPECT_FLOAT_EQ(-2.0f, desc.driveLinearVelocity.y);
  EXPECT_FLOAT_EQ(-3.0f, desc.driveLinearVelocity.z);
  EXPECT_FLOAT_EQ(-1.5f, desc.driveAngularVelocity.x);
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_VELOCITY), desc.twistDrive.driveType);
  EXPECT_FLOAT_EQ(6.0f, desc.twistDrive.forceLimit);
  // No type was set for the orientation motor, and it comes out as a position drive with its power
  // of 8 as the spring.
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_POSITION), desc.swingDrive.driveType);
  EXPECT_FLOAT_EQ(8.0f, desc.swingDrive.spring);
  // The vector part is negated and w is kept. For a unit quaternion this is the inverse rotation,
  // matching the negated linear and angular targets.
  EXPECT_FLOAT_EQ(-0.1f, desc.driveOrientation.x);
  EXPECT_FLOAT_EQ(-0.3f, desc.driveOrientation.z);
  EXPECT_FLOAT_EQ(0.927362f, desc.driveOrientation.w);

  // The powers are not set again. The same 4 and 6 that were force limits above now turn up as
  // springs.
  joint->SetMovementMotorType(Physics::MOTOR_POSITION);
  joint->SetMovementMotorTargetPos(Vector(0.5f, -1.0f, 0));
  joint->SetTwistMotorType(Physics::MOTOR_POSITION);
  desc = joint->BuildDescription();
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_POSITION), desc.yDrive.driveType);
  EXPECT_FLOAT_EQ(4.0f, desc.yDrive.spring);
  EXPECT_FLOAT_EQ(0.0f, desc.yDrive.damping);
  EXPECT_FLOAT_EQ(-0.5f, desc.drivePosition.x);
  EXPECT_FLOAT_EQ(1.0f, desc.drivePosition.y);
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_POSITION), desc.twistDrive.driveType);
  EXPECT_FLOAT_EQ(6.0f, desc.twistDrive.spring);
}

TEST_F(JointTest, FramesMoveBetweenWorldAndActorSpace) {
  Physics::Actor* child = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 0, 0);
  Quat turn(0, 0.38268343f, 0, 0.92387953f);  // 45 degrees about y
  child->SetWorldMatrix(Physics::MatrixFromPosAndOrient(Vector(1, 2, 3), turn));
  D6Joint* joint = MakeJoint();
  joint->SetChildActor(child);
  // This quaternion is a turn of 120 degrees about the (1, 1, 1) diagonal, so each axis moves onto
  // another one and a mixed-up axis shows in the comparison.
  const Matrix44 world = Physics::MatrixFromPosAndOrient(Vector(4, 5, 6), Quat(0.5f, 0.5f, 0.5f, 0.5f));
  joint->SetChildFrameFromWorld(world);
  const Matrix44 back = joint->GetChildWorldMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(world[i], back[i], 1e-5f) << i;
  // The child-space point: the offset (3, 3, 3) turned back by 45 degrees
  // about y (the child's x axis is the world's (0.707, 0, 0.707)).
  EXPECT_NEAR(4.2426405f, joint->GetChildSpacePos().x, 1e-5f);
  // The turn is about y, so the offset's 3 on y is unchanged. The x part is 3 * 0.707 + 3 * 0.707
  // = 4.243, and the two z parts cancel.
  EXPECT_NEAR(3.0f, joint->GetChildSpacePos().y, 1e-5f);
  EXPECT_NEAR(0.0f, joint->GetChildSpacePos().z, 1e-5f);
}

// ---------------------------------------------------------------- live joints

TEST_F(JointTest, PresetsLockTheirAxesInTheLiveJoint) {
  Physics::Actor* a = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
  Physics::Actor* b = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 1, 5, 0);
  // The two points meet at x = 0.5 (0 + 0.5 and 1 - 0.5), so the joint starts out satisfied and
  // has nothing to pull together.
  D6Joint* joint = Join(a, b, Vector(0.5f, 0, 0), Vector(-0.5f, 0, 0));
  joint->SetLinearMotionType(D6Joint::AXIS_X, Physics::MOTION_FREE);
  joint->SetSwing2MotionType(Physics::MOTION_FREE);
  // The joint is already enabled, so a changed motion type reaches the live joint without a
  // further call.
  EXPECT_EQ(NX_D6JOINT_MOTION_FREE, Live(joint).xMotion);

  // The preset overrides the motion types of the single axes: x and swing2 were just freed, yet
  // both are locked in the live joint. Only the twist is left to move, within its limits.
  joint->SetMainJointType(Physics::JOINT_HINGE);
  NxD6JointDesc desc = Live(joint);
  EXPECT_EQ(NX_D6JOINT_MOTION_LIMITED, desc.twistMotion);
  for (NxD6JointMotion m : {desc.xMotion, desc.yMotion, desc.zMotion, desc.swing1Motion, desc.swing2Motion})
    EXPECT_EQ(NX_D6JOINT_MOTION_LOCKED, m);
  EXPECT_EQ(Physics::MOTION_FREE, joint->GetSwing2MotionType());  // the property keeps its value

  joint->SetMainJointType(Physics::JOINT_FIXED);
  desc = Live(joint);
  for (NxD6JointMotion m :
       {desc.xMotion, desc.yMotion, desc.zMotion, desc.swing1Motion, desc.swing2Motion, desc.twistMotion})
    EXPECT_EQ(NX_D6JOINT_MOTION_LOCKED, m);
  EXPECT_EQ(1u, JointCount());

  // Re-applying replaces the joint; disabling or no live actor leaves none.
  joint->SetEnabled(false);
  EXPECT_EQ(nullptr, joint->GetPhysXJoint());
  EXPECT_EQ(0u, JointCount());
  Physics::Actor* still = MakeBody(nullptr, Physics::MOVEMENT_TYPE_STATIC, 3, 0, 0);
  joint->SetParentActor(still);
  // A static parent counts as the world, as the next test shows. With no child either, both ends
  // would be the world, and PhysX has no body to hold.
  joint->SetChildActor(nullptr);
  joint->SetEnabled(true);
  EXPECT_EQ(nullptr, joint->GetPhysXJoint());
}

TEST_F(JointTest, AStaticParentGivesAWorldJointAtTheChildsFrame) {
  Physics::Actor* ground = MakeBody(nullptr, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  Physics::Actor* child = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 2, 5, 0);
  D6Joint* joint = MakeJoint();
  joint->SetMainJointType(Physics::JOINT_FIXED);
  joint->SetParentActor(ground);
  joint->SetChildActor(child);
  joint->SetChildSpacePos(Vector(0, 0.5f, 0));
  joint->SetEnabled(true);
  const NxD6JointDesc desc = Live(joint);
  // A null actor stands for the world in PhysX.
  EXPECT_EQ(nullptr, desc.actor[0]);
  EXPECT_EQ(child->GetPhysXActor(), desc.actor[1]);
  // The world anchor is the child's point in world space: (2, 5, 0) + (0, 0.5, 0) = (2, 5.5, 0).
  // The joint therefore starts without error, wherever the static parent is.
  EXPECT_FLOAT_EQ(2.0f, desc.localAnchor[0].x);
  EXPECT_FLOAT_EQ(5.5f, desc.localAnchor[0].y);
  EXPECT_FLOAT_EQ(0.5f, desc.localAnchor[1].y);

  // The fixed joint holds the child where it was.
  Steps(60);
  // In this one second a body in free fall would drop by about 4.9, so staying within 0.02 shows
  // that the joint carries it.
  const NxVec3 p = child->GetPhysXActor()->getGlobalPosition();
  EXPECT_NEAR(2.0f, p.x, 0.02f);
  EXPECT_NEAR(5.0f, p.y, 0.02f);
}

TEST_F(JointTest, ALiveTargetOrPowerChangeUpdatesTheDriveInPlace) {
  Physics::Actor* a = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
  Physics::Actor* b = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 1, 5, 0);
  D6Joint* joint = Join(a, b, Vector(0.5f, 0, 0), Vector(-0.5f, 0, 0));
  joint->SetEnableJointMotors(true);
  // Kept for comparison: the same pointer after the changes below means that the drives were
  // altered in the existing joint.
  NxJoint* live = joint->GetPhysXJoint();
  ASSERT_NE(live, nullptr);

  joint->SetOrientMotorTargetOrient(Quat(0, 0, 0.2588190f, 0.9659258f));
  joint->SetTwistMotorTargetSpeed(2.0f);
  joint->SetOrientMotorPower(50.0f);
  joint->SetTwistMotorType(Physics::MOTOR_POSITION);
  joint->SetTwistMotorPower(3.0f);
  EXPECT_EQ(live, joint->GetPhysXJoint());
  NxD6JointDesc desc = Live(joint);
  EXPECT_FLOAT_EQ(-0.2588190f, desc.driveOrientation.z);
  EXPECT_FLOAT_EQ(-2.0f, desc.driveAngularVelocity.x);
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_POSITION), desc.swingDrive.driveType);
  EXPECT_FLOAT_EQ(50.0f, desc.swingDrive.spring);
  EXPECT_EQ(static_cast<uint32_t>(NX_D6JOINT_DRIVE_POSITION), desc.twistDrive.driveType);
  EXPECT_FLOAT_EQ(3.0f, desc.twistDrive.spring);

  // With motors off the targets are only stored.
  joint->SetEnableJointMotors(false);
  // Fetched again, because switching the motors may have replaced the live joint.
  live = joint->GetPhysXJoint();
  joint->SetMovementMotorTargetVelocity(Vector(0, 1, 0));
  EXPECT_FLOAT_EQ(0.0f, Live(joint).driveLinearVelocity.y);
  EXPECT_EQ(live, joint->GetPhysXJoint());

  // Breaking limits reach the live joint only while breakable.
  joint->SetMaxForce(42.0f);
  float force = 0, torque = 0;
  live->getBreakable(force, torque);
  // While the joint is not breakable, the live limit stays at a huge value and the 42 is only
  // stored. It comes through below once the joint is made breakable, without being set again.
  EXPECT_GT(force, 1e30f);
  joint->SetIsBreakable(true);
  joint->SetMaxTorque(17.0f);
  joint->GetPhysXJoint()->getBreakable(force, torque);
  EXPECT_FLOAT_EQ(42.0f, force);
  EXPECT_FLOAT_EQ(17.0f, torque);
}

// The child's frame in the parent's (both frames unturned in their
// actors, in the runtime's convention): the twist about the joint's x axis
// and the swing, the angle between the two x axes.
struct JointTwistSwing {
  // In radians, signed, between -pi and pi.
  float twist;
  // In radians, from 0 to pi. It has no sign, so it cannot tell which way the child swung.
  float swing;
};

JointTwistSwing MeasureTwistSwing(const NxActor& parent, const NxActor& child) {
  const NxQuat p = parent.getGlobalOrientationQuat();
  const NxQuat c = child.getGlobalOrientationQuat();
  // The conjugate of the parent's unit quaternion is its inverse, so the product leaves only the
  // child's turn relative to the parent.
  const Quat relative = Quat(-p.x, -p.y, -p.z, p.w) * Quat(c.x, c.y, c.z, c.w);
  // Doubling atan2 gives a range of two full turns, because a quaternion and its negative mean the
  // same rotation. A twist of 10 degrees in the negative form gives 2 * -175 = -350, and the fold
  // below brings it back to 10.
  float twist = 2.0f * std::atan2(relative.x, relative.w);
  if (twist > 3.14159265f) twist -= 6.2831853f;
  if (twist < -3.14159265f) twist += 6.2831853f;
  const Quat r = relative.GetNormalized();
  const float xx = 1.0f - 2.0f * (r.y * r.y + r.z * r.z);  // the child x axis along the parent's
  // Rounding can push the cosine slightly past 1, where acos returns NaN, hence the clamp.
  return {twist, std::acos(std::max(-1.0f, std::min(1.0f, xx)))};
}

TEST_F(JointTest, ATwoBodyRagdollFallsWithinItsLimits) {
  Physics::Actor* torso = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 10, 0);
  Physics::Actor* limb = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 1, 10, 0);
  D6Joint* joint = MakeJoint();
  joint->SetLimitValue(D6Joint::LIMIT_HIGH_TWIST, 30.0f);
  joint->SetLimitValue(D6Joint::LIMIT_LOW_TWIST, -20.0f);
  joint->SetLimitValue(D6Joint::LIMIT_SWING1, 40.0f);
  joint->SetLimitValue(D6Joint::LIMIT_SWING2, 120.0f);
  joint->SetParentActor(torso);
  joint->SetChildActor(limb);
  joint->SetParentSpacePos(Vector(0.5f, 0, 0));
  joint->SetChildSpacePos(Vector(-0.5f, 0, 0));
  joint->SetEnabled(true);
  ASSERT_NE(joint->GetPhysXJoint(), nullptr);

  // From the rest pose each time, the limb spins against one limit while
  // the pair falls; the largest angle of the phase is measured.
  struct Phase {
    // Angular velocity in radians per second. At 8, the 40 frames of a phase would cover about 5.3
    // radians or 306 degrees if nothing resisted, well beyond the widest limit.
    NxVec3 spin;
    bool twist;
    float limit;  // degrees
  };
  // Spin about x drives the twist, about z swing2 and about y swing1. Both z spins expect a
  // positive 120, since the measured swing has no sign.
  const Phase phases[] = {{NxVec3(8, 0, 0), true, 30.0f},    {NxVec3(-8, 0, 0), true, -20.0f},
                          {NxVec3(0, 0, 8), false, 120.0f},  {NxVec3(0, 0, -8), false, 120.0f},
                          {NxVec3(0, 8, 0), false, 40.0f}};
  // Degrees of overshoot allowed to the solver. With the lower bound of 80 percent, a limit of 30
  // must give a peak between 24 and 34, and one of 120 a peak between 96 and 124.
  const float slack = 4.0f;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.limit);
    m_system->TakeAllResults();
    NxMat34 pose;
    pose.t = NxVec3(0, 10, 0);
    torso->GetPhysXActor()->setGlobalPose(pose);
    pose.t = NxVec3(1, 10, 0);
    limb->GetPhysXActor()->setGlobalPose(pose);
    // Setting a pose does not stop a body, so without this the motion of the previous phase would
    // carry over into the next.
    for (Physics::Actor* actor : {torso, limb}) {
      actor->GetPhysXActor()->setLinearVelocity(NxVec3(0, 0, 0));
      actor->GetPhysXActor()->setAngularVelocity(NxVec3(0, 0, 0));
    }
    limb->GetPhysXActor()->setAngularVelocity(phase.spin);
    float extreme = 0.0f;
    for (int i = 0; i < 40; ++i) {
      // One frame at a time, so that the peak is caught even if the limb bounces back from the
      // limit.
      Steps(1);
      const JointTwistSwing m = MeasureTwistSwing(*torso->GetPhysXActor(), *limb->GetPhysXActor());
      const float angle = (phase.twist ? m.twist : m.swing) / kDeg;
      // The extreme starts at 0 and follows the sign of the limit: the lowest angle for -20, the
      // highest for the others.
      extreme = phase.limit < 0 ? std::min(extreme, angle) : std::max(extreme, angle);
    }
    // Held within the limit, and the spin reached it.
    EXPECT_LE(std::fabs(extreme), std::fabs(phase.limit) + slack);
    EXPECT_GE(std::fabs(extreme), std::fabs(phase.limit) * 0.8f);
  }
  // Both bodies were put back to y = 10 at the start of each phase, so this drop comes from the
  // last phase alone. It shows that the torso was falling too and was not held in place.
  EXPECT_LT(torso->GetPhysXActor()->getGlobalPosition().y, 10.0f);
}

// ---------------------------------------------------------------- breaking

TEST_F(JointTest, ForceOrTorqueAloneBreaksThroughTheReport) {
  struct Case {
    float maxForce;
    float maxTorque;
    float anchorX;  // the anchor's offset from the hanging box's centre
    bool breaks;
  };
  // The box weighs about 9.8 N; hung off-centre by 2 it pulls a torque of
  // about 19.6 N m about the anchor.
  const Case cases[] = {{5.0f, 1e6f, 0.0f, true}, {1e6f, 5.0f, 2.0f, true}, {1e6f, 5.0f, 0.0f, false},
                        {30.0f, 30.0f, 2.0f, false}};
  // In order: 9.8 exceeds a force limit of 5; 19.6 exceeds a torque limit of 5; hung at its centre
  // the box pulls no torque, so 5 is enough; and 9.8 and 19.6 both stay below 30.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxForce);
    SCOPED_TRACE(c.maxTorque);
    Physics::Actor* box = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
    D6Joint* joint = MakeJoint();
    joint->SetMainJointType(Physics::JOINT_FIXED);
    joint->SetIsBreakable(true);
    joint->SetMaxForce(c.maxForce);
    joint->SetMaxTorque(c.maxTorque);
    // No parent is set, so the box hangs from the world.
    joint->SetChildActor(box);
    joint->SetChildSpacePos(Vector(c.anchorX, 0, 0));
    joint->SetEnabled(true);
    ASSERT_NE(joint->GetPhysXJoint(), nullptr);
    Steps(20);
    EXPECT_EQ(c.breaks, joint->GetPhysXJoint() == nullptr);
    // Breaking removes the live joint but leaves the enabled property alone, which is why applying
    // the description again is enough to restore it.
    EXPECT_TRUE(joint->GetEnabled());
    if (c.breaks) {
      EXPECT_EQ(0u, JointCount());
      // The next application makes a new joint.
      joint->ApplyDescription();
      EXPECT_NE(joint->GetPhysXJoint(), nullptr);
    }
    // The joint entity stays until TearDown, so its live joint has to go here. Otherwise the next
    // case would still find it when it expects a count of 0.
    joint->SetEnabled(false);
  }
}

TEST_F(JointTest, ABrokenJointsNodeTellsItsSubscribers) {
  RegisterEmbeddedJointNodeType();
  EntityType* receiverType = new EntityType("BrokenJointReceiver", g_entityType);
  receiverType->AddMessageHandler("OnBrokenJoint(entity)", OnBrokenJointInfo, nullptr, "OnBrokenJoint");
  receiverType->Finalize();
  g_brokenJointMessages.clear();
  {
    EmbeddedJointNode* node = CastToEmbeddedJointNode(EmbeddedJointNode::s_type->CreateInstance(0));
    ASSERT_NE(node, nullptr);
    Entity* receiver = receiverType->CreateInstance(0);
    // Created directly and not with MakeJoint, because the fixture's list would delete it a second
    // time after the node had done so.
    D6Joint* joint = Physics::CastToD6Joint(D6Joint::s_type->CreateInstance(0));
    node->SetJoint(joint);  // the node owns and deletes it
    joint->SetOwner(node);
    node->SubscribeToJointInfo(receiver, "OnBrokenJoint(entity)");

    Physics::Actor* box = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
    joint->SetMainJointType(Physics::JOINT_FIXED);
    joint->SetIsBreakable(true);
    // Far below the box's weight of about 9.8 N, so the joint breaks within the few frames run
    // below.
    joint->SetMaxForce(1.0f);
    joint->SetChildActor(box);
    joint->SetEnabled(true);
    // An update while the joint is whole must send nothing, so the message checked later can only
    // come from the break.
    node->Update();
    EXPECT_TRUE(g_brokenJointMessages.empty());
    Steps(5);
    EXPECT_EQ(nullptr, joint->GetPhysXJoint());
    node->Update();
    // One message for one break, with the broken joint itself as its argument.
    EXPECT_EQ(std::vector<Entity*>({joint}), g_brokenJointMessages);
    // Deletes the joint too, while the box it refers to still exists. The receiver has to go
    // before its type is deleted below.
    DeleteEntity(node);
    DeleteEntity(receiver);
  }
  delete receiverType;
  UnregisterEmbeddedJointNodeType();
  UnregisterPivotNodeType();
  UnregisterNodeType();
}

TEST_F(JointTest, AResetOfTheScenesForgetsTheLiveJoint) {
  Physics::Actor* a = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
  Physics::Actor* b = MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 1, 5, 0);
  D6Joint* joint = Join(a, b, Vector(0.5f, 0, 0), Vector(-0.5f, 0, 0));
  ASSERT_NE(joint->GetPhysXJoint(), nullptr);
  // The scenes go and come again: the old joint is not touched.
  m_system->ResetScenes();
  EXPECT_EQ(nullptr, joint->GetPhysXJoint());
  EXPECT_EQ(0u, JointCount());
  // The reset took the actors' PhysX bodies as well. They must be made again before the
  // description is applied, since a joint needs a live actor to hold.
  a->CreatePhysXActor();
  b->CreatePhysXActor();
  joint->ApplyDescription();
  EXPECT_NE(joint->GetPhysXJoint(), nullptr);
  EXPECT_EQ(1u, JointCount());
}

}  // namespace
