#pragma once
// The rigid body (script type "RigidBody" under "Actor"): the solid, possibly
// moving collision of a collision node. It collects shape descriptions from
// the node's geometry (mock-up boxes, collision volumes, model collision
// primitives, terrain patches), makes one runtime actor from them in the
// scene of its scene index, keeps mass, damping, solver and velocity
// settings, switches between static, kinematic and dynamic movement, and
// gives scripts forces, impulses and velocities. Main thread only.
//
// Invariants: the runtime actor is null or was made from the current
// descriptions; an actor made while supportsNonStaticMovement is false is
// static (triangle meshes and height fields cannot move).
#include <cstdint>

#include "kernel/collision/physx/physx_actor.h"
#include "libs/toolbox/vec.h"

class CollisionVolume;

namespace Physics {

class ModelCollisionSource;
class TerrainShapeSource;

class RigidBody : public Actor {
public:
  static EntityType* s_type;
  // Wake counter of every wake-up (single-precision bits 0x3ECCCCCC).
  static constexpr float kWakeCounter = 0.39999998f;
  // Returned by AddModelCollisionShapes when there is nothing to add.
  static constexpr int32_t kNoPrimitives = 0xFFFFFF;

  explicit RigidBody(EntityType* type);
  ~RigidBody() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(RigidBody)); }

  // ---- actor operations
  void VirtualSetMovementType(int32_t oldType, int32_t newType) override;
  // A mock-up box (an entity with a BoxShapeSource).
  void AddBoxShapes(Entity* node) override;
  // The volume of a collision volume node (an entity with a
  // VolumeShapeSource), at the node's extra transform when one is given.
  void AddCollisionVolumeShapes(Entity* node, const Matrix44* extraTransform) override;
  void CreatePhysXActor() override;
  bool IsActive() const override;
  void UpdateShapeFilters() override;
  void ReleasePhysXActor() override;
  void RefreshShapeMaterials() override;
  void SetCollisionGroup(int32_t group) override;
  int32_t GetCollisionGroup() const override;
  void Enable() override;
  void Disable() override;
  bool GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const override;
  void SetWorldPose() override;
  void ClearShapeDescriptions() override;
  NxActor* GetPhysXActor() const override { return m_physxActor; }

  // ---- shape descriptions
  // The actor's entity-taking forms stay (they add nothing for a rigid body).
  using Actor::AddModelCollisionShapes;
  using Actor::AddTerrainHeightFieldShapes;
  // The description of a volume (null for kinds that give none), with the
  // local pose when one is given. Concave meshes and height fields clear
  // supportsNonStaticMovement.
  void AddVolumeShape(const CollisionVolume& volume, const NxMat34* localPose);
  // The model's primitives of the pivot in the actor's scene index; their
  // count, or kNoPrimitives when the model has no pivots, the pivot is -1 or
  // it has no primitives there.
  int32_t AddModelCollisionShapes(const ModelCollisionSource& model, int pivotIndex);
  // One height field per patch, registered in the physics system's
  // height-field registry under the patch (a field made before for the
  // patch is released first).
  void AddTerrainHeightFieldShapes(const TerrainShapeSource& terrain);
  // Resizes live shape shapeIndex from the node's volume (box, sphere or
  // capsule) and wakes a sleeping actor; false without such a shape or for
  // other kinds.
  bool ResizeShapeFromVolume(int shapeIndex, Entity* node);
  // Releases every patch's height field of the registry.
  static void ReleaseTerrainHeightFields(const TerrainShapeSource& terrain);
  int GetShapeDescriptionCount() const { return m_shapeDescriptions.Count(); }
  const NxShapeDesc* GetShapeDescription(int index) const { return m_shapeDescriptions[index]; }
  bool SupportsNonStaticMovement() const { return m_supportsNonStaticMovement; }

  // ---- properties
  int32_t GetNumSolverIterations() const { return m_numSolverIterations; }
  void SetNumSolverIterations(int32_t count);
  float GetMass() const { return m_mass; }
  void SetMass(float mass);
  float GetLinearDamping() const { return m_linearDamping; }
  void SetLinearDamping(float damping);
  float GetAngularDamping() const { return m_angularDamping; }
  void SetAngularDamping(float damping);
  float GetMaxLinearVelocity() const { return m_maxLinearVelocity; }
  void SetMaxLinearVelocity(float value) { m_maxLinearVelocity = value; }
  float GetMaxAngularVelocity() const { return m_maxAngularVelocity; }
  void SetMaxAngularVelocity(float value) { m_maxAngularVelocity = value; }
  uint32_t GetCollisionMask() const;
  void SetCollisionMask(uint32_t mask);

  // ---- velocities and forces (dynamic live actors only; getters give 0
  // without a live non-static actor)
  virtual void SetAngularVelocity(const Vector& velocity);
  virtual void SetLinearVelocity(const Vector& velocity);
  virtual Vector GetAngularVelocity() const;
  virtual Vector GetLinearVelocity() const;
  virtual Vector GetVelocityAtPoint(const Vector& point) const;
  // mode NX_FORCE or NX_IMPULSE; with a position, at that world point.
  void ApplyForce(const Vector& force, NxForceMode mode);
  void ApplyForceAtPoint(const Vector& force, const Vector& position, NxForceMode mode);
  void ApplyTorque(const Vector& torque, NxForceMode mode);
  void ResetMotion();
  Vector GetUnitInertiaTensor() const;
  // Every shape takes the sheet's material index, then the collision mask
  // setter runs with the sheet's mask (live actor only).
  void SetPivotSheet(Entity* sheet);

  // The live actor's shape of the index; null without an actor or for an
  // index outside its shapes.
  NxShape* GetShape(int index) const;
  int GetShapeCount() const;
  void AddAttachedJoint(void* joint);
  void RemoveAttachedJoint(void* joint);
  int GetAttachedJointCount() const { return m_attachedJoints.Count(); }

