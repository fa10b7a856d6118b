/*
 * Keeps the settings of a joint between two actors and turns them into a PhysX joint in the rigid
 * scene. A setter stores its value first. Structural settings then go through ApplyDescription,
 * where BuildDescription translates them and CreateJoint replaces the live joint, while motor
 * targets and powers are written into the live joint in place. Deferred updates or an inactive
 * physics system leave only the stored values, which a later ApplyDescription picks up. All joints
 * are chained in one global list, and the runtime's break report finds its way back to the joint
 * through the userData pointer.
 */
#include "kernel/collision/physx/physx_joint.h"

#include <algorithm>
#include <cfloat>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"

namespace Physics {

// Both type pointers stay null until RegisterJointTypes fills them, and UnregisterJointTypes
// clears them again. The casts below answer null in the meantime.
EntityType* Joint::s_type = nullptr;
EntityType* D6Joint::s_type = nullptr;

namespace {

// Every joint, so that their runtime joints can be forgotten when the rigid
// scene goes (main thread only).
Joint* g_liveJoints = nullptr;

// One shared instance without data of its own; GetUserReport hands it out by reference.
UserReport g_userReport;

// A zero quaternion stays zero instead of becoming NaNs.
Quat NormalizedJointOrient(const Quat& q) { return q.LengthSquared() > 0.0f ? q.GetNormalized() : q; }

// Null when there is no physics system, so CreateJoint must test the result before it creates
// anything.
NxScene* JointRigidScene() {
  PhysicsSystem* system = PhysicsSystem::Get();
  return system ? system->GetScene(kRigidScene) : nullptr;
}

// The side's live actor when it may take part in a joint: present and not
// static.
NxActor* JointSideActor(Actor* actor) {
  // A null result makes this side the world. Static actors count as the world too, which is why
  // CreateJoint works out a world frame for them.
  if (!actor || actor->GetMovementType() == MOVEMENT_TYPE_STATIC) return nullptr;
  NxActor* physx = actor->GetPhysXActor();
  return physx && physx->isDynamic() ? physx : nullptr;
}

// Row 0 of the frame is the joint's X axis, around which it twists, and row 1 is the normal. The
// runtime derives the third axis from these two, so row 2 is not passed.
void SetJointSideFrame(NxD6JointDesc& desc, int side, const Matrix44& frame) {
  desc.localAnchor[side] = ToNx(frame.GetTranslation());
  desc.localAxis[side] = ToNx(frame.GetRow(0));
  desc.localNormal[side] = ToNx(frame.GetRow(1));
}

// Any value other than locked or free ends up as limited, so an unexpected number such as 7 gives
// a limited axis.
NxD6JointMotion JointMotionOf(int32_t property) {
  if (property == MOTION_LOCKED) return NX_D6JOINT_MOTION_LOCKED;
  if (property == MOTION_FREE) return NX_D6JOINT_MOTION_FREE;
  return NX_D6JOINT_MOTION_LIMITED;
}

// Only the value is scaled: a swing limit of 90 degrees becomes 90 * 0.017453292 = 1.5708 radians,
// while a linear limit comes with scale 1. Restitution, spring and damping pass through as they
// are.
NxJointLimitSoftDesc JointSoftLimit(const JointLimit& limit, float scale) {
  NxJointLimitSoftDesc soft;
  soft.value = limit.value * scale;
  soft.restitution = limit.restitution;
  soft.spring = limit.spring;
  soft.damping = limit.damping;
  return soft;
}

// In a position drive the motor power acts as the spring's stiffness, and no damping is added.
NxJointDriveDesc JointPositionDrive(float spring) {
  NxJointDriveDesc drive;
  drive.driveType = NX_D6JOINT_DRIVE_POSITION;
  drive.spring = spring;
  drive.damping = 0.0f;
  return drive;
}

// In a velocity drive the same motor power acts as the highest force the motor may use, so a power
// of 50 means something different here than in a position drive.
NxJointDriveDesc JointVelocityDrive(float forceLimit) {
  NxJointDriveDesc drive;
  drive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
  drive.forceLimit = forceLimit;
  return drive;
}

// The upper bound is applied first and the lower one last. The argument order also turns a NaN
// into high, because std::min returns its first argument when the comparison fails.
float ClampJointValue(float value, float low, float high) { return std::max(low, std::min(high, value)); }

}  // namespace

// ---------------------------------------------------------------- Joint

Joint::Joint(EntityType* type)
    : Entity(type),
      m_enableJointMotors(false),
      m_jointProjection(false),
      m_jointProjectionDist(0.02f),
      m_jointProjectionAngle(0.0174533f),
      m_breakable(false),
      m_maxForceBeforeBreak(500.0f),
      m_maxTorqueBeforeBreak(500.0f),
      m_actorCollisionEnabled(false),
      m_enabled(false),
      m_parentSpacePos(0, 0, 0),
      m_childSpacePos(0, 0, 0),
      m_parentIndex(-1),
      m_childIndex(-1),
      m_physxJoint(nullptr) {
  // A new joint is disabled and has no runtime joint yet, but it joins the list at once so that
  // ForgetAllPhysXJoints can reach it whenever one is made.
  LinkJoint();
}

// The bodies drop their pointers to this joint first, then the runtime joint goes. Leaving the
// list comes last, so the joint can be found there for as long as it may hold a runtime pointer.
Joint::~Joint() {
  SetParentActor(nullptr);
  SetChildActor(nullptr);
  ReleaseJoint();
  UnlinkJoint();
}

// Inserts at the head. m_previousLive is already null from its initializer, which is what marks
// the head.
void Joint::LinkJoint() {
  m_nextLive = g_liveJoints;
  if (g_liveJoints) g_liveJoints->m_previousLive = this;
  g_liveJoints = this;
}

// Each neighbour is joined to the other. The head has no previous joint, so the list's start has
// to move on separately.
void Joint::UnlinkJoint() {
  if (m_previousLive) m_previousLive->m_nextLive = m_nextLive;
  if (m_nextLive) m_nextLive->m_previousLive = m_previousLive;
  if (g_liveJoints == this) g_liveJoints = m_nextLive;
  m_nextLive = m_previousLive = nullptr;
}

// Writes the pointers directly and releases nothing, since the scene takes its joints with it. A
// pointer left behind would make a later ReleaseJoint call into a destroyed joint.
void Joint::ForgetAllPhysXJoints() {
  for (Joint* joint = g_liveJoints; joint; joint = joint->m_nextLive) joint->m_physxJoint = nullptr;
}

void Joint::CollectSavedPropertyIds(vec<int32_t>& out) const {
  Entity::CollectSavedPropertyIds(out);
  static const char* const kRecomputed[] = {"parentspacepos", "parentspaceorient"};
  for (const char* name : kRecomputed) {
    const int32_t id = GetPropertyId(name);
    // Runs downwards so that erasing an entry shifts only entries that were already tested.
    for (int i = out.Count() - 1; i >= 0; --i) {
      if (out[i] == id) out.Erase(i);
    }
  }
}

// The base type has no runtime form, so its setters merely store. D6Joint overrides this, and the
// setters below reach that version through the virtual call.
void Joint::ApplyDescription() {}

void Joint::SetEnableJointMotors(bool on) {
  m_enableJointMotors = on;
  ApplyDescription();
}

// Breaking is switched by building the joint anew: CreateJoint fills in the force and torque
// limits only when the flag is set, and otherwise leaves the description's defaults.
void Joint::SetIsBreakable(bool on) {
  m_breakable = on;
  ApplyDescription();
}

// Goes straight to the live joint without a rebuild. setBreakable takes both limits together, so
// the stored torque is sent along. For an unbreakable joint the value waits until CreateJoint
// needs it.
void Joint::SetMaxForce(float force) {
  m_maxForceBeforeBreak = force;
  if (NxJoint* joint = GetPhysXJoint(); joint && m_breakable) {
    joint->setBreakable(m_maxForceBeforeBreak, m_maxTorqueBeforeBreak);
  }
}

void Joint::SetMaxTorque(float torque) {
  m_maxTorqueBeforeBreak = torque;
  if (NxJoint* joint = GetPhysXJoint(); joint && m_breakable) {
    joint->setBreakable(m_maxForceBeforeBreak, m_maxTorqueBeforeBreak);
  }
}

void Joint::SetCollisionEnabled(bool on) {
  m_actorCollisionEnabled = on;
  ApplyDescription();
}

void Joint::SetUseJointProjection(bool on) {
  m_jointProjection = on;
  ApplyDescription();
}

void Joint::SetJointProjectionDist(float distance) {
  m_jointProjectionDist = distance;
  ApplyDescription();
}

// The angle is in radians, unlike the limits, and reaches the description unconverted. The default
// of 0.0174533 is about one degree.
void Joint::SetJointProjectionAngle(float angle) {
  m_jointProjectionAngle = angle;
  ApplyDescription();
}

// Stores the frame only, as do the other frame setters; the live joint keeps its old frame until
// ApplyDescription runs again.
void Joint::SetParentSpaceOrient(const Quat& orientation) { m_parentSpaceOrient = NormalizedJointOrient(orientation); }

void Joint::SetChildSpaceOrient(const Quat& orientation) { m_childSpaceOrient = NormalizedJointOrient(orientation); }

// Enabling and disabling share one path: CreateJoint releases the old joint first and stops there
// when m_enabled is false.
void Joint::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  ApplyDescription();
}

