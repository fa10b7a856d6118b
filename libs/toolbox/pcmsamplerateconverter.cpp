/*
 * Changes the sample rate of 16-bit PCM, either by linear interpolation or with a filter table.
 * PcmSampleRateConverter::Read pulls interleaved bytes from its source, splits them into one run
 * per channel, lets PcmResampler convert them and interleaves the result. Between calls the
 * resampler keeps its history and fractional position but not the unconsumed input, which Read
 * holds and passes in again. Setup must come before Resample, which returns -1 without an input
 * buffer. The factor is output rate over input rate, so 2 doubles the frames.
 */
#include "libs/toolbox/pcmsamplerateconverter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "libs/toolbox/resamplefilters.h"

namespace {

const int kCategory = 17;
// A position is a sample index times 32768 plus the fraction: 2.25 samples is 73728.
const int kFractionBits = 15;
const uint32_t kFractionMask = 0x7FFF;
const int kLinearHistory = 10;

const int16_t* Wing(bool large) { return large ? kLargeFilter : kSmallFilter; }
const int16_t* WingDifferences(bool large) { return large ? kLargeFilterDifferences : kSmallFilterDifferences; }
int WingLength(bool large) { return large ? kLargeFilterLength : kSmallFilterLength; }

}  // namespace

// Halves round upwards: with 15 bits, 49152 (1.5) gives 2 and -49152 gives -1. Clamping turns an
// overshoot into the nearest limit instead of letting it wrap.
int16_t ToSample16(int64_t value, int bits) {
  const int64_t v = (value + (int64_t{1} << (bits - 1))) >> bits;
  return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

PcmResampler::PcmResampler()
    : m_interpolate(true),
      m_largeFilter(true),
      m_linear(false),
      m_position(0),
      m_input(kCategory, ALLOCATOR_DEFAULT),
      m_writeIndex(0),
      m_factor(1.0),
      m_channels(0),
      m_firstCall(true),
      m_gain(1.0) {}

// The history length depends on the method, and the first Resample places the position by it, so a
// change of method belongs before Setup.
void PcmResampler::SetMethod(bool linear, bool largeFilter, bool interpolateCoefficients) {
  m_linear = linear;
  m_largeFilter = largeFilter;
  m_interpolate = interpolateCoefficients;
}

bool PcmResampler::Setup(double factor, int channels, double gain) {
  m_input.Clear();
  m_factor = factor;
  m_channels = channels;
  m_gain = gain;
  m_firstCall = true;
  // Written as a negated comparison so that a NaN factor is refused too. The input was cleared
  // above, so Resample then returns -1.
  if (channels <= 0 || !(factor > 0.0)) return false;
  if (!m_input.Resize(kInputBufferSamples * channels, int16_t{0})) return false;
  return true;
}

// Fills up to kBufferSamples and does nothing when the buffer is full or the input used up. *read
// and the write index are shared by the channels, so they move once, after the loop.
void PcmResampler::ReadInput(const int16_t* input, int inputFrames, int* read) {
  const int piece = std::min(kBufferSamples - m_writeIndex, inputFrames - *read);
  if (piece <= 0) return;
  for (int c = 0; c < m_channels; ++c) {
    std::memcpy(&m_input[c * kInputBufferSamples + m_writeIndex], input + static_cast<int64_t>(c) * inputFrames + *read,
                sizeof(int16_t) * static_cast<size_t>(piece));
  }
  m_writeIndex += piece;
  *read += piece;
}

// Source and destination overlap, hence memmove. The write index drops by the same amount, so new
// input still lands right behind the kept samples.
void PcmResampler::Shift(int advanced) {
  if (advanced <= 0) return;
  for (int c = 0; c < m_channels; ++c) {
    int16_t* x = &m_input[c * kInputBufferSamples];
    std::memmove(x, x + advanced, sizeof(int16_t) * static_cast<size_t>(m_writeIndex - advanced));
  }
  m_writeIndex -= advanced;
}

int PcmResampler::GetHistory() const {
  if (m_linear) return kLinearHistory;
  const int zeroCrossings = m_largeFilter ? kLargeFilterZeroCrossings : kSmallFilterZeroCrossings;
  // Below factor 1 the filter is stretched and reaches over more input. With 13 zero crossings,
  // for instance, factor 1 would give 7 + 10 = 17 and factor 0.5 would give 14 + 10 = 24.
  return static_cast<int>((zeroCrossings + 1) / 2.0 * std::max(1.0, 1.0 / m_factor) + 10);
}

int PcmResampler::GetLookAhead() const { return m_linear ? 2 : GetHistory() + 1; }

int PcmResampler::Resample(int* inputFrames, int outputFrames, const int16_t* input, int16_t* output) {
  if (m_channels <= 0 || m_input.Count() == 0) {
    *inputFrames = 0;
    return -1;
  }
  const int produced = m_linear ? ResampleLinear(inputFrames, outputFrames, input, output)
                                : ResampleWithFilter(inputFrames, outputFrames, input, output);
  m_firstCall = false;
  return produced;
}

// Each call starts with the history (the samples before the position) in
// front of the write index; the caller hands the unconsumed input again.
int PcmResampler::ResampleLinear(int* inputFrames, int outputFrames, const int16_t* input, int16_t* output) {
  const int xoff = kLinearHistory;
  if (m_firstCall) m_position = static_cast<uint32_t>(xoff) << kFractionBits;
  // Input distance between two outputs in 1/32768 samples, rounded: factor 2 gives 16384, half a
  // sample.
  const uint32_t dt = static_cast<uint32_t>(static_cast<int>(32768.0 / m_factor + 0.5));
  // Outputs per pass, limited by what one buffer of input can yield; factor 2 gives 8192 - 40 =
  // 8152. The minimum of 1 keeps small factors from stopping the loop.
  const int perPass = std::max(static_cast<int>(m_factor * kBufferSamples) - static_cast<int>(2 * xoff * m_factor), 1);
  const int total = *inputFrames;
  int read = 0;
  int consumed = 0;
  int produced = 0;
  // The samples below xoff are the history left by the previous call, or the zeros from Setup.
  // Input that was read but not consumed is overwritten here, which is why the caller passes it
  // again.
  m_writeIndex = xoff;
  while (produced < outputFrames) {
    ReadInput(input, total, &read);
    const uint32_t start = m_position;
    int n = 0;
    uint32_t position = start;
    // An output at index k also reads x[k + 1], so that sample must already be loaded.
    while (n < std::min(outputFrames - produced, perPass) && static_cast<int>(position >> kFractionBits) + 1 < m_writeIndex) {
      position += dt;
      ++n;
    }
    if (n == 0) break;
    for (int c = 0; c < m_channels; ++c) {
      const int16_t* x = &m_input[c * kInputBufferSamples];
      int16_t* out = output + static_cast<int64_t>(c) * outputFrames + produced;
      // Each channel restarts from the same position, which keeps the channels in step.
      uint32_t p = start;
      for (int i = 0; i < n; ++i, p += dt) {
        const int k = static_cast<int>(p >> kFractionBits);
        const int32_t f = static_cast<int32_t>(p & kFractionMask);
        // The weights add up to 32768. With x[k] = 100, x[k + 1] = 200 and f = 8192 (a quarter),
        // the result is 125.
        out[i] = ToSample16(static_cast<int64_t>(x[k + 1]) * f + static_cast<int64_t>(x[k]) * (32768 - f), kFractionBits);
      }
    }
    // Whole samples leave through Shift and only the fraction stays in the position. From 10.0,
    // three outputs at half a sample each reach 11.5; one sample is dropped and the position
    // becomes 10.5.
    const int advanced = static_cast<int>(position >> kFractionBits) - static_cast<int>(start >> kFractionBits);
    m_position = position - (static_cast<uint32_t>(advanced) << kFractionBits);
    Shift(advanced);
    consumed += advanced;
    produced += n;
  }
  *inputFrames = consumed;
  return produced;
}

// Sums one side of the filter, walking away from the output point: direction -1 towards older
// samples, 1 towards newer ones. The table has 256 entries per input sample, so the upper 8 bits
// of the phase pick the entry and the lower 7 interpolate towards the next.
int32_t PcmResampler::FilterUp(const int16_t* x, uint32_t phase, int direction) const {
  const int16_t* wing = Wing(m_largeFilter);
  const int16_t* differences = WingDifferences(m_largeFilter);
  int end = WingLength(m_largeFilter);
  int index = static_cast<int>(phase >> 7);
  const int32_t a = static_cast<int32_t>(phase & 0x7F);
  if (direction == 1) {
    --end;
    // Phase 0 means the output falls exactly on x[k], which the left wing covers; the first right
    // sample is then a whole sample away, not at distance 0.
    if (phase == 0) index += 256;
  }
  int32_t sum = 0;
  for (; index < end; index += 256, x += direction) {
    int32_t coefficient = wing[index];
    if (m_interpolate) coefficient += (differences[index] * a) >> 7;
    int32_t t = coefficient * *x;
    // Adding bit 13 back before the shift rounds to the nearest: 8191 gives 0, 8192 gives 1.
    t = (t + (t & 0x2000)) >> 14;
    sum += t;
  }
  return sum;
}

// Like FilterUp, but with a table step of dh per sample, in 1/128 entries. Factor 0.5 gives dh =
// 16384, or 128 entries, so the wing spans twice as many samples and its cutoff drops with the
// output rate.
int32_t PcmResampler::FilterDown(const int16_t* x, uint32_t phase, int direction, int32_t dh) const {
  const int16_t* wing = Wing(m_largeFilter);
  const int16_t* differences = WingDifferences(m_largeFilter);
  int end = WingLength(m_largeFilter);
  int64_t position = (static_cast<int64_t>(phase) * dh) >> kFractionBits;
  if (direction == 1) {
    --end;
    // As in FilterUp, a phase of 0 puts the first right sample one full step away.
    if (phase == 0) position += dh;
  }
  int32_t sum = 0;
  for (; (position >> 7) < end; position += dh, x += direction) {
    const int index = static_cast<int>(position >> 7);
    int32_t coefficient = wing[index];
    if (m_interpolate) coefficient += (differences[index] * static_cast<int32_t>(position & 0x7F)) >> 7;
    int32_t t = coefficient * *x;
    t = (t + (t & 0x2000)) >> 14;
    sum += t;
  }
  return sum;
}

int PcmResampler::ResampleWithFilter(int* inputFrames, int outputFrames, const int16_t* input, int16_t* output) {
  int64_t scale = static_cast<int64_t>(m_gain * (m_largeFilter ? kLargeFilterScale : kSmallFilterScale));
  // A stretched wing adds up about 1 / factor times as many products, so the gain is reduced by
  // the factor to keep the level.
  if (m_factor < 1.0) scale = static_cast<int64_t>(static_cast<double>(scale) * m_factor + 0.5);
  const int xoff = GetHistory();
  const int perPass = static_cast<int>(m_factor * kBufferSamples) - static_cast<int>(2 * xoff * m_factor);
  // History and right reach must both fit into the buffer with room left for at least one output;
  // very small factors fail here.
  if (2 * xoff > kBufferSamples || perPass <= 0) {
    *inputFrames = 0;
    return -1;
  }
  if (m_firstCall) m_position = static_cast<uint32_t>(xoff) << kFractionBits;
  const uint32_t dt = static_cast<uint32_t>(static_cast<int>(32768.0 / m_factor + 0.5));
  const int32_t dh = static_cast<int32_t>(std::min(256.0 * m_factor, 256.0) * 128 + 0.5);
  const int total = *inputFrames;
  int read = 0;
  int consumed = 0;
  int produced = 0;
  m_writeIndex = xoff;
  while (produced < outputFrames) {
    ReadInput(input, total, &read);
    const uint32_t start = m_position;
    uint32_t position = start;
    int n = 0;
    // The right wing reaches less than xoff samples past the position.
    while (n < std::min(outputFrames - produced, perPass) && static_cast<int>(position >> kFractionBits) + xoff <= m_writeIndex) {
      position += dt;
      ++n;
    }
    if (n == 0) break;
    for (int c = 0; c < m_channels; ++c) {
      const int16_t* x = &m_input[c * kInputBufferSamples];
      int16_t* out = output + static_cast<int64_t>(c) * outputFrames + produced;
      uint32_t p = start;
      for (int i = 0; i < n; ++i, p += dt) {
        const int k = static_cast<int>(p >> kFractionBits);
        const uint32_t leftPhase = p & kFractionMask;
        // The distance to x[k + 1] is the rest of the sample: a left phase of 8192 gives a right
        // phase of 24576.
        const uint32_t rightPhase = (0u - p) & kFractionMask;
        int64_t v;
        if (m_factor >= 1.0) {
          v = FilterUp(x + k, leftPhase, -1) + FilterUp(x + k + 1, rightPhase, 1);
        } else {
          v = FilterDown(x + k, leftPhase, -1, dh) + FilterDown(x + k + 1, rightPhase, 1, dh);
        }
        v >>= 2;
        out[i] = ToSample16(v * scale, 13);
      }
    }
    // Same rebasing as in ResampleLinear: the index returns to its starting value and the fraction
    // carries over.
    const int advanced = static_cast<int>(position >> kFractionBits) - static_cast<int>(start >> kFractionBits);
    m_position = position - (static_cast<uint32_t>(advanced) << kFractionBits);
    Shift(advanced);
    consumed += advanced;
    produced += n;
  }
  *inputFrames = consumed;
  return produced;
}

PcmSampleRateConverter::PcmSampleRateConverter(AudioStreamFilter* source, int channels, int32_t sourceFrames, float factor,
                                               int type)
    : m_source(source),
      m_channels(channels > 0 ? channels : 1),
      m_sourceFrames(sourceFrames),
      m_factor(factor > 0.0f ? factor : 1.0f),
      m_bytesPerFrame((channels > 0 ? channels : 1) * 2),
      m_sourceConsumed(0),
      m_outputDelivered(0),
      m_held(kCategory, ALLOCATOR_DEFAULT),
      m_heldBytes(0),
      m_heldOffset(-1),
      m_planarIn(kCategory, ALLOCATOR_DEFAULT),
      m_planarOut(kCategory, ALLOCATOR_DEFAULT) {
  // Type 0 also sets the large and interpolate flags, but Resample tests linear first, so they
  // have no effect.
  const bool linear = type == 0;
  const bool large = type != 1 && type != 2;
  const bool interpolate = type != 1 && type != 3;
  m_resampler.SetMethod(linear, large, interpolate);
  m_resampler.Setup(m_factor, m_channels, 1.0);
}

AudioStreamChunk* PcmSampleRateConverter::Read(int32_t maxBytes, int64_t maxFrames) {
  // maxFrames counts from the start of the stream, not from this call, so the frames already
  // delivered are subtracted.
  int64_t n = std::min<int64_t>(std::max(maxBytes, 0) / m_bytesPerFrame, maxFrames - m_outputDelivered);
  // With 1000 source frames, 900 of them consumed and factor 2, at most 200 frames are left to
  // deliver.
  n = std::min<int64_t>(n, static_cast<int64_t>((m_sourceFrames - m_sourceConsumed) * m_factor));
  if (n < 0) n = 0;
  const int32_t frames = static_cast<int32_t>(n);
  AudioStreamChunk* chunk = new AudioStreamChunk(frames * m_bytesPerFrame, m_outputDelivered, frames);
  if (frames == 0 || chunk->byteCount == 0) {
    chunk->frameCount = 0;
    return chunk;
  }
  // 50 frames of look-ahead, more when the filter reaches further.
  const int need = std::max(static_cast<int>(frames / m_factor + 50),
                            static_cast<int>(frames / m_factor) + m_resampler.GetLookAhead());
  // For 100 frames at factor 2 with the linear method, need is the larger of 50 + 50 and 50 + 2,
  // so 100 input frames.
  const int32_t needBytes = need * m_bytesPerFrame;
  // The held bytes move to the start of the buffer, which grows by a fifth
  // more than it must.
  if (m_held.Count() < needBytes) {
    vec<uint8_t> grown(kCategory, ALLOCATOR_DEFAULT);
    grown.Resize(static_cast<int>(needBytes * 1.2), uint8_t{0});
    if (m_heldBytes > 0) std::memcpy(grown.Data(), m_held.Data() + m_heldOffset, static_cast<size_t>(m_heldBytes));
    m_held.Assign(grown);
  } else if (m_heldBytes > 0 && m_heldOffset > 0) {
    std::memmove(m_held.Data(), m_held.Data() + m_heldOffset, static_cast<size_t>(m_heldBytes));
  }
  m_heldOffset = 0;
  if (m_held.Count() < needBytes) {
    // No memory for the input: silence keeps the timing.
    std::memset(chunk->data, 0, static_cast<size_t>(chunk->byteCount));
    m_outputDelivered += frames;
    return chunk;
  }
  if (m_heldBytes < needBytes) {
    // Only the bytes missing behind the held ones are requested. The returned chunk belongs to
    // this method, which deletes it after copying.
    AudioStreamChunk* pulled = m_source->Read(needBytes - m_heldBytes, INT32_MAX);
    const int32_t got = std::min(pulled->byteCount, needBytes - m_heldBytes);
    if (got > 0) std::memcpy(m_held.Data() + m_heldBytes, pulled->data, static_cast<size_t>(got));
    delete pulled;
    // Zeros stand in for what the source did not deliver, and they count as held input from here
    // on.
    std::memset(m_held.Data() + m_heldBytes + got, 0, static_cast<size_t>(needBytes - m_heldBytes - got));
    m_heldBytes = needBytes;
  }
  m_planarIn.Resize(need * m_channels);
  m_planarOut.Resize(frames * m_channels);
  const int16_t* interleaved = reinterpret_cast<const int16_t*>(m_held.Data());
  for (int f = 0; f < need; ++f) {
    // In stereo with need = 100, the second channel's sample of frame 3 moves from index 7 to
    // index 103.
    for (int c = 0; c < m_channels; ++c) m_planarIn[c * need + f] = interleaved[f * m_channels + c];
  }
  // Goes in as the frames available and comes back as the frames used.
  int consumed = need;
  int produced = m_resampler.Resample(&consumed, frames, m_planarIn.Data(), m_planarOut.Data());
  int16_t* out = reinterpret_cast<int16_t*>(chunk->data);
  if (produced <= 0) {
    // The filter refused the call: silence for the time it covers.
    std::memset(out, 0, static_cast<size_t>(chunk->byteCount));
    // The source still advances by the input these frames stand for, so later output stays on
    // time.
    consumed = std::min(need, static_cast<int>(frames / m_factor + 0.5));
    produced = frames;
  } else {
    for (int f = 0; f < frames; ++f) {
      // Output channels lie frames apart, whatever was produced; frames the resampler did not
      // reach become zero.
      for (int c = 0; c < m_channels; ++c) out[f * m_channels + c] = f < produced ? m_planarOut[c * frames + f] : int16_t{0};
    }
  }
  m_sourceConsumed += consumed;
  m_outputDelivered += frames;
  // The unused tail stays in m_held for the next call. In stereo with need = 100 and 50 frames
  // consumed, offset and held bytes are both 200.
  m_heldOffset = consumed * m_bytesPerFrame;
  m_heldBytes = (need - consumed) * m_bytesPerFrame;
  return chunk;
}
