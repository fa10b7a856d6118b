// The trigger actor with the real rigid body: trigger shapes and their solid
// copies, the runtime's enter and leave reports, the actors found inside a
// trigger enabled again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/script/entity/entitytype.h"
#include "platform/physx/meshshapes.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/fakegeometrysources.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::ContactInfo;
using Physics::RigidBody;
using Physics::Trigger;

// Gives the tests real triggers and rigid bodies on fake volume nodes. The helpers build on one
// another: VolumeNode makes the owner, Made places an actor for it, and TriggerOf and BodyOf cast
// the result. Nodes and actors are kept in m_entities, which TearDown empties.
class TriggerActorTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    // The fake body type has to leave before the real one can take its place. Registering the
    // trigger type brings the real RigidBody type with it, as that is its parent.
    FakeRigidBody::UnregisterType();
    ASSERT_NE(Physics::RegisterTriggerType(), nullptr);
  }
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    // Actors were added after their owners, so reverse order deletes an actor before its node. The
    // types follow once no instance is left, the trigger before its parent type.
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    Physics::UnregisterTriggerType();
    Physics::UnregisterRigidBodyType();
    CollisionFixture::TearDown();
  }

  // A volume node whose shapes share node-mask bit 1 with every other.
  FakeVolumeNode* VolumeNode(CollisionVolume* volume, bool subscribing = false) {
    FakeVolumeNode* node = new FakeVolumeNode(volume);
    m_entities.push_back(node);
    // Registered with the scene so that actors owned by this node find it as their collision node.
    m_scene->AddCollisionNode(node, node);
    node->m_nodeMask = 1;
    node->m_subscribing = subscribing;
    return node;
  }
  // Takes the height before x, as most tests vary the height alone; z is 0. The pose and the shape
  // descriptions are set first because CreatePhysXActor builds the runtime actor from them.
  Physics::Actor* Made(int physicsType, int movementType, FakeVolumeNode* node, float y, float x = 0) {
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, physicsType, movementType, node);
    EXPECT_NE(actor, nullptr);
    m_entities.push_back(actor);
    Matrix44 matrix;
    matrix.SetTranslation(Vector(x, y, 0));
    actor->SetWorldMatrix(matrix);
    actor->AddCollisionVolumeShapes(node, nullptr);
    actor->CreatePhysXActor();
    return actor;
  }
  // A kinematic trigger of the volume at height y whose node subscribes.
  Trigger* TriggerOf(CollisionVolume* volume, float y, int movementType = Physics::MOVEMENT_TYPE_KINEMATIC,
                     float x = 0) {
    // The node subscribes, so an empty record list in a test means that nothing was reported,
    // unless the test changes this.
    FakeVolumeNode* node = VolumeNode(volume, true);
    Trigger* trigger = Physics::CastToTrigger(Made(Physics::PHYSICS_TYPE_TRIGGER, movementType, node, y, x));
    EXPECT_NE(trigger, nullptr);
    return trigger;
  }
  RigidBody* BodyOf(CollisionVolume* volume, int movementType, float y, float x = 0) {
    // The node made here does not subscribe. A test that wants to check the body's own node has to
    // call Made with a node of its own.
    return Physics::CastToRigidBody(Made(Physics::PHYSICS_TYPE_RIGIDBODY, movementType, VolumeNode(volume), y, x));
  }
  static FakeCollisionNode* NodeOf(const Physics::Actor* actor) {
    // Unchecked cast: it holds for actors from Made, whose owners are fake nodes, and not for one
    // made by the factory without an owner.
    return static_cast<FakeCollisionNode*>(actor->GetOwner());
  }
  void Steps(int frames) {
    m_scene->m_playMode = 0;
    for (int i = 0; i < frames; ++i) Frame(1.0f / 60.0f);
    // The last frame's step is still waiting for its results here; taking them delivers its
    // reports before the test looks at the records.
    m_system->TakeAllResults();
  }
  static float Height(const RigidBody* body) { return body->GetPhysXActor()->getGlobalPosition().y; }
};

