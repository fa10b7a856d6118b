/*
 * Turns mixer output into numbers a test can compare. A recorded file becomes one mono sample per
 * frame, and a single-frequency filter then measures how strong a tone is in a range of such
 * samples. The pass count comes from the live output engine instead and needs no file.
 */
#include "tests/support/mixtones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/xaudio2/xaudio2.h"

std::vector<float> ReadMixFile(const std::string& path) {
  std::vector<float> mix;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return mix;
  unsigned char header[44] = {};
  const bool ours = std::fread(header, 1, sizeof(header), file) == sizeof(header) &&
                    std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 36, "data", 4) == 0;
  // The count is little-endian. A short read leaves unread header bytes zero, and the loop below
  // does not run then.
  const int channels = header[22] | header[23] << 8;
  int16_t frame[kXAudio2MaxChannels];
  // The upper bound keeps a frame inside the buffer, and a partly read last frame is dropped.
  while (ours && channels >= 1 && channels <= kXAudio2MaxChannels &&
         std::fread(frame, sizeof(int16_t), static_cast<size_t>(channels), file) == static_cast<size_t>(channels)) {
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    // Averages and scales to -1..1: stereo 16384 and 0 give 16384 / 65536 = 0.25.
    mix.push_back(sum / (32768.0f * static_cast<float>(channels)));
  }
  std::fclose(file);
  return mix;
}

float ToneAmplitude(const std::vector<float>& samples, size_t first, size_t count, double hz, size_t stride) {
  const double kPi = 3.14159265358979323846;
  const double coefficient = 2.0 * std::cos(2.0 * kPi * hz / kXAudio2SampleRate);
  double s1 = 0.0, s2 = 0.0, weights = 0.0;
  for (size_t i = 0; i < count && stride * (first + i) < samples.size(); ++i) {
    const double weight = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(count - 1));
    const double next = samples[stride * (first + i)] * weight + coefficient * s1 - s2;
    s2 = s1;
    s1 = next;
    weights += weight;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A windowed sine of amplitude A leaves a magnitude near A * weights / 2, hence the factor 2.
  // Nothing summed gives 0.
  return weights > 0.0 ? static_cast<float>(2.0 * std::sqrt(std::max(power, 0.0)) / weights) : 0.0f;
}

uint64_t MixPassesDone() {
  XAudio2Engine* engine = XAudio2GetOutputEngine();
  if (!engine) return 0;
  const uint64_t passes = engine->GetPassCount();
  engine->Release();
  return passes;
}
