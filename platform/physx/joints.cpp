/*
 * Implements six-degree-of-freedom joints on top of Bullet's spring constraint. A scene creates a
 * joint from a description; loadFromDesc converts anchors and axes into body frames, builds the
 * constraint and adds it to the Bullet world. StepJoints then reads the constraint's feedback,
 * breaks overloaded joints and projects strayed ones, and queues each break for DeliverJointBreaks
 * to report. Description, constraint and feedback live together in the joint's Impl, and the
 * scene's JointState owns the joints and the fixed body standing in for the world. A constraint
 * must go before its feedback and before the bodies it connects.
 */
#include "platform/physx/joints.h"

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

struct NxJoint::Impl {
  NxD6JointDesc desc;
  btGeneric6DofSpring2Constraint* constraint = nullptr;
  // The constraint holds a pointer to this, so the Impl must outlive the constraint.
  btJointFeedback feedback;
};

struct NxScene::JointState {
  // The world side of joints to the world: Bullet's shared fixed body would
  // keep memory of the SDK's allocator beyond the SDK.
  btRigidBody* world = new btRigidBody(0.0f, nullptr, nullptr);
  std::vector<NxJoint*> joints;
  std::vector<std::pair<NxJoint*, float>> broken;  // with the breaking impulse
};

namespace {

// Bullet's motors take a finite force.
const float kJointForceCap = 1e30f;
// A quarter turn, the largest angle the middle axis can show.
const float kMiddleAxisSpan = 1.5707963f;
// Wider swing 1 limits stop here, short of the middle axis's singularity.
const float kMiddleAxisLimit = 88.0f * 0.017453292f;

btVector3 JointVec(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }

btTransform JointPose(const NxMat34& pose) {
  const float(&m)[3][3] = pose.M.m;
  btMatrix3x3 basis(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
  return btTransform(basis, btVector3(pose.t.x, pose.t.y, pose.t.z));
}

// The second test compares squared sines: the axes must be more than about one millionth of a
// radian away from parallel, whatever their lengths. JointFrame relies on this, since it would
// otherwise normalise a zero vector.
bool JointAxesUsable(const NxVec3& axis, const NxVec3& normal) {
  const btVector3 a = JointVec(axis);
  const btVector3 n = JointVec(normal);
  if (a.length2() < 1e-12f || n.length2() < 1e-12f) return false;
  return a.cross(n).length2() > 1e-12f * a.length2() * n.length2();
}

// The side's frame in its actor space: x the axis, y the normal made
// orthogonal to it.
btTransform JointFrame(const NxVec3& anchor, const NxVec3& axis, const NxVec3& normal) {
  const btVector3 x = JointVec(axis).normalized();
  btVector3 y = JointVec(normal);
  // Removes the part of the normal that lies along the axis. Axis (2,0,0) and normal (1,1,0) give
  // x = (1,0,0) and y = (0,1,0), and the cross product completes a right-handed frame with z =
  // (0,0,1).
  y = (y - x * x.dot(y)).normalized();
  const btVector3 z = x.cross(y);
  btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
  return btTransform(basis, JointVec(anchor));
}

// Euler angles in the x-y-z order the constraint measures.
btVector3 JointEulerXYZ(const NxQuat& q) {
  const btMatrix3x3 m(btQuaternion(q.x, q.y, q.z, q.w));
  // Rounding can push the sine slightly past 1, for which asin would give NaN.
  const float sy = std::max(-1.0f, std::min(1.0f, m[0][2]));
  if (sy < 0.9999999f && sy > -0.9999999f) {
    return btVector3(std::atan2(-m[1][2], m[2][2]), std::asin(sy), std::atan2(-m[0][1], m[0][0]));
  }
  // With the middle angle at a quarter turn the first and third axes line up and only their
  // combination is defined. The whole turn is given to x, and z is set to zero.
  return btVector3(std::atan2(m[2][1], m[1][1]), sy > 0 ? kMiddleAxisSpan : -kMiddleAxisSpan, 0.0f);
}

void SetJointLimit(btGeneric6DofSpring2Constraint& c, int axis, NxD6JointMotion motion, float low, float high,
                   float restitution) {
  if (motion == NX_D6JOINT_MOTION_LOCKED) {
    low = high = 0.0f;
  } else if (motion == NX_D6JOINT_MOTION_FREE) {
    low = 1.0f;  // above high: Bullet's free axis
    high = -1.0f;
  }
  // Equal limits hold the axis fixed, low above high frees it, and a limited motion keeps the
  // range it was passed.
  c.setLimit(axis, low, high);
  c.setBounce(axis, restitution);
}

void SetJointDrive(btGeneric6DofSpring2Constraint& c, int axis, const NxJointDriveDesc& drive, float target,
                   float velocity) {
  const bool driveVelocity = (drive.driveType & NX_D6JOINT_DRIVE_VELOCITY) != 0;
  const bool drivePosition = (drive.driveType & NX_D6JOINT_DRIVE_POSITION) != 0;
  // Velocity and position drives are independent bits: the motor follows the target velocity, the
  // spring pulls towards the target position, and a drive may use both or neither. Values are
  // written even when a part is off, so nothing stays over from an earlier description.
  c.enableMotor(axis, driveVelocity);
  c.setTargetVelocity(axis, velocity);
  c.setMaxMotorForce(axis, std::min(drive.forceLimit, kJointForceCap));
  c.enableSpring(axis, drivePosition);
  c.setStiffness(axis, drive.spring);
  c.setDamping(axis, drive.damping);
  c.setEquilibriumPoint(axis, target);
}

// Rewrites limits and drives on all six axes, which lets RefreshDrives reuse it on a live
// constraint. Axes 0 to 2 are linear and 3 to 5 are twist, swing 1 and swing 2. Negating a range
// also swaps its ends: a twist range of -0.2 to 0.5 goes in as -0.5 to 0.2.
void ApplyJointDescription(btGeneric6DofSpring2Constraint& c, const NxD6JointDesc& d) {
  const NxD6JointMotion linear[3] = {d.xMotion, d.yMotion, d.zMotion};
  for (int i = 0; i < 3; ++i) {
    SetJointLimit(c, i, linear[i], -d.linearLimit.value, d.linearLimit.value, d.linearLimit.restitution);
  }
  // The constraint measures its angles as the turn of the parent frame in
  // the child's, the opposite of the joint's: angular limits and targets go
  // in negated.
  SetJointLimit(c, 3, d.twistMotion, -d.twistLimit.high.value, -d.twistLimit.low.value,
                d.twistLimit.low.restitution);
  // A limit of 2.0 radians becomes about 1.536. The other two angular axes need no such cap,
  // because only the middle angle has the singularity.
  const float swing1 = std::min(d.swing1Limit.value, kMiddleAxisLimit);
  SetJointLimit(c, 4, d.swing1Motion, -swing1, swing1, d.swing1Limit.restitution);
  SetJointLimit(c, 5, d.swing2Motion, -d.swing2Limit.value, d.swing2Limit.value, d.swing2Limit.restitution);

  const NxJointDriveDesc* linearDrives[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
  const float position[3] = {d.drivePosition.x, d.drivePosition.y, d.drivePosition.z};
  const float velocity[3] = {d.driveLinearVelocity.x, d.driveLinearVelocity.y, d.driveLinearVelocity.z};
  for (int i = 0; i < 3; ++i) SetJointDrive(c, i, *linearDrives[i], position[i], velocity[i]);
  const btVector3 angles = JointEulerXYZ(d.driveOrientation);
  const float angular[3] = {d.driveAngularVelocity.x, d.driveAngularVelocity.y, d.driveAngularVelocity.z};
  // The slerp drive turns all three axes; otherwise twist and swing drive
  // their own.
  const bool slerp = d.slerpDrive.driveType != 0;
  for (int i = 0; i < 3; ++i) {
    // Any drive type set on the slerp drive replaces the twist and swing drives entirely; they are
    // not added together.
    const NxJointDriveDesc& drive = slerp ? d.slerpDrive : (i == 0 ? d.twistDrive : d.swingDrive);
    SetJointDrive(c, 3 + i, drive, -angles[i], -angular[i]);
  }
}

// A null actor stands for the world, so a joint can be fixed in space without an actor of its own
// there.
btRigidBody& JointBodyOf(NxActor* actor, btRigidBody& world) { return actor ? *actor->GetBulletBody() : world; }

// The side's frame in Bullet's body space (the centre of mass); a world
// side keeps its world frame.
btTransform JointBodyFrame(NxActor* actor, const btTransform& actorFrame) {
  if (!actor) return actorFrame;
  // Moves the frame from actor space to centre-of-mass space. With an unrotated mass frame at
  // (0,1,0), an anchor at (0,3,0) becomes (0,2,0).
  return JointPose(actor->GetMassLocalPose()).inverse() * actorFrame;
}

}  // namespace

// ---- validity

bool NxD6JointDesc::isValid() const {
  if (!actor[0] && !actor[1]) return false;
  // A null side means the world, so at most one side may be null, and an actor cannot be joined to
  // itself.
  if (actor[0] == actor[1]) return false;
  for (int i = 0; i < 2; ++i) {
    if (actor[i] && !actor[i]->isDynamic()) return false;
    if (!JointAxesUsable(localAxis[i], localNormal[i])) return false;
  }
  if (actor[0] && actor[1] && &actor[0]->getScene() != &actor[1]->getScene()) return false;
  // The negated comparisons refuse NaN as well as zero and negative limits.
  if (!(maxForce > 0.0f) || !(maxTorque > 0.0f)) return false;
  if (linearLimit.value < 0.0f || swing1Limit.value < 0.0f || swing2Limit.value < 0.0f) return false;
  if (twistLimit.low.value > twistLimit.high.value) return false;
  if (projectionDistance < 0.0f || projectionAngle < 0.0f) return false;
  return true;
}

// ---- scene

NxJoint* NxScene::createJoint(const NxD6JointDesc& desc) {
  if (m_simulating) {
    Report(NXE_INVALID_OPERATION, "NxScene::createJoint: the scene is simulating");
    return nullptr;
  }
  if (!desc.isValid()) {
    Report(NXE_INVALID_PARAMETER, "NxScene::createJoint: invalid joint description");
    return nullptr;
  }
  for (NxActor* actor : desc.actor) {
    if (actor && &actor->getScene() != this) {
      Report(NXE_INVALID_PARAMETER, "NxScene::createJoint: an actor of another scene");
      return nullptr;
    }
  }
  // Must exist before loadFromDesc runs, which takes the world body from it. It is made with the
  // first joint, so the other scene calls treat a null m_joints as having no joints.
  if (!m_joints) m_joints = new JointState();
  NxD6Joint* joint = new NxD6Joint();
  joint->m_scene = this;
  joint->m_impl = new NxJoint::Impl();
  // The result needs no check, because the same description passed isValid above.
  joint->loadFromDesc(desc);
  m_joints->joints.push_back(joint);
  return joint;
}

void NxScene::releaseJoint(NxJoint& joint) {
  if (m_simulating) return Report(NXE_INVALID_OPERATION, "NxScene::releaseJoint: the scene is simulating");
  if (!m_joints) return Report(NXE_INVALID_PARAMETER, "NxScene::releaseJoint: not a joint of the scene");
  std::vector<NxJoint*>& joints = m_joints->joints;
  auto found = std::find(joints.begin(), joints.end(), &joint);
  if (found == joints.end()) return Report(NXE_INVALID_PARAMETER, "NxScene::releaseJoint: not a joint of the scene");
  joints.erase(found);
  auto& broken = m_joints->broken;
  // Drops pending break reports too, so that DeliverJointBreaks does not meet a pointer to a
  // deleted joint.
  broken.erase(std::remove_if(broken.begin(), broken.end(), [&joint](const auto& e) { return e.first == &joint; }),
               broken.end());
  delete &joint;
}

uint32_t NxScene::getNbJoints() const { return m_joints ? static_cast<uint32_t>(m_joints->joints.size()) : 0; }

// Judges the load that the solver left in each joint's feedback. Broken joints stay in the list
// and keep their disabled constraint until they are released or loaded again.
void NxScene::StepJoints(float step) {
  if (!m_joints) return;
  for (NxJoint* joint : m_joints->joints) {
    NxJoint::Impl& impl = *joint->m_impl;
    btGeneric6DofSpring2Constraint* c = impl.constraint;
    if (!c || joint->m_state != NX_JS_SIMULATING) continue;
    const NxD6JointDesc& d = impl.desc;
    // The force and torque the joint put on its first dynamic side, the
    // torque taken about the joint's anchor.
    const bool onA = d.actor[0] != nullptr;
    const btRigidBody& body = onA ? c->getRigidBodyA() : c->getRigidBodyB();
    const btVector3 force = onA ? impl.feedback.m_appliedForceBodyA : impl.feedback.m_appliedForceBodyB;
    const btVector3 torqueAtCentre = onA ? impl.feedback.m_appliedTorqueBodyA : impl.feedback.m_appliedTorqueBodyB;
    const btVector3 anchor = (onA ? c->getCalculatedTransformA() : c->getCalculatedTransformB()).getOrigin();
    // Bullet gives the torque about the centre of mass. Subtracting the lever arm crossed with the
    // force leaves the torque about the anchor, so a pure pull at a distant anchor does not count
    // as twisting.
    const btVector3 torque = torqueAtCentre - (anchor - body.getCenterOfMassPosition()).cross(force);
    // Cleared once read, so that a step in which the solver writes nothing new does not judge the
    // old load again.
    impl.feedback = btJointFeedback();
    const float forceSize = force.length();
    const float torqueSize = torque.length();
    if (forceSize > d.maxForce || torqueSize > d.maxTorque) {
      joint->m_state = NX_JS_BROKEN;
      c->setEnabled(false);
      // Only queued here: a user callback could release joints and so change the list this loop is
      // walking. The reported value is the larger magnitude times the step, so a force of 50 with
      // a smaller torque over 0.02 gives 1.0.
      m_joints->broken.push_back({joint, std::max(forceSize, torqueSize) * step});
      continue;
    }
    if (d.projectionMode == NX_JPM_POINT_MINDIST) static_cast<NxD6Joint*>(joint)->Project();
  }
}

void NxScene::DeliverJointBreaks() {
  if (!m_joints || m_joints->broken.empty()) return;
  std::vector<std::pair<NxJoint*, float>> broken;
  // Taking the queue out first keeps this loop valid, since releaseJoint erases entries from
  // m_joints->broken. A true result from onJointBreak asks for the joint to be released.
  broken.swap(m_joints->broken);
  NxUserNotify* notify = m_desc.userNotify;
  for (const auto& entry : broken) {
    // A joint released by an earlier report has left the list.
    const std::vector<NxJoint*>& joints = m_joints->joints;
    if (std::find(joints.begin(), joints.end(), entry.first) == joints.end()) continue;
    if (notify && notify->onJointBreak(entry.second, *entry.first)) releaseJoint(*entry.first);
  }
}

// Detaches the joints from the actor without deleting them. The constraint goes first because it
// refers to the actor's body; clearing the side then keeps later calls such as RefreshDrives from
// reaching the actor. No break is queued, so the user gets no report for it.
void NxScene::BreakJointsOf(NxActor& actor) {
  if (!m_joints) return;
  for (NxJoint* joint : m_joints->joints) {
    NxJoint::Impl& impl = *joint->m_impl;
    if (impl.desc.actor[0] != &actor && impl.desc.actor[1] != &actor) continue;
    joint->DropConstraint();
    for (NxActor*& side : impl.desc.actor) {
      if (side == &actor) side = nullptr;
    }
    joint->m_state = NX_JS_BROKEN;
  }
}

void NxScene::ReleaseJointState() {
  if (!m_joints) return;
  while (!m_joints->joints.empty()) {
    NxJoint* joint = m_joints->joints.back();
    m_joints->joints.pop_back();
    delete joint;
  }
  // The world body goes after the joints, because their constraints may still refer to it while
  // they are being removed.
  delete m_joints->world;
  delete m_joints;
  m_joints = nullptr;
}

btRigidBody& NxScene::JointWorldBody() { return *m_joints->world; }

// ---- joint

NxJoint::~NxJoint() {
  // Needs m_impl and the scene's Bullet world, so both must still exist when a joint is deleted.
  DropConstraint();
  delete m_impl;
}

void NxJoint::DropConstraint() {
  if (!m_impl->constraint) return;
  m_scene->GetBulletWorld()->removeConstraint(m_impl->constraint);
  delete m_impl->constraint;
  m_impl->constraint = nullptr;
}

void NxJoint::getActors(NxActor** actor0, NxActor** actor1) const {
  if (actor0) *actor0 = m_impl->desc.actor[0];
  if (actor1) *actor1 = m_impl->desc.actor[1];
}

// Changes only the stored limits; StepJoints compares against them directly, so the constraint
// need not be touched.
void NxJoint::setBreakable(float maxForce, float maxTorque) {
  if (!(maxForce > 0.0f) || !(maxTorque > 0.0f)) {
    return m_scene->getPhysicsSDK().Report(NXE_INVALID_PARAMETER, "NxJoint::setBreakable: limits must be positive",
                                           __FILE__, __LINE__);
  }
  m_impl->desc.maxForce = maxForce;
  m_impl->desc.maxTorque = maxTorque;
}

void NxJoint::getBreakable(float& maxForce, float& maxTorque) const {
  maxForce = m_impl->desc.maxForce;
  maxTorque = m_impl->desc.maxTorque;
}

NxD6Joint* NxJoint::isD6Joint() { return static_cast<NxD6Joint*>(this); }

void NxD6Joint::setDrivePosition(const NxVec3& position) {
  m_impl->desc.drivePosition = position;
  RefreshDrives();
}

void NxD6Joint::setDriveOrientation(const NxQuat& orientation) {
  m_impl->desc.driveOrientation = orientation;
  RefreshDrives();
}

void NxD6Joint::setDriveLinearVelocity(const NxVec3& velocity) {
  m_impl->desc.driveLinearVelocity = velocity;
  RefreshDrives();
}

void NxD6Joint::setDriveAngularVelocity(const NxVec3& velocity) {
  m_impl->desc.driveAngularVelocity = velocity;
  RefreshDrives();
}

// A new drive target wakes the joint's actors so that they follow it.
void NxD6Joint::RefreshDrives() {
  // Without a constraint the new target is still kept in the description, but there is nothing to
  // drive.
  if (!m_impl->constraint) return;
  ApplyJointDescription(*m_impl->constraint, m_impl->desc);
  for (NxActor* actor : m_impl->desc.actor) {
    if (actor) actor->wakeUp();
  }
}

void NxD6Joint::saveToDesc(NxD6JointDesc& desc) const { desc = m_impl->desc; }

// Replaces the whole joint: the old constraint is dropped and a new one built, so this also brings
// a broken joint back to the simulating state. An invalid description is refused before anything
// changes.
bool NxD6Joint::loadFromDesc(const NxD6JointDesc& desc) {
  if (!desc.isValid()) {
    m_scene->getPhysicsSDK().Report(NXE_INVALID_PARAMETER, "NxD6Joint::loadFromDesc: invalid joint description",
                                    __FILE__, __LINE__);
    return false;
  }
  DropConstraint();
  m_impl->desc = desc;
  userData = desc.userData;
  NxActor* a0 = desc.actor[0];
  NxActor* a1 = desc.actor[1];
  const btTransform frameA = JointBodyFrame(a0, JointFrame(desc.localAnchor[0], desc.localAxis[0], desc.localNormal[0]));
  const btTransform frameB = JointBodyFrame(a1, JointFrame(desc.localAnchor[1], desc.localAxis[1], desc.localNormal[1]));
  btRigidBody& world = m_scene->JointWorldBody();
  auto* c = new btGeneric6DofSpring2Constraint(JointBodyOf(a0, world), JointBodyOf(a1, world), frameA, frameB, RO_XYZ);
  c->setJointFeedback(&m_impl->feedback);
  c->enableFeedback(true);
  ApplyJointDescription(*c, desc);
  m_impl->constraint = c;
  m_impl->feedback = btJointFeedback();
  // Bullet's flag means the reverse of the joint's: true turns off collision between the two
  // linked bodies, which is the case unless NX_JF_COLLISION_ENABLED is set.
  m_scene->GetBulletWorld()->addConstraint(c, (desc.jointFlags & NX_JF_COLLISION_ENABLED) == 0);
  for (NxActor* actor : desc.actor) {
    if (actor) actor->wakeUp();
  }
  m_state = NX_JS_SIMULATING;
  return true;
}

// Point projection: a child that strayed beyond the tolerance from its
// locked place is put back (position, and orientation when all three
// rotations are locked).
void NxD6Joint::Project() {
  btGeneric6DofSpring2Constraint* c = m_impl->constraint;
  const NxD6JointDesc& d = m_impl->desc;
  // Only the second side is ever moved, so a joint whose second side is the world is not
  // projected.
  if (!c || !d.actor[1]) return;
  btRigidBody& child = c->getRigidBodyB();
  // Refreshes the frames from the current body poses; the ones left in the constraint may predate
  // the last movement.
  c->calculateTransforms();
  const btTransform worldA = c->getCalculatedTransformA();
  const btTransform worldB = c->getCalculatedTransformB();
  btTransform childPose = child.getWorldTransform();
  bool moved = false;
  const bool linearLocked = d.xMotion == NX_D6JOINT_MOTION_LOCKED && d.yMotion == NX_D6JOINT_MOTION_LOCKED &&
                            d.zMotion == NX_D6JOINT_MOTION_LOCKED;
  const bool angularLocked = d.twistMotion == NX_D6JOINT_MOTION_LOCKED &&
                             d.swing1Motion == NX_D6JOINT_MOTION_LOCKED && d.swing2Motion == NX_D6JOINT_MOTION_LOCKED;
  if (angularLocked) {
    // The world-space turn that takes the child's frame onto the parent's. The tolerance is
    // compared with the shorter way round, in radians.
    const btQuaternion error = worldA.getRotation() * worldB.getRotation().inverse();
    if (error.getAngleShortestPath() > d.projectionAngle) {
      // Turn the child about its frame origin so both frames agree.
      const btTransform turn(error, btVector3(0, 0, 0));
      const btVector3 origin = worldB.getOrigin();
      childPose.setOrigin(origin + turn.getBasis() * (childPose.getOrigin() - origin));
      childPose.setBasis(turn.getBasis() * childPose.getBasis());
      moved = true;
    }
  }
  if (linearLocked) {
    // Computed from childPose rather than worldB, so that it includes any turn made above. With
    // the parent anchor at the origin, this one at (0.3,0,0) and a tolerance of 0.1, the child
    // moves by (-0.3,0,0), the full error and not just the excess.
    const btVector3 anchorB = childPose * c->getFrameOffsetB().getOrigin();
    const btVector3 error = worldA.getOrigin() - anchorB;
    if (error.length() > d.projectionDistance) {
      childPose.setOrigin(childPose.getOrigin() + error);
      moved = true;
    }
  }
  if (moved) {
    child.setWorldTransform(childPose);
    // Also sets the interpolation pose and the world inertia, which would otherwise still belong
    // to the old pose. The body's velocities are left as they are.
    child.setCenterOfMassTransform(childPose);
  }
}
