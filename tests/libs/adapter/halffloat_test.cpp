/*
 * Checks the conversions between 32-bit floats and 16-bit halves, first against fixed bit patterns
 * and then against each other. The tables pin FloatToHalf at the edges of its range, and the round
 * trip ties it to HalfToFloat. The four-lane tests take those single functions as their reference,
 * so they show only that both forms agree.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/halffloat.h"

namespace {

// A half has exponent bias 15 and ten mantissa bits: 1.0 gives 15 << 10 = 0x3C00, and 2^-20 is 16
// steps of 2^-24, so 0x0010. A result of zero loses its sign, as -1.0e-9 shows.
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
    // Not an expected value, so a call that writes nothing fails.
    uint16_t half = 0xABCD;
    FloatToHalf(&half, c.value);
    EXPECT_EQ(half, c.expected) << c.value;
  }
}

// Finite values from 65536 up stop at the largest finite half with their sign kept; only a true
// infinity becomes one.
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
  // Each value fits ten mantissa bits exactly, so equality is fair; the last is 2^-14, the
  // smallest normal half.
  for (float value : {0.125f, -3.5f, 1000.0f, 0.000061035156f}) {
    uint16_t half = 0;
    FloatToHalf(&half, value);
    EXPECT_EQ(HalfToFloat(half), value);
  }
}

}  // namespace

namespace {

// The four-lane forms write what the single conversions write, lane by lane:
// every half, and floats of every exponent with mantissas at the edges of the
// rounding and a seeded spread between, of both signs.
TEST(HalfLanesTest, EveryHalfReadsAsTheSingleConversion) {
  for (int32_t first = 0; first < 0x10000; first += 4) {
    const HalfWordLanes halves = {first, first + 1, first + 2, first + 3};
    const HalfFloatLanes floats = HalfToFloat4(halves);
    for (int lane = 0; lane < 4; ++lane) {
      const float expected = HalfToFloat(static_cast<uint16_t>(halves[lane]));
      const float got = floats[lane];
      // Compared as bits, because a NaN is unequal to itself and -0 equals 0.
      ASSERT_EQ(std::memcmp(&got, &expected, 4), 0) << "half 0x" << std::hex << halves[lane];
    }
  }
}

TEST(HalfLanesTest, FloatsOfEveryExponentWriteAsTheSingleConversion) {
  std::vector<uint32_t> patterns;
  uint32_t seed = 7u;
  for (uint32_t exponent = 0; exponent < 256; ++exponent) {
    // Thirteen of the 23 mantissa bits are dropped: 0x1000 is the highest dropped bit, 0x1FFF all
    // of them, 0x2000 the lowest kept one.
    const uint32_t mantissas[] = {0u, 1u, 0x1000u, 0x1FFFu, 0x2000u, 0x3FFFFFu, 0x400000u, 0x7FE000u, 0x7FFFFFu};
    for (uint32_t sign : {0u, 0x80000000u}) {
      for (uint32_t mantissa : mantissas) patterns.push_back(sign | (exponent << 23) | mantissa);
      for (int k = 0; k < 64; ++k) {
        seed = seed * 1664525u + 1013904223u;
        patterns.push_back(sign | (exponent << 23) | (seed >> 9));
      }
    }
  }
  // 256 * 2 * (9 + 64) = 37376 patterns, a multiple of four, so none is left over.
  for (size_t first = 0; first + 4 <= patterns.size(); first += 4) {
    HalfFloatLanes floats;
    std::memcpy(&floats, &patterns[first], sizeof(floats));
    const HalfWordLanes halves = FloatToHalf4(floats);
    for (int lane = 0; lane < 4; ++lane) {
      uint16_t expected = 0;
      FloatToHalf(&expected, floats[lane]);
      ASSERT_EQ(halves[lane], expected) << "float bits 0x" << std::hex << patterns[first + lane];
    }
  }
}

}  // namespace
