#pragma once
// Our XAudio2 stand-in: an engine object with mastering, submix and source
// voices mixed in 32-bit float, 441 frames (10 ms at 44,100 Hz) per pass.
//
// Pass order: every running source voice renders (decode, resample by its
// frequency ratio, low-pass, volume) into the input buffers of the voices it
// sends to through its output matrix; then the submix voices in ascending
// processing stage run their effect chains and send on; last the mastering
// voice runs its chain and its samples go to the output. Buffer and stream
// callbacks and the engine's pass-end callback are called after the pass,
// outside the lock that every API call takes; they must not call the API
// themselves (DestroyVoice waits for a delivery in progress).
//
// Output: a null sink that keeps real time (default), a 16-bit WAV file
// (VELMAR_AUDIO_WAV=path), the sound device through SDL2 when the program
// asked for it (XAudio2RequestSoundDevice) and a device opens, or, for tests,
// a manual pump that renders passes on the calling thread and keeps what was
// played. With the sound device the passes are rendered on SDL2's audio
// thread as the device asks for samples, so the device keeps the time.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/xaudio2/adpcm.h"
#include "platform/xaudio2/xapo.h"

typedef int32_t HRESULT;
const HRESULT kXAudio2Ok = 0;
const HRESULT kXAudio2Fail = static_cast<HRESULT>(0x80004005u);
const HRESULT kXAudio2InvalidArgument = static_cast<HRESULT>(0x80070057u);
const HRESULT kXAudio2InvalidCall = static_cast<HRESULT>(0x88960001u);

const int kXAudio2SampleRate = 44100;
const int kXAudio2PassFrames = 441;
const int kXAudio2MaxChannels = 8;
const int kXAudio2MaxSends = 4;
const int kXAudio2MaxEffects = 4;
const int kXAudio2MaxQueuedBuffers = 64;

const uint32_t kXAudio2EndOfStream = 0x40;
const uint32_t kXAudio2LoopInfinite = 0xFFFFFFFFu;
const uint32_t kXAudio2VoiceUseFilter = 8;
const uint32_t kXAudio2VoiceMusic = 16;
const float kXAudio2MinFrequencyRatio = 1.0f / 1024.0f;

const uint16_t kWaveFormatPcm = 1;
const uint16_t kWaveFormatAdpcm = 2;

struct XAudio2WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSecond;
  uint32_t averageBytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  // MS-ADPCM only
  uint16_t samplesPerBlock;
  int16_t coefficients[kAdpcmCoefficientPairs][2];
};

struct XAudio2Buffer {
  uint32_t flags;
  uint32_t audioBytes;
  const uint8_t* audioData;
  uint32_t playBegin;
  uint32_t playLength;  // 0: to the end of the data
  uint32_t loopBegin;
  uint32_t loopLength;  // 0 with a loop count: to the end of the play region
  uint32_t loopCount;   // kXAudio2LoopInfinite loops endlessly
  void* context;
};

struct XAudio2VoiceState {
  void* currentBufferContext;
  uint32_t buffersQueued;
  uint64_t samplesPlayed;
};

struct XAudio2FilterParameters {
  int type;  // 0 low-pass
  float frequency;  // 2 sin(pi f / rate); 1 or more passes the signal unchanged
  float oneOverQ;
};

struct XAudio2EffectDescriptor {
  CXAPOBase* effect;
  bool initialState;
  uint32_t outputChannels;
};

struct XAudio2EffectChain {
  uint32_t effectCount;
  const XAudio2EffectDescriptor* effects;
};

class IXAudio2Voice;

struct XAudio2SendDescriptor {
  uint32_t flags;
  IXAudio2Voice* outputVoice;
};

struct XAudio2VoiceSends {
  uint32_t sendCount;
  const XAudio2SendDescriptor* sends;
};

struct XAudio2VoiceDetails {
  uint32_t creationFlags;
  uint32_t inputChannels;
  uint32_t inputSampleRate;
};

struct XAudio2DeviceDetails {
  uint32_t outputChannels;
  uint32_t outputSampleRate;
};

struct XAudio2PerformanceData {
  uint64_t audioCyclesSinceLastQuery;
  uint64_t totalCyclesSinceLastQuery;
  uint32_t memoryUsageInBytes;
  uint32_t glitchesSinceEngineStarted;
  uint32_t activeSourceVoiceCount;
  uint32_t totalSourceVoiceCount;
};

struct XAudio2DebugConfiguration {
  uint32_t traceMask;
  uint32_t breakMask;
};

class IXAudio2VoiceCallback {
public:
  virtual ~IXAudio2VoiceCallback() {}
  virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
  virtual void OnVoiceProcessingPassEnd() = 0;
  virtual void OnStreamEnd() = 0;
  virtual void OnBufferStart(void* context) = 0;
  virtual void OnBufferEnd(void* context) = 0;
  virtual void OnLoopEnd(void* context) = 0;
  virtual void OnVoiceError(void* context, HRESULT error) = 0;
};

class IXAudio2EngineCallback {
public:
  virtual ~IXAudio2EngineCallback() {}
  virtual void OnProcessingPassStart() = 0;
  virtual void OnProcessingPassEnd() = 0;
  virtual void OnCriticalError(HRESULT error) = 0;
};

