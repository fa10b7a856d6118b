/*
 * Runs PhysX cloths from cooked cloth data: it builds the cloth in the cloth scene, pins vertices
 * to the world or to rigid bodies, and copies simulated vertices out for readers. Settings live in
 * member fields, so they outlast the PhysX object and are applied again when it is rebuilt. PhysX
 * writes its results into m_simulatedPositions, and UpdateRenderPose copies them to
 * m_worldPositions, which position queries read. Code that touches the PhysX cloth first passes a
 * guard that waits for a running simulation step. The objects are chained in a global list for
 * searches and bulk updates.
 */
#include "kernel/collision/physx/physx_cloth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/toolbox/logsink.h"

// The position and velocity arrays go to PhysX as raw memory with a stride of 12 bytes, so padding
// or an extra member in Vector would shift each vertex after the first.
static_assert(sizeof(Vector) == 12, "cloth positions are handed over as three floats each");

namespace Physics {

// Null until the type is registered; until then CastToCloth returns null for any entity.
EntityType* Cloth::s_type = nullptr;

namespace {

// Head of a doubly linked list threaded through the Cloth objects themselves. It holds them from
// constructor to destructor, with or without a PhysX cloth, so walkers must test m_physxCloth.
Cloth* g_cloths = nullptr;

// Time in seconds that PhysX keeps a woken cloth awake before it may fall asleep again.
const float kClothWakeCounter = 0.39999998f;

NxVec3 ClothNxVec(const Vector& v) { return NxVec3(v.x, v.y, v.z); }
Vector ClothVector(const NxVec3& v) { return Vector(v.x, v.y, v.z); }

// Local damping needs both bits, the general one and the COMDAMPING one. A type not listed gives
// 0, which is no damping.
uint32_t DampingFlags(int32_t type) {
  if (type == CLOTH_DAMPING_GLOBAL) return NX_CLF_DAMPING;
  if (type == CLOTH_DAMPING_LOCAL) return NX_CLF_DAMPING | NX_CLF_COMDAMPING;
  return 0;
}

// A type that is neither none nor two-way gives 0, which leaves PhysX at its default of one-way
// collision: shapes push the cloth but are not pushed back.
uint32_t CollisionFlags(int32_t type) {
  if (type == CLOTH_COLLISION_NONE) return NX_CLF_DISABLE_COLLISION;
  if (type == CLOTH_COLLISION_TWO_WAY) return NX_CLF_COLLISION_TWOWAY;
  return 0;
}

// The template body that holds the rest pose of the parts of the actor's
// owning model node; null when the owner is no model node.
ArticulatedBody* ClothTemplateBodyOf(const Actor* actor) {
  CollisionNodeLink* node = actor ? actor->GetCollisionNode() : nullptr;
  return node ? CastToArticulatedBody(node->GetNodeTemplateBody()) : nullptr;
}

// The angle type adds the ORTHO bit on top of plain bending; the bit is not used alone. Other
// types give 0, so no bending constraint.
uint32_t BendFlags(int32_t type) {
  if (type == CLOTH_BEND_DISTANCE) return NX_CLF_BENDING;
  if (type == CLOTH_BEND_ANGLE) return NX_CLF_BENDING | NX_CLF_BENDING_ORTHO;
  return 0;
}

}  // namespace

// Sets defaults only. The PhysX cloth comes later, from CreatePhysXActor, once there is a
// collision node and cloth data.
Cloth::Cloth(EntityType* type)
    : Actor(type),
      m_physicsBlendFactor(1.0f),
      m_illuminationMapTop(0.9f),
      m_illuminationMapBottom(0.3f),
      m_useAnimForCollision(true),
      m_maxAnimPenetration(0.02f),
      m_collisionMapTop(1.0f),
      m_collisionMapBottom(0.5f),
      m_physxCloth(nullptr),
      m_meshIndex(0),
      m_clothData(nullptr),
      m_simulatedVertexCount(0),
      m_renderVertexCount(0),
      m_solverIterations(5),
      m_useGravity(true),
      m_isSelfColliding(false),
      m_density(1.0f),
      m_thickness(0.04f),
      m_stretchingStiffness(1.0f),
      m_isPressurized(false),
      m_pressure(1.0f),
      m_dampingType(CLOTH_DAMPING_LOCAL),
      m_dampingCoefficient(0.02f),
      m_collisionType(CLOTH_COLLISION_NONE),
      m_collisionResponseCoefficient(0.2f),
      m_bendConstraintType(CLOTH_BEND_NONE),
      m_bendingStiffness(1.0f),
      m_useMinAdhereVelocity(false),
      m_minAdhereVelocity(0.0f),
      m_characterClothMode(true) {
  m_physicsType = PHYSICS_TYPE_CLOTH;
  m_movementType = MOVEMENT_TYPE_DYNAMIC;
  // PassClothGuard tests kClothScene while create and release use m_sceneIndex, so the two must
  // stay equal for the guard to protect the right scene.
  m_sceneIndex = kClothScene;
  LinkCloth();
}

Cloth::~Cloth() {
  // The PhysX cloth holds this object as user data and writes into its buffers, so it has to go
  // before the members are destroyed.
  ReleasePhysXActor();
  UnlinkCloth();
}

void Cloth::LinkCloth() {
  // New cloths go in at the front, so walks of the list meet the newest first.
  m_nextCloth = g_cloths;
  if (g_cloths) g_cloths->m_previousCloth = this;
  g_cloths = this;
}

void Cloth::UnlinkCloth() {
  if (m_previousCloth) m_previousCloth->m_nextCloth = m_nextCloth;
  if (m_nextCloth) m_nextCloth->m_previousCloth = m_previousCloth;
  // When the head leaves, the list starts at its successor, or becomes empty if it was the only
  // entry. The links are read before they are cleared below.
  if (g_cloths == this) g_cloths = m_nextCloth;
  m_nextCloth = m_previousCloth = nullptr;
}

void Cloth::CollectSavedPropertyIds(vec<int32_t>& out) const {
  // Takes the base class list and removes collisionGroup from it, so that a cloth does not save
  // that property.
  Actor::CollectSavedPropertyIds(out);
  const int32_t group = GetPropertyId("collisionGroup");
  // Runs backward because Erase shifts the later entries down; a forward loop would step over the
  // entry after each erased one.
  for (int i = out.Count() - 1; i >= 0; --i) {
    if (out[i] == group) out.Erase(i);
  }
}

// ---------------------------------------------------------------- guard

bool Cloth::PassClothGuard(const char* operation, bool fromScript) const {
  // Returns false without a PhysX cloth, so callers can use the guard as their null test too. If
  // the cloth scene is still simulating, it warns and takes the results, which makes the caller
  // wait but lets the operation go on. fromScript only changes the wording of the warning.
  if (!m_physxCloth) return false;
  PhysicsSystem* system = PhysicsSystem::Get();
  if (system && system->IsRunning(kClothScene)) {
    if (fromScript) {
      FormWarning("",
                  "A cloth operation (%s) was attempted from script while the cloth scene was simulating - waiting for "
                  "simulation to be done!",
                  operation);
    } else {
      FormWarning("",
                  "A cloth operation (%s) was attempted while the cloth scene was simulating - waiting for simulation "
                  "to be done!",
                  operation);
    }
    system->TakeResults(kClothScene);
  }
  // Tested anew after the results were taken, so true means the pointer can be used now.
  return m_physxCloth != nullptr;
}

// ---------------------------------------------------------------- runtime cloth

Vector Cloth::RestToWorld(int vertex) const {
  // Positions are packed three floats to a vertex, so vertex 4 starts at float 12. The caller must
  // make sure that cloth data exists and the index is in range.
  const float* p = m_clothData->GetPositions().Data() + 3 * vertex;
  return m_worldMatrix.TransformPoint(Vector(p[0], p[1], p[2]));
}

// Builds the whole flag word from the fields. A setting changed while there was no PhysX cloth
// takes effect through here at the next creation.
uint32_t Cloth::FlagWord(bool atCreation) const {
  uint32_t flags = 0;
  if (m_useGravity) flags |= NX_CLF_GRAVITY;
  flags |= DampingFlags(m_dampingType) | CollisionFlags(m_collisionType) | BendFlags(m_bendConstraintType);
  if (m_isSelfColliding) flags |= NX_CLF_SELFCOLLISION;
  // At creation the cloth data's flag word must be clear for pressure.
  if (m_isPressurized && (!atCreation || (m_clothData && m_clothData->GetState() == 0))) flags |= NX_CLF_PRESSURE;
  if (m_useMinAdhereVelocity) flags |= NX_CLF_ADHERE;
  return flags;
}

// Builds or rebuilds the cloth from the fields, always starting from the rest mesh under the
// current world matrix, so a rebuild loses the simulated shape and motion. It may stop early
// without a PhysX cloth, for instance when the cloth is disabled or has no node.
void Cloth::CreatePhysXActor() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While updates are deferred nothing is touched, not even an existing cloth.
  if (registry && registry->GetDeferUpdates()) return;
  PhysicsSystem* system = PhysicsSystem::Get();
  if (system) system->TakeResults(m_sceneIndex);
  ReleasePhysXActor();
  CollisionNodeLink* node = GetCollisionNode();
  if (!node || !m_clothData) return;
  const int vertices = m_clothData->GetPositions().Count() / 3;
  // Filled before the enabled and scene tests, so the world rest positions are up to date even
  // when no PhysX cloth is made.
  m_worldPositions.Resize(vertices);
  for (int i = 0; i < vertices; ++i) m_worldPositions[i] = RestToWorld(i);
  if (m_characterClothMode) m_previousPositions = m_worldPositions;
  if (!m_enabled || !system || !system->IsActive()) return;
  NxScene* scene = system->GetScene(m_sceneIndex);
  NxClothMesh* mesh = GetOrCreateClothMesh(*m_clothData, GetName() ? GetName() : "");
  if (!scene || !mesh) return;

