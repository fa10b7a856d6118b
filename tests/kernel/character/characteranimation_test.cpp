// The character's per-frame update: the stage events and the queued
// messages, the ragdoll transfer ramps, the blend through the articulated
// body and the two pose maps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/characterfixture.h"

namespace {

std::vector<std::string> g_heard;
Entity* g_deleteOnFirst = nullptr;

void HeardAnimationDone(void*, ValueCell*) { g_heard.push_back("AnimationDone"); }
void HeardIKDone(void*, ValueCell*) { g_heard.push_back("IKDone"); }
void HeardRagdollDone(void*, ValueCell*) { g_heard.push_back("RagdollDone"); }
void HeardQueued(void* receiver, ValueCell* a) {
  Entity* argument = GetCellEntity(a);
  g_heard.push_back(std::string(static_cast<Entity*>(receiver)->GetName()) + " <- " +
                    (argument ? argument->GetName() : "none"));
  if (g_deleteOnFirst) {
    Entity* doomed = g_deleteOnFirst;
    g_deleteOnFirst = nullptr;
    DeleteEntity(doomed);
  }
}

void ExpectNear(const Vector& expected, const Vector& actual, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

class CharacterAnimationTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    g_heard.clear();
    g_deleteOnFirst = nullptr;
    // A script type of characters that hears the stage events, and one of
    // receivers that hears the queued message.
    m_listening = new EntityType("ListeningCharacter", Character::s_type);
    m_listening->AddMessageHandler("AnimationDone", HeardAnimationDone, nullptr, "HeardAnimationDone");
    m_listening->AddMessageHandler("IKDone", HeardIKDone, nullptr, "HeardIKDone");
    m_listening->AddMessageHandler("RagdollDone", HeardRagdollDone, nullptr, "HeardRagdollDone");
    m_listening->Finalize();
    m_receiver = new EntityType("QueueReceiver", Node::s_type);
    m_heardId = m_receiver->AddMessageHandler("Heard(entity)", HeardQueued, nullptr, "HeardQueued");
    m_receiver->Finalize();
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
  }
  void TearDown() override {
    for (Entity* e : m_receivers) DeleteEntity(e);
    m_receivers.clear();
    // The nodes of the two types go before the types, and these before
    // the types they derive from.
    DeleteEntity(m_root);
    m_root = nullptr;
    delete m_receiver;
    delete m_listening;
    CharacterFixture::TearDown();
  }
  Character* MakeListening() {
    Character* character = CastToCharacterNode(m_listening->CreateInstance(0));
    character->SetParent(m_root);
    character->SetModelResByName("/models/arm.model");
    character->UpdateWorldTransform();
    return character;
  }
  Node* MakeReceiver(const char* name) {
    Node* node = static_cast<Node*>(m_receiver->CreateInstance(0));
    node->SetName(name);
    m_receivers.push_back(node);
    return node;
  }

  EntityType* m_listening = nullptr;
  EntityType* m_receiver = nullptr;
  uint32_t m_heardId = 0;
  std::vector<Entity*> m_receivers;
};

TEST_F(CharacterAnimationTest, StageEventsComeInOrderThenTheQueuedMessages) {
  Character* character = MakeListening();
  ASSERT_NE(character, nullptr);
  Node* first = MakeReceiver("first");
  Node* second = MakeReceiver("second");
  g_heard.clear();
  character->QueueMessage(second, m_heardId, first);
  character->QueueMessage(first, m_heardId, second);
  character->UpdateAnimation();
  const std::vector<std::string> expected = {"AnimationDone", "IKDone", "RagdollDone", "second <- first",
                                             "first <- second"};
  EXPECT_EQ(g_heard, expected);
  EXPECT_EQ(character->GetQueuedMessageCount(), 0);
  // The queue was emptied: the next update sends the events only.
  g_heard.clear();
  character->UpdateAnimation();
  EXPECT_EQ(g_heard.size(), 3u);
}

