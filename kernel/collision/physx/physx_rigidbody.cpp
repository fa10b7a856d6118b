/*
 * Ties an engine rigid body to its PhysX actor: the members hold the wanted settings, and
 * CreatePhysXActor builds the runtime actor from them, the shape descriptions and the world
 * matrix. Property setters such as SetMass store the value first and then pass it to a live actor,
 * so it survives the next rebuild. Accessors reach the actor through SettledActor, which asks for
 * the results of a running step first, while SetWorldPose refuses to work during one. A change
 * between static and non-static, or a move of a static body, builds a new actor and applies the
 * attached joints again.
 */
#include "kernel/collision/physx/physx_rigidbody.h"

#include <cmath>
#include <cstdio>

#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"
#include "platform/physx/meshshapes.h"

namespace Physics {

EntityType* RigidBody::s_type = nullptr;

namespace {

Vector FromNx(const NxVec3& v) { return Vector(v.x, v.y, v.z); }

// Play mode 0 is the playing state; without a scene link the answer is false.
bool IsPlaying() {
  SceneLink* link = GetSceneLink();
  return link && link->GetPlayMode() == 0;
}

// "(type=%s, name=%s and id=%d).\n" of the owning node.
struct MoveDetail {
  char text[512];
  explicit MoveDetail(Entity* node) {
    // Without a node the text stays empty, so the warnings can print it unconditionally. Longer
    // details are cut to fit the buffer.
    text[0] = 0;
    if (node) {
      std::snprintf(text, sizeof(text), "(type=%s, name=%s and id=%d).\n", node->GetTypeName(),
                    node->GetDisplayName(false).CStr(), static_cast<int>(node->GetLocalID()));
    }
  }
};

}  // namespace

RigidBody::RigidBody(EntityType* type)
    : Actor(type),
      m_numSolverIterations(4),
      m_mass(100.0f),
      m_linearDamping(0.0f),
      m_angularDamping(1.0f),
      m_maxLinearVelocity(200.0f),
      m_maxAngularVelocity(200.0f),
      m_collisionMask(0),
      m_supportsNonStaticMovement(true),
      m_physxActor(nullptr) {
  m_physicsType = PHYSICS_TYPE_RIGIDBODY;
}

RigidBody::~RigidBody() {
  // The runtime actor goes before the shape descriptions it was built from are deleted.
  if (m_physxActor) ReleasePhysXActor();
  ClearShapeDescriptions();
}

// ---------------------------------------------------------------- movement

void RigidBody::VirtualSetMovementType(int32_t oldType, int32_t newType) {
  if (!m_supportsNonStaticMovement && newType != MOVEMENT_TYPE_STATIC) {
    Entity* owner = GetOwner();
    FormWarning("RigidBodyVirtualSetMovementType",
                "Trying to set entity (id=%i) to a non-static MovementType, but its collision geometry does not "
                "support it.\n\nActor will be set to static!",
                owner ? static_cast<int>(owner->GetLocalID()) : 0);
    // The type is clamped before the comparison below, so a body that is already static returns
    // there and is not rebuilt.
    newType = MOVEMENT_TYPE_STATIC;
  }
  if (newType == m_movementType) return;
  m_movementType = newType;
  NxActor* actor = SettledActor();
  // Without a runtime actor the stored type is enough; CreatePhysXActor reads it when it builds
  // one.
  if (!actor) return;
  // Kinematic and dynamic actors both have a body, so switching between them only flips the
  // kinematic flag and keeps the actor and its joints. A static actor is created without a body,
  // so any change from or to static needs a new actor.
  if (oldType != MOVEMENT_TYPE_STATIC && newType != MOVEMENT_TYPE_STATIC) {
    actor->wakeUp(kWakeCounter);
    if (oldType == MOVEMENT_TYPE_KINEMATIC) {
      actor->clearBodyFlag(NX_BF_KINEMATIC);
    } else {
      actor->raiseBodyFlag(NX_BF_KINEMATIC);
    }
    return;
  }
  CreatePhysXActor();
}

// ---------------------------------------------------------------- the runtime actor

void RigidBody::CreatePhysXActor() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While updates are deferred nothing is touched, and an existing actor stays as it is.
  if (registry && registry->GetDeferUpdates()) return;
  PhysicsSystem* system = PhysicsSystem::Get();
  if (system) system->TakeResults(m_sceneIndex);
  // The old actor is released before the conditions are tested, so a body that is disabled, has no
  // shapes or has no collision node ends up without a runtime actor.
  ReleasePhysXActor();
  if (!m_enabled || m_shapeDescriptions.Count() == 0 || !GetCollisionNode()) return;
  NxActorDesc desc;
  if (!CollectActorShapes(desc)) return;
  // Repeats the clamp of VirtualSetMovementType, because the geometry may have lost its support
  // for movement after the type was set.
  if (!m_supportsNonStaticMovement && m_movementType != MOVEMENT_TYPE_STATIC) m_movementType = MOVEMENT_TYPE_STATIC;

