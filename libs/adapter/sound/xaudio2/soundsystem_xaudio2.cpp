/*
 * Runs the XAudio2 engine and the sound thread beside it. When the engine ends a pass, its
 * callback only sets m_passEnd; the thread wakes on that, destroys the source voices in
 * m_releaseQueue and handles the timed starts. Voices worth reusing go to m_pool instead, which
 * has no lock of its own. Init sets up the callback, the master stage and the thread before it
 * starts the engine, and Shutdown stops the thread first so that the rest can be torn down without
 * it.
 */
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"

#include <cmath>

#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/toolbox/logsink.h"
#include "platform/com/com.h"
#include "platform/win32/thread.h"

namespace {
const int kReleaseQueueSize = 512;
SoundFatalHook g_fatalHook = nullptr;
}  // namespace

void SetSoundFatalHook(SoundFatalHook hook) { g_fatalHook = hook; }

void XAudio2EngineCallback::OnProcessingPassEnd() { m_system->SignalPassEnd(); }

SoundSystem_XAudio2::SoundSystem_XAudio2()
    : m_engine(nullptr),
      m_thread("XAudio2 sub frame", 15, 0, -1),
      m_passEnd(false, false),
      m_rollOffScale(1.0f),
      m_lfeDownMixLevel(0.0f),
      m_releaseQueue(kReleaseQueueSize, kSoundMemoryCategory),
      m_pool(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_engineCallback(nullptr),
      m_threadPasses(0),
      m_stopping(false),
      m_threadRunning(false),
      m_statistics() {}

SoundSystem_XAudio2::~SoundSystem_XAudio2() {
  if (m_engine) Shutdown();
}

Voice* SoundSystem_XAudio2::CreateVoice(int id, SoundData_XAudio2* data, const SoundPlayParams& params) {
  return new Voice_XAudio2(id, data, params);
}

Voice* SoundSystem_XAudio2::CreateStreamVoice(int id, VoiceStreamSource* source, const SoundPlayParams& params) {
  return new Voice_XAudio2(id, source, params);
}

bool SoundSystem_XAudio2::Init() {
  CoInitializeEx(nullptr, kComMultithreaded);
  void* object = nullptr;
  if (CoCreateInstance(kClassXAudio2, &object) == kComOk) {
    m_engine = static_cast<XAudio2Engine*>(object);
    if (m_engine->Initialize(0, 0xFFFFFFFFu) != kXAudio2Ok) {
      m_engine->Release();
      m_engine = nullptr;
    }
  }
  if (!m_engine) {
    CoUninitialize();
    FormLogLine("[Sound] the XAudio2 engine could not be created\n");
    if (g_fatalHook) g_fatalHook();
    return false;
  }
  m_engineCallback = new XAudio2EngineCallback(this);
  m_engine->RegisterForCallbacks(m_engineCallback);
  const XAudio2DebugConfiguration debug = {2, 1};
  m_engine->SetDebugConfiguration(&debug);
  m_masterStage = new EffectSubmix_XAudio2(m_engine, nullptr, nullptr, GetOutputChannelCount());
  // Clears the flag a former Shutdown left set, or the new thread would leave its loop at once. If
  // the thread does not start, Init still succeeds and QueueRelease destroys voices directly.
  m_stopping.store(false);
  m_threadRunning.store(m_thread.Start(this, &SoundSystem_XAudio2::ThreadMain));
  m_engine->StartEngine();
  const XAudio2Output kind = m_engine->GetOutput();
  const char* output = kind == kXAudio2OutputWav      ? "a WAV file"
                       : kind == kXAudio2OutputManual ? "a manual pump"
                       : kind == kXAudio2OutputDevice ? "the sound device"
                                                      : "the null sink";
  if (m_engine->GetDeviceError()[0] != '\0') {
    FormLogLine("[Sound] the sound device did not open (%s); using the null sink\n", m_engine->GetDeviceError());
  }
  FormLogLine("[Sound] XAudio2 mixing %d channels to %s\n", GetOutputChannelCount(), output);
  return true;
}

void SoundSystem_XAudio2::Shutdown() {
  if (!m_engine) return;
  m_stopping.store(true);
  // The thread may be blocked in Wait(-1) with no further pass to wake it. The flag is set before
  // the event so that the thread sees it on waking and leaves.
  m_passEnd.Set();
  m_thread.Stop();
  m_threadRunning.store(false);
  m_engine->StopEngine();
  FormLogLine("[Sound] XAudio2 ran %llu passes\n", static_cast<unsigned long long>(m_engine->GetPassCount()));
  // Stages go children first, then the master.
  for (;;) {
    SoundEffectProcessor* deepest = nullptr;
    for (SoundEffectProcessor* p : m_processors) {
      if (p->GetSubmix() && (!deepest || p->GetSubmix()->GetDepth() > deepest->GetSubmix()->GetDepth())) deepest = p;
    }
    if (!deepest) break;
    deepest->DestroyEffect();
  }
  // This thread may empty the ring only because the sound thread, its usual consumer, has stopped.
  ProcessReleaseQueue();
  for (PooledVoice& entry : m_pool) {
    entry.voice->DestroyVoice();
    delete entry.callback;
  }
  m_pool.Clear();
  delete m_masterStage;
  m_masterStage = nullptr;
  m_engine->UnregisterForCallbacks(m_engineCallback);
  delete m_engineCallback;
  m_engineCallback = nullptr;
  m_engine->Release();
  m_engine = nullptr;
  CoUninitialize();
}

void SoundSystem_XAudio2::ThreadMain(ThreadStopFlag* stop) {
  while (!stop->load() && !m_stopping.load()) {
    m_passEnd.Wait(-1);
    if (stop->load() || m_stopping.load()) break;
    ProcessReleaseQueue();
    ProcessTimedStarts(static_cast<int32_t>(GetTimeScale() * 10000.0f));
    // Counted after the work, so whoever sees the number change knows that this round is finished.
    ++m_threadPasses;
  }
}

bool SoundSystem_XAudio2::IsSoundThreadRunning() { return m_threadRunning.load(); }

// With the manual pump nothing else makes passes: pump them here, one at a
// time, until the sound thread has answered.
void SoundSystem_XAudio2::WaitForFlush() {
  if (!m_engine || m_engine->GetOutput() != kXAudio2OutputManual) {
    SoundSystem::WaitForFlush();
    return;
  }
  for (;;) {
    // Read before the pump: a quick thread could otherwise finish its round before the count was
    // taken, and the wait below would miss it.
    const uint64_t before = m_threadPasses.load();
    m_engine->Pump(1);
    while (m_threadPasses.load() == before) {
      if (m_flushDone.TryWait()) return;
      YieldThread();
    }
    if (m_flushDone.TryWait()) return;
  }
}

// Each entry is consumed only after its voice is destroyed, so a pending count of 0 means that the
// voices are gone, which WaitForReleaseQueue relies on. The callback object is deleted after the
// voice, which may call it until then.
void SoundSystem_XAudio2::ProcessReleaseQueue() {
  while (m_releaseQueue.GetPendingCount() > 0) {
    ReleasedVoice& entry = m_releaseQueue.Peek(0);
    entry.voice->DestroyVoice();
    delete entry.callback;
    m_releaseQueue.Consume();
  }
}

void SoundSystem_XAudio2::QueueRelease(IXAudio2SourceVoice* voice, XAudio2VoiceCallback* callback) {
  if (m_threadRunning.load() && m_releaseQueue.Push(ReleasedVoice{voice, callback})) return;
  voice->DestroyVoice();  // full ring or no sound thread: destroy here
  delete callback;
}

// Voices without sound data exist (stream voices and those already dropped), so a null argument is
// turned away rather than compared with them. The cast holds because both creators in this class
// make a Voice_XAudio2.
void SoundSystem_XAudio2::ForgetSoundData(const SoundData_XAudio2* data) {
  if (!data) return;
  for (SoundControllerBuffer* controller : m_controllers) {
    if (controller->GetRepeatingData() == data) controller->StopRepeating();
  }
  for (auto& node : m_voices) {
    Voice_XAudio2* voice = static_cast<Voice_XAudio2*>(node.GetValue());
    if (voice->GetSoundData() != data) continue;
    if (voice->IsPlaying()) voice->Stop();
    voice->DropSoundData();
  }
}

// The last voice returned goes out first. Its submitted count goes with it because the callback's
// count of completed buffers runs on too.
bool SoundSystem_XAudio2::TakePooledVoice(PooledVoice& out) {
  if (m_pool.Count() == 0) return false;
  out = m_pool.Back();
  m_pool.Erase(m_pool.Count() - 1);
  return true;
}

void SoundSystem_XAudio2::ReturnPooledVoice(const PooledVoice& entry) { m_pool.PushBack(entry); }

int SoundSystem_XAudio2::GetPendingReleaseCount() { return static_cast<int>(m_releaseQueue.GetPendingCount()); }

void SoundSystem_XAudio2::WaitForReleaseQueue() {
  while (m_threadRunning.load() && m_releaseQueue.GetPendingCount() > 0) YieldThread();
}

int SoundSystem_XAudio2::GetOutputChannelCount() {
  XAudio2DeviceDetails details;
  if (!m_engine || m_engine->GetDeviceDetails(0, &details) != kXAudio2Ok) return 2;
  return static_cast<int>(details.outputChannels);
}

bool SoundSystem_XAudio2::IsSurround() { return GetOutputChannelCount() > 2; }

// 1 or 2 channels give 1, 6 give 2, and other layouts, such as 4 or 8, give 0.
int SoundSystem_XAudio2::GetSpeakerMode() {
  const int channels = GetOutputChannelCount();
  return channels == 1 || channels == 2 ? 1 : (channels == 6 ? 2 : 0);
}

namespace {
// Effect 1 of the master voice answers with the meter levels, while effect 0 takes the down-mix
// parameters, so the order of the master's effects matters here. levels holds values only when
// this returns true.
bool ReadMeter(EffectSubmix_XAudio2* master, XAudio2VolumeMeterLevels& levels) {
  IXAudio2Voice* voice = master ? master->GetVoice() : nullptr;
  return voice && voice->GetEffectParameters(1, &levels, sizeof levels) == kXAudio2Ok;
}
}  // namespace

float SoundSystem_XAudio2::GetOutputLevel(int channel) {
  XAudio2VolumeMeterLevels levels;
  if (channel < 0 || channel >= 6 || !ReadMeter(m_masterStage, levels)) return 0.0f;
  float x = levels.rms[channel];
  // NaN fails both comparisons of the clamp and would pass through it, so it is replaced first.
  if (std::isnan(x)) x = 0.0f;
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  // A logarithmic scale with both ends fixed: 0 gives 0, 1 gives 1, and 0.1 already gives about
  // 0.57. The added 0.1 keeps the logarithm finite at 0.
  return (std::log(19.9f * x + 0.1f) - std::log(0.1f)) / (std::log(20.0f) - std::log(0.1f));
}

void SoundSystem_XAudio2::GetOutputLevels(float rms[6], float peak[6]) {
  XAudio2VolumeMeterLevels levels;
  const bool ok = ReadMeter(m_masterStage, levels);
  for (int c = 0; c < 6; ++c) {
    rms[c] = ok ? levels.rms[c] : 0.0f;
    peak[c] = ok ? levels.peak[c] : 0.0f;
  }
}

void SoundSystem_XAudio2::GetDriverName(Str& out) { out = "XAudio2"; }

void SoundSystem_XAudio2::SendDownMixParameters() {
  IXAudio2Voice* master = m_masterStage ? m_masterStage->GetVoice() : nullptr;
  const DownMixParameters block = {m_masterGain, m_lfeDownMixLevel};
  if (master) master->SetEffectParameters(0, &block, sizeof block);
}

void SoundSystem_XAudio2::SetLfeDownMixLevel(float level) {
  m_lfeDownMixLevel = level;
  SendDownMixParameters();
}

void SoundSystem_XAudio2::Update(float realDt, float scaledDt) {
  if (m_engine) {
    XAudio2PerformanceData data;
    m_engine->GetPerformanceData(&data);
    // The counts cover the time since the last query, so another caller of GetPerformanceData
    // would shorten the span measured here. 5 of 50 cycles give 10 percent; a span of 0 gives 0
    // instead of a division by zero.
    m_statistics.cpuPercent = data.totalCyclesSinceLastQuery
                                  ? static_cast<float>(static_cast<double>(data.audioCyclesSinceLastQuery) /
                                                       static_cast<double>(data.totalCyclesSinceLastQuery) * 100.0)
                                  : 0.0f;
    m_statistics.audioSeconds = static_cast<float>(static_cast<double>(data.audioCyclesSinceLastQuery) / 1e9);
    m_statistics.glitches = data.glitchesSinceEngineStarted;
    m_statistics.memory = data.memoryUsageInBytes;
    m_statistics.totalSourceVoices = data.totalSourceVoiceCount;
    m_statistics.activeSourceVoices = data.activeSourceVoiceCount;
  }
  SendDownMixParameters();
  SoundSystem::Update(realDt, scaledDt);
}
