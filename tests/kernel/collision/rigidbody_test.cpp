/*
 * Drives the real Physics::RigidBody through the collision fixture's system and scene, and checks
 * both what the engine object reports and what the PhysX actor behind it does. The path is the
 * same in most tests: a node owns a body, shapes are described on the body from a volume, a model
 * pivot or terrain patches, and CreatePhysXActor then turns those descriptions into a runtime
 * actor. Frames are stepped with Steps or Frame, and their results must be taken before poses are
 * read or set. The later tests count entries in the system's mesh and height field tables against
 * the SDK's own counts, to pin down when shared geometry is freed. Every entity a helper makes
 * goes into m_entities, which decides the order of deletion at tear-down.
 */
#include "kernel/collision/physx/physx_rigidbody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "platform/physx/meshshapes.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakegeometrysources.h"
#include "tests/support/logcapture.h"
#include "tests/support/pivotbookkit.h"

namespace {

using Physics::RigidBody;

// The collision fixture with the real rigid body in place of the fake.
class RigidBodyTest : public CollisionFixture {
protected:
  void SetUp() override {
    // The base set-up comes first, because the fake type can only be taken out once the fixture
    // has put it in; the real type then takes its place before a test creates a body.
    CollisionFixture::SetUp();
    FakeRigidBody::UnregisterType();
    ASSERT_NE(Physics::RegisterRigidBodyType(), nullptr);
  }
  void TearDown() override {
    // Results of a step still running are collected before anything is deleted, since a test may
    // end with a frame in flight.
    if (m_system) m_system->TakeAllResults();
    // Newest first: a node is adopted before the body it owns, so going backwards deletes the body
    // while its owner still exists.
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    // Assets go only after the entities, as bodies may hold shapes built from a model's volumes.
    // The pivot book kit is released before the asset kit it was set up on.
    if (m_assetKit) {
      m_assetKit->Manager().DeleteAllAssets();
      ModelRes::Unregister();
      m_pivotBookKit.reset();
      m_assetKit.reset();
    }
    Physics::UnregisterRigidBodyType();
    CollisionFixture::TearDown();
  }

  // Puts a node in the scene as its own collision node and hands it to m_entities, so the caller
  // must not delete it without also erasing it there. The mask becomes 1; a test that wants
  // another value sets it after this call and before the body is built.
  template <typename Node>
  Node* Adopt(Node* node) {
    m_entities.push_back(node);
    m_scene->AddCollisionNode(node, node);
    node->m_collisionMask = 1;
    return node;
  }
  FakeVolumeNode* VolumeNode(CollisionVolume* volume) { return Adopt(new FakeVolumeNode(volume)); }

  // The one sheet of a new pivot book at path, reached through the asset
  // system's pivot books.
  PivotSheet* PivotSheetOfNewBook(const char* path, const char* name) {
    // The asset kit has to exist before the pivot book kit, so both are made on first use in this
    // order; tear-down lets them go the other way round.
    if (!m_assetKit) m_assetKit = std::make_unique<AssetKit>();
    if (!m_pivotBookKit) m_pivotBookKit = std::make_unique<PivotBookKit>();
    return PivotBookKit::SheetOf(m_pivotBookKit->MakeBook(path, {name}), 0);
  }

  // A model resource of that many pivots (each under pivot 0) whose pivot
  // `pivot` takes the volume over as its one default collision shape at
  // position; it goes at tear-down, after the bodies.
  ModelRes* CollisionModel(int pivots, int pivot, CollisionVolume* volume, const Vector4& position) {
    if (!m_assetKit) {
      m_assetKit = std::make_unique<AssetKit>();
      EXPECT_NE(ModelRes::Register(), nullptr);
    }
    // The counter keeps paths apart when one test makes several models: the first is
    // /models/collision1.model, the second /models/collision2.model.
    const std::string path = "/models/collision" + std::to_string(++m_models) + ".model";
    ModelRes* model = CastToModelRes(m_assetKit->MakeAsset(ModelRes::s_type, path.c_str()));
    ModelSource source;
    source.pivots.Resize(pivots);
    for (int i = 0; i < pivots; ++i) {
      // Ids start at 1 and parents are named by id, not by index. With two pivots, pivot 0 has id
      // 1 and parent -1 (none), and pivot 1 has id 2 and parent 1, which is pivot 0.
      source.pivots[i].id = i + 1;
      source.pivots[i].parentId = i == 0 ? -1 : 1;
    }
    ModelCollisionShape shape;
    shape.volume = volume;
    shape.position = position;
    // The pivot argument is used as an index without a check, so it must lie in 0 to pivots - 1.
    source.pivots[pivot].collisionShapes.PushBack(shape);
    EXPECT_TRUE(model && model->LoadFromSource(source));
    return model;
  }

  // A body of the movement type owned by node, at (x, y, z), with the
  // node's volume (or nothing) as shape; its actor made.
  RigidBody* Body(Entity* owner, int movementType, float x, float y, float z) {
    // Only the engine object is made and placed here. Shapes and the runtime actor are left to the
    // caller, so that a test can add several shapes, or change group and mask, before calling
    // CreatePhysXActor.
    Physics::Actor* actor =
        m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY, movementType, owner);
    RigidBody* body = Physics::CastToRigidBody(actor);
    // An EXPECT, because googletest's ASSERT macros return without a value and so cannot stand in
    // a function that returns a pointer.
    EXPECT_NE(body, nullptr);
    m_entities.push_back(actor);
    Matrix44 matrix;
    matrix.SetTranslation(Vector(x, y, z));
    body->SetWorldMatrix(matrix);
    return body;
  }
  // The whole chain in one call. The order matters: the node is adopted before its body so that it
  // outlives it at tear-down, and the shapes are described before the actor is built from them.
  RigidBody* VolumeBody(CollisionVolume* volume, int movementType, float x, float y, float z) {
    FakeVolumeNode* node = VolumeNode(volume);
    RigidBody* body = Body(node, movementType, x, y, z);
    body->AddCollisionVolumeShapes(node, nullptr);
    body->CreatePhysXActor();
    return body;
  }
  // Frames while playing.
  void Steps(int frames) {
    // Play mode 0 is the playing state. The results are taken after the last frame, so no step is
    // running when the test goes on to read heights or delete bodies.
    m_scene->m_playMode = 0;
    for (int i = 0; i < frames; ++i) Frame(1.0f / 60.0f);
    m_system->TakeAllResults();
  }
  // Reads the pose of the runtime actor, not the entity's matrix, so the body must have an actor.
  float Height(const RigidBody* body) { return body->GetPhysXActor()->getGlobalPosition().y; }

