/*
 * Wraps one real PhysX box actor and logs operation names in m_calls. RegisterType comes first,
 * since the factory it sets is what builds these entities from the type. Enable and Disable reach
 * the scene through CreatePhysXActor and ReleasePhysXActor, so one request can leave several log
 * entries, the outer call first.
 */
#include "tests/support/fakerigidbody.h"

#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/script/entity/entitytype.h"

EntityType* FakeRigidBody::s_type = nullptr;

namespace {
Entity* FakeRigidBodyFactory(int, EntityType* type) { return new FakeRigidBody(type); }
}  // namespace

EntityType* FakeRigidBody::RegisterType() {
  // A repeated call returns the existing type, so the factory is set and Finalize runs once until
  // UnregisterType clears the pointer.
  if (s_type) return s_type;
  s_type = new EntityType("RigidBody", Physics::RegisterActorType());
  s_type->SetFactory(FakeRigidBodyFactory);
  s_type->Finalize();
  return s_type;
}

void FakeRigidBody::UnregisterType() {
  delete s_type;
  s_type = nullptr;
}

FakeRigidBody::FakeRigidBody(EntityType* type) : Actor(type) { m_physicsType = Physics::PHYSICS_TYPE_RIGIDBODY; }

FakeRigidBody::~FakeRigidBody() {
  if (m_actor) ReleasePhysXActor();
}

int FakeRigidBody::Count(const char* call) const {
  int count = 0;
  for (const std::string& recorded : m_calls) count += recorded == call ? 1 : 0;
  return count;
}

void FakeRigidBody::VirtualSetMovementType(int32_t, int32_t newType) {
  m_calls.push_back("VirtualSetMovementType");
  // Only the stored value changes here. A live actor keeps the body it was built with until
  // CreatePhysXActor runs again.
  m_movementType = newType;
}

void FakeRigidBody::CreatePhysXActor() {
  m_calls.push_back("CreatePhysXActor");
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  // The call is already logged, so Count includes attempts made without a physics system.
  if (!system) return;
  // Overwriting m_actor would lose the old actor and leave it in the scene. On a rebuild the log
  // therefore reads CreatePhysXActor, then ReleasePhysXActor.
  if (m_actor) ReleasePhysXActor();
  system->TakeResults(m_sceneIndex);
  NxBoxShapeDesc box;
  box.dimensions = m_halfExtents;
  box.group = static_cast<uint16_t>(m_collisionGroup);
  GetShapeGroupsMask(box.groupsMask);
  box.userData = this;
  box.shapeFlags = m_shapeFlags;
  NxBodyDesc body;
  if (m_movementType == Physics::MOVEMENT_TYPE_KINEMATIC) body.flags |= NX_BF_KINEMATIC;
  NxActorDesc desc;
  desc.shapes.push_back(&box);
  // PhysX treats an actor without a body as static. Otherwise mass follows from density: the
  // default half extents of 0.5 give a 1 x 1 x 1 box, so mass 1.
  desc.body = m_movementType == Physics::MOVEMENT_TYPE_STATIC ? nullptr : &body;
  desc.density = 1.0f;
  desc.globalPose = Physics::MatrixToPhysXPose(m_worldMatrix);
  desc.group = static_cast<uint16_t>(m_collisionGroup);
  desc.userData = this;
  m_actor = system->GetScene(m_sceneIndex)->createActor(desc);
}

void FakeRigidBody::ReleasePhysXActor() {
  m_calls.push_back("ReleasePhysXActor");
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  if (!m_actor || !system) return;
  system->TakeResults(m_sceneIndex);
  system->GetScene(m_sceneIndex)->releaseActor(*m_actor);
  m_actor = nullptr;
}

void FakeRigidBody::Enable() {
  m_calls.push_back("Enable");
  if (!m_actor) CreatePhysXActor();
}

void FakeRigidBody::Disable() {
  m_calls.push_back("Disable");
  ReleasePhysXActor();
}

bool FakeRigidBody::GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const {
  // Without an actor both outputs stay untouched, so callers must check the result.
  if (!m_actor) return false;
  const NxVec3 p = m_actor->getGlobalPosition();
  position = Vector4(p.x, p.y, p.z, 1.0f);
  orientation = Physics::QuatFromPhysX(m_actor->getGlobalOrientationQuat());
  return true;
}
