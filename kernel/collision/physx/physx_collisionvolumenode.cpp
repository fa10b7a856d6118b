/*
 * Ties a scene node to a primitive collision volume and a physics actor, keeping sizes, bounds and
 * pose in step. A size setter changes the volume and, in automatic mode, refreshes the model-space
 * bounds; UpdateWorldBounds then describes the shapes to the actor afresh and recreates its
 * runtime actor. Poses travel both ways: OnTransformChanged hands node moves to the actor, and
 * SyncTransformFromPhysics writes simulated poses back with a flag that stops them from returning.
 * The base constructor leaves the volume null, and the box, sphere and capsule constructors fill
 * it in.
 */
#include "kernel/collision/physx/physx_collisionvolumenode.h"

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"

EntityType* CollisionVolumeNode::s_type = nullptr;
EntityType* ConvexCollisionVolumeNode::s_type = nullptr;
EntityType* CollisionBoxNode::s_type = nullptr;
EntityType* CollisionSphereNode::s_type = nullptr;
EntityType* CollisionCapsuleNode::s_type = nullptr;
const char* const CollisionVolumeNode::kPivotBookName = "/pivotbooks/collisionprimitives.pb";

namespace {

// The minimum height is the minimum width plus the gap, 0.05001 + 0.0025 = 0.05251, so a capsule
// at both minimums still keeps the gap.
const float kCapsuleMinWidth = 0.05001f;
const float kCapsuleMinHeight = 0.05251f;
const float kCapsuleGap = 0.0025f;

Physics::Actor* ActorOf(Entity* entity) { return Physics::CastToActor(entity); }

}  // namespace

// The given movement type starts at -1 so that the first full refresh sees a difference and passes
// the node's type on.
CollisionVolumeNode::CollisionVolumeNode(EntityType* type)
    : EmbeddedActorNode(type), m_volume(nullptr), m_autoUpdate(true), m_givenMovementType(-1) {
  ScenePivotBooks* books = GetScenePivotBooks();
  PivotBook* book = books ? books->Acquire(kPivotBookName, this) : nullptr;
  if (!book) return;
  // The call names the base class because this class overrides SetPivotBook to do nothing.
  EmbeddedActorNode::SetPivotBook(book);
  Entity* first = books->GetSheet(book, 0);
  if (first) SetPivotSheetID(books->GetSheetId(first));
}

CollisionVolumeNode::~CollisionVolumeNode() {
  delete m_volume;
  m_volume = nullptr;
}

// The old actor is dropped before the new one is requested, so without a physics system the node
// ends up with none of its own. The new one is created with the node's current movement type.
void CollisionVolumeNode::ReplaceActor() {
  SetOwnActor(nullptr);
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  if (system) SetOwnActor(system->CreatePhysicsActor(Physics::kRigidScene, GetPhysicsType(), GetMovementType(), this));
}

void CollisionVolumeNode::CreatePhysicsActors() {
  EmbeddedActorNode::CreatePhysicsActors();
  if (!GetArticulatedBody()) ReplaceActor();
}

// The order matters: bounds and actor first, then the shape descriptions, then the base update,
// and last the runtime actor, which is created from the finished description and pose.
void CollisionVolumeNode::UpdateWorldBounds() {
  RebuildRenderInstances();
  if (!GetActor() && !GetArticulatedBody()) ReplaceActor();
  Physics::Actor* actor = ActorOf(GetActor());
  if (actor) {
    // Without clearing, each refresh would add the same shapes again.
    actor->ClearShapeDescriptions();
    actor->AddCollisionVolumeShapes(this, nullptr);
  }
  EmbeddedActorNode::UpdateWorldBounds();
  if (!actor) return;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While updates are deferred the shapes are described but the runtime actor is left alone. The
  // given movement type is not recorded either, so a later refresh still applies it.
  if (registry && registry->GetDeferUpdates()) return;
  // Comparing with the type last given, not with the actor's own, leaves a type set directly on
  // the actor untouched until the node's type changes.
  if (m_givenMovementType != GetMovementType()) {
    actor->SetMovementType(GetMovementType());
    m_givenMovementType = GetMovementType();
  }
  actor->TakeOwnerMovementType(GetMovementType());
  actor->SetEnabled(IsEnabledInHierarchy());
  // The refresh rebuilds the actor at the node's pose: the live actor is let
  // go first, so that taking the pose is no move of it (a static body set
  // up while the scene plays is new, not moved).
  actor->ReleasePhysXActor();
  actor->SetWorldMatrix(GetWorldMatrix());
  actor->CreatePhysXActor();
}

