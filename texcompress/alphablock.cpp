// The interpolated single-channel block: the alpha half of DXT5 and the
// blocks of the one- and two-channel formats.
//
// Layout: byte 0 e0, byte 1 e1, then 16 indices of 3 bits (pixel 0 in the
// lowest bits). e0 > e1: 8-value mode, entries 2..7 interpolate e0..e1 in
// sevenths. Otherwise 6-value mode: entries 2..5 in fifths, 6 = 0, 7 = 255.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "texcompress/rampfit.h"
#include "texcompress/texcodec.h"

namespace {

const float kInv7 = 1.0f / 7.0f;
// Values strictly between these count as interior: not at the ends that the
// 6-value mode's fixed entries 0 and 255 cover.
const double kInteriorLow = 1.5 / 255.0;
const double kInteriorHigh = 253.5 / 255.0;
const float kCoarseSpan = 48.0f / 256.0f;
const float kRefineStep = 0.6f / 256.0f;
const float kNoError = 128000.0f;

int Level(float value) {
  const float level = std::floor(255.0f * value + 0.5f);
  if (!(level > 0.0f)) return 0;
  return level < 255.0f ? static_cast<int>(level) : 255;
}

// A list of distinct values with their multiplicities, padded with zeros to
// a multiple of four for the four-wide evaluation.
struct ValueList {
  float values[16] = {};
  float weights[16] = {};
  int count = 0;
  void Add(float value) {
    if (count > 0 && values[count - 1] == value) {
      weights[count - 1] += 1.0f;
      return;
    }
    values[count] = value;
    weights[count] = 1.0f;
    ++count;
  }
};

struct SearchResult {
  int low;
  int high;
  float error;
};

// Coarse grid search (when the values span more than 0.1875), then a local
// refinement of both ends until no move lowers the error.
SearchResult SearchRamp(const ValueList& list, int levels, bool sse2) {
  const TexRamp ramp = {list.values, list.weights, nullptr, list.count};
  const float lo = list.values[0];
  const float hi = list.values[list.count - 1];
  const float mid = (lo + hi) * 0.5f;
  float bestA = lo;
  float bestB = hi;
  float best = kNoError;
  if (hi - lo > kCoarseSpan) {
    const float aEnd = std::min(mid, lo + 0.1f);
    const float bEnd = std::max(mid, hi - 0.1f);
    for (float a = std::max(0.0f, lo - 0.1f); a < aEnd; a += 0.018f) {
      for (float b = std::min(1.0f, hi + 0.1f); b >= bEnd; b -= 0.018f) {
        const float error = TexRampError(ramp, a, b, levels, best, sse2);
        if (error < best) {
          best = error;
          bestA = a;
          bestB = b;
        }
      }
    }
  }
  static const float kMoves[9][2] = {{0, 0},  {0, -1}, {0, 1},  {-1, 0}, {-1, -1},
                                     {-1, 1}, {1, 0},  {1, -1}, {1, 1}};
  for (;;) {
    const float a = bestA;
    const float b = bestB;
    bool improved = false;
    for (const auto& move : kMoves) {
      const float ca = std::max(0.0f, a + move[0] * kRefineStep);
      const float cb = std::min(1.0f, b + move[1] * kRefineStep);
      const float error = TexRampError(ramp, ca, cb, levels, best, sse2);
      if (error < best) {
        best = error;
        bestA = ca;
        bestB = cb;
        improved = true;
      }
    }
    if (!improved) break;
  }
  return {Level(bestA), Level(bestB), best};
}

// The block's palette in 0..1, each entry rounded to a whole level first.
void BuildEncoderPalette(int e0, int e1, float* palette) {
  palette[0] = e0 * kInv255;
  palette[1] = e1 * kInv255;
  if (e0 > e1) {
    for (int k = 1; k <= 6; ++k) palette[k + 1] = std::floor(((7 - k) * e0 + k * e1) / 7.0 + 0.5) / 255.0f;
  } else {
    for (int k = 1; k <= 4; ++k) palette[k + 1] = std::floor(((5 - k) * e0 + k * e1) / 5.0 + 0.5) / 255.0f;
    palette[6] = 0.0f;
    palette[7] = 1.0f;
  }
}

void WriteBlock(int e0, int e1, const float* values, uint8_t* out) {
  uint64_t bits = 0;
  if (e0 != e1) {
    float palette[8];
    BuildEncoderPalette(e0, e1, palette);
    for (int pixel = 0; pixel < 16; ++pixel) {
      float nearest = 1e7f;
      int index = 0;
      for (int entry = 0; entry < 8; ++entry) {
        const float d = values[pixel] - palette[entry];
        if (d * d < nearest) {
          nearest = d * d;
          index = entry;
        }
      }
      bits |= static_cast<uint64_t>(index) << (3 * pixel);
    }
  }
  out[0] = static_cast<uint8_t>(e0);
  out[1] = static_cast<uint8_t>(e1);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

int TexDxtCodec::EncodeAlphaBlock(const float* input, uint8_t* out) {
  // Values outside 0..1 (float sources) are clamped first, so every endpoint
  // level lies in 0..255.
  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = Clamp01(input[i]);
  float sorted[16];
  memcpy(sorted, values, sizeof(sorted));
  std::sort(sorted, sorted + 16);
  ValueList distinct;
  ValueList interior;
  for (float v : sorted) {
    distinct.Add(v);
    if (v > kInteriorLow && v < kInteriorHigh) interior.Add(v);
  }

  bool sixValues;
  int low;
  int high;
  if (distinct.count <= 2) {
    sixValues = false;
    low = Level(distinct.values[0]);
    high = Level(distinct.values[distinct.count - 1]);
  } else if (interior.count <= 2) {
    // The ends sit on the fixed entries 0 and 255; the interior values get
    // the two endpoints exactly.
    sixValues = true;
    if (interior.count == 2) {
      low = Level(interior.values[0]);
      high = Level(interior.values[1]);
    } else if (interior.count == 1) {
      low = Level(interior.values[0]);
      high = low + 1;
    } else {
      low = 128;
      high = 129;
    }
  } else {
    const SearchResult six = SearchRamp(interior, 6, UsesSse2());
    const SearchResult eight = SearchRamp(distinct, 8, UsesSse2());
    sixValues = six.error <= eight.error;
    const SearchResult& chosen = sixValues ? six : eight;
    low = chosen.low;
    high = chosen.high;
  }
  const int smaller = std::min(low, high);
  const int larger = std::max(low, high);
  if (sixValues) {
    WriteBlock(smaller, larger, values, out);
  } else {
    WriteBlock(larger, smaller, values, out);
  }
  return 0;
}

void TexDxtCodec::DecodeAlphaBlock(const uint8_t* block, float* out) {
  const float e0 = block[0] * kInv255;
  const float e1 = block[1] * kInv255;
  if (e0 == e1) {
    for (int i = 0; i < 16; ++i) out[i] = e0;
    return;
  }
  float palette[8] = {e0, e1};
  if (e1 < e0) {
    for (int k = 1; k <= 6; ++k) palette[k + 1] = ((7 - k) * e0 + k * e1) * kInv7;
  } else {
    for (int k = 1; k <= 4; ++k) palette[k + 1] = ((5 - k) * e0 + k * e1) * 0.2f;
    palette[6] = 0.0f;
    palette[7] = 1.0f;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int pixel = 0; pixel < 16; ++pixel) out[pixel] = palette[(bits >> (3 * pixel)) & 7];
}
