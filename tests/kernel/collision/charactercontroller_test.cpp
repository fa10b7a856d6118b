/*
 * Drives the PhysX character controller through small scenes made of a ground slab, sometimes a
 * wall, and fake collision nodes that record what they are told. A node describes the capsule,
 * Controller turns it into a live controller, and moves then go through PhysX and come back to the
 * node as placements and contact records. The tests check sweeping against teleporting, limits and
 * rebuilding, a reset of the scenes, and nodes that cannot have a controller. Expected positions
 * follow from the capsule's size plus a small gap that is kept to every surface.
 */
#include "kernel/collision/physx/physx_charactercontroller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/script/entity/entityregistry.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::CharacterController;
using Physics::ContactInfo;

// A capsule 0.6 wide and 1.6 high: radius 0.325, segment 1.0.
const float kWidth = 0.6f;
const float kHeight = 1.6f;
// Height of the capsule's centre when it rests on the ground at y = 0: radius, half the segment
// and a gap of 0.025, which makes 0.85.
const float kStanding = 0.325f + 0.5f + 0.025f;

class CharacterControllerTest : public CollisionFixture {
protected:
  // Play mode 0 is the running scene, in which moves of the owner may be swept. The slab is 0.5
  // thick on either side of y = -0.5, so its top lies at y = 0.
  void SetUp() override {
    CollisionFixture::SetUp();
    Physics::RegisterCharacterControllerType();
    m_scene->m_playMode = 0;
    groundNode = Node(false);
    Static(groundNode, Vector(0, -0.5f, 0), NxVec3(50, 0.5f, 50));
  }
  // Outstanding simulation results are fetched before the entities they may concern are deleted.
  // The entities then go in reverse order of creation, and the type is unregistered last.
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    Physics::UnregisterCharacterControllerType();
    CollisionFixture::TearDown();
  }
  // Mask and node mask are both 1, so all nodes made here can collide with each other. Only a
  // subscribing node is sent contact records.
  FakeCollisionNode* Node(bool subscribing) {
    FakeCollisionNode* node = MakeNode();
    node->m_collisionMask = 1;
    node->m_nodeMask = 1;
    node->m_subscribing = subscribing;
    m_scene->AddCollisionNode(node, node);
    return node;
  }
  // The half extents are set before the actor is created, so that its shape is made with them.
  FakeRigidBody* Static(FakeCollisionNode* node, const Vector& at, NxVec3 half) {
    FakeRigidBody* body = MakeBody(node, Physics::MOVEMENT_TYPE_STATIC, at.x, at.y, at.z);
    body->m_halfExtents = half;
    body->CreatePhysXActor();
    return body;
  }
  // Places the actor at the node's position before enabling it, so that the controller starts
  // there. For an unsuitable node the actor is still returned, but its GetController() is null,
  // and callers have to check that where it matters.
  CharacterController* Controller(FakeCollisionNode* node) {
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_CHARACTER_CONTROLLER,
                                                         Physics::MOVEMENT_TYPE_KINEMATIC, node);
    EXPECT_NE(actor, nullptr);
    m_entities.push_back(actor);
    CharacterController* controller = static_cast<CharacterController*>(actor);
    Matrix44 matrix;
    matrix.SetTranslation(node->m_position);
    controller->SetWorldMatrix(matrix);
    controller->SetEnabled(true);
    controller->Enable();
    return controller;
  }
  // The id and name turn up in the warning about an invalid size, so that test depends on these
  // values.
  FakeCollisionNode* CapsuleNode(bool subscribing, float width = kWidth, float height = kHeight) {
    FakeCollisionNode* node = Node(subscribing);
    node->m_capsule = true;
    node->m_width = width;
    node->m_height = height;
    node->m_position = Vector(0, kStanding, 0);
    node->m_id = 7;
    node->m_name = "hero";
    return node;
  }
  static Vector Position(CharacterController* controller) {
    const NxExtendedVec3& p = controller->GetController()->getPosition();
    return Vector(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  }

  FakeCollisionNode* groundNode = nullptr;
};

