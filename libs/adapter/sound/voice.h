#pragma once
// One playing sound of the sound system: play parameters, position, the
// state its group and controller push, event handlers and the scheduling
// flags the sound thread shares. Virtual while it has no platform voice,
// real while it has one; Voice_XAudio2 binds it to an XAudio2 source voice.
#include <atomic>
#include <cstdint>

#include "libs/adapter/sound/soundenvironment.h"
#include "libs/adapter/sound/voiceplacement.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class SoundGroupBuffer;
class SoundControllerBuffer;
class EffectSubmix_XAudio2;
class Voice;

// One sound event of a caller's list. Its first value is its position; the
// play parameters' event position scale turns it into a data frame. The
// owners' event records begin with this.
struct SoundEvent {
  float position;
};

// A caller's list of sound events in ascending position (the scene's sound
// controller nodes own theirs); a sound controller polls the events its
// voice's play position has passed.
class SoundEventList {
public:
  virtual ~SoundEventList() {}
  virtual int GetEventCount() const = 0;
  virtual const SoundEvent* GetEvent(int index) const = 0;
  // The name of one of this list's events ("" when it has none).
  virtual const char* GetEventName(const SoundEvent* /*event*/) const { return ""; }
};

struct SoundPlayParams {
  SoundPlayParams();

  float volume;
  float pitch;
  int32_t startOffset;  // ms into the data
  float delay;          // s
  Vector4 position;
  float minDistance;
  float maxDistance;
  float reverbMinDistance;
  float reverbMaxDistance;
  float reverbSendLevel;
  float dopplerFactor;
  bool usesEnvironments;
  bool centreOnly;
  float lfeLevel;
  SoundGroupBuffer* group;
  int priority;
  int64_t startTime;  // event clock us; negative: none
  const SoundEventList* eventList;
  float eventPositionScale;
  int ownerTag;
};

class VoiceEventHandler {
public:
  enum Kind { kAtFrame = 0, kOnStop = 1 };
  VoiceEventHandler(int kind, int framePosition) : m_kind(kind), m_framePosition(framePosition), m_voice(nullptr) {}
  virtual ~VoiceEventHandler();
  virtual void OnEvent() = 0;

  int GetKind() const { return m_kind; }
  int GetFramePosition() const { return m_framePosition; }
  Voice* GetVoice() const { return m_voice; }

private:
  friend class Voice;
  int m_kind;
  int m_framePosition;
  Voice* m_voice;
};

// What a streaming voice plays: the media-stream sinks. The voice reads the
// description of the stream's current track when it is made and tells the
// source which voice plays it (null when the voice goes away).
class VoiceStreamSource {
public:
  struct TrackFormat {
    int length;  // frames
    int sampleRate;
    int channels;
    int flags;  // bit 0 positional (3D), bit 1 looping
  };
  virtual ~VoiceStreamSource() {}
  virtual TrackFormat GetStreamTrackFormat() const = 0;
  virtual void SetStreamVoice(Voice* voice) = 0;
};

class Voice {
public:
  // length, rate and channels of the data; is3D and looping as the data says.
  Voice(int id, int length, int sampleRate, int channels, bool data3D, bool looping, const SoundPlayParams& params);
  // A streaming voice: length, rate, channels and flags from the source's
  // current track. The platform voice hands itself to the source.
  Voice(int id, VoiceStreamSource* source, const SoundPlayParams& params);
  virtual ~Voice();

  virtual void Apply() = 0;
  virtual void Start() = 0;   // sound thread: a scheduled start has come
  virtual bool Create() = 0;  // makes the platform voice; false when that failed
  virtual void Release() = 0;

