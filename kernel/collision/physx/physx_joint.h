#pragma once
// Joints between two physics actors (script types "Joint" and "D6Joint"):
// a parent and a child, each side's frame given in its actor's space. Only
// the D6 joint reaches the runtime: its settings (joint type, motions per
// axis, soft limits, motors, projection, breaking) become a six-degree
// joint description, and every change that re-applies releases the live
// joint and makes a new one. Main thread only, except the break report,
// which the runtime calls while the rigid scene's results are fetched.
//
// Invariants: a live runtime joint exists only while the joint is enabled
// and at least one side has a live, non-static actor; the main thread
// reads or changes it only once no step of the rigid scene runs.
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"
#include "platform/physx/joints.h"

class EntityType;

namespace Physics {

class Actor;

class Joint : public Entity {
public:
  static EntityType* s_type;

  explicit Joint(EntityType* type);
  // Leaves both actors and releases the runtime joint.
  ~Joint() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Joint)); }
  // The entity's saved keys without the parent frame, which articulated
  // bodies recompute from pivots.
  void CollectSavedPropertyIds(vec<int32_t>& out) const override;
  // Turns the settings into a runtime joint; nothing in the base.
  virtual void ApplyDescription();

  // ---- properties
  bool GetEnableJointMotors() const { return m_enableJointMotors; }
  void SetEnableJointMotors(bool on);
  bool GetIsBreakable() const { return m_breakable; }
  void SetIsBreakable(bool on);
  float GetMaxForce() const { return m_maxForceBeforeBreak; }
  void SetMaxForce(float force);
  float GetMaxTorque() const { return m_maxTorqueBeforeBreak; }
  void SetMaxTorque(float torque);
  bool GetCollisionEnabled() const { return m_actorCollisionEnabled; }
  void SetCollisionEnabled(bool on);
  bool GetUseJointProjection() const { return m_jointProjection; }
  void SetUseJointProjection(bool on);
  float GetJointProjectionDist() const { return m_jointProjectionDist; }
  void SetJointProjectionDist(float distance);
  float GetJointProjectionAngle() const { return m_jointProjectionAngle; }
  void SetJointProjectionAngle(float angle);
  Vector GetParentSpacePos() const { return m_parentSpacePos; }
  void SetParentSpacePos(const Vector& position) { m_parentSpacePos = position; }
  Quat GetParentSpaceOrient() const { return m_parentSpaceOrient; }
  void SetParentSpaceOrient(const Quat& orientation);
  Vector GetChildSpacePos() const { return m_childSpacePos; }
  void SetChildSpacePos(const Vector& position) { m_childSpacePos = position; }
  Quat GetChildSpaceOrient() const { return m_childSpaceOrient; }
  void SetChildSpaceOrient(const Quat& orientation);
  int32_t GetChildUserID() const { return m_childIndex; }
  int32_t GetParentUserID() const { return m_parentIndex; }
  void SetChildIndex(int32_t index) { m_childIndex = index; }
  void SetParentIndex(int32_t index) { m_parentIndex = index; }
  Entity* GetOwner() const { return m_owner.Get(); }
  void SetOwner(Entity* owner) { m_owner.Set(owner); }
  bool GetEnabled() const { return m_enabled; }
  // Re-applies only when the value changes.
  void SetEnabled(bool enabled);

  // ---- actors and frames
  Actor* GetParentActor() const;
  Actor* GetChildActor() const;
  // The joint leaves the previous actor's attached joints and joins the
  // new one's (none allowed).
  void SetParentActor(Actor* actor);
  void SetChildActor(Actor* actor);
  // The child frame in the world (through the child actor's world matrix,
  // identity without a child actor).
  Matrix44 GetChildWorldMatrix() const;
  void SetParentFrameFromWorld(const Matrix44& world);
  void SetChildFrameFromWorld(const Matrix44& world);

  // ---- the runtime joint
  // Releases the live joint through the rigid scene.
  void ReleaseJoint();
  // The live joint, once no step of the rigid scene runs; null without one.
  NxJoint* GetPhysXJoint() const;
  // The runtime reported the joint broken and releases it itself.
  void OnPhysXJointBroken() { m_physxJoint = nullptr; }
  // Every joint's runtime joint dies with its scene: forgets them all.
  static void ForgetAllPhysXJoints();

protected:
  // Builds the runtime joint from the description of the subclass (actors,
  // frames, breaking and collision filled in here).
  void CreateJoint(NxD6JointDesc& desc);

  bool m_enableJointMotors;
  bool m_jointProjection;
  float m_jointProjectionDist;
  float m_jointProjectionAngle;
  bool m_breakable;
  float m_maxForceBeforeBreak;
  float m_maxTorqueBeforeBreak;
  bool m_actorCollisionEnabled;
  bool m_enabled;
  Vector m_parentSpacePos;
  Quat m_parentSpaceOrient;
  Vector m_childSpacePos;
  Quat m_childSpaceOrient;
  int32_t m_parentIndex;
  int32_t m_childIndex;
  NxJoint* m_physxJoint;
  EntityRef m_parentActor;
  EntityRef m_childActor;
  EntityRef m_owner;

private:
  void LinkJoint();
  void UnlinkJoint();
  Joint* m_nextLive = nullptr;
  Joint* m_previousLive = nullptr;
};

