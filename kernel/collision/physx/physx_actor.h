#pragma once
// The base of every physics object (script type "Actor"): rigid bodies,
// triggers, cloths, character controllers and actors without collision.
//
// Contract for subclasses: the base keeps the shared state (physics and
// movement type, enabled flag, collision group, world matrix, scene, owner)
// and defines how a concrete actor builds, enables and moves its runtime
// side; the base implements those operations as doing nothing and keeps no
// runtime object. Every runtime actor and shape a subclass creates carries
// the owning Physics::Actor as its user data, so that CastToActor finds it
// again. VirtualSetMovementType stores the new movement type.
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"
#include "platform/physx/physx.h"

class EntityType;

namespace Physics {

class CollisionNodeLink;

enum PhysicsType {
  PHYSICS_TYPE_NOCOLLISION = 0,
  PHYSICS_TYPE_RIGIDBODY = 1,
  PHYSICS_TYPE_TRIGGER = 2,
  PHYSICS_TYPE_CLOTH = 3,
  PHYSICS_TYPE_CHARACTER_CONTROLLER = 4
};

enum MovementType { MOVEMENT_TYPE_STATIC = 0, MOVEMENT_TYPE_KINEMATIC = 1, MOVEMENT_TYPE_DYNAMIC = 2 };

class Actor : public Entity {
public:
  static EntityType* s_type;

  explicit Actor(EntityType* type);
  ~Actor() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Actor)); }
  // The Entity list without the entity-level keys an actor does not edit.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  bool IsPropertyEnabled(const PropertyDescriptor*) const override { return true; }

  // ---- virtual operations of the actor kinds
  virtual void VirtualSetMovementType(int32_t oldType, int32_t newType);
  virtual void AddBoxShapes(Entity* node);
  virtual void AddCollisionVolumeShapes(Entity* node, const Matrix44* extraTransform);
  virtual void AddModelCollisionShapes(Entity* node);
  virtual void AddTerrainHeightFieldShapes(Entity* node);
  virtual void CreatePhysXActor();
  virtual bool IsActive() const;
  virtual void UpdateShapeFilters();
  virtual void ReleasePhysXActor();
  virtual void RefreshShapeMaterials();
  virtual void SetCollisionGroup(int32_t group);
  virtual int32_t GetCollisionGroup() const;
  virtual void Enable();
  virtual void Disable();
  virtual bool GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const;
  virtual void SetWorldPose();
  virtual void ClearShapeDescriptions();
  // The runtime actor a subclass made (null in the base and before creation).
  virtual NxActor* GetPhysXActor() const { return nullptr; }

  // ---- shared operations
  // Does nothing for an unchanged value; else VirtualSetMovementType and the
  // owner's update registration.
  void SetMovementType(int32_t movementType);
  int32_t GetMovementType() const { return m_movementType; }
  int32_t GetPhysicsType() const { return m_physicsType; }
  void SetEnabled(bool enabled);
  bool GetEnabled() const { return m_enabled; }
  // Stores the owner and the owner as a collision node.
  void SetOwner(Entity* owner);
  // The owner's movement type, taken once while the actor stays with that
  // owner: its rebuilds keep a type the game set on the actor itself.
  void TakeOwnerMovementType(int32_t movementType);
  Entity* GetOwner() const { return m_owner.Get(); }
  // The owner when it is (still) a collision node.
  CollisionNodeLink* GetCollisionNode() const;
  Entity* GetCNodeOwnerAsEntity() const { return GetCollisionNode() ? GetOwner() : nullptr; }
  void SetWorldMatrix(const Matrix44& matrix);
  // Keeps a pose the simulation gave: no runtime pose is pushed.
  void StoreSimulatedWorldMatrix(const Matrix44& matrix) { m_worldMatrix = matrix; }
  const Matrix44& GetWorldMatrix() const { return m_worldMatrix; }
  Vector4 GetWorldPos() const;
  Quat GetWorldOrient() const;
  void SetWorldPosAndOrient(const Vector& position, const Quat& orientation);
  Vector ConvertToWorldSpace(const Vector& point) const;
  Vector ConvertDirectionToWorldSpace(const Vector& direction) const;
  Vector ConvertFromWorldSpace(const Vector& point) const;
  Vector ConvertDirectionFromWorldSpace(const Vector& direction) const;
  int32_t GetSceneIndex() const { return m_sceneIndex; }
  void SetSceneIndex(int32_t index) { m_sceneIndex = index; }
  int32_t GetUserID() const { return m_userId; }
  void SetUserID(int32_t id) { m_userId = id; }
  // False without a collision node; else the four-word mask every shape of
  // the actor gets.
  bool GetShapeGroupsMask(NxGroupsMask& mask) const;

protected:
  int32_t m_physicsType;
  int32_t m_movementType;
  bool m_enabled;
  int32_t m_collisionGroup;
  Matrix44 m_worldMatrix;
  int32_t m_sceneIndex;
  EntityRef m_owner;
  int32_t m_userId;
  bool m_tookOwnerMovementType;
};

// The entity as an actor: itself when its script type is "Actor" or derives
// from it, else null (also for null).
Actor* CastToActor(Entity* entity);
// The actor a runtime object's user data names.
Actor* ActorFromUserData(void* userData);

// World matrix (rows, row vectors) from a position and a quaternion, which
// is not normalised first.
Matrix44 MatrixFromPosAndOrient(const Vector& position, const Quat& orientation);
// The runtime multiplies column vectors: its rotation is the transpose of the
// world matrix's, its translation row 3.
NxMat34 MatrixToPhysXPose(const Matrix44& matrix);
Matrix44 PhysXPoseToMatrix(const NxMat34& pose);
// An orientation read back from the runtime is the conjugate of the engine's.
Quat QuatFromPhysX(const NxQuat& q);
NxQuat QuatToPhysX(const Quat& q);
inline NxVec3 ToNx(const Vector& v) { return NxVec3(v.x, v.y, v.z); }
inline Vector ToVector(const NxVec3& v) { return Vector(v.x, v.y, v.z); }

EntityType* RegisterActorType();
void UnregisterActorType();

}  // namespace Physics
