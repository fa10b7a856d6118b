// The character node on the two-bone arm: the refresh, the bone services,
// bone scaling, bounds, auxiliary models and the script messages.
#include "kernel/scenegraph/character/character.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/animation/nametable.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/characterfixture.h"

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
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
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

namespace {

int SendInteger(Entity* e, const char* signature, int argument) {
  ValueCell cells[2] = {0, 0};
  SetCellInt(&cells[1], argument);
  e->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), cells);
  return GetCellInt(&cells[0]);
}

int SendText(Entity* e, const char* signature, const char* text) {
  ValueCell cells[2] = {0, 0};
  SetCellPointer(&cells[1], text);
  e->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), cells);
  return GetCellInt(&cells[0]);
}

Vector SendForVector(Entity* e, const char* signature, int argument) {
  ValueCell cells[4] = {0, 0, 0, 0};
  SetCellInt(&cells[3], argument);
  e->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), cells);
  return GetCellVector(cells);
}

Quat SendForQuat(Entity* e, const char* signature, int argument) {
  ValueCell cells[5] = {0, 0, 0, 0, 0};
  SetCellInt(&cells[4], argument);
  e->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), cells);
  return GetCellQuat(cells);
}

// A rebuild of the body (the physics scenes reset as a block is applied
// mid-play) keeps the body's actors: the collision group the game gave each
// ragdoll actor, so that the character's own hit shapes stay out of sweeps
// that skip them, a movement type set on one actor (a limp limb), and the
// game's references to them (the ragdoll's pelvis actor it reads).
TEST_F(CharacterTest, ARebuildKeepsTheGroupsTheGameGaveTheBodysActors) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  Physics::ArticulatedBody* body = character->GetBody();
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->GetActorCount(), 2);
  // Group 4 on the first pivot's actor, 9 on the second's.
  const int firstPivot = body->GetActor(0)->GetUserID();
  body->GetActor(0)->SetCollisionGroup(4);
  body->GetActor(1)->SetCollisionGroup(9);
  body->GetActor(1)->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  const Physics::RigidBody* before[] = {body->GetActor(0), body->GetActor(1)};
  const int32_t types[] = {body->GetActor(0)->GetMovementType(), Physics::MOVEMENT_TYPE_DYNAMIC};
  ASSERT_NE(types[0], types[1]) << "the standing character's actors are not dynamic";
  Physics::PhysicsSystem::Get()->ResetScenes();
  character->RebuildPhysics();
  ASSERT_EQ(body->GetActorCount(), 2);
  for (int i = 0; i < 2; ++i) {
    Physics::RigidBody* actor = body->GetActor(i);
    EXPECT_EQ(actor, before[i]) << "actor " << i << " is the one the game holds";
    EXPECT_EQ(actor->GetMovementType(), types[i]) << "actor " << i;
    const int32_t wanted = actor->GetUserID() == firstPivot ? 4 : 9;
    EXPECT_EQ(actor->GetCollisionGroup(), wanted) << "pivot " << actor->GetUserID();
    ASSERT_NE(actor->GetPhysXActor(), nullptr);
    EXPECT_EQ(actor->GetPhysXActor()->getGroup(), wanted);
  }
}

TEST_F(CharacterTest, BoneIndicesArePivotIndicesAndLookupsOutsideTheModelAnswerMinusOne) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  const struct {
    const char* name;
    int pivot;
  } names[] = {{"root", 0}, {"upper", 1}, {"lower", 2}, {"elbow", -1}, {"", -1}};
  for (const auto& c : names) EXPECT_EQ(SendText(character, "GetBoneIndex(string):integer", c.name), c.pivot) << c.name;
  const struct {
    int pivot;
    int parent;
  } parents[] = {{0, -1}, {1, 0}, {2, 1}, {3, -1}, {-4, -1}, {1000, -1}};
  for (const auto& c : parents)
    EXPECT_EQ(SendInteger(character, "GetParentBoneIndex(integer):integer", c.pivot), c.parent) << c.pivot;
  // Without a main model every lookup is -1 and there are no bones.
  Character* empty = MakeCharacter("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetNumBones(), 0);
  EXPECT_EQ(SendText(empty, "GetBoneIndex(string):integer", "root"), -1);
  EXPECT_EQ(SendInteger(empty, "GetParentBoneIndex(integer):integer", 1), -1);
}

