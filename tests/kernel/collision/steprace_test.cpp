// Bodies and controllers changed while a simulation step runs on a worker:
// every change waits for the step (its results are taken first), as a
// script's "preEngineUpdate" handler does when it runs before the engine
// update takes them. The races show under ThreadSanitizer (scripts/tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/script/entity/entityregistry.h"
#include "libs/multithreading/scheduler.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/fakegeometrysources.h"

namespace {

using Physics::CharacterController;
using Physics::kRigidScene;
using Physics::RigidBody;

const float kFrameTime = 1.0f / 60.0f;

// The collision fixture with the real rigid body and controller types.
class RealBodiesTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    FakeRigidBody::UnregisterType();
    ASSERT_NE(Physics::RegisterRigidBodyType(), nullptr);
    Physics::RegisterCharacterControllerType();
    m_scene->m_playMode = 0;
  }
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    Physics::UnregisterCharacterControllerType();
    Physics::UnregisterRigidBodyType();
    CollisionFixture::TearDown();
  }

  // A body of the volume at the point, owned by a collision node of its own.
  RigidBody* VolumeBody(CollisionVolume* volume, int movementType, const Vector& at, FakeVolumeNode** owner = nullptr) {
    FakeVolumeNode* node = new FakeVolumeNode(volume);
    m_entities.push_back(node);
    m_scene->AddCollisionNode(node, node);
    node->m_collisionMask = 1;
    if (owner) *owner = node;
    RigidBody* body = Physics::CastToRigidBody(
        m_system->CreatePhysicsActor(kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY, movementType, node));
    EXPECT_NE(body, nullptr);
    m_entities.push_back(body);
    Matrix44 matrix;
    matrix.SetTranslation(at);
    body->SetWorldMatrix(matrix);
    body->AddCollisionVolumeShapes(node, nullptr);
    body->CreatePhysXActor();
    return body;
  }
  void Forget(Entity* entity) { m_entities.erase(std::find(m_entities.begin(), m_entities.end(), entity)); }
  uint32_t ActorCount() { return m_system->GetScene(kRigidScene)->getNbActors(); }
};

// A box resting on a floor, on the engine's scheduler with its five workers.
class StepRaceTest : public RealBodiesTest {
protected:
  void SetUp() override {
    RealBodiesTest::SetUp();
    m_floor = VolumeBody(new CollisionBox(40, 1, 40), Physics::MOVEMENT_TYPE_STATIC, Vector(0, -0.5f, 0));
    m_box = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, Vector(0, 0.55f, 0));
    ASSERT_TRUE(Scheduler::GetInstance()->Start(5));
  }
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    Scheduler* scheduler = Scheduler::GetInstance();
    scheduler->Stop();
    delete scheduler;
    RealBodiesTest::TearDown();
  }

  CharacterController* Walker() {
    FakeCollisionNode* node = MakeNode();
    node->m_collisionMask = 1;
    node->m_nodeMask = 1;
    node->m_capsule = true;
    node->m_width = 0.6f;
    node->m_height = 1.6f;
    node->m_position = Vector(5, 0.85f, 0);
    m_scene->AddCollisionNode(node, node);
    CharacterController* walker = static_cast<CharacterController*>(m_system->CreatePhysicsActor(
        kRigidScene, Physics::PHYSICS_TYPE_CHARACTER_CONTROLLER, Physics::MOVEMENT_TYPE_KINEMATIC, node));
    m_entities.push_back(walker);
    Matrix44 matrix;
    matrix.SetTranslation(node->m_position);
    walker->SetWorldMatrix(matrix);
    walker->Enable();
    return walker;
  }
  // The end of a frame's render starts the steps on the workers; the next
  // frame begins with change, before its engine update takes the results.
  void FramesChangingWhileTheStepRuns(int frames, const std::function<void()>& change) {
    for (int i = 0; i < frames; ++i) {
      m_scene->m_scaledTime = kFrameTime;
      Physics::StartFramePhysics();
      ASSERT_TRUE(m_system->IsRunning(kRigidScene));
      ++m_scene->m_frame;
      change();
      m_system->TakeAllResults();
    }
  }

  RigidBody* m_floor = nullptr;
  RigidBody* m_box = nullptr;
};

