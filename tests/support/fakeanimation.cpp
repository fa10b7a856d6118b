/*
 * Serves clip lookups from a list that AddAnimation fills, and keeps a use count per clip that
 * acquires raise and releases lower. Clip data and events come from the real Animation objects,
 * and bone and channel lookups from the model.
 */
#include "tests/support/fakeanimation.h"

#include "kernel/script/entity/entitytype.h"

// ---------------------------------------------------------------- assets

FakeAnimationAssets::FakeAnimationAssets() : m_previous(SetAnimationAssets(this)) {}

FakeAnimationAssets::~FakeAnimationAssets() {
  // The previous service is put back first, so the clips are deleted when this one is no longer
  // installed.
  SetAnimationAssets(m_previous);
  for (Animation* animation : m_animations) DeleteEntity(animation);
}

Animation* FakeAnimationAssets::AddAnimation(const char* path, int frameCount, float duration) {
  // Without a registered animation type there is nothing to create, and the caller gets null.
  Animation* animation = CastToAnimation(Animation::s_type ? Animation::s_type->CreateAsset(nullptr) : nullptr);
  if (!animation) return nullptr;
  animation->SetName(path);
  animation->SetTiming(30.0f, duration, frameCount);
  animation->SetLoadedFrom(1, 0);
  m_animations.push_back(animation);
  return animation;
}

Animation* FakeAnimationAssets::AcquireAnimation(const char* path, Entity*) {
  // The first clip added at a path wins; a null path matches none.
  for (Animation* animation : m_animations) {
    if (path && std::string(animation->GetAssetName()) == path) {
      ++m_uses[animation];
      return animation;
    }
  }
  return nullptr;
}

// Releasing a clip never acquired leaves its count at -1.
void FakeAnimationAssets::ReleaseAnimation(Animation* animation, Entity*) { --m_uses[animation]; }

int FakeAnimationAssets::GetUseCount(const Animation* animation) const {
  auto it = m_uses.find(animation);
  return it == m_uses.end() ? 0 : it->second;
}

void FakeAnimationAssets::GetEvents(Animation* animation, float a, float b, vec<AnimEventRecord>& out) const {
  ++m_eventQueries;
  animation->CollectEvents(a, b, out);
}

const Skeleton* FakeAnimationAssets::GetSkeleton(ModelRes* model) const { return model ? model->GetSkeleton() : nullptr; }

int FakeAnimationAssets::GetBoneIndex(ModelRes* model, int boneId) const {
  return model ? model->GetBoneForNameId(boneId) : -1;
}

int FakeAnimationAssets::GetMorphChannelIndex(ModelRes* model, int channelId) const {
  return model ? model->FindMorphChannelByKey(channelId) : -1;
}