TEST_F(TriggerActorTest, TheFactoryMakesAKinematicTriggerUnderTheRigidBody) {
  Entity* made = Trigger::s_type->CreateInstance(0);
  m_entities.push_back(made);
  Trigger* trigger = Physics::CastToTrigger(made);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->GetPhysicsType(), Physics::PHYSICS_TYPE_TRIGGER);
  // Kinematic is the factory's default; the actor made through the system below shows that a
  // requested movement type replaces it.
  EXPECT_EQ(trigger->GetMovementType(), Physics::MOVEMENT_TYPE_KINEMATIC);
  // The cast works upwards only: a trigger counts as a rigid body, while a plain body gives null
  // as a trigger.
  EXPECT_EQ(Physics::CastToRigidBody(made), trigger);
  EXPECT_STREQ(Trigger::s_type->GetParent()->GetName().CStr(), "RigidBody");

  FakeVolumeNode* node = VolumeNode(new CollisionBox(1, 1, 1));
  Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_TRIGGER,
                                                       Physics::MOVEMENT_TYPE_STATIC, node);
  m_entities.push_back(actor);
  ASSERT_NE(Physics::CastToTrigger(actor), nullptr);
  EXPECT_EQ(actor->GetMovementType(), Physics::MOVEMENT_TYPE_STATIC);
  EXPECT_EQ(actor->GetOwner(), node);
  // A plain rigid body is no trigger.
  EXPECT_EQ(Physics::CastToTrigger(BodyOf(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_STATIC, 0)), nullptr);
}

TEST_F(TriggerActorTest, SourcesAreTriggerShapesWithTheFiltersAndCopiesNeverCollide) {
  FakeVolumeNode* node = VolumeNode(new CollisionBox(4, 2, 4), true);
  // Distinct values for each filter, so that a mix-up between mask words would show.
  node->m_collisionMask = 0x30;
  node->m_nodeMask = 0x5;
  node->m_materialIndex = 3;
  Physics::Actor* actor = Made(Physics::PHYSICS_TYPE_TRIGGER, Physics::MOVEMENT_TYPE_KINEMATIC, node, 5);
  // Made already built an actor from the box alone. Adding the sphere and creating again rebuilds
  // it with two sources and a copy of each.
  actor->AddCollisionVolumeShapes(VolumeNode(new CollisionSphere(1)), nullptr);
  actor->CreatePhysXActor();
  Trigger* trigger = Physics::CastToTrigger(actor);
  ASSERT_NE(trigger->GetPhysXActor(), nullptr);
  ASSERT_EQ(trigger->GetShapeCount(), 4);
  EXPECT_EQ(trigger->GetCopyCount(), 2);
  // Sources come first in the order they were added, followed by the copies in the same order.
  const NxShapeType kinds[] = {NX_SHAPE_BOX, NX_SHAPE_SPHERE, NX_SHAPE_BOX, NX_SHAPE_SPHERE};
  for (int i = 0; i < 4; ++i) {
    const NxShape* shape = trigger->GetShape(i);
    const bool source = i < 2;
    EXPECT_EQ(shape->getType(), kinds[i]) << i;
    EXPECT_EQ(shape->getFlags(), source ? NX_TRIGGER_ENABLE : 0u) << i;
    const NxGroupsMask mask = shape->getGroupsMask();
    // The sphere's own node has node mask 1, yet the sphere is expected to carry 0x5 and material
    // 3: filters come from the trigger's owner, not from the node that supplied the volume. Copies
    // have all of these at zero.
    EXPECT_EQ(mask.bits0, source ? 0x30u : 0u) << i;
    EXPECT_EQ(mask.bits1, source ? 4u : 0u) << i;  // the trigger's physics type bit
    EXPECT_EQ(mask.bits3, source ? 0x5u : 0u) << i;
    EXPECT_EQ(shape->getMaterial(), source ? 3 : 0) << i;
    EXPECT_EQ(shape->userData, trigger) << i;
  }
  // The box is given by full sizes and the shape by half ones: 2 / 2 plus 0.025 of skin is 1.025,
  // and the copy has the same.
  EXPECT_FLOAT_EQ(trigger->GetShape(2)->getDimensions().y, 1.025f);
  // The collision mask reaches the trigger shapes only.
  trigger->SetCollisionMask(0x81);
  EXPECT_EQ(trigger->GetShape(0)->getGroupsMask().bits0, 0x81u);
  EXPECT_EQ(trigger->GetShape(2)->getGroupsMask().bits0, 0u);
  EXPECT_EQ(trigger->GetShape(3)->getGroupsMask().bits0, 0u);

  // Made again from the same descriptions, the copies are not made twice;
  // rebuilt descriptions get fresh ones.
  trigger->CreatePhysXActor();
  EXPECT_EQ(trigger->GetShapeCount(), 4);
  trigger->ClearShapeDescriptions();
  // Clearing drops the copies along with their sources, so none is left pointing at a description
  // that is gone.
  EXPECT_EQ(trigger->GetCopyCount(), 0);
  trigger->AddCollisionVolumeShapes(node, nullptr);
  trigger->CreatePhysXActor();
  // Only the box was added back: one source and one copy, which now sits at index 1.
  EXPECT_EQ(trigger->GetShapeCount(), 2);
  EXPECT_EQ(trigger->GetShape(1)->getFlags(), 0u);
}

