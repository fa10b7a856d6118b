/*
 * Runs the collision volume nodes and the particle occlusion box against a physics system, from
 * node setters and script properties through to the runtime shapes. A node is made, given its
 * position and then updated, and the tests look at its embedded actor after that update. A size
 * lives in three places, the volume, the model bounds and the runtime shape, and much of the code
 * pins down when each follows the others. The second fixture adds its node type to the first, and
 * both delete their nodes before they unregister types.
 */
#include "kernel/collision/physx/physx_collisionvolumenode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_particleocclusionbox.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "kernel/assets/particles/particletype.h"
#include "tests/support/particletypekit.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/pivotbookkit.h"

namespace {

// The collision node fixture with the real rigid body, the volume node
// types and the primitives' pivot book (sheets "stone" and "wood"): a real
// pivot book of the asset manager, reached through the asset system's pivot
// books, its sheets' materials made by the physics system.
class CollisionVolumeNodeTest : public CollisionNodeFixture {
protected:
  void SetUp() override {
    CollisionNodeFixture::SetUp();
    RegisterCollisionVolumeNodeTypes();
    // The book has to exist before a test makes its first node, because a new box is expected to
    // report this book's name and its first sheet.
    PivotBook* book = m_bookKit->MakeBook(CollisionVolumeNode::kPivotBookName, {"stone", "wood"});
    ASSERT_NE(PivotBookKit::SheetOf(book, 1), nullptr);
    m_stoneSheetId = PivotBookKit::SheetIdOf(book, 0);
  }
  // The order matters: pending physics results are taken first, the nodes go while their types are
  // still registered, and the base fixture goes last. The null check lets this run even when there
  // is no physics system.
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    DeleteAllNodes();
    UnregisterCollisionVolumeNodeTypes();
    CollisionNodeFixture::TearDown();
  }

  // Id of sheet 0, "stone", which a new box must report as its pivot sheet.
  int64_t m_stoneSheetId = 0;

  // Movement type and position are set before the update, so the first update already sees both. A
  // test that changes a size afterwards starts from a node that was updated at its default size.
  template <typename T>
  T* MakeVolumeNode(EntityType* type, int movementType, float y) {
    T* node = Make<T>(type);
      node->SetMovementType(movementType);
    node->GetTransform().SetWorldPosition(Vector(0, y, 0));
    node->UpdateWorldTransform();
    return node;
  }
  CollisionBoxNode* BoxNode(int movementType = Physics::MOVEMENT_TYPE_STATIC, float y = 0) {
    return MakeVolumeNode<CollisionBoxNode>(CollisionBoxNode::s_type, movementType, y);
  }
  // Asks the node for its actor on each call instead of keeping a pointer, since a change of
  // physics type replaces the embedded actor.
  Physics::RigidBody* BodyOf(CollisionVolumeNode* node) { return Physics::CastToRigidBody(node->GetActor()); }
};

TEST_F(CollisionVolumeNodeTest, DefaultsBookAndTypes) {
  CollisionBoxNode* box = BoxNode();
  EXPECT_EQ(box->GetWidth(), 3.0f);
  EXPECT_EQ(box->GetHeight(), 3.0f);
  EXPECT_EQ(box->GetDepth(), 3.0f);
  EXPECT_TRUE(box->GetAutoUpdate());
  EXPECT_STREQ(box->GetPivotBookName(), "/pivotbooks/collisionprimitives.pb");
  EXPECT_EQ(box->GetPivotSheetID(), m_stoneSheetId);
  box->SetPivotBookByName(CollisionNode::kDefaultPivotBook);  // the book is fixed
  EXPECT_STREQ(box->GetPivotBookName(), "/pivotbooks/collisionprimitives.pb");
  auto* sphere = MakeVolumeNode<CollisionSphereNode>(CollisionSphereNode::s_type, 0, 0);
  EXPECT_EQ(sphere->GetRadius(), 1.5f);
  auto* capsule = MakeVolumeNode<CollisionCapsuleNode>(CollisionCapsuleNode::s_type, 0, 0);
  EXPECT_EQ(capsule->GetWidth(), 1.5f);
  EXPECT_EQ(capsule->GetHeight(), 4.0f);
  EXPECT_TRUE(CollisionBoxNode::s_type->IsOfType(ConvexCollisionVolumeNode::s_type));
  EXPECT_TRUE(ConvexCollisionVolumeNode::s_type->IsOfType(CollisionVolumeNode::s_type));
  EXPECT_TRUE(CollisionVolumeNode::s_type->IsOfType(EmbeddedActorNode::s_type));
  EXPECT_TRUE(CollisionVolumeNode::s_type->IsOfType(CollisionNode::s_type));
  EXPECT_EQ(CollisionBoxNode::s_type->GetClassSwitch(), 1);
  ASSERT_NE(BodyOf(box), nullptr);
  ASSERT_NE(BodyOf(box)->GetPhysXActor(), nullptr);
  // Shape dimensions are half sizes with 0.025 added: a width of 3 gives 3 / 2 + 0.025 = 1.525.
  // The same margin is in the other shape sizes expected below.
  EXPECT_FLOAT_EQ(BodyOf(box)->GetShape(0)->getDimensions().x, 1.525f);
}

