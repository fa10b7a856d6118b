// Models with physics actors, embedded actor nodes and embedded joint nodes,
// over the physics system's articulated bodies and D6 joints.
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/embeddedactornode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/subpivot.h"
#include "main/physicsbodies.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/assetkit.h"

namespace {

// Records the transform changes a node is told of.
template <class Base>
class Recording : public Base {
public:
  explicit Recording(EntityType* type) : Base(type) {}
  void OnTransformChanged(uint32_t flags) override {
    flags_.push_back(flags);
    Base::OnTransformChanged(flags);
  }
  std::vector<uint32_t> flags_;
};

struct JointMessage {
  Entity* receiver;
  Entity* joint;
};
std::vector<JointMessage> g_jointMessages;

void OnJointInfo(void* receiver, ValueCell* a) {
  g_jointMessages.push_back({static_cast<Entity*>(receiver), static_cast<Entity*>(GetCellPointer(a))});
}

const char kJointInfo[] = "OnJointInfo(entity)";

// "/data/arm.model": pivots "root", "upper" (under the root, at x 2) and
// "lower" (under "upper", at x 1), each with a collision box, so that its
// template body has one actor per pivot; "/data/slab.model": one pivot
// with a concave collision mesh, whose actor cannot move. Built from source
// while the body seams exist and reached through the asset services.
class PhysicsNodesTest : public CollisionNodeFixture {
protected:
  void SetUp() override {
    CollisionNodeFixture::SetUp();
    g_jointMessages.clear();
    ASSERT_NE(nullptr, ModelRes::Register());
    m_arm = BuildArm();
    m_slab = BuildSlab();
    ASSERT_NE(nullptr, m_arm);
    ASSERT_NE(nullptr, m_slab);
    m_jointReceiverType = new EntityType("JointReceiver", g_entityType);
    m_jointReceiverType->AddMessageHandler(kJointInfo, OnJointInfo, nullptr, "OnJointInfo");
    m_jointReceiverType->Finalize();
  }
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    DeleteAllNodes();
    for (Entity* receiver : m_jointReceivers) DeleteEntity(receiver);
    delete m_jointReceiverType;
    if (m_assets) m_assets->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    CollisionNodeFixture::TearDown();
  }

  ModelRes* BuildModel(const char* path, ModelSource& source) {
    ModelRes* model = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, path));
    if (!model) return nullptr;
    source.modelName = path;
    if (!model->LoadFromSource(source)) return nullptr;
    model->SetLoadedFrom(1, 0);  // as the asset manager marks a loaded source
    return model;
  }
  ModelRes* BuildArm() {
    ModelSource source;
    source.pivots.Resize(3);
    const char* const names[3] = {"root", "upper", "lower"};
    for (int i = 0; i < 3; ++i) {
      ModelSourcePivot& pivot = source.pivots[i];
      pivot.name = names[i];
      pivot.id = i + 1;
      pivot.parentId = i == 0 ? -1 : i;
      pivot.position = Vector4(i == 0 ? 0.0f : 3.0f - static_cast<float>(i), 0, 0, 0);
      ModelCollisionShape shape;
      shape.volume = new CollisionBox(0.2f, 0.2f, 0.2f);
      pivot.collisionShapes.PushBack(shape);
    }
    return BuildModel("/data/arm.model", source);
  }
  ModelRes* BuildSlab() {
    ModelSource source;
    source.pivots.Resize(1);
    source.pivots[0].name = "slab";
    source.pivots[0].id = 1;
    ConcaveCollisionMesh* mesh = new ConcaveCollisionMesh();
    MeshCollisionData& data = *mesh->GetMeshData();
    data.SetMeshKind(1);
    for (Vector v : {Vector(-5, 0, -5), Vector(5, 0, -5), Vector(5, 0, 5)}) data.GetVertices().PushBack(v);
    for (uint32_t i : {0u, 1u, 2u}) data.GetIndices().PushBack(i);
    ModelCollisionShape shape;
    shape.volume = mesh;
    source.pivots[0].collisionShapes.PushBack(shape);
    return BuildModel("/data/slab.model", source);
  }

  template <class T>
  T* MakeRecording(EntityType* type) {
    T* node = new T(type);
    node->Initialize(type);
    m_roots.push_back(node);
    return node;
  }
  Model* MakeModel(const char* path, Model* model = nullptr) {
    if (!model) model = Make<Model>(Model::s_type);
    ValueCell cell = 0;
    SetCellText(&cell, path);
    model->SetProperty(GetPropertyId("modelRes"), &cell);
    return model;
  }
  Model* MakeArm(Model* model = nullptr) { return MakeModel("/data/arm.model", model); }
  Entity* MakeJointReceiver() {
    m_jointReceivers.push_back(m_jointReceiverType->CreateInstance(0));
    return m_jointReceivers.back();
  }
  static Physics::D6Joint* JointOf(EmbeddedJointNode* node) { return Physics::CastToD6Joint(node->GetJoint()); }
  std::vector<Entity*> MessagesTo(Entity* receiver) {
    std::vector<Entity*> joints;
    for (const JointMessage& m : g_jointMessages)
      if (m.receiver == receiver) joints.push_back(m.joint);
    return joints;
  }

  ModelRes* m_arm = nullptr;
  ModelRes* m_slab = nullptr;
  EntityType* m_jointReceiverType = nullptr;
  std::vector<Entity*> m_jointReceivers;
};

