/*
 * Measures the reverb from outside, by its answer to a single unit sample. The helpers convert
 * I3DL2 parameters to the native form, run the effect in 10 ms blocks and reduce the response to a
 * decay time. The tests compare that time with the requested one, change one parameter at a time
 * to see that the output moves, and check the mono limit and the silence before parameters are
 * set.
 */
#include "platform/xaudio2/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// "generic" from the I3DL2 environment table, fully wet.
ReverbI3DL2Parameters Generic() {
  return ReverbI3DL2Parameters{100, -1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000};
}

// The effect is locked to a format first, then given its parameters, then begun. Process works in
// place, so the impulse in samples[0] is replaced by the response, and min() shortens the last
// block when frames is no multiple of 441.
std::vector<float> ImpulseResponse(const ReverbI3DL2Parameters& parameters, int frames) {
  ReverbNativeParameters native;
  ReverbConvertI3DL2ToNative(parameters, 44100, native);
  XAudio2Reverb reverb;
  EXPECT_TRUE(reverb.LockForProcess(1, 44100));
  EXPECT_TRUE(reverb.SetParameters(&native, sizeof native));
  reverb.BeginProcess();
  std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
  samples[0] = 1.0f;
  for (int at = 0; at < frames; at += 441) reverb.Process(samples.data() + at, std::min(441, frames - at), 1, true);
  return samples;
}

// Seconds until the 10 ms RMS level stays 60 dB under the loudest window.
float DecaySeconds(const std::vector<float>& samples) {
  std::vector<float> rms;
  // A tail shorter than a full window is left out.
  for (size_t at = 0; at + 441 <= samples.size(); at += 441) {
    double sum = 0;
    for (size_t i = at; i < at + 441; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    rms.push_back(static_cast<float>(std::sqrt(sum / 441)));
  }
  size_t loudest = 0;
  for (size_t i = 0; i < rms.size(); ++i) loudest = rms[i] > rms[loudest] ? i : loudest;
  size_t last = loudest;
  for (size_t i = loudest; i < rms.size(); ++i) {
    // A factor of 0.001 in amplitude is -60 dB. A later window that rises above it again extends
    // the decay.
    if (rms[i] > rms[loudest] * 0.001f) last = i;
  }
  // Both end windows count: loudest 3 and last 52 give 50 windows, or 0.5 s.
  return static_cast<float>(last - loudest + 1) * 0.01f;
}
}  // namespace

TEST(Reverb, ImpulseFallsSixtyDecibelsWithinTheDecayTime) {
  for (float decay : {0.5f, 1.49f, 4.0f}) {
    ReverbI3DL2Parameters parameters = Generic();
    parameters.decayTime = decay;
    parameters.decayHFRatio = 1.0f;
    // The response runs past twice the decay time, so a tail that is too long is measured and not
    // cut off: 0.5 s gets 1.5 s of output.
    const float measured = DecaySeconds(ImpulseResponse(parameters, static_cast<int>(44100 * (decay * 2 + 0.5f))));
    EXPECT_NEAR(measured, decay, 0.25f * decay) << "decay " << decay;
  }
}

TEST(Reverb, EveryValueActs) {
  const std::vector<float> base = ImpulseResponse(Generic(), 22050);
  struct Change {
    const char* name;
    void (*apply)(ReverbI3DL2Parameters&);
  };
  const Change changes[] = {
      {"wetDryMix", [](ReverbI3DL2Parameters& p) { p.wetDryMix = 50; }},
      {"room", [](ReverbI3DL2Parameters& p) { p.room = -2000; }},
      {"roomHF", [](ReverbI3DL2Parameters& p) { p.roomHF = -3000; }},
      {"decayTime", [](ReverbI3DL2Parameters& p) { p.decayTime = 3.0f; }},
      {"decayHFRatio", [](ReverbI3DL2Parameters& p) { p.decayHFRatio = 0.3f; }},
      {"reflections", [](ReverbI3DL2Parameters& p) { p.reflections = -500; }},
      {"reflectionsDelay", [](ReverbI3DL2Parameters& p) { p.reflectionsDelay = 0.05f; }},
      {"reverb", [](ReverbI3DL2Parameters& p) { p.reverb = -1000; }},
      {"reverbDelay", [](ReverbI3DL2Parameters& p) { p.reverbDelay = 0.05f; }},
      {"diffusion", [](ReverbI3DL2Parameters& p) { p.diffusion = 20; }},
      {"density", [](ReverbI3DL2Parameters& p) { p.density = 20; }},
      {"hfReference", [](ReverbI3DL2Parameters& p) { p.hfReference = 500; }},
  };
  for (const Change& change : changes) {
    ReverbI3DL2Parameters parameters = Generic();
    change.apply(parameters);
    const std::vector<float> changed = ImpulseResponse(parameters, 22050);
    double difference = 0;
    for (size_t i = 0; i < base.size(); ++i) difference += std::fabs(changed[i] - base[i]);
    EXPECT_GT(difference, 1e-3) << change.name;
  }
}

TEST(Reverb, RefusesAnythingButMonoAndStaysSilentUntilSet) {
  XAudio2Reverb reverb;
  EXPECT_FALSE(reverb.LockForProcess(2, 44100));
  ASSERT_TRUE(reverb.LockForProcess(1, 44100));
  float samples[441];
  for (float& x : samples) x = 0.5f;
  // SetParameters has not been called, so the 0.5 input must come out as zeros.
  reverb.BeginProcess();
  reverb.Process(samples, 441, 1, true);
  for (float x : samples) ASSERT_EQ(x, 0.0f);
}
