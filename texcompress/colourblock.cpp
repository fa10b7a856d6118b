// The 8-byte colour block shared by every DXT format: two 5:6:5 endpoints
// (c0 in bytes 0-1, c1 in bytes 2-3) and sixteen 2-bit indices. c0 > c1 is the
// 4-colour mode (c0, c1, 2/3 c0 + 1/3 c1, 1/3 c0 + 2/3 c1), otherwise the
// 3-colour mode (c0, c1, the midpoint, transparent black).
//
// The encoder works on (B, G, R, A) records: channel 0 (x) is blue, 1 (y)
// green, 2 (z) red. Endpoints are six values, channel-major: x0, x1, y0, y1,
// z0, z1, in 0..255.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texcompress/rampfit.h"
#include "texcompress/texcodec.h"

namespace {

const float kInv3 = 1.0f / 3.0f;
// Both limits apply to a channel's weighted sum of squared deviations, so they read as 64 and 192
// in squared 8-bit levels. Sixteen pixels 1 level off the mean sum to 16, which is inactive; at 3
// levels off they sum to 144, active but still flat.
const float kInactive = 64.0f / (255.0f * 255.0f);
const float kFlat = 192.0f / (255.0f * 255.0f);

// Unique colours of a tile, x 255, with their counts; padded with zeros.
struct Colours {
  // The zero padding lets the four-wide loops read past count: a padded entry has weight 0 and
  // adds nothing to an error.
  float channel[3][16] = {};  // blue, green, red
  float weight[16] = {};
  int count = 0;
};

// Sorts the tile's (B, G, R, A) records by their bytes and merges equal ones.
void GatherColours(const float* tile, float records[16][4], Colours& colours) {
  for (int i = 0; i < 16; ++i) {
    records[i][0] = Clamp01(tile[i * 4 + 2]);
    records[i][1] = Clamp01(tile[i * 4 + 1]);
    records[i][2] = Clamp01(tile[i * 4 + 0]);
    records[i][3] = Clamp01(tile[i * 4 + 3]);
  }
  float sorted[16][4];
  memcpy(sorted, records, sizeof(sorted));
  int order[16];
  for (int i = 0; i < 16; ++i) order[i] = i;
  // Comparing raw float bytes gives a repeatable order that puts identical records side by side
  // for the merge; it is not an order by brightness. Alpha takes part, so pixels of one colour
  // with different alpha stay separate entries.
  std::sort(order, order + 16, [&](int a, int b) { return memcmp(records[a], records[b], 16) < 0; });
  for (int i = 0; i < 16; ++i) memcpy(sorted[i], records[order[i]], 16);
  for (int i = 0; i < 16; ++i) {
    if (colours.count > 0 && memcmp(sorted[i], sorted[i - 1], 16) == 0) {
      colours.weight[colours.count - 1] += 1.0f;
      continue;
    }
    for (int c = 0; c < 3; ++c) colours.channel[c][colours.count] = sorted[i][c] * 255.0f;
    colours.weight[colours.count] = 1.0f;
    ++colours.count;
  }
}

// Takes the ends of the byte order. One colour gives two equal ends, two colours give both
// exactly, and a larger flat set gives two of its members.
void FirstAndLast(const Colours& colours, float* endpoints) {
  for (int c = 0; c < 3; ++c) {
    endpoints[c * 2] = colours.channel[c][0];
    endpoints[c * 2 + 1] = colours.channel[c][colours.count - 1];
  }
}

void Normalise(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0.0f) {
    for (int c = 0; c < 3; ++c) v[c] /= length;
  } else {
    v[0] = v[1] = v[2] = 0.0f;
  }
}