enum JointType { JOINT_D6 = 0, JOINT_HINGE = 1, JOINT_FIXED = 2 };
enum JointMotionType { MOTION_LOCKED = 0, MOTION_LIMITED = 1, MOTION_FREE = 2 };
enum JointMotorType { MOTOR_VELOCITY = 0, MOTOR_POSITION = 1 };

// One soft limit: angular values in degrees.
struct JointLimit {
  float value = 0.0f;
  float restitution = 0.0f;
  float spring = 0.0f;
  float damping = 0.0f;
};

// Degrees reach the runtime as radians.
const float kJointDegreesToRadians = 0.017453292f;

class D6Joint : public Joint {
public:
  static EntityType* s_type;
  enum LimitIndex { LIMIT_LINEAR = 0, LIMIT_SWING1 = 1, LIMIT_SWING2 = 2, LIMIT_LOW_TWIST = 3, LIMIT_HIGH_TWIST = 4 };
  enum Axis { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

  explicit D6Joint(EntityType* type);
  ~D6Joint() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(D6Joint)); }
  void ApplyDescription() override;
  // The description ApplyDescription hands to the runtime (before actors,
  // frames and breaking are filled in).
  NxD6JointDesc BuildDescription() const;

  int32_t GetMainJointType() const { return m_jointType; }
  void SetMainJointType(int32_t type);
  int32_t GetTwistMotionType() const { return m_twistMotion; }
  void SetTwistMotionType(int32_t motion);
  int32_t GetSwing1MotionType() const { return m_swing1Motion; }
  void SetSwing1MotionType(int32_t motion);
  int32_t GetSwing2MotionType() const { return m_swing2Motion; }
  void SetSwing2MotionType(int32_t motion);
  int32_t GetLinearMotionType(int axis) const { return m_linearMotion[axis]; }
  void SetLinearMotionType(int axis, int32_t motion);

  const JointLimit& GetLimit(int index) const { return m_limits[index]; }
  // Swing values clamp to 0..180; twist values to -180..180, pulling the
  // other twist value along so that low never exceeds high; the linear
  // value, springs and dampings to 0 and above.
  void SetLimitValue(int index, float value);
  void SetLimitRestitution(int index, float restitution);
  void SetLimitSpring(int index, float spring);
  void SetLimitDamping(int index, float damping);

  int32_t GetMovementMotorType() const { return m_movementMotorType; }
  void SetMovementMotorType(int32_t type);
  Vector GetMovementMotorTargetPos() const { return m_movementMotorTargetPos; }
  void SetMovementMotorTargetPos(const Vector& position);
  Vector GetMovementMotorTargetVelocity() const { return m_movementMotorTargetVelocity; }
  void SetMovementMotorTargetVelocity(const Vector& velocity);
  float GetMotorPower(int axis) const { return m_motorPower[axis]; }
  void SetMotorPower(int axis, float power);
  int32_t GetTwistMotorType() const { return m_twistMotorType; }
  void SetTwistMotorType(int32_t type);
  float GetTwistMotorPower() const { return m_twistMotorPower; }
  void SetTwistMotorPower(float power);
  float GetTwistMotorTargetSpeed() const { return m_twistMotorTargetSpeed; }
  void SetTwistMotorTargetSpeed(float speed);
  float GetOrientMotorPower() const { return m_orientMotorPower; }
  void SetOrientMotorPower(float power);
  Quat GetOrientMotorTargetOrient() const { return m_orientMotorTargetOrient; }
  void SetOrientMotorTargetOrient(const Quat& orientation);

private:
  // The live D6 joint when motors are on; else null.
  NxD6Joint* LiveMotorJoint() const;
  // Reads the live description back, rewrites the drives from the motor
  // settings and loads it into the live joint, which stays.
  void RefreshLiveDrives();
  void WriteDrives(NxD6JointDesc& desc) const;

  int32_t m_jointType;
  int32_t m_twistMotion;
  int32_t m_swing1Motion;
  int32_t m_swing2Motion;
  int32_t m_linearMotion[3];
  JointLimit m_limits[5];
  int32_t m_movementMotorType;
  Vector m_movementMotorTargetPos;
  Vector m_movementMotorTargetVelocity;
  float m_motorPower[3];
  int32_t m_twistMotorType;
  float m_twistMotorPower;
  float m_twistMotorTargetSpeed;
  float m_orientMotorPower;
  Quat m_orientMotorTargetOrient;
};

// The entity as a joint (or D6 joint): itself when its script type is or
// derives from it, else null (also for null).
Joint* CastToJoint(Entity* entity);
D6Joint* CastToD6Joint(Entity* entity);

// The rigid scene's user notify: a broken joint forgets its runtime joint,
// and an embedded joint node owning it hears of the break; the answer true
// lets the runtime release the joint. Waking and sleeping do nothing.
class UserReport : public NxUserNotify {
public:
  bool onJointBreak(float breakingImpulse, NxJoint& brokenJoint) override;
  void onWake(NxActor**, uint32_t) override {}
  void onSleep(NxActor**, uint32_t) override {}
};
UserReport& GetUserReport();

EntityType* RegisterJointTypes();
void UnregisterJointTypes();

}  // namespace Physics
