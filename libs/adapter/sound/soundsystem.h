#pragma once
// The platform sound service: every playing voice under an integer id, the
// listeners, the groups and controllers, the effect processors, the sound
// environments and the queue of scheduled starts. SoundSystem_XAudio2
// implements it and runs the sound thread; everything here runs on the main
// thread but ProcessTimedStarts, which the sound thread runs.
#include <atomic>
#include <cstdint>

#include "libs/adapter/sound/soundenvironment.h"
#include "libs/adapter/sound/voice.h"
#include "libs/multithreading/locklessutils.h"
#include "libs/multithreading/waitable.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class EffectSubmix_XAudio2;
class SoundEffectProcessor;
class SoundGroupBuffer;
class SoundControllerBuffer;
class SoundData_XAudio2;

struct SoundSystemSettings {
  int prioritisedVoiceLimit = 1024;
  int softRealVoiceLimit = 96;
  int hardRealVoiceLimit = 128;
  const char* driverName = nullptr;
  int spare = 0;
  bool soundOff = false;
};

struct SoundListener {
  Vector4 position;
  Quat orientation;
  Vector4 panPosition;
  Vector4 velocity;
  Vector4 previousPosition;
  void Reset();
};

struct TimedStart {
  Voice* voice;
  int64_t startTime;
};

const int kTimedStartQueueSize = 512;

class SoundSystem {
public:
  SoundSystem();
  virtual ~SoundSystem();

  virtual void Update(float realDt, float scaledDt);
  virtual void OnStopped() {}
  virtual int GetPendingReleaseCount() { return 0; }
  virtual bool IsSurround() = 0;
  virtual int GetSpeakerMode() = 0;
  virtual int GetOutputChannelCount() = 0;
  virtual float GetOutputLevel(int channel) = 0;
  virtual void GetOutputLevels(float rms[6], float peak[6]) = 0;
  virtual void GetName(Str& out) { out = ""; }
  virtual void SetUnused(int) {}
  virtual void GetDriverName(Str& out) = 0;
  virtual float GetRollOffScale() = 0;
  virtual void SetRollOffScale(float scale) = 0;
  virtual void SetLfeDownMixLevel(float level) = 0;
  virtual bool Init() = 0;
  virtual void Shutdown() = 0;
  // The flush handshake needs the sound thread; without it the caller drains.
  virtual bool IsSoundThreadRunning() { return false; }
  // Blocks until the sound thread answered the flush request.
  virtual void WaitForFlush() { m_flushDone.Wait(-1); }

  static SoundSystem* Get() { return s_instance; }

  bool Start(const SoundSystemSettings& settings);
  void Stop();
  bool IsStarted() const { return m_started; }

  int PlaySound(SoundData_XAudio2* data, const SoundPlayParams& params);
  // A streaming voice fed by source: priority 0, made real at once and
  // counted as real without a limit check. 0 when no platform voice could
  // be made (the voice then ends stopped).
  int PlayStream(VoiceStreamSource* source, const SoundPlayParams& params);
  void StopVoice(int id);
  bool IsPlaying(int id);
  void StopAll();
  void StopAllAndFlush();
  void SetWindowPaused(bool paused);
  Voice* GetVoice(int id);
  int GetVoiceOwnerTag(int id);
  float GetPlayPosition(int id);
  int GetVoicePriority(int id);
  SoundControllerBuffer* GetVoiceController(int id);
  void SetVoicePosition(int id, const Vector4& position);
  void AttachController(int id, SoundControllerBuffer* controller, bool copyFromVoice);
  void ResetScene();

  void SetListenerCount(int count);
  // Ignored for an index outside the listeners.
  void SetListener(int index, const Vector4& position, const Quat& orientation, const Vector4& panPosition);
  int GetListenerCount() const { return m_listeners.Count(); }
  const SoundListener& GetListener(int index) const { return m_listeners[index]; }
  bool IsInaudible(const Vector4& point, float distance) const;

  void SetMasterAttenuation(float dB);
  void SetMovieAttenuation(float dB);
  float GetMasterGain() const { return m_masterGain; }
  float GetMovieGain() const { return m_movieGain * m_masterGain; }