// The queue holds references: a handler that deletes a later target (or an
// argument) leaves an entry that is skipped (or carries none).
TEST_F(CharacterAnimationTest, AQueuedTargetDeletedByAnEarlierHandlerIsSkipped) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  Node* first = MakeReceiver("first");
  Node* doomed = static_cast<Node*>(m_receiver->CreateInstance(0));
  doomed->SetName("doomed");
  Node* last = MakeReceiver("last");
  character->QueueMessage(first, m_heardId, nullptr);
  character->QueueMessage(doomed, m_heardId, nullptr);
  character->QueueMessage(last, m_heardId, doomed);
  g_deleteOnFirst = doomed;
  character->UpdateAnimation();
  const std::vector<std::string> expected = {"first <- none", "last <- none"};
  EXPECT_EQ(g_heard, expected);
}

TEST_F(CharacterAnimationTest, TransfersRampFromZeroOrOneAndSettle) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  SetTime(10.0f);
  character->TransferToRagdollControl(0.5f);
  EXPECT_EQ(character->GetTransitionMode(), Character::TRANSITION_TO_RAGDOLL);
  const struct {
    float time;
    float weight;
    int mode;
  } ramp[] = {{10.0f, 0.0f, 0}, {10.25f, 0.5f, 0}, {10.5f, 1.0f, 2}, {11.0f, 1.0f, 2}};
  for (const auto& step : ramp) {
    SetTime(step.time);
    character->UpdateAnimation();
    EXPECT_NEAR(character->GetRagdollBlendWeight(), step.weight, 1e-5f) << step.time;
    EXPECT_EQ(character->GetTransitionMode(), step.mode) << step.time;
  }
  // Steady: a written weight stays.
  character->SetRagdollBlendWeight(0.7f);
  character->UpdateAnimation();
  EXPECT_NEAR(character->GetRagdollBlendWeight(), 0.7f, 1e-6f);
  // Back to animation with no time: 0 at once.
  character->TransferToAnimationControl(0.0f);
  EXPECT_EQ(character->GetRagdollBlendWeight(), 0.0f);
  EXPECT_EQ(character->GetTransitionMode(), Character::TRANSITION_STEADY);
  // Mid-ramp transfers restart from the end they start at.
  SetTime(20.0f);
  character->TransferToRagdollControl(1.0f);
  SetTime(20.5f);
  character->UpdateAnimation();
  EXPECT_NEAR(character->GetRagdollBlendWeight(), 0.5f, 1e-5f);
  character->TransferToAnimationControl(1.0f);
  character->UpdateAnimation();
  EXPECT_NEAR(character->GetRagdollBlendWeight(), 1.0f, 1e-5f);
  SetTime(20.75f);
  character->UpdateAnimation();
  EXPECT_NEAR(character->GetRagdollBlendWeight(), 0.75f, 1e-5f);
  character->TransferToRagdollControl(1.0f);
  character->UpdateAnimation();
  EXPECT_NEAR(character->GetRagdollBlendWeight(), 0.0f, 1e-5f);
  character->TransferToRagdollControl(-1.0f);
  EXPECT_EQ(character->GetRagdollBlendWeight(), 1.0f);
}

TEST_F(CharacterAnimationTest, ABoneOverrideLastsUntilTheNextUpdate) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  ValueCell cells[9] = {};
  SetCellInt(&cells[0], 2);
  SetCellVector(&cells[1], Vector(0, 3, 0));
  SetCellQuat(&cells[4], Quat());
  SetCellInt(&cells[8], 0);
  Send(character, "SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)", cells);
  ExpectNear(Vector(0, 3, 0), character->GetBoneControlledModel(2).position.GetVector());
  Send(character, "UpdateAnimation", nullptr);
  ExpectNear(Vector(0, 1, 0), character->GetBoneControlledModel(2).position.GetVector());
}