TEST_F(CharacterControllerTest, AWallStopsTheControllerAndItsHitsGoToBothNodes) {
  FakeCollisionNode* hero = CapsuleNode(true);
  FakeCollisionNode* wallNode = Node(true);
  FakeRigidBody* wall = Static(wallNode, Vector(3, 2, 0), NxVec3(0.5f, 2, 5));
  CharacterController* controller = Controller(hero);
  ASSERT_NE(controller->GetController(), nullptr);
  EXPECT_EQ(controller->GetPhysicsType(), Physics::PHYSICS_TYPE_CHARACTER_CONTROLLER);
  EXPECT_EQ(controller->GetController()->getActor()->userData, controller);
  // Forty steps of 0.1 would reach x = 4, well past the wall's face at 2.5. The slight downward
  // part keeps the capsule on the ground.
  for (int i = 0; i < 40; ++i) controller->Move(Vector(0.1f, -0.05f, 0), 0.0f, 1.0f, -1, -1, -1);
  const Vector at = Position(controller);
  // The centre stops one radius and one gap short of the face: 2.5 - 0.325 - 0.025 = 2.15.
  EXPECT_NEAR(at.x, 2.5f - 0.325f - 0.025f, 0.03f);
  // The node follows with the flags of a move from physics.
  ASSERT_FALSE(hero->m_placements.empty());
  EXPECT_EQ(hero->m_placements.back().flags, 1 | 16 | 32);
  EXPECT_NEAR(hero->m_placements.back().position.x, at.x, 1e-4f);
  EXPECT_NEAR(controller->GetWorldPos().x, at.x, 1e-4f);

  // The wall's records: the controller's node gets one per touching move,
  // each followed by the wall node's.
  int forHero = 0;
  for (const ContactInfo& info : hero->m_records) {
    // The hero touches the ground as well, and those records are skipped here.
    if (info.actorB != wall) continue;
    ++forHero;
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.actorA, controller);
    // The normal points away from the wall towards the controller.
    EXPECT_NEAR(info.normal.x, -1.0f, 0.01f);
    // The direction is that of the sideways sweep alone. With the drop of 0.05 included, the x of
    // the unit vector would be about 0.894.
    EXPECT_NEAR(info.motionOrForce.x, 1.0f, 1e-3f);
    EXPECT_GT(info.t, 0.0f);
  }
  EXPECT_GT(forHero, 0);
  int forWall = 0;
  // Each record is written from the receiving node's side, so the two actors swap places for the
  // wall.
  for (const ContactInfo& info : wallNode->m_records) {
    EXPECT_EQ(info.actorA, wall);
    EXPECT_EQ(info.actorB, controller);
    ++forWall;
  }
  EXPECT_EQ(forWall, forHero);
  // The ground node does not subscribe: nothing for it.
  EXPECT_TRUE(groundNode->m_records.empty());
}