protected:
  // The shapes of the next runtime actor, each with this body as user data
  // and the collision group; false when no actor is to be made (a group
  // outside the runtime's 32). Runs before a body that cannot move is made
  // static.
  virtual bool CollectActorShapes(NxActorDesc& desc);
  bool AddActorShape(NxActorDesc& desc, NxShapeDesc* shape);
  const vec<NxShapeDesc*>& GetShapeDescriptions() const { return m_shapeDescriptions; }
  // The shapes that take the node's groups mask and material: every shape,
  // or on a trigger only its trigger shapes.
  bool TakesShapeFilters(const NxShape& shape) const;

  // The live actor, after the results of a step of its scene still in
  // flight are taken: the main thread reads and changes an actor only while
  // its scene does not simulate. Null without one.
  NxActor* SettledActor() const;

private:
  // The settled actor when it is dynamic, or not static; else null.
  NxActor* DynamicActor() const;
  NxActor* NonStaticActor() const;
  void AddDescription(NxShapeDesc* desc);

  int32_t m_numSolverIterations;
  float m_mass;
  float m_linearDamping;
  float m_angularDamping;
  float m_maxLinearVelocity;
  float m_maxAngularVelocity;
  uint32_t m_collisionMask;
  vec<NxShapeDesc*> m_shapeDescriptions;
  bool m_supportsNonStaticMovement;
  NxActor* m_physxActor;
  vec<void*> m_attachedJoints;
};

// Shape descriptions of every kind the rigid body builds: a copy of the
// same kind and geometry, and the deletion through the right kind.
NxShapeDesc* CopyShapeDescription(const NxShapeDesc& desc);
void DeleteShapeDescription(NxShapeDesc* desc);

RigidBody* CastToRigidBody(Entity* entity);
EntityType* RegisterRigidBodyType();
void UnregisterRigidBodyType();

}  // namespace Physics