  desc.globalPose = MatrixToPhysXPose(m_worldMatrix);
  desc.group = static_cast<uint16_t>(m_collisionGroup);
  // The contact report gets back from the runtime actor to this object through this pointer.
  desc.userData = this;
  if (!system || !system->IsActive()) return;
  NxScene* scene = system->GetScene(m_sceneIndex);
  if (!scene) return;

  NxBodyDesc body;
  body.wakeUpCounter = kWakeCounter;
  body.solverIterationCount = static_cast<uint32_t>(m_numSolverIterations);
  // Only these two types get a body. For a static one desc.body stays null, which is how PhysX
  // recognises a static actor.
  if (m_movementType == MOVEMENT_TYPE_KINEMATIC) {
    body.flags |= NX_BF_KINEMATIC;
    desc.body = &body;
    desc.density = 1.0f;
  } else if (m_movementType == MOVEMENT_TYPE_DYNAMIC) {
    desc.body = &body;
    desc.density = 1.0f;
  }
  m_physxActor = scene->createActor(desc);
  if (!m_physxActor) return;
  if (m_movementType == MOVEMENT_TYPE_KINEMATIC || m_movementType == MOVEMENT_TYPE_DYNAMIC) {
    // Replaces the mass that came from the placeholder density of 1: with a density of 0 the
    // runtime scales the shapes' mass distribution to the total m_mass.
    m_physxActor->updateMassFromShapes(0.0f, m_mass);
    m_physxActor->setLinearDamping(m_linearDamping);
    m_physxActor->setAngularDamping(m_angularDamping);
    m_physxActor->setMaxAngularVelocity(m_maxAngularVelocity);
  } else {
    system->CountStaticActorChange();
  }
  // The descriptions carry only the collision group, so the mask and the pivot sheet's material
  // are set on the finished shapes.
  UpdateShapeFilters();
  // The attached joints re-create their runtime joints between the current
  // actors.
  for (int i = 0; i < m_attachedJoints.Count(); ++i) static_cast<Joint*>(m_attachedJoints[i])->ApplyDescription();
}

bool RigidBody::CollectActorShapes(NxActorDesc& desc) {
  for (NxShapeDesc* shape : m_shapeDescriptions) {
    if (!AddActorShape(desc, shape)) return false;
  }
  return true;
}

// Stamps the description with the current group and adds a pointer to it, not a copy, so the
// description must live until createActor returns. A group of -1 or 32 fails here,
// CollectActorShapes stops, and no actor is created.
bool RigidBody::AddActorShape(NxActorDesc& desc, NxShapeDesc* shape) {
  // The trigger report reads the owner from the shape and not from the actor, so each shape
  // carries the pointer as well.
  shape->userData = this;
  shape->group = static_cast<uint16_t>(m_collisionGroup);
  // The runtime's validity test: 32 collision groups.
  if (m_collisionGroup < 0 || m_collisionGroup >= 32) return false;
  desc.shapes.push_back(shape);
  return true;
}

// Every shape of an ordinary body takes filters; of a trigger only the shapes that have a trigger
// flag do.
bool RigidBody::TakesShapeFilters(const NxShape& shape) const {
  return m_physicsType != PHYSICS_TYPE_TRIGGER || (shape.getFlags() & NX_TRIGGER_ENABLE) != 0;
}

void RigidBody::ReleasePhysXActor() {
  NxActor* actor = m_physxActor;
  if (!actor) return;
  // The member is cleared before the release, so this object never holds a pointer to a released
  // actor.
  m_physxActor = nullptr;
  PhysicsSystem* system = PhysicsSystem::Get();
  if (m_movementType == MOVEMENT_TYPE_STATIC && system) system->CountStaticActorChange();
  if (system) {
    system->ReleaseActor(*actor);
  } else {
    actor->getScene().releaseActor(*actor);
  }
}