Actor* Joint::GetParentActor() const { return CastToActor(m_parentActor.Get()); }
Actor* Joint::GetChildActor() const { return CastToActor(m_childActor.Get()); }

// Removal comes before adding, so that setting the same body again leaves the joint attached; the
// other way round it would end up detached. Actors that are not rigid bodies are only referenced.
// The runtime joint is not rebuilt here, so the caller has to apply the description afterwards.
void Joint::SetParentActor(Actor* actor) {
  if (RigidBody* previous = CastToRigidBody(m_parentActor.Get())) previous->RemoveAttachedJoint(this);
  if (RigidBody* next = CastToRigidBody(actor)) next->AddAttachedJoint(this);
  m_parentActor.Set(actor);
}

void Joint::SetChildActor(Actor* actor) {
  if (RigidBody* previous = CastToRigidBody(m_childActor.Get())) previous->RemoveAttachedJoint(this);
  if (RigidBody* next = CastToRigidBody(actor)) next->AddAttachedJoint(this);
  m_childActor.Set(actor);
}

// Matrices act on row vectors, so the local frame stands on the left and the actor's world matrix
// on the right.
Matrix44 Joint::GetChildWorldMatrix() const {
  const Matrix44 frame = MatrixFromPosAndOrient(m_childSpacePos, m_childSpaceOrient);
  const Actor* child = GetChildActor();
  return child ? frame * child->GetWorldMatrix() : frame;
}

