// Models with physics actors, embedded actor nodes and embedded joint nodes,
// over bodies and joints that hold real actors of our physics layer.
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/embeddedactornode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/fakebodyphysics.h"
#include "tests/support/fakemodelres.h"
#include "tests/support/fakerigidbody.h"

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
// "lower" (under "upper", at x 1); a mesh each; its physics description has
// one actor per pivot.
class PhysicsNodesTest : public CollisionNodeFixture {
protected:
  void SetUp() override {
    CollisionNodeFixture::SetUp();
    g_jointMessages.clear();
    m_bodyPhysics.reset(new FakeBodyPhysics(*m_bodies));
    m_arm = m_models.Add(3);
    FakeModelRes::Model& arm = m_models.Get(m_arm);
    arm.name = "/data/arm.model";
    arm.pivotNames = {"root", "upper", "lower"};
    arm.pivotPositions = {Vector(0, 0, 0), Vector(2, 0, 0), Vector(1, 0, 0)};
    for (int p = 0; p < 3; ++p) m_models.AddMesh(m_arm, p, 0, nullptr);
    m_bodyPhysics->m_templates[m_arm] = {0, 1, 2};
    m_jointReceiverType = new EntityType("JointReceiver", g_entityType);
    m_jointReceiverType->AddMessageHandler(kJointInfo, OnJointInfo, nullptr, "OnJointInfo");
    m_jointReceiverType->Finalize();
  }
  void TearDown() override {
    DeleteAllNodes();
    for (Entity* receiver : m_jointReceivers) DeleteEntity(receiver);
    delete m_jointReceiverType;
    m_bodyPhysics.reset();
    CollisionNodeFixture::TearDown();
  }

  template <class T>
  T* MakeRecording(EntityType* type) {
    T* node = new T(type);
    node->Initialize(type);
    m_roots.push_back(node);
    return node;
  }
  Model* MakeArm(Model* model = nullptr) {
    if (!model) model = Make<Model>(Model::s_type);
    ValueCell cell = 0;
    SetCellText(&cell, "/data/arm.model");
    model->SetProperty(GetPropertyId("modelRes"), &cell);
    return model;
  }
  Entity* MakeJointReceiver() {
    m_jointReceivers.push_back(m_jointReceiverType->CreateInstance(0));
    return m_jointReceivers.back();
  }
  FakeD6Joint* JointOf(EmbeddedJointNode* node) { return FakeBodyPhysics::Joint(node->GetJoint()); }
  std::vector<Entity*> MessagesTo(Entity* receiver) {
    std::vector<Entity*> joints;
    for (const JointMessage& m : g_jointMessages)
      if (m.receiver == receiver) joints.push_back(m.joint);
    return joints;
  }

  FakeModelRes m_models;
  std::unique_ptr<FakeBodyPhysics> m_bodyPhysics;
  ModelRes* m_arm = nullptr;
  EntityType* m_jointReceiverType = nullptr;
  std::vector<Entity*> m_jointReceivers;
};

// ---------------------------------------------------------------- models

TEST_F(PhysicsNodesTest, AModelsResourceFillsItsBodyWithAnActorPerPivotAtItsPose) {
  Model* m = Make<Model>(Model::s_type);
  m->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  MakeArm(m);
  FakeArticulatedBody* body = BodyOf(m);
  ASSERT_EQ(3u, body->m_actors.size());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), body->m_pivotIndices);
  ASSERT_EQ(1u, m_bodyPhysics->m_instantiations.size());
  EXPECT_EQ(m_arm, m_bodyPhysics->m_instantiations[0].first);
  // One transform per sub-pivot; each actor took its pivot's.
  ASSERT_EQ(3u, body->m_lastPoses.size());
  EXPECT_FLOAT_EQ(13.0f, body->m_lastPoses[2].x);
  EXPECT_FLOAT_EQ(12.0f, body->m_actors[1]->GetWorldPos().x);
  EXPECT_FLOAT_EQ(13.0f, body->m_actors[2]->GetWorldPos().x);
  EXPECT_TRUE(body->m_actors[0]->IsActive());

  // No collision: the body is cleared and stays empty.
  m->SetPhysicsType(0);
  EXPECT_TRUE(body->m_actors.empty());
  EXPECT_EQ(1u, m_bodyPhysics->m_instantiations.size());
  m->SetPhysicsType(1);
  EXPECT_EQ(3u, body->m_actors.size());
}

