// A skinned model's animator: its clock, the track map and the list of
// animated models, and the skinning of the model's copies through the
// scheduler's jobs while the model's stream data is loaded.
#include "kernel/assets/model/modelanimator.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/animation/animdata.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"
#include "tests/kernel/assets/pivotbookfixture.h"

namespace {

// Plays clips on a small skinned walker and checks the animator's clock, its place in the list of
// animated models and the vertices it skins. Each test builds the model in memory, writes its
// clips as derived files and lets the animator load them by path. UpdateAnimatedModels then
// advances the listed animators, and the skinning runs as scheduler jobs, so the scheduler must be
// started before an update and the jobs finished before a skinned copy is read or deleted. The
// fixture owns the model and the animator.
class ModelAnimatorTest : public PivotBookFixture {
protected:
  void SetUp() override {
    PivotBookFixture::SetUp();
    ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, Texture::Register());
    ASSERT_NE(nullptr, ModelRes::Register());
    ASSERT_NE(nullptr, Animation::Register());
  }
  // Skin jobs are finished first because they work on the model's copies, which go away with the
  // model below. The animator goes before the model it was made for, and the asset types are
  // unregistered once their assets are gone.
  void TearDown() override {
    MeshBuffer::FinishPendingSkinJobs();
    delete animator;
    if (model) DeleteEntity(model);
    Manager().DeleteAllAssets();
    Animation::Unregister();
    ModelRes::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    delete m_gfx;
    Scheduler::GetInstance()->Stop();
    PivotBookFixture::TearDown();
  }
  // Pivots "root" and "Hip" (bone 0, bind position x = 1); one quad skinned
  // fully to the hip.
  void MakeSkinnedModel() {
    model = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, "/models/walker.model"));
    ModelSource source;
    source.skinned = true;
    source.modelName = "/models/walker.model";
    source.pivots.Resize(2);
    const char* names[] = {"root", "Hip"};
    for (int i = 0; i < 2; ++i) {
      source.pivots[i].name = names[i];
      source.pivots[i].id = 100 + i;
      source.pivots[i].parentId = i == 0 ? -1 : 100;
      source.pivots[i].position = Vector4(static_cast<float>(i), 0, 0, 0);
    }
    MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, true, false);
    geometry->AddVertices(4);
    for (int v = 0; v < 4; ++v) {
      // The two low bits of v pick the corner: 0 is (0,0), 1 is (1,0), 2 is (0,1) and 3 is (1,1).
      geometry->SetVertex(v, Vector4(static_cast<float>(v & 1), v & 2 ? 1.0f : 0.0f, 0, 1), Vector4(0, 0, 1, 0), 0, 0);
      // The stored index 1 is the hip's pivot index, not its bone number 0. It matches the skin
      // matrix the last test reads as entry 1.
      geometry->SetBoneIndex(v, 0, 1);
      geometry->SetBoneWeight(v, 0, 1.0f);
      geometry->SetInfluenceCountOf(v, 1);
    }
    const uint16_t list[] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) geometry->SetIndex(i, list[i]);
    ModelSourceMesh mesh;
    mesh.materialName = "skin";
    mesh.geometry = geometry;
    source.pivots[1].meshes.PushBack(mesh);
    ASSERT_TRUE(model->LoadFromSource(source));
    ASSERT_NE(nullptr, model->GetSkeleton());
  }
  // A clip of that length with one constant track at the origin.
  void WriteClip(const char* path, float length, const char* track) {
    Animation* clip = CastToAnimation(Animation::s_type->CreateAsset(nullptr));
    clip->SetName(path);
    // The last argument counts samples with both ends included: 2 seconds at 30 per second give
    // 61, 1 second gives 31.
    clip->SetTiming(30.0f, length, static_cast<int32_t>(length * 30.0f) + 1);
    CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
    AnimTrackConstPose* pose = static_cast<AnimTrackConstPose*>(AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT));
    ASSERT_TRUE(data->AddTrack(track, pose));
    clip->SetSkeletalData(data);
    ASSERT_TRUE(Manager().WriteDerived(clip, PLATFORM_PC));
    DeleteEntity(clip);
  }
  // Returns the raw vertices of the hip quad's skinned copy, vertex count times stride, read
  // between Lock and Unlock. Two calls can be compared as strings to see whether skinning has
  // written the copy.
  std::string CopyBytes() {
    MeshBuffer* copy = model->GetModelMesh(1, 0, 0)->skinnedCopy;
    copy->Lock(HullMeshBuffer::kLockRead);
    const uint8_t* first = copy->GetVertexPointer(0);
    std::string bytes(reinterpret_cast<const char*>(first),
                      static_cast<size_t>(copy->GetVertexCount()) * copy->GetVertexBufferObject()->GetStride());
    copy->Unlock();
    return bytes;
  }

  Gfx* m_gfx = nullptr;
  ModelRes* model = nullptr;
  ModelAnimator* animator = nullptr;
};

