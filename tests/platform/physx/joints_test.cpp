/*
 * Checks six-degree-of-freedom joints through the PhysX-style scene interface: which descriptions
 * are refused, how locked, limited and driven axes move a real body, when a joint breaks and what
 * projection corrects. Each test builds a description, creates the joint, steps the scene and
 * measures the cube's pose or velocity against a tolerance. The fixture hooks one break recorder
 * into its scene, and that recorder's answer decides whether a broken joint is released or kept.
 * Bodies and joints stay in the scene between loop passes unless a test releases them, so loops
 * either space their cubes apart or clean up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physx/joints.h"
#include "tests/platform/physx/physxtestscene.h"

namespace {

// Radians in one degree, pi / 180; limits and tolerances are written in degrees and multiplied by
// this.
const float kJointDegree = 0.017453292f;

// Collects break reports for the tests to read after stepping. A recorded joint may already have
// been released by then, so its pointer serves for comparing addresses, not for calls.
class RecordingBreaks : public NxUserNotify {
public:
  // The return value goes back to the scene: true lets it release the broken joint, false keeps
  // the joint alive in its broken state.
  bool onJointBreak(float impulse, NxJoint& joint) override {
    impulses.push_back(impulse);
    joints.push_back(&joint);
    return answer;
  }
  void onWake(NxActor**, uint32_t) override {}
  void onSleep(NxActor**, uint32_t) override {}
  std::vector<float> impulses;
  std::vector<NxJoint*> joints;
  bool answer = true;
};

// Rotation angle of q about the given unit axis, from its twist part.
float TwistAngle(const NxQuat& q, NxVec3 axis) {
  // The axis must be of unit length. For 0.5 rad about x, q is (sin 0.25, 0, 0, cos 0.25), and
  // twice atan2(0.2474, 0.9689) gives 0.5 again. The sign follows the axis. q and -q are the same
  // rotation but give results 2 pi apart, so the angle reads as expected only while w is positive,
  // that is for turns below 180 degrees.
  const float along = q.x * axis.x + q.y * axis.y + q.z * axis.z;
  return 2.0f * std::atan2(along, q.w);
}

class JointLayerTest : public LayerSceneTest {
protected:
  // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use the scene
  // without checking it.
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.82f, 0);
    desc.maxTimestep = kTestStep;
    // The scene reports to this member, so a test can change its answer before stepping.
    desc.userNotify = &breaks;
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
  }
  // A dynamic 0.5 m cube at the place (density 1: 1 kg).
  NxActor* Cube(float x, float y, float z) { return Box(NxVec3(x, y, z), NxVec3(0.5f, 0.5f, 0.5f), 2); }
  // A joint from the world at (x, y, z) to the cube's top, frames at the
  // cube's top face.
  NxD6JointDesc HangFromWorld(NxActor* cube) {
    // actor[0] stays null, which stands for the world, so localAnchor[0] is a world position while
    // localAnchor[1] is in the cube's frame. Both name the same point at creation: a cube at (1,
    // 5, 0) gets the world anchor (1, 5.5, 0). Only the linear axes are locked here; a test that
    // depends on the angular ones sets them itself.
    NxD6JointDesc desc;
    desc.actor[1] = cube;
    const NxVec3 at = cube->getGlobalPosition();
    desc.localAnchor[0] = NxVec3(at.x, at.y + 0.5f, at.z);
    desc.localAnchor[1] = NxVec3(0, 0.5f, 0);
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    return desc;
  }
  // Distance between the cube's top centre and the world anchor it should hang from. Measuring at
  // the anchor, not at the cube's centre, keeps the result near zero when the cube only turns
  // about the joint.
  float AnchorDrift(NxActor* cube, NxVec3 anchor) {
    const NxMat34 pose = cube->getGlobalPose();
    // The cube's top centre in the world: its y axis is column 1.
    const float x = pose.t.x + pose.M.m[0][1] * 0.5f - anchor.x;
    const float y = pose.t.y + pose.M.m[1][1] * 0.5f - anchor.y;
    const float z = pose.t.z + pose.M.m[2][1] * 0.5f - anchor.z;
    return std::sqrt(x * x + y * y + z * z);
  }

  RecordingBreaks breaks;
};

TEST_F(JointLayerTest, InvalidDescriptionsAreRefused) {
  NxActor* a = Cube(0, 5, 0);
  NxActor* b = Cube(2, 5, 0);
  NxActor* ground = Box(NxVec3(0, -1, 0), NxVec3(5, 1, 5), 0);
  struct Case {
    const char* what;
    void (*spoil)(NxD6JointDesc&, NxActor*, NxActor*, NxActor*);
  };
  // Each entry spoils one aspect of a description that was valid before, so a refusal can be
  // blamed on that aspect alone. The lambdas capture nothing, as they must to convert to plain
  // function pointers.
  const Case cases[] = {
      {"no actor", [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor*) { d.actor[0] = d.actor[1] = nullptr; }},
      {"one actor twice", [](NxD6JointDesc& d, NxActor* a, NxActor*, NxActor*) { d.actor[0] = d.actor[1] = a; }},
      {"static actor", [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor* g) { d.actor[0] = g; }},
      {"parallel axes", [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor*) { d.localNormal[1] = NxVec3(2, 0, 0); }},
      {"zero axis", [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor*) { d.localAxis[0] = NxVec3(); }},
      {"twist low above high",
       [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor*) {
         d.twistLimit.low.value = 0.5f;
         d.twistLimit.high.value = 0.1f;
       }},
      {"zero max force", [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor*) { d.maxForce = 0.0f; }},
      {"negative swing", [](NxD6JointDesc& d, NxActor*, NxActor*, NxActor*) { d.swing1Limit.value = -0.1f; }},
  };
  for (const Case& c : cases) {
    NxD6JointDesc desc;
    desc.actor[0] = a;
    desc.actor[1] = b;
    ASSERT_TRUE(desc.isValid()) << c.what;
    c.spoil(desc, a, b, ground);
    EXPECT_FALSE(desc.isValid()) << c.what;
    // The error count runs on over all cases, so each refusal is measured against the count just
    // before it and must add exactly one.
    const int errors = output.errors;
    EXPECT_EQ(scene->createJoint(desc), nullptr) << c.what;
    EXPECT_EQ(output.errors, errors + 1) << c.what;
  }
  // No refused description may leave a joint behind in the scene.
  EXPECT_EQ(scene->getNbJoints(), 0u);
}

TEST_F(JointLayerTest, LockedJointHoldsTheCubeAtItsAnchorAndSavesItsDescription) {
  NxActor* cube = Cube(1, 5, 0);
  NxD6JointDesc desc = HangFromWorld(cube);
  desc.twistMotion = desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
  // Any recognisable address will do; it must come back unchanged from the joint and from the
  // saved description.
  desc.userData = &desc;
  NxJoint* joint = scene->createJoint(desc);
  ASSERT_NE(joint, nullptr);
  EXPECT_EQ(joint->userData, &desc);
  Run(120);
  EXPECT_LT(AnchorDrift(cube, NxVec3(1, 5.5f, 0)), 0.01f);
  EXPECT_NEAR(cube->getGlobalPosition().y, 5.0f, 0.02f);
  EXPECT_EQ(joint->getState(), NX_JS_SIMULATING);

  NxD6JointDesc saved;
  joint->isD6Joint()->saveToDesc(saved);
  EXPECT_EQ(saved.actor[1], cube);
  EXPECT_EQ(saved.xMotion, NX_D6JOINT_MOTION_LOCKED);
  // The cube's centre at 5 plus half its height, 0.5.
  EXPECT_FLOAT_EQ(saved.localAnchor[0].y, 5.5f);
  EXPECT_EQ(saved.userData, &desc);
}

TEST_F(JointLayerTest, FreeJointLetsTheCubeFall) {
  NxActor* cube = Cube(0, 5, 0);
  NxD6JointDesc desc = HangFromWorld(cube);
  desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_FREE;
  ASSERT_NE(scene->createJoint(desc), nullptr);
  Run(30);
  // More than 1 m of fall, which takes about 0.45 s from rest and which a single locked axis along
  // y would prevent.
  EXPECT_LT(cube->getGlobalPosition().y, 4.0f);
}

// The cube spins about the given axis of the joint frame, hard enough to pass
// any limit; the largest angle it reaches must stay at the limit.
float LargestAngle(JointLayerTest* test, NxScene* scene, NxActor* cube, NxD6JointDesc desc, NxVec3 axis,
                   float spin) {
  NxJoint* joint = scene->createJoint(desc);
  // A refused joint yields -1, which fails the caller's lower bound instead of passing as a small
  // angle.
  if (!joint) return -1.0f;
  cube->setAngularVelocity(NxVec3(axis.x * spin, axis.y * spin, axis.z * spin));
  float largest = 0.0f;
  for (int i = 0; i < 180; ++i) {
    scene->simulate(kTestStep);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    // Sampled after every step, since the cube may rebound from the limit and end up far from its
    // largest angle.
    largest = std::max(largest, std::fabs(TwistAngle(cube->getGlobalOrientationQuat(), axis)));
  }
  (void)test;
  return largest;
}

TEST_F(JointLayerTest, AngularLimitsHoldUnderASpin) {
  struct Case {
    const char* what;
    NxVec3 axis;
    float limitDegrees;
  };
  // Twist is about the frame's x, swing 1 about y, swing 2 about z; the
  // 120 degree swing lies beyond what an Euler middle axis spans.
  const Case cases[] = {
      {"twist 30", NxVec3(1, 0, 0), 30.0f},
      {"swing 1 40", NxVec3(0, 1, 0), 40.0f},
      {"swing 2 120", NxVec3(0, 0, 1), 120.0f},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    NxActor* cube = Cube(x, 5, 0);
    // Earlier cubes stay in the scene. No corner lies more than about 1.22 m from its cube's
    // anchor, so neighbours 3 m apart cannot touch whichever way they turn.
    x += 3.0f;
    cube->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    NxD6JointDesc desc = HangFromWorld(cube);
    // Everything is locked first, then the one axis under test is opened up to its limit.
    desc.twistMotion = desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
    const float limit = c.limitDegrees * kJointDegree;
    if (c.axis.x > 0) {
      desc.twistMotion = NX_D6JOINT_MOTION_LIMITED;
      desc.twistLimit.low.value = -limit;
      desc.twistLimit.high.value = limit;
    } else if (c.axis.y > 0) {
      desc.swing1Motion = NX_D6JOINT_MOTION_LIMITED;
      desc.swing1Limit.value = limit;
    } else {
      desc.swing2Motion = NX_D6JOINT_MOTION_LIMITED;
      desc.swing2Limit.value = limit;
    }
    const float largest = LargestAngle(this, scene, cube, desc, c.axis, 8.0f);
    // The two bounds belong together: the upper one shows that the limit holds, the lower one that
    // the cube reached it. Swing 2 must peak between 117 and 123 degrees.
    EXPECT_LT(largest, limit + 3.0f * kJointDegree) << c.what;
    EXPECT_GT(largest, limit - 3.0f * kJointDegree) << c.what;
  }
}

// Twist limits and angular drives keep their sign: the child's turn about
// +x stops at the high limit and a positive drive turns it that way.
TEST_F(JointLayerTest, TwistLimitsAndAngularDrivesKeepTheirSign) {
  struct Case {
    float spin;
    float stopDegrees;
  };
  // The limits are deliberately unequal, -10 and 40 degrees. With the sign mixed up, the positive
  // spin would stop near 10 and the negative one near -40, and both checks would fail.
  const Case cases[] = {{8.0f, 40.0f}, {-8.0f, -10.0f}};
  float x = 0.0f;
  for (const Case& c : cases) {
    NxActor* cube = Cube(x, 5, 0);
    x += 3.0f;
    cube->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    NxD6JointDesc desc = HangFromWorld(cube);
    desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
    desc.twistMotion = NX_D6JOINT_MOTION_LIMITED;
    desc.twistLimit.low.value = -10.0f * kJointDegree;
    desc.twistLimit.high.value = 40.0f * kJointDegree;
    ASSERT_NE(scene->createJoint(desc), nullptr);
    cube->setAngularVelocity(NxVec3(c.spin, 0, 0));
    float extreme = 0.0f;
    for (int i = 0; i < 120; ++i) {
      Run(1);
      const float angle = TwistAngle(cube->getGlobalOrientationQuat(), NxVec3(1, 0, 0));
      // Follows the angle only in the direction of the spin, so a rebound towards the other limit
      // does not count.
      extreme = c.spin > 0 ? std::max(extreme, angle) : std::min(extreme, angle);
    }
    EXPECT_NEAR(extreme, c.stopDegrees * kJointDegree, 3.0f * kJointDegree) << c.spin;
  }

  NxActor* cube = Cube(x, 5, 0);
  cube->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
  NxD6JointDesc desc = HangFromWorld(cube);
  desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
  desc.twistMotion = NX_D6JOINT_MOTION_FREE;
  desc.twistDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
  desc.twistDrive.spring = 200.0f;
  desc.twistDrive.damping = 20.0f;
  // The components are sin and cos of half the angle, 0.25.
  desc.driveOrientation = NxQuat(0.24740396f, 0, 0, 0.96891242f);  // 0.5 rad about x
  NxJoint* joint = scene->createJoint(desc);
  ASSERT_NE(joint, nullptr);
  Run(240);
  EXPECT_NEAR(TwistAngle(cube->getGlobalOrientationQuat(), NxVec3(1, 0, 0)), 0.5f, 0.03f);
  desc.twistDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
  desc.twistDrive.forceLimit = 100.0f;
  desc.driveAngularVelocity = NxVec3(2.0f, 0, 0);
  // Reloads the living joint, turning its position drive into a velocity drive; the cube must then
  // keep turning at the target speed instead of holding at 0.5 rad.
  ASSERT_TRUE(joint->isD6Joint()->loadFromDesc(desc));
  Run(60);
  EXPECT_NEAR(cube->getAngularVelocity().x, 2.0f, 0.05f);
}

// Bullet's middle Euler axis spans only -90..90 degrees and its neighbours
// fail near the ends: a wider swing 1 limit holds short of 90, with the
// anchor kept.
TEST_F(JointLayerTest, SwingOneWiderThanTheMiddleAxisStopsShortOfItsEnd) {
  NxActor* cube = Cube(0, 5, 0);
  cube->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
  NxD6JointDesc desc = HangFromWorld(cube);
  desc.twistMotion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
  desc.swing1Motion = NX_D6JOINT_MOTION_LIMITED;
  desc.swing1Limit.value = 100.0f * kJointDegree;
  const float largest = LargestAngle(this, scene, cube, desc, NxVec3(0, 1, 0), 2.0f);
  // The lower bound rules out a limit cut far too short, the upper one a swing that reaches the
  // end of the axis.
  EXPECT_GT(largest, 80.0f * kJointDegree);
  EXPECT_LT(largest, 90.0f * kJointDegree);
  EXPECT_LT(AnchorDrift(cube, NxVec3(0, 5.5f, 0)), 0.01f);
}

TEST_F(JointLayerTest, JointPastItsForceOrTorqueBreaksThroughTheReport) {
  struct Case {
    const char* what;
    float maxForce, maxTorque;
    bool pushTorque;
    bool breaks;
  };
  // The cube weighs 9.82 N and hangs from its top; the push turns it with
  // 40 N m against the locked rotations.
  const Case cases[] = {
      {"holds", 50.0f, 50.0f, false, false},
      {"force", 5.0f, 1e6f, false, true},
      {"torque alone", 1e6f, 20.0f, true, true},
      {"torque held", 1e6f, 80.0f, true, false},
  };
  for (const Case& c : cases) {
    NxActor* cube = Cube(0, 5, 0);
    NxD6JointDesc desc = HangFromWorld(cube);
    desc.twistMotion = desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
    desc.maxForce = c.maxForce;
    desc.maxTorque = c.maxTorque;
    NxJoint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    // Only the joints are cleared; impulses pile up over the cases, hence the use of back() below.
    breaks.joints.clear();
    for (int i = 0; i < 30; ++i) {
      // A torque acts for one step, so it is added again before each simulate.
      if (c.pushTorque) cube->addTorque(NxVec3(0, 40.0f, 0));
      scene->simulate(kTestStep);
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    if (c.breaks) {
      ASSERT_EQ(breaks.joints.size(), 1u) << c.what;
      // The joint is already released here, so only its address is compared.
      EXPECT_EQ(breaks.joints[0], joint) << c.what;
      EXPECT_GT(breaks.impulses.back(), 0.0f) << c.what;
      EXPECT_EQ(scene->getNbJoints(), 0u) << c.what;  // released on the report's answer
    } else {
      EXPECT_TRUE(breaks.joints.empty()) << c.what;
      ASSERT_EQ(scene->getNbJoints(), 1u) << c.what;
      // Must be released by hand: a joint outlives its actor and would otherwise be counted in the
      // next case.
      scene->releaseJoint(*joint);
    }
    scene->releaseActor(*cube);
  }
}

TEST_F(JointLayerTest, BrokenJointKeptByTheReportStopsHolding) {
  breaks.answer = false;
  NxActor* cube = Cube(0, 5, 0);
  NxD6JointDesc desc = HangFromWorld(cube);
  desc.maxForce = 1.0f;
  NxJoint* joint = scene->createJoint(desc);
  Run(40);
  // One report in 40 steps: a joint that is broken but kept does not report again.
  EXPECT_EQ(breaks.joints.size(), 1u);
  EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
  EXPECT_EQ(scene->getNbJoints(), 1u);
  EXPECT_LT(cube->getGlobalPosition().y, 4.5f);
  // Loading a description makes it hold again.
  joint->setBreakable(1e6f, 1e6f);
  // Built from where the cube is now, so the joint holds it there and does not pull it back up to
  // the first anchor.
  NxD6JointDesc again = HangFromWorld(cube);
  ASSERT_TRUE(joint->isD6Joint()->loadFromDesc(again));
  EXPECT_EQ(joint->getState(), NX_JS_SIMULATING);
}

TEST_F(JointLayerTest, ReleasingAnActorBreaksItsJointsWithoutAReport) {
  NxActor* a = Cube(0, 5, 0);
  NxActor* b = Cube(0, 3, 0);
  NxD6JointDesc desc;
  desc.actor[0] = a;
  desc.actor[1] = b;
  NxJoint* joint = scene->createJoint(desc);
  ASSERT_NE(joint, nullptr);
  Run(2);
  scene->releaseActor(*a);
  Run(5);
  // The joint object survives its actor, broken and with that side null, while the other side
  // still names b. It stays in the scene until released explicitly.
  EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
  NxActor* left[2];
  joint->getActors(&left[0], &left[1]);
  EXPECT_EQ(left[0], nullptr);
  EXPECT_EQ(left[1], b);
  EXPECT_TRUE(breaks.joints.empty());
  scene->releaseJoint(*joint);
  EXPECT_EQ(scene->getNbJoints(), 0u);
}

TEST_F(JointLayerTest, PositionDriveMovesTheChildToItsTargetAndFollowsALiveChange) {
  NxActor* cube = Cube(0, 5, 0);
  cube->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
  // The joint sits at the cube's centre, with x left to the drive and all else locked, so the
  // cube's x position equals the drive target.
  NxD6JointDesc desc;
  desc.actor[1] = cube;
  desc.localAnchor[0] = NxVec3(0, 5, 0);
  desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
  desc.twistMotion = desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
  desc.xDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
  desc.xDrive.spring = 200.0f;
  desc.xDrive.damping = 20.0f;
  desc.drivePosition = NxVec3(1.5f, 0, 0);
  NxJoint* joint = scene->createJoint(desc);
  ASSERT_NE(joint, nullptr);
  Run(240);
  EXPECT_NEAR(cube->getGlobalPosition().x, 1.5f, 0.05f);
  // Changes the target without reloading the description; the saved description must show the new
  // value too.
  joint->isD6Joint()->setDrivePosition(NxVec3(-1.0f, 0, 0));
  Run(240);
  EXPECT_NEAR(cube->getGlobalPosition().x, -1.0f, 0.05f);
  NxD6JointDesc saved;
  joint->isD6Joint()->saveToDesc(saved);
  EXPECT_FLOAT_EQ(saved.drivePosition.x, -1.0f);
}

TEST_F(JointLayerTest, VelocityTwistDriveSpinsTheChild) {
  NxActor* cube = Cube(0, 5, 0);
  cube->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
  NxD6JointDesc desc;
  desc.actor[1] = cube;
  desc.localAnchor[0] = NxVec3(0, 5, 0);
  desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
  desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
  desc.twistDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
  desc.twistDrive.forceLimit = 100.0f;
  desc.driveAngularVelocity = NxVec3(2.0f, 0, 0);
  ASSERT_NE(scene->createJoint(desc), nullptr);
  Run(60);
  // Accepts either direction; the sign is checked in TwistLimitsAndAngularDrivesKeepTheirSign.
  EXPECT_NEAR(std::fabs(cube->getAngularVelocity().x), 2.0f, 0.05f);
  EXPECT_NEAR(cube->getAngularVelocity().y, 0.0f, 0.01f);
}

TEST_F(JointLayerTest, ProjectionPutsAStrayChildBackWithinItsTolerance) {
  // The pass without projection is the control: it shows that one step of solving alone leaves the
  // cube more than 0.5 m off, so the small drift in the other pass comes from projection.
  for (bool project : {false, true}) {
    NxActor* cube = Cube(project ? 5.0f : 0.0f, 5, 0);
    const NxVec3 anchor(cube->getGlobalPosition().x, 5.5f, 0);
    NxD6JointDesc desc = HangFromWorld(cube);
    desc.twistMotion = desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
    desc.projectionMode = project ? NX_JPM_POINT_MINDIST : NX_JPM_NONE;
    desc.projectionDistance = 0.05f;
    ASSERT_NE(scene->createJoint(desc), nullptr);
    // Thrown 2 m away from its anchor, between two steps.
    cube->setGlobalPosition(NxVec3(anchor.x + 2.0f, 5.0f, 0));
    Run(1);
    if (project) {
      // The extra 1e-4 allows for float rounding, as projection may leave the cube right at its
      // tolerance.
      EXPECT_LE(AnchorDrift(cube, anchor), 0.05f + 1e-4f);
    } else {
      EXPECT_GT(AnchorDrift(cube, anchor), 0.5f);
    }
  }
}

}  // namespace