void CollisionVolumeNode::SyncTransformFromPhysics() {
  Physics::Actor* actor = ActorOf(GetActor());
  Vector4 position;
  Quat orientation;
  if (!actor || !actor->GetSimulatedPosAndOrient(position, orientation)) return;
  // Bit 1 marks the move as coming from the simulation; OnTransformChanged returns on it, so the
  // pose is not sent back to the actor.
  GetTransform().SetWorldPosAndOrient(Vector(position.x, position.y, position.z), orientation,
                                      1u | TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
}

// Passes a node move to the live actor. Without a runtime actor nothing is lost, because
// UpdateWorldBounds sets the matrix before it creates one.
void CollisionVolumeNode::OnTransformChanged(uint32_t flags) {
  EmbeddedActorNode::OnTransformChanged(flags);
  if (flags & 1u) return;  // the change came from the simulation
  Physics::Actor* actor = ActorOf(GetActor());
  if (!actor || !actor->GetPhysXActor()) return;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && registry->GetDeferUpdates()) return;
  // A moving dynamic body keeps its simulated pose.
  if (actor->GetMovementType() == Physics::MOVEMENT_TYPE_DYNAMIC && actor->IsActive()) return;
  actor->SetWorldMatrix(GetWorldMatrix());
}

void CollisionVolumeNode::ReleaseResources() {
  EmbeddedActorNode::ReleaseResources();
  // Just the runtime actor goes; the actor object stays, and the next full UpdateWorldBounds can
  // create the runtime actor again.
  if (Physics::Actor* actor = ActorOf(GetActor())) actor->ReleasePhysXActor();
}

void CollisionVolumeNode::OnActivationChanged() {
  EmbeddedActorNode::OnActivationChanged();
  if (Physics::Actor* actor = ActorOf(GetActor())) actor->SetEnabled(IsEnabledInHierarchy());
}

// Sets the bounds and nothing else. Shapes follow in UpdateWorldBounds, or in UpdateRigidBody for
// the live body.
void CollisionVolumeNode::RebuildRenderInstances() {
  if (!m_volume) return;
  SetModelSpaceAABB(m_volume->GetLocalBounds());
}

// The base has no sizes to copy; the primitive nodes override this.
void CollisionVolumeNode::SetFromVolume(const CollisionVolume&) {}

bool CollisionVolumeNode::UpdateRigidBody() {
  if (m_autoUpdate) return false;
  Physics::RigidBody* body = Physics::CastToRigidBody(GetActor());
  // A primitive node has one volume, so shape 0 is the one to resize.
  return body ? body->ResizeShapeFromVolume(0, this) : false;
}

void CollisionVolumeNode::SetAutoUpdate(bool on) {
  if (on && !m_autoUpdate) {
    // This must run before the flag is set below, since UpdateRigidBody refuses to work while auto
    // update is on.
    UpdateRigidBody();
    RebuildRenderInstances();
  }
  m_autoUpdate = on;
}

void CollisionVolumeNode::UpdateRIContainer() {
  if (!m_autoUpdate) RebuildRenderInstances();
}

void CollisionVolumeNode::AutoUpdateStep() {
  if (m_autoUpdate) RebuildRenderInstances();
}

// ---------------------------------------------------------------- box

CollisionBoxNode::CollisionBoxNode(EntityType* type) : ConvexCollisionVolumeNode(type) {
  m_volume = new CollisionBox(3.0f, 3.0f, 3.0f);
}

// The cast relies on the constructor having made a CollisionBox; the sphere and capsule accessors
// rely on theirs in the same way.
float CollisionBoxNode::GetWidth() const { return static_cast<CollisionBox*>(m_volume)->GetWidth(); }
float CollisionBoxNode::GetHeight() const { return static_cast<CollisionBox*>(m_volume)->GetHeight(); }
float CollisionBoxNode::GetDepth() const { return static_cast<CollisionBox*>(m_volume)->GetDepth(); }

void CollisionBoxNode::SetWidth(float value) {
  static_cast<CollisionBox*>(m_volume)->SetWidth(value);
  AutoUpdateStep();
}

void CollisionBoxNode::SetHeight(float value) {
  static_cast<CollisionBox*>(m_volume)->SetHeight(value);
  AutoUpdateStep();
}