  NxClothDesc desc;
  desc.clothMesh = mesh;
  desc.thickness = m_thickness;
  desc.density = m_density;
  desc.bendingStiffness = m_bendingStiffness;
  desc.stretchingStiffness = m_stretchingStiffness;
  desc.dampingCoefficient = m_dampingCoefficient;
  desc.pressure = m_pressure;
  desc.collisionResponseCoefficient = m_collisionResponseCoefficient;
  desc.minAdhereVelocity = m_minAdhereVelocity;
  desc.solverIterations = static_cast<uint32_t>(m_solverIterations);
  const NxMaterial* material = scene->getMaterialFromIndex(node->GetPivotSheetMaterialIndex());
  // Material index 0 means no friction here, as does an index the scene has no material for.
  desc.friction = node->GetPivotSheetMaterialIndex() != 0 && material ? material->getDynamicFriction() : 0.0f;
  desc.collisionGroup = static_cast<uint16_t>(m_collisionGroup);
  desc.userData = this;
  desc.wakeUpCounter = kClothWakeCounter;
  // PhysX keeps the addresses of this buffer and of the count and writes to them at each step. The
  // buffer must therefore not be resized while the cloth lives; here the old cloth is already
  // released.
  m_simulatedPositions.Resize(vertices);
  desc.meshData.verticesPosBegin = m_simulatedPositions.Data();
  desc.meshData.verticesPosByteStride = 12;
  desc.meshData.maxVertices = static_cast<uint32_t>(vertices);
  desc.meshData.numVerticesPtr = &m_simulatedVertexCount;
  desc.meshData.flags = 1;
  desc.flags = FlagWord(true);
  m_physxCloth = scene->createCloth(desc);
  if (!m_physxCloth) return;
  m_renderVertexCount = m_simulatedVertexCount;
  UpdateShapeFilters();
  // The descriptor carries no pose, so the new cloth stands at the raw mesh coordinates until
  // these world positions replace them.
  m_physxCloth->setPositions(m_worldPositions.Data(), 12);
  if (m_physxCloth->isSleeping()) m_physxCloth->wakeUp(kClothWakeCounter);
  // Pins come last, because both updates need m_physxCloth and attach vertices to the cloth just
  // created.
  UpdateParentFixPoints();
  UpdateWorldFixPoints();
}