  void Init(const SoundPlayParams& params);
  void MarkAllDirty();
  // MarkAllDirty, Create, real. False (and not real, stopped) when the
  // platform voice could not be made.
  bool MakeReal();
  void Stop();
  void RequestStop();
  void SetPosition(const Vector4& position);
  void SetGroup(SoundGroupBuffer* group);
  void SetController(SoundControllerBuffer* controller, bool copyFromVoice);
  void ClearControllerLink() { m_controller = nullptr; }
  void AddEventHandler(VoiceEventHandler* handler);
  void RemoveEventHandler(VoiceEventHandler* handler);
  void Update(float dt);

  // Placement (see voiceplacement.h).
  void BuildDistanceCurves();
  void ComputeMatrix3D(float out[8]);
  void ComputeMatrix2D(float* matrix);

  int GetId() const { return m_id; }
  bool IsPlaying() const { return m_playing.load(); }
  bool IsReal() const { return m_real; }
  void SetReal(bool real) { m_real = real; }
  bool Is3D() const { return m_is3D; }
  bool IsLooping() const { return m_looping; }
  bool IsWaiting() const { return m_waiting.load(); }
  bool IsScheduled() const { return m_scheduled.load(); }
  int GetPriority() const { return m_priority; }
  // The played volume through the volume curve.
  float GetBaseVolume() const { return m_baseVolume; }
  int GetOwnerTag() const { return m_ownerTag; }
  float GetMaxDistance() const { return m_maxDistance; }
  const Vector4& GetPosition() const { return m_position; }
  int GetLastPlayPosition() const { return m_lastPlayPosition; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetLength() const { return m_length; }
  int GetChannels() const { return m_channels; }
  int64_t GetStartTime() const { return m_startTime; }
  SoundGroupBuffer* GetGroup() const { return m_group; }
  SoundControllerBuffer* GetController() const { return m_controller; }
  const SoundEventList* GetEventList() const { return m_eventList; }
  float GetEventPositionScale() const { return m_eventPositionScale; }
  VoiceStreamSource* GetStreamSource() const { return m_streamSource; }
  // The stream source is going away.
  void ClearStreamSource() { m_streamSource = nullptr; }

  // Fields the group, the controller and the sound thread push into.
  float groupVolume;
  bool groupPaused;
  float controllerVolume;
  float controllerPitch;
  bool controllerPaused;
  bool windowPaused;
  bool pauseDirty, pitchDirty, volumeDirty, curvesDirty, filterDirty, placementDirty;
  int32_t startOffset;
  bool submitRequest;
  float occlusion;
  std::atomic<bool> m_stopRequested;
  std::atomic<bool> m_stopConfirmed;
  std::atomic<bool> m_waiting;
  std::atomic<bool> m_scheduled;
  std::atomic<bool> m_playing;

protected:
  int m_id;
  int m_length;
  int m_sampleRate;
  int m_channels;
  float m_baseVolume;
  float m_dopplerFactor;
  float m_pitch;
  bool m_is3D;
  bool m_looping;
  bool m_usesEnvironments;
  float m_minDistance, m_maxDistance, m_reverbMinDistance, m_reverbMaxDistance, m_reverbSendLevel;
  bool m_centreOnly;
  float m_lfeLevel;
  int m_ownerTag;
  int m_priority;
  EffectSubmix_XAudio2* m_dryTarget;
  EffectSubmix_XAudio2* m_reverbTarget;
  vec<VoiceEventHandler*> m_handlers;
  int m_currentPlayPosition;
  SoundGroupBuffer* m_group;
  SoundControllerBuffer* m_controller;
  int64_t m_startTime;
  bool m_queued;
  DistanceCurve m_attenuation;
  DistanceCurve m_reverbCurve;
  Vector4 m_position;
  bool m_positionDirty;
  Vector4 m_velocity;
  Vector4 m_previousPosition;
  bool m_resetPrevious;
  bool m_eventsDone;
  int m_lastPlayPosition;
  bool m_real;
  vec<SoundEnvironmentHit> m_environmentHits;
  const SoundEventList* m_eventList;
  float m_eventPositionScale;
  VoiceStreamSource* m_streamSource;
};
