#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "libs/toolbox/audiostreamfilter.h"

// An audio stream filter over interleaved 16-bit samples held in memory;
// counts the reads it was asked for.
class MemoryAudioSource : public AudioStreamFilter {
public:
  MemoryAudioSource(std::vector<int16_t> samples, int channels) : m_samples(std::move(samples)), m_channels(channels) {}
  AudioStreamChunk* Read(int32_t maxBytes, int64_t maxFrames) override {
    const int64_t left = static_cast<int64_t>(m_samples.size()) / m_channels - m_delivered;
    const int64_t frames = std::min<int64_t>(std::min<int64_t>(maxBytes / (2 * m_channels), maxFrames), left);
    AudioStreamChunk* chunk =
        new AudioStreamChunk(static_cast<int32_t>(frames * 2 * m_channels), m_delivered, static_cast<int32_t>(frames));
    std::memcpy(chunk->data, m_samples.data() + m_delivered * m_channels, static_cast<size_t>(chunk->byteCount));
    m_delivered += frames;
    ++reads;
    return chunk;
  }
  int reads = 0;

private:
  std::vector<int16_t> m_samples;
  int m_channels;
  int64_t m_delivered = 0;
};

// A sine tone of frames frames in every one of channels channels (channel c
// at hz × (c + 1)).
inline std::vector<int16_t> MakeTone(double hz, double rate, int frames, double amplitude, int channels = 1) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      out[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
    }
  }
  return out;
}

// Signal-to-noise ratio in dB of test against reference over count frames,
// reference read from refFrom, test from testFrom (interleaved, channels).
inline double SnrDb(const std::vector<int16_t>& reference, size_t refFrom, const std::vector<int16_t>& test,
                    size_t testFrom, size_t count, int channels) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < count * channels; ++i) {
    const double r = reference[refFrom * channels + i];
    const double d = test[testFrom * channels + i] - r;
    signal += r * r;
    noise += d * d;
  }
  return 10.0 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}