TEST_F(CollisionVolumeNodeTest, CapsuleKeepsItsHeightAboveItsWidth) {
  auto* capsule = MakeVolumeNode<CollisionCapsuleNode>(CollisionCapsuleNode::s_type, 0, 0);
  // The height starts at 4, below the new width. The width wins and the height is raised to 5 +
  // 0.0025 = 5.0025, so a capsule keeps a minimum gap of 0.0025 between the two.
  capsule->SetWidth(5.0f);
  EXPECT_FLOAT_EQ(capsule->GetHeight(), 5.0025f);
  EXPECT_NEAR(capsule->GetWidth(), 5.0f, 1e-5f);
  capsule->SetWidth(1.5f);
  // Here the height is the one being set, so the width gives way. A height of 0.01 is too small
  // even for the narrowest capsule, so both land on their minimum: width 0.05001 and height
  // 0.05001 + 0.0025 = 0.05251.
  capsule->SetHeight(0.01f);
  EXPECT_FLOAT_EQ(capsule->GetHeight(), 0.05251f);
  EXPECT_NEAR(capsule->GetWidth(), 0.05001f, 1e-6f);
  // A width of zero is raised to the minimum of 0.05001. The gap check below allows 1e-6 for float
  // rounding.
  capsule->SetWidth(0.0f);
  EXPECT_FLOAT_EQ(capsule->GetWidth(), 0.05001f);
  EXPECT_GE(capsule->GetHeight() - capsule->GetWidth(), 0.0025f - 1e-6f);
}

TEST_F(CollisionVolumeNodeTest, TheCapsuleOffersEveryPhysicsTypeButCloth) {
  auto* capsule = MakeVolumeNode<CollisionCapsuleNode>(CollisionCapsuleNode::s_type, 0, 0);
  CollisionBoxNode* box = BoxNode();
  const int physicsType = GetPropertyId("physicsType");
  // The caller has to delete the collected instances with DeletePropertyInstances. The instance
  // found comes out of this list, so its text is read before the list is deleted.
  PropertyInstanceList list;
  capsule->CollectPropertyInstances(list);
  ValueCell* instance = FindPropertyInstance(physicsType, capsule, list);
  ASSERT_NE(instance, nullptr);
  EXPECT_STREQ(PropertyInstance(instance).GetText(PI_ITEMS), "NOCOLLISION:0,RIGIDBODY:1,TRIGGER:2,CHARACTER_CONTROLLER:4");
  DeletePropertyInstances(list);
  box->CollectPropertyInstances(list);
  instance = FindPropertyInstance(physicsType, box, list);
  ASSERT_NE(instance, nullptr);
  const char* items = PropertyInstance(instance).GetText(PI_ITEMS);
  // The box may offer no item list of its own or one without the character controller; both are
  // accepted. The null test comes first because std::string must not be built from a null pointer.
  EXPECT_TRUE(items == nullptr || std::string(items).find("CHARACTER_CONTROLLER") == std::string::npos);
  DeletePropertyInstances(list);
}