// Asks the system for the results of a running step before handing out the actor, since the
// runtime must not be changed in the middle of a simulation. Code that uses m_physxActor directly
// has to see to this itself.
NxActor* RigidBody::SettledActor() const {
  if (!m_physxActor) return nullptr;
  if (PhysicsSystem* system = PhysicsSystem::Get()) system->TakeRunningResults(m_sceneIndex);
  return m_physxActor;
}

NxActor* RigidBody::DynamicActor() const {
  // The type is tested first, so a call that does not apply to this body does not wait for the
  // simulation.
  return m_movementType == MOVEMENT_TYPE_DYNAMIC ? SettledActor() : nullptr;
}

NxActor* RigidBody::NonStaticActor() const {
  return m_movementType != MOVEMENT_TYPE_STATIC ? SettledActor() : nullptr;
}

void RigidBody::UpdateShapeFilters() {
  NxGroupsMask mask;
  NxActor* actor = SettledActor();
  if (!actor || !GetShapeGroupsMask(mask)) return;
  const CollisionNodeLink* node = GetCollisionNode();
  // Without a node the shapes fall back to index 0, the runtime's default material.
  const uint16_t material = node ? node->GetPivotSheetMaterialIndex() : 0;
  m_collisionMask = mask.bits0;
  for (uint32_t i = 0; i < actor->getNbShapes(); ++i) {
    NxShape* shape = actor->getShapes()[i];
    if (!TakesShapeFilters(*shape)) continue;
    shape->setGroupsMask(mask);
    shape->setMaterial(material);
  }
}

void RigidBody::RefreshShapeMaterials() {
  NxActor* actor = SettledActor();
  if (!actor) return;
  for (uint32_t i = 0; i < actor->getNbShapes(); ++i) {
    NxShape* shape = actor->getShapes()[i];
    shape->setMaterial(shape->getMaterial());
  }
}

bool RigidBody::IsActive() const {
  NxActor* actor = SettledActor();
  return actor && !actor->isSleeping();
}

void RigidBody::SetCollisionGroup(int32_t group) {
  // The stored group serves the next CreatePhysXActor; the live actor and its shapes are changed
  // in place, without a rebuild.
  m_collisionGroup = group;
  NxActor* actor = SettledActor();
  if (!actor) return;
  actor->setGroup(static_cast<uint16_t>(group));
  for (uint32_t i = actor->getNbShapes(); i-- > 0;) actor->getShapes()[i]->setGroup(static_cast<uint16_t>(group));
}

int32_t RigidBody::GetCollisionGroup() const {
  NxActor* actor = SettledActor();
  // SetCollisionGroup gives all shapes the same group, so the first one speaks for the actor.
  if (actor && actor->getNbShapes() > 0) return actor->getShapes()[0]->getGroup();
  return m_collisionGroup;
}

void RigidBody::Enable() {
  // An existing actor is kept. CreatePhysXActor still tests m_enabled, so the flag must be set
  // before this call for an actor to appear.
  if (!m_physxActor) CreatePhysXActor();
}

void RigidBody::Disable() { ReleasePhysXActor(); }

bool RigidBody::GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const {
  NxActor* actor = SettledActor();
  if (!actor) return false;
  const NxVec3 p = actor->getGlobalPosition();
  position = Vector4(p.x, p.y, p.z, 0.0f);
  const NxMat33 r = actor->getGlobalOrientation();
  const float(&m)[3][3] = r.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  Quat q;
  // Turns the rotation matrix into a quaternion. A quarter turn about z has trace 1, so s is
  // 1.414, w is 0.707, t is 0.354 and z is (1 - -1) * 0.354 = 0.707; the result handed out is (0,
  // 0, -0.707, 0.707).
  if (trace >= 0.0f) {
    const float s = std::sqrt(trace + 1.0f);
    q.w = s * 0.5f;
    const float t = 0.5f / s;
    q.x = (m[2][1] - m[1][2]) * t;
    q.y = (m[0][2] - m[2][0]) * t;
    q.z = (m[1][0] - m[0][1]) * t;
  } else {
    // With a negative trace w is small, and dividing by it would lose precision or hit zero, so
    // the largest diagonal element leads instead, which keeps s above 1. A half turn about x has
    // the diagonal (1,-1,-1): i is 0, s is 2, and the result is x = -1 with the rest 0.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float v[3];
    v[i] = s * 0.5f;
    const float t = 0.5f / s;
    q.w = (m[k][j] - m[j][k]) * t;
    v[j] = (m[j][i] + m[i][j]) * t;
    v[k] = (m[k][i] + m[i][k]) * t;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
  }
  // The conjugate is returned, which is the inverse of the rotation in the runtime's matrix.
  orientation = Quat(-q.x, -q.y, -q.z, q.w);
  return true;
}