class XAudio2Engine;

class IXAudio2Voice {
public:
  void GetVoiceDetails(XAudio2VoiceDetails* details);
  HRESULT SetOutputVoices(const XAudio2VoiceSends* sends);
  HRESULT SetEffectChain(const XAudio2EffectChain* chain);
  HRESULT EnableEffect(uint32_t index);
  HRESULT DisableEffect(uint32_t index);
  HRESULT SetEffectParameters(uint32_t index, const void* parameters, uint32_t size);
  HRESULT GetEffectParameters(uint32_t index, void* parameters, uint32_t size);
  HRESULT SetVolume(float volume);
  void GetVolume(float* volume);
  // levels: destinationChannels x sourceChannels, destination major.
  HRESULT SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                          const float* levels);
  void GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                       float* levels);
  void DestroyVoice();

  int GetChannels() const { return m_channels; }
  int GetProcessingStage() const { return m_stage; }
  bool IsEffectEnabled(uint32_t index);

protected:
  friend class XAudio2Engine;
  enum Kind { kSource, kSubmix, kMastering };
  struct Send {
    IXAudio2Voice* voice;
    bool hasMatrix;
    float matrix[kXAudio2MaxChannels * kXAudio2MaxChannels];  // destination major
  };
  struct Effect {
    CXAPOBase* effect;
    bool enabled;
  };

  IXAudio2Voice(XAudio2Engine* engine, Kind kind, int channels, int sampleRate, uint32_t flags, int stage);
  virtual ~IXAudio2Voice();

  void MixInto(const float* samples, int frames);
  void RunEffects(float* samples, int frames);
  void ReleaseEffects();
  void DefaultMatrix(int destinationChannels, float* matrix) const;

  XAudio2Engine* m_engine;
  Kind m_kind;
  int m_channels;
  int m_sampleRate;
  uint32_t m_flags;
  int m_stage;
  float m_volume;
  int m_sendCount;
  bool m_defaultSend;
  Send m_sends[kXAudio2MaxSends];
  int m_effectCount;
  Effect m_effects[kXAudio2MaxEffects];
  std::vector<float> m_input;  // frames x channels, mixed into by senders
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
  HRESULT Start(uint32_t flags = 0);
  HRESULT Stop(uint32_t flags = 0);
  HRESULT SubmitSourceBuffer(const XAudio2Buffer* buffer);
  HRESULT FlushSourceBuffers();
  void GetState(XAudio2VoiceState* state);
  HRESULT SetFrequencyRatio(float ratio);
  void GetFrequencyRatio(float* ratio);
  HRESULT SetFilterParameters(const XAudio2FilterParameters* parameters);
  void GetFilterParameters(XAudio2FilterParameters* parameters);
  bool IsRunning();

private:
  friend class XAudio2Engine;
  IXAudio2SourceVoice(XAudio2Engine* engine, const XAudio2WaveFormat& format, uint32_t flags, float maxRatio,
                      IXAudio2VoiceCallback* callback);

  // Renders up to frames output frames into m_output; false when silent.
  bool Render(int frames);
  float ReadSample(const XAudio2Buffer& buffer, uint32_t frame, int channel);
  uint32_t RegionEnd(const XAudio2Buffer& buffer) const;
  void FinishBuffer();
  void Filter(int frames);

  XAudio2WaveFormat m_format;
  AdpcmFormat m_adpcm;
  float m_maxRatio;
  float m_ratio;
  IXAudio2VoiceCallback* m_callback;
  bool m_running;
  XAudio2Buffer m_queue[kXAudio2MaxQueuedBuffers];
  int m_queueHead;
  int m_queueCount;
  double m_position;  // frame in the current buffer
  uint32_t m_loopsDone;
  bool m_bufferStarted;
  uint64_t m_samplesPlayed;
  double m_playedFraction;
  XAudio2FilterParameters m_filter;
  float m_low[kXAudio2MaxChannels];
  float m_band[kXAudio2MaxChannels];
  std::vector<int16_t> m_decoded;  // one ADPCM block
  const uint8_t* m_decodedBlock;
  int m_decodedFrames;
  std::vector<float> m_output;
};

class IXAudio2SubmixVoice : public IXAudio2Voice {
private:
  friend class XAudio2Engine;
  using IXAudio2Voice::IXAudio2Voice;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
private:
  friend class XAudio2Engine;
  using IXAudio2Voice::IXAudio2Voice;
};

// What tests set before an engine is created (the engine copies it).
struct XAudio2TestOptions {
  bool manualPump = false;   // no output thread: Pump renders passes
  bool captureOutput = false;
  int deviceChannels = 2;
  bool failInitialize = false;
  bool failSourceVoices = false;
  bool failSubmixVoices = false;
  bool failMasteringVoice = false;
};
void XAudio2SetTestOptions(const XAudio2TestOptions* options);  // null: none

enum XAudio2Output { kXAudio2OutputNull, kXAudio2OutputWav, kXAudio2OutputManual, kXAudio2OutputDevice };

