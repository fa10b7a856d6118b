#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "libs/adapter/halffloat.h"

namespace {

TEST(FloatToHalfTest, ExponentRanges) {
  struct Case {
    float value;
    uint16_t expected;
  } cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {1.0f + 1.0f / 1024.0f, 0x3C01},
      {1.0f + 1.0f / 4096.0f, 0x3C00},    // mantissa truncated
      {65504.0f, 0x7BFF},                 // largest half
      {std::ldexp(1.0f, -14), 0x0400},    // smallest normal half
      {std::ldexp(1.0f, -20), 0x0010},    // subnormal
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -25), 0x0001},    // first dropped bit rounds up
      {std::ldexp(1.0f, -26), 0x0000},    // exponent 101: zero
      {1.0e-9f, 0x0000},
      {-1.0e-9f, 0x0000},
  };
  for (const Case& c : cases) {
    uint16_t half = 0xABCD;
    FloatToHalf(&half, c.value);
    EXPECT_EQ(half, c.expected) << c.value;
  }
}

TEST(FloatToHalfTest, OutOfRangeSaturates) {
  const struct {
    float value;
    uint16_t expected;
  } cases[] = {{70000.0f, 0x7BFF}, {65536.0f, 0x7BFF}, {-1.0e30f, 0xFBFF}, {INFINITY, 0x7C00},
               {-INFINITY, 0xFC00}, {NAN, 0x7E00}};
  for (const auto& c : cases) {
    uint16_t half = 0x1234;
    FloatToHalf(&half, c.value);
    EXPECT_EQ(half, c.expected) << c.value;
  }
}

TEST(FloatToHalfTest, RoundTripsThroughTheReader) {
  for (float value : {0.125f, -3.5f, 1000.0f, 0.000061035156f}) {
    uint16_t half = 0;
    FloatToHalf(&half, value);
    EXPECT_EQ(HalfToFloat(half), value);
  }
}

}  // namespace