// Principal axis of the centred colours d (0..1 units). False when the
// colours are flat (no channel varies by more than the flat threshold).
bool PrincipalAxis(const float d[3][16], const float* w, int n, float* axis) {
  // C[k] pairs channel k with the next one, cyclically: C[0] is blue-green, C[1] green-red, C[2]
  // red-blue. The index choices below depend on this pairing.
  float S[3] = {};
  float C[3] = {};
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      S[k] += w[i] * d[k][i] * d[k][i];
      C[k] += w[i] * d[k][i] * d[(k + 1) % 3][i];
    }
  }
  int active = 0;
  int dominant = 0;
  for (int k = 0; k < 3; ++k) {
    if (S[k] < kInactive) {
      S[k] = 0.0f;
    } else {
      ++active;
    }
    if (S[k] > S[dominant]) dominant = k;
  }
  // Past this test the dominant channel has at least kFlat, which is above kInactive, so active is
  // at least 1 and the divisions by S[dominant] cannot be by zero.
  if (S[0] < kFlat && S[1] < kFlat && S[2] < kFlat) return false;
  axis[0] = axis[1] = axis[2] = 0.0f;
  if (active == 1) {
    axis[dominant] = 1.0f;
  } else if (active == 2) {
    // The axis is the least-squares slope of the other channel on the dominant one. If the next
    // channel is the inactive one, the partner is two steps on and the pair's product sits under
    // C[u], not C[dominant]. Two channels that vary alike get slope 1, about 0.707 each once
    // normalised.
    int u = (dominant + 1) % 3;
    axis[dominant] = 1.0f;
    if (S[u] == 0.0f) {
      u = (dominant + 2) % 3;
      axis[u] = C[u] / S[dominant];
    } else {
      axis[u] = C[dominant] / S[dominant];
    }
  } else {
    // The pair with the largest determinant above a running maximum that
    // starts at 100000; colours in 0..1 never reach it, so in practice the
    // dominant channel's pair with divisor 100000.
    float divisor = 100000.0f;
    int k = dominant;
    for (int j = 0; j < 3; ++j) {
      const float det = S[j] * S[(j + 1) % 3] - C[j] * C[j];
      if (det > divisor) {
        divisor = det;
        k = j;
      }
    }
    const int k1 = (k + 1) % 3;
    const int k2 = (k + 2) % 3;
    axis[k] = 1.0f;
    axis[k1] = 1.0f;
    axis[k2] = (S[k1] * C[k2] - C[k] * C[k1]) / divisor + (S[k] * C[k1] - C[k] * C[k2]) / divisor;
  }
  Normalise(axis);
  return true;
}

// Iterated fit of a 4-level ramp along the axis: grid search of the ramp's
// ends, then a new axis from the colours' ramp positions, until the error
// stops falling by more than 0.001.
void FitRamp(const Colours& colours, const float* mean, const float d[3][16], float* axis, bool sse2,
             float* endpoints) {
  const int n = colours.count;
  float previousError = 1e7f;
  float keptAxis[3] = {axis[0], axis[1], axis[2]};
  float keptA = 0.0f;
  float keptB = 0.0f;
  for (;;) {
    float t[16] = {};
    float e[16] = {};
    float tmin = 0.0f;
    float tmax = 0.0f;
    for (int i = 0; i < n; ++i) {
      // t is the position along the axis and e the squared distance off it. No choice of ramp ends
      // can reduce e, but it must count when one axis is compared with the next, so it goes in as
      // the ramp's extras.
      t[i] = axis[0] * d[0][i] + axis[1] * d[1][i] + axis[2] * d[2][i];
      for (int c = 0; c < 3; ++c) {
        const float off = d[c][i] - t[i] * axis[c];
        e[i] += off * off;
      }
      if (i == 0 || t[i] < tmin) tmin = t[i];
      if (i == 0 || t[i] > tmax) tmax = t[i];
    }
    // One eighth of extra room on each side puts the colours between 0.1 and 0.9 of the range. The
    // grid then tries a from 0.05 up to 0.225 and b from 0.95 down to 0.775, so a stays below b.
    const float margin = (tmax - tmin) / 8.0f;
    const float lo = tmin - margin;
    const float range = (tmax + margin) - lo;
    float at = tmin;
    float bt = tmin;
    float best = 0.0f;
    if (range > 0.0f) {
      float tp[16] = {};
      float weight[16] = {};
      float tpMin = 1.0f;
      float tpMax = 0.0f;
      for (int i = 0; i < n; ++i) {
        tp[i] = (t[i] - lo) / range;
        // Folding range squared into the weight brings squared differences of tp back to the units
        // of e. With range 0.5, a miss of 0.1 counts as 0.01 x 0.25 = 0.0025, the square of 0.05.
        weight[i] = colours.weight[i] * range * range;
        tpMin = std::min(tpMin, tp[i]);
        tpMax = std::max(tpMax, tp[i]);
      }
      const TexRamp ramp = {tp, weight, e, n};
      best = 128000.0f;
      float bestA = 0.0f;
      float bestB = 1.0f;
      float a = std::max(0.0f, tpMin - 0.05f);
      for (int i = 0; i < 8; ++i, a += 0.025f) {
        float b = std::min(1.0f, tpMax + 0.05f);
        for (int j = 0; j < 8; ++j, b -= 0.025f) {
          const float error = TexRampError(ramp, a, b, 4, best, sse2);
          if (error < best) {
            best = error;
            bestA = a;
            bestB = b;
          }
        }
      }
      at = range * bestA + lo;
      bt = range * bestB + lo;
    } else {
      // Every colour projects onto one point: the ramp collapses to it.
      for (int i = 0; i < n; ++i) best += e[i];
    }
    // A round that gains too little is dropped and the axis and ends of the round before are used.
    // The first round passes because its error is far below 1e7, so the kept values are set; later
    // rounds must keep lowering a non-negative error, so the loop ends.
    if (previousError <= best + 0.001f) break;
    previousError = best;
    memcpy(keptAxis, axis, sizeof(keptAxis));
    keptA = at;
    keptB = bt;

    float sum[3] = {};
    float norm = 0.0f;
    for (int i = 0; i < n; ++i) {
      const int index = TexRampIndex(t[i], at, bt, 4, sse2);
      // Levels 0..3 become -1/2, -1/6, 1/6 and 1/2, positions around the ramp's centre. None is
      // zero, so norm is positive, and sum / norm is the weighted least-squares direction for
      // colours modelled as u times the axis.
      const float u = (index - 1.5f) / 3.0f;
      for (int c = 0; c < 3; ++c) sum[c] += colours.weight[i] * u * d[c][i];
      norm += colours.weight[i] * u * u;
    }
    for (int c = 0; c < 3; ++c) axis[c] = sum[c] / norm;
    Normalise(axis);
  }
  for (int c = 0; c < 3; ++c) {
    endpoints[c * 2] = (mean[c] + keptAxis[c] * keptA) * 255.0f;
    endpoints[c * 2 + 1] = (mean[c] + keptAxis[c] * keptB) * 255.0f;
  }
}