TEST_F(TriggerActorTest, ATriangleMeshTriggerHasAnActorOnlyWhenStatic) {
  auto* mesh = new ConcaveCollisionMesh();
  MeshCollisionData& data = *mesh->GetMeshData();
  data.SetMeshKind(1);
  for (Vector v : {Vector(-5, 0, -5), Vector(5, 0, -5), Vector(5, 0, 5)}) data.GetVertices().PushBack(v);
  for (uint32_t i : {0u, 1u, 2u}) data.GetIndices().PushBack(i);
  // A single triangle is enough. Its PhysX mesh is made up front, before any trigger asks for
  // shapes of this volume.
  ASSERT_NE(Physics::GetOrCreatePhysXMesh(*mesh, "floor"), nullptr);
  FakeVolumeNode* node = VolumeNode(mesh, true);
  struct Case {
    int movementType;
    bool actor;
  };
  const Case cases[] = {{Physics::MOVEMENT_TYPE_KINEMATIC, false},
                        {Physics::MOVEMENT_TYPE_DYNAMIC, false},
                        {Physics::MOVEMENT_TYPE_STATIC, true}};
  for (const Case& c : cases) {
    Entity* made = Trigger::s_type->CreateInstance(0);
    m_entities.push_back(made);
    Trigger* trigger = Physics::CastToTrigger(made);
    trigger->SetOwner(node);
    trigger->AddCollisionVolumeShapes(node, nullptr);
    // A triangle mesh shape rules out movement, which is what decides the three cases.
    ASSERT_FALSE(trigger->SupportsNonStaticMovement());
    // The movement type as a trigger has it before any shape came.
    if (c.movementType == Physics::MOVEMENT_TYPE_DYNAMIC) {
      // Dynamic is set while the trigger has no shapes, since with the mesh in place it does not
      // support moving. Static can be set with the shapes there, and kinematic is already the
      // factory's default.
      trigger->ClearShapeDescriptions();
      trigger->SetMovementType(c.movementType);
      trigger->AddCollisionVolumeShapes(node, nullptr);
    } else if (c.movementType == Physics::MOVEMENT_TYPE_STATIC) {
      trigger->SetMovementType(c.movementType);
    }
    ASSERT_EQ(trigger->GetMovementType(), c.movementType);
    trigger->CreatePhysXActor();
    EXPECT_EQ(trigger->GetPhysXActor() != nullptr, c.actor) << c.movementType;
    // A refused actor leaves the movement type as it was; it is not turned into static to make the
    // creation work.
    EXPECT_EQ(trigger->GetMovementType(), c.movementType);
    if (c.actor) {
      EXPECT_EQ(trigger->GetShapeCount(), 2);
      EXPECT_EQ(trigger->GetShape(0)->getFlags(), NX_TRIGGER_ENABLE);
    }
  }
}

