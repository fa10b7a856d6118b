/*
 * Keeps the pose, type, owner and enabled state of a physics actor and converts points and
 * orientations between actor, world and PhysX. State changes go through plain setters that filter
 * out repeats and then call a virtual hook, which is empty here and gives a subclass its chance to
 * act. The space conversions read m_worldMatrix, whose rows 0 to 2 are the actor's axes and row 3
 * its position. The free functions at the end carry that layout over to PhysX and back.
 */
#include "kernel/collision/physx/physx_actor.h"

#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"

namespace Physics {

EntityType* Actor::s_type = nullptr;

Actor::Actor(EntityType* type)
    : Entity(type),
      m_physicsType(PHYSICS_TYPE_NOCOLLISION),
      m_movementType(MOVEMENT_TYPE_STATIC),
      m_enabled(true),
      m_collisionGroup(0),
      m_sceneIndex(0),
      m_userId(0),
      m_tookOwnerMovementType(false) {}

Actor::~Actor() {}

// Takes the full Entity list and then removes the hidden keys by signature. A signature without an
// id (-1) is passed over.
void Actor::CollectPropertyInstances(vec<ValueCell*>& list) {
  Entity::CollectPropertyInstances(list);
  static const char* const kHidden[] = {"fragmentID:integer", "id:integer",         "script:string",
                                        "typename:string",    "userealtime:truth",  "recordInSavepoints:truth",
                                        "name:string"};
  for (const char* signature : kHidden) {
    const int id = GetPropertyId(signature);
    if (id != -1) RemovePropertyInstances(id, this, list);
  }
}

// The operations of the actor kinds: nothing in the base.
void Actor::VirtualSetMovementType(int32_t, int32_t) {}
void Actor::AddBoxShapes(Entity*) {}
void Actor::AddCollisionVolumeShapes(Entity*, const Matrix44*) {}
void Actor::AddModelCollisionShapes(Entity*) {}
void Actor::AddTerrainHeightFieldShapes(Entity*) {}
void Actor::CreatePhysXActor() {}
bool Actor::IsActive() const { return false; }
void Actor::UpdateShapeFilters() {}
void Actor::ReleasePhysXActor() {}
void Actor::RefreshShapeMaterials() {}
void Actor::SetCollisionGroup(int32_t group) { m_collisionGroup = group; }
int32_t Actor::GetCollisionGroup() const { return m_collisionGroup; }
void Actor::Enable() {}
void Actor::Disable() {}
bool Actor::GetSimulatedPosAndOrient(Vector4&, Quat&) const { return false; }
void Actor::SetWorldPose() {}
void Actor::ClearShapeDescriptions() {}

void Actor::SetMovementType(int32_t movementType) {
  if (movementType == m_movementType) return;
  // The hook gets the old and the new type and runs before the owner's registration is updated, so
  // a subclass has stored the new type by then.
  VirtualSetMovementType(m_movementType, movementType);
  SceneLink* link = GetSceneLink();
  if (link && GetOwner()) link->UpdateNodeRegistration(GetOwner());
}

void Actor::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  // Stored before the hook, so Enable and Disable already see the new value in GetEnabled.
  m_enabled = enabled;
  if (enabled) {
    Enable();
  } else {
    Disable();
  }
}

void Actor::SetOwner(Entity* owner) {
  // Compared before m_owner is overwritten. Only a different owner lets TakeOwnerMovementType act
  // again; setting the same one keeps the actor's type.
  if (owner != m_owner.Get()) m_tookOwnerMovementType = false;
  m_owner.Set(owner);
}

// If the owner gives static and the game then sets dynamic, the call of the next rebuild returns
// early and the actor stays dynamic.
void Actor::TakeOwnerMovementType(int32_t movementType) {
  if (m_tookOwnerMovementType) return;
  SetMovementType(movementType);
  m_tookOwnerMovementType = true;
}

CollisionNodeLink* Actor::GetCollisionNode() const {
  Entity* owner = GetOwner();
  SceneLink* link = GetSceneLink();
  return owner && link ? link->CastToCollisionNode(owner) : nullptr;
}

// SetWorldPose takes no argument, so the matrix must be stored before it is called.
void Actor::SetWorldMatrix(const Matrix44& matrix) {
  m_worldMatrix = matrix;
  SetWorldPose();
}