TEST_F(StepRaceTest, EveryChangeOfABodyWaitsForTheRunningStep) {
  struct Change {
    const char* name;
    std::function<void(RigidBody*)> apply;
    std::function<bool(RigidBody*)> took;  // the change is in place afterwards
  };
  const Change changes[] = {
      {"linear velocity", [](RigidBody* b) { b->SetLinearVelocity(Vector(0, 3, 0)); },
       [](RigidBody* b) { return b->GetLinearVelocity().y > 2.5f; }},
      {"angular velocity", [](RigidBody* b) { b->SetAngularVelocity(Vector(0, 2, 0)); },
       [](RigidBody* b) { return b->GetAngularVelocity().y > 1.0f; }},
      {"impulse", [](RigidBody* b) { b->ApplyForce(Vector(0, 500, 0), NX_IMPULSE); },
       [](RigidBody* b) { return b->GetLinearVelocity().y > 2.0f; }},
      {"force at a point", [](RigidBody* b) { b->ApplyForceAtPoint(Vector(0, 500, 0), Vector(0.5f, 0, 0), NX_IMPULSE); },
       [](RigidBody* b) { return b->GetLinearVelocity().y > 2.0f; }},
      {"torque", [](RigidBody* b) { b->ApplyTorque(Vector(0, 300, 0), NX_IMPULSE); },
       [](RigidBody* b) { return b->GetAngularVelocity().y > 1.0f; }},
      {"mass", [](RigidBody* b) { b->SetMass(7); }, [](RigidBody* b) { return b->GetPhysXActor()->getMass() == 7; }},
      {"damping",
       [](RigidBody* b) {
         b->SetLinearDamping(0.5f);
         b->SetAngularDamping(0.25f);
       },
       [](RigidBody* b) { return b->GetPhysXActor()->getLinearDamping() == 0.5f; }},
      {"solver iterations", [](RigidBody* b) { b->SetNumSolverIterations(9); },
       [](RigidBody* b) { return b->GetPhysXActor()->getSolverIterationCount() == 9u; }},
      {"collision group", [](RigidBody* b) { b->SetCollisionGroup(3); },
       [](RigidBody* b) { return b->GetPhysXActor()->getShapes()[0]->getGroup() == 3; }},
      {"collision mask", [](RigidBody* b) { b->SetCollisionMask(0x30); },
       [](RigidBody* b) { return b->GetCollisionMask() == 0x30u; }},
      {"kinematic and back",
       [](RigidBody* b) {
         const bool kinematic = b->GetMovementType() == Physics::MOVEMENT_TYPE_KINEMATIC;
         b->SetMovementType(kinematic ? Physics::MOVEMENT_TYPE_DYNAMIC : Physics::MOVEMENT_TYPE_KINEMATIC);
       },
       [](RigidBody* b) {
         return b->GetPhysXActor()->readBodyFlag(NX_BF_KINEMATIC) ==
                (b->GetMovementType() == Physics::MOVEMENT_TYPE_KINEMATIC);
       }},
      {"reads",
       [](RigidBody* b) {
         b->IsActive();
         b->GetVelocityAtPoint(Vector(1, 0, 0));
         b->GetCollisionGroup();
       },
       [](RigidBody* b) { return b->GetCollisionGroup() == 0; }},
  };
  for (const Change& change : changes) {
    RigidBody* box = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, Vector(3, 0.55f, 0));
    FramesChangingWhileTheStepRuns(3, [&] {
      change.apply(box);
      EXPECT_FALSE(m_system->IsRunning(kRigidScene)) << change.name;
      EXPECT_TRUE(change.took(box)) << change.name;
    });
  }
}