TEST_F(TriggerActorTest, ABoxFallingThroughGivesItsNodeOneEnterThenOneLeave) {
  // The trigger spans y from 4 to 6. The box has a half size of 0.25 and starts at 8, clear of it.
  Trigger* trigger = TriggerOf(new CollisionBox(4, 2, 4), 5);
  FakeVolumeNode* boxNode = VolumeNode(new CollisionBox(0.5f, 0.5f, 0.5f), true);
  RigidBody* box = Physics::CastToRigidBody(Made(Physics::PHYSICS_TYPE_RIGIDBODY, Physics::MOVEMENT_TYPE_DYNAMIC,
                                                 boxNode, 8));
  ASSERT_NE(trigger->GetPhysXActor(), nullptr);
  // In 1.5 s a free fall covers about 11 m. The box reaches the trigger after 1.75 m, at about 0.6
  // s, and is out below after 4.25 m, at about 0.93 s, so both reports fall within these frames.
  Steps(90);
  const FakeCollisionNode* node = NodeOf(trigger);
  ASSERT_EQ(node->m_records.size(), 2u);
  // Type 1 is the enter report and type 2 the leave report. The frames in between add none.
  const int types[] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    const ContactInfo& info = node->m_records[i];
    EXPECT_EQ(info.type, types[i]);
    EXPECT_EQ(info.actorA, trigger);
    EXPECT_EQ(info.actorB, box);
    // Trigger reports carry no contact geometry, so point, normal and t stay zero.
    EXPECT_EQ(info.point.x, 0.0f);
    EXPECT_EQ(info.normal.x, 0.0f);
    EXPECT_EQ(info.t, 0.0f);
  }
  // The box's own node hears nothing of the trigger.
  EXPECT_TRUE(boxNode->m_records.empty());
  // Through the trigger and its solid copy alike.
  EXPECT_LT(Height(box), 3.0f);
}

TEST_F(TriggerActorTest, ATriggerWithoutSubscribersOrDisabledRecordsNothing) {
  for (int disabled = 0; disabled < 2; ++disabled) {
    // The second round stands 20 units away, so its box does not fall through the first round's
    // trigger.
    Trigger* trigger = TriggerOf(new CollisionBox(4, 2, 4), 5, Physics::MOVEMENT_TYPE_KINEMATIC, disabled * 20.0f);
    FakeCollisionNode* node = NodeOf(trigger);
    // Round 0 has an enabled node without subscribers, round 1 a subscribing node that is
    // disabled. Each condition alone must be enough to keep the records empty.
    node->m_subscribing = disabled == 1;
    node->m_enabled = disabled == 0;
    BodyOf(new CollisionBox(0.5f, 0.5f, 0.5f), Physics::MOVEMENT_TYPE_DYNAMIC, 8, disabled * 20.0f);
    Steps(90);
    EXPECT_TRUE(node->m_records.empty()) << disabled;
  }
}