TEST_F(CollisionVolumeNodeTest, SizesSetTheModelBounds) {
  CollisionBoxNode* box = BoxNode();
  ValueCell cell;
  // The sizes go in through the script properties rather than the setters. Bounds are centred on
  // the node, so a size of 2, 4 or 6 becomes -1 to 1, -2 to 2 and -3 to 3, without the margin of
  // the runtime shape.
  for (auto [name, value] : {std::pair<const char*, float>{"width", 2}, {"height", 4}, {"depth", 6}}) {
    SetCellFloat(&cell, value);
    box->SetProperty(GetPropertyId(name), &cell);
  }
  const AABB& bounds = box->GetModelBounds();
  EXPECT_FLOAT_EQ(bounds.min.x, -1.0f);
  EXPECT_FLOAT_EQ(bounds.min.y, -2.0f);
  EXPECT_FLOAT_EQ(bounds.min.z, -3.0f);
  EXPECT_FLOAT_EQ(bounds.max.x, 1.0f);
  EXPECT_FLOAT_EQ(bounds.max.y, 2.0f);
  EXPECT_FLOAT_EQ(bounds.max.z, 3.0f);
  auto* sphere = MakeVolumeNode<CollisionSphereNode>(CollisionSphereNode::s_type, 0, 0);
  sphere->SetFromVolume(CollisionSphere(0.5f));
  EXPECT_FLOAT_EQ(sphere->GetModelBounds().max.y, 0.5f);
  sphere->SetFromVolume(CollisionBox(9, 9, 9));  // another kind: nothing
  EXPECT_EQ(sphere->GetRadius(), 0.5f);
}

TEST_F(CollisionVolumeNodeTest, ManualUpdatesResizeTheRigidBodyOnRequest) {
  CollisionBoxNode* box = BoxNode(Physics::MOVEMENT_TYPE_DYNAMIC, 10);
  Physics::RigidBody* body = BodyOf(box);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->GetShape(0), nullptr);
  ValueCell result = 0;
  // With automatic updates on, the message is handled but answers false, as there is no manual
  // resize to do.
  ASSERT_TRUE(Send(box, "UpdateRigidBody:truth", &result));
  EXPECT_FALSE(GetCellTruth(&result));
  box->SetWidth(5);  // automatic: bounds only
  EXPECT_FLOAT_EQ(box->GetModelBounds().max.x, 2.5f);
  EXPECT_FLOAT_EQ(body->GetShape(0)->getDimensions().x, 1.525f);

  ValueCell off;
  SetCellTruth(&off, false);
  // With automatic updates off, a new size stops at the volume. Width 7 leaves the bounds at 5 / 2
  // = 2.5 until UpdateRIContainer brings them to 3.5, and the shape at 1.525 until UpdateRigidBody
  // brings it to 7 / 2 + 0.025 = 3.525. The two messages are independent steps, and the second
  // answers true this time.
  box->SetProperty(GetPropertyId("autoUpdate"), &off);
  box->SetWidth(7);
  EXPECT_FLOAT_EQ(box->GetModelBounds().max.x, 2.5f);  // the volume only
  EXPECT_FLOAT_EQ(body->GetShape(0)->getDimensions().x, 1.525f);
  ASSERT_TRUE(Send(box, "UpdateRIContainer", nullptr));
  EXPECT_FLOAT_EQ(box->GetModelBounds().max.x, 3.5f);
  ASSERT_TRUE(Send(box, "UpdateRigidBody:truth", &result));
  EXPECT_TRUE(GetCellTruth(&result));
  EXPECT_FLOAT_EQ(body->GetShape(0)->getDimensions().x, 3.525f);

  // This height is still pending when automatic updates come back on. Switching them on applies it
  // to both sides: bounds 1 / 2 = 0.5, shape 0.525. The height of 3 set afterwards leaves the
  // shape alone again.
  box->SetHeight(1);
  box->SetAutoUpdate(true);  // resized once on the way
  EXPECT_FLOAT_EQ(body->GetShape(0)->getDimensions().y, 0.525f);
  EXPECT_FLOAT_EQ(box->GetModelBounds().max.y, 0.5f);
  box->SetHeight(3);
  EXPECT_FLOAT_EQ(body->GetShape(0)->getDimensions().y, 0.525f);
}