// Snaps a 0..255 value to the top bits of a 5-bit (bits 5) or 6-bit level.
int Snap(float value, int bits) {
  // Taking off base / 32 (or / 64) allows for what Expand adds later, and the 4 (or 2) is half a
  // step for rounding. With 5 bits, 100 gives 100 - 3 + 4 = 101 and snaps to 96, which expands to
  // 99; 255 snaps to 248, which expands to 255.
  const float base = std::floor(value);
  if (!(base > 0.0f)) return 0;
  if (bits == 5) return static_cast<int>(std::floor(std::min(base - std::floor(base / 32.0f) + 4.0f, 255.0f) / 8.0f)) * 8;
  return static_cast<int>(std::floor(std::min(base - std::floor(base / 64.0f) + 2.0f, 255.0f) / 4.0f)) * 4;
}

// For a multiple of the channel's step this equals the bit replication in Unpack: 8b + 8b / 32 is
// 8b + b / 4. The cap is needed for the 255 that Refine's clamp can produce, which would otherwise
// become 262.
int Expand(int value, int channel) {
  const int expanded = value + value / (channel == 1 ? 64 : 32);
  return expanded > 255 ? 255 : expanded;
}

// Palette entries of one channel from two expanded endpoints, n = 3 or 4.
void ChannelPalette(int e0, int e1, int n, float* palette) {
  // Entries run in ramp order from e0 to e1, not in the block's index order. The constant n - 3
  // rounds thirds to nearest and halves down: 255 and 0 give 255, 170, 85, 0 for n = 4 and 255,
  // 127, 0 for n = 3.
  palette[0] = static_cast<float>(e0);
  palette[n - 1] = static_cast<float>(e1);
  for (int i = 1; i < n - 1; ++i) palette[i] = static_cast<float>((n + (n - 1 - i) * e0 + i * e1 - 3) / (n - 1));
}

struct Palette {
  float channel[3][4];
  int entries;
};

void BuildPalette(const int* expanded, int n, Palette& palette) {
  for (int c = 0; c < 3; ++c) ChannelPalette(expanded[c * 2], expanded[c * 2 + 1], n, palette.channel[c]);
  // Equal endpoints make all entries the same, so only entry 0 is compared. WriteIndices then
  // emits index 0 throughout, which matters for n = 4: equal words decode in 3-colour mode, where
  // index 3 is transparent black.
  const bool equal = expanded[0] == expanded[1] && expanded[2] == expanded[3] && expanded[4] == expanded[5];
  palette.entries = equal ? 1 : n;
}