TEST_F(TriggerActorTest, ABoxRestingOnTheTriggersPlaceFallsThroughIt) {
  // A static trigger: its copy would be a floor if it collided.
  Trigger* trigger = TriggerOf(new CollisionBox(4, 2, 4), 0, Physics::MOVEMENT_TYPE_STATIC);
  ASSERT_NE(trigger->GetPhysXActor(), nullptr);
  // The trigger's top is at y = 1, so a solid one would hold this box up right where it starts.
  RigidBody* box = BodyOf(new CollisionBox(0.5f, 0.5f, 0.5f), Physics::MOVEMENT_TYPE_DYNAMIC, 1.3f);
  // A rigid body of the same box stops it: the scene lets the two collide.
  RigidBody* floor = BodyOf(new CollisionBox(4, 2, 4), Physics::MOVEMENT_TYPE_STATIC, 0);
  Matrix44 beside;
  beside.SetTranslation(Vector(10, 0, 0));
  // Made put the floor in the trigger's place, where it would stop the first box as well. It is
  // moved before any step runs, and so is the resting box.
  floor->SetWorldMatrix(beside);
  RigidBody* resting = BodyOf(new CollisionBox(0.5f, 0.5f, 0.5f), Physics::MOVEMENT_TYPE_DYNAMIC, 1.3f);
  Matrix44 above;
  above.SetTranslation(Vector(10, 1.3f, 0));
  resting->SetWorldMatrix(above);
  Steps(60);
  // With 0.025 of skin on each half height the surfaces meet at 1.025 + 0.275 = 1.3, the starting
  // height. The other box would have fallen almost 5 m by now.
  EXPECT_NEAR(Height(resting), 1.3f, 0.05f);
  EXPECT_LT(Height(box), -1.0f);
}

TEST_F(TriggerActorTest, ReenablingAroundADynamicBodyEntersItAndAroundAStaticOneNot) {
  struct Case {
    int movementType;
    size_t records;
  };
  const Case cases[] = {{Physics::MOVEMENT_TYPE_DYNAMIC, 1}, {Physics::MOVEMENT_TYPE_STATIC, 0}};
  float x = 0;
  for (const Case& c : cases) {
    Trigger* trigger = TriggerOf(new CollisionBox(4, 2, 4), 5);
    RigidBody* body = BodyOf(new CollisionBox(0.5f, 0.5f, 0.5f), c.movementType, 5);
    // Both helpers place their actor at x = 0, so the pair is moved together to this round's spot.
    for (Physics::Actor* actor : {static_cast<Physics::Actor*>(trigger), static_cast<Physics::Actor*>(body)}) {
      Matrix44 matrix;
      matrix.SetTranslation(Vector(x, 5, 0));
      actor->SetWorldMatrix(matrix);
    }
    // Keeps the second trigger away from the dynamic body of the first round, which would
    // otherwise be found again.
    x += 20;
    const FakeCollisionNode* node = NodeOf(trigger);
    // Disabling removes the runtime actor. No frame is run in this test, so the records can only
    // come from enabling, not from the runtime's own enter reports.
    trigger->SetEnabled(false);
    EXPECT_EQ(trigger->GetPhysXActor(), nullptr);
    EXPECT_TRUE(node->m_records.empty());
    trigger->SetEnabled(true);
    ASSERT_NE(trigger->GetPhysXActor(), nullptr);
    // The report is made inside SetEnabled itself, with the new actor already in place.
    ASSERT_EQ(node->m_records.size(), c.records) << c.movementType;
    if (c.records == 1) {
      EXPECT_EQ(node->m_records[0].type, 1);
      EXPECT_EQ(node->m_records[0].actorA, trigger);
      EXPECT_EQ(node->m_records[0].actorB, body);
    }
  }
}