// ---------------------------------------------------------------- models

TEST_F(PhysicsNodesTest, AModelsResourceFillsItsBodyWithAnActorPerPivotAtItsPose) {
  Model* m = Make<Model>(Model::s_type);
  m->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  MakeArm(m);
  Physics::ArticulatedBody* body = BodyOf(m);
  Physics::ArticulatedBody* source = GetModelTemplateBody(m_arm);
  ASSERT_NE(nullptr, source);
  ASSERT_NE(source, body);
  ASSERT_EQ(3, body->GetActorCount());
  for (int i = 0; i < 3; ++i) {
    Physics::RigidBody* actor = body->GetActor(i);
    EXPECT_EQ(i, actor->GetUserID());
    EXPECT_STREQ(source->GetActor(i)->GetName(), actor->GetName());
    EXPECT_NE(source->GetActor(i), actor) << "the node's own copy";
    EXPECT_EQ(m, actor->GetOwner());
  }
  // Each actor took its sub-pivot's world pose.
  EXPECT_FLOAT_EQ(10.0f, body->GetActor(0)->GetWorldPos().x);
  EXPECT_FLOAT_EQ(12.0f, body->GetActor(1)->GetWorldPos().x);
  EXPECT_FLOAT_EQ(13.0f, body->GetActor(2)->GetWorldPos().x);
  ASSERT_NE(nullptr, body->GetActor(2)->GetPhysXActor());
  EXPECT_FLOAT_EQ(13.0f, body->GetActor(2)->GetPhysXActor()->getGlobalPosition().x);

  // No collision: the body is cleared and stays empty.
  m->SetPhysicsType(0);
  EXPECT_EQ(0, body->GetActorCount());
  EXPECT_EQ(0, body->GetPlainActorCount());
  m->SetPhysicsType(1);
  EXPECT_EQ(3, body->GetActorCount());
}

