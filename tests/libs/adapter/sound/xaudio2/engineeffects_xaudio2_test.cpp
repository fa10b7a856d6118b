/*
 * Runs the equalizer, the compressor and the master down-mix on sample buffers in memory, with no
 * engine or voice. A test computes or fills a parameter block, locks the effect to a channel count
 * and rate, sends the block and only then calls Process on the samples. Most results are compared
 * at the last sample, when the filters have settled.
 */
#include "libs/adapter/sound/xaudio2/engineeffects_xaudio2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// BeginProcess comes after SetParameters so that the new block is in use by the next Process. A
// failed assertion leaves just this helper, not the calling test.
template <typename Effect, typename Block>
void Send(Effect& effect, const Block& block) {
  ASSERT_TRUE(effect.SetParameters(&block, sizeof block));
  effect.BeginProcess();
}

std::vector<float> Noise(int samples) {
  std::vector<float> out(static_cast<size_t>(samples));
  uint32_t seed = 12345;
  for (float& x : out) {
    // The seed is fixed and wraps at 32 bits, so every run gets the same noise. The top 24 bits
    // fit a float exactly and give values from -0.5 up to, but not including, 0.5.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  return out;
}
}  // namespace

TEST(EngineEffects, PositiveEqualizerGainsPassSamplesBitForBit) {
  // Entries 1, 4 and 6 are the gains of the high, middle and low band in decibels; 0, 2 and 5 are
  // their frequencies. A gain above 0 switches its band off, so the samples must come out
  // identical.
  const float values[7] = {5000, 6, 1000, 500, 6, 200, 6};
  EqualizerParameters block;
  ComputeEqualizerParameters(values, 44100, block);
  EXPECT_EQ(block.highOn + block.middleOn + block.lowOn, 0u);
  EqualizerEffectXAudio2 eq;
  ASSERT_TRUE(eq.LockForProcess(6, 44100));
  Send(eq, block);
  std::vector<float> samples = Noise(6 * 441);
  const std::vector<float> original = samples;
  eq.Process(samples.data(), 441, 6, true);
  EXPECT_EQ(samples, original);
}

TEST(EngineEffects, ShelvesCutTheirEndOfTheSpectrum) {
  struct Case {
    float values[7];
    bool alternating;  // half the sample rate instead of a constant
    float expectedGain;
  };
  const float v12 = std::pow(10.0f, -12.0f / 20.0f);
  const Case cases[] = {
      {{5000, -12, 1000, 500, 0, 200, 0}, true, v12},    // high shelf at half the rate
      {{5000, -12, 1000, 500, 0, 200, 0}, false, 1.0f},  // ... leaves 0 Hz alone
      {{5000, 0, 1000, 500, 0, 200, -12}, false, v12},   // low shelf at 0 Hz
      {{5000, 0, 1000, 500, 0, 200, -12}, true, 1.0f},   // ... leaves half the rate alone
      {{5000, 0, 1000, 500, -12, 200, 0}, false, 1.0f},  // middle band: 1 at 0 Hz
  };
  for (const Case& c : cases) {
    EqualizerParameters block;
    ComputeEqualizerParameters(c.values, 44100, block);
    EqualizerEffectXAudio2 eq;
    eq.LockForProcess(1, 44100);
    Send(eq, block);
    // 0.2 s of signal gives the filter time to settle.
    std::vector<float> samples(8820);
    // Flipping the sign at each sample is the highest frequency the rate can hold, 22050 Hz; a
    // constant is 0 Hz.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = c.alternating && (i % 2) ? -0.5f : 0.5f;
    eq.Process(samples.data(), 8820, 1, true);
    EXPECT_NEAR(std::fabs(samples.back()) / 0.5f, c.expectedGain, 0.01f) << c.values[1] << " " << c.values[6];
  }
}

