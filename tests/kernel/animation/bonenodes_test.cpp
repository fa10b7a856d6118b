/*
 * Checks the two node kinds that tie a transform to a bone of a character, in opposite directions.
 * A controller writes its own local transform into the character's controlled pose, and an
 * attacher takes its local transform from a bone of that pose. Both tests of the bone link read
 * results back from the three-bone chain made in SetUp. The bone number on a node counts from 1
 * and the pose's index from 0, so attached bone 3 is pose index 2, the hand.
 */
#include "kernel/animation/bonenodes.h"

#include <cmath>

#include "kernel/script/interface/registries.h"
#include "tests/kernel/animation/animfixture.h"

namespace {

class BoneNodesTest : public AnimFixture {
protected:
  void SetUp() override {
    AnimFixture::SetUp();
    // The parent indices -1, 0, 1 make one chain, so moving the spine also moves the hand in model
    // space.
    m_model = LoadSkeletonModel("/models/boned.model", {"hips", "spine", "hand"}, {-1, 0, 1});
    m_character = MakeCharacter(m_model);
  }

  // The hand's pose in model space as the character's controlled pose holds
  // it.
  PosQuat Hand() const { return m_character->GetControlledPose()->GetModelTransform(2); }
  static void ExpectSamePose(const PosQuat& expected, const PosQuat& actual) {
    EXPECT_NEAR(0.0f, (expected.position - actual.position).GetVector().Length(), 1e-5f);
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
    EXPECT_NEAR(1.0f, std::fabs(expected.rotation.Dot(actual.rotation)), 1e-5f);
  }

  ModelRes* m_model = nullptr;
};

TEST_F(BoneNodesTest, ControllerUnderAnAttacherEndsUnderTheNearestNonAttacher) {
  BoneAttacher* outer = Make<BoneAttacher>(BoneAttacher::s_type, m_character);
  BoneAttacher* inner = Make<BoneAttacher>(BoneAttacher::s_type, outer);
  // Drops whatever making the attachers logged, so the single warning counted below belongs to the
  // controller.
  m_log->Clear();
  BoneController* controller = Make<BoneController>(BoneController::s_type, inner);
  EXPECT_EQ(m_character, controller->GetParent());
  ASSERT_EQ(1u, m_log->Warnings().size());
  EXPECT_EQ("BoneControllerInvalidParent", m_log->Warnings()[0].identifier);
  EXPECT_EQ("BoneController cannot have BoneAttacher as parent!", m_log->Warnings()[0].text);
  EXPECT_EQ(m_character, controller->GetCharacter());
  EXPECT_TRUE(controller->GetAlwaysNotifyTransform());
}

TEST_F(BoneNodesTest, ControllerDrivesItsBoneInModelSpace) {
  Node* folder = Make<Node>(Node::s_type, m_character);
  BoneController* controller = Make<BoneController>(BoneController::s_type, folder);
  const PosQuat bind = Hand();
  ValueCell cell = 0;
  SetCellInt(&cell, 3);
  controller->SetProperty(GetPropertyId("attachedBone"), &cell);
  ExpectSamePose(bind, Hand());  // the setter only stores
  // A unit quaternion: 0.36 + 0.64 = 1.
  const Quat turn(0.0f, 0.6f, 0.0f, 0.8f);
  controller->GetTransform().SetLocalPosAndOrient(Vector(4, 5, 6), turn, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  const PosQuat driven = Hand();
  EXPECT_EQ(Vector(4, 5, 6), driven.position.GetVector());
  EXPECT_NEAR(0.6f, std::fabs(driven.rotation.y), 1e-5f);
  // Out of range, disabled, or passed on from a parent: nothing.
  for (int bone : {0, -1, 4}) {
    // With three bones the valid numbers are 1 to 3. Each position written here differs from the
    // driven one, so a stray write would show in the last comparison.
    controller->m_attachedBone = bone;
    controller->GetTransform().SetLocalPosition(Vector(1, 1, 1), TRANSFORM_POSITION);
  }
  // A valid bone again, so that only the from-parent flag, and then the disabled state, can hold
  // the write back.
  controller->m_attachedBone = 3;
  controller->OnTransformChanged(TRANSFORM_FROM_PARENT);
  controller->SetEnabled(false);
  controller->GetTransform().SetLocalPosition(Vector(2, 2, 2), TRANSFORM_POSITION);
  ExpectSamePose(driven, Hand());
}

TEST_F(BoneNodesTest, AttacherFollowsItsBoneOnlyUnderACharacter) {
  // Moves the spine, not the hand: the attacher must match the hand's model transform, which
  // inherits this, rather than its local one.
  m_character->GetControlledPose()->SetLocalTransform(1, PosQuat(Vector4(0, 3, 0, 0), Quat(0, 0, 0.6f, 0.8f)));
  BoneAttacher* attacher = Make<BoneAttacher>(BoneAttacher::s_type, m_character);
  EXPECT_EQ(m_character, attacher->GetCharacter());
  attacher->SetAttachedBone(3);
  const PosQuat& hand = m_character->GetControlledPose()->GetModelTransform(2);
  EXPECT_EQ(hand.position.GetVector(), attacher->GetLocalPos());
  EXPECT_EQ(hand.rotation, attacher->GetLocalOrient());
  attacher->SetAttachedBone(4);  // beyond the bones: stays
  EXPECT_EQ(hand.position.GetVector(), attacher->GetLocalPos());

  Node* folder = Make<Node>(Node::s_type, m_character);
  BoneAttacher* nested = Make<BoneAttacher>(BoneAttacher::s_type, folder);
  EXPECT_EQ(nullptr, nested->GetCharacter());  // only a direct parent counts
  nested->SetAttachedBone(1);
  EXPECT_EQ(Vector(0, 0, 0), nested->GetLocalPos());
}

}  // namespace
