/*
 * Drives a PhysX capsule controller as an Actor that moves by sweeps. The controller is built from
 * the owner's capsule node; a sweep writes the position it reached to the world matrix and the
 * node, and shapes touched on the way come back through one shared callback as contact records. A
 * global list of the objects lets PhysicsSystem release the controllers ahead of their manager and
 * create them again later. Slope limit, step limit and collision group are kept in the object, so
 * a rebuilt controller gets them again.
 */
#include "kernel/collision/physx/physx_charactercontroller.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_reports.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

namespace Physics {

EntityType* CharacterController::s_type = nullptr;

namespace {

const float kControllerSkinWidth = 0.025f;
const float kControllerLongestSweep = 25.0f;
const float kDegreesToRadians = 0.017453292f;
const float kSmallestMinDist = 0.00001f;
// These three are separate bits, combined into 49 when a finished sweep reports to the node.
const int kFromPhysics = 1;
const int kPositionChanged = 16;
const int kOrientationChanged = 32;

// One callback serves all controllers. Each descriptor stores its address, so it has to outlive
// them, which is why it has static storage.
ControllerCallback g_callback;
// Live controllers, so that a scene rebuild can release them first.
std::vector<CharacterController*> g_controllers;

// Without a registry nothing is deferred.
bool IsDeferring() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  return registry && registry->GetDeferUpdates();
}

int32_t OwnerId(CollisionNodeLink* node) { return node ? node->GetNodeId() : 0; }
const char* OwnerName(CollisionNodeLink* node) { return node ? node->GetNodeName() : ""; }

// The record a touched shape gives one node.
void AddHitRecord(CollisionNodeLink* node, Actor* own, Actor* other, const NxControllerShapeHit& hit) {
  if (!AcceptsContactInfo(node)) return;
  ContactInfo info;
  info.type = 1;
  info.actorA = own;
  info.actorB = other;
  info.point = Vector(static_cast<float>(hit.worldPos.x), static_cast<float>(hit.worldPos.y),
                      static_cast<float>(hit.worldPos.z));
  info.normal = Vector(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
  info.t = hit.length;
  info.motionOrForce = Vector(hit.dir.x, hit.dir.y, hit.dir.z);
  node->AddContactPointInfo(info);
}

}  // namespace

// Both sides must lead to a collision node, otherwise neither gets a record. Each node sees itself
// as actorA. The answer to PhysX is the same push action on every path, so recording has no
// influence on the movement.
NxControllerAction ControllerCallback::onShapeHit(const NxControllerShapeHit& hit) {
  Actor* a = hit.controller ? ActorFromUserData(hit.controller->getUserData()) : nullptr;
  Actor* b = hit.shape ? ActorFromUserData(hit.shape->userData) : nullptr;
  CollisionNodeLink* nodeA = a ? a->GetCollisionNode() : nullptr;
  CollisionNodeLink* nodeB = b ? b->GetCollisionNode() : nullptr;
  if (!nodeA || !nodeB) return NX_ACTION_PUSH;
  AddHitRecord(nodeA, a, b, hit);
  AddHitRecord(nodeB, b, a, hit);
  return NX_ACTION_PUSH;
}

NxControllerAction ControllerCallback::onControllerHit(const NxControllersHit&) { return NX_ACTION_PUSH; }

ControllerCallback& GetControllerCallback() { return g_callback; }

// Created on first use, so after ReleaseControllers the next call makes a new manager.
NxControllerManager* PhysicsSystem::GetControllerManager() {
  if (!m_controllerManager) m_controllerManager = NxCreateControllerManager(&m_allocator);
  return m_controllerManager;
}

// The controllers go first because each release calls GetControllerManager; with the manager
// already gone, that call would create a new one. The loop runs over a copy, so it does not depend
// on the global list staying unchanged.
void PhysicsSystem::ReleaseControllers() {
  for (CharacterController* controller : std::vector<CharacterController*>(g_controllers)) controller->Disable();
  if (m_controllerManager) NxReleaseControllerManager(m_controllerManager);
  m_controllerManager = nullptr;
}

// The live ones are collected before the release, since afterwards GetController returns null for
// all of them. The result is meant to be handed to RecreateControllers.
std::vector<CharacterController*> PhysicsSystem::ReleaseLiveControllers() {
  std::vector<CharacterController*> live;
  for (CharacterController* controller : g_controllers)
    if (controller->GetController()) live.push_back(controller);
  ReleaseControllers();
  return live;
}

// An object may have been destroyed since the list was made. Its pointer is only compared with the
// global list, and is dereferenced only when found there.
void PhysicsSystem::RecreateControllers(const std::vector<CharacterController*>& controllers) {
  for (CharacterController* controller : controllers)
    if (std::find(g_controllers.begin(), g_controllers.end(), controller) != g_controllers.end()) controller->Enable();
}

// Only the object is registered here; the PhysX controller comes later from CreatePhysXActor.
// Teleport mode starts on, so NotifyPivot sets positions directly until it is turned off.
CharacterController::CharacterController(EntityType* type)
    : Actor(type), m_controller(nullptr), m_slopeLimit(45.0f), m_stepLimit(0.5f), m_sceneChangeStamp(0),
      m_isInTeleportMode(true) {
  m_physicsType = PHYSICS_TYPE_CHARACTER_CONTROLLER;
  m_movementType = MOVEMENT_TYPE_KINEMATIC;
  g_controllers.push_back(this);
}

CharacterController::~CharacterController() {
  ReleaseController();
  g_controllers.erase(std::find(g_controllers.begin(), g_controllers.end(), this));
}

// Callers that read or change the PhysX actor get the controller through here, so that the rigid
// scene's running results are taken first; PhysX does not allow such writes while a scene is
// simulating. Null means there is no controller.
NxController* CharacterController::SettledController() const {
  if (!m_controller) return nullptr;
  if (PhysicsSystem* system = PhysicsSystem::Get()) system->TakeRunningResults(kRigidScene);
  return m_controller;
}

void CharacterController::ReleaseController() {
  PhysicsSystem* system = PhysicsSystem::Get();
  NxController* controller = SettledController();
  if (controller && system) system->GetControllerManager()->releaseController(*controller);
  m_controller = nullptr;
}

// Replaces the current controller with one built from the present settings. While updates are
// deferred it returns before the release, so an existing controller stays. Past that point the old
// one is gone, even if a later check fails and no new one is made.
void CharacterController::CreatePhysXActor() {
  if (IsDeferring()) return;
  ReleaseController();
  PhysicsSystem* system = PhysicsSystem::Get();
  // The new controller's actor joins the rigid scene.
  if (system) system->TakeRunningResults(kRigidScene);
  Entity* owner = GetOwner();
  if (!owner || !m_enabled || !system) return;
  SceneLink* link = GetSceneLink();
  float width = 0.0f, height = 0.0f;
  Vector position;
  if (!link || !link->GetCapsuleNode(owner, width, height, position)) {
    FormWarning("CharacterControllerInstantiateActor", "You can only make CharacterControllers from capsules\n");
    return;
  }
  CollisionNodeLink* node = GetCollisionNode();
  const float radius = width * 0.5f + kControllerSkinWidth;
  if (!(radius > 0.0f)) {
    FormWarning("CharacterControllerInstantiateActor",
                "CharacterController: Capsule(id=%d,name=%s) has invalid width. Width must be minimum %f\n",
                OwnerId(node), OwnerName(node), 0.05001);
    return;
  }
  // PhysX measures a capsule's height between the centres of its end spheres, so the width is
  // taken off: height 1.8 and width 0.6 give 1.2. Equal height and width leave 0 and are refused.
  const float segment = height - width;
  if (!(segment > 0.0f)) {
    FormWarning("CharacterControllerInstantiateActor",
                "CharacterController: Capsule(id=%d,name=%s) has invalid size; width=%f, height=%f. Height must be "
                "larger than width.\n",
                OwnerId(node), OwnerName(node), width, height);
    return;
  }
  NxCapsuleControllerDesc desc;
  desc.position = NxExtendedVec3(position.x, position.y, position.z);
  // PhysX expects the cosine of the steepest walkable angle: 45 degrees becomes about 0.707, 0
  // degrees becomes 1.
  desc.slopeLimit = std::cos(m_slopeLimit * kDegreesToRadians);
  desc.skinWidth = kControllerSkinWidth;
  desc.stepOffset = m_stepLimit;
  desc.callback = &g_callback;
  desc.interactionFlag = NXIF_INTERACTION_USE_FILTER;
  desc.userData = this;
  desc.radius = radius;
  desc.height = segment;
  m_controller = system->GetControllerManager()->createController(system->GetScene(kRigidScene), desc);
  if (!m_controller) return;
  NxActor* actor = m_controller->getActor();
  // The actor and its shapes carry the same pointer as the controller, because onShapeHit finds
  // the objects behind a hit from the user data of the controller and of the touched shape.
  actor->userData = this;
  actor->setGroup(static_cast<uint16_t>(m_collisionGroup));
  for (uint32_t i = 0; i < actor->getNbShapes(); ++i) {
    actor->getShapes()[i]->userData = this;
    actor->getShapes()[i]->setGroup(static_cast<uint16_t>(m_collisionGroup));
  }
  // Has to follow the assignment of m_controller, since the filter update does nothing without
  // one.
  UpdateShapeFilters();
}

// When GetShapeGroupsMask gives no mask, the shapes keep the one they have.
void CharacterController::UpdateShapeFilters() {
  NxGroupsMask mask;
  NxController* controller = SettledController();
  if (!controller || !GetShapeGroupsMask(mask)) return;
  NxActor* actor = controller->getActor();
  for (uint32_t i = 0; i < actor->getNbShapes(); ++i) actor->getShapes()[i]->setGroupsMask(mask);
}

// The group is stored before the controller is looked up, so a value set while there is none is
// applied by the next CreatePhysXActor.
void CharacterController::SetCollisionGroup(int32_t group) {
  m_collisionGroup = group;
  NxController* controller = SettledController();
  if (!controller) return;
  NxActor* actor = controller->getActor();
  actor->setGroup(static_cast<uint16_t>(group));
  for (uint32_t i = actor->getNbShapes(); i > 0; --i) actor->getShapes()[i - 1]->setGroup(static_cast<uint16_t>(group));
}

// A live controller answers with the group of its first shape; the stored value is used only when
// there is no controller or no shape.
int32_t CharacterController::GetCollisionGroup() const {
  NxController* controller = SettledController();
  if (!controller || controller->getActor()->getNbShapes() == 0) return m_collisionGroup;
  return controller->getActor()->getShapes()[0]->getGroup();
}

// CreatePhysXActor still makes its own checks, so there may be no controller after this call.
void CharacterController::Enable() {
  if (!m_controller) CreatePhysXActor();
}

void CharacterController::Disable() { ReleaseController(); }

// The position comes from the controller, but the orientation from the world matrix, because a
// PhysX controller has no rotation of its own. Without a controller the outputs are left
// untouched.
bool CharacterController::GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const {
  if (!m_controller) return false;
  const NxExtendedVec3& p = m_controller->getPosition();
  position = Vector4(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 0.0f);
  orientation = GetWorldOrient();
  return true;
}

Vector CharacterController::GetAngularVelocity() const {
  NxController* controller = SettledController();
  if (!controller) return Vector(0, 0, 0);
  const NxVec3 v = controller->getActor()->getAngularVelocity();
  return Vector(v.x, v.y, v.z);
}

Vector CharacterController::GetLinearVelocity() const {
  NxController* controller = SettledController();
  if (!controller) return Vector(0, 0, 0);
  const NxVec3 v = controller->getActor()->getLinearVelocity();
  return Vector(v.x, v.y, v.z);
}

// Clamped to 0..90, so 120 is stored as 90. The limit is handed over in the descriptor, so a live
// controller is rebuilt to take it; with none, the value waits for the next creation.
void CharacterController::SetSlopeLimit(float degrees) {
  m_slopeLimit = std::min(std::max(degrees, 0.0f), 90.0f);
  if (m_controller) CreatePhysXActor();
}

// Unlike the slope limit, the step offset can be changed on the live controller, so no rebuild is
// needed. Negative values become 0.
void CharacterController::SetStepLimit(float limit) {
  m_stepLimit = std::max(limit, 0.0f);
  if (m_controller) m_controller->setStepOffset(m_stepLimit);
}

// Sweeps the controller by the displacement, then compares the position it reached with the world
// matrix to decide whether to publish the move or undo it. The matrix must therefore hold the
// starting position when this is called. A zero displacement returns before anything is changed.
void CharacterController::SetOrientAndMove(const Quat& q, const Vector& displacement, float minDist, float sharpness,
                                           int32_t pivotSheetMask, int32_t nodeMask,
                                           int32_t characterControllerMask) {
  if (!m_controller) return;
  if (displacement.x == 0.0f && displacement.y == 0.0f && displacement.z == 0.0f) return;
  if (!SettledController()) return;
  PhysicsSystem* system = PhysicsSystem::Get();
  // A controller caches the geometry around it, so it has to be told when static actors changed.
  // The stamp limits that to once per change of the count.
  if (system && system->GetStaticActorChangeCount() != m_sceneChangeStamp) {
    m_controller->reportSceneChanged();
    m_sceneChangeStamp = system->GetStaticActorChangeCount();
  }
  NxVec3 d(displacement.x, displacement.y, displacement.z);
  // Only the horizontal part is tested, so a long vertical fall passes uncapped. The scale uses
  // the full length, which keeps the direction: (30, 40, 0) has length 50 and becomes (15, 20, 0),
  // 25 long.
  if (d.x * d.x + d.z * d.z > kControllerLongestSweep * kControllerLongestSweep) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    FormWarning("",
                "CharacterController::SetOrientAndMove: PhysX cannot handle very long horizontal sweeps! Capping "
                "length of sweep from %f to %f meters\n",
                length, 25.0);
    const float scale = kControllerLongestSweep / length;
    d = NxVec3(d.x * scale, d.y * scale, d.z * scale);
  }
  // The words are the pivot-sheet mask, one bit for this actor's physics type, zero, and the node
  // mask. The & 31 keeps the shift within 32 bits.
  const NxGroupsMask mask = {static_cast<uint32_t>(pivotSheetMask), 1u << (m_physicsType & 31), 0,
                             static_cast<uint32_t>(nodeMask)};
  // The floor keeps the threshold above zero even for a zero or negative minDist, so a fully
  // blocked sweep, with moved at 0, never counts as a move.
  const float least = std::max(minDist, kSmallestMinDist);
  uint32_t flags = 0;
  m_controller->move(d, static_cast<uint32_t>(characterControllerMask), least, flags, sharpness, &mask);
  const NxExtendedVec3& reached = m_controller->getPosition();
  const Vector p(static_cast<float>(reached.x), static_cast<float>(reached.y), static_cast<float>(reached.z));
  const Vector old(m_worldMatrix.At(3, 0), m_worldMatrix.At(3, 1), m_worldMatrix.At(3, 2));
  const float dx = p.x - old.x, dy = p.y - old.y, dz = p.z - old.z;
  const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (moved >= least) {
    // Written directly: the controller is already where the matrix says.
    m_worldMatrix = MatrixFromPosAndOrient(p, q);
    if (CollisionNodeLink* node = GetCollisionNode()) {
      node->SetWorldPosAndOrient(p, q, kPositionChanged | kOrientationChanged | kFromPhysics);
    }
  } else if (moved > 0.0f) {
    // A shift below the threshold is not published, so the controller is put back to agree with
    // the matrix. With minDist 0.001, a slide of 0.0004 is undone this way.
    m_controller->setPosition(NxExtendedVec3(old.x, old.y, old.z));
  }
}