// Whether engines initialised from now on try the sound device (off by
// default). A test pump or a WAV file still takes the passes instead; a
// device that does not open leaves the null sink and the reason in
// XAudio2Engine::GetDeviceError.
void XAudio2RequestSoundDevice(bool request);

// Whether engines initialised from then on render passes only when their
// owner calls Pump (a run on a fixed frame clock advances the mix by its
// frames): no output thread and no sound device; a WAV file still takes the
// passes.
void XAudio2PumpedByCaller(bool pumped);

class XAudio2Engine {
public:
  XAudio2Engine();
  ~XAudio2Engine();

  uint32_t AddRef();
  uint32_t Release();
  HRESULT Initialize(uint32_t flags, uint32_t processor);
  HRESULT RegisterForCallbacks(IXAudio2EngineCallback* callback);
  void UnregisterForCallbacks(IXAudio2EngineCallback* callback);
  HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const XAudio2WaveFormat* format, uint32_t flags,
                            float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                            const XAudio2VoiceSends* sends, const XAudio2EffectChain* chain);
  HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t channels, uint32_t sampleRate, uint32_t flags,
                            uint32_t stage, const XAudio2VoiceSends* sends, const XAudio2EffectChain* chain);
  HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t channels, uint32_t sampleRate,
                               uint32_t flags, uint32_t deviceIndex, const XAudio2EffectChain* chain);
  HRESULT StartEngine();
  void StopEngine();
  uint32_t GetDeviceCount() const { return 1; }
  HRESULT GetDeviceDetails(uint32_t index, XAudio2DeviceDetails* details);
  void GetPerformanceData(XAudio2PerformanceData* data);
  void SetDebugConfiguration(const XAudio2DebugConfiguration* configuration);

  // Manual pump (tests, XAudio2PumpedByCaller): renders passes on the
  // calling thread.
  void Pump(int passes);
  XAudio2Output GetOutput() const { return m_output; }
  // Why the requested sound device did not open; "" when it opened or was
  // not asked for.
  const char* GetDeviceError() const { return m_deviceError; }
  // Frames handed to the sound device so far.
  uint64_t GetDeviceFrames() const { return m_deviceFrames.load(); }
  uint64_t GetPassCount() const { return m_passCount.load(); }
  int GetDeviceChannels() const { return m_deviceChannels; }
  // Device frames played so far (with captureOutput), interleaved.
  std::vector<float> GetCapturedOutput();
  int GetSourceVoiceCount();
  IXAudio2MasteringVoice* GetMasteringVoice() { return m_master; }

private:
  friend class IXAudio2Voice;
  friend class IXAudio2SourceVoice;

  struct PendingCallback {
    IXAudio2VoiceCallback* callback;
    void* context;
    int what;  // 0 buffer end, 1 stream end, 2 loop end
  };

  void RenderPass();
  void WriteDevice(const float* master, int frames);
  void QueueCallback(IXAudio2VoiceCallback* callback, void* context, int what);
  void RemoveVoice(IXAudio2Voice* voice);
  void OutputThread();
  bool OpenWav(const char* path);
  void CloseWav();
  bool OpenDevice();
  void CloseDevice();
  static void DeviceCallback(void* engine, uint8_t* stream, int bytes);
  void FillDevice(float* out, int frames);

  std::atomic<uint32_t> m_references;
  XAudio2TestOptions m_options;
  XAudio2Output m_output;
  int m_deviceChannels;
  bool m_initialized;
  std::mutex m_mutex;                  // voices and their state
  std::recursive_mutex m_callbackMutex;  // held while callbacks run; voice destruction waits on it
  std::vector<IXAudio2SourceVoice*> m_sources;
  std::vector<IXAudio2Voice*> m_submixes;  // ascending stage
  IXAudio2MasteringVoice* m_master;
  std::vector<IXAudio2EngineCallback*> m_engineCallbacks;
  std::vector<PendingCallback> m_pending;  // queued during a pass (under m_mutex)
  std::vector<PendingCallback> m_firing;   // being delivered (under m_callbackMutex)
  std::vector<float> m_device;  // one pass, device channels
  std::vector<float> m_captured;
  std::vector<int16_t> m_wavSamples;
  FILE* m_wav;
  uint64_t m_wavFrames;
  uint32_t m_soundDevice;  // SDL2 device id, 0 when none is open
  int m_deviceOffset;      // frames of m_device already handed to it
  std::atomic<uint64_t> m_deviceFrames;
  char m_deviceError[160];
  std::atomic<bool> m_running;
  std::atomic<bool> m_stopThread;
  std::thread m_thread;
  std::atomic<uint64_t> m_passCount;
  std::atomic<uint64_t> m_mixNanoseconds;
  uint64_t m_queriedMixNanoseconds;
  uint64_t m_queryTime;
};

// The engine that initialised last and is not yet destroyed, with a
// reference added for the caller; null when there is none.
XAudio2Engine* XAudio2GetOutputEngine();

// Creates and initialises the engine (flags, processor); null on failure.
HRESULT XAudio2Create(XAudio2Engine** engine, uint32_t flags, uint32_t processor);