TEST(EngineEffects, EqualizerCornersAtOrAboveHalfTheRateSwitchTheBandOff) {
  // 22050 is exactly half the rate and already counts as too high. The coefficients are computed
  // even so and must stay finite.
  const float values[7] = {22050, -12, 30000, 500, -12, 22050, -12};
  EqualizerParameters block;
  ComputeEqualizerParameters(values, 44100, block);
  EXPECT_EQ(block.highOn + block.middleOn + block.lowOn, 0u);
  EXPECT_TRUE(std::isfinite(block.highCoefficient));
  EXPECT_TRUE(std::isfinite(block.lowCoefficient));
}

TEST(EngineEffects, CompressorRatioOneNeverChangesTheGain) {
  const float values[6] = {-20, 1, 0.0001f, 0.1f, 0, 0.01f};
  CompressorParameters block;
  ComputeCompressorParameters(values, 44100, block);
  EXPECT_EQ(block.ratioFactor, 0.0f);
  CompressorEffectXAudio2 compressor;
  compressor.LockForProcess(1, 44100);
  Send(compressor, block);
  // 0.9 is far above the threshold of -20 dB, so it is the ratio alone that keeps the gain at
  // exactly 1.
  std::vector<float> samples(44100, 0.9f);
  compressor.Process(samples.data(), 44100, 1, true);
  EXPECT_EQ(compressor.GetSmoothedGain(), 1.0f);
  EXPECT_EQ(samples.back(), 0.9f);
}

TEST(EngineEffects, CompressorPullsALoudSignalTowardTheThreshold) {
  const float values[6] = {-20, 4, 0.001f, 0.001f, 0, 0.01f};
  CompressorParameters block;
  ComputeCompressorParameters(values, 44100, block);
  CompressorEffectXAudio2 compressor;
  compressor.LockForProcess(1, 44100);
  Send(compressor, block);
  std::vector<float> samples(44100, 0.5f);
  compressor.Process(samples.data(), 44100, 1, true);
  const float level = 20.0f * std::log10(0.5f);
  // 0.5 is -6.02 dB, 13.98 dB over the threshold. A ratio of 4 removes 1 - 1/4 of that, 10.5 dB,
  // which leaves about 0.15.
  EXPECT_NEAR(samples.back(), 0.5f * std::pow(10.0f, -(level + 20.0f) * 0.75f / 20.0f), 0.001f);
}

TEST(EngineEffects, CompressorGuardsRatioAndAveragingTime) {
  const float values[6] = {-20, 0.25f, 0.01f, 0.01f, 0, 0};
  CompressorParameters block;
  ComputeCompressorParameters(values, 44100, block);
  // A ratio below 1 would expand the signal, so it is raised to 1; an averaging time of 0 becomes
  // a window of one sample.
  EXPECT_EQ(block.ratio, 1.0f);
  EXPECT_EQ(block.ratioFactor, 0.0f);
  EXPECT_EQ(block.window, 1.0f);
  EXPECT_EQ(block.windowLessOne, 0.0f);
}

TEST(EngineEffects, DownMixScalesByMasterGainAndLfeOnlyOnStereo) {
  for (bool stereo : {false, true}) {
    MasterDownMixEffectXAudio2 downMix;
    downMix.LockForProcess(6, 44100);
    downMix.SetOutputIsStereo(stereo);
    const DownMixParameters block = {0.5f, 0.25f};
    Send(downMix, block);
    float frame[6] = {1, 1, 1, 1, 1, 1};
    downMix.Process(frame, 1, 6, true);
    for (int c = 0; c < 6; ++c) {
      // Channel 3 is the LFE. On stereo it takes both factors, 0.5 * 0.25 = 0.125; otherwise it
      // gets the master gain like the rest.
      EXPECT_FLOAT_EQ(frame[c], c == 3 && stereo ? 0.125f : 0.5f) << c << " stereo " << stereo;
    }
    float untouched[6] = {1, 1, 1, 1, 1, 1};
    // With the effect disabled the frame has to pass through as it is.
    downMix.Process(untouched, 1, 6, false);
    EXPECT_EQ(untouched[3], 1.0f);
  }
}