// Keeps the current orientation and changes only the position.
void CharacterController::Move(const Vector& displacement, float minDist, float sharpness, int32_t pivotSheetMask,
                               int32_t nodeMask, int32_t characterControllerMask) {
  SetOrientAndMove(GetWorldOrient(), displacement, minDist, sharpness, pivotSheetMask, nodeMask,
                   characterControllerMask);
}

// Brings the controller to a newly set world matrix. It jumps there in teleport mode or when the
// scene is not playing; otherwise it sweeps, so obstacles can stop it short and the matrix ends up
// where the controller did.
void CharacterController::NotifyPivot() {
  if (!SettledController()) return;
  const Vector target(m_worldMatrix.At(3, 0), m_worldMatrix.At(3, 1), m_worldMatrix.At(3, 2));
  SceneLink* link = GetSceneLink();
  // A missing link counts as not playing, so the code after the teleport branch can rely on link
  // being set.
  const bool playing = link && link->GetPlayMode() == 0;
  if (m_isInTeleportMode || !playing) {
    m_controller->setPosition(NxExtendedVec3(target.x, target.y, target.z));
    return;
  }
  float width = 0.0f, height = 0.0f;
  Vector position;
  // Called only to check that the owner is a capsule; the values it fills in are not used.
  if (!link->GetCapsuleNode(GetOwner(), width, height, position)) {
    FormWarning("CharacterControllerNotifyPivot",
                "CharacterController::NotifyPivot: Unable to cast character controller owner to "
                "CollisionCapsuleNode\n");
    return;
  }
  const NxExtendedVec3& at = m_controller->getPosition();
  const Vector displacement(target.x - static_cast<float>(at.x), target.y - static_cast<float>(at.y),
                            target.z - static_cast<float>(at.z));
  // The node's pivot-sheet mask: 0 without a sheet.
  CollisionNodeLink* node = GetCollisionNode();
  const int32_t sheetMask = node ? static_cast<int32_t>(node->GetPivotSheetCollisionMask()) : 0;
  // The sweep starts from where the controller is, not from the new matrix.
  m_worldMatrix.SetTranslation(Vector(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)));
  // SetOrientAndMove measures from the matrix, hence the reset above. With the controller at x = 3
  // and a target of x = 5, the matrix goes back to 3 and a sweep of 2 follows. The final -1 sets
  // every bit of the controller mask.
  Move(displacement, 0.001f, 1.0f, sheetMask, 0, -1);
}

// Also null while the type is not registered or the entity has no type.
CharacterController* CastToCharacterController(Entity* entity) {
  if (!entity || !CharacterController::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(CharacterController::s_type) ? static_cast<CharacterController*>(entity)
                                                                   : nullptr;
}

}  // namespace Physics
