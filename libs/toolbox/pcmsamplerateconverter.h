#pragma once
// Sample-rate conversion of 16-bit PCM by fixed-point band-limited
// interpolation: linear, or one of two windowed-sinc filter wings
// (resamplefilters.h) with or without interpolation between their entries.
// All arithmetic is integer: 16-bit samples, 32-bit sums, a position with
// 15 fractional bits counted in input samples.
#include <cstdint>

#include "libs/toolbox/audiostreamfilter.h"
#include "libs/toolbox/vec.h"

// value + 2^(bits - 1), shifted right by bits, clamped to 16 bits.
int16_t ToSample16(int64_t value, int bits);

class PcmResampler {
public:
  static constexpr int kBufferSamples = 4096;
  static constexpr int kInputBufferSamples = 4352;

  PcmResampler();

  void SetMethod(bool linear, bool largeFilter, bool interpolateCoefficients);
  // Frees old buffers, zeroes the history and starts a new conversion.
  bool Setup(double factor, int channels, double gain);
  // Converts planar input (each channel's inputFrames samples contiguous)
  // into up to outputFrames planar outputs per channel (outputFrames apart).
  // inputFrames comes back as the input frames consumed. Returns the outputs
  // produced, or -1 when the filter's history does not fit its buffers (no
  // output).
  int Resample(int* inputFrames, int outputFrames, const int16_t* input, int16_t* output);

  double GetFactor() const { return m_factor; }
  // Input samples the method needs beyond the last output's position.
  int GetLookAhead() const;

private:
  int GetHistory() const;
  int ResampleLinear(int* inputFrames, int outputFrames, const int16_t* input, int16_t* output);
  int ResampleWithFilter(int* inputFrames, int outputFrames, const int16_t* input, int16_t* output);
  // Copies the next piece of input behind the write index of every channel.
  void ReadInput(const int16_t* input, int inputFrames, int* read);
  // Drops the first advanced samples of every channel.
  void Shift(int advanced);
  int32_t FilterUp(const int16_t* x, uint32_t phase, int direction) const;
  int32_t FilterDown(const int16_t* x, uint32_t phase, int direction, int32_t dh) const;

  bool m_interpolate;
  bool m_largeFilter;
  bool m_linear;
  uint32_t m_position;
  vec<int16_t> m_input;  // kInputBufferSamples per channel
  int m_writeIndex;
  double m_factor;
  int m_channels;
  bool m_firstCall;
  double m_gain;
};

class PcmSampleRateConverter : public AudioStreamFilter {
public:
  // type 0 linear; 1, 2 small filter; 3, 4 large filter; 2 and 4 interpolate
  // between filter entries. Other types use the large filter with
  // interpolation.
  PcmSampleRateConverter(AudioStreamFilter* source, int channels, int32_t sourceFrames, float factor, int type);

  // Always delivers the frames asked for (bounded by what the source holds
  // after the factor); the source's missing look-ahead is zero.
  AudioStreamChunk* Read(int32_t maxBytes, int64_t maxFrames) override;

private:
  AudioStreamFilter* m_source;
  int m_channels;
  int32_t m_sourceFrames;
  float m_factor;
  int m_bytesPerFrame;
  PcmResampler m_resampler;
  int64_t m_sourceConsumed;
  int64_t m_outputDelivered;
  vec<uint8_t> m_held;
  int32_t m_heldBytes;
  int32_t m_heldOffset;
  vec<int16_t> m_planarIn;
  vec<int16_t> m_planarOut;
};
