/*
 * Compares a Mersenne Twister with known outputs and with std::mt19937, then checks the number,
 * integer and range helpers built on it. Most helper tests run a second generator in the same
 * state beside the one under test, so a draw too many or too few shifts the later values and
 * fails. The global tests copy the shared generator first and do not reseed it.
 */
#include "libs/toolbox/randomnumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

TEST(MersenneTwister, Seed5489GivesTheReferenceOutputs) {
  MersenneTwister mt(5489);
  EXPECT_EQ(3499211612u, mt.RandomUInt32());
  EXPECT_EQ(581869302u, mt.RandomUInt32());
  EXPECT_EQ(3890346734u, mt.RandomUInt32());
}

TEST(MersenneTwister, MatchesTheStandardEngineAcrossSeveralRegenerations) {
  // Includes both ends of the seed range, 0 and 0xFFFFFFFF.
  const uint32_t seeds[] = {5489u, 0u, 1u, 0xFFFFFFFFu, 19650218u};
  for (uint32_t seed : seeds) {
    MersenneTwister mt(seed);
    std::mt19937 reference(seed);
    // Three full states and seven more draws, so the comparison crosses several regenerations and
    // stops inside a block.
    for (int i = 0; i < 3 * MersenneTwister::kStateWords + 7; ++i) {
      ASSERT_EQ(reference(), mt.RandomUInt32()) << "seed " << seed << " draw " << i;
    }
  }
  // The standard's own check value: the 10,000th output of the default seed.
  MersenneTwister mt(5489);
  uint32_t y = 0;
  for (int i = 0; i < 10000; ++i) y = mt.RandomUInt32();
  EXPECT_EQ(4123659995u, y);
}

TEST(MersenneTwister, UnseededGeneratorSeedsWith5489OnFirstDraw) {
  MersenneTwister mt;
  EXPECT_FALSE(mt.IsInitialised());
  EXPECT_EQ(3499211612u, mt.RandomUInt32());
  EXPECT_TRUE(mt.IsInitialised());
}

TEST(MersenneTwister, SeedingRegeneratesOnTheNextDraw) {
  MersenneTwister mt(7);
  // A count of 1 means the state is used up, so the next draw regenerates it. That draw leaves the
  // count at kStateWords, and later draws lower it by one.
  EXPECT_EQ(1, mt.GetLeft());
  mt.RandomUInt32();
  EXPECT_EQ(MersenneTwister::kStateWords, mt.GetLeft());
  mt.RandomUInt32();
  EXPECT_EQ(MersenneTwister::kStateWords - 1, mt.GetLeft());
  // Reseeding mid-sequence restarts it.
  mt.RandomUInt32();
  mt.Seed(5489);
  EXPECT_EQ(3499211612u, mt.RandomUInt32());
}

TEST(MersenneTwister, RandomNumberScalesTheOutput) {
  EXPECT_NEAR(0.8147237f, MersenneTwister(5489).RandomNumber(), 5e-8f);
  MersenneTwister mt(5489);
  MersenneTwister reference(5489);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t y = reference.RandomUInt32();
    // The division is done in double and then narrowed. An output close to 2^32 rounds to 1.0f,
    // which is why the upper bound below includes 1.
    const float expected = static_cast<float>(y / 4294967296.0);
    const float got = mt.RandomNumber();
    ASSERT_EQ(expected, got);
    ASSERT_GE(got, 0.0f);
    ASSERT_LE(got, 1.0f);
  }
}