// With the ragdoll fully in control the pose is the actors' (read through
// the articulated body); a bone without an actor keeps its bind local.
TEST_F(CharacterAnimationTest, AtWeightOneTheActorsPoseTheBonesAndUndrivenBonesKeepTheirBind) {
  CharacterModelRecipe recipe;
  recipe.path = "/models/tail.model";
  recipe.bones = 3;
  recipe.firstBoneWithoutActor = 2;
  ASSERT_NE(LoadModel(recipe), nullptr);
  Character* character = MakeCharacter("/models/tail.model");
  ASSERT_NE(character, nullptr);
  // Dynamic: the animation does not drive the actors, the test does.
  character->SetMovementType(2);
  Physics::ArticulatedBody* body = character->GetBody();
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->GetActorCount(), 2);
  character->SetFreeze(true);
  // An animated bend of the undriven bone 3 that the ragdoll must undo.
  const Quat bend(0, 0, std::sin(0.5f), std::cos(0.5f));
  character->GetAnimatedPose()->SetLocalTransform(2, PosQuat(Vector4(0, 1, 0, 0), bend));
  Matrix44 moved;
  moved.MakeRotationZ(1.5707963f);
  moved.SetTranslation(Vector(2, 1, 0));
  body->GetActor(1)->SetWorldMatrix(moved);
  character->TransferToRagdollControl(0.0f);
  character->UpdateAnimation();
  ExpectNear(Vector(2, 1, 0), character->GetBoneControlledModel(2).position.GetVector());
  const PosQuat tip = character->GetBoneControlledLocal(3);
  ExpectNear(Vector(0, 1, 0), tip.position.GetVector());
  EXPECT_NEAR(std::fabs(tip.rotation.w), 1.0f, 1e-5f);
  // Bone 3 follows its parent: one unit along the rotated y axis.
  ExpectNear(Vector(1, 1, 0), character->GetBoneControlledModel(3).position.GetVector());
  // Half way: the locals of the animated pose and the ragdoll's, blended.
  character->SetRagdollBlendWeight(0.5f);
  character->UpdateAnimation();
  const PosQuat half = character->GetBoneControlledLocal(3);
  EXPECT_NEAR(std::fabs(half.rotation.z), std::sin(0.25f), 1e-4f);
}

TEST_F(CharacterAnimationTest, TheKinematicDriveMovesTheActorsWithTheAnimatedPose) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  character->GetTransform().SetWorldPosition(Vector(3, 0, 0));
  character->UpdateWorldTransform();
  character->SetFreeze(true);
  character->GetAnimatedPose()->SetLocalTransform(1, PosQuat(Vector4(0, 2, 0, 0), Quat()));
  character->UpdateAnimation();
  Physics::ArticulatedBody* body = character->GetBody();
  ASSERT_NE(body, nullptr);
  ExpectNear(Vector(3, 2, 0), body->GetActor(1)->GetWorldMatrix().GetTranslation());
  ExpectNear(Vector(3, 0, 0), body->GetActor(0)->GetWorldMatrix().GetTranslation());
}

TEST_F(CharacterAnimationTest, AnActorNamedLikeNoPivotIsInNeitherPoseMap) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->GetRagdollToAnimMap().m_entries.Count(), 2);
  EXPECT_EQ(character->GetAnimToRagdollMap().m_entries.Count(), 2);
  // The actors stand at their pivots: no offsets.
  EXPECT_EQ(character->GetRagdollToAnimMap().m_direct, 1);
  Physics::ArticulatedBody* body = character->GetBody();
  body->GetActor(1)->SetName("elbow");
  character->BuildRagdollPoseMaps();
  ASSERT_EQ(character->GetRagdollToAnimMap().m_entries.Count(), 1);
  ASSERT_EQ(character->GetAnimToRagdollMap().m_entries.Count(), 1);
  EXPECT_EQ(character->GetRagdollToAnimMap().m_entries[0].sourceBone, 0);
  EXPECT_EQ(character->GetRagdollToAnimMap().m_entries[0].targetBone, 0);
  // An actor away from its pivot gets an offset, in both directions.
  body->GetActor(1)->SetName("lower");
  Matrix44 moved = body->GetActor(1)->GetWorldMatrix();
  moved.SetTranslation(Vector(0, 1.5f, 0));
  body->GetActor(1)->SetWorldMatrix(moved);
  character->BuildRagdollPoseMaps();
  EXPECT_EQ(character->GetRagdollToAnimMap().m_direct, 0);
  const PosQuat offset = character->GetRagdollToAnimMap().m_entries[1].offset;
  ExpectNear(Vector(0, -0.5f, 0), offset.position.GetVector());
  ExpectNear(Vector(0, 0.5f, 0), character->GetAnimToRagdollMap().m_entries[1].offset.position.GetVector());
}

}  // namespace
