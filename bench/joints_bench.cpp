// A 15-body ragdoll chain (boxes joined by six-degree joints: locked
// positions, limited twist and swings) dropped on a floor for 600 steps of
// 1/60 s: through our layer's joints against the same chain of Bullet's
// 6-DOF spring constraints called directly. The layer also compares each
// joint's force and torque with its breaking limits after every step.
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <vector>

#include "bench/ratio.h"
#include "bench/support/physicsbench.h"
#include "platform/physx/joints.h"
#include "tests/support/physxplainhost.h"

namespace {

// Both chains read these constants, so a change here alters the two sides alike. 600 steps of 1/60
// s make 10 simulated seconds.
const int kRagdollBodies = 15;
const int kRagdollSteps = 600;
const float kRagdollStep = 1.0f / 60.0f;
const float kLinkHalf = 0.2f;  // half the box's length along the chain (x)
const float kTwist = 0.5f;
const float kSwing1 = 0.7f;
// Limits are in radians: 2.0 is about 114.6 degrees.
const float kSwing2 = 2.0f;  // beyond 90 degrees

// Centres lie one full box length apart, so neighbours start face to face: link 1 at x = 0.4, link
// 14 at 5.6.
float LinkX(int i) { return static_cast<float>(i) * 2.0f * kLinkHalf; }

// Building the scene and releasing the SDK happen with the timer paused. The allocator and output
// sit outside the loop because every SDK made in it is given their addresses.
void LayerRagdoll(benchmark::State& state) {
  MallocAllocator allocator;
  SilentOutput output;
  float checksum = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    NxScene* scene = CreateLayerBenchScene(*sdk, kRagdollStep);
    AddLayerBenchFloor(scene);
    NxBoxShapeDesc linkShape;
    linkShape.dimensions = NxVec3(kLinkHalf, 0.1f, 0.1f);
    NxBodyDesc body;
    NxActorDesc linkDesc;
    // The descriptor stores pointers to the shape and body descriptors, so both must stay alive
    // until the last createActor call.
    linkDesc.shapes.push_back(&linkShape);
    linkDesc.body = &body;
    linkDesc.density = 10.0f;
    std::vector<NxActor*> links;
    for (int i = 0; i < kRagdollBodies; ++i) {
      linkDesc.globalPose.t = NxVec3(LinkX(i), 3.0f, 0);
      links.push_back(scene->createActor(linkDesc));
    }
    NxD6JointDesc joint;
    joint.xMotion = joint.yMotion = joint.zMotion = NX_D6JOINT_MOTION_LOCKED;
    joint.twistMotion = joint.swing1Motion = joint.swing2Motion = NX_D6JOINT_MOTION_LIMITED;
    // Twist takes a signed pair of limits, while each swing takes one value for both directions;
    // the Bullet chain spells out the same ranges as minus and plus.
    joint.twistLimit.low.value = -kTwist;
    joint.twistLimit.high.value = kTwist;
    joint.swing1Limit.value = kSwing1;
    joint.swing2Limit.value = kSwing2;
    joint.maxForce = 1e6f;
    joint.maxTorque = 1e6f;
    // The anchors meet on the shared face: for links 0 and 1, 0 + 0.2 and 0.4 - 0.2 both give x =
    // 0.2.
    joint.localAnchor[0] = NxVec3(kLinkHalf, 0, 0);
    joint.localAnchor[1] = NxVec3(-kLinkHalf, 0, 0);
    // Starting at 1 pairs each link with the one before it, giving 14 joints for 15 bodies.
    for (int i = 1; i < kRagdollBodies; ++i) {
      joint.actor[0] = links[static_cast<size_t>(i - 1)];
      joint.actor[1] = links[static_cast<size_t>(i)];
      scene->createJoint(joint);
    }
    state.ResumeTiming();
    checksum += StepLayerBenchScene(scene, kRagdollSteps, kRagdollStep);
    state.PauseTiming();
    NxReleasePhysicsSDK(sdk);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
}

void BulletRagdoll(benchmark::State& state) {
  float checksum = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    BulletBenchWorld bullet;
    btDiscreteDynamicsWorld& world = bullet.world;
    btBoxShape linkShape(btVector3(kLinkHalf, 0.1f, 0.1f));
    // Density times the volume from half extents: 10 * 8 * 0.2 * 0.1 * 0.1 = 0.16, matching the
    // layer's density of 10.
    const float mass = 10.0f * 8.0f * kLinkHalf * 0.1f * 0.1f;
    btVector3 inertia;
    linkShape.calculateLocalInertia(mass, inertia);
    std::vector<btRigidBody*> links;
    for (int i = 0; i < kRagdollBodies; ++i) {
      btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &linkShape, inertia);
      info.m_startWorldTransform.setOrigin(btVector3(LinkX(i), 3.0f, 0));
      // Bullet's default angular damping is zero, so it has to be set here.
      info.m_angularDamping = 0.05f;
      btRigidBody* link = new btRigidBody(info);
      world.addRigidBody(link);
      links.push_back(link);
    }
    std::vector<btGeneric6DofSpring2Constraint*> joints;
    const btTransform frameA(btQuaternion::getIdentity(), btVector3(kLinkHalf, 0, 0));
    const btTransform frameB(btQuaternion::getIdentity(), btVector3(-kLinkHalf, 0, 0));
    for (int i = 1; i < kRagdollBodies; ++i) {
      // RO_XYZ makes Y the middle axis, whose angle Bullet keeps within 90 degrees either way. The
      // 0.7 swing fits there; the 2.0 swing needs Z.
      auto* c = new btGeneric6DofSpring2Constraint(*links[static_cast<size_t>(i - 1)], *links[static_cast<size_t>(i)],
                                                   frameA, frameB, RO_XYZ);
      // Equal lower and upper limits lock an axis; a lower limit above the upper would free it.
      c->setLinearLowerLimit(btVector3(0, 0, 0));
      c->setLinearUpperLimit(btVector3(0, 0, 0));
      c->setAngularLowerLimit(btVector3(-kTwist, -kSwing1, -kSwing2));
      c->setAngularUpperLimit(btVector3(kTwist, kSwing1, kSwing2));
      // True turns off collision between the two linked bodies, whose boxes touch at the joint.
      world.addConstraint(c, true);
      joints.push_back(c);
    }
    state.ResumeTiming();
    checksum += bullet.Step(links, kRagdollSteps, kRagdollStep);
    state.PauseTiming();
    // The world doesn't own constraints or bodies. Constraints go first because they hold
    // references to the bodies.
    for (btGeneric6DofSpring2Constraint* c : joints) {
      world.removeConstraint(c);
      delete c;
    }
    for (btRigidBody* link : links) {
      world.removeRigidBody(link);
      delete link;
    }
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
}

}  // namespace

BENCHMARK(LayerRagdoll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BulletRagdoll)->Unit(benchmark::kMillisecond)->Iterations(1);

// Iterations(1) appends "/iterations:1" to the registered names, so these strings must change with
// that count.
BENCH_RATIO_MAIN({"LayerRagdoll/iterations:1", "BulletRagdoll/iterations:1"})