void RigidBody::SetWorldPose() {
  if (!m_physxActor) return;
  PhysicsSystem* system = PhysicsSystem::Get();
  // A running scene is not waited for here: the move is dropped with a warning, and the runtime
  // actor keeps its old pose until a later call.
  if (system && system->IsRunning(m_sceneIndex)) {
    Entity* owner = GetOwner();
    FormWarning("", "Tried to update rigid body actor position while the actor's scene (%d) was simulating (%s).",
                static_cast<int>(m_sceneIndex), owner ? owner->GetDisplayName(true).CStr() : "");
    return;
  }
  const NxMat34 pose = MatrixToPhysXPose(m_worldMatrix);
  const bool playing = IsPlaying();
  if (m_movementType == MOVEMENT_TYPE_KINEMATIC) {
    if (playing) {
      // In play the kinematic actor is moved during the next step, so it pushes dynamic bodies in
      // its way; setGlobalPose would teleport it through them.
      m_physxActor->moveGlobalPose(pose);
    } else {
      m_physxActor->setGlobalPose(pose);
    }
  } else if (m_movementType == MOVEMENT_TYPE_DYNAMIC) {
    // The pose is set in play as well; the warning does not prevent the move.
    m_physxActor->setGlobalPose(pose);
    if (playing) {
      FormWarning("DynamicActorsMoved", "[PhysX] It is not safe to move dynamic actors in PLAY mode! %s\n",
                  MoveDetail(GetCNodeOwnerAsEntity()).text);
    }
  } else {
    // A static actor is rebuilt rather than moved. CreatePhysXActor reads m_worldMatrix itself, so
    // the pose computed above is not needed here.
    CreatePhysXActor();
    if (playing) {
      FormWarning("StaticActorsMoved", "[PhysX] It is not safe to move static actors in PLAY mode! %s\n",
                  MoveDetail(GetCNodeOwnerAsEntity()).text);
    }
  }
}

// The body owns its descriptions and deletes them here. With no geometry left nothing rules out
// movement, so the flag returns to true; the runtime actor is not touched.
void RigidBody::ClearShapeDescriptions() {
  for (NxShapeDesc* desc : m_shapeDescriptions) DeleteShapeDescription(desc);
  m_shapeDescriptions.Clear();
  m_supportsNonStaticMovement = true;
}

void RigidBody::AddDescription(NxShapeDesc* desc) { m_shapeDescriptions.PushBack(desc); }

// ---------------------------------------------------------------- properties

void RigidBody::SetNumSolverIterations(int32_t count) {
  // Keeps the count within 1 to 255: 0 becomes 1 and 300 becomes 255.
  m_numSolverIterations = count < 1 ? 1 : (count > 255 ? 255 : count);
  if (NxActor* actor = SettledActor()) actor->setSolverIterationCount(static_cast<uint32_t>(m_numSolverIterations));
}

void RigidBody::SetMass(float mass) {
  // The lower bound keeps the mass positive. The comparison is false for NaN, so that also ends as
  // 0.1.
  m_mass = mass > 0.1f ? mass : 0.1f;
  if (NxActor* actor = NonStaticActor()) actor->setMass(m_mass);
}

void RigidBody::SetLinearDamping(float damping) {
  // Negative values and NaN become 0.
  m_linearDamping = damping > 0.0f ? damping : 0.0f;
  if (NxActor* actor = NonStaticActor()) actor->setLinearDamping(m_linearDamping);
}

void RigidBody::SetAngularDamping(float damping) {
  m_angularDamping = damping > 0.0f ? damping : 0.0f;
  if (NxActor* actor = NonStaticActor()) actor->setAngularDamping(m_angularDamping);
}

uint32_t RigidBody::GetCollisionMask() const {
  NxActor* actor = SettledActor();
  if (actor && actor->getNbShapes() > 0) return actor->getShapes()[0]->getGroupsMask().bits0;
  return m_collisionMask;
}

void RigidBody::SetCollisionMask(uint32_t mask) {
  m_collisionMask = mask;
  NxActor* actor = SettledActor();
  if (!actor) return;
  for (uint32_t i = 0; i < actor->getNbShapes(); ++i) {
    NxShape* shape = actor->getShapes()[i];
    // A trigger's solid copies keep their empty mask: they never collide.
    if (!TakesShapeFilters(*shape)) continue;
    NxGroupsMask groups = shape->getGroupsMask();
    // Only the first of the four mask words is replaced; the other three keep what the shape had.
    groups.bits0 = mask;
    shape->setGroupsMask(groups);
  }
}

