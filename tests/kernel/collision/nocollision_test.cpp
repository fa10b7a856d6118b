/*
 * Checks that an actor of the no-collision type keeps its type and movement settings while giving
 * the runtime nothing to simulate. The fixture registers the type after the base set-up, so that
 * CreatePhysicsActor can make it by physics type. The test compares the scene's actor count before
 * and after the calls that could add one.
 */
#include "kernel/collision/physx/physx_nocollision.h"

#include <gtest/gtest.h>

#include "kernel/script/entity/entityregistry.h"
#include "tests/kernel/collision/collisionfixture.h"

namespace {

class NoCollisionTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    Physics::RegisterNoCollisionType();
  }
  void TearDown() override {
    // Entities go newest first, while their type is still registered and the base fixture is still
    // up.
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    Physics::UnregisterNoCollisionType();
    CollisionFixture::TearDown();
  }
};

TEST_F(NoCollisionTest, TakesMovementTypesAndNeverMakesARuntimeActor) {
  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  NxScene* scene = m_system->GetScene(Physics::kRigidScene);
  const uint32_t actors = scene->getNbActors();
  Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_NOCOLLISION,
                                                       Physics::MOVEMENT_TYPE_DYNAMIC, node);
  ASSERT_NE(actor, nullptr);
  m_entities.push_back(actor);
  EXPECT_EQ(actor->GetType(), Physics::NoCollision::s_type);
  EXPECT_EQ(actor->GetPhysicsType(), Physics::PHYSICS_TYPE_NOCOLLISION);
  EXPECT_EQ(actor->GetMovementType(), Physics::MOVEMENT_TYPE_DYNAMIC);
  actor->SetMovementType(Physics::MOVEMENT_TYPE_STATIC);
  EXPECT_EQ(actor->GetMovementType(), Physics::MOVEMENT_TYPE_STATIC);
  EXPECT_EQ(m_scene->m_registrationCalls.back(), node);
  // An explicit request and an off-on toggle must both leave the count unchanged.
  actor->CreatePhysXActor();
  actor->SetEnabled(false);
  actor->SetEnabled(true);
  EXPECT_EQ(scene->getNbActors(), actors);
  EXPECT_EQ(actor->GetPhysXActor(), nullptr);
}

}  // namespace
