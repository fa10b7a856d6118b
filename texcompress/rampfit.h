#pragma once
// Error of quantising values to a ramp of equally spaced levels from a to b,
// the measure both block encoders search with. Two evaluations exist:
//  - scalar: one value at a time, q = a + s x floor((v - a + s/2) / s) between
//    the ends, and the sum returns `limit` as soon as it exceeds it;
//  - four-wide (SSE2): the level index rounded to nearest with ties to even,
//    q clamped into a..b after rounding, and the whole list always summed.
// Arrays hold at least count rounded up to 4 entries; the entries past count
// must have weight 0 and extra 0, so they add nothing in the four-wide sums.
#include <cstdint>

struct TexRamp {
  const float* values;
  const float* weights;  // multiplies the squared difference
  const float* extras;   // added per entry as it is (may be null)
  int count;
};

float TexRampError(const TexRamp& ramp, float a, float b, int levels, float limit, bool sse2);
// Index 0..levels-1 of the ramp level that value quantises to.
int TexRampIndex(float value, float a, float b, int levels, bool sse2);