TEST_F(TriggerActorTest, AConvexTriggerWarnsWhenReenabledAndFindsNothingForIt) {
  auto* rock = new ConvexCollisionMesh();
  MeshCollisionData& data = *rock->GetMeshData();
  data.SetMeshKind(1);
  // The bits of i choose the signs of x, y and z, giving the eight corners of a cube: i = 5 sets
  // bits 0 and 2, which is (2, -2, 2).
  for (int i = 0; i < 8; ++i) data.GetVertices().PushBack(Vector(i & 1 ? 2.f : -2.f, i & 2 ? 2.f : -2.f, i & 4 ? 2.f : -2.f));
  for (uint32_t i : {0u, 1u, 2u, 4u, 5u, 6u}) data.GetIndices().PushBack(i);
  ASSERT_NE(Physics::GetOrCreatePhysXMesh(*rock, "rock"), nullptr);
  Trigger* trigger = TriggerOf(rock, 5);
  NodeOf(trigger)->SetName("gate");
  ASSERT_NE(trigger->GetPhysXActor(), nullptr);
  EXPECT_EQ(trigger->GetShape(0)->getType(), NX_SHAPE_CONVEX);
  EXPECT_EQ(trigger->GetShape(1)->getType(), NX_SHAPE_CONVEX);
  BodyOf(new CollisionBox(0.5f, 0.5f, 0.5f), Physics::MOVEMENT_TYPE_DYNAMIC, 5);
  // Capturing starts after the setup, so the one warning expected below comes from enabling again.
  LogCapture capture;
  trigger->SetEnabled(false);
  trigger->SetEnabled(true);
  // The body sits in the middle of the rock on a subscribing node's trigger, so it is missed
  // because convex shapes have no overlap test.
  EXPECT_TRUE(NodeOf(trigger)->m_records.empty());
  // One warning for two convex shapes: the source is searched, its solid copy is not.
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "TriggerReenabled");
  EXPECT_EQ(capture.Warnings()[0].text,
            "Trigger gate can fail when reenabled, as shape type does not support overlap tests!\n");
}

TEST_F(TriggerActorTest, TriggerShapesOfAPlainRigidBodyReportNothing) {
  FakeVolumeNode* node = VolumeNode(new CollisionBox(4, 2, 4), true);
  RigidBody* body = Physics::CastToRigidBody(Made(Physics::PHYSICS_TYPE_RIGIDBODY, Physics::MOVEMENT_TYPE_STATIC,
                                                  node, 5));
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  // The flag is set on the finished shape behind the body's back. The runtime then treats it as a
  // trigger, but reports are passed on only for actors of the trigger type.
  body->GetShape(0)->setFlags(NX_TRIGGER_ENABLE);
  RigidBody* box = BodyOf(new CollisionBox(0.5f, 0.5f, 0.5f), Physics::MOVEMENT_TYPE_DYNAMIC, 8);
  Steps(90);
  EXPECT_LT(Height(box), 3.0f);  // the runtime let it through
  // The node subscribes, so the lack of records is not for want of a listener.
  EXPECT_TRUE(node->m_records.empty());
}

TEST_F(TriggerActorTest, CopiesKeepTheKindAndTheGeometry) {
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(1, 2, 3);
  NxSphereShapeDesc sphere;
  sphere.radius = 4;
  NxCapsuleShapeDesc capsule;
  capsule.radius = 5;
  capsule.height = 6;
  NxConvexShapeDesc convex;
  // No mesh stands behind this pointer; it is just a recognisable address. The copy has to take
  // the pointer over without following it, and so shares the mesh with its source. The triangle
  // mesh below does the same.
  convex.meshData = reinterpret_cast<NxConvexMesh*>(&convex);
  NxTriangleMeshShapeDesc mesh;
  mesh.meshData = reinterpret_cast<NxTriangleMesh*>(&mesh);
  NxHeightFieldShapeDesc field;
  field.heightScale = 0.01f;
  field.holeMaterial = 7;
  NxShapeDesc* sources[] = {&box, &sphere, &capsule, &convex, &mesh, &field};
  for (NxShapeDesc* source : sources) {
    // These two fields belong to the common base and have to survive for all six kinds.
    source->localPose.t = NxVec3(0, 9, 0);
    source->skinWidth = 0.025f;
    NxShapeDesc* copy = Physics::CopyShapeDescription(*source);
    ASSERT_NE(copy, nullptr) << source->type;
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->type, source->type);
    EXPECT_EQ(copy->localPose.t.y, 9.0f) << source->type;
    EXPECT_EQ(copy->skinWidth, 0.025f) << source->type;
    // Checks one field that the kind adds to the base, which a copy of the base part alone would
    // lose.
    switch (copy->type) {
      case NX_SHAPE_BOX: EXPECT_EQ(static_cast<NxBoxShapeDesc*>(copy)->dimensions.z, 3.0f); break;
      case NX_SHAPE_SPHERE: EXPECT_EQ(static_cast<NxSphereShapeDesc*>(copy)->radius, 4.0f); break;
      case NX_SHAPE_CAPSULE: EXPECT_EQ(static_cast<NxCapsuleShapeDesc*>(copy)->height, 6.0f); break;
      case NX_SHAPE_CONVEX: EXPECT_EQ(static_cast<NxConvexShapeDesc*>(copy)->meshData, convex.meshData); break;
      case NX_SHAPE_MESH: EXPECT_EQ(static_cast<NxTriangleMeshShapeDesc*>(copy)->meshData, mesh.meshData); break;
      case NX_SHAPE_HEIGHTFIELD: EXPECT_EQ(static_cast<NxHeightFieldShapeDesc*>(copy)->holeMaterial, 7); break;
    }
    // The copy belongs to the caller, who hands it back through the matching delete function.
    Physics::DeleteShapeDescription(copy);
  }
}