float ScalarPaletteError(const Colours& colours, const Palette& palette, float start) {
  float sum = 0.0f;
  for (int i = 0; i < colours.count; ++i) {
    float nearest = start;
    for (int p = 0; p < palette.entries; ++p) {
      float dist = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float d = colours.channel[c][i] - palette.channel[c][p];
        dist += d * d;
      }
      nearest = std::min(nearest, dist);
    }
    sum += colours.weight[i] * nearest;
  }
  return sum;
}

float Sse2PaletteError(const Colours& colours, const Palette& palette, float start) {
  __m128 sum = _mm_setzero_ps();
  for (int i = 0; i < colours.count; i += 4) {
    __m128 nearest = _mm_set1_ps(start);
    for (int p = 0; p < palette.entries; ++p) {
      __m128 dist = _mm_setzero_ps();
      for (int c = 0; c < 3; ++c) {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(colours.channel[c] + i), _mm_set1_ps(palette.channel[c][p]));
        dist = _mm_add_ps(dist, _mm_mul_ps(d, d));
      }
      nearest = _mm_min_ps(nearest, dist);
    }
    sum = _mm_add_ps(sum, _mm_mul_ps(nearest, _mm_loadu_ps(colours.weight + i)));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, sum);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

float PaletteError(const Colours& colours, const int* endpoints, int n, float start, bool sse2) {
  int expanded[6];
  for (int i = 0; i < 6; ++i) expanded[i] = Expand(endpoints[i], i / 2);
  Palette palette;
  BuildPalette(expanded, n, palette);
  return sse2 ? Sse2PaletteError(colours, palette, start) : ScalarPaletteError(colours, palette, start);
}

// Tries nine moves of each channel's two endpoints, red, green, blue, once.
float Refine(const Colours& colours, int* endpoints, int n, bool sse2) {
  float best = PaletteError(colours, endpoints, n, 1e11f, sse2);
  if (best == 0.0f) return best;
  static const int kMoves[9][2] = {{0, 0},  {0, -1}, {0, 1},  {-1, 0}, {-1, -1},
                                   {-1, 1}, {1, 0},  {1, -1}, {1, 1}};
  static const int kChannels[3] = {2, 1, 0};
  for (int channel : kChannels) {
    const int step = channel == 1 ? 4 : 8;
    // Moves start from the endpoints as the channel's turn begins, one 5-bit or 6-bit level at a
    // time, while finished channels keep their best values. Moving up from 248 would give 256; the
    // clamped 255 still packs as level 31.
    const int base0 = endpoints[channel * 2];
    const int base1 = endpoints[channel * 2 + 1];
    int best0 = base0;
    int best1 = base1;
    for (const auto& move : kMoves) {
      endpoints[channel * 2] = std::min(255, std::max(0, base0 + move[0] * step));
      endpoints[channel * 2 + 1] = std::min(255, std::max(0, base1 + move[1] * step));
      const float error = PaletteError(colours, endpoints, n, 1e7f, sse2);
      if (error < best) {
        best = error;
        best0 = endpoints[channel * 2];
        best1 = endpoints[channel * 2 + 1];
      }
    }
    // The loop leaves its last trial in the array, so the best pair must be put back before the
    // next channel is measured.
    endpoints[channel * 2] = best0;
    endpoints[channel * 2 + 1] = best1;
  }
  return best;
}

uint16_t Pack(const int* endpoints, int end) {
  return static_cast<uint16_t>((endpoints[4 + end] / 8) * 2048 + (endpoints[2 + end] / 4) * 32 + endpoints[end] / 8);
}

// Expands a 5:6:5 word to 8-bit blue, green, red by bit replication.
void Unpack(uint16_t word, int* bgr) {
  const int r = word >> 11;
  const int g = (word >> 5) & 63;
  const int b = word & 31;
  bgr[0] = b * 8 + b / 4;
  bgr[1] = g * 4 + g / 16;
  bgr[2] = r * 8 + r / 4;
}

