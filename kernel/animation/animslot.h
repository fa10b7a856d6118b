#pragma once
// Anim slots and blend sources.
//
// An AnimSlot names a clip and the settings everyone who plays it shares
// (loop mode, speed, ease durations); it is found by reference or by name
// anywhere in the scene. An AnimBlendSource is one playing instance of a
// slot's clip under an AnimLayer: its own clock, weight, speed and ease, the
// binding of the clip's tracks to the character's bones and morph channels,
// and the samples of the current evaluation, which the layer accumulates.
// Script bone indices are 1-based (0: none); track and channel indices are
// 0-based.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/posquat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class AnimPose;
class Animation;
class MorphAnimData;
class SkeletalAnimData;

enum AnimLoopMode { ANIM_LOOP = 0, ANIM_ONESHOT = 1 };
enum AnimEaseState { ANIM_EASING_IN = 0, ANIM_EASING_OUT = 1, ANIM_EASE_NORMAL = 2 };

// The play clock of a clip: time wraps into [0, length) and every wrap
// counts a forward or backward pass.
struct AnimClock {
  float time = 0.0f;
  float speed = 0.0f;
  int32_t forwardPasses = 0;
  int32_t backwardPasses = 0;
  float length = 0.0f;

  void Start(float clipLength) {
    time = 0.0f;
    speed = 0.0f;
    forwardPasses = backwardPasses = 0;
    length = clipLength;
  }
  void Clear() { *this = AnimClock(); }
  void Advance(float step);
};

// The ease shared by blend sources and layers: from base toward 1 (in) or
// from range toward 0 (out) over duration seconds along a Bezier ease.
struct AnimEase {
  int32_t state = ANIM_EASE_NORMAL;
  float duration = 0.0f;
  float startTime = 0.0f;
  float base = 1.0f;
  float range = 1.0f;

  void EaseIn(float easeDuration, float weight, float now);
  void EaseOut(float easeDuration, float weight, float now);
  // Updates weight; returns the state that ended (ANIM_EASE_NORMAL when none).
  int Step(float now, float& weight);
};

class AnimSlot : public Node {
public:
  explicit AnimSlot(EntityType* type);
  ~AnimSlot() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AnimSlot)); }

  const char* GetTargetAnimName() const;
  void SetTargetAnimName(const char* name);
  Animation* GetAnimation() const { return m_animation; }
  // The clip's skeletal data, or null.
  SkeletalAnimData* GetSkeletalData() const;

  int GetTrackIndexFromName(const char* boneName) const;
  Vector GetTrackPosAtGivenTime(int track, float time) const;
  Quat GetTrackOrientAtGivenTime(int track, float time) const;
  float GetDuration() const;
  float GetFrameRate() const;

  int32_t m_loopMode = ANIM_LOOP;
  float m_speedFactor = 1.0f;
  float m_easeInDuration = 1.0f;
  float m_easeOutDuration = 1.0f;

  static EntityType* s_type;

private:
  bool SampleTrackAt(int track, float time, PosQuat& out) const;

  Animation* m_animation;
};

AnimSlot* CastToAnimSlot(Entity* entity);

// The working arrays of a layer into which its sources accumulate: per bone
// of the character and per morph channel, the weighted sum, the layer's
// weight where a source reached it, and the sum of the source weights.
struct AnimLayerAccumulators {
  AnimLayerAccumulators();
  vec<PosQuat> bones;
  vec<float> boneWeights;
  vec<float> boneSums;
  vec<float> morphs;
  vec<float> morphWeights;
  vec<float> morphSums;
};

class AnimBlendSource : public Node {
public:
  explicit AnimBlendSource(EntityType* type);
  ~AnimBlendSource() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AnimBlendSource)); }
  void SetParent(Entity* parent) override;
  // Finds the slot by name when needed and applies the source to its
  // character.
  void UpdateWorldBounds() override { Resolve(); }
  void Resolve();

  AnimSlot* GetAnimSlot() const { return static_cast<AnimSlot*>(m_animSlot.Get()); }
  void SetAnimSlot(AnimSlot* slot);
  const char* GetAnimSlotName() const { return m_animSlotName.CStr(); }
  void SetAnimSlotName(const char* name);
  float GetPlayPos() const;
  void SetPlayPos(float value);
  float GetWeight() const { return m_weight; }
  void SetWeight(float weight);
  void Play() { m_playing = 1; }
  void Stop() { m_playing = 0; }
  bool IsPlaying() const { return m_playing != 0; }
  void EaseIn();
  void EaseOut();
  int GetEaseState() const { return m_ease.state; }
  Node* GetCallBackNode() const { return CastToNodeClass(m_callBackNode.Get()); }
  void SetCallBackNode(Entity* entity);

  int GetTrackIndexFromBoneIndex(int bone) const;
  int GetTrackIndexFromChannelIndex(int channel) const;
  // The current sample of a track; (0, 0, 0) and the identity outside the
  // tracks.
  Vector GetTrackPos(int track) const;
  Quat GetTrackOrient(int track) const;
  float GetDuration() const;

  // --- Evaluation (the layer).
  void Bind(Node* character);
  void Unbind();
  void Apply(Node* character);
  void AccumulateBones(AnimLayerAccumulators& layer, float layerWeight, AnimPose& reference, bool additive) const;
  void AccumulateMorphs(AnimLayerAccumulators& layer, float layerWeight) const;

  bool IsBound() const { return m_bound != 0; }
  bool BonesSampled() const { return m_bonesSampled != 0; }
  bool MorphsSampled() const { return m_morphsSampled != 0; }
  const AnimClock& GetClock() const { return m_clock; }
  AnimClock& GetClock() { return m_clock; }

  float m_speedFactor = 1.0f;
  float m_easeInFactor = 1.0f;
  float m_easeOutFactor = 1.0f;

  static EntityType* s_type;
  static uint32_t s_easeInDoneId;
  static uint32_t s_easeOutDoneId;
  static uint32_t s_playDoneId;
  static uint32_t s_playLoopedId;

private:
  // Resolves now, or marks the node pending while the registry defers.
  void RequestResolve();
  void UpdateEase(Node* character);
  void QueueCallback(Node* character, uint32_t messageId);

  AnimEase m_ease;
  EntityRef m_animSlot;
  Str m_animSlotName;
  float m_relativePlayPos;
  float m_weight;
  Animation* m_boundAnimation;
  AnimClock m_clock;
  SkeletalAnimData* m_skeletal;
  vec<int16_t> m_boneMap;
  MorphAnimData* m_morph;
  vec<int16_t> m_channelMap;
  uint8_t m_bound;
  uint8_t m_playing;
  uint8_t m_bonesSampled;
  uint8_t m_morphsSampled;
  EntityRef m_callBackNode;
  vec<PosQuat> m_boneSamples;
  vec<float> m_morphSamples;
};

AnimBlendSource* CastToAnimBlendSource(Entity* entity);

EntityType* RegisterAnimSlotType();
void UnregisterAnimSlotType();
EntityType* RegisterAnimBlendSourceType();
void UnregisterAnimBlendSourceType();