TEST_F(CharacterTest, PoseQueriesTakePivotsOneToNumBonesAndAnswerNeutrallyOutside) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  ExpectVectorNear(Vector(0, 1, 0), SendForVector(character, "GetBoneControlledModelPos(integer):vector", 2));
  ExpectVectorNear(Vector(0, 1, 0), SendForVector(character, "GetBoneAnimLocalPos(integer):vector", 2));
  ExpectVectorNear(Vector(0, 0, 0), SendForVector(character, "GetBoneAnimModelPos(integer):vector", 1));
  const char* const positions[] = {"GetBoneAnimModelPos(integer):vector", "GetBoneAnimLocalPos(integer):vector",
                                   "GetBoneControlledModelPos(integer):vector",
                                   "GetBoneControlledLocalPos(integer):vector"};
  const char* const orientations[] = {
      "GetBoneAnimModelOrient(integer):quaternion", "GetBoneAnimLocalOrient(integer):quaternion",
      "GetBoneControlledModelOrient(integer):quaternion", "GetBoneControlledLocalOrient(integer):quaternion"};
  for (int pivot : {0, 3, -1, 1 << 20}) {
    for (const char* signature : positions) ExpectVectorNear(Vector(0, 0, 0), SendForVector(character, signature, pivot));
    for (const char* signature : orientations) {
      const Quat q = SendForQuat(character, signature, pivot);
      EXPECT_EQ(q.w, 1.0f) << signature << " " << pivot;
    }
  }
  // Overrides outside the bones change nothing.
  ValueCell cells[9] = {};
  SetCellInt(&cells[0], 3);
  SetCellVector(&cells[1], Vector(5, 5, 5));
  SetCellQuat(&cells[4], Quat());
  Send(character, "SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)", cells);
  SetCellInt(&cells[0], 0);
  Send(character, "SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)", cells);
  ExpectVectorNear(Vector(0, 1, 0), SendForVector(character, "GetBoneControlledLocalPos(integer):vector", 2));
  ExpectVectorNear(Vector(0, 0, 0), SendForVector(character, "GetBoneControlledLocalPos(integer):vector", 1));
}

TEST_F(CharacterTest, IKAndMorphWritesOutsideTheirRangesAreIgnored) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  for (int entry : {-1, 8, 100}) {
    character->SetIKChain(entry, 1, 2);
    character->SetIKTarget(entry, Vector(1, 1, 1));
    character->SetIKBlendWeight(entry, 1.0f);
  }
  for (int e = 0; e < Character::kNumIKEntries; ++e) {
    EXPECT_EQ(character->GetIKEntry(e).startPivot, -1);
    EXPECT_EQ(character->GetIKEntry(e).weight, 0.0f);
  }
  character->SetIKChain(7, 1, 2);
  EXPECT_EQ(character->GetIKEntry(7).endPivot, 2);
  // The arm has no morph channels: every channel index is outside.
  ValueCell cells[2] = {};
  SetCellInt(&cells[0], 0);
  SetCellFloat(&cells[1], 0.5f);
  Send(character, "SetMorphChannelWeight(integer,number)", cells);
  EXPECT_EQ(SendInteger(character, "GetNumMorphChannels:integer", 0), 0);
  ValueCell weight[2] = {};
  SetCellInt(&weight[1], 0);
  Send(character, "GetMorphChannelWeight(integer):number", weight);
  EXPECT_EQ(GetCellFloat(&weight[0]), 0.0f);
  EXPECT_EQ(SendText(character, "GetMorphChannelIndex(string):integer", "smile"), -1);
}

float SendMorphWeightQuery(Entity* e, int channel) {
  ValueCell cells[2] = {};
  SetCellInt(&cells[1], channel);
  e->SendMessage(static_cast<uint32_t>(GetMessageId("GetMorphChannelWeight(integer):number")), cells);
  return GetCellFloat(&cells[0]);
}

void SendMorphWeight(Entity* e, int channel, float weight) {
  ValueCell cells[2] = {};
  SetCellInt(&cells[0], channel);
  SetCellFloat(&cells[1], weight);
  e->SendMessage(static_cast<uint32_t>(GetMessageId("SetMorphChannelWeight(integer,number)")), cells);
}