TEST_F(CharacterControllerTest, LongHorizontalMovesAreCappedAndShortOnesUndone) {
  FakeCollisionNode* hero = CapsuleNode(false);
  CharacterController* controller = Controller(hero);
  LogCapture capture;
  // The horizontal length is 50, so the move is scaled by 25 / 50 to (15, 0, 20) and keeps its
  // direction.
  controller->Move(Vector(30, 0, 40), 0.0f, 1.0f, -1, -1, -1);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "");
  EXPECT_EQ(capture.Warnings()[0].text,
            "CharacterController::SetOrientAndMove: PhysX cannot handle very long horizontal sweeps! Capping length "
            "of sweep from 50.000000 to 25.000000 meters\n");
  EXPECT_NEAR(Position(controller).x, 15.0f, 0.01f);
  EXPECT_NEAR(Position(controller).z, 20.0f, 0.01f);
  capture.Clear();
  // Only the horizontal part is capped; 100 units straight up pass in full and without a warning.
  controller->Move(Vector(0, 100, 0), 0.0f, 1.0f, -1, -1, -1);
  EXPECT_TRUE(capture.Warnings().empty());
  EXPECT_NEAR(Position(controller).y, kStanding + 100.0f, 0.01f);

  // Zero: nothing at all, not even the orientation.
  const size_t placements = hero->m_placements.size();
  // A quarter turn about y has w = 0.707, so a w that stays at 1 shows that the orientation was
  // not applied.
  const float h = std::sqrt(0.5f);
  controller->SetOrientAndMove(Quat(0, h, 0, h), Vector(0, 0, 0), 0.0f, 1.0f, -1, -1, -1);
  EXPECT_EQ(hero->m_placements.size(), placements);
  EXPECT_NEAR(controller->GetWorldOrient().w, 1.0f, 1e-5f);
  // Shorter than minDist: undone.
  const Vector before = Position(controller);
  // The step of 0.005 is below the minimum of 0.01. Position and orientation both stay as they
  // were, and the node gets no placement.
  controller->SetOrientAndMove(Quat(0, h, 0, h), Vector(0.005f, 0, 0), 0.01f, 1.0f, -1, -1, -1);
  EXPECT_FLOAT_EQ(Position(controller).x, before.x);
  EXPECT_EQ(hero->m_placements.size(), placements);
  EXPECT_NEAR(controller->GetWorldOrient().w, 1.0f, 1e-5f);
  // Long enough: moved and turned.
  controller->SetOrientAndMove(Quat(0, h, 0, h), Vector(0.05f, 0, 0), 0.01f, 1.0f, -1, -1, -1);
  EXPECT_NEAR(Position(controller).x, before.x + 0.05f, 1e-4f);
  EXPECT_NEAR(controller->GetWorldOrient().w, h, 1e-4f);
  EXPECT_EQ(hero->m_placements.size(), placements + 1);
}

TEST_F(CharacterControllerTest, SlopeAndStepLimitsAreKeptInRangeAndRebuildTheController) {
  CharacterController* controller = Controller(CapsuleNode(false));
  NxScene* scene = m_system->GetScene(Physics::kRigidScene);
  const uint32_t actors = scene->getNbActors();
  controller->SetSlopeLimit(120.0f);
  EXPECT_FLOAT_EQ(controller->GetSlopeLimit(), 90.0f);
  ASSERT_NE(controller->GetController(), nullptr);
  // PhysX takes the limit as a cosine. The 120 degrees are cut to 90, whose cosine is 0, and below
  // the -5 become 0 degrees, whose cosine is 1.
  EXPECT_NEAR(controller->GetController()->getSlopeLimit(), 0.0f, 1e-6f);
  EXPECT_EQ(scene->getNbActors(), actors);  // rebuilt, not added
  controller->SetSlopeLimit(-5.0f);
  EXPECT_FLOAT_EQ(controller->GetSlopeLimit(), 0.0f);
  EXPECT_FLOAT_EQ(controller->GetController()->getSlopeLimit(), 1.0f);
  controller->SetStepLimit(-1.0f);
  EXPECT_FLOAT_EQ(controller->GetStepLimit(), 0.0f);
  controller->SetStepLimit(0.4f);
  EXPECT_FLOAT_EQ(controller->GetController()->getStepOffset(), 0.4f);
  controller->Disable();
  EXPECT_EQ(controller->GetController(), nullptr);
  // Disabling removes the controller's actor from the scene, so there is one fewer than before.
  EXPECT_EQ(scene->getNbActors(), actors - 1);
}