void Cloth::ReleasePhysXActor() {
  if (!m_physxCloth) return;
  PhysicsSystem* system = PhysicsSystem::Get();
  // PhysX objects must not be released while their scene simulates, so the step in flight is
  // finished first.
  if (system) system->TakeResults(m_sceneIndex);
  m_physxCloth->getScene().releaseCloth(*m_physxCloth);
  m_physxCloth = nullptr;
  m_renderVertexCount = 0;
  // Called after releaseCloth, since a cloth mesh cannot be released while a cloth still uses it.
  if (system) system->ReleaseRetiredClothMeshes();
}

void Cloth::Enable() {
  // An existing cloth is kept as it is; creating it again would throw it back to its rest shape.
  if (!m_physxCloth) CreatePhysXActor();
}

void Cloth::Disable() { ReleasePhysXActor(); }

void Cloth::UpdateShapeFilters() {
  if (!m_physxCloth || !PassClothGuard("UpdateCollisionFilter", false)) return;
  NxGroupsMask mask;
  // If no mask can be worked out, the cloth keeps the one it has.
  if (GetShapeGroupsMask(mask)) m_physxCloth->setGroupsMask(mask);
}

void Cloth::SetCollisionGroup(int32_t group) {
  // Stored even without a PhysX cloth, as creation copies it into the descriptor. PhysX takes 16
  // bits, so higher bits are lost in the cast.
  m_collisionGroup = group;
  if (m_physxCloth && PassClothGuard("SetCollisionGroup", false)) m_physxCloth->setGroup(static_cast<uint16_t>(group));
}

int32_t Cloth::GetCollisionGroup() const {
  // A live cloth answers with the group PhysX holds; the field answers only when there is none.
  if (m_physxCloth && PassClothGuard("GetCollisionGroup", false)) return m_physxCloth->getGroup();
  return m_collisionGroup;
}