  // Sound thread: advances the event clock by delta us and starts the
  // scheduled voices whose time has come.
  void ProcessTimedStarts(int32_t delta);
  // Main thread: queues a scheduled start. When the ring is full the voice
  // starts at once instead (never overwriting a pending entry).
  void ScheduleStart(Voice* voice, int64_t startTime);
  int64_t GetEventClock() const { return m_eventClock.load(); }
  uint32_t GetTimedStartPendingCount() const { return m_timedStarts.GetPendingCount(); }
  float GetTimeScale() const { return m_timeScale.load(); }

  void UpdateVoices(float dt, bool withUpdate);
  void RebuildEffectGraph();
  void RegisterEffectProcessor(SoundEffectProcessor* processor);
  void UnregisterEffectProcessor(SoundEffectProcessor* processor);
  void DetachEffectProcessorFromGroups(SoundEffectProcessor* processor);
  void AddRootGroup(SoundGroupBuffer* group);
  void RemoveGroup(SoundGroupBuffer* group);
  void MoveGroupToRoots(SoundGroupBuffer* group);
  void RemoveRootGroup(SoundGroupBuffer* group);
  void RegisterController(SoundControllerBuffer* controller);
  void UnregisterController(SoundControllerBuffer* controller);
  void RegisterSoundData(SoundData_XAudio2* data);
  void UnregisterSoundData(SoundData_XAudio2* data);

  EffectSubmix_XAudio2* GetMasterStage() const { return m_masterStage; }
  SoundEnvironmentManager& GetEnvironmentManager() { return m_environments; }
  const vec<SoundEnvironmentHit>& GetEnvironmentHits() const { return m_environmentHits; }
  bool IsEnvironmentChanged() const { return m_environmentChanged; }
  // The environment effects are mixed again at the next update.
  void ForceEnvironmentRemix() { m_environmentForce = true; }
  MultiListenerSettings& GetMultiListenerSettings() { return m_multiListener; }
  bool IsLinearDistanceAttenuation() const { return m_linearDistanceAttenuation; }
  void SetLinearDistanceAttenuation(bool linear) { m_linearDistanceAttenuation = linear; }
  int GetPrioritisedVoiceCount() const { return m_prioritisedCount; }
  int GetRealVoiceCount() const { return m_realCount; }
  int GetVoiceCount() const { return m_voices.GetCount(); }
  const SoundSystemSettings& GetSettings() const { return m_settings; }
  int GetRootGroupCount() const { return m_rootCount; }
  void SetGroupListChanged() { m_groupListChanged = true; }
  void SetListenerSetByScript(bool set) { m_listenerSetByScript = set; }
  bool IsListenerSetByScript() const { return m_listenerSetByScript; }

  // Called by Start after Init (the movie player's sound device).
  static void SetMovieSoundHook(void (*hook)());
  // Called by StopAll: stops the media-stream players (the media-stream
  // manager sets it while it exists).
  static void SetMediaStreamStopHook(void (*hook)());

protected:
  bool StealPrioritisedVoice(int priority);
  bool StealRealVoice(int priority);
  void DeleteVoice(AssocMap<int, Voice*>::Node* node);
  virtual Voice* CreateVoice(int id, SoundData_XAudio2* data, const SoundPlayParams& params) = 0;
  virtual Voice* CreateStreamVoice(int id, VoiceStreamSource* source, const SoundPlayParams& params) = 0;

  static SoundSystem* s_instance;

  EffectSubmix_XAudio2* m_masterStage;
  SoundSystemSettings m_settings;
  bool m_linearDistanceAttenuation;
  bool m_started;
  std::atomic<int64_t> m_eventClock;
  std::atomic<float> m_timeScale;
  int m_nextVoiceId;
  AssocMap<int, Voice*> m_voices;
  int m_prioritisedCount;
  int m_realCount;
  vec<SoundData_XAudio2*> m_soundData;
  vec<SoundListener> m_listeners;
  vec<SoundEnvironmentHit> m_environmentHits;
  bool m_environmentChanged;
  bool m_environmentRereadRequest;
  bool m_environmentForce;
  bool m_listenerSetByScript;
  MultiListenerSettings m_multiListener;
  float m_masterGain;
  float m_movieGain;
  vec<SoundGroupBuffer*> m_groups;
  int m_rootCount;
  bool m_groupListChanged;
  vec<SoundControllerBuffer*> m_controllers;
  vec<SoundEffectProcessor*> m_processors;
  LocklessQueue<TimedStart> m_timedStarts;
  std::atomic<bool> m_flushRequest;
  SyncEvent m_flushDone;
  SoundEnvironmentManager m_environments;
};
