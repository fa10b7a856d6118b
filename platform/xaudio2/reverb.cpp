/*
 * Turns I3DL2 settings into gains, sample counts and filter coefficients, and runs the reverb on
 * mono blocks from them. LockForProcess sizes the delay lines for the longest delays the
 * conversion gives at that sample rate, so Process works without allocating. Process copies the
 * active parameter block once per call, so one set of values holds for all its frames. Delay
 * lines, positions and filter memories last from call to call, which lets the tail ring on after
 * the input stops.
 */
#include "platform/xaudio2/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Comb and all-pass lengths at 44,100 Hz: mutually prime, 32-35 ms for the
// combs so the echoes do not line up.
const int kCombBase[kReverbCombs] = {1557, 1617, 1491, 1422};
const int kAllPassBase[kReverbAllPasses] = {225, 556};
const float kMaxPreDelaySeconds = 0.41f;  // reflections 0.3 + reverb 0.1
const float kTwoPi = 6.28318531f;

float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// A millibel is a hundredth of a decibel, so 2000 mB is a factor of ten in amplitude: -2000 gives
// 0.1 and -600 about 0.5.
float MillibelsToGain(float mB) { return std::pow(10.0f, mB / 2000.0f); }

// Magnitude at angular frequency w of the one-pole low-pass y = (1-d)x + d y1.
float OnePoleGain(float d, float w) { return (1.0f - d) / std::sqrt(1.0f - 2.0f * d * std::cos(w) + d * d); }

// The coefficient in [0, 0.99] whose gain at w is closest to target (<= 1).
float OnePoleForGain(float target, float w) {
  if (target >= 1.0f) return 0.0f;
  float lo = 0.0f, hi = 0.99f;
  // The gain falls steadily as the coefficient rises, so halving the interval closes in on the
  // answer; a target too low to reach ends near 0.99.
  for (int i = 0; i < 40; ++i) {
    const float mid = 0.5f * (lo + hi);
    if (OnePoleGain(mid, w) > target) lo = mid; else hi = mid;
  }
  return 0.5f * (lo + hi);
}
}  // namespace

void ReverbConvertI3DL2ToNative(const ReverbI3DL2Parameters& in, int sampleRate, ReverbNativeParameters& out) {
  const float fs = static_cast<float>(sampleRate);
  const float room = Clamp(static_cast<float>(in.room), -10000.0f, 0.0f);
  const float roomHF = Clamp(static_cast<float>(in.roomHF), -10000.0f, 0.0f);
  const float decay = Clamp(in.decayTime, 0.1f, 20.0f);
  const float hfRatio = Clamp(in.decayHFRatio, 0.1f, 2.0f);
  const float reference = Clamp(in.hfReference, 20.0f, std::min(20000.0f, 0.45f * fs));
  const float w = kTwoPi * reference / fs;
  const float wet = Clamp(in.wetDryMix, 0.0f, 100.0f) / 100.0f;

  out.wet = wet;
  out.dry = 1.0f - wet;
  out.roomGain = MillibelsToGain(room);
  out.roomHFCoefficient = OnePoleForGain(MillibelsToGain(roomHF), w);
  out.reflectionsGain = MillibelsToGain(Clamp(static_cast<float>(in.reflections), -10000.0f, 1000.0f));
  out.lateGain = MillibelsToGain(Clamp(static_cast<float>(in.reverb), -10000.0f, 2000.0f));
  out.reflectionsDelay = static_cast<int>(Clamp(in.reflectionsDelay, 0.0f, 0.3f) * fs);
  // Counted from the input, so the delays add up: at most 0.3 s + 0.1 s, which fits the line of
  // about 0.41 s.
  out.lateDelay = out.reflectionsDelay + static_cast<int>(Clamp(in.reverbDelay, 0.0f, 0.1f) * fs);
  // Lower modal density spreads the comb lengths further apart.
  const float density = Clamp(in.density, 0.0f, 100.0f) / 100.0f;
  for (int i = 0; i < kReverbCombs; ++i) {
    // At density 100 each comb keeps its base length; at density 0 the last one grows by 45
    // percent, at 44,100 Hz from 1422 to 2061 samples.
    const float spread = 1.0f + (1.0f - density) * 0.15f * static_cast<float>(i);
    const int length = static_cast<int>(kCombBase[i] * spread * fs / 44100.0f);
    out.combLength[i] = length < 1 ? 1 : length;
    const float seconds = static_cast<float>(out.combLength[i]) / fs;
    // -60 dB after the decay time at low frequencies, after decay x ratio at
    // the reference frequency.
    const float lowGain = std::pow(10.0f, -3.0f * seconds / decay);
    const float highGain = std::pow(10.0f, -3.0f * seconds / (decay * hfRatio));
    // The loss of one trip round the comb: 1557 samples at 44,100 Hz last 0.0353 s, so a decay
    // time of 1 s gives 10^(-0.106), about 0.78.
    out.combFeedback[i] = lowGain;
    // The filter adds only the loss beyond lowGain. A ratio above 1 asks for a gain over 1, which
    // gives no damping, so highs then fade like lows.
    out.combDamping[i] = OnePoleForGain(highGain / lowGain, w);
  }
  out.allPassCoefficient = 0.7f * Clamp(in.diffusion, 0.0f, 100.0f) / 100.0f;
}