void Cloth::SetWorldPose() {
  if (!m_physxCloth) return;
  SceneLink* link = GetSceneLink();
  // A play mode of 0 counts as playing, and a missing scene link as not playing. Outside play a
  // moved cloth is rebuilt at its new place; during play only the world pins move and the
  // simulation draws the rest after them.
  const bool playing = link && link->GetPlayMode() == 0;
  if (!playing) {
    CreatePhysXActor();
  } else {
    UpdateWorldFixPoints();
  }
}

// Only records the pins: parent -1 means the world, any other value is a pivot index of the
// model's body. They are attached by the two update methods, so call this before creation or
// follow it with an update. Repeated calls append again.
void Cloth::AddFixPoints(int32_t parent) {
  if (!m_clothData) return;
  const vec<uint16_t>& fixed = m_clothData->GetFixedVertices();
  for (int i = 0; i < fixed.Count(); ++i) m_fixPoints.PushBack(FixPoint{fixed[i], parent});
}

// Moves the world pins to where the current world matrix puts their rest positions. Pins with a
// parent are left to UpdateParentFixPoints.
void Cloth::UpdateWorldFixPoints() {
  if (!m_clothData || !m_physxCloth || !PassClothGuard("UpdateWorldFixPoints", false)) return;
  const int vertices = m_clothData->GetPositions().Count() / 3;
  for (int i = 0; i < m_fixPoints.Count(); ++i) {
    const FixPoint& fix = m_fixPoints[i];
    // Skips pins whose vertex lies outside the mesh, which RestToWorld would read beyond the
    // array.
    if (fix.parent != -1 || fix.vertex >= vertices) continue;
    m_physxCloth->freeVertex(fix.vertex);
    m_physxCloth->attachVertexToGlobalPosition(fix.vertex, ClothNxVec(RestToWorld(fix.vertex)));
  }
}

// Attaches the pins that name a pivot to the matching rigid body of the node's articulated body.
void Cloth::UpdateParentFixPoints() {
  CollisionNodeLink* node = GetCollisionNode();
  if (!node || !m_clothData || !m_physxCloth || !PassClothGuard("UpdateParentFixPoints", false)) return;
  const ArticulatedBody* body = CastToArticulatedBody(node->GetNodeBody());
  const int vertices = m_clothData->GetPositions().Count() / 3;
  for (int i = 0; i < m_fixPoints.Count(); ++i) {
    const FixPoint& fix = m_fixPoints[i];
    if (fix.parent == -1 || fix.vertex >= vertices) continue;
    // Freed before the body is looked up, so a vertex whose parent cannot be found hangs loose
    // instead of staying on an old shape.
    m_physxCloth->freeVertex(fix.vertex);
    RigidBody* parent = body ? body->GetActor(body->GetActorIndexFromPivotIndex(fix.parent)) : nullptr;
    if (parent) AttachVertexToRigidBody(fix.vertex, parent);
  }
}

uint32_t Cloth::AttachmentFlags() const {
  // Attachments push back on the body only when the cloth's collision is two-way as well, so
  // SetCollisionType has to renew them.
  return m_collisionType == CLOTH_COLLISION_TWO_WAY ? static_cast<uint32_t>(NX_CLOTH_ATTACHMENT_TWOWAY) : 0u;
}

void Cloth::AttachVertexToRigidBody(int32_t vertex, RigidBody* body) {
  if (!m_physxCloth || !m_clothData || !body) return;
  // Both references stand in the model's rest pose, so the vertex is
  // attached where the rest mesh puts it on the body, whatever the pose now.
  const ArticulatedBody* clothTemplate = ClothTemplateBodyOf(this);
  const ArticulatedBody* bodyTemplate = ClothTemplateBodyOf(body);
  const Cloth* restCloth =
      clothTemplate ? clothTemplate->GetCloth(clothTemplate->FindClothByUserId(GetUserID(), m_meshIndex)) : nullptr;
  const RigidBody* restBody =
      bodyTemplate ? bodyTemplate->GetActor(bodyTemplate->GetActorIndexFromPivotIndex(body->GetUserID())) : nullptr;
  if (!restCloth || !restBody) return;
  const int vertices = m_clothData->GetPositions().Count() / 3;
  NxShape* shape = body->GetShape(0);
  if (!shape || vertex < 0 || vertex >= vertices) return;
  // Matrices apply from left to right: shape to body first, then body to the rest world.
  const Matrix44 shapeRest = PhysXPoseToMatrix(shape->getLocalPose()) * restBody->GetWorldMatrix();
  const float* p = m_clothData->GetPositions().Data() + 3 * vertex;
  const Vector restWorld = restCloth->GetWorldMatrix().TransformPoint(Vector(p[0], p[1], p[2]));
  // Brings the rest vertex into the shape's own space, which is what the attachment wants. With an
  // unrotated shape at x = 2 and the vertex at x = 5, the local x is 3. The orthonormal inverse
  // holds only for a matrix without scale.
  const Vector local = shapeRest.GetOrthonormalInverse().TransformPoint(restWorld);
  if (!PassClothGuard("AttachVertexToRigidBody", false)) return;
  // Drops any earlier attachment of the vertex, so that it does not hang on two things at once.
  m_physxCloth->freeVertex(static_cast<uint32_t>(vertex));
  m_physxCloth->attachVertexToShape(static_cast<uint32_t>(vertex), shape, ClothNxVec(local), AttachmentFlags());
}

