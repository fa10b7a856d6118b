#pragma once
// The scene fixture with the collision node's services: recording pivot
// books (the default book with the sheets "default" and "trigger"), bodies
// that hold real actors made by a physics system over our layer, an AI
// world, and a receiver type whose handlers of "OnHit(PhysicsContactInfo)"
// and "OnLeave(PhysicsContactInfo)" record each delivery.
#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/collisionnode.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/fakeaiworld.h"
#include "tests/support/fakearticulatedbodies.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/fakepivotbooks.h"

class CollisionNodeFixture : public SceneFixture {
public:
  struct Delivery {
    Entity* receiver;
    std::string message;
    int type;
    Entity* actorA;
    Entity* actorB;
    Vector point;
    Vector normal;
    float t;
    Vector motion;
  };
  static std::vector<Delivery> s_deliveries;

protected:

  static constexpr int64_t kDefaultSheetId = 11;
  static constexpr int64_t kTriggerSheetId = 22;

  void SetUp() override;
  void TearDown() override;

  CollisionNode* MakeNode(Node* parent = nullptr) { return Make<CollisionNode>(CollisionNode::s_type, parent); }
  Entity* MakeReceiver();
  // A rigid-body actor of the node's movement type in the node's body.
  Physics::Actor* AddActor(CollisionNode* node);
  FakeArticulatedBody* BodyOf(CollisionNode* node) {
    return FakeArticulatedBodies::Body(node->GetArticulatedBody());
  }
  static bool Send(Entity* e, const char* signature, ValueCell* cells);

  std::unique_ptr<FakePivotBooks> m_books;
  std::unique_ptr<FakeArticulatedBodies> m_bodies;
  std::unique_ptr<FakeAIWorld> m_ai;
  FakePivotBooks::Book* m_defaultBook = nullptr;
  FakePhysicsScene* m_physicsScene = nullptr;
  Physics::PhysicsSystem* m_system = nullptr;
  EntityType* m_receiverType = nullptr;
  // "NoCollision": plain actors, the kind 0 of the physics system.
  EntityType* m_noCollisionType = nullptr;
  std::vector<Entity*> m_receivers;
};
