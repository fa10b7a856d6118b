#pragma once
// A stand-in for the rigid body (script type "RigidBody" under "Actor"): one
// box shape of the half extents the test sets, made in the physics system's
// scene of the actor, static, kinematic or dynamic by its movement type, with
// the actor as user data and the shape group mask of the actor. It records
// every virtual operation it was asked for, in order.
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_actor.h"

class FakeRigidBody : public Physics::Actor {
public:
  static EntityType* s_type;
  static EntityType* RegisterType();
  static void UnregisterType();

  explicit FakeRigidBody(EntityType* type);
  ~FakeRigidBody() override;

  void VirtualSetMovementType(int32_t oldType, int32_t newType) override;
  void CreatePhysXActor() override;
  void ReleasePhysXActor() override;
  bool IsActive() const override { return m_actor != nullptr; }
  void Enable() override;
  void Disable() override;
  bool GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const override;
  NxActor* GetPhysXActor() const override { return m_actor; }

  int Count(const char* call) const;

  NxVec3 m_halfExtents = NxVec3(0.5f, 0.5f, 0.5f);
  // Shape flags of the box (NX_TRIGGER_* make it a trigger shape).
  uint32_t m_shapeFlags = 0;
  std::vector<std::string> m_calls;

private:
  NxActor* m_actor = nullptr;
};