TEST_F(CollisionVolumeNodeTest, ADynamicBoxFallsOntoAStaticOneAndItsNodeFollows) {
  CollisionBoxNode* floor = BoxNode(Physics::MOVEMENT_TYPE_STATIC, 0);
  floor->SetWidth(20);
  floor->SetDepth(20);
  floor->SetHeight(1);
  // The sizes were set after the update in BoxNode, so another update is needed before they count
  // in the simulation. Had both shapes kept their default half height of 1.525, the falling box
  // would come to rest at 3.05 instead of 1.05.
  floor->UpdateWorldTransform();
  CollisionBoxNode* box = BoxNode(Physics::MOVEMENT_TYPE_DYNAMIC, 5);
  box->SetWidth(1);
  box->SetHeight(1);
  box->SetDepth(1);
  box->UpdateWorldTransform();
  ASSERT_NE(BodyOf(floor)->GetPhysXActor(), nullptr);
  ASSERT_TRUE(BodyOf(box)->GetPhysXActor()->isDynamic());
  // Enough frames for the box to drop from 5 and settle; the tolerance of 0.03 below leaves room
  // for the contact to give a little.
  Frames(180);
  // The floor's top at 0.525, the box's half height 0.525.
  EXPECT_NEAR(box->GetWorldPos().y, 1.05f, 0.03f);
  EXPECT_NEAR(floor->GetWorldPos().y, 0.0f, 1e-6f);
  EXPECT_GT(LinkOf(box)->syncs, 0);
}

// The physics scenes reset as a block is applied mid-play: the nodes let
// their runtime actors go, the scenes are made again, every node updates its
// transform. A type the game set on the box's actor itself stays; a type
// set on the node reaches the actor at the next update.
TEST_F(CollisionVolumeNodeTest, AResetKeepsTheTypeSetOnTheActorAndTheNodesNewTypeStillReachesIt) {
  CollisionBoxNode* box = BoxNode(Physics::MOVEMENT_TYPE_STATIC, 5);
  Physics::RigidBody* actor = BodyOf(box);
  ASSERT_NE(actor, nullptr);
  // Only the actor learns of this type; the node still holds MOVEMENT_TYPE_STATIC. That difference
  // is what the update after the reset must not wipe out.
  actor->SetMovementType(Physics::MOVEMENT_TYPE_KINEMATIC);
  // The node has to let go of its runtime actor before the scenes are made again, since that actor
  // belongs to the old scene. The update then builds a new one.
  box->ReleaseResources();
  m_system->ResetScenes();
  box->UpdateWorldTransform();
  // The embedded actor is the same object as before the reset; only the runtime actor behind it is
  // made anew, so the pointer taken earlier can still be used.
  ASSERT_EQ(BodyOf(box), actor);
  EXPECT_EQ(actor->GetMovementType(), Physics::MOVEMENT_TYPE_KINEMATIC);
  ASSERT_NE(actor->GetPhysXActor(), nullptr);
  EXPECT_TRUE(actor->GetPhysXActor()->readBodyFlag(NX_BF_KINEMATIC));

  // Now the node's own type changes, so the next update carries it over and replaces the kinematic
  // type set on the actor.
  box->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  box->UpdateWorldTransform();
  EXPECT_EQ(actor->GetMovementType(), Physics::MOVEMENT_TYPE_DYNAMIC);
  ASSERT_NE(actor->GetPhysXActor(), nullptr);
  EXPECT_FALSE(actor->GetPhysXActor()->readBodyFlag(NX_BF_KINEMATIC));
  EXPECT_TRUE(actor->GetPhysXActor()->isDynamic());
}

// Physics type 0 embeds an actor without runtime actor, so that scripts
// still find one.
void ExpectNoCollisionActor(Entity* entity) {
  // A failed ASSERT leaves only this helper, so the calling test goes on after it.
  const Physics::Actor* actor = Physics::CastToActor(entity);
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(actor->GetPhysicsType(), Physics::PHYSICS_TYPE_NOCOLLISION);
  EXPECT_EQ(actor->GetPhysXActor(), nullptr);
}