XAudio2Reverb::XAudio2Reverb() : CXAPOBase(sizeof(ReverbNativeParameters)), m_preDelayPosition(0), m_inputFilter(0.0f) {
  std::memset(m_combPosition, 0, sizeof m_combPosition);
  std::memset(m_combFilter, 0, sizeof m_combFilter);
  std::memset(m_allPassPosition, 0, sizeof m_allPassPosition);
}

// The base class is asked last, so a refused format leaves the stored one as it was.
bool XAudio2Reverb::LockForProcess(int channels, int sampleRate) {
  if (channels != 1 || sampleRate <= 0 || !CXAPOBase::LockForProcess(channels, sampleRate)) return false;
  const float scale = static_cast<float>(sampleRate) / 44100.0f;
  m_preDelay.assign(static_cast<size_t>(kMaxPreDelaySeconds * sampleRate) + 2, 0.0f);
  for (int i = 0; i < kReverbCombs; ++i) {
    // Room for the widest density spread.
    m_combs[i].assign(static_cast<size_t>(kCombBase[i] * scale * (1.0f + 0.15f * i)) + 2, 0.0f);
  }
  for (int i = 0; i < kReverbAllPasses; ++i) m_allPass[i].assign(static_cast<size_t>(kAllPassBase[i] * scale) + 1, 0.0f);
  // The lines are zero already, but an old position could lie past the end of a line made shorter
  // by a lower sample rate.
  Reset();
  return true;
}

void XAudio2Reverb::Reset() {
  std::fill(m_preDelay.begin(), m_preDelay.end(), 0.0f);
  for (auto& comb : m_combs) std::fill(comb.begin(), comb.end(), 0.0f);
  for (auto& allPass : m_allPass) std::fill(allPass.begin(), allPass.end(), 0.0f);
  m_preDelayPosition = 0;
  std::memset(m_combPosition, 0, sizeof m_combPosition);
  std::memset(m_combFilter, 0, sizeof m_combFilter);
  std::memset(m_allPassPosition, 0, sizeof m_allPassPosition);
  m_inputFilter = 0.0f;
}

void XAudio2Reverb::Process(float* buffer, int frames, int channels, bool enabled) {
  if (!enabled || channels != 1 || m_preDelay.empty()) return;
  ReverbNativeParameters p;
  std::memcpy(&p, ActiveParameters(), sizeof p);
  if (p.combLength[0] < 1) {  // no parameters yet: only the dry share (none) passes
    for (int f = 0; f < frames; ++f) buffer[f] *= p.dry;
    return;
  }
  const int preLength = static_cast<int>(m_preDelay.size());
  const int reflections = std::min(p.reflectionsDelay, preLength - 1);
  const int late = std::min(p.lateDelay, preLength - 1);
  for (int f = 0; f < frames; ++f) {
    const float x = buffer[f];
    m_inputFilter = (1.0f - p.roomHFCoefficient) * x + p.roomHFCoefficient * m_inputFilter;
    // Written before it is read, so a delay of 0 taps the current sample.
    m_preDelay[static_cast<size_t>(m_preDelayPosition)] = m_inputFilter * p.roomGain;
    const float early = m_preDelay[static_cast<size_t>((m_preDelayPosition - reflections + preLength) % preLength)];
    const float lateIn = m_preDelay[static_cast<size_t>((m_preDelayPosition - late + preLength) % preLength)];
    m_preDelayPosition = (m_preDelayPosition + 1) % preLength;

    float tail = 0.0f;
    for (int i = 0; i < kReverbCombs; ++i) {
      std::vector<float>& line = m_combs[i];
      const int length = std::max(1, std::min(p.combLength[i], static_cast<int>(line.size())));
      int& at = m_combPosition[i];
      // A new block may have shortened the comb, which leaves the old position past its end.
      if (at >= length) at = 0;
      const float y = line[static_cast<size_t>(at)];
      // The low-pass sits inside the loop only: y reaches the tail unfiltered, and highs lose more
      // on each trip.
      m_combFilter[i] = (1.0f - p.combDamping[i]) * y + p.combDamping[i] * m_combFilter[i];
      line[static_cast<size_t>(at)] = lateIn + m_combFilter[i] * p.combFeedback[i];
      at = (at + 1) % length;
      tail += y;
    }
    tail *= 1.0f / kReverbCombs;
    for (int i = 0; i < kReverbAllPasses; ++i) {
      std::vector<float>& line = m_allPass[i];
      int& at = m_allPassPosition[i];
      const float delayed = line[static_cast<size_t>(at)];
      // Schroeder all-pass: it smears the echoes in time but passes all frequencies at the same
      // level.
      const float y = -p.allPassCoefficient * tail + delayed;
      line[static_cast<size_t>(at)] = tail + p.allPassCoefficient * y;
      at = (at + 1) % static_cast<int>(line.size());
      tail = y;
    }
    buffer[f] = p.dry * x + p.wet * (early * p.reflectionsGain + tail * p.lateGain);
  }
}
