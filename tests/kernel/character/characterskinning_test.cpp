// The character's skinning: the hardware choice, the mesh buffers and
// instances, the once-per-frame passes and software-skinned vertices
// against a reference computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/halffloat.h"
#include "tests/support/characterfixture.h"

namespace {

// The fixture loads the default arm model once per test. Tests that need another shape load their
// own recipe under a separate path, so the arm stays available beside it.
class CharacterSkinningTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
  }
  // Bends the lower arm 90 degrees about z at its joint.
  static void Bend(Character* character) {
    // A quaternion holds the sine and cosine of half the angle: 90 degrees gives 45, and both are
    // sqrt(0.5).
    const float s = std::sqrt(0.5f);
    // Frozen first, so that UpdateAnimation keeps the pose set by hand below and carries it on to
    // the skinning matrices.
    character->SetFreeze(true);
    // The animated pose counts bones from 0 and the skinning matrices count pivots with the root
    // at 0, so index 1 here is the bone found at bones[2] in the reference test.
    character->GetAnimatedPose()->SetLocalTransform(1, PosQuat(Vector4(0, 1, 0, 0), Quat(0, 0, s, s)));
    character->UpdateAnimation();
  }
};

TEST_F(CharacterSkinningTest, SeventyBonesSkinInHardwareSeventyOneInSoftware) {
  // 70 and 71 sit on either side of the hardware limit. The last row has only 2 bones but the
  // device switch off, which alone is enough to force software.
  const struct {
    int bones;
    bool device;
    bool hardware;
  } cases[] = {{70, true, true}, {71, true, false}, {1, true, true}, {2, false, false}};
  for (const auto& c : cases) {
    CharacterModelRecipe recipe;
    // The bone count goes into the path, so every case loads a model of its own.
    recipe.path = "/models/chain" + std::to_string(c.bones) + ".model";
    recipe.bones = c.bones;
    recipe.collision = false;
    ASSERT_NE(LoadModel(recipe), nullptr) << c.bones;
    // Switched before the character exists, so that its buffers and its instances are both built
    // under this case's setting.
    Gfx::GetInstance()->SetHardwareSkinning(c.device);
    Character* character = MakeCharacter(recipe.path.c_str(), 0);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->GetMaxSkinBoneCount(), c.bones);
    EXPECT_EQ(character->GetHardwareSkinning(), c.hardware) << c.bones;
    RenderInstanceSet* set = character->GetRenderInstances();
    ASSERT_NE(set, nullptr);
    const int kind = set->GetInstance(0)->kind;
    EXPECT_EQ(kind, c.hardware ? RENDERINSTANCE_SKINNED_HW : RENDERINSTANCE_SKINNED) << c.bones;
    // Software skinning writes into copies the character owns.
    for (const Character::CharacterMeshEntry& entry : character->GetMeshBuffers()) EXPECT_EQ(entry.owned, !c.hardware);
    if (c.hardware) {
      EXPECT_EQ(static_cast<SkinnedRIHW*>(set->GetInstance(0))->boneCount, c.bones);
    }
  }
  // Gfx is a shared instance, so the switch goes back on for the tests that run after this one.
  Gfx::GetInstance()->SetHardwareSkinning(true);
}

TEST_F(CharacterSkinningTest, AMeshWithoutAColourBufferStillTakesItsBufferEntry) {
  CharacterModelRecipe recipe;
  recipe.path = "/models/bare.model";
  recipe.bareMeshFirst = true;
  ModelRes* model = LoadModel(recipe);
  ASSERT_NE(model, nullptr);
  Gfx::GetInstance()->SetHardwareSkinning(false);
  Character* character = MakeCharacter("/models/bare.model");
  ASSERT_NE(character, nullptr);
  // Three buffer entries but two instances: the bare mesh 0 is not drawn yet holds entry 0.
  // Instance i therefore uses entry i + 1, and pairing them by instance number would draw with the
  // wrong buffer.
  ASSERT_EQ(character->GetMeshBuffers().Count(), 3);
  RenderInstanceSet* set = character->GetRenderInstances();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->GetInstanceCount(), 2);
  // The first drawn mesh (model mesh 1) takes buffer entry 1, the next entry 2.
  EXPECT_EQ(set->GetInstance(0)->mesh, character->GetMeshBuffers()[1].buffer);
  EXPECT_EQ(set->GetInstance(1)->mesh, character->GetMeshBuffers()[2].buffer);
  // The mesh that is skinned from must shift along with the buffer: instance 0 reads model mesh 1,
  // not the bare mesh 0.
  EXPECT_EQ(static_cast<SkinnedRI*>(set->GetInstance(0))->sourceMesh, model->GetMesh(0, 0, 1));
  EXPECT_EQ(static_cast<MeshRI*>(set->GetInstance(1))->GetMeshIndex(), 2);
  Gfx::GetInstance()->SetHardwareSkinning(true);
}

