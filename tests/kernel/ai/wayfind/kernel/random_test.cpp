// The kernel's random source: 15-bit draws that a seed replays.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ai/wayfind/kernel/random.h"

TEST(KernelRandomTest, DrawsStayWithinFifteenBitsAndCoverThem) {
  // A set seed gives the same draws on every run, so the limits on the lowest and highest draw
  // cannot fail by chance.
  Nav::SeedKernelRandom(12345);
  // Each extreme starts at the far end of the range, so the draws can only pull it towards its own
  // end.
  int32_t lowest = Nav::kKernelRandomMax;
  int32_t highest = 0;
  for (int i = 0; i < 100000; ++i) {
    const int32_t draw = Nav::KernelRandom();
    ASSERT_GE(draw, 0);
    ASSERT_LE(draw, Nav::kKernelRandomMax);
    if (draw < lowest) lowest = draw;
    if (draw > highest) highest = draw;
  }
  // Scaling by 32767 must reach both ends of the range.
  EXPECT_LT(lowest, 16);
  EXPECT_GT(highest, Nav::kKernelRandomMax - 16);
}

TEST(KernelRandomTest, TheSameSeedReplaysTheSameDraws) {
  std::vector<int32_t> first;
  Nav::SeedKernelRandom(7);
  for (int i = 0; i < 32; ++i) first.push_back(Nav::KernelRandom());
  Nav::SeedKernelRandom(8);
  std::vector<int32_t> other;
  for (int i = 0; i < 32; ++i) other.push_back(Nav::KernelRandom());
  // Seeding again must discard the state left by seed 8, so this series equals the first although
  // other draws came between.
  Nav::SeedKernelRandom(7);
  std::vector<int32_t> again;
  for (int i = 0; i < 32; ++i) again.push_back(Nav::KernelRandom());
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}