  std::unique_ptr<AssetKit> m_assetKit;
  int m_models = 0;
  std::unique_ptr<PivotBookKit> m_pivotBookKit;
};

// Checks the values a new body starts with, then feeds each setter numbers below, inside and above
// its range. The body has no shapes and no actor, so this is the engine object's own state.
TEST_F(RigidBodyTest, FactoryDefaultsAndClampingSetters) {
  RigidBody* body = Body(MakeNode(), Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  EXPECT_EQ(body->GetPhysicsType(), Physics::PHYSICS_TYPE_RIGIDBODY);
  EXPECT_EQ(body->GetNumSolverIterations(), 4);
  EXPECT_EQ(body->GetMass(), 100.0f);
  EXPECT_EQ(body->GetLinearDamping(), 0.0f);
  EXPECT_EQ(body->GetAngularDamping(), 1.0f);
  EXPECT_EQ(body->GetMaxLinearVelocity(), 200.0f);
  EXPECT_EQ(body->GetMaxAngularVelocity(), 200.0f);
  // With no shape described, nothing holds the body to static movement.
  EXPECT_TRUE(body->SupportsNonStaticMovement());
  // Mass has a floor of 0.1 and damping a floor of 0, which is why 0.05 comes back as 0.1 for the
  // mass but unchanged for both dampings. The value 7 passes through all three.
  struct Case {
    float in;
    float mass;
    float damping;
  } cases[] = {{0, 0.1f, 0}, {-3, 0.1f, 0}, {0.05f, 0.1f, 0.05f}, {7, 7, 7}};
  for (const Case& c : cases) {
    body->SetMass(c.in);
    body->SetLinearDamping(c.in);
    body->SetAngularDamping(c.in);
    EXPECT_EQ(body->GetMass(), c.mass) << c.in;
    EXPECT_EQ(body->GetLinearDamping(), c.damping) << c.in;
    EXPECT_EQ(body->GetAngularDamping(), c.damping) << c.in;
  }
  // The iteration count is held to 1 through 255: 0 and -4 become 1, and 300 becomes 255.
  for (auto [in, out] : {std::pair<int, int>{0, 1}, {-4, 1}, {300, 255}, {255, 255}, {9, 9}}) {
    body->SetNumSolverIterations(in);
    EXPECT_EQ(body->GetNumSolverIterations(), out) << in;
  }
  // Unlike the setters above, this one stores what it is given, even a negative value.
  body->SetMaxLinearVelocity(-5);
  EXPECT_EQ(body->GetMaxLinearVelocity(), -5.0f);
}

// The volume's allowance is added after the clamp (a flat box edge keeps
// 0.00001 + 0.025); the mock-up box's before it (its test is with the node).
TEST_F(RigidBodyTest, ShapeDescriptionsAddTheAllowanceInTheirOrder) {
  // Box sizes are full edges and the descriptions hold half extents, so 0, 1 and -3 turn into 0,
  // 0.5 and 1.5 before the allowance of 0.025 is added. The zero edge is first raised to 0.00001,
  // giving 0.02501.
  FakeVolumeNode* flat = VolumeNode(new CollisionBox(0, 1, -3));
  RigidBody* body = Body(flat, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  body->AddBoxShapes(flat);  // no box source: nothing
  body->AddCollisionVolumeShapes(flat, nullptr);
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionSphere(0.5f)), nullptr);
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionSphere(0.0f)), nullptr);
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionCapsule(2, 1.5f)), nullptr);
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionCapsule(1, 3)), nullptr);
  body->AddCollisionVolumeShapes(VolumeNode(new ConvexCollisionMesh()), nullptr);  // not cooked: nothing
  // A null node is accepted and adds nothing. Of the calls above, five leave a description, which
  // fixes the indices 0 to 4 used below.
  body->AddCollisionVolumeShapes(nullptr, nullptr);
  ASSERT_EQ(body->GetShapeDescriptionCount(), 5);

  const NxBoxShapeDesc& volume = static_cast<const NxBoxShapeDesc&>(*body->GetShapeDescription(0));
  EXPECT_FLOAT_EQ(volume.dimensions.x, 0.02501f);
  EXPECT_FLOAT_EQ(volume.dimensions.y, 0.525f);
  EXPECT_FLOAT_EQ(volume.dimensions.z, 1.525f);  // |-1.5| + 0.025
  EXPECT_FLOAT_EQ(static_cast<const NxSphereShapeDesc&>(*body->GetShapeDescription(1)).radius, 0.525f);
  EXPECT_FLOAT_EQ(static_cast<const NxSphereShapeDesc&>(*body->GetShapeDescription(2)).radius, 0.02501f);
  // Width 2 and height 1.5 give a radius of 1 and a straight part of 1.5 - 2 = -0.5, which is
  // raised to 0.001. The allowance goes on the radius alone. The tall capsule has 3 - 1 = 2 left
  // for its straight part.
  const NxCapsuleShapeDesc& squat = static_cast<const NxCapsuleShapeDesc&>(*body->GetShapeDescription(3));
  EXPECT_FLOAT_EQ(squat.radius, 1.025f);
  EXPECT_FLOAT_EQ(squat.height, 0.001f);
  const NxCapsuleShapeDesc& tall = static_cast<const NxCapsuleShapeDesc&>(*body->GetShapeDescription(4));
  EXPECT_FLOAT_EQ(tall.radius, 0.525f);
  EXPECT_FLOAT_EQ(tall.height, 2.0f);
  EXPECT_EQ(tall.skinWidth, 0.025f);

  // With a local pose.
  Matrix44 offset;
  offset.SetTranslation(Vector(1, 2, 3));
  // The same volume may be described again; it adds a sixth description with its own pose and
  // leaves the first as it was.
  body->AddCollisionVolumeShapes(flat, &offset);
  ASSERT_EQ(body->GetShapeDescriptionCount(), 6);
  EXPECT_FLOAT_EQ(body->GetShapeDescription(5)->localPose.t.z, 3.0f);
  body->ClearShapeDescriptions();
  EXPECT_EQ(body->GetShapeDescriptionCount(), 0);
}