TEST_F(CollisionVolumeNodeTest, ChangingThePhysicsTypeReplacesTheEmbeddedActor) {
  CollisionBoxNode* box = BoxNode();
  Entity* before = box->GetActor();
  ASSERT_NE(before, nullptr);
  box->SetPhysicsType(Physics::PHYSICS_TYPE_NOCOLLISION);
  ExpectNoCollisionActor(box->GetActor());
  // Going back to a rigid body yields a runtime actor at once, with no further
  // UpdateWorldTransform from the test.
  box->SetPhysicsType(Physics::PHYSICS_TYPE_RIGIDBODY);
  ASSERT_NE(BodyOf(box), nullptr);
  EXPECT_NE(BodyOf(box)->GetPhysXActor(), nullptr);
}

TEST_F(CollisionVolumeNodeTest, TheTriggerTypeEmbedsATriggerThatScriptsReachAsTheActor) {
  // The trigger's type has to be registered before a node is switched to it, because the switch
  // makes an entity of that type.
  ASSERT_NE(Physics::RegisterTriggerType(), nullptr);
  CollisionBoxNode* box = BoxNode();
  const int32_t actorId = GetPropertyId("actor");
  ASSERT_NE(actorId, -1);
  box->SetPhysicsType(Physics::PHYSICS_TYPE_TRIGGER);
  Physics::Trigger* trigger = Physics::CastToTrigger(box->GetActor());
  ASSERT_NE(trigger, nullptr);
  ASSERT_NE(trigger->GetPhysXActor(), nullptr);
  EXPECT_EQ(trigger->GetShapeCount(), 2);
  EXPECT_EQ(trigger->GetShape(0)->getFlags(), NX_TRIGGER_ENABLE);
  ValueCell cell = 0;
  // The script property must hand out the very object that GetActor returns. It is read again
  // after the next switch, because the trigger pointer is not to be used once the actor has been
  // replaced.
  box->GetProperty(actorId, &cell);
  EXPECT_EQ(GetCellPointer(&cell), trigger);
  box->SetPhysicsType(Physics::PHYSICS_TYPE_NOCOLLISION);
  box->GetProperty(actorId, &cell);
  ExpectNoCollisionActor(static_cast<Entity*>(GetCellPointer(&cell)));
}

// Without the body seams a node has no articulated body: the
// node makes its embedded actor itself, replaces it and deletes it.
TEST_F(CollisionVolumeNodeTest, WithoutABodyTheNodeMakesAndOwnsItsEmbeddedActor) {
  // The seams go before the node is made, so it never gets an articulated body and has to own its
  // actor.
  RemoveBodySeams();
  CollisionBoxNode* box = BoxNode(Physics::MOVEMENT_TYPE_DYNAMIC, 3);
  EXPECT_EQ(box->GetArticulatedBody(), nullptr);
  Physics::RigidBody* body = BodyOf(box);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  EXPECT_EQ(body->GetOwner(), box);
  EXPECT_TRUE(body->GetPhysXActor()->isDynamic());
  // This count includes the box's own actor. It drops by one when the type becomes NOCOLLISION,
  // and again when the node is deleted after the body has come back, which shows that no runtime
  // actor is left behind.
  const uint32_t actors = m_system->GetScene(Physics::kRigidScene)->getNbActors();
  box->SetPhysicsType(Physics::PHYSICS_TYPE_NOCOLLISION);
  ExpectNoCollisionActor(box->GetActor());
  EXPECT_EQ(m_system->GetScene(Physics::kRigidScene)->getNbActors(), actors - 1);
  box->SetPhysicsType(Physics::PHYSICS_TYPE_RIGIDBODY);
  ASSERT_NE(BodyOf(box), nullptr);
  EXPECT_NE(BodyOf(box)->GetPhysXActor(), nullptr);
  // Deleting the node deletes the actor with it.
  const EntityRef actor(box->GetActor());
  // An EntityRef reads as null once its entity is gone, so it can be asked after the delete where
  // a raw pointer could not.
  Delete(box);
  EXPECT_EQ(actor.Get(), nullptr);
  EXPECT_EQ(m_system->GetScene(Physics::kRigidScene)->getNbActors(), actors - 1);
}

}  // namespace

