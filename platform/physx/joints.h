#pragma once
// Six-degree joints of the layer, on Bullet's generic 6-DOF spring
// constraint. Each side's frame is given in its actor's space by an anchor,
// an axis (the frame's x, the twist axis) and a normal (the frame's y).
// Bullet limits angles per Euler axis (x, then y, then z); the middle one,
// swing 1 (y), only spans -90..90 degrees and the other two stop holding
// near its ends, so a limited swing 1 stops at 88 degrees at most (a free
// one has that weakness too). Swing 2 (z) and twist reach 180 degrees. Bullet breaks constraints on one impulse
// threshold; here the force and the torque the joint applied are compared
// with maxForce and maxTorque after every step instead.
#include <cfloat>
#include <cstdint>

#include "platform/physx/physx.h"

enum NxD6JointMotion { NX_D6JOINT_MOTION_LOCKED = 0, NX_D6JOINT_MOTION_LIMITED = 1, NX_D6JOINT_MOTION_FREE = 2 };
enum NxD6JointDriveType { NX_D6JOINT_DRIVE_POSITION = 1 << 0, NX_D6JOINT_DRIVE_VELOCITY = 1 << 1 };
enum NxJointProjectionMode { NX_JPM_NONE = 0, NX_JPM_POINT_MINDIST = 1 };
// Joint flags: the two actors collide with each other; the joint is drawn.
const uint32_t NX_JF_COLLISION_ENABLED = 1u << 0;
const uint32_t NX_JF_VISUALIZATION = 1u << 1;
enum NxJointState { NX_JS_UNBOUND = 0, NX_JS_SIMULATING = 1, NX_JS_BROKEN = 2 };

struct NxJointLimitSoftDesc {
  float value = 0.0f;
  float restitution = 0.0f;
  float spring = 0.0f;
  float damping = 0.0f;
};

struct NxJointLimitSoftPairDesc {
  NxJointLimitSoftDesc low;
  NxJointLimitSoftDesc high;
};

struct NxJointDriveDesc {
  uint32_t driveType = 0;  // NxD6JointDriveType bits; 0: no drive
  float spring = 0.0f;
  float damping = 0.0f;
  float forceLimit = FLT_MAX;
};

struct NxD6JointDesc {
  NxActor* actor[2] = {nullptr, nullptr};  // null: the world
  NxVec3 localNormal[2] = {NxVec3(0, 1, 0), NxVec3(0, 1, 0)};
  NxVec3 localAxis[2] = {NxVec3(1, 0, 0), NxVec3(1, 0, 0)};
  NxVec3 localAnchor[2];
  float maxForce = FLT_MAX;
  float maxTorque = FLT_MAX;
  float solverExtrapolationFactor = 1.0f;
  uint32_t useAccelerationSpring = 0;
  void* userData = nullptr;
  uint32_t jointFlags = NX_JF_VISUALIZATION;

  NxD6JointMotion xMotion = NX_D6JOINT_MOTION_FREE;
  NxD6JointMotion yMotion = NX_D6JOINT_MOTION_FREE;
  NxD6JointMotion zMotion = NX_D6JOINT_MOTION_FREE;
  NxD6JointMotion swing1Motion = NX_D6JOINT_MOTION_FREE;
  NxD6JointMotion swing2Motion = NX_D6JOINT_MOTION_FREE;
  NxD6JointMotion twistMotion = NX_D6JOINT_MOTION_FREE;

  // Linear: the distance each limited axis may move either way. Angular
  // values in radians: swings either way, twist from low to high.
  NxJointLimitSoftDesc linearLimit;
  NxJointLimitSoftDesc swing1Limit;
  NxJointLimitSoftDesc swing2Limit;
  NxJointLimitSoftPairDesc twistLimit;

  NxJointDriveDesc xDrive, yDrive, zDrive;
  NxJointDriveDesc swingDrive, twistDrive, slerpDrive;
  // Targets of the child frame relative to the parent frame.
  NxVec3 drivePosition;
  NxQuat driveOrientation;
  NxVec3 driveLinearVelocity;
  NxVec3 driveAngularVelocity;

  NxJointProjectionMode projectionMode = NX_JPM_NONE;
  float projectionDistance = 0.1f;
  float projectionAngle = 0.0872f;
  float gearRatio = 1.0f;
  uint32_t flags = 0;

  // Both actors null, an actor not dynamic on both sides, a zero or parallel
  // axis and normal, negative limits or breaking values: refused.
  bool isValid() const;
};

class NxD6Joint;

// A joint of the rigid-body scene; the layer builds only six-degree joints.
class NxJoint {
public:
  NxScene& getScene() const { return *m_scene; }
  NxJointState getState() const { return m_state; }
  void getActors(NxActor** actor0, NxActor** actor1) const;
  void setBreakable(float maxForce, float maxTorque);
  void getBreakable(float& maxForce, float& maxTorque) const;
  NxD6Joint* isD6Joint();

  void* userData = nullptr;
  // Layer internals, for the scene.
  struct Impl;
  Impl* GetImpl() const { return m_impl; }

protected:
  friend class NxScene;
  NxJoint() {}
  virtual ~NxJoint();
  void DropConstraint();

  NxScene* m_scene = nullptr;
  NxJointState m_state = NX_JS_SIMULATING;
  Impl* m_impl = nullptr;
};

class NxD6Joint : public NxJoint {
public:
  void setDrivePosition(const NxVec3& position);
  void setDriveOrientation(const NxQuat& orientation);
  void setDriveLinearVelocity(const NxVec3& velocity);
  void setDriveAngularVelocity(const NxVec3& velocity);
  void saveToDesc(NxD6JointDesc& desc) const;
  // The live joint takes the description (its actors included) without
  // being re-created; false, with an error report, for an invalid one.
  bool loadFromDesc(const NxD6JointDesc& desc);

private:
  friend class NxScene;
  NxD6Joint() {}
  void Project();
  void RefreshDrives();
};