// Changes a volume after its shape exists and pushes the new size into the running shape by index.
// The capsule and the sphere follow different rules on the way, and indices or volumes that do not
// fit are refused with false.
TEST_F(RigidBodyTest, ResizeFollowsTheVolumeAndWakesTheBody) {
  FakeVolumeNode* node = VolumeNode(new CollisionCapsule(1, 4));
  RigidBody* body = Body(node, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
  body->AddCollisionVolumeShapes(node, nullptr);
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionBox(2, 2, 2)), nullptr);
  body->CreatePhysXActor();
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  CollisionCapsule& capsule = static_cast<CollisionCapsule&>(*node->m_volume);
  capsule.SetWidth(3);
  capsule.SetHeight(2);
  // Put to sleep by hand so that the later check on isSleeping shows the resize itself woke the
  // body.
  body->GetPhysXActor()->putToSleep();
  ASSERT_TRUE(body->ResizeShapeFromVolume(0, node));
  // Width 3 and height 2 leave 2 - 3 = -1 for the straight part, raised here to 0.0001, not to the
  // 0.001 used when a capsule is first described.
  EXPECT_FLOAT_EQ(body->GetShape(0)->getHeight(), 0.0001f);
  EXPECT_FLOAT_EQ(body->GetShape(0)->getRadius(), 1.5f);  // without the allowance
  EXPECT_FALSE(body->GetPhysXActor()->isSleeping());
  EXPECT_EQ(body->GetShape(2), nullptr);
  EXPECT_EQ(body->GetShape(-1), nullptr);
  // The body has two shapes, so index 2 is one past the end; the call fails and the shape count
  // stays at two.
  EXPECT_FALSE(body->ResizeShapeFromVolume(2, node));
  EXPECT_EQ(body->GetShapeCount(), 2);

  FakeVolumeNode* sphere = VolumeNode(new CollisionSphere(2));
  // A convex mesh has no size to hand to the box at index 1, so the call reports failure.
  EXPECT_FALSE(body->ResizeShapeFromVolume(1, VolumeNode(new ConvexCollisionMesh())));
  RigidBody* ball = VolumeBody(new CollisionSphere(1), Physics::MOVEMENT_TYPE_DYNAMIC, 0, 0, 0);
  ASSERT_TRUE(ball->ResizeShapeFromVolume(0, sphere));
  // A resized sphere does keep the allowance: 2 + 0.025.
  EXPECT_FLOAT_EQ(ball->GetShape(0)->getRadius(), 2.025f);
}

// Runs the same calls against one body of each movement type. Static and kinematic bodies must
// take them without effect, so a caller need not ask for the type first; the dynamic body is then
// checked against worked values.
TEST_F(RigidBodyTest, ForcesAndVelocitiesOnlyMoveDynamicBodies) {
  RigidBody* fixed = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  RigidBody* driven = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_KINEMATIC, 5, 0, 0);
  RigidBody* free = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, 10, 0, 0);
  for (RigidBody* body : {fixed, driven}) {
    body->SetLinearVelocity(Vector(1, 2, 3));
    body->SetAngularVelocity(Vector(1, 2, 3));
    body->ApplyForce(Vector(100, 0, 0), NX_IMPULSE);
    body->ApplyForceAtPoint(Vector(100, 0, 0), Vector(0, 1, 0), NX_IMPULSE);
    body->ApplyTorque(Vector(100, 0, 0), NX_IMPULSE);
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(body->GetAngularVelocity().x, 0.0f);
  }
  EXPECT_EQ(fixed->GetUnitInertiaTensor().x, 0.0f);

  // "applyimpulse": the velocity changes by J / m.
  free->SetMass(4.0f);
  // The message carries the vector as three float cells in x, y, z order. With a mass of 4, the
  // impulse (2, 0, -6) changes the velocity by (0.5, 0, -1.5).
  ValueCell args[3];
  SetCellFloat(args, 2.0f);
  SetCellFloat(args + 1, 0.0f);
  SetCellFloat(args + 2, -6.0f);
  free->SendMessage(static_cast<uint32_t>(GetMessageId("applyimpulse(vector)")), args);
  EXPECT_NEAR(free->GetLinearVelocity().x, 0.5f, 1e-5f);
  EXPECT_NEAR(free->GetLinearVelocity().z, -1.5f, 1e-5f);
  free->ResetMotion();
  EXPECT_EQ(free->GetLinearVelocity().x, 0.0f);
  // The body sits at x = 10, so the point at x = 11 is (1, 0, 0) away from its centre. The spin
  // (0, 2, 0) crossed with that offset is (0, 0, -2); the linear part is zero after ResetMotion.
  free->SetAngularVelocity(Vector(0, 2, 0));
  const Vector point = free->GetVelocityAtPoint(Vector(11, 0, 0));
  EXPECT_NEAR(point.z, -2.0f, 1e-5f);
  // A 1.05 m box of 4 kg: 4 / 12 x (1.05^2 + 1.05^2).
  EXPECT_NEAR(free->GetUnitInertiaTensor().y, 4.0f / 12.0f * 2.0f * 1.05f * 1.05f, 1e-4f);
}