namespace {

class ParticleOcclusionBoxTest : public CollisionVolumeNodeTest {
protected:
  void SetUp() override {
    CollisionVolumeNodeTest::SetUp();
    ASSERT_NE(RegisterParticleOcclusionBoxType(), nullptr);
  }
  // Results and nodes are dealt with here as well as in the base, because this type has to be
  // unregistered after its nodes are gone and before the base unregisters the box types it builds
  // on.
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    DeleteAllNodes();
    UnregisterParticleOcclusionBoxType();
    CollisionVolumeNodeTest::TearDown();
  }
};

TEST_F(ParticleOcclusionBoxTest, ANewBoxHasNoPhysicsAndIsListedOnce) {
  auto* box = Make<ParticleOcclusionBox>(ParticleOcclusionBox::s_type);
  EXPECT_EQ(box->GetOcclusionId(), 1);
  EXPECT_EQ(box->GetPhysicsType(), Physics::PHYSICS_TYPE_NOCOLLISION);
  EXPECT_EQ(box->GetWidth(), 3.0f);
  ValueCell cell;
  SetCellInt(&cell, 7);
  box->SetProperty(GetPropertyId("occlusionId"), &cell);
  EXPECT_EQ(box->GetOcclusionId(), 7);
  // Making a box and setting its properties does not list it; the first world transform update
  // does. Further updates, even after a change of size, must not add a second entry.
  EXPECT_EQ(GetParticleOcclusionBoxes().Count(), 0);
  box->UpdateWorldTransform();
  box->UpdateWorldTransform();
  box->SetWidth(2);
  box->UpdateWorldTransform();
  ExpectNoCollisionActor(box->GetActor());
  ASSERT_EQ(GetParticleOcclusionBoxes().Count(), 1);
  EXPECT_EQ(GetParticleOcclusionBoxes()[0], box);
  auto* other = Make<ParticleOcclusionBox>(ParticleOcclusionBox::s_type);
  other->UpdateWorldTransform();
  EXPECT_EQ(GetParticleOcclusionBoxes().Count(), 2);
  // Deleting a listed box takes its entry out, so the list holds no pointer to a deleted node.
  Delete(box);
  ASSERT_EQ(GetParticleOcclusionBoxes().Count(), 1);
  EXPECT_EQ(GetParticleOcclusionBoxes()[0], other);
}


TEST_F(ParticleOcclusionBoxTest, AParticleInstanceTakesTheBoxesOfItsTypeInViewNearestFirst) {
  ParticleTypeKit types;
  // The update at the end is what puts the box in the list that the particle instance searches.
  auto box = [&](int id, const Vector& at) {
    auto* node = Make<ParticleOcclusionBox>(ParticleOcclusionBox::s_type);
    node->SetOcclusionId(id);
    node->GetTransform().SetWorldPosition(at);
    node->UpdateWorldTransform();
    return node;
  };
  // The far box is made first and the near one last, so the order expected below can only come
  // from sorting by distance, not from creation order.
  ParticleOcclusionBox* far = box(3, Vector(0, 0, 40));
  box(3, Vector(0, 0, -20));  // behind the eye
  box(4, Vector(0, 0, 8));    // another type's
  ParticleOcclusionBox* near = box(3, Vector(1, 0, 10));
  Frustum view;
  // The eye sits at the origin without rotation and looks along positive z, which is why the box
  // at z = -20 drops out.
  view.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 1000.0f);
  ParticleRI particles;
  // Bind gives the instance its particle type, so it has to come before TypeOf asks for that type.
  types.Bind(&particles, ParticleDrawSettings());
  ParticleType* type = ParticleTypeKit::TypeOf(&particles);
  type->SetUseOcclusion(true);
  type->SetOcclusionId(3);
  particles.UpdateOccluders(view, Vector(0, 0, 0));
  // Four boxes are listed. One is behind the eye and one has id 4, which leaves the box about 10
  // away, then the one 40 away.
  ASSERT_EQ(2, particles.occluders.Count());
  EXPECT_EQ(near, particles.occluders[0]);
  EXPECT_EQ(far, particles.occluders[1]);
  // Rebuilt every view: a type without occlusion keeps none.
  type->SetUseOcclusion(false);
  particles.UpdateOccluders(view, Vector(0, 0, 0));
  EXPECT_EQ(0, particles.occluders.Count());
}
}  // namespace