TEST_F(PhysicsNodesTest, DynamicActorsMoveTheirSubPivotsThenTheModelIsTold) {
  auto* m = MakeRecording<Recording<Model>>(Model::s_type);
  MakeArm(m);
  m->SetMovementType(2);
  PivotNode* upper = m->GetSubPivot(1);
  PivotNode* lower = m->GetSubPivot(2);
  auto* light = MakeRecording<Recording<PivotNode>>(PivotNode::s_type);
  light->SetParent(upper);
  Physics::ArticulatedBody* body = BodyOf(m);
  // Without runtime actors the poses set here are the simulated ones.
  GetSceneCollisionPhysics()->ReleasePhysXActors(body);
  body->GetActor(0)->SetMovementType(0);
  body->GetActor(0)->SetWorldPosAndOrient(Vector(50, 0, 0), Quat());
  body->GetActor(1)->SetWorldPosAndOrient(Vector(5, 5, 0), Quat());
  body->GetActor(2)->SetWorldPosAndOrient(Vector(7, 0, 0), Quat());
  m->flags_.clear();
  light->flags_.clear();

  m->SyncTransformFromPhysics();
  EXPECT_FLOAT_EQ(5.0f, upper->GetWorldPos().y);
  EXPECT_FLOAT_EQ(7.0f, lower->GetWorldPos().x);
  EXPECT_FLOAT_EQ(0.0f, lower->GetWorldPos().y);
  EXPECT_FLOAT_EQ(0.0f, m->GetWorldPos().x) << "the static actor moves nothing";
  // The sub-pivots took their poses without notifying (no 50 reached the
  // model); the plain child heard 112, the model 51.
  EXPECT_EQ(std::vector<uint32_t>({112u}), light->flags_);
  EXPECT_EQ(std::vector<uint32_t>({51u}), m->flags_);
  EXPECT_FLOAT_EQ(5.0f, light->GetWorldPos().y);
  // Not pushed back: the actors keep the poses they had.
  EXPECT_FLOAT_EQ(50.0f, body->GetActor(0)->GetWorldPos().x);

  // One actor: the node follows it.
  GetSceneCollisionPhysics()->ClearActors(body);
  Physics::RigidBody* only = AddActor(m);
  only->SetWorldPosAndOrient(Vector(50, 0, 0), Quat());
  m->SyncTransformFromPhysics();
  EXPECT_FLOAT_EQ(50.0f, m->GetWorldPos().x);
}

TEST_F(PhysicsNodesTest, ASimulatedArmFallsAndItsSubPivotsFollow) {
  Model* m = Make<Model>(Model::s_type);
  m->GetTransform().SetLocalPosition(Vector(0, 20, 0), TRANSFORM_POSITION);
  m->SetMovementType(2);
  MakeArm(m);
  Physics::ArticulatedBody* body = BodyOf(m);
  ASSERT_EQ(3, body->GetActorCount());
  ASSERT_TRUE(body->GetActor(2)->GetPhysXActor()->isDynamic());
  Frames(30);
  m->SyncTransformFromPhysics();
  PivotNode* lower = m->GetSubPivot(2);
  EXPECT_LT(lower->GetWorldPos().y, 19.0f);
  EXPECT_NEAR(body->GetActor(2)->GetPhysXActor()->getGlobalPosition().y, lower->GetWorldPos().y, 1e-4f);
}

// The physics scenes reset as a block is applied mid-play: every node
// releases its runtime actors, the scenes are made again, every node updates
// its transform. The model's body keeps its actors and what the game set on
// them one by one (a chain held kinematic at its first link, a group); a
// new resource fills the body afresh.
TEST_F(PhysicsNodesTest, AResetOfTheScenesKeepsTheActorsAndTheTypesTheGameSetOnThem) {
  Model* m = Make<Model>(Model::s_type);
  m->SetMovementType(2);
  MakeArm(m);
  Physics::ArticulatedBody* body = BodyOf(m);
  ASSERT_EQ(3, body->GetActorCount());
  body->GetActor(0)->SetMovementType(Physics::MOVEMENT_TYPE_KINEMATIC);
  body->GetActor(2)->SetCollisionGroup(7);
  const std::vector<Physics::RigidBody*> before = {body->GetActor(0), body->GetActor(1), body->GetActor(2)};

  m->ReleaseResources();
  m_system->ResetScenes();
  m->UpdateWorldTransform();

  ASSERT_EQ(3, body->GetActorCount());
  const int32_t wanted[] = {Physics::MOVEMENT_TYPE_KINEMATIC, Physics::MOVEMENT_TYPE_DYNAMIC,
                            Physics::MOVEMENT_TYPE_DYNAMIC};
  for (int i = 0; i < 3; ++i) {
    Physics::RigidBody* actor = body->GetActor(i);
    EXPECT_EQ(before[i], actor) << "actor " << i << " is the one the game set";
    EXPECT_EQ(wanted[i], actor->GetMovementType()) << "actor " << i;
    ASSERT_NE(nullptr, actor->GetPhysXActor()) << "actor " << i << " lives in the new scene";
    EXPECT_TRUE(actor->GetPhysXActor()->isDynamic());
    EXPECT_EQ(i == 0, actor->GetPhysXActor()->readBodyFlag(NX_BF_KINEMATIC)) << "actor " << i;
  }
  EXPECT_EQ(7, body->GetActor(2)->GetCollisionGroup());
  EXPECT_EQ(7, body->GetActor(2)->GetPhysXActor()->getGroup());

  // Another resource: its own actors (the slab's one, which cannot move).
  MakeModel("/data/slab.model", m);
  ASSERT_EQ(1, body->GetActorCount());
  EXPECT_NE(before[0], body->GetActor(0));
  EXPECT_EQ(Physics::MOVEMENT_TYPE_STATIC, body->GetActor(0)->GetMovementType());
  ASSERT_NE(nullptr, body->GetActor(0)->GetPhysXActor());
  EXPECT_FALSE(body->GetActor(0)->GetPhysXActor()->isDynamic());
}