// A triangle mesh shape ties the body to static movement. Asking for dynamic must leave both type
// and actor untouched and log one warning; once the mesh is swapped for a box, the same request
// goes through.
TEST_F(RigidBodyTest, ConcaveGeometryKeepsTheBodyStaticUntilItsShapesChange) {
  LogCapture capture;
  auto mesh = new ConcaveCollisionMesh();
  MeshCollisionData& data = *mesh->GetMeshData();
  data.SetMeshKind(1);
  for (Vector v : {Vector(-5, 0, -5), Vector(5, 0, -5), Vector(5, 0, 5)}) data.GetVertices().PushBack(v);
  for (uint32_t i : {0u, 1u, 2u}) data.GetIndices().PushBack(i);
  // The mesh is cooked before it is described, because a mesh volume that has not been cooked adds
  // no shape.
  ASSERT_NE(Physics::GetOrCreatePhysXMesh(*mesh, "ground"), nullptr);
  FakeVolumeNode* node = VolumeNode(mesh);
  node->SetName("ground");
  RigidBody* body = Body(node, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  body->AddCollisionVolumeShapes(node, nullptr);
  body->CreatePhysXActor();
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  EXPECT_FALSE(body->SupportsNonStaticMovement());
  NxActor* before = body->GetPhysXActor();

  body->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  EXPECT_EQ(body->GetMovementType(), Physics::MOVEMENT_TYPE_STATIC);
  EXPECT_EQ(body->GetPhysXActor(), before);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "RigidBodyVirtualSetMovementType");
  // The id in the warning is that of the owning node, not of the body.
  const std::string expected = "Trying to set entity (id=" + std::to_string(static_cast<int>(node->GetLocalID())) +
                               ") to a non-static MovementType, but its collision geometry does not support "
                               "it.\n\nActor will be set to static!";
  EXPECT_EQ(capture.Warnings()[0].text, expected);

  // Clearing the descriptions lifts the restriction. The old actor still stands at this point;
  // SetMovementType below is what brings the box into a dynamic one.
  body->ClearShapeDescriptions();
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionBox(1, 1, 1)), nullptr);
  body->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  EXPECT_EQ(body->GetMovementType(), Physics::MOVEMENT_TYPE_DYNAMIC);
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  EXPECT_TRUE(body->GetPhysXActor()->isDynamic());
  // Ten frames are a sixth of a second, enough for a falling body to drop more than 0.05, so the
  // new actor is shown to be simulated and not merely flagged as dynamic.
  Steps(10);
  EXPECT_LT(Height(body), -0.05f);
}

// Kinematic and dynamic differ only by a body flag in PhysX, so switching between them must keep
// the same actor pointer. A PhysX actor made without a body cannot become dynamic later, so
// leaving static needs a new actor.
TEST_F(RigidBodyTest, MovementChangesKeepOrReplaceTheRuntimeActor) {
  RigidBody* body = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_KINEMATIC, 0, 0, 0);
  NxActor* kinematic = body->GetPhysXActor();
  ASSERT_NE(kinematic, nullptr);
  EXPECT_TRUE(kinematic->readBodyFlag(NX_BF_KINEMATIC));
  body->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  EXPECT_EQ(body->GetPhysXActor(), kinematic);
  EXPECT_FALSE(kinematic->readBodyFlag(NX_BF_KINEMATIC));
  body->SetMovementType(Physics::MOVEMENT_TYPE_KINEMATIC);
  EXPECT_EQ(body->GetPhysXActor(), kinematic);
  EXPECT_TRUE(kinematic->readBodyFlag(NX_BF_KINEMATIC));

  RigidBody* other = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_STATIC, 5, 0, 0);
  ASSERT_NE(other->GetPhysXActor(), nullptr);
  EXPECT_FALSE(other->GetPhysXActor()->isDynamic());
  other->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  ASSERT_NE(other->GetPhysXActor(), nullptr);
  EXPECT_TRUE(other->GetPhysXActor()->isDynamic());
  // The engine's default mass of 100 has to reach the dynamic actor although the body began as
  // static.
  EXPECT_NEAR(other->GetPhysXActor()->getMass(), 100.0f, 1e-3f);
}