TEST_F(CharacterControllerTest, MovingTheOwnerTeleportsOrSweepsTheController) {
  FakeCollisionNode* hero = CapsuleNode(false);
  Static(Node(false), Vector(3, 2, 0), NxVec3(0.5f, 2, 5));
  CharacterController* controller = Controller(hero);
  Matrix44 beyond;
  beyond.SetTranslation(Vector(6, kStanding, 0));
  // A teleport ignores what lies between, so the controller ends up beyond the wall at x = 3.
  controller->SetWorldMatrix(beyond);  // teleport mode
  EXPECT_NEAR(Position(controller).x, 6.0f, 1e-5f);
  beyond.SetTranslation(Vector(0, kStanding, 0));
  controller->SetWorldMatrix(beyond);
  EXPECT_NEAR(Position(controller).x, 0.0f, 1e-5f);
  // Sweep mode while playing: stopped by the wall; the node follows.
  controller->SetIsInTeleportMode(false);
  beyond.SetTranslation(Vector(6, kStanding, 0));
  controller->SetWorldMatrix(beyond);
  EXPECT_NEAR(Position(controller).x, 2.5f - 0.325f - 0.025f, 0.03f);
  ASSERT_FALSE(hero->m_placements.empty());
  EXPECT_NEAR(hero->m_placements.back().position.x, Position(controller).x, 1e-4f);
  // Stopped scene: teleport again.
  m_scene->m_playMode = 1;
  // Teleport mode is still off here; the stopped scene alone makes the controller jump. The matrix
  // is the same as in the last call and must still take effect, because the sweep never reached
  // it.
  controller->SetWorldMatrix(beyond);
  EXPECT_NEAR(Position(controller).x, 6.0f, 1e-5f);
}

// Applying a block resets the physics scenes: a character that walked keeps
// walking from where it stood, in the new rigid scene; one switched off
// stays without a controller.
TEST_F(CharacterControllerTest, AScenesResetGivesTheLiveControllersNewOnesWhereTheyStood) {
  FakeCollisionNode* hero = CapsuleNode(false);
  CharacterController* walker = Controller(hero);
  FakeCollisionNode* other = CapsuleNode(false);
  // Stands four units away on the other side, out of the walker's path.
  other->m_position = Vector(-4, kStanding, 0);
  CharacterController* resting = Controller(other);
  resting->Disable();
  for (int i = 0; i < 10; ++i) walker->Move(Vector(0.1f, 0, 0), 0.0f, 1.0f, -1, -1, -1);
  const Vector walked = Position(walker);
  ASSERT_NEAR(walked.x, 1.0f, 0.02f);
  m_system->ResetScenes();
  ASSERT_NE(walker->GetController(), nullptr);
  EXPECT_EQ(resting->GetController(), nullptr);
  // The scene is asked for again after the reset, which shows that the controller's actor lives in
  // the current scene and not in the one that was replaced.
  EXPECT_EQ(&walker->GetController()->getActor()->getScene(), m_system->GetScene(Physics::kRigidScene));
  EXPECT_NEAR(Position(walker).x, walked.x, 1e-4f);
  EXPECT_NEAR(Position(walker).y, walked.y, 1e-4f);
  // It moves on from there.
  for (int i = 0; i < 10; ++i) walker->Move(Vector(0.1f, 0, 0), 0.0f, 1.0f, -1, -1, -1);
  EXPECT_NEAR(Position(walker).x, walked.x + 1.0f, 0.02f);
}

TEST_F(CharacterControllerTest, OnlyCapsulesTallerThanWideMakeControllers) {
  LogCapture capture;
  FakeCollisionNode* box = Node(false);
  CharacterController* plain = Controller(box);
  EXPECT_EQ(plain->GetController(), nullptr);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "CharacterControllerInstantiateActor");
  EXPECT_EQ(capture.Warnings()[0].text, "You can only make CharacterControllers from capsules\n");
  capture.Clear();
  // Width and height are equal, the borderline case: the height must be strictly larger, or no
  // segment is left between the two caps.
  CharacterController* flat = Controller(CapsuleNode(false, 1.0f, 1.0f));
  EXPECT_EQ(flat->GetController(), nullptr);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].text,
            "CharacterController: Capsule(id=7,name=hero) has invalid size; width=1.000000, height=1.000000. Height "
            "must be larger than width.\n");
  // Without a controller every move does nothing.
  flat->Move(Vector(1, 0, 0), 0.0f, 1.0f, -1, -1, -1);
  Vector4 position;
  Quat orientation;
  // With no controller there is no simulated position to report, which the caller learns from the
  // return value.
  EXPECT_FALSE(flat->GetSimulatedPosAndOrient(position, orientation));
}

}  // namespace