// The reverse of going from actor space to the world: with an unrotated parent at (5, 0, 0), a
// world frame at (6, 0, 0) is stored as (1, 0, 0). Without a parent the world frame itself is
// stored.
void Joint::SetParentFrameFromWorld(const Matrix44& world) {
  const Actor* parent = GetParentActor();
  const Matrix44 local = parent ? world * parent->GetWorldMatrix().GetInverse() : world;
  m_parentSpacePos = local.GetTranslation();
  m_parentSpaceOrient = NormalizedJointOrient(Quat::FromMatrix(local));
}

void Joint::SetChildFrameFromWorld(const Matrix44& world) {
  const Actor* child = GetChildActor();
  const Matrix44 local = child ? world * child->GetWorldMatrix().GetInverse() : world;
  m_childSpacePos = local.GetTranslation();
  m_childSpaceOrient = NormalizedJointOrient(Quat::FromMatrix(local));
}

// More than a plain getter, since it has the system take the running results first. Other methods
// should read the pointer through here and not from the field.
NxJoint* Joint::GetPhysXJoint() const {
  // The break report of a step in flight writes the pointer on the job's
  // thread: it is read only once that step is taken.
  if (PhysicsSystem* system = PhysicsSystem::Get()) system->TakeRunningResults(kRigidScene);
  return m_physxJoint;
}