// ---------------------------------------------------------------- motion

void RigidBody::SetAngularVelocity(const Vector& velocity) {
  // The velocity is not stored: on a static or kinematic body, or without a runtime actor, the
  // call has no effect.
  if (NxActor* actor = DynamicActor()) actor->setAngularVelocity(ToNx(velocity));
}

void RigidBody::SetLinearVelocity(const Vector& velocity) {
  if (NxActor* actor = DynamicActor()) actor->setLinearVelocity(ToNx(velocity));
}

Vector RigidBody::GetAngularVelocity() const {
  // Reading is open to kinematic bodies too, unlike setting; a static body reports the default
  // Vector.
  NxActor* actor = NonStaticActor();
  return actor ? FromNx(actor->getAngularVelocity()) : Vector();
}

Vector RigidBody::GetLinearVelocity() const {
  NxActor* actor = NonStaticActor();
  return actor ? FromNx(actor->getLinearVelocity()) : Vector();
}

Vector RigidBody::GetVelocityAtPoint(const Vector& point) const {
  NxActor* actor = NonStaticActor();
  return actor ? FromNx(actor->getPointVelocity(ToNx(point))) : Vector();
}

void RigidBody::ApplyForce(const Vector& force, NxForceMode mode) {
  // The last argument wakes a sleeping actor, which would otherwise not respond to the force.
  if (NxActor* actor = DynamicActor()) actor->addForce(ToNx(force), mode, true);
}

void RigidBody::ApplyForceAtPoint(const Vector& force, const Vector& position, NxForceMode mode) {
  if (NxActor* actor = DynamicActor()) actor->addForceAtPos(ToNx(force), ToNx(position), mode, true);
}

void RigidBody::ApplyTorque(const Vector& torque, NxForceMode mode) {
  if (NxActor* actor = DynamicActor()) actor->addTorque(ToNx(torque), mode, true);
}

void RigidBody::ResetMotion() {
  SetLinearVelocity(Vector(0, 0, 0));
  SetAngularVelocity(Vector(0, 0, 0));
}

Vector RigidBody::GetUnitInertiaTensor() const {
  NxActor* actor = NonStaticActor();
  return actor ? FromNx(actor->getMassSpaceInertiaTensor()) : Vector();
}

void RigidBody::SetPivotSheet(Entity* sheet) {
  ScenePivotBooks* books = GetScenePivotBooks();
  // The actor is fetched only when the entity proves to be a pivot sheet, so a wrong or null sheet
  // changes nothing.
  NxActor* actor = books && sheet && books->IsPivotSheet(sheet) ? SettledActor() : nullptr;
  if (!actor) return;
  const uint16_t material = books->GetMaterialIndex(sheet);
  for (uint32_t i = 0; i < actor->getNbShapes(); ++i) actor->getShapes()[i]->setMaterial(material);
  // The material above goes to every shape, but the mask goes through SetCollisionMask, which
  // leaves out a trigger's solid copies.
  SetCollisionMask(books->GetCollisionMask(sheet));
}

NxShape* RigidBody::GetShape(int index) const {
  NxActor* actor = SettledActor();
  if (!actor || index < 0 || static_cast<uint32_t>(index) >= actor->getNbShapes()) return nullptr;
  return actor->getShapes()[index];
}

int RigidBody::GetShapeCount() const {
  NxActor* actor = SettledActor();
  return actor ? static_cast<int>(actor->getNbShapes()) : 0;
}

// CreatePhysXActor casts the stored pointer straight to Joint, so it must have been a Joint
// pointer when it was passed in.
void RigidBody::AddAttachedJoint(void* joint) { m_attachedJoints.PushBack(joint); }

void RigidBody::RemoveAttachedJoint(void* joint) {
  // Runs backwards so that an erase cannot disturb entries still to be visited, and goes on after
  // a match so that duplicates go too.
  for (int i = m_attachedJoints.Count() - 1; i >= 0; --i) {
    if (m_attachedJoints[i] == joint) m_attachedJoints.Erase(i);
  }
}

RigidBody* CastToRigidBody(Entity* entity) {
  // Until s_type is set no entity counts as a rigid body, and the result is null.
  if (!entity || !RigidBody::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(RigidBody::s_type) ? static_cast<RigidBody*>(entity) : nullptr;
}

}  // namespace Physics
