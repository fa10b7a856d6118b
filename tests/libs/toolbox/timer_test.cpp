#include "libs/toolbox/timer.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/win32/timer.h"

namespace {

// Read during static initialisation, in whatever order relative to the
// timer's own initialiser: the clock must already be right.
const uint64_t g_msAtStaticInit = GetTimeMs();

int64_t Counter() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

TEST(Timer, TicksPerMillisecondIsFrequencyOverAThousand) {
  InitTimer();
  EXPECT_EQ(1000000000, GetPerformanceFrequency());
  EXPECT_EQ(1000000u, GetCounterTicksPerMs());
}

TEST(Timer, ClockWorksBeforeStartUpInitialisesIt) {
  EXPECT_GT(g_msAtStaticInit, 0u);
  EXPECT_LE(g_msAtStaticInit, GetTimeMs());
}

TEST(Timer, TimeMsIsTheCounterDividedByTheTicksPerMillisecond) {
  for (int i = 0; i < 1000; ++i) {
    const uint64_t before = static_cast<uint64_t>(Counter()) / 1000000u;
    const uint64_t ms = GetTimeMs();
    const uint64_t after = static_cast<uint64_t>(Counter()) / 1000000u;
    // Integer division rounds down: the value lies between the truncated
    // readings around it, never a rounded-up one.
    ASSERT_LE(before, ms);
    ASSERT_LE(ms, after);
  }
}

TEST(Timer, PerformanceCounterIsTheRawCounter) {
  const int64_t before = Counter();
  const int64_t counter = GetPerformanceCounter();
  const int64_t after = Counter();
  EXPECT_LE(before, counter);
  EXPECT_LE(counter, after);

  const int64_t lowBefore = Counter();
  const uint32_t low = GetPerformanceCounterLow();
  const int64_t lowAfter = Counter();
  // Compare as 32-bit differences so that a wrap of the low word is fine.
  EXPECT_LE(static_cast<uint32_t>(low - static_cast<uint32_t>(lowBefore)),
            static_cast<uint32_t>(lowAfter - lowBefore));
}

TEST(UniqueID, LayoutIsCounterWordThenTimeWord) {
  EXPECT_EQ(8u, sizeof(UniqueID));
  EXPECT_EQ(0u, offsetof(UniqueID, m_low));
  EXPECT_EQ(4u, offsetof(UniqueID, m_high));
  const UniqueID id(0x11223344u, 0xAABBCCDDu);
  EXPECT_EQ(0xAABBCCDD11223344ull, id.AsInt64());
  EXPECT_EQ(id, UniqueID::FromInt64(0xAABBCCDD11223344ull));
  EXPECT_NE(id, UniqueID(0x11223344u, 0xAABBCCDEu));
}

TEST(UniqueID, FirstWordIsTheLowCounterAndSecondTheCalendarTime) {
  const int64_t counterBefore = Counter();
  const int64_t timeBefore = _time64(nullptr);
  const UniqueID id;
  const int64_t timeAfter = _time64(nullptr);
  const int64_t counterAfter = Counter();

  EXPECT_LE(static_cast<uint32_t>(id.m_low - static_cast<uint32_t>(counterBefore)),
            static_cast<uint32_t>(counterAfter - counterBefore));
  // The calendar second may step between the readings.
  EXPECT_TRUE(id.m_high == static_cast<uint32_t>(timeBefore) || id.m_high == static_cast<uint32_t>(timeAfter))
      << id.m_high << " vs " << timeBefore << ".." << timeAfter;
}

TEST(UniqueID, IdsMadeBackToBackDifferInTheirFirstWord) {
  for (int i = 0; i < 1000; ++i) {
    const UniqueID a;
    const UniqueID b;
    ASSERT_NE(a.m_low, b.m_low);
    ASSERT_NE(a, b);
  }
}

}  // namespace
