/*
 * Derives each texel purely from its frame and distance to the centre.
 */
#include "tests/support/sampleflame.h"

#include <algorithm>
#include <cmath>

uint32_t SampleFlameTexel(int frame, int x, int y) {
  const float half = 0.5f * static_cast<float>(kSampleFlameSize - 1);
  const float d = std::hypot(static_cast<float>(x) - half, static_cast<float>(y) - half);
  const float alpha = std::clamp((half - d) / (half - 2.0f), 0.0f, 1.0f);
  // At a corner d is about 10.6, so frame 0 reaches 269.7; uncapped, green would overflow its
  // byte.
  const float green = std::min(255.0f, 100.0f + 16.0f * d + 20.0f * static_cast<float>(frame));
  const uint32_t a = static_cast<uint32_t>(std::lround(255.0f * alpha));
  return a << 24 | 0xFFu << 16 | static_cast<uint32_t>(std::lround(green)) << 8;
}