void Cloth::AttachVertexToRigidBodyFromScript(int32_t vertex, Entity* entity) {
  RigidBody* body = CastToRigidBody(entity);
  // The script guard runs first, so the warning names the script message; by the time the inner
  // call reaches its own guard the step is finished.
  if (!body || !PassClothGuard("AttachVertexToRigidBodyMSG", true)) return;
  AttachVertexToRigidBody(vertex, body);
}

void Cloth::AttachToRigidBody(Entity* entity) {
  const RigidBody* body = CastToRigidBody(entity);
  if (!body || !PassClothGuard("AttachToRigidBodyMSG", true)) return;
  // Hands over all shapes of the body and lets PhysX choose the vertices, unlike the single-vertex
  // form, which uses shape 0 and works out the position itself.
  for (int i = 0; i < body->GetShapeCount(); ++i) m_physxCloth->attachToShape(body->GetShape(i), AttachmentFlags());
}

void Cloth::AttachToCollidingShapes() {
  if (PassClothGuard("AttachToCollidingShapesMSG", true)) m_physxCloth->attachToCollidingShapes(AttachmentFlags());
}

void Cloth::DetachFromRigidBody(Entity* entity) {
  const RigidBody* body = CastToRigidBody(entity);
  if (!body || !PassClothGuard("DetachFromRigidBodyMSG", true)) return;
  for (int i = 0; i < body->GetShapeCount(); ++i) m_physxCloth->detachFromShape(body->GetShape(i));
}

void Cloth::UpdateRenderPose() {
  if (!m_physxCloth || !PassClothGuard("UpdateRenderPose", false)) return;
  // The count is written by PhysX, so it is held to the buffer size: a count of 130 with a buffer
  // of 120 copies 120.
  const uint32_t count = std::min(m_simulatedVertexCount, static_cast<uint32_t>(m_simulatedPositions.Count()));
  // Only grows the array; m_renderVertexCount tells how many entries are current.
  if (m_worldPositions.Count() < static_cast<int>(count)) m_worldPositions.Resize(static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) m_worldPositions[static_cast<int>(i)] = m_simulatedPositions[static_cast<int>(i)];
  m_renderVertexCount = count;
}

// Drops the pointers without releasing anything, so it fits only when the PhysX cloths have gone
// along with their scene. The Cloth objects stay listed and can be created again.
void Cloth::ForgetAllPhysXCloths() {
  for (Cloth* cloth = g_cloths; cloth; cloth = cloth->m_nextCloth) {
    cloth->m_physxCloth = nullptr;
    cloth->m_renderVertexCount = 0;
  }
}

Cloth* Cloth::FindLiveCloth(const Entity* owner, int32_t pivot, int32_t mesh) {
  if (!owner) return nullptr;
  for (Cloth* cloth = g_cloths; cloth; cloth = cloth->m_nextCloth) {
    // Owner, pivot and mesh index together identify a cloth, since one pivot may carry several
    // meshes. Cloths without a PhysX object are passed over.
    if (cloth->m_physxCloth && cloth->GetOwner() == owner && cloth->GetUserID() == pivot && cloth->m_meshIndex == mesh)
      return cloth;
  }
  return nullptr;
}

void Cloth::CollectLiveCloths(const Entity* owner, vec<Cloth*>& out) {
  // Appends to the list without clearing it, so the caller decides whether results add up.
  if (!owner) return;
  for (Cloth* cloth = g_cloths; cloth; cloth = cloth->m_nextCloth)
    if (cloth->m_physxCloth && cloth->GetOwner() == owner) out.PushBack(cloth);
}

void Cloth::UpdateAllRenderPoses() {
  for (Cloth* cloth = g_cloths; cloth; cloth = cloth->m_nextCloth) cloth->UpdateRenderPose();
}

// ---------------------------------------------------------------- properties

void Cloth::ChangeFlags(const char* operation, uint32_t clear, uint32_t set) {
  if (!m_physxCloth || !PassClothGuard(operation, false)) return;
  // Clears the whole group of bits before setting the new ones. Going from local to global damping
  // clears DAMPING and COMDAMPING and sets DAMPING alone; without the clearing, COMDAMPING would
  // stay on.
  m_physxCloth->setFlags((m_physxCloth->getFlags() & ~clear) | set);
}