TEST_F(ModelAnimatorTest, TheClockWrapsByTheClipLength) {
  MakeSkinnedModel();
  WriteClip("/anims/two.animation", 2.0f, "Hip");
  animator = new ModelAnimator(model);
  animator->SetAnimation("/anims/two.animation");
  ASSERT_NE(nullptr, animator->GetAnimation());
  EXPECT_FLOAT_EQ(2.0f, animator->GetLength());
  struct Case {
    float start, step, expected;
  };
  // With a length of 2, 1.9 + 0.3 = 2.2 wraps to 0.2, 0.1 - 0.3 = -0.2 wraps up to 1.8, and 4.5
  // passes the end twice and leaves 0.5.
  const Case cases[] = {{1.9f, 0.3f, 0.2f}, {0.5f, 0.25f, 0.75f}, {0.1f, -0.3f, 1.8f}, {0.0f, 4.5f, 0.5f}};
  for (const Case& c : cases) {
    animator->SetTime(c.start);
    animator->Update(c.step);
    EXPECT_NEAR(c.expected, animator->GetTime(), 1e-5f) << c.start << " + " << c.step;
  }
}

TEST_F(ModelAnimatorTest, OnlyAClipThatMapsABoneJoinsTheList) {
  MakeSkinnedModel();
  WriteClip("/anims/hip.animation", 1.0f, "Hip");
  WriteClip("/anims/tail.animation", 1.0f, "NoSuchBoneInTheWalker");
  // The list is shared by the process, so the test compares against this starting count instead of
  // assuming zero.
  const int before = GetAnimatedModelCount();
  animator = new ModelAnimator(model);
  animator->SetAnimation("/anims/tail.animation");
  EXPECT_EQ(before, GetAnimatedModelCount()) << "no track names a bone of the model";
  // The unmatched track still has its entry in the map; -1 marks that it drives no bone.
  ASSERT_EQ(1, animator->GetTrackBones().Count());
  EXPECT_EQ(-1, animator->GetTrackBones()[0]);
  animator->SetAnimation("/anims/hip.animation");
  EXPECT_EQ(before + 1, GetAnimatedModelCount());
  EXPECT_EQ(0, animator->GetTrackBones()[0]);
  animator->SetAnimation("/anims/hip.animation");
  EXPECT_EQ(before + 1, GetAnimatedModelCount()) << "the same name again changes nothing";
  animator->SetAnimation("/anims/tail.animation");
  EXPECT_EQ(before, GetAnimatedModelCount()) << "another clip: the animator leaves";
  // Joins the list again, so that the delete below has an entry to remove.
  animator->SetAnimation("/anims/hip.animation");
  delete animator;
  // TearDown deletes the animator too, so the pointer must be null by then.
  animator = nullptr;
  EXPECT_EQ(before, GetAnimatedModelCount()) << "its destructor takes it off the list";
}

TEST_F(ModelAnimatorTest, CopiesAreSkinnedOnlyWhileTheStreamDataIsLoaded) {
  MakeSkinnedModel();
  ASSERT_NE(nullptr, model->GetModelMesh(1, 0, 0)->skinnedCopy);
  WriteClip("/anims/hip.animation", 1.0f, "Hip");
  animator = new ModelAnimator(model);
  animator->SetAnimation("/anims/hip.animation");
  // The clip holds the hip at the origin, one unit left of its bind pose.
  const std::string bind = CopyBytes();
  // The bytes above are taken before the first update, so they hold the bind pose that both
  // comparisons use.
  model->SetStreamDataLoaded(false, false);
  UpdateAnimatedModels(0.1f);
  MeshBuffer::FinishPendingSkinJobs();
  EXPECT_EQ(bind, CopyBytes()) << "streamed out: the last copies stay";
  model->SetStreamDataLoaded(true, false);
  UpdateAnimatedModels(0.1f);
  // Without this wait the bytes could be read while a job is still writing them.
  MeshBuffer::FinishPendingSkinJobs();
  EXPECT_NE(bind, CopyBytes());
  const Matrix44& hip = animator->GetSkinMatrices()[1];
  EXPECT_NEAR(-1.0f, hip.m[12], 1e-5f) << "bind inverse (x - 1) then the clip's origin";
  // The quad's corner (1,1,0) moves by the -1 in m[12] and lands at x = 0.
  const Vector moved = hip.TransformPoint(Vector(1, 1, 0));
  EXPECT_NEAR(0.0f, moved.x, 1e-5f);
}

}  // namespace