void CollisionBoxNode::SetDepth(float value) {
  static_cast<CollisionBox*>(m_volume)->SetDepth(value);
  AutoUpdateStep();
}

// Another shape type is ignored, which also protects the cast. With auto update on, each of the
// three setters refreshes the bounds, so the first two do so with sizes partly copied.
void CollisionBoxNode::SetFromVolume(const CollisionVolume& volume) {
  if (volume.GetShapeType() != COLLISION_SHAPE_BOX) return;
  const CollisionBox& box = static_cast<const CollisionBox&>(volume);
  SetWidth(box.GetWidth());
  SetHeight(box.GetHeight());
  SetDepth(box.GetDepth());
}

// ---------------------------------------------------------------- sphere

CollisionSphereNode::CollisionSphereNode(EntityType* type) : ConvexCollisionVolumeNode(type) {
  m_volume = new CollisionSphere(1.5f);
}

float CollisionSphereNode::GetRadius() const { return static_cast<CollisionSphere*>(m_volume)->GetRadius(); }

void CollisionSphereNode::SetRadius(float value) {
  static_cast<CollisionSphere*>(m_volume)->SetRadius(value);
  AutoUpdateStep();
}

void CollisionSphereNode::SetFromVolume(const CollisionVolume& volume) {
  if (volume.GetShapeType() != COLLISION_SHAPE_SPHERE) return;
  SetRadius(static_cast<const CollisionSphere&>(volume).GetRadius());
}

// ---------------------------------------------------------------- capsule

CollisionCapsuleNode::CollisionCapsuleNode(EntityType* type) : ConvexCollisionVolumeNode(type) {
  m_volume = new CollisionCapsule(1.5f, 4.0f);
}

float CollisionCapsuleNode::GetWidth() const { return static_cast<CollisionCapsule*>(m_volume)->GetWidth(); }
float CollisionCapsuleNode::GetHeight() const { return static_cast<CollisionCapsule*>(m_volume)->GetHeight(); }

// The unchanged test comes before the minimum is applied, so a repeated value below the minimum
// passes it each time and refreshes again.
void CollisionCapsuleNode::SetWidth(float value) {
  CollisionCapsule& capsule = *static_cast<CollisionCapsule*>(m_volume);
  if (value == capsule.GetWidth()) return;
  if (value < kCapsuleMinWidth) value = kCapsuleMinWidth;
  capsule.SetWidth(value);
  // The new width is already stored, so the check inside SetHeight sees it. Width 5 at height 4: 5
  // is above 3.9975, so the height becomes about 5.0025.
  if (capsule.GetWidth() > capsule.GetHeight() - kCapsuleGap) SetHeight(capsule.GetWidth() + kCapsuleGap);
  AutoUpdateStep();
}

void CollisionCapsuleNode::SetHeight(float value) {
  CollisionCapsule& capsule = *static_cast<CollisionCapsule*>(m_volume);
  if (value == capsule.GetHeight()) return;
  if (value < kCapsuleMinHeight) value = kCapsuleMinHeight;
  capsule.SetHeight(value);
  // The reverse case: height 1 at width 1.5 lowers the width to about 0.9975.
  if (capsule.GetWidth() > capsule.GetHeight() - kCapsuleGap) SetWidth(capsule.GetHeight() - kCapsuleGap);
  AutoUpdateStep();
}

void CollisionCapsuleNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  // The base fills the list first, because the search below looks for the property in it.
  CollisionVolumeNode::CollectPropertyInstances(list);
  const int id = GetPropertyId("physicsType");
  ValueCell* instance = id != -1 ? FindPropertyInstance(id, this, list) : nullptr;
  // Replaces the choices offered for this property; the numbers are the stored values, and 3 is
  // left out.
  if (instance) PropertyInstance(instance).SetItems("NOCOLLISION:0,RIGIDBODY:1,TRIGGER:2,CHARACTER_CONTROLLER:4");
}

void CollisionCapsuleNode::SetFromVolume(const CollisionVolume& volume) {
  if (volume.GetShapeType() != COLLISION_SHAPE_CAPSULE) return;
  const CollisionCapsule& capsule = static_cast<const CollisionCapsule&>(volume);
  // The width is set last and so wins a conflict: a 2 x 2 source on a new node ends with width 2
  // and a height of about 2.0025.
  SetHeight(capsule.GetHeight());
  SetWidth(capsule.GetWidth());
}