void Cloth::SetSolverIterations(int32_t iterations) {
  // The setters with this shape return early on an unchanged value, then store the field before
  // the guard. Without a PhysX cloth the value is thus kept and waits for creation.
  if (iterations == m_solverIterations) return;
  m_solverIterations = iterations;
  if (PassClothGuard("SetSolverIterations", false)) m_physxCloth->setSolverIterations(static_cast<uint32_t>(iterations));
}

void Cloth::SetUseGravity(bool on) {
  if (on == m_useGravity) return;
  m_useGravity = on;
  ChangeFlags("SetUseGravity", NX_CLF_GRAVITY, on ? NX_CLF_GRAVITY : 0);
}

void Cloth::SetIsSelfColliding(bool on) {
  if (on == m_isSelfColliding) return;
  m_isSelfColliding = on;
  ChangeFlags("SetIsSelfColliding", NX_CLF_SELFCOLLISION, on ? NX_CLF_SELFCOLLISION : 0);
}

void Cloth::SetDensity(float density) {
  if (density == m_density) return;
  m_density = density;
  // PhysX takes the density only at creation, so a change rebuilds the cloth and puts it back in
  // its rest shape.
  CreatePhysXActor();
}

void Cloth::SetThickness(float thickness) {
  if (thickness == m_thickness) return;
  m_thickness = thickness;
  if (PassClothGuard("SetThickness", false)) m_physxCloth->setThickness(thickness);
}

void Cloth::SetStretchingStiffness(float stiffness) {
  if (stiffness == m_stretchingStiffness) return;
  m_stretchingStiffness = stiffness;
  if (PassClothGuard("SetStretchingStiffness", false)) m_physxCloth->setStretchingStiffness(stiffness);
}

void Cloth::SetIsPressurized(bool on) {
  if (on == m_isPressurized) return;
  m_isPressurized = on;
  ChangeFlags("SetIsPressurized", NX_CLF_PRESSURE, on ? NX_CLF_PRESSURE : 0);
  // The pressure value is sent along when the flag goes on, so the cloth uses the current field.
  if (on && m_physxCloth) m_physxCloth->setPressure(m_pressure);
}

void Cloth::SetPressure(float pressure) {
  if (pressure == m_pressure) return;
  m_pressure = pressure;
  if (PassClothGuard("SetPressure", false)) m_physxCloth->setPressure(pressure);
}

void Cloth::SetDampingType(int32_t type) {
  if (type == m_dampingType) return;
  m_dampingType = type;
  ChangeFlags("SetDampingType", NX_CLF_DAMPING | NX_CLF_COMDAMPING, DampingFlags(type));
}

void Cloth::SetDampingCoefficient(float coefficient) {
  if (coefficient == m_dampingCoefficient) return;
  m_dampingCoefficient = coefficient;
  if (PassClothGuard("SetDampingCoefficient", false)) m_physxCloth->setDampingCoefficient(coefficient);
}

void Cloth::SetCollisionType(int32_t type) {
  if (type == m_collisionType) return;
  m_collisionType = type;
  ChangeFlags("SetCollisionType", NX_CLF_DISABLE_COLLISION | NX_CLF_COLLISION_TWOWAY, CollisionFlags(type));
  // The attachments take the new two-way setting.
  UpdateParentFixPoints();
}

void Cloth::SetCollisionResponseCoefficient(float coefficient) {
  if (coefficient == m_collisionResponseCoefficient) return;
  m_collisionResponseCoefficient = coefficient;
  if (PassClothGuard("SetCollisionResponseCoefficient", false)) {
    m_physxCloth->setCollisionResponseCoefficient(coefficient);
  }
}

void Cloth::SetBendConstraintType(int32_t type) {
  if (type == m_bendConstraintType) return;
  m_bendConstraintType = type;
  ChangeFlags("SetBendConstraintType", NX_CLF_BENDING | NX_CLF_BENDING_ORTHO, BendFlags(type));
}

void Cloth::SetBendingStiffness(float stiffness) {
  if (stiffness == m_bendingStiffness) return;
  m_bendingStiffness = stiffness;
  if (PassClothGuard("SetBendingStiffness", false)) m_physxCloth->setBendingStiffness(stiffness);
}

void Cloth::SetUseMinAdhereVelocity(bool on) {
  if (on == m_useMinAdhereVelocity) return;
  m_useMinAdhereVelocity = on;
  ChangeFlags("SetUseMinAdhereVelocity", NX_CLF_ADHERE, on ? NX_CLF_ADHERE : 0);
}

void Cloth::SetMinAdhereVelocity(float velocity) {
  if (velocity == m_minAdhereVelocity) return;
  m_minAdhereVelocity = velocity;
  if (PassClothGuard("SetMinAdhereVelocity", false)) m_physxCloth->setMinAdhereVelocity(velocity);
}