void WriteIndices(uint16_t c0, uint16_t c1, int n, const float records[16][4], uint8_t* out) {
  // The order of the two words tells a decoder the mode. They are exchanged before the palette is
  // built, so the indices refer to the final order.
  if ((n == 4 && c1 >= c0) || (n == 3 && c0 > c1)) std::swap(c0, c1);
  int e0[3];
  int e1[3];
  Unpack(c0, e0);
  Unpack(c1, e1);
  const int expanded[6] = {e0[0], e1[0], e0[1], e1[1], e0[2], e1[2]};
  Palette palette;
  BuildPalette(expanded, n, palette);
  // These turn a ramp position into the stored code: the far endpoint is code 1 and the blends
  // come after it. The 3-colour table holds no 3, so the encoder does not write the transparent
  // entry.
  static const int kIndex4[4] = {0, 2, 3, 1};
  static const int kIndex3[3] = {0, 2, 1};
  uint32_t bits = 0;
  for (int pixel = 0; pixel < 16; ++pixel) {
    float nearest = 1e11f;
    int position = 0;
    for (int p = 0; p < palette.entries; ++p) {
      float dist = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float d = records[pixel][c] * 255.0f - palette.channel[c][p];
        dist += d * d;
      }
      if (dist < nearest) {
        nearest = dist;
        position = p;
      }
    }
    bits |= static_cast<uint32_t>(n == 4 ? kIndex4[position] : kIndex3[position]) << (2 * pixel);
  }
  out[0] = static_cast<uint8_t>(c0);
  out[1] = static_cast<uint8_t>(c0 >> 8);
  out[2] = static_cast<uint8_t>(c1);
  out[3] = static_cast<uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Endpoints (0..255, channel-major) before snapping.
void FitEndpoints(const Colours& colours, bool sse2, float* endpoints) {
  const int n = colours.count;
  if (n < 3) {
    FirstAndLast(colours, endpoints);
    return;
  }
  float mean[3] = {};
  float total = 0.0f;
  float scaled[3][16] = {};
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      scaled[c][i] = colours.channel[c][i] * kInv255;
      mean[c] += colours.weight[i] * scaled[c][i];
    }
    total += colours.weight[i];
  }
  for (int c = 0; c < 3; ++c) mean[c] /= total;
  float d[3][16] = {};
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) d[c][i] = scaled[c][i] - mean[c];
  }
  float axis[3];
  if (!PrincipalAxis(d, colours.weight, n, axis)) {
    FirstAndLast(colours, endpoints);
    return;
  }
  FitRamp(colours, mean, d, axis, sse2, endpoints);
}

}  // namespace

// Gathers, fits, snaps, refines and writes in that order. Each mode refines its own copy of the
// same snapped endpoints, and 3-colour mode wins only with a strictly lower error, so a tie stays
// with four colours.
int TexDxtCodec::EncodeColourBlock(const float* tile, uint8_t* out, bool allow3Colours) {
  const bool sse2 = UsesSse2();
  float records[16][4];
  Colours colours;
  GatherColours(tile, records, colours);
  float fitted[6];
  FitEndpoints(colours, sse2, fitted);
  int snapped[6];
  for (int i = 0; i < 6; ++i) snapped[i] = Snap(fitted[i], i / 2 == 1 ? 6 : 5);

  int four[6];
  memcpy(four, snapped, sizeof(four));
  const float fourError = Refine(colours, four, 4, sse2);
  int mode = 4;
  const int* chosen = four;
  int three[6];
  if (allow3Colours) {
    memcpy(three, snapped, sizeof(three));
    const float threeError = Refine(colours, three, 3, sse2);
    if (threeError < fourError) {
      mode = 3;
      chosen = three;
    }
  }
  WriteIndices(Pack(chosen, 0), Pack(chosen, 1), mode, records, out);
  return 0;
}

void TexDxtCodec::DecodeColourBlock(const uint8_t* block, float* tile) {
  const uint16_t c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
  int e0[3];
  int e1[3];
  Unpack(c0, e0);
  Unpack(c1, e1);
  float palette[4][4];  // R, G, B, A
  for (int c = 0; c < 3; ++c) {
    const float a = e0[2 - c] * kInv255;
    const float b = e1[2 - c] * kInv255;
    palette[0][c] = a;
    palette[1][c] = b;
    if (c1 < c0) {
      palette[2][c] = (b + 2.0f * a) * kInv3;
      palette[3][c] = (a + 2.0f * b) * kInv3;
    } else {
      palette[2][c] = (a + b) * 0.5f;
      palette[3][c] = 0.0f;
    }
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 1.0f;
  palette[3][3] = c1 < c0 ? 1.0f : 0.0f;
  // Byte 7 is widened first, since shifting a promoted int left by 24 could reach its sign bit.
  const uint32_t bits = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
  for (int pixel = 0; pixel < 16; ++pixel) memcpy(tile + pixel * 4, palette[(bits >> (2 * pixel)) & 3], 16);
}