// An actor given to an embedded actor node takes the node's movement type
// as it comes; once it is the node's, its rebuilds keep a type set on the
// actor itself.
TEST_F(PhysicsNodesTest, AGivenActorTakesTheNodesMovementTypeOnceAndKeepsItsOwnAfter) {
  auto* node = Make<EmbeddedActorNode>(EmbeddedActorNode::s_type);
  node->SetMovementType(Physics::MOVEMENT_TYPE_KINEMATIC);
  Entity* given = GetSceneCollisionPhysics()->CreateActor(false, 1, Physics::MOVEMENT_TYPE_DYNAMIC, nullptr);
  ValueCell cell = 0;
  SetCellPointer(&cell, given);
  node->SetProperty(GetPropertyId("actor"), &cell);
  auto* actor = static_cast<Physics::Actor*>(given);
  ASSERT_EQ(given, node->GetActor());
  EXPECT_EQ(Physics::MOVEMENT_TYPE_KINEMATIC, actor->GetMovementType());
  actor->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  node->UpdateWorldTransform();
  EXPECT_EQ(Physics::MOVEMENT_TYPE_DYNAMIC, actor->GetMovementType());
  // The node's own type still reaches it.
  node->SetMovementType(Physics::MOVEMENT_TYPE_STATIC);
  EXPECT_EQ(Physics::MOVEMENT_TYPE_STATIC, actor->GetMovementType());
}

TEST_F(PhysicsNodesTest, TheMovementItemsFollowTheResource) {
  auto items = [](Model* m) {
    PropertyInstanceList list;
    m->BaseModel::CollectPropertyInstances(list);
    ValueCell* instance = FindPropertyInstance(GetPropertyId("movementType"), m, list);
    std::string text = instance ? PropertyInstance(instance).GetText(PI_ITEMS) : "";
    DeletePropertyInstances(list);
    return text;
  };
  Model* arm = MakeArm();
  EXPECT_EQ("STATIC:0,KINEMATIC:1,DYNAMIC:2", items(arm));
  // A concave mesh cannot move: the template's actor describes it from the
  // mesh cooked as the resource was built.
  Physics::ArticulatedBody* source = GetModelTemplateBody(m_slab);
  ASSERT_EQ(1, source->GetActorCount());
  EXPECT_EQ(1, source->GetActor(0)->GetShapeDescriptionCount());
  EXPECT_FALSE(source->GetActor(0)->SupportsNonStaticMovement());
  Model* slab = MakeModel("/data/slab.model");
  EXPECT_EQ("STATIC:0", items(slab));
  PropertyInstanceList list;
  arm->CollectPropertyInstances(list);
  EXPECT_EQ(0, list.Count()) << "a model lists nothing";
}

// ---------------------------------------------------------------- embedded actors