// The pointer is fetched once no step runs and may be null by then if the joint broke in that
// step. It is cleared before the release, and the joint itself names the scene that must release
// it.
void Joint::ReleaseJoint() {
  NxJoint* joint = GetPhysXJoint();
  if (!joint) return;
  m_physxJoint = nullptr;
  joint->getScene().releaseJoint(*joint);
}

// Expects a description with motions, limits and drives already set. The old joint is released
// before any early return, so a disabled joint or one with no usable actor ends up without a
// runtime joint.
void Joint::CreateJoint(NxD6JointDesc& desc) {
  ReleaseJoint();
  if (!m_enabled) return;
  Actor* parent = GetParentActor();
  Actor* child = GetChildActor();
  desc.actor[0] = JointSideActor(parent);
  desc.actor[1] = JointSideActor(child);
  // The runtime needs at least one dynamic actor. Past this point at most one side is the world.
  if (!desc.actor[0] && !desc.actor[1]) return;

  // Both frames start out in the space of their own actor; a side with a live dynamic actor keeps
  // that frame unchanged.
  Matrix44 parentFrame = MatrixFromPosAndOrient(m_parentSpacePos, m_parentSpaceOrient);
  Matrix44 childFrame = MatrixFromPosAndOrient(m_childSpacePos, m_childSpaceOrient);
  // A side to the world takes the other side's present frame in the world.
  if (!desc.actor[0]) parentFrame = child ? childFrame * child->GetWorldMatrix() : childFrame;
  // Mirrors the line above for the child. For example, a parent at (5, 0, 0) without rotation and
  // a parent anchor of (1, 0, 0) give a world anchor of (6, 0, 0), so the joint starts with both
  // anchors in the same place.
  if (!desc.actor[1]) childFrame = parent ? parentFrame * parent->GetWorldMatrix() : parentFrame;
  SetJointSideFrame(desc, 0, parentFrame);
  SetJointSideFrame(desc, 1, childFrame);

  // The break report gets back to this object through userData, so a joint must release its
  // runtime joint before it is destroyed.
  desc.userData = this;
  if (m_breakable) {
    desc.maxForce = m_maxForceBeforeBreak;
    desc.maxTorque = m_maxTorqueBeforeBreak;
  }
  if (m_actorCollisionEnabled) desc.jointFlags |= NX_JF_COLLISION_ENABLED;
  NxScene* scene = JointRigidScene();
  m_physxJoint = scene ? scene->createJoint(desc) : nullptr;
}

// ---------------------------------------------------------------- D6Joint

D6Joint::D6Joint(EntityType* type)
    : Joint(type),
      m_jointType(JOINT_D6),
      m_twistMotion(MOTION_LIMITED),
      m_swing1Motion(MOTION_LIMITED),
      m_swing2Motion(MOTION_LIMITED),
      m_linearMotion{MOTION_LOCKED, MOTION_LOCKED, MOTION_LOCKED},
      m_movementMotorType(MOTOR_VELOCITY),
      m_movementMotorTargetPos(0, 0, 0),
      m_movementMotorTargetVelocity(0, 0, 0),
      m_motorPower{0.0f, 0.0f, 0.0f},
      m_twistMotorType(MOTOR_VELOCITY),
      m_twistMotorPower(0.0f),
      m_twistMotorTargetSpeed(0.0f),
      m_orientMotorPower(0.0f) {}

// Nothing to release here: the base destructor drops the runtime joint.
D6Joint::~D6Joint() {}

