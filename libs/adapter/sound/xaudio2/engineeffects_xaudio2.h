#pragma once
// The engine's own effects in the XAudio2 chains: a cut-only equalizer (two
// shelves and a middle band) and a compressor on the effect stages, and the
// master down-mix (master gain, LFE level on stereo outputs) on the
// mastering voice. All work in place on float samples; their parameter
// blocks are replaced whole.
#include <cstdint>

#include "platform/xaudio2/xapo.h"

struct EqualizerParameters {
  uint32_t highOn;
  float highT, highV, highH, highCoefficient;
  uint32_t middleOn;
  float middleC, middleT, middleV, middleH, middleD;
  uint32_t lowOn;
  float lowT, lowV, lowH, lowCoefficient;
};
static_assert(sizeof(EqualizerParameters) == 16 * 4, "the equalizer block is 16 words");

struct CompressorParameters {
  float threshold;        // linear
  float ratio;
  float risingTime;       // seconds
  float fallingTime;      // seconds
  float makeUpGain;       // linear
  float averagingTime;    // seconds
  float risingCoefficient;
  float fallingCoefficient;
  float ratioFactor;
  float window;           // samples
  float windowLessOne;
};
static_assert(sizeof(CompressorParameters) == 11 * 4, "the compressor block is 11 words");

struct DownMixParameters {
  float masterGain;
  float lfeLevel;
};

// From the seven values high-shelf corner (Hz), high-shelf gain (dB),
// middle centre (Hz), middle bandwidth (Hz), middle gain (dB), low-shelf
// corner (Hz), low-shelf gain (dB). Gains above 0 dB count as 0 dB (off); a
// band whose frequency is not inside (0, rate/2) is off.
void ComputeEqualizerParameters(const float values[7], float sampleRate, EqualizerParameters& out);
// From threshold (dB), ratio, rising and falling times (s), make-up gain
// (dB) and averaging time (s). Ratios below 1 count as 1; the averaging
// window is at least one sample.
void ComputeCompressorParameters(const float values[6], float sampleRate, CompressorParameters& out);

class EqualizerEffectXAudio2 : public CXAPOBase {
public:
  EqualizerEffectXAudio2();
  void Process(float* buffer, int frames, int channels, bool enabled) override;

private:
  struct ChannelState {
    float high;
    float x1, x2, y1, y2;
    float low;
  };
  ChannelState m_state[kXapoMaxChannels];
};

class CompressorEffectXAudio2 : public CXAPOBase {
public:
  CompressorEffectXAudio2();
  void Process(float* buffer, int frames, int channels, bool enabled) override;
  float GetSmoothedGain() const { return m_smoothed; }

private:
  float m_envelope;
  float m_previousGain;
  float m_smoothed;
};

class MasterDownMixEffectXAudio2 : public CXAPOBase {
public:
  MasterDownMixEffectXAudio2();
  // Set by the stage that makes it: the device has fewer than three channels.
  void SetOutputIsStereo(bool stereo) { m_outputIsStereo = stereo; }
  void Process(float* buffer, int frames, int channels, bool enabled) override;

private:
  bool m_outputIsStereo;
};