TEST_F(PhysicsNodesTest, AnEmbeddedActorNodeHoldsExactlyItsActor) {
  auto* node = Make<EmbeddedActorNode>(EmbeddedActorNode::s_type);
  Physics::ArticulatedBody* body = BodyOf(node);
  ASSERT_EQ(1, body->GetActorCount());
  EXPECT_EQ(body->GetActor(0), node->GetActor());
  EXPECT_EQ(Physics::RigidBody::s_type, node->GetActor()->GetType());

  Entity* first = node->GetActor();
  ValueCell cell = 0;
  SetCellPointer(&cell, first);
  node->SetProperty(GetPropertyId("actor"), &cell);
  EXPECT_EQ(first, node->GetActor());
  EXPECT_EQ(first, body->GetActor(0)) << "the same actor is kept";

  EntityRef firstRef(first);
  Entity* other = GetSceneCollisionPhysics()->CreateActor(false, 1, 0, nullptr);
  SetCellPointer(&cell, other);
  node->SetProperty(GetPropertyId("actor"), &cell);
  EXPECT_EQ(nullptr, firstRef.Get()) << "the body's actors were cleared";
  EXPECT_EQ(other, node->GetActor());
  ASSERT_EQ(1, body->GetActorCount());
  EXPECT_EQ(other, body->GetActor(0));
  EXPECT_EQ(node, static_cast<Physics::Actor*>(other)->GetOwner());
  node->GetProperty(GetPropertyId("actor"), &cell);
  EXPECT_EQ(other, GetCellPointer(&cell));

  // Replaced actors: the reference follows the body.
  node->CreatePhysicsActors();
  ASSERT_EQ(1, body->GetActorCount());
  EXPECT_NE(other, node->GetActor());
  EXPECT_EQ(body->GetActor(0), node->GetActor());
}

// ---------------------------------------------------------------- joints

TEST_F(PhysicsNodesTest, AJointStartsFreeAndRefusesNodesWithoutActors) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  Physics::D6Joint* d6 = JointOf(joint);
  ASSERT_NE(nullptr, d6);
  EXPECT_EQ(0, d6->GetMainJointType());
  EXPECT_EQ(2, d6->GetTwistMotionType());
  EXPECT_EQ(2, d6->GetSwing1MotionType());
  EXPECT_EQ(2, d6->GetSwing2MotionType());
  EXPECT_EQ(joint, d6->GetOwner());

  CollisionNode* box = MakeNode();
  Folder* folder = Make<Folder>(Folder::s_type);
  EXPECT_TRUE(joint->SetChildNode(box));
  EXPECT_FALSE(joint->SetChildNode(folder));
  EXPECT_EQ(box, joint->GetChildNode());
  ValueCell cell = 0;
  joint->GetProperty(GetPropertyId("childNode"), &cell);
  EXPECT_EQ(static_cast<Entity*>(box), GetCellPointer(&cell));

  // The box has no actor: the joint stays disabled, with no runtime joint.
  EXPECT_FALSE(d6->GetEnabled());
  EXPECT_EQ(nullptr, d6->GetChildActor());
  EXPECT_EQ(nullptr, d6->GetPhysXJoint());
}

TEST_F(PhysicsNodesTest, AJointBindsTheActorsOfItsNodesAndRebindsWhenTheyAreRecreated) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  joint->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
  CollisionNode* a = MakeNode();
  a->SetMovementType(2);
  Physics::Actor* actorA = AddActor(a);
  a->RebuildPhysics();
  Model* model = MakeArm();
  joint->SetChildNode(a);
  joint->SetParentNode(model->GetSubPivot(2));
  Physics::D6Joint* d6 = JointOf(joint);
  EXPECT_TRUE(d6->GetEnabled());
  EXPECT_EQ(actorA, d6->GetChildActor());
  EXPECT_EQ(BodyOf(model)->GetActor(2), d6->GetParentActor()) << "the actor of the sub-pivot's pivot";
  EXPECT_FLOAT_EQ(2.0f, d6->GetChildWorldMatrix().GetTranslation().y);
  EXPECT_NE(nullptr, d6->GetPhysXJoint()) << "the description was applied";

  // The node's actors are replaced: the next update binds the new one.
  a->CreatePhysicsActors();
  Entity* replaced = BodyOf(a)->GetActor(0);
  joint->Update();
  EXPECT_EQ(replaced, d6->GetChildActor());
  EXPECT_TRUE(g_jointMessages.empty());

  joint->SetEnabled(false);
  EXPECT_FALSE(d6->GetEnabled());
}