// Reads only the stored settings and touches no live joint. Actors, frames and breaking are added
// later by CreateJoint.
NxD6JointDesc D6Joint::BuildDescription() const {
  NxD6JointDesc desc;
  desc.jointFlags = NX_JF_VISUALIZATION;
  if (m_jointProjection) {
    desc.projectionMode = NX_JPM_POINT_MINDIST;
    desc.projectionDistance = m_jointProjectionDist;
    desc.projectionAngle = m_jointProjectionAngle;
  }
  // A hinge may only twist and a fixed joint may not move at all. The stored motions are
  // overridden here but not changed, so going back to the D6 type brings them back.
  const bool hingeOrFixed = m_jointType == JOINT_HINGE || m_jointType == JOINT_FIXED;
  NxD6JointMotion* linear[3] = {&desc.xMotion, &desc.yMotion, &desc.zMotion};
  for (int axis = 0; axis < 3; ++axis) {
    *linear[axis] = hingeOrFixed ? NX_D6JOINT_MOTION_LOCKED : JointMotionOf(m_linearMotion[axis]);
  }
  desc.swing1Motion = hingeOrFixed ? NX_D6JOINT_MOTION_LOCKED : JointMotionOf(m_swing1Motion);
  desc.swing2Motion = hingeOrFixed ? NX_D6JOINT_MOTION_LOCKED : JointMotionOf(m_swing2Motion);
  desc.twistMotion = m_jointType == JOINT_FIXED ? NX_D6JOINT_MOTION_LOCKED : JointMotionOf(m_twistMotion);

  // The three axes share a single linear limit, so it is written if at least one of them is
  // limited, and writing it again gives the same result.
  for (NxD6JointMotion* motion : linear) {
    if (*motion == NX_D6JOINT_MOTION_LIMITED) desc.linearLimit = JointSoftLimit(m_limits[LIMIT_LINEAR], 1.0f);
  }
  if (desc.swing1Motion == NX_D6JOINT_MOTION_LIMITED) {
    desc.swing1Limit = JointSoftLimit(m_limits[LIMIT_SWING1], kJointDegreesToRadians);
  }
  if (desc.swing2Motion == NX_D6JOINT_MOTION_LIMITED) {
    desc.swing2Limit = JointSoftLimit(m_limits[LIMIT_SWING2], kJointDegreesToRadians);
  }
  // Twist has separate low and high ends, for example -45 and 45 degrees become about -0.785 and
  // 0.785 radians. SetLimitValue keeps low from exceeding high.
  if (desc.twistMotion == NX_D6JOINT_MOTION_LIMITED) {
    desc.twistLimit.low = JointSoftLimit(m_limits[LIMIT_LOW_TWIST], kJointDegreesToRadians);
    desc.twistLimit.high = JointSoftLimit(m_limits[LIMIT_HIGH_TWIST], kJointDegreesToRadians);
  }
  if (m_enableJointMotors) WriteDrives(desc);
  return desc;
}

// Drive targets are the child frame relative to the parent's, the opposite
// of the engine's motor targets: positions and speeds negated, the
// orientation conjugated.
void D6Joint::WriteDrives(NxD6JointDesc& desc) const {
  NxJointDriveDesc* drives[3] = {&desc.xDrive, &desc.yDrive, &desc.zDrive};
  if (m_movementMotorType == MOTOR_VELOCITY) {
    desc.driveLinearVelocity = ToNx(-m_movementMotorTargetVelocity);
    for (int axis = 0; axis < 3; ++axis) {
      // An axis without power keeps the description's default drive. That is why RefreshLiveDrives
      // must reset the drives before it calls this.
      if (m_motorPower[axis] > 0.0f) *drives[axis] = JointVelocityDrive(m_motorPower[axis]);
    }
  } else if (m_movementMotorType == MOTOR_POSITION) {
    desc.drivePosition = ToNx(-m_movementMotorTargetPos);
    for (int axis = 0; axis < 3; ++axis) {
      if (m_motorPower[axis] > 0.0f) *drives[axis] = JointPositionDrive(m_motorPower[axis]);
    }
  }
  desc.driveAngularVelocity = NxVec3(-m_twistMotorTargetSpeed, 0.0f, 0.0f);
  // The target orientation is shared: the swing drive follows it, and so does the twist drive when
  // its type is position.
  const Quat& q = m_orientMotorTargetOrient;
  desc.driveOrientation = NxQuat(-q.x, -q.y, -q.z, q.w);
  if (m_twistMotorPower > 0.0f) {
    desc.twistDrive = m_twistMotorType == MOTOR_POSITION ? JointPositionDrive(m_twistMotorPower)
                                                         : JointVelocityDrive(m_twistMotorPower);
  }
  if (m_orientMotorPower > 0.0f) desc.swingDrive = JointPositionDrive(m_orientMotorPower);
}