TEST_F(CharacterSkinningTest, ShadowBuffersAndInstancesOnlyInStencilMode) {
  CharacterModelRecipe recipe;
  recipe.path = "/models/shadowed.model";
  recipe.shadows = true;
  ModelRes* model = LoadModel(recipe);
  ASSERT_NE(model, nullptr);
  // Without shadow volumes in the model, the two cases that expect no shadows would pass for the
  // wrong reason.
  ASSERT_GT(model->GetNumShadowVolumes(), 0);
  Gfx::GetInstance()->SetHardwareSkinning(false);
  const struct {
    int mode;
    bool shadows;
  } cases[] = {{Character::SHADOWMODE_STENCIL, true}, {Character::SHADOWMODE_SHADOWMAPS, false},
               {Character::SHADOWMODE_NONE, false}};
  for (const auto& c : cases) {
    // The mode is static and shared by all characters, so it is set before each case makes a new
    // character from the same model.
    Character::SetShadowMode(c.mode);
    Character* character = MakeCharacter("/models/shadowed.model");
    ASSERT_NE(character, nullptr);
    RenderInstanceSet* set = character->GetRenderInstances();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(character->GetShadowMeshBuffers().Count() > 0, c.shadows) << c.mode;
    EXPECT_EQ(set->GetShadowCount() > 0, c.shadows) << c.mode;
    if (c.shadows) {
      // The shadow mesh is skinned in software too, and so needs a buffer the character owns, as
      // the drawn meshes do.
      EXPECT_EQ(set->GetShadowInstance(0)->kind, RENDERINSTANCE_SKINNED);
      EXPECT_TRUE(character->GetShadowMeshBuffers()[0].owned);
    }
  }
  Gfx::GetInstance()->SetHardwareSkinning(true);
}

TEST_F(CharacterSkinningTest, TheSkinningPassRunsOncePerFrameAndSkipsDisabledCharacters) {
  Gfx::GetInstance()->SetHardwareSkinning(false);
  Character* first = MakeCharacter("/models/arm.model");
  ASSERT_NE(first, nullptr);
  // The frame counter is moved by hand, so the test decides when the pass sees a new frame.
  SetGameFrameCounter(5);
  Character::SkinAllCharacters();
  EXPECT_EQ(first->GetLastSkinnedFrame(), 5);
  // The pass only queues its work: both jobs stay pending until UpdateAllCharacterBounds below
  // brings the count to 0.
  EXPECT_EQ(MeshBuffer::GetPendingSkinJobCount(), 2);
  // A second call in the same frame does nothing, whoever makes it.
  Character* second = MakeCharacter("/models/arm.model");
  ASSERT_NE(second, nullptr);
  Character::SkinAllCharacters();
  // -1 marks a character that has never been skinned. The second one came after frame 5's pass had
  // run and has to wait for a later frame.
  EXPECT_EQ(second->GetLastSkinnedFrame(), -1);
  Character::UpdateAllCharacterBounds();
  EXPECT_EQ(MeshBuffer::GetPendingSkinJobCount(), 0);
  // Next frame: a disabled and an invisible character are left behind.
  second->SetEnabled(false);
  SetGameFrameCounter(6);
  Character::SkinAllCharacters();
  Character::UpdateAllCharacterBounds();
  EXPECT_EQ(first->GetLastSkinnedFrame(), 6);
  EXPECT_EQ(second->GetLastSkinnedFrame(), -1);
  second->SetEnabled(true);
  second->SetVisibleFlag(false);
  SetGameFrameCounter(7);
  Character::SkinAllCharacters();
  Character::UpdateAllCharacterBounds();
  EXPECT_EQ(second->GetLastSkinnedFrame(), -1);
  second->SetVisibleFlag(true);
  SetGameFrameCounter(8);
  Character::SkinAllCharacters();
  Character::UpdateAllCharacterBounds();
  EXPECT_EQ(second->GetLastSkinnedFrame(), 8);
  // The first character was skinned in frames 5, 6, 7 and 8, the second in frame 8 only. The
  // repeated call in frame 5 adds nothing.
  EXPECT_EQ(first->GetSkinnedFrameCount(), 4);
  EXPECT_EQ(second->GetSkinnedFrameCount(), 1);
  Gfx::GetInstance()->SetHardwareSkinning(true);
}