TEST_F(StepRaceTest, ABodyDisabledOrDeletedWhileTheStepRunsLeavesTheSceneAtOnce) {
  const uint32_t before = ActorCount();
  FramesChangingWhileTheStepRuns(1, [&] { m_box->Disable(); });
  EXPECT_EQ(m_box->GetPhysXActor(), nullptr);
  EXPECT_EQ(ActorCount(), before - 1);
  FramesChangingWhileTheStepRuns(1, [&] { m_box->Enable(); });
  ASSERT_NE(m_box->GetPhysXActor(), nullptr);
  EXPECT_EQ(ActorCount(), before);

  // Deleted by a script before the results are taken: the next frames'
  // contact reports and node syncs meet no freed body.
  FramesChangingWhileTheStepRuns(1, [&] {
    Forget(m_box);
    DeleteEntity(m_box);
    m_box = nullptr;
  });
  EXPECT_EQ(ActorCount(), before - 1);
  EXPECT_EQ(m_system->GetPendingReleaseCount(), 0);
  FramesChangingWhileTheStepRuns(5, [] {});
}

TEST_F(StepRaceTest, ControllerMovesTeleportsAndCreationWaitForTheRunningStep) {
  CharacterController* walker = Walker();
  ASSERT_NE(walker->GetController(), nullptr);
  const uint32_t withWalker = ActorCount();
  FramesChangingWhileTheStepRuns(5, [&] {
    walker->Move(Vector(0, 0, 0.05f), 0.001f, 1.0f, -1, -1, -1);
    EXPECT_FALSE(m_system->IsRunning(kRigidScene));
  });
  EXPECT_NEAR(walker->GetController()->getPosition().z, 0.25, 0.01);
  // A teleport through the owner's pose, a group change and the velocity reads.
  FramesChangingWhileTheStepRuns(1, [&] {
    Matrix44 matrix;
    matrix.SetTranslation(Vector(8, 0.85f, 2));
    walker->SetWorldMatrix(matrix);
    walker->SetCollisionGroup(2);
    walker->GetLinearVelocity();
    EXPECT_FALSE(m_system->IsRunning(kRigidScene));
  });
  EXPECT_NEAR(walker->GetController()->getPosition().x, 8.0, 1e-4);
  EXPECT_EQ(walker->GetCollisionGroup(), 2);
  // Released and made again, each while a step runs.
  FramesChangingWhileTheStepRuns(1, [&] { walker->Disable(); });
  EXPECT_EQ(ActorCount(), withWalker - 1);
  FramesChangingWhileTheStepRuns(1, [&] { walker->Enable(); });
  ASSERT_NE(walker->GetController(), nullptr);
  EXPECT_EQ(ActorCount(), withWalker);
}

// A simulate the system did not start (no job of its own to wait for) and
// not yet fetched: the runtime refuses the release, so the actor stays in the
// scene until the fetch. Its body is gone meanwhile, and neither the fetch's
// reports nor the next frames' node syncs may reach it.
TEST_F(RealBodiesTest, ARefusedReleaseIsRetriedAfterTheFetchAndNeverReachesTheGoneBody) {
  FakeVolumeNode* ground = nullptr;
  VolumeBody(new CollisionBox(40, 1, 40), Physics::MOVEMENT_TYPE_STATIC, Vector(0, -0.5f, 0), &ground);
  ground->m_subscribing = true;
  // The box starts touching the floor in the first step: the fetch's
  // contact report names it.
  FakeVolumeNode* node = nullptr;
  RigidBody* box = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, Vector(0, 0.5f, 0), &node);
  node->m_subscribing = true;
  NxScene* scene = m_system->GetScene(kRigidScene);
  const uint32_t before = scene->getNbActors();

  scene->simulate(kFrameTime);
  Forget(box);
  DeleteEntity(box);
  EXPECT_EQ(scene->getNbActors(), before);
  EXPECT_EQ(m_system->GetPendingReleaseCount(), 1);
  ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  for (const Physics::ContactInfo& info : ground->m_records) EXPECT_NE(info.actorB, nullptr);
  // The next taking of the scene's results releases it.
  m_system->TakeResults(kRigidScene);
  EXPECT_EQ(scene->getNbActors(), before - 1);
  EXPECT_EQ(m_system->GetPendingReleaseCount(), 0);
  for (int i = 0; i < 10; ++i) Frame(kFrameTime);
  m_system->TakeAllResults();
}

}  // namespace
