#pragma once
// In-place float audio effects run by the mixer, and the volume meter.
//
// The main thread replaces an effect's parameter block whole with
// SetParameters; the audio thread picks the newest block up at the start of
// its next pass (never blocking: if the main thread is writing at that
// moment, the pass keeps the previous block).
#include <atomic>
#include <cstdint>
#include <mutex>

const int kXapoMaxParameterBytes = 128;
const int kXapoMaxChannels = 8;

class CXAPOBase {
public:
  explicit CXAPOBase(int parameterBytes);
  virtual ~CXAPOBase() {}

  // Stores the format the effect will process; false refuses it.
  virtual bool LockForProcess(int channels, int sampleRate);
  virtual void UnlockForProcess() {}
  virtual void Reset() {}
  // Works in place on frames x channels interleaved floats.
  virtual void Process(float* buffer, int frames, int channels, bool enabled) = 0;

  // Main thread. Copies the whole block (size must be the effect's size).
  bool SetParameters(const void* data, int size);
  // Main thread. The block last set (or published by the effect).
  bool GetParameters(void* data, int size);

  // Audio thread, at the start of a pass: adopts the newest block.
  void BeginProcess();

  int GetParameterBytes() const { return m_parameterBytes; }
  int GetLockedChannels() const { return m_channels; }

protected:
  // The block the audio thread works with.
  const void* ActiveParameters() const { return m_active; }
  // Audio thread: lets an effect publish results (the meter's levels).
  void PublishResults(const void* data, int size);

  int m_channels;
  int m_sampleRate;

private:
  int m_parameterBytes;
  std::mutex m_mutex;
  std::atomic<bool> m_pending;
  alignas(8) unsigned char m_incoming[kXapoMaxParameterBytes];
  alignas(8) unsigned char m_active[kXapoMaxParameterBytes];
  alignas(8) unsigned char m_results[kXapoMaxParameterBytes];
  bool m_hasResults;
};

// Peak and RMS per channel of the last pass; read through GetParameters as
// XAudio2VolumeMeterLevels.
struct XAudio2VolumeMeterLevels {
  float peak[kXapoMaxChannels];
  float rms[kXapoMaxChannels];
  int channels;
};

class XAudio2VolumeMeter : public CXAPOBase {
public:
  XAudio2VolumeMeter() : CXAPOBase(sizeof(XAudio2VolumeMeterLevels)) {}
  void Process(float* buffer, int frames, int channels, bool enabled) override;
};