TEST(MersenneTwister, RandomIntegerFollowsTheRejectionRule) {
  struct Case {
    uint32_t n;
  } cases[] = {{1}, {2}, {6}, {1000}, {0x7FFFFFFFu}, {0x80000001u}, {0xFFFFFFFEu}};
  for (const Case& c : cases) {
    MersenneTwister mt(12345);
    MersenneTwister reference(12345);
    // For n = 6 the limit is 7 * 613566756 = 4294967292, so the top four outputs are drawn again.
    // For 0x80000001 the limit is 0x80000002, and nearly half of the draws are rejected.
    const uint32_t limit = (c.n + 1) * (0xFFFFFFFFu / (c.n + 1));
    for (int i = 0; i < 500; ++i) {
      uint32_t y;
      do {
        y = reference.RandomUInt32();
      } while (y >= limit);
      const uint32_t got = mt.RandomInteger(c.n);
      ASSERT_EQ(y % c.n, got) << "n " << c.n << " draw " << i;
      ASSERT_LT(got, c.n);
    }
  }
}

TEST(MersenneTwister, RandomIntegerOfOneIsAlwaysZeroAndSixCoversItsRange) {
  MersenneTwister mt(99);
  int seen[6] = {};
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(0u, mt.RandomInteger(1));
    const uint32_t v = mt.RandomInteger(6);
    ASSERT_LT(v, 6u);
    ++seen[v];
  }
  for (int count : seen) EXPECT_GT(count, 0);
}

TEST(MersenneTwister, RandomIntegerOfZeroGivesZeroWithoutDrawing) {
  MersenneTwister mt(5489);
  EXPECT_EQ(0u, mt.RandomInteger(0));
  // Still the first output of seed 5489, so the call above used none.
  EXPECT_EQ(3499211612u, mt.RandomUInt32());
}

TEST(MersenneTwister, RandomIntegerOfTheLargestCountKeepsOutputsBelowIt) {
  MersenneTwister mt(5489);
  MersenneTwister reference(5489);
  for (int i = 0; i < 100; ++i) {
    uint32_t y;
    do {
      // n + 1 would wrap to 0 here and the limit could not be computed. Just the one output equal
      // to the count is redrawn; others come back unchanged.
      y = reference.RandomUInt32();
    } while (y == 0xFFFFFFFFu);
    ASSERT_EQ(y, mt.RandomInteger(0xFFFFFFFFu));
  }
}

TEST(GlobalRandom, IntegerRangeOfOneValueDoesNotDraw) {
  MersenneTwister& global = GetGlobalRandom();
  // A copy, not a reference: it stays behind if the global generator draws.
  MersenneTwister before = global;
  EXPECT_EQ(3, RandomIntegerRange(3, 3));
  EXPECT_EQ(before.RandomUInt32(), global.RandomUInt32());
}

TEST(GlobalRandom, IntegerRangeIncludesBothEnds) {
  bool seen[3] = {};
  for (int i = 0; i < 300; ++i) {
    const int32_t v = RandomIntegerRange(3, 5);
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 5);
    seen[v - 3] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(GlobalRandom, IntegerRangeDrawsMinPlusRandomInteger) {
  MersenneTwister copy = GetGlobalRandom();
  // -10 to 10 inclusive is 21 values. For the full range the count 2^32 would wrap to 0, and
  // adding 0x80000000 maps output 0 to INT32_MIN.
  EXPECT_EQ(-10 + static_cast<int32_t>(copy.RandomInteger(21)), RandomIntegerRange(-10, 10));
  // The full 32-bit range takes a raw output instead of a wrapped count.
  EXPECT_EQ(static_cast<int32_t>(copy.RandomUInt32() + 0x80000000u), RandomIntegerRange(INT32_MIN, INT32_MAX));
}

TEST(GlobalRandom, RangeAndSignedScaleOneNumber) {
  MersenneTwister copy = GetGlobalRandom();
  // Drawn in the same order as the calls below, one number for each.
  const float r1 = copy.RandomNumber();
  const float r2 = copy.RandomNumber();
  EXPECT_FLOAT_EQ(2.0f + r1 * 3.0f, RandomRange(2.0f, 5.0f));
  EXPECT_FLOAT_EQ(2.0f * r2 - 1.0f, RandomSigned());
}

}  // namespace