// Follows group, masks and material from the owner node to each shape's filter data, first when
// the actor is made and then through later setters on the standing actor.
TEST_F(RigidBodyTest, GroupsOutsideTheRangeGiveNoActorAndMasksReachEveryShape) {
  FakeVolumeNode* node = VolumeNode(new CollisionBox(1, 1, 1));
  node->m_collisionMask = 0x30;
  node->m_nodeMask = 0x5;
  node->m_materialIndex = 3;
  RigidBody* body = Body(node, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 0, 0);
  body->AddCollisionVolumeShapes(node, nullptr);
  // This second volume sits on a node whose own mask is 1, yet the checks below expect 0x30 on
  // both shapes: the values come from the body's owner, not from the node that lent the volume.
  body->AddCollisionVolumeShapes(VolumeNode(new CollisionSphere(1)), nullptr);
  // PhysX has 32 groups, 0 to 31, so 32 is the first value outside. No actor is made, and the body
  // stays usable: a valid group and a second call succeed.
  body->SetCollisionGroup(32);
  body->CreatePhysXActor();
  EXPECT_EQ(body->GetPhysXActor(), nullptr);
  body->SetCollisionGroup(3);
  body->CreatePhysXActor();
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  EXPECT_EQ(body->GetCollisionGroup(), 3);
  EXPECT_EQ(body->GetCollisionMask(), 0x30u);
  for (int i = 0; i < 2; ++i) {
    const NxGroupsMask mask = body->GetShape(i)->getGroupsMask();
    EXPECT_EQ(mask.bits0, 0x30u);
    EXPECT_EQ(mask.bits1, 2u);  // the rigid body's physics type bit
    EXPECT_EQ(mask.bits3, 0x5u);
    EXPECT_EQ(body->GetShape(i)->getMaterial(), 3);
    EXPECT_EQ(body->GetShape(i)->getGroup(), 3);
    EXPECT_EQ(body->GetShape(i)->userData, body);
  }
  // Only the first word of the filter mask is rewritten on each shape; the node mask in the last
  // word has to survive.
  body->SetCollisionMask(0x81);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(body->GetShape(i)->getGroupsMask().bits0, 0x81u);
    EXPECT_EQ(body->GetShape(i)->getGroupsMask().bits3, 0x5u);
  }
  EXPECT_EQ(body->GetCollisionMask(), 0x81u);

  // A sheet of a pivot book gives every shape the material the physics
  // system made for it, and its collision mask.
  PivotSheet* sheet = PivotSheetOfNewBook("/pivotbooks/metal.pb", "metal");
  ASSERT_NE(sheet, nullptr);
  sheet->SetCollisionMask(0x44);
  // The sheet's material must differ from 0 and from the 3 set on the node, or the comparison
  // after SetPivotSheet could pass without any change.
  ASSERT_NE(sheet->GetMaterialIndex(), 0);
  ASSERT_NE(sheet->GetMaterialIndex(), 3);
  body->SetPivotSheet(sheet);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(body->GetShape(i)->getMaterial(), sheet->GetMaterialIndex());
  EXPECT_EQ(body->GetCollisionMask(), 0x44u);
  // An entity of another type is ignored. The node's own mask is 0x30, so a mask still at 0x44
  // shows that nothing was taken from it.
  body->SetPivotSheet(node);  // not a sheet
  EXPECT_EQ(body->GetCollisionMask(), 0x44u);
}

// Sets the same pose twice, once while a step is running and once after its results are taken. The
// first is dropped with a warning; the second is carried out but still warns, because a dynamic
// body is moved during play.
TEST_F(RigidBodyTest, PosesPushedWhileSteppingAreRefusedAndMovesWhilePlayingWarn) {
  LogCapture capture;
  RigidBody* body = VolumeBody(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, 0, 10, 0);
  m_scene->m_playMode = 0;
  Frame(1.0f / 60.0f);  // a step is now running
  ASSERT_TRUE(m_system->IsRunning(Physics::kRigidScene));
  Matrix44 moved;
  moved.SetTranslation(Vector(3, 20, 0));
  body->SetWorldMatrix(moved);
  ASSERT_FALSE(capture.Warnings().empty());
  EXPECT_EQ(capture.Warnings()[0].identifier, "");
  // The text goes on with details that vary, so only its beginning is compared: find must return
  // position 0.
  EXPECT_EQ(capture.Warnings()[0].text.find("Tried to update rigid body actor position while the actor's scene (0) "
                                            "was simulating ("),
            0u);
  m_system->TakeAllResults();
  // The body started at 10 and the refused pose was at 20, so a height below 10 shows that only
  // the simulation moved it.
  EXPECT_LT(Height(body), 10.0f);
  // Cleared so that the count of one below covers the second call alone.
  capture.Clear();
  body->SetWorldMatrix(moved);
  EXPECT_FLOAT_EQ(Height(body), 20.0f);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "DynamicActorsMoved");
  EXPECT_EQ(capture.Warnings()[0].text.find("[PhysX] It is not safe to move dynamic actors in PLAY mode! (type="), 0u);
}

// Sends rotations into PhysX as matrices and reads them back as quaternions, which would show a
// swapped axis or a reversed turn in either conversion. The body is kinematic, so nothing but the
// test moves it.
TEST_F(RigidBodyTest, SimulatedOrientationIsTheEngineQuaternion) {
  RigidBody* body = VolumeBody(new CollisionBox(1, 2, 3), Physics::MOVEMENT_TYPE_KINEMATIC, 0, 0, 0);
  for (const Quat& q : {Quat(0, 0.70710678f, 0, 0.70710678f), Quat(0.5f, 0.5f, -0.5f, 0.5f), Quat(0, 0, 1, 0)}) {
    body->SetWorldMatrix(Physics::MatrixFromPosAndOrient(Vector(1, 2, 3), q));
    Vector4 position;
    Quat out;
    ASSERT_TRUE(body->GetSimulatedPosAndOrient(position, out));
    EXPECT_NEAR(position.y, 2.0f, 1e-5f);
    // A quaternion and its negative are the same rotation, so the result may come back with all
    // signs flipped. A negative dot product reveals that, and the sign undoes it before the parts
    // are compared.
    const float sign = out.w * q.w + out.x * q.x + out.y * q.y + out.z * q.z < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(out.x * sign, q.x, 1e-5f);
    EXPECT_NEAR(out.y * sign, q.y, 1e-5f);
    EXPECT_NEAR(out.z * sign, q.z, 1e-5f);
    EXPECT_NEAR(out.w * sign, q.w, 1e-5f);
  }
  // Disabling takes the runtime actor away, and with it the simulated pose, so the query has to
  // return false.
  body->Disable();
  Vector4 position;
  Quat out;
  EXPECT_FALSE(body->GetSimulatedPosAndOrient(position, out));
}

