#pragma once
// The default animation of a skinned model that is not articulated: every
// frame the animator samples its clip, turns the pose into skin matrices and
// skins the model's enabled meshes into their skinned copies, so every node
// showing the model sees the same animated meshes. Animators that map a
// track to a bone of the model are listed in the process-wide animated-model
// list (main thread only), which UpdateAnimatedModels walks once per frame.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/posquat.h"
#include "libs/toolbox/vec.h"

class Animation;
class ModelRes;

class ModelAnimator {
public:
  static constexpr int kMemoryCategory = 70;

  explicit ModelAnimator(ModelRes* model);
  ~ModelAnimator();
  ModelAnimator(const ModelAnimator&) = delete;
  ModelAnimator& operator=(const ModelAnimator&) = delete;

  // Nothing when the clip of that name is set already; an empty name sets
  // none. The animator joins the list when a track maps to a bone.
  void SetAnimation(const char* name);
  // One entry per track: the model's bone of the track's bone name, or -1;
  // true when any track maps (false without skeletal data).
  bool BuildTrackMap();
  // Advances the clock by the scaled frame time, samples the clip and, while
  // the model's stream data is loaded, skins the meshes that have a copy.
  void Update(float scaledFrameTime);

  Animation* GetAnimation() const { return m_animation.Get(); }
  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }
  float GetSpeed() const { return m_speed; }
  float GetLength() const { return m_length; }
  const vec<int16_t>& GetTrackBones() const { return m_trackBones; }
  const vec<Matrix44>& GetSkinMatrices() const { return m_skinMatrices; }
  const vec<Matrix44>& GetBindMatrices() const { return m_bindMatrices; }

private:
  void AdvanceClock(float scaledFrameTime);
  void Join();
  void Leave();

  AssetRef<Animation> m_animation;
  vec<PosQuat> m_localPoses;
  vec<Matrix44> m_bindMatrices;
  float m_time = 0.0f;
  float m_speed = 1.0f;
  int32_t m_forwardWraps = 0;
  int32_t m_backwardWraps = 0;
  float m_length = 0.0f;
  ModelRes* m_model;
  vec<int16_t> m_trackBones;
  vec<Matrix44> m_skinMatrices;
  bool m_listed = false;
};

// Every listed animator's Update, in list order.
void UpdateAnimatedModels(float scaledFrameTime);
int GetAnimatedModelCount();