TEST_F(PhysicsNodesTest, DynamicActorsMoveTheirSubPivotsThenTheModelIsTold) {
  auto* m = MakeRecording<Recording<Model>>(Model::s_type);
  MakeArm(m);
  m->SetMovementType(2);
  PivotNode* upper = m->GetSubPivot(1);
  PivotNode* lower = m->GetSubPivot(2);
  auto* light = MakeRecording<Recording<PivotNode>>(PivotNode::s_type);
  light->SetParent(upper);
  FakeArticulatedBody* body = BodyOf(m);
  // Without runtime actors the poses set here are the simulated ones.
  m_bodies->ReleasePhysXActors(body);
  body->m_actors[0]->SetMovementType(0);
  body->m_actors[0]->SetWorldPosAndOrient(Vector(50, 0, 0), Quat());
  body->m_actors[1]->SetWorldPosAndOrient(Vector(5, 5, 0), Quat());
  body->m_actors[2]->SetWorldPosAndOrient(Vector(7, 0, 0), Quat());
  m->flags_.clear();
  light->flags_.clear();

  m->SyncTransformFromPhysics();
  EXPECT_EQ(1, body->Count("FetchSimulatedPoses"));
  EXPECT_FLOAT_EQ(5.0f, upper->GetWorldPos().y);
  EXPECT_FLOAT_EQ(7.0f, lower->GetWorldPos().x);
  EXPECT_FLOAT_EQ(0.0f, lower->GetWorldPos().y);
  EXPECT_FLOAT_EQ(0.0f, m->GetWorldPos().x) << "the static actor moves nothing";
  // The sub-pivots took their poses without notifying (no 50 reached the
  // model); the plain child heard 112, the model 51.
  EXPECT_EQ(std::vector<uint32_t>({112u}), light->flags_);
  EXPECT_EQ(std::vector<uint32_t>({51u}), m->flags_);
  EXPECT_FLOAT_EQ(5.0f, light->GetWorldPos().y);

  // One actor: the node follows it.
  for (size_t i = 1; i < body->m_actors.size(); ++i) DeleteEntity(body->m_actors[i]);
  body->m_actors.resize(1);
  body->m_pivotIndices.resize(1);
  body->m_actors[0]->SetMovementType(2);
  m->SyncTransformFromPhysics();
  EXPECT_FLOAT_EQ(50.0f, m->GetWorldPos().x);
}

TEST_F(PhysicsNodesTest, TheMovementItemsFollowTheResource) {
  Model* m = MakeArm();
  auto items = [&]() {
    PropertyInstanceList list;
    m->BaseModel::CollectPropertyInstances(list);
    ValueCell* instance = FindPropertyInstance(GetPropertyId("movementType"), m, list);
    std::string text = instance ? PropertyInstance(instance).GetText(PI_ITEMS) : "";
    DeletePropertyInstances(list);
    return text;
  };
  EXPECT_EQ("STATIC:0,KINEMATIC:1,DYNAMIC:2", items());
  m_bodyPhysics->m_staticOnly[m_arm] = true;
  EXPECT_EQ("STATIC:0", items());
  PropertyInstanceList list;
  m->CollectPropertyInstances(list);
  EXPECT_EQ(0, list.Count()) << "a model lists nothing";
}

// ---------------------------------------------------------------- embedded actors

TEST_F(PhysicsNodesTest, AnEmbeddedActorNodeHoldsExactlyItsActor) {
  auto* node = Make<EmbeddedActorNode>(EmbeddedActorNode::s_type);
  FakeArticulatedBody* body = BodyOf(node);
  ASSERT_EQ(1u, body->m_actors.size());
  EXPECT_EQ(body->m_actors[0], node->GetActor());
  ASSERT_EQ(1u, m_bodies->m_created.size());
  EXPECT_EQ(1, m_bodies->m_created[0].second);

  Entity* first = node->GetActor();
  ValueCell cell = 0;
  SetCellPointer(&cell, first);
  node->SetProperty(GetPropertyId("actor"), &cell);
  EXPECT_EQ(0, body->Count("ClearActors"));
  EXPECT_EQ(first, node->GetActor());

  Entity* other = m_bodies->CreateActor(false, 1, 0, nullptr);
  SetCellPointer(&cell, other);
  node->SetProperty(GetPropertyId("actor"), &cell);
  EXPECT_EQ(1, body->Count("ClearActors"));
  EXPECT_EQ(other, node->GetActor());
  EXPECT_EQ(node, static_cast<Physics::Actor*>(other)->GetOwner());
  node->GetProperty(GetPropertyId("actor"), &cell);
  EXPECT_EQ(other, GetCellPointer(&cell));

  // Replaced actors: the reference follows the body.
  node->CreatePhysicsActors();
  ASSERT_EQ(1u, body->m_actors.size());
  EXPECT_NE(other, node->GetActor());
  EXPECT_EQ(body->m_actors[0], node->GetActor());
}

