/*
 * Measures how well weighted values fit a ramp of equal steps, and finds the ramp level of a
 * single value. The sse2 flag selects between the scalar and the four-wide error sum. The index
 * function takes the same flag, so a caller that passes one flag to both gets indices that follow
 * the rounding of the error it searched with.
 */
#include "texcompress/rampfit.h"

#include <emmintrin.h>

#include <cmath>

namespace {

float ScalarRampError(const TexRamp& ramp, float a, float b, int levels, float limit) {
  const float s = (b - a) / static_cast<float>(levels - 1);
  float sum = 0.0f;
  for (int i = 0; i < ramp.count; ++i) {
    const float v = ramp.values[i];
    float q;
    // Testing the ends first also covers a == b: a value then meets one of the two tests, and the
    // division by a zero step is not reached.
    if (v <= a) {
      q = a;
    } else if (v >= b) {
      q = b;
    } else {
      q = a + s * std::floor((v - a + s * 0.5f) / s);
    }
    const float d = v - q;
    sum += d * d * ramp.weights[i];
    if (ramp.extras) sum += ramp.extras[i];
    // The encoders pass their best error so far and accept only a smaller one, so an abandoned sum
    // counts as no improvement.
    if (sum > limit) return limit;
  }
  return sum;
}

float Sse2RampError(const TexRamp& ramp, float a, float b, int levels) {
  const float s = (b - a) / static_cast<float>(levels - 1);
  // A zero step gives index 0 and so q = a, in place of a division by zero.
  const float inverse = s != 0.0f ? 1.0f / s : 0.0f;
  const __m128 va = _mm_set1_ps(a);
  const __m128 vb = _mm_set1_ps(b);
  const __m128 vs = _mm_set1_ps(s);
  const __m128 vinv = _mm_set1_ps(inverse);
  __m128 sum = _mm_setzero_ps();
  for (int i = 0; i < ramp.count; i += 4) {
    const __m128 v = _mm_loadu_ps(ramp.values + i);
    // _mm_cvtps_epi32 rounds under the default mode: nearest, ties to even.
    const __m128i index = _mm_cvtps_epi32(_mm_mul_ps(_mm_sub_ps(v, va), vinv));
    __m128 q = _mm_add_ps(va, _mm_mul_ps(_mm_cvtepi32_ps(index), vs));
    q = _mm_min_ps(_mm_max_ps(q, va), vb);
    const __m128 d = _mm_sub_ps(v, q);
    __m128 term = _mm_mul_ps(_mm_mul_ps(d, d), _mm_loadu_ps(ramp.weights + i));
    if (ramp.extras) term = _mm_add_ps(term, _mm_loadu_ps(ramp.extras + i));
    sum = _mm_add_ps(sum, term);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, sum);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

float TexRampError(const TexRamp& ramp, float a, float b, int levels, float limit, bool sse2) {
  return sse2 ? Sse2RampError(ramp, a, b, levels) : ScalarRampError(ramp, a, b, levels, limit);
}

int TexRampIndex(float value, float a, float b, int levels, bool sse2) {
  const float s = (b - a) / static_cast<float>(levels - 1);
  int index;
  if (sse2) {
    const float inverse = s != 0.0f ? 1.0f / s : 0.0f;
    index = _mm_cvtss_si32(_mm_set_ss((value - a) * inverse));
  } else if (value <= a) {
    index = 0;
  } else if (value >= b) {
    index = levels - 1;
  } else {
    const float level = std::floor((value - a + s * 0.5f) / s);
    index = level < static_cast<float>(levels) ? static_cast<int>(level) : levels - 1;
  }
  if (index < 0) return 0;
  return index >= levels ? levels - 1 : index;
}
