#pragma once
// A recording stand-in for what the animation runtime asks of the assets:
// clip assets (the real "animation" kind, which needs the asset type and an
// asset manager) made in memory and found by their path, with their users
// and event queries counted; the skeletons, bones and morph channels are
// the model resources' own. It installs itself while alive.
#include <map>
#include <vector>

#include "kernel/animation/animservices.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/model/modelres.h"

class FakeAnimationAssets : public AnimationAssets {
public:
  FakeAnimationAssets();
  ~FakeAnimationAssets() override;

  // A clip asset at path, loaded, found by later acquires (frame count and
  // duration as given, frame rate 30); deleted with the service.
  Animation* AddAnimation(const char* path, int frameCount, float duration);

  Animation* AcquireAnimation(const char* path, Entity* owner) override;
  void ReleaseAnimation(Animation* animation, Entity* owner) override;
  const char* GetAnimationName(Animation* animation) const override { return animation->GetAssetName(); }
  const AnimClipInfo& GetClipInfo(Animation* animation) const override { return animation->GetClipInfo(); }
  SkeletalAnimData* GetSkeletalData(Animation* animation) const override { return animation->GetSkeletalData(); }
  MorphAnimData* GetMorphData(Animation* animation) const override { return animation->GetMorphData(); }
  // The clip asset's own collection, counted.
  void GetEvents(Animation* animation, float start, float step, vec<AnimEventRecord>& out) const override;
  const Skeleton* GetSkeleton(ModelRes* model) const override;
  int GetBoneIndex(ModelRes* model, int boneId) const override;
  int GetMorphChannelIndex(ModelRes* model, int channelId) const override;

  // Users of each clip (acquires minus releases).
  int GetUseCount(const Animation* animation) const;
  mutable int m_eventQueries = 0;

private:
  std::vector<Animation*> m_animations;
  std::map<const Animation*, int> m_uses;
  AnimationAssets* m_previous;
};