// Each skinned vertex is the sum over its bones of weight x (position x
// skinning matrix of the bone's pivot), computed here from the model's own
// vertex bytes.
TEST_F(CharacterSkinningTest, SoftwareSkinnedVerticesMatchAReferenceComputation) {
  Gfx::GetInstance()->SetHardwareSkinning(false);
  Character* character = MakeCharacter("/models/arm.model");
  ASSERT_NE(character, nullptr);
  // With the joint bent, a plain copy of the source vertices cannot pass for skinned ones.
  Bend(character);
  SetGameFrameCounter(9);
  Character::SkinAllCharacters();
  // This completes the queued skinning jobs, so it has to come before the target buffers are
  // locked and read.
  Character::UpdateAllCharacterBounds();
  const vec<Matrix44>& bones = character->GetSkinningMatrices(false);
  RenderInstanceSet* set = character->GetRenderInstances();
  ASSERT_NE(set, nullptr);
  int checked = 0;
  for (int i = 0; i < set->GetInstanceCount(); ++i) {
    SkinnedRI* instance = static_cast<SkinnedRI*>(set->GetInstance(i));
    ASSERT_EQ(instance->kind, RENDERINSTANCE_SKINNED);
    VertexBuffer* source = instance->sourceMesh->GetVertexBufferObject();
    VertexBuffer* target = instance->mesh->GetVertexBufferObject();
    const uint8_t* in = static_cast<const uint8_t*>(source->Lock(GFX_LOCK_READ, 0, 0));
    const uint8_t* out = static_cast<const uint8_t*>(target->Lock(GFX_LOCK_READ, 0, 0));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // The byte offsets below rest on this layout: position at 0, packed bone indices at 44 and
    // four half-float weights from 48, which end at 56.
    ASSERT_EQ(source->GetStride(), 56);
    for (int v = 0; v < source->GetVertexCount(); ++v) {
      const uint8_t* vertex = in + 56 * v;
      float p[3];
      std::memcpy(p, vertex, 12);
      uint32_t packed;
      std::memcpy(&packed, vertex + 44, 4);
      // Weight k belongs to the index byte at shifts[k], the red, green, blue, alpha order of a
      // D3DCOLOR. With packed 0x00020100, weight 0 goes to pivot 2, weight 1 to pivot 1 and weight
      // 2 to pivot 0.
      const int shifts[4] = {16, 8, 0, 24};
      Vector expected(0, 0, 0);
      for (int k = 0; k < 4; ++k) {
        uint16_t half;
        std::memcpy(&half, vertex + 48 + 2 * k, 2);
        const float w = HalfToFloat(half);
        // A slot without weight adds nothing, and skipping it keeps its index byte from being used
        // to look up a matrix.
        if (w <= 0.0f) continue;
        const Vector moved = bones[(packed >> shifts[k]) & 0xFF].TransformPoint(Vector(p[0], p[1], p[2]));
        expected = expected + moved * w;
      }
      float actual[3];
      // Steps by the target's own stride, since the 56 was checked for the source only.
      std::memcpy(actual, out + target->GetStride() * v, 12);
      EXPECT_NEAR(actual[0], expected.x, 1e-3f) << v;
      EXPECT_NEAR(actual[1], expected.y, 1e-3f) << v;
      EXPECT_NEAR(actual[2], expected.z, 1e-3f) << v;
      ++checked;
    }
    target->Unlock();
    source->Unlock();
  }
  // Proves that the loops really compared vertices; an empty set would otherwise pass unnoticed.
  EXPECT_EQ(checked, 16);
  // The bent tip: the top of the lower box went from y 2 to x 1 at y 1.
  const Vector tip = bones[2].TransformPoint(Vector(0, 2, 0));
  // The joint is at (0, 1, 0). The tip's offset from it, (0, 1, 0), turns into (1, 0, 0), and
  // adding the joint back gives (1, 1, 0).
  EXPECT_NEAR(tip.x, 1.0f, 1e-4f);
  EXPECT_NEAR(tip.y, 1.0f, 1e-4f);
  Gfx::GetInstance()->SetHardwareSkinning(true);
}

}  // namespace
