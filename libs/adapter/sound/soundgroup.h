#pragma once
// Sound groups (a tree with volume ramps, pause, stop, music flag and an
// effect processor) and sound controllers (drive one voice: volume curves,
// pitch, position, pause, restart; and repeating playback at a fixed
// interval). Both push their state into voices, which apply it in their
// next update. Main thread only.
#include <cstdint>

#include "libs/adapter/sound/voice.h"
#include "libs/toolbox/vec.h"

class SoundEffectProcessor;
class EffectSubmix_XAudio2;
class SoundData_XAudio2;

class SoundGroupBuffer {
public:
  SoundGroupBuffer();
  ~SoundGroupBuffer();

  void SetVolume(float target, float time);
  void SetPaused(bool paused);
  void Stop() { m_stopRequest = true; }
  void SetParent(SoundGroupBuffer* parent);
  void SetEffectProcessor(SoundEffectProcessor* processor);
  void AddVoice(Voice* voice);
  void RemoveVoice(Voice* voice);
  bool IsMusic() const;
  void SetMusic(bool music) { m_music = music; }
  EffectSubmix_XAudio2* FindEffectSubmix(bool skipReverb) const;
  void Update(float dt);

  SoundGroupBuffer* GetParent() const { return m_parent; }
  const vec<SoundGroupBuffer*>& GetChildren() const { return m_children; }
  SoundEffectProcessor* GetEffectProcessor() const { return m_processor; }
  void ClearEffectProcessor() { m_processor = nullptr; }
  float GetCurrentVolume() const { return m_currentVolume; }
  float GetTargetVolume() const { return m_targetVolume; }
  // A volume ramp is running until the current volume reaches the target.
  bool IsRampRunning() const { return m_rampRate != 0.0f; }
  bool GetMusicFlag() const { return m_music; }
  float GetParentVolume() const { return m_parentVolume; }
  bool IsPaused() const { return m_paused; }
  bool IsParentPaused() const { return m_parentPaused; }
  bool IsStopSeen() const { return m_stopSeen; }

private:
  SoundGroupBuffer* m_parent;
  vec<Voice*> m_voices;
  vec<SoundGroupBuffer*> m_children;
  SoundEffectProcessor* m_processor;
  float m_targetVolume;
  float m_currentVolume;
  float m_rampRate;
  bool m_stopRequest;
  bool m_stopSeen;
  bool m_paused;
  bool m_pauseDirty;
  bool m_music;
  float m_parentVolume;
  bool m_volumeDirty;
  bool m_parentPaused;
};

class SoundControllerBuffer : public VoiceEventHandler {
public:
  typedef void (*PlayCallback)(int voiceId, void* user);

  SoundControllerBuffer();
  ~SoundControllerBuffer() override;

  void SetVolume(float target, float time);
  void SetPitch(float target, float time);
  void SetCurveType(int type);
  void SetPosition(const Vector4& position);
  void SetPaused(bool paused);
  void Restart(int32_t startOffsetMs);
  void Stop() { m_stopRequest = true; }
  void Attach(Voice* voice, bool copyFromVoice);
  void Detach();
  // False (with a warning) for an interval that is not positive.
  bool PlayRepeating(SoundData_XAudio2* data, const SoundPlayParams& params, float intervalSeconds);
  void StopRepeating();
  // The group is going away: a repetition into it ends (its voices stop
  // with the group).
  void ForgetGroup(const SoundGroupBuffer* group);
  void SetPlayCallback(PlayCallback callback, void* user) { m_playCallback = callback; m_user = user; }
  bool IsPlaying() const;
  int GetVoiceOwnerTag() const;
  int GetVoiceId() const;
  void OnEvent() override { m_voiceEnded = true; }
  void Update(float dt);
  // The events of the voice's event list that its play position passed
  // since the last poll: the first call of a frame moves the poll window to
  // the voice's last play position and answers the first passed event, the
  // next calls answer the following ones; null ends. One frame's calls walk
  // the list at most once around (a looping voice wraps).
  const SoundEvent* GetFirstPassedEvent();
  const SoundEvent* GetNextPassedEvent();

  Voice* GetVoice() const { return m_voice; }
  float GetCurrentVolume() const { return m_currentVolume; }
  float GetTargetVolume() const { return m_targetVolume; }
  float GetCurrentPitch() const { return m_currentPitch; }
  float GetTargetPitch() const { return m_targetPitch; }
  // A volume or pitch ramp runs until its current value reaches the target.
  bool IsRampRunning() const { return m_volumeRate != 0.0f || m_pitchRate != 0.0f; }
  const Vector4& GetPosition() const { return m_position; }
  bool IsPaused() const { return m_pause; }
  int GetCurveType() const { return m_curveType; }
  // Raised in the frame in which a later voice of the repetition began.
  bool IsNewRepeatingVoiceStarted() const { return m_newRepeatingVoiceStarted; }
  void ClearVoiceEnded() { m_voiceEnded = false; }
  const vec<int>& GetRepeatingVoiceIds() const { return m_repeatingIds; }
  bool IsRepeating() const { return m_repeatingData != nullptr; }
  const SoundData_XAudio2* GetRepeatingData() const { return m_repeatingData; }
  bool HasVoiceEnded() const { return m_voiceEnded; }
  // Voice side of attach and detach.
  void SetVoiceLink(Voice* voice) { m_voice = voice; }

private:
  static bool Ramp(float& current, float target, float& rate, float dt);

  Voice* m_voice;
  vec<int> m_repeatingIds;
  SoundPlayParams m_repeatingParams;
  SoundData_XAudio2* m_repeatingData;
  int64_t m_interval;
  int64_t m_nextPlayTime;
  bool m_newRepeatingVoiceStarted;
  int m_newestIndex;
  int m_eventIndex;        // next event of the list to test
  int m_stopIndex;         // the walk ends when the event index comes back here
  int m_previousPosition;  // the poll window [previous, current) in frames
  int m_currentPosition;
  float m_targetVolume, m_currentVolume, m_volumeRate;
  bool m_volumeDirty;
  int m_curveType;
  float m_targetPitch, m_currentPitch, m_pitchRate;
  bool m_pitchDirty;
  Vector4 m_position;
  bool m_positionDirty;
  int32_t m_startOffset;
  bool m_restartRequest;
  bool m_stopRequest;
  bool m_pause;
  bool m_pauseDirty;
  bool m_voiceEnded;
  PlayCallback m_playCallback;
  void* m_user;
};
