/*
 * Builds the surroundings the collision tests run in, drives their frames and takes everything
 * down again. SetUp opens the script runtime, registers the types on it and then creates the scene
 * link and the physics system; TearDown goes back in the opposite order. Whatever the Make methods
 * create is recorded in m_entities, which decides what teardown deletes.
 */
#include "tests/kernel/collision/collisionfixture.h"

#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/testscriptruntime.h"

void CollisionFixture::SetUp() {
  OpenTestScriptRuntime(&m_types, &m_registry);
  Physics::RegisterActorType();
  FakeRigidBody::RegisterType();
  FakeCollisionNode::RegisterType();
  m_scene = new FakePhysicsScene();
  m_scene->m_playMode = 1;
  m_system = Physics::PhysicsSystem::Create(false, false);
  ASSERT_NE(m_system, nullptr);
}

void CollisionFixture::TearDown() {
  if (m_system) m_system->TakeAllResults();
  // Newest first, so an actor goes before an owner made earlier, and while the system and the
  // types still exist.
  for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
  m_entities.clear();
  delete m_system;
  delete m_scene;
  FakeCollisionNode::UnregisterType();
  FakeRigidBody::UnregisterType();
  Physics::UnregisterActorType();
  CloseTestScriptRuntime(&m_types, &m_registry);
}

FakeCollisionNode* CollisionFixture::MakeNode() {
  FakeCollisionNode* node = FakeCollisionNode::Create();
  m_entities.push_back(node);
  return node;
}

FakeRigidBody* CollisionFixture::MakeBody(Entity* owner, int movementType, float x, float y, float z) {
  Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                       movementType, owner);
  EXPECT_NE(actor, nullptr);
  FakeRigidBody* body = static_cast<FakeRigidBody*>(actor);
  m_entities.push_back(body);
  Matrix44 matrix;
  matrix.SetTranslation(Vector(x, y, z));
  body->SetWorldMatrix(matrix);
  // Made after the matrix is set, so the body starts in place.
  body->CreatePhysXActor();
  return body;
}

Physics::Actor* CollisionFixture::MakeActor() {
  Physics::Actor* actor = static_cast<Physics::Actor*>(Physics::Actor::s_type->CreateInstance(0));
  m_entities.push_back(actor);
  return actor;
}

void CollisionFixture::Frame(float scaledTime) {
  m_scene->m_scaledTime = scaledTime;
  m_system->TakeAllResults();
  // The step started here is still open on return; the next Frame or TakeAllResults finishes it.
  Physics::StartFramePhysics();
  ++m_scene->m_frame;
}