Vector4 Actor::GetWorldPos() const {
  return Vector4(m_worldMatrix.At(3, 0), m_worldMatrix.At(3, 1), m_worldMatrix.At(3, 2), m_worldMatrix.At(3, 3));
}

Quat Actor::GetWorldOrient() const { return Quat::FromMatrix(m_worldMatrix); }

void Actor::SetWorldPosAndOrient(const Vector& position, const Quat& orientation) {
  SetWorldMatrix(MatrixFromPosAndOrient(position, orientation));
}

Vector Actor::ConvertDirectionToWorldSpace(const Vector& d) const {
  return m_worldMatrix.GetRow(0) * d.x + m_worldMatrix.GetRow(1) * d.y + m_worldMatrix.GetRow(2) * d.z;
}

// With row 0 = (0, 1, 0) and row 3 = (5, 0, 0), the point (2, 0, 0) becomes (0, 2, 0) + (5, 0, 0)
// = (5, 2, 0).
Vector Actor::ConvertToWorldSpace(const Vector& p) const {
  return ConvertDirectionToWorldSpace(p) + m_worldMatrix.GetRow(3);
}

// The reverse of ConvertToWorldSpace, which holds only while the world matrix is a rotation and a
// translation without scale.
Vector Actor::ConvertFromWorldSpace(const Vector& p) const {
  const Matrix44 inverse = m_worldMatrix.GetOrthonormalInverse();
  return inverse.GetRow(0) * p.x + inverse.GetRow(1) * p.y + inverse.GetRow(2) * p.z + inverse.GetRow(3);
}

Vector Actor::ConvertDirectionFromWorldSpace(const Vector& d) const {
  const Matrix44 inverse = m_worldMatrix.GetOrthonormalInverse();
  return inverse.GetRow(0) * d.x + inverse.GetRow(1) * d.y + inverse.GetRow(2) * d.z;
}

// On false the mask is left untouched.
bool Actor::GetShapeGroupsMask(NxGroupsMask& mask) const {
  const CollisionNodeLink* node = GetCollisionNode();
  if (!node) return false;
  mask.bits0 = node->GetPivotSheetCollisionMask();
  // One bit per physics type: a trigger, type 2, gives 1 << 2 = 4. The & 31 keeps the shift within
  // the 32-bit word.
  mask.bits1 = 1u << (static_cast<uint32_t>(m_physicsType) & 31u);
  mask.bits2 = 0;
  mask.bits3 = node->GetNodeMask();
  return true;
}

// Before RegisterActorType has run s_type is null and no entity counts as an actor.
Actor* CastToActor(Entity* entity) {
  if (!entity || !Actor::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Actor::s_type) ? static_cast<Actor*>(entity) : nullptr;
}

// The cast from void* checks nothing, so the user data must be null or point to an entity.
Actor* ActorFromUserData(void* userData) { return CastToActor(static_cast<Entity*>(userData)); }

// A quarter turn about z, z = w = 0.7071, gives row 0 = (0, -1, 0) and row 1 = (1, 0, 0). The
// signs belong together with the conjugation in QuatFromPhysX and QuatToPhysX; changing one alone
// would turn actors the wrong way.
Matrix44 MatrixFromPosAndOrient(const Vector& p, const Quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float rows[16] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0,
                          2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0,
                          2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0,
                          p.x, p.y, p.z, 1};
  return Matrix44(rows);
}

NxMat34 MatrixToPhysXPose(const Matrix44& matrix) {
  NxMat34 pose;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) pose.M.m[r][c] = matrix.At(c, r);
  }
  pose.t = NxVec3(matrix.At(3, 0), matrix.At(3, 1), matrix.At(3, 2));
  return pose;
}

// Column 3 is not written and keeps what the default Matrix44 holds there.
Matrix44 PhysXPoseToMatrix(const NxMat34& pose) {
  Matrix44 matrix;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix.At(r, c) = pose.M.m[c][r];
  }
  matrix.At(3, 0) = pose.t.x;
  matrix.At(3, 1) = pose.t.y;
  matrix.At(3, 2) = pose.t.z;
  return matrix;
}

Quat QuatFromPhysX(const NxQuat& q) { return Quat(-q.x, -q.y, -q.z, q.w); }

NxQuat QuatToPhysX(const Quat& q) { return NxQuat(-q.x, -q.y, -q.z, q.w); }

}  // namespace Physics