// Two bodies built from one model volume must point at a single runtime mesh. The reference count
// follows the calls to GetOrCreatePhysXMesh and ReleasePhysXMesh, not the number of shapes.
TEST_F(RigidBodyTest, BodiesOfOneConvexVolumeShareItsMesh) {
  ConvexCollisionMesh* rock = new ConvexCollisionMesh();
  MeshCollisionData& data = *rock->GetMeshData();
  data.SetMeshKind(1);
  // The eight corners of a cube from -1 to 1, one bit of i for each axis: i = 5 has bits 0 and 2
  // set and gives (1, -1, 1).
  for (int i = 0; i < 8; ++i) data.GetVertices().PushBack(Vector(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
  for (uint32_t i : {0u, 1u, 2u, 4u, 5u, 6u}) data.GetIndices().PushBack(i);
  ModelRes* model = CollisionModel(2, 1, rock, Vector4(0, 0.5f, 0, 0));
  ASSERT_NE(model, nullptr);
  // Loaded from its source, the model cooked the volume; that reference is
  // let go here so that the test's own calls are every user the mesh has.
  ASSERT_NE(Physics::FindCookedMesh(*rock), nullptr);
  EXPECT_EQ(Physics::FindCookedMesh(*rock)->references, 1);
  Physics::ReleasePhysXMesh(*rock);
  FakeCollisionNode* a = MakeNode();
  FakeCollisionNode* b = MakeNode();
  for (FakeCollisionNode* node : {a, b}) {
    m_scene->AddCollisionNode(node, node);
    node->m_collisionMask = 1;
  }
  RigidBody* first = Body(a, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 0, 0);
  RigidBody* second = Body(b, Physics::MOVEMENT_TYPE_DYNAMIC, 5, 0, 0);
  for (RigidBody* body : {first, second}) {
    EXPECT_NE(Physics::GetOrCreatePhysXMesh(*rock, "rock"), nullptr);
    // Pivot 0 carries no shape, and -1 and 2 lie outside the two pivots; all three give the same
    // result and add nothing. Only pivot 1 holds the volume, so it reports one shape.
    EXPECT_EQ(body->AddModelCollisionShapes(*model, 0), RigidBody::kNoPrimitives);
    EXPECT_EQ(body->AddModelCollisionShapes(*model, -1), RigidBody::kNoPrimitives);
    EXPECT_EQ(body->AddModelCollisionShapes(*model, 2), RigidBody::kNoPrimitives);
    EXPECT_EQ(body->AddModelCollisionShapes(*model, 1), 1);
    body->CreatePhysXActor();
    ASSERT_NE(body->GetPhysXActor(), nullptr);
    EXPECT_EQ(body->GetShape(0)->getType(), NX_SHAPE_CONVEX);
    EXPECT_FLOAT_EQ(body->GetShape(0)->getLocalPose().t.y, 0.5f);
  }
  EXPECT_EQ(first->GetShape(0)->getMeshObject(), second->GetShape(0)->getMeshObject());
  // One reference for each of the two GetOrCreatePhysXMesh calls in the loop; the shapes add none.
  EXPECT_EQ(Physics::FindCookedMesh(*rock)->references, 2);
  DeleteEntity(first);
  DeleteEntity(second);
  // The two bodies were the last entries pushed. They are erased here so that tear-down does not
  // delete them a second time.
  m_entities.erase(m_entities.end() - 2, m_entities.end());
  // With the bodies gone, the first release takes the count from 2 to 1 and the mesh stays; the
  // second brings it to 0 and frees it in the table and in the SDK.
  Physics::ReleasePhysXMesh(*rock);
  EXPECT_EQ(Physics::FindCookedMesh(*rock)->references, 1);
  EXPECT_EQ(m_system->GetSDK()->getNbConvexMeshes(), 1u);
  Physics::ReleasePhysXMesh(*rock);
  EXPECT_EQ(m_system->GetConvexMeshes().GetCount(), 0);
  EXPECT_EQ(m_system->GetSDK()->getNbConvexMeshes(), 0u);
}

// Terrain patches named by identities of our choosing (they are only keys).
class NamedPatches : public FakeTerrainPatches {
public:
  // The index is not checked, so a name has to be pushed for each patch added. The addresses are
  // made up and must not be followed.
  const void* GetPatch(int index) const override { return m_names[static_cast<size_t>(index)]; }
  std::vector<const void*> m_names;
};

// Two patches whose addresses fold to the same 32 bits each keep their own
// height field: building one never releases the other's.
TEST_F(RigidBodyTest, PatchesWhoseAddressesFoldAlikeKeepTheirOwnHeightFields) {
  const uintptr_t first = 0x00007F0000001000u;
  // Flipping bit 3 changes bit 0 of a >> 3, and flipping bit 35 changes bit 0 of a >> 35, so the
  // two cancel in the fold. Here the first address gives 0x200 ^ 0xFE0 and the second 0x201 ^
  // 0xFE1, both 0xDE0. The shift by 35 needs 64-bit addresses.
  const uintptr_t second = first ^ (uintptr_t(1) << 35) ^ (uintptr_t(1) << 3);
  const auto fold = [](uintptr_t a) { return uint32_t(uint64_t(a) >> 3) ^ uint32_t(uint64_t(a) >> 35); };
  ASSERT_EQ(fold(first), fold(second));
  NamedPatches terrains[2];
  const uintptr_t names[2] = {first, second};
  RigidBody* grounds[2];
  for (int t = 0; t < 2; ++t) {
    terrains[t].AddPatch(Vector(10.0f * t, 0, 0), 0.0f);
    terrains[t].m_names.push_back(reinterpret_cast<const void*>(names[t]));
    grounds[t] = Body(MakeNode(), Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
    grounds[t]->AddTerrainHeightFieldShapes(terrains[t]);
    ASSERT_EQ(grounds[t]->GetShapeDescriptionCount(), 1);
  }
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 2);
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 2u);
  const auto fieldOf = [](RigidBody* ground) {
    return static_cast<const NxHeightFieldShapeDesc&>(*ground->GetShapeDescription(0)).heightField;
  };
  EXPECT_NE(fieldOf(grounds[0]), fieldOf(grounds[1]));
  // No actor was made from either description, so nothing else holds the second field and it
  // leaves both the table and the SDK at once.
  RigidBody::ReleaseTerrainHeightFields(terrains[1]);
  ASSERT_EQ(m_system->GetHeightFields().GetCount(), 1);
  void* const* kept = m_system->GetHeightFields().Find(reinterpret_cast<const void*>(first));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, fieldOf(grounds[0]));
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 1u) << "the first patch's field lives on";
  RigidBody::ReleaseTerrainHeightFields(terrains[0]);
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 0);
}