// The search itself, with descriptions handed in: each description finds
// the bodies again (the lists of two are not merged).
TEST_F(TriggerActorTest, DescriptionsFindTheDynamicBodiesInsideButNotStaticOnesOrTheTrigger) {
  Trigger* trigger = TriggerOf(new CollisionBox(4, 2, 4), 5);
  RigidBody* inside = BodyOf(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, 5, 1);
  // Inside the box like the dynamic one, so it is left out for being static.
  BodyOf(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_STATIC, 5, -1);
  BodyOf(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, 5, 10);  // outside
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(2, 1, 2);
  NxSphereShapeDesc sphere;
  sphere.radius = 1.5f;
  const NxShapeDesc* descriptions[] = {&box, &sphere};
  const FakeCollisionNode* node = NodeOf(trigger);
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 1);
  ASSERT_EQ(node->m_records.size(), 1u);
  EXPECT_EQ(node->m_records[0].type, 1);
  EXPECT_EQ(node->m_records[0].actorA, trigger);
  EXPECT_EQ(node->m_records[0].actorB, inside);
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 2);
  // The first call's record plus one from each description of the second. The trigger's own shapes
  // overlap the search too but add nothing.
  EXPECT_EQ(node->m_records.size(), 3u);
}

// A shape kind overlap tests do not know.
struct OtherShapeDesc : NxShapeDesc {
  // Type 0 is not among the kinds the search can test, so it takes the same warning path as a
  // convex mesh.
  OtherShapeDesc() : NxShapeDesc(static_cast<NxShapeType>(0)) {}
};

TEST_F(TriggerActorTest, UnknownShapesWarnWithoutANameAndNodesWithoutSubscribersGetNothing) {
  Trigger* trigger = TriggerOf(new CollisionBox(4, 2, 4), 5);
  FakeCollisionNode* node = NodeOf(trigger);
  // TriggerOf made the node subscribe; turning that off here separates the warning, which still
  // comes, from the records, which do not.
  node->m_subscribing = false;
  BodyOf(new CollisionBox(1, 1, 1), Physics::MOVEMENT_TYPE_DYNAMIC, 5, 1);
  LogCapture capture;
  OtherShapeDesc other;
  NxCapsuleShapeDesc capsule;
  capsule.radius = 0.5f;
  capsule.height = 1.0f;
  const NxShapeDesc* descriptions[] = {&other, &capsule};
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 2);
  EXPECT_TRUE(node->m_records.empty());
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "TriggerReenabled");
  // The node was given no name, so the text has two spaces where "gate" stood in the convex test.
  EXPECT_EQ(capture.Warnings()[0].text, "Trigger  can fail when reenabled, as shape type does not support overlap tests!\n");
  node->m_subscribing = true;
  // The unknown shape is met first and passed over; the capsule after it still finds the body.
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 2);
  EXPECT_EQ(node->m_records.size(), 1u);  // the capsule reaches x = 0.5, the body's box 0.475
}

}  // namespace