TEST_F(PhysicsNodesTest, LosingAGivenActorOrABreakTellsEverySubscriberOnce) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  CollisionNode* a = MakeNode();
  CollisionNode* b = MakeNode();
  Physics::Actor* actorA = AddActor(a);
  Physics::Actor* actorB = AddActor(b);
  Entity* first = MakeJointReceiver();
  Entity* second = MakeJointReceiver();
  for (Entity* receiver : {first, second, first}) joint->SubscribeToJointInfo(receiver, kJointInfo);
  joint->SubscribeToJointInfo(second, "");
  EXPECT_EQ(3, joint->GetSubscriberCount());

  ValueCell cells[2];
  SetCellPointer(&cells[0], actorA);
  SetCellPointer(&cells[1], actorB);
  ASSERT_TRUE(Send(joint, "SetActors(entity,entity)", cells));
  Physics::D6Joint* d6 = JointOf(joint);
  EXPECT_TRUE(joint->HasExplicitActors());
  EXPECT_EQ(actorA, d6->GetChildActor());
  EXPECT_EQ(actorB, d6->GetParentActor());
  EXPECT_TRUE(d6->GetEnabled());
  joint->Update();
  EXPECT_TRUE(g_jointMessages.empty());

  // The child actor goes with its body's clearing.
  GetSceneCollisionPhysics()->ClearActors(a->GetArticulatedBody());
  joint->Update();
  EXPECT_FALSE(d6->GetEnabled());
  EXPECT_EQ(nullptr, d6->GetParentActor());
  EXPECT_EQ(std::vector<Entity*>({joint->GetJoint()}), MessagesTo(first));
  EXPECT_EQ(std::vector<Entity*>({joint->GetJoint()}), MessagesTo(second));
  joint->Update();
  EXPECT_EQ(2u, g_jointMessages.size());

  // A reported break: told at the next update, once.
  joint->OnJointBroken();
  EXPECT_EQ(2u, g_jointMessages.size());
  joint->Update();
  joint->Update();
  EXPECT_EQ(4u, g_jointMessages.size());
  EXPECT_EQ(2u, MessagesTo(second).size());

  // A deleted receiver hears nothing; a non-rigid entity binds nothing.
  DeleteEntity(first);
  m_jointReceivers.erase(m_jointReceivers.begin());
  joint->OnJointBroken();
  joint->Update();
  EXPECT_EQ(5u, g_jointMessages.size());
  SetCellPointer(&cells[0], b);
  SetCellPointer(&cells[1], nullptr);
  ASSERT_TRUE(Send(joint, "SetActors(entity,entity)", cells));
  EXPECT_FALSE(d6->GetEnabled());
}

