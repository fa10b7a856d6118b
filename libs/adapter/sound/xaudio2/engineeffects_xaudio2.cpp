/*
 * Converts equalizer and compressor settings from Hz, dB and seconds into ready coefficients, and
 * applies these and the master down-mix to interleaved samples in place. The logarithms, tangents
 * and exponentials that depend only on settings are mostly worked out once in the two Compute
 * functions, whose blocks the Process methods copy at the start of a call. Filter memories, the
 * envelope and the smoothed gain live in the effect objects, so the sound continues smoothly from
 * one buffer to the next.
 */
#include "libs/adapter/sound/xaudio2/engineeffects_xaudio2.h"

#include <cmath>
#include <cstring>

#include "libs/toolbox/mathfunc.h"

namespace {

// Both ends are excluded: tan(pi f / fs) has its pole at half the sample rate. At 48000 Hz, 24000
// is already outside.
bool InBand(float frequency, float sampleRate) { return frequency > 0.0f && frequency < 0.5f * sampleRate; }

}  // namespace

void ComputeEqualizerParameters(const float v[7], float fs, EqualizerParameters& out) {
  std::memset(&out, 0, sizeof out);
  float g = std::fmin(v[1], 0.0f);
  out.highOn = g != 0.0f && InBand(v[0], fs);
  out.highT = std::tan(kPi * (InBand(v[0], fs) ? v[0] : 0.0f) / fs);
  // H is set so that 1 + 2H = V: -6 dB gives V = 0.501 and H = -0.249. The filters use this to
  // scale the affected band by V and leave the rest alone.
  out.highV = std::pow(10.0f, g / 20.0f);
  out.highH = (out.highV - 1.0f) / 2.0f;
  out.highCoefficient = (out.highV * out.highT - 1.0f) / (out.highV * out.highT + 1.0f);

  g = std::fmin(v[4], 0.0f);
  // The middle band needs both its bandwidth v[3] and its centre v[2] in range; the width goes
  // into T and the centre into the cosine of D.
  out.middleOn = g != 0.0f && InBand(v[3], fs) && InBand(v[2], fs);
  out.middleT = std::tan(kPi * (InBand(v[3], fs) ? v[3] : 0.0f) / fs);
  out.middleV = std::pow(10.0f, g / 20.0f);
  out.middleH = (out.middleV - 1.0f) / 2.0f;
  out.middleC = (out.middleT - out.middleV) / (out.middleT + out.middleV);
  out.middleD = (1.0f - out.middleC) * -std::cos(kTwoPi * v[2] / fs);

  g = std::fmin(v[6], 0.0f);
  out.lowOn = g != 0.0f && InBand(v[5], fs);
  out.lowT = std::tan(kPi * (InBand(v[5], fs) ? v[5] : 0.0f) / fs);
  out.lowV = std::pow(10.0f, g / 20.0f);
  out.lowH = (out.lowV - 1.0f) / 2.0f;
  out.lowCoefficient = (out.lowT - out.lowV) / (out.lowT + out.lowV);
}

void ComputeCompressorParameters(const float v[6], float fs, CompressorParameters& out) {
  const float ratio = v[1] < 1.0f ? 1.0f : v[1];
  out.threshold = std::pow(10.0f, v[0] / 20.0f);
  out.ratio = ratio;
  out.risingTime = v[2];
  out.fallingTime = v[3];
  out.makeUpGain = std::pow(10.0f, v[4] / 20.0f);
  out.averagingTime = v[5];
  // 2.2 is about ln 9, the 10 to 90 percent time of an exponential. At 48000 Hz and 0.01 s the
  // step is 0.0046 per sample, covering about 89 percent of a change in 480 samples. A time of 0
  // gives 1, an immediate jump.
  out.risingCoefficient = v[2] > 0.0f ? 1.0f - std::exp(-2.2f / (fs * v[2])) : 1.0f;
  out.fallingCoefficient = v[3] > 0.0f ? 1.0f - std::exp(-2.2f / (fs * v[3])) : 1.0f;
  out.ratioFactor = 1.0f - 1.0f / ratio;
  out.window = fs * v[5] < 1.0f ? 1.0f : fs * v[5];
  out.windowLessOne = out.window - 1.0f;
}

EqualizerEffectXAudio2::EqualizerEffectXAudio2() : CXAPOBase(sizeof(EqualizerParameters)) {
  std::memset(m_state, 0, sizeof m_state);
}