// While the registry defers updates, setters only store, so that many properties can be set
// without a rebuild for each one. The results of the last step are taken before the old joint is
// released and the new one created.
void D6Joint::ApplyDescription() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && registry->GetDeferUpdates()) return;
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system || !system->IsActive()) return;
  system->TakeResults(kRigidScene);
  NxD6JointDesc desc = BuildDescription();
  CreateJoint(desc);
}

void D6Joint::SetMainJointType(int32_t type) {
  m_jointType = type;
  ApplyDescription();
}

void D6Joint::SetTwistMotionType(int32_t motion) {
  m_twistMotion = motion;
  ApplyDescription();
}

void D6Joint::SetSwing1MotionType(int32_t motion) {
  m_swing1Motion = motion;
  ApplyDescription();
}

void D6Joint::SetSwing2MotionType(int32_t motion) {
  m_swing2Motion = motion;
  ApplyDescription();
}

// The axis indexes the array directly and must be 0, 1 or 2.
void D6Joint::SetLinearMotionType(int axis, int32_t motion) {
  m_linearMotion[axis] = motion;
  ApplyDescription();
}

// Limits are kept in degrees and converted in BuildDescription. Any index not listed in a case
// sets the linear limit.
void D6Joint::SetLimitValue(int index, float value) {
  switch (index) {
    case LIMIT_SWING1:
    case LIMIT_SWING2:
      m_limits[index].value = ClampJointValue(value, 0.0f, 180.0f);
      break;
    case LIMIT_LOW_TWIST:
      // The newly set end wins and drags the other along: with low 0 and high 20, setting low to
      // 50 leaves both at 50.
      m_limits[LIMIT_LOW_TWIST].value = ClampJointValue(value, -180.0f, 180.0f);
      if (m_limits[LIMIT_HIGH_TWIST].value < m_limits[LIMIT_LOW_TWIST].value) {
        m_limits[LIMIT_HIGH_TWIST].value = m_limits[LIMIT_LOW_TWIST].value;
      }
      break;
    case LIMIT_HIGH_TWIST:
      m_limits[LIMIT_HIGH_TWIST].value = ClampJointValue(value, -180.0f, 180.0f);
      if (m_limits[LIMIT_LOW_TWIST].value > m_limits[LIMIT_HIGH_TWIST].value) {
        m_limits[LIMIT_LOW_TWIST].value = m_limits[LIMIT_HIGH_TWIST].value;
      }
      break;
    default:
      m_limits[LIMIT_LINEAR].value = std::max(value, 0.0f);
      break;
  }
  ApplyDescription();
}

void D6Joint::SetLimitRestitution(int index, float restitution) {
  m_limits[index].restitution = restitution;
  ApplyDescription();
}

void D6Joint::SetLimitSpring(int index, float spring) {
  m_limits[index].spring = std::max(spring, 0.0f);
  ApplyDescription();
}

void D6Joint::SetLimitDamping(int index, float damping) {
  m_limits[index].damping = std::max(damping, 0.0f);
  ApplyDescription();
}

// Changing the type rebuilds the joint, whereas new targets and powers are written into the live
// one.
void D6Joint::SetMovementMotorType(int32_t type) {
  if (type == m_movementMotorType) return;
  m_movementMotorType = type;
  ApplyDescription();
}

// Null when motors are off, when there is no runtime joint, or when it is not a D6 joint. Callers
// then leave the live joint alone, as the stored value is enough for the next build.
NxD6Joint* D6Joint::LiveMotorJoint() const {
  if (!m_enableJointMotors) return nullptr;
  NxJoint* joint = GetPhysXJoint();
  return joint ? joint->isD6Joint() : nullptr;
}

// An unchanged target returns before the live joint is asked for. The value is stored even when
// the motor runs in velocity mode, so it is ready once the type changes.
void D6Joint::SetMovementMotorTargetPos(const Vector& position) {
  if (position == m_movementMotorTargetPos) return;
  m_movementMotorTargetPos = position;
  if (m_movementMotorType != MOTOR_POSITION) return;
  if (NxD6Joint* joint = LiveMotorJoint()) joint->setDrivePosition(ToNx(-position));
}