// Builds one small patch with a hole, an oversized height and a material above 127, checks how
// each is stored in the samples, then drops two boxes to see that the hole is open and the rest is
// solid.
TEST_F(RigidBodyTest, TerrainPatchesBecomeHeightFieldsWithHoles) {
  FakeTerrainPatches terrain;
  // Two cells a side give three samples a side, so n is 3 and the height indices run from 0 to 8.
  // Index 8 is row 2, column 2.
  terrain.m_resolution = 2;
  terrain.m_spacing = 2.0f;
  FakeTerrainPatches::Patch& patch = terrain.AddPatch(Vector(0, 0, 0), 0.0f);
  patch.solid[0] = false;  // the cell at row 0, column 0 is open
  patch.heights[8] = 400.0f;  // beyond what int16 steps of 0.01 hold
  patch.heights[5] = 1.0f;    // row 2, column 1 (sample r + c * n)
  // A null patch is passed over: two entries in the list, but one description and one height
  // field.
  terrain.m_patches.push_back(nullptr);
  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  node->m_collisionMask = 1;
  node->m_materialIndex = 0x85;
  RigidBody* ground = Body(node, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  ground->AddTerrainHeightFieldShapes(terrain);
  EXPECT_FALSE(ground->SupportsNonStaticMovement());
  ASSERT_EQ(ground->GetShapeDescriptionCount(), 1);
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 1);
  const NxHeightFieldShapeDesc& desc = static_cast<const NxHeightFieldShapeDesc&>(*ground->GetShapeDescription(0));
  EXPECT_EQ(desc.heightScale, 0.01f);
  EXPECT_EQ(desc.rowScale, 2.0f);
  EXPECT_EQ(desc.columnScale, 2.0f);
  // A sample holds seven bits of material, so 0x85 is split: the high bit 0x80 goes into the shape
  // description, and the remaining 5 into the samples. The hole uses material 0, which is why
  // sample (0, 0) differs from its neighbour.
  EXPECT_EQ(desc.materialIndex, 0x85);
  EXPECT_EQ(desc.materialIndexHighBits, 0x80);
  EXPECT_EQ(desc.holeMaterial, 0);
  const NxHeightField& field = *desc.heightField;
  ASSERT_EQ(field.getNbRows(), 3u);
  EXPECT_EQ(field.getSample(0, 0).materialIndex0, 0);
  EXPECT_EQ(field.getSample(0, 1).materialIndex0, 5);
  EXPECT_EQ(field.getSample(0, 0).height, 2);  // (0 + 0.025) / 0.01, truncated
  // The height 1 becomes (1 + 0.025) / 0.01 = 102.5, cut to 102. For 400 the same sum gives about
  // 40002, which is held at the int16 limit of 32767.
  EXPECT_EQ(field.getSample(2, 1).height, 102);  // sample 5 = r + c * n with r 2, c 1
  EXPECT_EQ(field.getSample(1, 2).height, 2);
  EXPECT_EQ(field.getSample(2, 2).height, 32767);
  for (uint32_t r = 0; r < 3; ++r) {
    // The flag alternates like a chessboard, turning the cell diagonals: (0, 0) and (1, 1) have 1,
    // while (0, 1) and (1, 0) have 0.
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(field.getSample(r, c).tessFlag, (r % 2) == (c % 2) ? 1 : 0);
  }
  ground->CreatePhysXActor();
  ASSERT_NE(ground->GetPhysXActor(), nullptr);

  // Cells are 2 wide, so (1, 1) in x and z is the middle of the open cell at row 0, column 0. The
  // other box at z = 3 is over row 0, column 1, whose four corner samples are all at 2.
  RigidBody* overHole = VolumeBody(new CollisionBox(0.3f, 0.3f, 0.3f), Physics::MOVEMENT_TYPE_DYNAMIC, 1, 1, 1);
  RigidBody* overSolid = VolumeBody(new CollisionBox(0.3f, 0.3f, 0.3f), Physics::MOVEMENT_TYPE_DYNAMIC, 1, 1, 3);
  Steps(90);
  EXPECT_LT(Height(overHole), -1.0f);
  // The surface lies at 2 x 0.01 = 0.02, and the box's half edge is 0.15 + 0.025 = 0.175, so it
  // comes to rest with its centre near 0.195.
  EXPECT_NEAR(Height(overSolid), 0.02f + 0.175f, 0.05f);

  // The body is deleted before the terrain is released, so no shape holds the field and it goes
  // straight away. Erasing the entry keeps tear-down from deleting the body again.
  DeleteEntity(ground);
  m_entities.erase(std::find(m_entities.begin(), m_entities.end(), ground));
  RigidBody::ReleaseTerrainHeightFields(terrain);
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 0);
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 0u);
}