void EqualizerEffectXAudio2::Process(float* buffer, int frames, int channels, bool enabled) {
  if (!enabled) return;
  EqualizerParameters p;
  std::memcpy(&p, ActiveParameters(), sizeof p);
  // Channels past kXapoMaxChannels have no filter memory and pass unchanged.
  for (int c = 0; c < channels && c < kXapoMaxChannels; ++c) {
    ChannelState& s = m_state[c];
    for (int f = 0; f < frames; ++f) {
      float& sample = buffer[f * channels + c];
      float x = sample;
      if (p.highOn) {
        // A first-order all-pass: it returns low frequencies as they are, so x minus its output
        // vanishes, and inverts the highest, where x + 2xH = xV. The low shelf below adds instead
        // of subtracting and so scales the low end.
        const float v = x - p.highCoefficient * s.high;
        x = x + (x - (s.high + p.highCoefficient * v)) * p.highH;
        s.high = v;
      }
      if (p.middleOn) {
        // A second-order all-pass that inverts the signal at the centre frequency, where the cut
        // is therefore the full V. The older samples must be shifted before the new ones are
        // stored.
        const float y = -p.middleC * x + p.middleD * s.x1 + s.x2 - p.middleD * s.y1 + p.middleC * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = x + (x - y) * p.middleH;
      }
      if (p.lowOn) {
        const float v = x - p.lowCoefficient * s.low;
        x = x + ((p.lowCoefficient * v + s.low) + x) * p.lowH;
        s.low = v;
      }
      sample = x;
    }
  }
}

CompressorEffectXAudio2::CompressorEffectXAudio2()
    // The gains start at unity: from 0 every new stage would fade its
    // sound in over the falling time although nothing is being compressed.
    : CXAPOBase(sizeof(CompressorParameters)), m_envelope(0.0f), m_previousGain(1.0f), m_smoothed(1.0f) {}

void CompressorEffectXAudio2::Process(float* buffer, int frames, int channels, bool enabled) {
  if (!enabled) return;
  CompressorParameters p;
  std::memcpy(&p, ActiveParameters(), sizeof p);
  // ComputeCompressorParameters keeps the window at 1 or more, so a smaller value marks a block it
  // did not fill.
  if (p.window < 1.0f) return;  // never set: pass unchanged
  const float thresholdDb = 20.0f * std::log10(p.threshold);
  float e = m_envelope, b = m_previousGain, g_c = m_smoothed;
  for (int c = 0; c < channels; ++c) {
    for (int f = 0; f < frames; ++f) {
      float& x = buffer[f * channels + c];
      // Running mean of the magnitude over about window samples; a window of 1 follows each sample
      // directly.
      e = (std::fabs(x) + e * p.windowLessOne) / p.window;
      float g = 1.0f;
      if (e > p.threshold) {
        const float level = 20.0f * std::log10(e);
        // With threshold -20 dB, ratio 4 and level -8 dB, the 12 dB excess times 0.75 gives a 9 dB
        // cut, leaving 3 dB over the threshold.
        g = std::pow(10.0f, -(level - thresholdDb) * p.ratioFactor / 20.0f);
      }
      // The target is compared with the previous target, not with the smoothed gain, so an
      // unchanged target uses the falling coefficient.
      g_c += (g > b ? p.risingCoefficient : p.fallingCoefficient) * (g - g_c);
      b = g;
      x = x * p.makeUpGain * g_c;
    }
  }
  m_envelope = e;
  m_previousGain = b;
  m_smoothed = g_c;
}

MasterDownMixEffectXAudio2::MasterDownMixEffectXAudio2()
    : CXAPOBase(sizeof(DownMixParameters)), m_outputIsStereo(false) {
  // masterGain multiplies each sample, so it has to start at 1 for sound to pass. The LFE level
  // starts at 0, which mutes channel 3 on stereo outputs until parameters arrive.
  const DownMixParameters initial = {1.0f, 0.0f};
  SetParameters(&initial, sizeof initial);
  BeginProcess();
}

void MasterDownMixEffectXAudio2::Process(float* buffer, int frames, int channels, bool enabled) {
  if (!enabled) return;
  DownMixParameters p;
  std::memcpy(&p, ActiveParameters(), sizeof p);
  for (int f = 0; f < frames; ++f) {
    float* frame = buffer + f * channels;
    for (int c = 0; c < channels; ++c) frame[c] *= p.masterGain;
    // Channel 3 is the LFE. With three or more device channels only the master gain applies to it.
    if (m_outputIsStereo && channels > 3) frame[3] *= p.lfeLevel;
  }
}
