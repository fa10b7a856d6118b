/*
 * Plays one clip on a model by turning its tracks into skin matrices for the skinned copies of the
 * meshes. SetAnimation loads the clip, maps its tracks to bones and lists the animator if any
 * track maps; UpdateAnimatedModels then drives the listed ones. Update runs clock, sampling, pose
 * and skinning in that order. Bind and skin matrices share one layout: entry 0 is the identity and
 * bone b sits at b + 1.
 */
#include "kernel/assets/model/modelanimator.h"

#include <cmath>
#include <cstring>

#include "kernel/animation/animdata.h"
#include "kernel/animation/animpose.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/model/modelres.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

vec<ModelAnimator*>& AnimatedModelList() {
  static vec<ModelAnimator*> s_list(ModelAnimator::kMemoryCategory, ALLOCATOR_DEFAULT);
  return s_list;
}

}  // namespace

ModelAnimator::ModelAnimator(ModelRes* model)
    : m_animation(model),
      m_localPoses(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_bindMatrices(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_model(model),
      m_trackBones(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_skinMatrices(kMemoryCategory, ALLOCATOR_DEFAULT) {
  const Skeleton* skeleton = model ? model->GetSkeleton() : nullptr;
  const int bones = skeleton ? skeleton->GetBoneCount() : 0;
  m_localPoses.Resize(bones, PosQuat());
  m_bindMatrices.PushBack(Matrix44::Identity());
  if (skeleton) {
    PooledAnimPose pose(skeleton);
    pose->Reset();
    const PosQuat* model_space = pose->GetModelSpaceTransforms();
    // The inverse of the bone's transform in the reset pose takes a vertex from model space into
    // the bone's space; Update multiplies it with the animated transform.
    for (int b = 0; b < bones; ++b) m_bindMatrices.PushBack(model_space[b].ToMatrix().GetOrthonormalInverse());
  }
  m_skinMatrices.Resize(model ? model->GetNumPivots() : 0, Matrix44::Identity());
}

// The list holds plain pointers, so an animator must leave it before its memory goes.
ModelAnimator::~ModelAnimator() { Leave(); }

void ModelAnimator::Join() {
  if (m_listed) return;
  AnimatedModelList().PushBack(this);
  m_listed = true;
}

void ModelAnimator::Leave() {
  if (!m_listed) return;
  vec<ModelAnimator*>& list = AnimatedModelList();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i] == this) {
      list.Erase(i);
      break;
    }
  m_listed = false;
}

void ModelAnimator::SetAnimation(const char* name) {
  Animation* current = m_animation.Get();
  if (current && name && std::strcmp(current->GetAssetName(), name) == 0) return;
  // Membership belongs to the old clip's track map. If the new clip is missing or maps no track,
  // the animator stays out of the list.
  if (current) Leave();
  m_animation.Load(name ? name : "");
  Animation* clip = m_animation.Get();
  if (!clip) return;
  m_length = clip->GetClipInfo().duration;
  m_speed = 1.0f;
  if (BuildTrackMap()) Join();
}

bool ModelAnimator::BuildTrackMap() {
  Animation* clip = m_animation.Get();
  SkeletalAnimData* data = clip ? clip->GetSkeletalData() : nullptr;
  if (!data) return false;
  const int tracks = data->GetTrackCount();
  m_trackBones.Resize(tracks, static_cast<int16_t>(-1));
  // SampleAll writes one transform per track, so the array is sized by tracks here, no longer by
  // bones.
  m_localPoses.Resize(tracks, PosQuat());
  bool mapped = false;
  for (int t = 0; t < tracks; ++t) {
    m_trackBones[t] = static_cast<int16_t>(m_model->GetBoneForNameId(data->GetTrackId(t)));
    mapped |= m_trackBones[t] != -1;
  }
  return mapped;
}

void ModelAnimator::AdvanceClock(float scaledFrameTime) {
  m_time += m_speed * scaledFrameTime;
  if (m_time > m_length)
    ++m_forwardWraps;
  else if (m_time < 0.0f)
    ++m_backwardWraps;
  // Folds the time into the clip in both directions: with length 2, 2.5 becomes 0.5 and -0.5
  // becomes 1.5, since floor(-0.25) is -1. A zero length gives 0 and avoids the division.
  m_time = m_length > 0.0f ? m_time - std::floor(m_time / m_length) * m_length : 0.0f;
  if (m_forwardWraps > 0)
    m_forwardWraps = 0;
  else if (m_backwardWraps > 0)
    m_backwardWraps = 0;
}

void ModelAnimator::Update(float scaledFrameTime) {
  AdvanceClock(scaledFrameTime);
  Animation* clip = m_animation.Get();
  SkeletalAnimData* data = clip ? clip->GetSkeletalData() : nullptr;
  const Skeleton* skeleton = m_model->GetSkeleton();
  if (!data || !skeleton || m_localPoses.Count() < data->GetTrackCount()) return;
  data->SampleAll(m_time, m_localPoses.Data());
  PooledAnimPose pose(skeleton);
  pose->Reset();
  // Bones that no track maps to keep the transform Reset gave them.
  for (int t = 0; t < m_trackBones.Count(); ++t)
    if (m_trackBones[t] >= 0) pose->SetLocalTransform(m_trackBones[t], m_localPoses[t]);
  // A model streamed out keeps its last skinned copies.
  if (!m_model->IsStreamDataLoaded()) return;
  const PosQuat* model_space = pose->GetModelSpaceTransforms();
  const int bones = skeleton->GetBoneCount();
  if (m_skinMatrices.Count() < bones + 1) m_skinMatrices.Resize(bones + 1, Matrix44::Identity());
  m_skinMatrices[0] = Matrix44::Identity();
  // The inverse bind matrix comes first in the product, so a vertex goes into bone space before
  // the animated transform brings it back to model space.
  for (int b = 0; b < bones; ++b) m_skinMatrices[b + 1] = m_bindMatrices[b + 1] * model_space[b].ToMatrix();
  for (int p = 0; p < m_model->GetNumPivots(); ++p)
    for (int lod = 0; lod < m_model->GetNumLods(); ++lod)
      for (int i = 0; i < m_model->GetNumMeshes(p, lod); ++i) {
        const ModelMesh* mesh = m_model->GetModelMesh(p, lod, i);
        if (mesh && !mesh->hidden && mesh->skinnedCopy && mesh->meshBuffer)
          mesh->skinnedCopy->StartSkinning(m_skinMatrices, mesh->meshBuffer);
      }
}

void UpdateAnimatedModels(float scaledFrameTime) {
  vec<ModelAnimator*>& list = AnimatedModelList();
  for (int i = 0; i < list.Count(); ++i) list[i]->Update(scaledFrameTime);
}

int GetAnimatedModelCount() { return AnimatedModelList().Count(); }