// The face: the arm whose upper box has the morph channels "smile" and
// "blink", written and read back through the model's derived data.
TEST_F(CharacterTest, MorphListsFollowTheModelsChannelTableAndOverridesApplyAtTheUpdate) {
  CharacterModelRecipe recipe;
  recipe.path = "/models/face.model";
  recipe.morphChannels = {"smile", "blink"};
  ModelRes* face = LoadModel(recipe);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->GetNumMorphChannels(), 2);
  EXPECT_EQ(face->FindMorphChannelByKey(GetMorphChannelNameTable().FindId("blink")), 1);
  EXPECT_EQ(face->FindMorphChannelByKey(-1), -1);
  Character* character = MakeCharacter("/models/face.model");
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(SendInteger(character, "GetNumMorphChannels:integer", 0), 2);
  const struct {
    const char* name;
    int index;
  } names[] = {{"smile", 0}, {"blink", 1}, {"frown", -1}, {"", -1}};
  for (const auto& c : names)
    EXPECT_EQ(SendText(character, "GetMorphChannelIndex(string):integer", c.name), c.index) << c.name;
  // The refresh fills both lists with -1 per channel.
  EXPECT_EQ(SendMorphWeightQuery(character, 0), -1.0f);
  EXPECT_EQ(SendMorphWeightQuery(character, 1), -1.0f);
  // An override takes effect at the next update; -1 removes it and the
  // weight keeps its last value.
  SendMorphWeight(character, 1, 0.25f);
  EXPECT_EQ(SendMorphWeightQuery(character, 1), -1.0f);
  character->UpdateAnimation();
  EXPECT_EQ(SendMorphWeightQuery(character, 1), 0.25f);
  EXPECT_EQ(SendMorphWeightQuery(character, 0), -1.0f);
  SendMorphWeight(character, 1, -1.0f);
  SendMorphWeight(character, 0, 0.5f);
  character->UpdateAnimation();
  EXPECT_EQ(SendMorphWeightQuery(character, 0), 0.5f);
  EXPECT_EQ(SendMorphWeightQuery(character, 1), 0.25f);
  // Channels outside the list: weight 0, writes ignored.
  for (int channel : {-1, 2, 1000}) {
    SendMorphWeight(character, channel, 0.75f);
    EXPECT_EQ(SendMorphWeightQuery(character, channel), 0.0f) << channel;
  }
  character->UpdateAnimation();
  EXPECT_EQ(character->GetNumMorphChannels(), 2);
  // A model without channels empties both lists.
  character->SetModelResByName("/models/arm.model");
  character->UpdateWorldTransform();
  EXPECT_EQ(character->GetNumMorphChannels(), 0);
  EXPECT_EQ(SendMorphWeightQuery(character, 0), 0.0f);
}

TEST_F(CharacterTest, BoneScalesOutsideTheBonesReadOneAndAreNotStored) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->GetBoneScaleFactorsAsProperty()->Count(), 6);
  for (int pivot : {0, 3, -2}) {
    ExpectVectorNear(Vector(1, 1, 1), SendForVector(character, "GetBoneScale(integer):vector", pivot));
    ValueCell cells[4] = {};
    SetCellInt(&cells[0], pivot);
    SetCellVector(&cells[1], Vector(2, 3, 4));
    Send(character, "SetBoneScale(integer,vector)", cells);
  }
  for (int pivot = 1; pivot <= 2; ++pivot) ExpectVectorNear(Vector(1, 1, 1), character->GetBoneScale(pivot));
  ValueCell cells[4] = {};
  SetCellInt(&cells[0], 2);
  SetCellVector(&cells[1], Vector(2, 3, 4));
  Send(character, "SetBoneScale(integer,vector)", cells);
  ExpectVectorNear(Vector(2, 3, 4), SendForVector(character, "GetBoneScale(integer):vector", 2));
  // A model change sets the factors back to one.
  character->SetModelResByName("/models/arm.model");
  ExpectVectorNear(Vector(1, 1, 1), character->GetBoneScale(2));
}

// Entry b scales bone b: its children's translations and the geometry
// skinned to it.
TEST_F(CharacterTest, ABonesScaleStretchesItsChildrenAndItsSkinnedGeometry) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  character->SetBoneScale(1, Vector(1, 2, 1), false);
  character->SetBoneScale(2, Vector(3, 1, 1), false);
  character->RefreshScalingNow();
  // Bone 2 (a child of bone 1) now sits two units up.
  ExpectVectorNear(Vector(0, 2, 0), character->GetBoneControlledModel(2).position.GetVector());
  const vec<Matrix44>& skinning = character->GetSkinningMatrices(true);
  // A point at height 0.5 on bone 1 lands at 1.0; a point one unit right of
  // bone 2's joint lands three units right of its new place.
  ExpectVectorNear(Vector(0, 1, 0), skinning[1].TransformPoint(Vector(0, 0.5f, 0)));
  ExpectVectorNear(Vector(3, 2, 0), skinning[2].TransformPoint(Vector(1, 1, 0)));
}