void Cloth::SetCharacterClothMode(bool on) {
  // Has no test for an unchanged value: each call rebuilds the cloth. With the mode on, the
  // rebuild also refills m_previousPositions.
  m_characterClothMode = on;
  CreatePhysXActor();
}

// ---------------------------------------------------------------- messages

void Cloth::ApplyForceAtVertex(int32_t vertex, const Vector& force, NxForceMode mode) {
  // The mode goes to PhysX unchanged; here it only picks the name shown in the warning.
  if (!PassClothGuard(mode == NX_IMPULSE ? "ApplyImpulseAtVertex" : "ApplyForceAtVertex", false)) return;
  m_physxCloth->addForceAtVertex(ClothNxVec(force), static_cast<uint32_t>(vertex), mode);
}

void Cloth::ApplyForceAtPos(const Vector& position, float radius, const Vector& force, NxForceMode mode) {
  if (!PassClothGuard(mode == NX_IMPULSE ? "ApplyImpulseAtPos" : "ApplyForceAtPos", false)) return;
  m_physxCloth->addDirectedForceAtPos(ClothNxVec(position), ClothNxVec(force), radius, mode);
}

void Cloth::ApplyRadialForceAtPos(const Vector& position, float radius, float magnitude, NxForceMode mode) {
  if (!PassClothGuard(mode == NX_IMPULSE ? "ApplyRadialImpulseAtPos" : "ApplyRadialForceAtPos", false)) return;
  // PhysX takes the magnitude before the radius, the reverse of this method's order. Both are
  // floats, so a swap would compile.
  m_physxCloth->addForceAtPos(ClothNxVec(position), magnitude, radius, mode);
}

void Cloth::SetExternalAcceleration(const Vector& acceleration) {
  if (PassClothGuard("SetExternalAcceleration", false)) m_physxCloth->setExternalAcceleration(ClothNxVec(acceleration));
}

Vector Cloth::GetExternalAcceleration() const {
  // A zero vector stands for no cloth as well as for no acceleration.
  if (!PassClothGuard("GetExternalAcceleration", false)) return Vector(0, 0, 0);
  return ClothVector(m_physxCloth->getExternalAcceleration());
}

void Cloth::SetWindAcceleration(const Vector& acceleration) {
  if (PassClothGuard("SetWindAcceleration", false)) m_physxCloth->setWindAcceleration(ClothNxVec(acceleration));
}

Vector Cloth::GetWindAcceleration() const {
  if (!PassClothGuard("GetWindAcceleration", false)) return Vector(0, 0, 0);
  return ClothVector(m_physxCloth->getWindAcceleration());
}

Vector Cloth::GetVertexPosition(int32_t index) const {
  // Reads the copied positions, so no wait for the simulation is needed. An index out of range or
  // a missing cloth gives FLT_MAX in all three components.
  const bool inside = m_physxCloth && index >= 0 && static_cast<uint32_t>(index) < m_renderVertexCount &&
                      index < m_worldPositions.Count();
  if (!inside) return Vector(FLT_MAX, FLT_MAX, FLT_MAX);
  return m_worldPositions[index];
}

bool Cloth::SetPositions(const vec<Vector>& positions) {
  // The count must match exactly, because PhysX reads one position per particle from the raw
  // array.
  if (!m_physxCloth || positions.Count() != ClothVertexCount()) return false;
  if (!PassClothGuard("SetPositionsMSG", true)) return false;
  m_physxCloth->setPositions(positions.Data(), 12);
  if (m_physxCloth->isSleeping()) m_physxCloth->wakeUp(kClothWakeCounter);
  // Keeps the copy in step, so reads before the next UpdateRenderPose already see the new
  // positions.
  m_worldPositions = positions;
  return true;
}

bool Cloth::ApplyBlendedPositions(const vec<Vector>& positions, const vec<Vector>& velocities) {
  if (!m_physxCloth) return false;
  const int particles = static_cast<int>(m_physxCloth->getNumberOfParticles());
  // Both arrays must match the particle count; a mismatch changes nothing.
  if (positions.Count() != particles || velocities.Count() != particles) return false;
  if (!PassClothGuard("UpdateCharacterCloth", false)) return false;
  m_worldPositions = positions;
  // Remembers the blended positions as the previous ones, the same field that creation seeds with
  // the rest pose.
  m_previousPositions = positions;
  m_physxCloth->setPositions(positions.Data(), 12);
  m_physxCloth->setVelocities(velocities.Data(), 12);
  if (m_physxCloth->isSleeping()) m_physxCloth->wakeUp(kClothWakeCounter);
  return true;
}

int Cloth::ClothVertexCount() const { return m_physxCloth ? static_cast<int>(m_physxCloth->getNumberOfParticles()) : 0; }

