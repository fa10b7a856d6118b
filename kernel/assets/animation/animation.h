#pragma once
// The asset of an animation clip ("animation"): timing (frame rate,
// duration, frame count, looping), timed events and the animation data the
// runtime samples (skeletal tracks and morph weights).
//
// Derived body (no derived header; frameRateScale travels in it): f32
// frameRate, f32 duration, i32 notLooping, i32 frameCount, i32
// frameRateScale, u32 event count, per event {u32 event id, f32 time, 64-bit
// value word (the value in its low half)}, u8 hasSkeletalData and the
// compact skeletal data's stream form, u8 hasMorphData and the morph data's
// stream form.
#include <cstdint>

#include "kernel/animation/animdata.h"
#include "kernel/animation/animservices.h"
#include "kernel/assets/asset.h"

// One timed event of a clip.
struct AnimClipEvent {
  uint32_t eventId;
  float time;  // seconds
  uint32_t value;
};

class Animation : public Asset {
public:
  explicit Animation(AssetType* type);
  // The events, then the morph data and the skeletal data.
  ~Animation() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  // The placeholder: one track "missing" of two identity keys, 1 s, 2
  // frames at 1 frame per second.
  bool LoadMissing() override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // False (the clip left empty) when the counts or the data do not read.
  bool ReadDerived(StreamBuffer& stream) override;

  // Appends the events the play position crosses going from t by the
  // signed step d, in event-list order, each as {event id, time, value}.
  // The wrap-around terms apply whether or not the clip loops.
  void CollectEvents(float t, float d, vec<AnimEventRecord>& out) const;

  const AnimClipInfo& GetClipInfo() const { return m_info; }
  // Timing as the writers set it.
  void SetTiming(float frameRate, float duration, int32_t frameCount);
  bool IsLooping() const { return m_notLooping == 0; }
  void SetLooping(bool on) { m_notLooping = on ? 0 : 1; }
  int32_t GetFrameRateScale() const { return m_frameRateScale; }
  void SetFrameRateScale(int32_t scale) { m_frameRateScale = scale; }
  int GetEventCount() const { return m_events.Count(); }
  const AnimClipEvent& GetEvent(int index) const { return m_events[index]; }
  bool AddEvent(uint32_t eventId, float time, uint32_t value);
  SkeletalAnimData* GetSkeletalData() const { return m_skeletalData; }
  MorphAnimData* GetMorphData() const { return m_morphData; }
  // Takes the data (the old one is deleted); its owner must be this clip's
  // timing (GetClipInfo).
  void SetSkeletalData(SkeletalAnimData* data);
  void SetMorphData(MorphAnimData* data);

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  // Crc32 of "3", three animation data format versions and the forced
  // resolution (1 full, 2 half, 3 third; 0 adds nothing).
  static int32_t GetVersion(int forcedResolution);
  // Set before Register: the forced animation resolution, 0 for none.
  static void SetForcedResolution(int resolution) { s_forcedResolution = resolution; }
  // Type "animation": the property "frameRateScale", info file
  // "animationinfo", source "animation", derived data for Editor, PC, X360
  // and PS3.
  static AssetType* Register();
  static void Unregister();

private:
  void ClearData();
  bool ReadEvents(StreamBuffer& stream);

  static int s_forcedResolution;

  SkeletalAnimData* m_skeletalData;
  MorphAnimData* m_morphData;
  int32_t m_frameRateScale;
  AnimClipInfo m_info;
  int32_t m_notLooping;
  vec<AnimClipEvent> m_events;
};

Animation* CastToAnimation(Entity* entity);
