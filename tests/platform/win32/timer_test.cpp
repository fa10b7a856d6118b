#include "platform/win32/timer.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

int64_t Counter() {
  LARGE_INTEGER count;
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  return count.QuadPart;
}

TEST(PerformanceCounter, FrequencyIsOneGigahertz) {
  LARGE_INTEGER frequency;
  frequency.QuadPart = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(1000000000, frequency.QuadPart);
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(PerformanceCounter, IsMonotonicAndAdvances) {
  int64_t previous = Counter();
  const int64_t first = previous;
  for (int i = 0; i < 100000; ++i) {
    const int64_t now = Counter();
    ASSERT_GE(now, previous);
    previous = now;
  }
  EXPECT_GT(previous, first) << "100,000 reads take more than a nanosecond";
}

TEST(PerformanceCounter, CountsNanosecondsOfTheMonotonicClock) {
  timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  const int64_t count = Counter();
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(count, before.tv_sec * 1000000000LL + before.tv_nsec);
  EXPECT_LE(count, after.tv_sec * 1000000000LL + after.tv_nsec);
}

TEST(Time64, ReturnsAndStoresSecondsSince1970) {
  const time_t before = time(nullptr);
  int64_t stored = -1;
  const int64_t now = _time64(&stored);
  const time_t after = time(nullptr);
  EXPECT_EQ(now, stored);
  EXPECT_GE(now, static_cast<int64_t>(before));
  EXPECT_LE(now, static_cast<int64_t>(after));
  EXPECT_GT(now, 1600000000) << "after September 2020";
  const int64_t again = _time64(nullptr);
  EXPECT_GE(again, now);
}

}  // namespace