bool Cloth::GetPositions(vec<Vector>& out) const {
  if (!m_physxCloth || !out.Resize(ClothVertexCount())) return false;
  // Copies no more than the smallest of the three sizes, as the render count, the stored array and
  // the particle count are kept separately.
  const int filled = std::min(std::min(static_cast<int>(m_renderVertexCount), m_worldPositions.Count()), out.Count());
  for (int i = 0; i < filled; ++i) out[i] = m_worldPositions[i];
  return true;
}

bool Cloth::GetVelocities(vec<Vector>& out) const {
  // Velocities have no local copy, so they are read from PhysX and need the guard, unlike
  // GetPositions.
  if (!m_physxCloth || !PassClothGuard("GetVelocitiesMSG", true) || !out.Resize(ClothVertexCount())) return false;
  if (out.Count() > 0) m_physxCloth->getVelocities(out.Data(), 12);
  return true;
}

bool Cloth::SetVelocities(const vec<Vector>& velocities) {
  if (!m_physxCloth || velocities.Count() != ClothVertexCount()) return false;
  if (!PassClothGuard("SetVelocitiesMSG", true)) return false;
  m_physxCloth->setVelocities(velocities.Data(), 12);
  if (m_physxCloth->isSleeping()) m_physxCloth->wakeUp(kClothWakeCounter);
  return true;
}

bool Cloth::GetPaintedWeights(vec<Vector>& out) const {
  if (!m_physxCloth || !m_clothData) return false;
  const vec<float>& weights = m_clothData->GetAttributes();
  // Three floats make one entry, and an incomplete rest is dropped: 10 floats give 3 vectors.
  if (!out.Resize(weights.Count() / 3)) return false;
  for (int i = 0; i < out.Count(); ++i) out[i] = Vector(weights[3 * i], weights[3 * i + 1], weights[3 * i + 2]);
  return true;
}

bool Cloth::GetHullIndices(vec<int32_t>& out) const {
  if (!m_physxCloth || !m_clothData) return false;
  const vec<uint16_t>& indices = m_clothData->GetTriangles();
  if (!out.Resize(indices.Count())) return false;
  // Widens the 16-bit mesh indices to the 32-bit integers of the output, in the same order.
  for (int i = 0; i < out.Count(); ++i) out[i] = indices[i];
  return true;
}

bool Cloth::CastRayCloth(const Vector& position, const Vector& direction, Vector& hit, int32_t& vertex) {
  if (!m_physxCloth) return false;
  Vector dir = direction;
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // PhysX expects a unit direction: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero
  // direction is left alone to avoid dividing by zero.
  if (length > 0.0f) dir = Vector(dir.x / length, dir.y / length, dir.z / length);
  if (!PassClothGuard("CastRayClothMSG", true)) return false;
  NxRay ray;
  ray.orig = ClothNxVec(position);
  ray.dir = ClothNxVec(dir);
  NxVec3 point;
  uint32_t id = 0;
  // On a miss, hit and vertex keep what the caller put in them.
  if (!m_physxCloth->raycast(ray, point, id)) return false;
  hit = ClothVector(point);
  vertex = static_cast<int32_t>(id);
  return true;
}

void Cloth::AttachVertexToPosition(int32_t vertex, const Vector& position) {
  if (!PassClothGuard("AttachVertexToPositionMSG", true)) return;
  // The position is in world space. The pin is not recorded in m_fixPoints, so it is lost when the
  // cloth is rebuilt.
  m_physxCloth->attachVertexToGlobalPosition(static_cast<uint32_t>(vertex), ClothNxVec(position));
}

void Cloth::FreeVertex(int32_t vertex) {
  // A recorded pin stays in m_fixPoints, so the next fix point update attaches that vertex again.
  if (PassClothGuard("FreeVertexMSG", true)) m_physxCloth->freeVertex(static_cast<uint32_t>(vertex));
}

namespace {
ClothSkinnedPositionsHook g_clothSkinnedPositionsHook = nullptr;
}  // namespace

// Hands back the hook it replaces, so a caller can put it back later. Null removes the hook.
ClothSkinnedPositionsHook SetClothSkinnedPositionsHook(ClothSkinnedPositionsHook hook) {
  ClothSkinnedPositionsHook previous = g_clothSkinnedPositionsHook;
  g_clothSkinnedPositionsHook = hook;
  return previous;
}

ClothSkinnedPositionsHook GetClothSkinnedPositionsHook() { return g_clothSkinnedPositionsHook; }

Cloth* CastToCloth(Entity* entity) {
  // An entity without a type, or a call before registration, gives null instead of a wrong cast.
  if (!entity || !Cloth::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Cloth::s_type) ? static_cast<Cloth*>(entity) : nullptr;
}

}  // namespace Physics
