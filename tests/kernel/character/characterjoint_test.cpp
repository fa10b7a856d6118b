// A joint node bound through a bone attacher: the attacher stands for its
// character's ragdoll actor of the attached pivot.
#include <gtest/gtest.h>

#include "kernel/animation/bonenodes.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "tests/support/characterfixture.h"

namespace {

// Checks how a joint node finds the physics actor behind a bone attacher. Attach creates attachers
// under a character or the scene root, and the test compares what EmbeddedJointNode resolves for
// them with the actor looked up in the character's ragdoll. A missing bone or a missing character
// must resolve to null, not to another actor.
class CharacterJointTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
  }
  BoneAttacher* Attach(Node* parent, int bone) {
    BoneAttacher* attacher = CastToBoneAttacher(BoneAttacher::s_type->CreateInstance(0));
    attacher->SetParent(parent);
    attacher->SetAttachedBone(bone);
    return attacher;
  }
};

TEST_F(CharacterJointTest, ABoneAttacherStandsForItsCharactersActorOfThatPivot) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  Physics::ArticulatedBody* body = character->GetBody();
  ASSERT_NE(body, nullptr);
  // Pivot and actor numbering are separate, so pivot 2 is translated before the lookup.
  Physics::RigidBody* lower = body->GetActor(body->GetActorIndexFromPivotIndex(2));
  ASSERT_NE(lower, nullptr);
  BoneAttacher* onLower = Attach(character, 2);
  BoneAttacher* onNone = Attach(character, -1);
  BoneAttacher* loose = Attach(m_root, 2);
  EXPECT_EQ(EmbeddedJointNode::GetNodeActor(onLower), lower);
  EXPECT_EQ(EmbeddedJointNode::GetNodeActor(onNone), nullptr);
  EXPECT_EQ(EmbeddedJointNode::GetNodeActor(loose), nullptr);
  // The joint node binds it as its child.
  EmbeddedJointNode* joint = CastToEmbeddedJointNode(EmbeddedJointNode::s_type->CreateInstance(0));
  ASSERT_NE(joint, nullptr);
  joint->SetParent(m_root);
  ASSERT_TRUE(joint->SetChildNode(onLower));
  joint->BindJoint();
  EXPECT_EQ(joint->GetChildActor(), lower);
  ASSERT_TRUE(joint->SetChildNode(onNone));
  // Binding again after the child changes must replace the earlier actor, here with null because
  // bone -1 names no pivot.
  joint->BindJoint();
  EXPECT_EQ(joint->GetChildActor(), nullptr);
}

}  // namespace