// Casts vertical rays at several points of each patch, once through PhysX and once through the
// engine's own query. Each ray must meet exactly one shape, and shape p must be the one made from
// patch p.
TEST_F(RigidBodyTest, RaysOntoATerrainOfSeveralPatchesNameThePatchTheyHit) {
  // Three 8 x 8 patches of 32 triangles each, 10 m apart, at heights 0, 1, 2.
  FakeTerrainPatches terrain;
  terrain.m_resolution = 4;
  terrain.m_spacing = 2.0f;
  for (int p = 0; p < 3; ++p) terrain.AddPatch(Vector(10.0f * p, 0, 0), static_cast<float>(p));
  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  node->m_collisionMask = 1;
  RigidBody* ground = Body(node, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  ground->AddTerrainHeightFieldShapes(terrain);
  ground->CreatePhysXActor();
  ASSERT_EQ(ground->GetShapeCount(), 3);
  NxScene* scene = m_system->GetScene(Physics::kRigidScene);
  struct Recording : NxUserRaycastReport {
    bool onHit(const NxRaycastHit& hit) override {
      shapes.push_back(hit.shape);
      // Returning true lets the cast go on after a hit, so a second shape reported under the same
      // ray would be recorded and fail the count.
      return true;
    }
    std::vector<NxShape*> shapes;
  };
  for (int p = 0; p < 3; ++p) {
    // Offsets within one patch, all below 8, so no ray falls into the 2 m gap before the next
    // patch.
    for (float x : {0.7f, 3.1f, 5.6f, 7.3f}) {
      for (float z : {0.4f, 2.9f, 6.2f}) {
        const Vector from(10.0f * p + x, 10, z);
        NxRay ray;
        ray.orig = NxVec3(from.x, from.y, from.z);
        ray.dir = NxVec3(0, -1, 0);
        Recording report;
        scene->raycastAllShapes(ray, report, NX_ALL_SHAPES, 0xFFFFFFFF, 20.0f);
        ASSERT_EQ(report.shapes.size(), 1u) << p << " " << x << " " << z;
        EXPECT_EQ(report.shapes[0], ground->GetShape(p)) << p << " " << x << " " << z;
        vec<Physics::CastHit> hits;
        m_system->CastRayClosestHit(from, Vector(from.x, -10, from.z), -1, -1, -1, hits);
        ASSERT_EQ(hits.Count(), 1);
        // Heights are stored in steps of 0.01 with the allowance cut to two steps: patch 1 stores
        // 102 and is hit at 1.02. The tolerance is just over one step.
        EXPECT_NEAR(hits[0].point.y, p + 0.02f, 0.011f);
        EXPECT_EQ(hits[0].actor, ground);
      }
    }
  }
}

// Follows geometry whose last engine user lets go while a standing actor still uses it. It is held
// as retired until the last shape is gone, first for a convex mesh and then for height fields that
// are also rebuilt in between.
TEST_F(RigidBodyTest, AMeshOrHeightFieldReleasedWhileShapesUseItGoesWithItsLastShape) {
  // A convex volume released by its last engine user while a body's shape
  // still uses its runtime mesh: the entry stays until the shape goes.
  ConvexCollisionMesh* rock = new ConvexCollisionMesh();
  MeshCollisionData& data = *rock->GetMeshData();
  data.SetMeshKind(1);
  for (int i = 0; i < 8; ++i) data.GetVertices().PushBack(Vector(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
  for (uint32_t i : {0u, 1u, 2u, 4u, 5u, 6u}) data.GetIndices().PushBack(i);
  ModelRes* model = CollisionModel(1, 0, rock, Vector4(0, 0, 0, 0));
  ASSERT_NE(model, nullptr);
  // Loaded from its source, the model cooked the volume; that reference is
  // let go here so that the test's own calls are every user the mesh has.
  ASSERT_NE(Physics::FindCookedMesh(*rock), nullptr);
  EXPECT_EQ(Physics::FindCookedMesh(*rock)->references, 1);
  Physics::ReleasePhysXMesh(*rock);
  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  RigidBody* body = Body(node, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  ASSERT_NE(Physics::GetOrCreatePhysXMesh(*rock, "rock"), nullptr);
  body->AddModelCollisionShapes(*model, 0);
  body->CreatePhysXActor();
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  // This is the last reference, but the body's shape still needs the mesh, so the entry stays in
  // the table and is counted as retired.
  Physics::ReleasePhysXMesh(*rock);
  EXPECT_EQ(m_system->GetConvexMeshes().GetCount(), 1);
  EXPECT_EQ(m_system->GetSDK()->getNbConvexMeshes(), 1u);
  EXPECT_EQ(m_system->GetRetiredCount(), 1);
  // Taken up again under its key, it is shared, not cooked a second time.
  ASSERT_NE(Physics::GetOrCreatePhysXMesh(*rock, "rock"), nullptr);
  EXPECT_EQ(m_system->GetSDK()->getNbConvexMeshes(), 1u);
  // The reference just taken is given back, which leaves the shape as the only user again; Disable
  // then removes the shape, and the mesh with it.
  Physics::ReleasePhysXMesh(*rock);
  body->Disable();
  EXPECT_EQ(m_system->GetConvexMeshes().GetCount(), 0);
  EXPECT_EQ(m_system->GetSDK()->getNbConvexMeshes(), 0u);
  EXPECT_EQ(m_system->GetRetiredCount(), 0);

  // A terrain's patches built again while its actor stands, then the
  // terrain released: every old field goes with the actor that used it.
  FakeTerrainPatches terrain;
  for (int p = 0; p < 2; ++p) terrain.AddPatch(Vector(10.0f * p, 0, 0), 0.0f);
  RigidBody* ground = Body(node, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  ground->AddTerrainHeightFieldShapes(terrain);
  ground->CreatePhysXActor();
  ASSERT_EQ(ground->GetShapeCount(), 2);
  ground->ClearShapeDescriptions();
  // New fields take over the two table entries while the standing actor keeps the old pair alive,
  // so the table counts 2 and the SDK 2 + 2 = 4.
  ground->AddTerrainHeightFieldShapes(terrain);
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 2);
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 4u);
  ground->CreatePhysXActor();  // the old actor goes, and with it the old fields
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 2u);
  // The table entries go at once, unlike the convex mesh above, which kept its entry. The two
  // fields themselves live on in the SDK until Disable removes the actor that uses them.
  RigidBody::ReleaseTerrainHeightFields(terrain);
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 0);
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 2u);
  ground->Disable();
  EXPECT_EQ(m_system->GetSDK()->getNbHeightFields(), 0u);
  EXPECT_EQ(m_system->GetRetiredCount(), 0);
}

}  // namespace
