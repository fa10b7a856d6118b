// The animation runtime's nodes on a real character: the character answers
// through the runtime's seam, a bone controller drives its controlled pose,
// a bone attacher follows it and re-snaps with every update.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/animation/animservices.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/characterfixture.h"

namespace {

class CharacterSeamsTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
    m_arm = MakeCharacter("/models/arm.model", 0);
    ASSERT_NE(m_arm, nullptr);
  }
  template <typename T>
  T* Make(EntityType* type, Node* parent) {
    T* node = static_cast<T*>(type->CreateInstance(0));
    node->SetParent(parent);
    return node;
  }

  Character* m_arm = nullptr;
};

TEST_F(CharacterSeamsTest, TheRuntimeFindsTheCharacterAndItsModelThroughTheSeam) {
  Node* folder = Make<Node>(Node::s_type, m_arm);
  EXPECT_EQ(CastToCharacter(m_arm), m_arm);
  EXPECT_EQ(CastToCharacter(folder), nullptr);
  EXPECT_EQ(FindCharacterFrom(folder), m_arm);
  CharacterAnimation* seam = GetCharacterAnimation();
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->GetModelRes(m_arm, 0), m_arm->GetMainModel());
  EXPECT_EQ(seam->GetModelRes(m_arm, 1), nullptr);
  EXPECT_EQ(seam->GetNumBones(m_arm), 2);
  EXPECT_EQ(seam->GetBoneControlledModelPos(m_arm, 2).y, 1.0f);
}

TEST_F(CharacterSeamsTest, AControllerDrivesTheControlledBoneInModelSpace) {
  BoneController* controller = Make<BoneController>(BoneController::s_type, m_arm);
  ValueCell cell = 0;
  SetCellInt(&cell, 2);
  controller->SetProperty(GetPropertyId("attachedBone"), &cell);
  const Quat turn(0.0f, 0.6f, 0.0f, 0.8f);
  controller->GetTransform().SetLocalPosAndOrient(Vector(4, 5, 6), turn, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  const PosQuat lower = m_arm->GetBoneControlledModel(2);
  EXPECT_NEAR(lower.position.x, 4.0f, 1e-5f);
  EXPECT_NEAR(lower.position.y, 5.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(lower.rotation.y), 0.6f, 1e-5f);
  // Relative to the parent bone, which stays at the origin.
  EXPECT_NEAR(m_arm->GetBoneControlledLocal(2).position.z, 6.0f, 1e-5f);
}

TEST_F(CharacterSeamsTest, AnAttacherFollowsItsBoneAtEveryUpdate) {
  BoneAttacher* attacher = Make<BoneAttacher>(BoneAttacher::s_type, m_arm);
  EXPECT_EQ(attacher->GetCharacter(), m_arm);
  attacher->SetAttachedBone(2);
  EXPECT_NEAR(attacher->GetLocalPos().y, 1.0f, 1e-5f);
  m_arm->SetFreeze(true);
  m_arm->GetAnimatedPose()->SetLocalTransform(1, PosQuat(Vector4(0, 3, 0, 0), Quat()));
  m_arm->UpdateAnimation();
  EXPECT_NEAR(attacher->GetLocalPos().y, 3.0f, 1e-5f);
  // A bone override with the attachers updated at once.
  m_arm->SetBoneLocalTransform(2, Vector(1, 0, 0), Quat(), true);
  EXPECT_NEAR(attacher->GetLocalPos().x, 1.0f, 1e-5f);
  // Disabled: left where it was.
  attacher->SetEnabled(false);
  m_arm->UpdateAnimation();
  EXPECT_NEAR(attacher->GetLocalPos().x, 1.0f, 1e-5f);
}

}  // namespace
