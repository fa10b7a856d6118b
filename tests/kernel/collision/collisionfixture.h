#pragma once
// Brings up the script registries, the "Entity" and "Actor" types, the fake
// rigid body and collision node types, a recording scene link and a physics
// system over the real layer; tears them down again.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "tests/support/fakecollisionnode.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/fakerigidbody.h"

class DataTypeRegistry;
class EntityRegistry;

class CollisionFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Made through the types' factories; deleted at teardown.
  FakeCollisionNode* MakeNode();
  FakeRigidBody* MakeBody(Entity* owner, int movementType, float x, float y, float z);
  Physics::Actor* MakeActor();
  // One engine frame as the engine runs it: the engine update takes the
  // results, the render starts the next steps, the frame counter advances.
  void Frame(float scaledTime);

  Physics::PhysicsSystem* m_system = nullptr;
  FakePhysicsScene* m_scene = nullptr;
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  std::vector<Entity*> m_entities;
};