TEST_F(CharacterTest, PropertiesClampAndTheFixedBoxSurroundsTheFirstRagdollActor) {
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  character->SetRagdollBlendWeight(1.7f);
  EXPECT_EQ(character->GetRagdollBlendWeight(), 1.0f);
  character->SetRagdollBlendWeight(-0.5f);
  EXPECT_EQ(character->GetRagdollBlendWeight(), 0.0f);
  EXPECT_EQ(character->GetBoundsFixedSize(), 2.5f);
  character->SetBoundsFixedSize(-3.0f);
  EXPECT_EQ(character->GetBoundsFixedSize(), 0.0f);
  character->GetTransform().SetWorldPosition(Vector(5, 0, 0));
  character->UpdateWorldTransform();
  Physics::ArticulatedBody* body = character->GetBody();
  ASSERT_NE(body, nullptr);
  ASSERT_GT(body->GetActorCount(), 0);
  // Move the first actor off its pivot: the box follows the actor.
  Matrix44 moved = body->GetActor(0)->GetWorldMatrix();
  moved.SetTranslation(Vector(6, 1, -2));
  body->GetActor(0)->SetWorldMatrix(moved);
  character->SetBoundsFixedSize(2.0f);
  const AABB& box = character->GetModelBounds();
  ExpectVectorNear(Vector(0, 0, -3), box.min.GetVector());
  ExpectVectorNear(Vector(2, 2, -1), box.max.GetVector());
}

TEST_F(CharacterTest, AnAuxiliarySlotGrowsTheModelListAndOnlySkinnedModelsAreTaken) {
  CharacterModelRecipe rigid;
  rigid.path = "/models/rigid.model";
  rigid.skinned = false;
  ModelRes* model = LoadModel(rigid);
  ASSERT_NE(model, nullptr);
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  character->SetAuxModelResByName(3, "/models/arm.model");
  ASSERT_EQ(character->GetNumModelRes(), 5);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(character->GetModelRes(i), nullptr) << i;
  EXPECT_NE(character->GetModelRes(4), nullptr);
  EXPECT_STREQ(character->GetAuxModelResName(3), "/models/arm.model");
  EXPECT_STREQ(character->GetAuxModelResName(0), "");
  EXPECT_STREQ(character->GetAuxModelResName(11), "");
  EXPECT_EQ(character->GetNumBones(), 2);
  // A model that is not skinned is refused in every slot.
  character->SetAuxModelResByName(0, "/models/rigid.model");
  EXPECT_EQ(character->GetModelRes(1), nullptr);
  character->SetModelResByName("/models/rigid.model");
  EXPECT_STREQ(character->GetModelName(0), "/models/arm.model");
  EXPECT_EQ(character->GetModelRes(0)->IsSkinned(), true);
  const char* const list[2] = {"/models/arm.model", "/models/rigid.model"};
  character->SetModelResList(list, 2);
  ASSERT_EQ(character->GetNumModelRes(), 2);
  EXPECT_NE(character->GetModelRes(0), nullptr);
  EXPECT_EQ(character->GetModelRes(1), nullptr);
}

// A model whose derived data is missing (or did not read) is the missing
// stand-in: the character keeps its name, with no bones.
TEST_F(CharacterTest, AModelThatDidNotReadKeepsItsNameWithoutBones) {
  ModelRes* unread = CastToModelRes(m_textures->Manager().LoadSingleAsset(ModelRes::s_type, "/models/unread.model", true));
  ASSERT_NE(unread, nullptr);
  ASSERT_TRUE(unread->IsMissing());
  ASSERT_FALSE(unread->IsSkinned());
  Character* character = MakeCharacter("/models/unread.model");
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->GetModelRes(0), unread);
  EXPECT_STREQ(character->GetModelName(0), "/models/unread.model");
  EXPECT_EQ(character->GetNumBones(), 0);
  EXPECT_EQ(character->GetAnimatedPose(), nullptr);
  character->UpdateAnimation();
  EXPECT_EQ(character->GetNumBones(), 0);
}

}  // namespace
