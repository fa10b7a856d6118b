#pragma once
// The sound system over our XAudio2 layer: the engine, the master stage, the
// sound thread "XAudio2 sub frame" that follows the mixer's passes (it
// destroys released source voices and starts scheduled voices), the pool of
// reusable source voices and the output queries.
#include <atomic>

#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/voice_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "platform/xaudio2/xaudio2.h"

struct ReleasedVoice {
  IXAudio2SourceVoice* voice;
  XAudio2VoiceCallback* callback;
};

struct PooledVoice {
  IXAudio2SourceVoice* voice;
  XAudio2VoiceCallback* callback;
  int submitted;
};

class SoundSystem_XAudio2;

class XAudio2EngineCallback : public IXAudio2EngineCallback {
public:
  explicit XAudio2EngineCallback(SoundSystem_XAudio2* system) : m_system(system) {}
  void OnProcessingPassStart() override {}
  void OnProcessingPassEnd() override;
  void OnCriticalError(HRESULT) override {}

private:
  SoundSystem_XAudio2* m_system;
};

// Called when the engine cannot be made; the engine shell installs one that
// shows the message box and ends the process. Without one Init fails.
typedef void (*SoundFatalHook)();
void SetSoundFatalHook(SoundFatalHook hook);

class SoundSystem_XAudio2 : public SoundSystem {
public:
  SoundSystem_XAudio2();
  ~SoundSystem_XAudio2() override;

  void Update(float realDt, float scaledDt) override;
  int GetPendingReleaseCount() override;
  bool IsSurround() override;
  int GetSpeakerMode() override;
  int GetOutputChannelCount() override;
  float GetOutputLevel(int channel) override;
  void GetOutputLevels(float rms[6], float peak[6]) override;
  void GetDriverName(Str& out) override;
  float GetRollOffScale() override { return m_rollOffScale; }
  void SetRollOffScale(float scale) override { m_rollOffScale = scale; }
  void SetLfeDownMixLevel(float level) override;
  bool Init() override;
  void Shutdown() override;
  void WaitForReleaseQueue();
  bool IsSoundThreadRunning() override;
  void WaitForFlush() override;

  XAudio2Engine* GetEngine() const { return m_engine; }
  // Main thread: queues a source voice for destruction on the sound thread.
  // When the ring is full it is destroyed here at once.
  void QueueRelease(IXAudio2SourceVoice* voice, XAudio2VoiceCallback* callback);
  // Before sound data is freed: every voice of it stops and lets go of the
  // data (Voice_XAudio2::DropSoundData), and no controller repeats it.
  void ForgetSoundData(const SoundData_XAudio2* data);
  bool TakePooledVoice(PooledVoice& out);
  void ReturnPooledVoice(const PooledVoice& entry);
  int GetVoicePoolCount() const { return m_pool.Count(); }
  uint64_t GetSoundThreadPasses() const { return m_threadPasses.load(); }
  void SignalPassEnd() { m_passEnd.Set(); }

  struct Statistics {
    float cpuPercent;
    float audioSeconds;
    uint32_t glitches;
    uint32_t memory;
    uint32_t totalSourceVoices;
    uint32_t activeSourceVoices;
  };
  const Statistics& GetStatistics() const { return m_statistics; }

protected:
  Voice* CreateVoice(int id, SoundData_XAudio2* data, const SoundPlayParams& params) override;
  Voice* CreateStreamVoice(int id, VoiceStreamSource* source, const SoundPlayParams& params) override;

private:
  void ThreadMain(ThreadStopFlag* stop);
  void ProcessReleaseQueue();
  void SendDownMixParameters();

  XAudio2Engine* m_engine;
  Thread<SoundSystem_XAudio2> m_thread;
  SyncEvent m_passEnd;
  float m_rollOffScale;
  float m_lfeDownMixLevel;
  LocklessQueue<ReleasedVoice> m_releaseQueue;
  vec<PooledVoice> m_pool;
  XAudio2EngineCallback* m_engineCallback;
  std::atomic<uint64_t> m_threadPasses;
  std::atomic<bool> m_stopping;
  std::atomic<bool> m_threadRunning;
  Statistics m_statistics;
};