// ---------------------------------------------------------------- joints

TEST_F(PhysicsNodesTest, AJointStartsFreeAndRefusesNodesWithoutActors) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  FakeD6Joint* d6 = JointOf(joint);
  ASSERT_NE(nullptr, d6);
  EXPECT_EQ(0, d6->m_mainType);
  EXPECT_EQ(2, d6->m_twist);
  EXPECT_EQ(2, d6->m_swing1);
  EXPECT_EQ(2, d6->m_swing2);
  EXPECT_EQ(joint, d6->m_owner.Get());

  CollisionNode* box = MakeNode();
  Folder* folder = Make<Folder>(Folder::s_type);
  EXPECT_TRUE(joint->SetChildNode(box));
  EXPECT_FALSE(joint->SetChildNode(folder));
  EXPECT_EQ(box, joint->GetChildNode());
  ValueCell cell = 0;
  joint->GetProperty(GetPropertyId("childNode"), &cell);
  EXPECT_EQ(static_cast<Entity*>(box), GetCellPointer(&cell));

  // The box has no actor: the joint stays disabled.
  EXPECT_FALSE(d6->m_enabled);
  EXPECT_GE(d6->Count("Disable"), 1);
  EXPECT_EQ(0, d6->Count("Enable"));
}

TEST_F(PhysicsNodesTest, AJointBindsTheActorsOfItsNodesAndRebindsWhenTheyAreRecreated) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  joint->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
  CollisionNode* a = MakeNode();
  Physics::Actor* actorA = AddActor(a);
  Model* model = MakeArm();
  joint->SetChildNode(a);
  joint->SetParentNode(model->GetSubPivot(2));
  FakeD6Joint* d6 = JointOf(joint);
  EXPECT_TRUE(d6->m_enabled);
  EXPECT_EQ(actorA, d6->m_child.Get());
  EXPECT_EQ(BodyOf(model)->m_actors[2], d6->m_parent.Get()) << "the actor of the sub-pivot's pivot";
  EXPECT_FLOAT_EQ(2.0f, d6->m_frame.GetTranslation().y);
  EXPECT_EQ("Apply", d6->m_calls.back());

  // The node's actors are replaced: the next update binds the new one.
  a->CreatePhysicsActors();
  Entity* replaced = BodyOf(a)->m_actors[0];
  joint->Update();
  EXPECT_EQ(replaced, d6->m_child.Get());
  EXPECT_TRUE(g_jointMessages.empty());

  joint->SetEnabled(false);
  EXPECT_FALSE(d6->m_enabled);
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
  FakeD6Joint* d6 = JointOf(joint);
  EXPECT_TRUE(joint->HasExplicitActors());
  EXPECT_EQ(actorA, d6->m_child.Get());
  EXPECT_TRUE(d6->m_enabled);
  joint->Update();
  EXPECT_TRUE(g_jointMessages.empty());

  // The child actor goes with its body's clearing.
  m_bodies->ClearActors(a->GetArticulatedBody());
  joint->Update();
  EXPECT_FALSE(d6->m_enabled);
  EXPECT_EQ(nullptr, d6->m_parent.Get());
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
  EXPECT_FALSE(d6->m_enabled);
}

TEST_F(PhysicsNodesTest, ANewJointReplacesAndDeletesTheOld) {
  auto* joint = Make<EmbeddedJointNode>(EmbeddedJointNode::s_type);
  EntityRef old(joint->GetJoint());
  Entity* fresh = m_bodyPhysics->CreateD6Joint(nullptr);
  ValueCell cell = 0;
  SetCellPointer(&cell, fresh);
  joint->SetProperty(GetPropertyId("joint"), &cell);
  EXPECT_EQ(nullptr, old.Get());
  EXPECT_EQ(fresh, joint->GetJoint());
  EXPECT_EQ(joint, FakeBodyPhysics::Joint(fresh)->m_owner.Get());
}

}  // namespace
