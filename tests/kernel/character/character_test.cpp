// The character node on the two-bone arm: the refresh, the bone services,
// bone scaling, bounds, auxiliary models and the script messages.
#include "kernel/scenegraph/character/character.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "tests/kernel/character/characterfixture.h"

namespace {

void ExpectVectorNear(const Vector& expected, const Vector& actual, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

bool IsIdentity(const Matrix44& m) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m[i] - ((i % 5) == 0 ? 1.0f : 0.0f)) > 1e-5f) return false;
  return true;
}

class CharacterTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_NE(LoadModel(CharacterModelSpec()), nullptr);
  }
};

TEST_F(CharacterTest, TheRefreshBuildsSkeletonPosesMatricesAndInstances) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->GetMovementType(), 1);
  EXPECT_EQ(character->GetNumBones(), 2);
  EXPECT_EQ(character->GetAnimationSkeleton().GetBoneCount(), 2);
  ASSERT_NE(character->GetAnimatedPose(), nullptr);
  ASSERT_NE(character->GetControlledPose(), nullptr);
  // Inverse binds: the identity, then the inverse of each bone's bind
  // placement in model space (bone 2 sits one unit up).
  const vec<Matrix44>& inverse = character->GetInverseBindMatrices();
  ASSERT_EQ(inverse.Count(), 3);
  EXPECT_TRUE(IsIdentity(inverse[0]));
  EXPECT_TRUE(IsIdentity(inverse[1]));
  ExpectVectorNear(Vector(0, -1, 0), inverse[2].GetTranslation());
  // At the bind pose every skinning matrix is the identity.
  const vec<Matrix44>& skinning = character->GetSkinningMatrices(false);
  ASSERT_EQ(skinning.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsIdentity(skinning[i])) << i;
  EXPECT_EQ(character->GetNumMorphChannels(), 0);
  // The device skins in hardware: both meshes share the model's buffers.
  EXPECT_TRUE(character->GetHardwareSkinning());
  RenderInstanceSet* set = character->GetRenderInstances();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->GetInstanceCount(), 2);
  EXPECT_EQ(set->GetInstance(0)->kind, RENDERINSTANCE_SKINNED_HW);
  EXPECT_EQ(set->GetInstance(0)->transform, &character->GetTransform());
  EXPECT_EQ(set->GetFlags() & RenderInstanceSet::kFlagCharacter, RenderInstanceSet::kFlagCharacter);
  // The ragdoll: one actor per collision pivot, "lower" under "upper".
  ASSERT_NE(character->GetBody(), nullptr);
  EXPECT_EQ(character->GetBody()->GetActorCount(), 2);
  EXPECT_EQ(character->GetRagdollSkeleton().GetBoneCount(), 2);
  EXPECT_EQ(character->GetRagdollParentBoneIndex(0), -1);
  EXPECT_EQ(character->GetRagdollParentBoneIndex(1), 0);
  EXPECT_EQ(character->GetRagdollParentBoneIndex(2), -1);
  EXPECT_EQ(character->GetRagdollParentBoneIndex(-1), -1);
}

}  // namespace
