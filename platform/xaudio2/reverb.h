#pragma once
// Our I3DL2 reverb: a mono effect with a pre-delay line, an early
// reflection tap and a late tail of four damped comb filters followed by
// two all-pass diffusers. Its parameters come from the I3DL2 values through
// ReverbConvertI3DL2ToNative.
#include <vector>

#include "platform/xaudio2/xapo.h"

struct ReverbI3DL2Parameters {
  float wetDryMix;          // percent of wet signal
  int room;                 // mB
  int roomHF;               // mB at the reference frequency
  float roomRolloffFactor;  // distance roll-off is the caller's; kept for completeness
  float decayTime;          // s
  float decayHFRatio;
  int reflections;          // mB relative to room
  float reflectionsDelay;   // s
  int reverb;               // mB relative to room
  float reverbDelay;        // s after the first reflection
  float diffusion;          // percent
  float density;            // percent
  float hfReference;        // Hz
};

const int kReverbCombs = 4;
const int kReverbAllPasses = 2;

struct ReverbNativeParameters {
  float wet;                    // 0..1
  float dry;                    // 0..1
  float roomGain;               // linear
  float roomHFCoefficient;      // one-pole low-pass coefficient on the input
  float reflectionsGain;        // linear
  float lateGain;               // linear
  int reflectionsDelay;         // samples
  int lateDelay;                // samples from the input
  int combLength[kReverbCombs];
  float combFeedback[kReverbCombs];
  float combDamping[kReverbCombs];  // in-loop one-pole low-pass coefficient
  float allPassCoefficient;
};

// Converts at the given sample rate; values outside the I3DL2 ranges are
// clamped into them first.
void ReverbConvertI3DL2ToNative(const ReverbI3DL2Parameters& in, int sampleRate, ReverbNativeParameters& out);

class XAudio2Reverb : public CXAPOBase {
public:
  XAudio2Reverb();
  // Mono only; the delay lines are allocated here, never while mixing.
  bool LockForProcess(int channels, int sampleRate) override;
  void Reset() override;
  void Process(float* buffer, int frames, int channels, bool enabled) override;

private:
  std::vector<float> m_preDelay;
  int m_preDelayPosition;
  std::vector<float> m_combs[kReverbCombs];
  int m_combPosition[kReverbCombs];
  float m_combFilter[kReverbCombs];
  std::vector<float> m_allPass[kReverbAllPasses];
  int m_allPassPosition[kReverbAllPasses];
  float m_inputFilter;
};