void D6Joint::SetMovementMotorTargetVelocity(const Vector& velocity) {
  if (velocity == m_movementMotorTargetVelocity) return;
  m_movementMotorTargetVelocity = velocity;
  if (m_movementMotorType != MOTOR_VELOCITY) return;
  if (NxD6Joint* joint = LiveMotorJoint()) joint->setDriveLinearVelocity(ToNx(-velocity));
}

void D6Joint::SetTwistMotorTargetSpeed(float speed) {
  if (speed == m_twistMotorTargetSpeed) return;
  m_twistMotorTargetSpeed = speed;
  if (NxD6Joint* joint = LiveMotorJoint()) joint->setDriveAngularVelocity(NxVec3(-speed, 0.0f, 0.0f));
}

// Sends the conjugate, matching WriteDrives; the two must stay in step or a rebuild would turn the
// target around.
void D6Joint::SetOrientMotorTargetOrient(const Quat& orientation) {
  if (orientation == m_orientMotorTargetOrient) return;
  m_orientMotorTargetOrient = orientation;
  if (NxD6Joint* joint = LiveMotorJoint()) {
    joint->setDriveOrientation(NxQuat(-orientation.x, -orientation.y, -orientation.z, orientation.w));
  }
}

void D6Joint::RefreshLiveDrives() {
  NxD6Joint* joint = LiveMotorJoint();
  if (!joint) return;
  NxD6JointDesc desc;
  joint->saveToDesc(desc);
  // Cleared first because WriteDrives skips motors with zero power: lowering a power from 50 to 0
  // would otherwise leave the old drive running.
  for (NxJointDriveDesc* drive : {&desc.xDrive, &desc.yDrive, &desc.zDrive, &desc.twistDrive, &desc.swingDrive}) {
    *drive = NxJointDriveDesc();
  }
  WriteDrives(desc);
  joint->loadFromDesc(desc);
}

void D6Joint::SetMotorPower(int axis, float power) {
  // Clamped before the comparison, so a negative power on a motor that is already off changes
  // nothing.
  power = std::max(power, 0.0f);
  if (power == m_motorPower[axis]) return;
  m_motorPower[axis] = power;
  RefreshLiveDrives();
}

void D6Joint::SetTwistMotorPower(float power) {
  power = std::max(power, 0.0f);
  if (power == m_twistMotorPower) return;
  m_twistMotorPower = power;
  RefreshLiveDrives();
}

void D6Joint::SetOrientMotorPower(float power) {
  power = std::max(power, 0.0f);
  if (power == m_orientMotorPower) return;
  m_orientMotorPower = power;
  RefreshLiveDrives();
}

void D6Joint::SetTwistMotorType(int32_t type) {
  if (type == m_twistMotorType) return;
  m_twistMotorType = type;
  // The power's own value again: the live twist drive follows the new type.
  RefreshLiveDrives();
}

// ---------------------------------------------------------------- casts, report

Joint* CastToJoint(Entity* entity) {
  // The script type is checked, not the C++ type, and that check is what makes the static_cast
  // valid. Before registration there is no type to compare with, so the answer is null.
  if (!entity || !Joint::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Joint::s_type) ? static_cast<Joint*>(entity) : nullptr;
}

D6Joint* CastToD6Joint(Entity* entity) {
  if (!entity || !D6Joint::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(D6Joint::s_type) ? static_cast<D6Joint*>(entity) : nullptr;
}

// Clears the pointer directly and does not go through GetPhysXJoint, which would ask for the
// results that are being fetched right now. The joint's settings, including enabled, stay as they
// are, so a later ApplyDescription creates it again.
bool UserReport::onJointBreak(float, NxJoint& brokenJoint) {
  Joint* joint = static_cast<Joint*>(brokenJoint.userData);
  if (!joint) return true;
  joint->OnPhysXJointBroken();
  if (EmbeddedJointNode* node = CastToEmbeddedJointNode(joint->GetOwner())) node->OnJointBroken();
  return true;
}

UserReport& GetUserReport() { return g_userReport; }

}  // namespace Physics
