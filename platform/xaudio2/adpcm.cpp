#include "platform/xaudio2/adpcm.h"

namespace {
const int kMaxDelta = 0x7FFFFFFF / 768;
const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct ChannelState {
  int c1, c2;
  int delta;
  int s1, s2;  // newest, older
};

// The prediction is scaled down rounding toward minus infinity (an
// arithmetic shift by 8), as encoders of the format expect.
// Header samples and coefficients are any 16-bit values, so the sum of
// products is taken in 64 bits.
int FloorDiv256(int64_t v) { return static_cast<int>(v >= 0 ? v / 256 : -((-v + 255) / 256)); }

int16_t ReadS16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

int16_t Expand(ChannelState& st, int nibble) {
  const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
  int predicted = FloorDiv256(static_cast<int64_t>(st.s1) * st.c1 + static_cast<int64_t>(st.s2) * st.c2);
  predicted += signedNibble * st.delta;
  if (predicted > 32767) predicted = 32767;
  if (predicted < -32768) predicted = -32768;
  st.s2 = st.s1;
  st.s1 = predicted;
  st.delta = (kAdaptation[nibble] * st.delta) / 256;
  if (st.delta < 16) st.delta = 16;
  // Loud codes grow the step by three at a time; held below the value whose
  // next growth would overflow.
  if (st.delta > kMaxDelta) st.delta = kMaxDelta;
  return static_cast<int16_t>(predicted);
}
}  // namespace

int AdpcmFramesPerBlock(int channels, int blockAlign) {
  if (channels <= 0 || blockAlign < 7 * channels) return 0;
  return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

int DecodeAdpcmBlock(const AdpcmFormat& format, const uint8_t* block, int blockBytes, int16_t* out) {
  const int channels = format.channels;
  // A format of no frames per block gets none: even the header frame would
  // go past an output sized by it.
  if (channels <= 0 || channels > 2 || blockBytes < 7 * channels || format.samplesPerBlock < 1) return 0;
  ChannelState state[2];
  const uint8_t* p = block;
  for (int c = 0; c < channels; ++c) {
    const int predictor = *p++;
    if (predictor >= kAdpcmCoefficientPairs) return 0;
    state[c].c1 = format.coefficients[predictor][0];
    state[c].c2 = format.coefficients[predictor][1];
  }
  for (int c = 0; c < channels; ++c, p += 2) state[c].delta = ReadS16(p);
  for (int c = 0; c < channels; ++c, p += 2) state[c].s1 = ReadS16(p);
  for (int c = 0; c < channels; ++c, p += 2) state[c].s2 = ReadS16(p);
  int maxFrames = AdpcmFramesPerBlock(channels, blockBytes);
  if (maxFrames > format.samplesPerBlock) maxFrames = format.samplesPerBlock;
  // The header carries the first two frames, older first.
  for (int c = 0; c < channels; ++c) out[c] = static_cast<int16_t>(state[c].s2);
  if (maxFrames > 1) {
    for (int c = 0; c < channels; ++c) out[channels + c] = static_cast<int16_t>(state[c].s1);
  }
  int written = 2 * channels;
  const int total = maxFrames * channels;
  const uint8_t* end = block + blockBytes;
  int channel = 0;
  while (written < total && p < end) {
    const int byte = *p++;
    out[written++] = Expand(state[channel], byte >> 4);
    channel = (channel + 1) % channels;
    if (written < total) {
      out[written++] = Expand(state[channel], byte & 0x0F);
      channel = (channel + 1) % channels;
    }
  }
  return maxFrames < 2 ? maxFrames : written / channels;
}