// A joint past its force limit breaks in the simulation; the report reaches
// the node, which tells its subscribers at its next update.
TEST_F(PhysicsNodesTest, ABreakInTheSimulationReachesTheSubscribers) {
  CollisionNode* anchor = MakeNode();
  anchor->GetTransform().SetLocalPosition(Vector(0, 10, 0), TRANSFORM_POSITION);
  AddActor(anchor);
  anchor->RebuildPhysics();
  CollisionNode* weight = MakeNode();
  weight->SetMovementType(2);
  weight->GetTransform().SetLocalPosition(Vector(0, 9, 0), TRANSFORM_POSITION);
  AddActor(weight);
  weight->RebuildPhysics();
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  joint->GetTransform().SetLocalPosition(Vector(0, 9.5f, 0), TRANSFORM_POSITION);
  Physics::D6Joint* d6 = JointOf(joint);
  d6->SetMainJointType(Physics::JOINT_FIXED);
  d6->SetIsBreakable(true);
  d6->SetMaxForce(1.0f);
  d6->SetMaxTorque(1e9f);
  Entity* receiver = MakeJointReceiver();
  joint->SubscribeToJointInfo(receiver, kJointInfo);
  ASSERT_TRUE(joint->SetChildNode(weight));
  ASSERT_TRUE(joint->SetParentNode(anchor));
  ASSERT_NE(nullptr, d6->GetPhysXJoint());
  Frames(20);
  EXPECT_EQ(nullptr, d6->GetPhysXJoint()) << "the break made the joint forget its runtime joint";
  EXPECT_TRUE(d6->GetEnabled());
  joint->Update();
  EXPECT_EQ(std::vector<Entity*>({d6}), MessagesTo(receiver));
  EXPECT_LT(weight->GetWorldPos().y, 9.0f) << "the weight fell once free";
}

// A joint hanging under the node it links to (a character capsule holds its
// slope joint so) goes with that node; a node the joint links to that is
// deleted first is unbound from the joint at its next update.
TEST_F(PhysicsNodesTest, AJointLinkedToANodeBeingDeletedNeverReadsIt) {
  enum Link { CHILD_IS_OWN_PARENT, PARENT_IS_OWN_PARENT, SIBLING_GOES_FIRST };
  for (Link link : {CHILD_IS_OWN_PARENT, PARENT_IS_OWN_PARENT, SIBLING_GOES_FIRST}) {
    SCOPED_TRACE(static_cast<int>(link));
    CollisionNode* capsule = MakeNode();
    capsule->SetMovementType(2);
    AddActor(capsule);
    capsule->RebuildPhysics();
    CollisionNode* anchor = MakeNode();
    AddActor(anchor);
    anchor->RebuildPhysics();
    Folder* folder = Make<Folder>(Folder::s_type);
    Node* jointParent = link == SIBLING_GOES_FIRST ? static_cast<Node*>(folder) : capsule;
    if (link == SIBLING_GOES_FIRST) capsule->SetParent(folder);
    auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type, jointParent);
    const bool capsuleIsChild = link != PARENT_IS_OWN_PARENT;
    ASSERT_TRUE(joint->SetChildNode(capsuleIsChild ? capsule : anchor));
    ASSERT_TRUE(joint->SetParentNode(capsuleIsChild ? anchor : capsule));
    Physics::D6Joint* d6 = JointOf(joint);
    ASSERT_TRUE(d6->GetEnabled());
    EntityRef jointRef(joint);
    EntityRef d6Ref(d6);

    if (link == SIBLING_GOES_FIRST) {
      Delete(capsule);
      EXPECT_EQ(joint, jointRef.Get()) << "a sibling's deletion leaves the joint";
      EXPECT_EQ(nullptr, joint->GetChildNode());
      joint->Update();
      EXPECT_EQ(nullptr, d6->GetChildActor()) << "rebound without the deleted node's actor";
      EXPECT_EQ(BodyOf(anchor)->GetActor(0), d6->GetParentActor()) << "the anchor still stands";
      Delete(folder);
    } else {
      Delete(capsule);
      EXPECT_EQ(nullptr, jointRef.Get());
      EXPECT_EQ(nullptr, d6Ref.Get()) << "the D6 joint goes with its node";
    }
    Delete(anchor);
  }
}

TEST_F(PhysicsNodesTest, ANewJointReplacesAndDeletesTheOld) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  EntityRef old(joint->GetJoint());
  Entity* fresh = GetSceneBodyPhysics()->CreateD6Joint(nullptr);
  ValueCell cell = 0;
  SetCellPointer(&cell, fresh);
  joint->SetProperty(GetPropertyId("joint"), &cell);
  EXPECT_EQ(nullptr, old.Get());
  EXPECT_EQ(fresh, joint->GetJoint());
  EXPECT_EQ(joint, Physics::CastToD6Joint(fresh)->GetOwner());
}

}  // namespace
