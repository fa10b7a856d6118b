/*
 * Checks the performance counter, the wall clock and the tick count against the host's own clocks,
 * and on x86-64 the processor identification and time-stamp counter. The clock tests read the host
 * clock before and after the call and require the result to lie between, so they need no tolerance
 * and do not depend on the machine's speed.
 */
#include "platform/win32/timer.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

// A failed read is recorded as a test failure, but the caller still goes on with the returned
// value.
int64_t Counter() {
  LARGE_INTEGER count;
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  return count.QuadPart;
}

TEST(PerformanceCounter, FrequencyIsOneGigahertz) {
  LARGE_INTEGER frequency;
  // Cleared so that a call which stores nothing cannot pass on a leftover value.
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
    // Equal readings are allowed, as two reads may fall in the same nanosecond. The assert ends
    // the loop at the first step back.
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
  // The LL factor forces a 64-bit product; in 32 signed bits it would overflow from the third
  // second on.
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

TEST(TickCount, CountsMillisecondsOfTheMonotonicClock) {
  timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  const DWORD ticks = GetTickCount();
  clock_gettime(CLOCK_MONOTONIC, &after);
  // 5 s and 250,000,000 ns give 5250. The cast keeps the low 32 bits, which wrap after about 49.7
  // days of uptime.
  const DWORD low = static_cast<DWORD>(before.tv_sec * 1000ull + before.tv_nsec / 1000000);
  const DWORD high = static_cast<DWORD>(after.tv_sec * 1000ull + after.tv_nsec / 1000000);
  // Unsigned differences stay right across the 32-bit wrap.
  EXPECT_LE(ticks - low, high - low);
}

#if defined(__x86_64__)
TEST(ProcessorIdentification, LeafZeroNamesTheVendorAndLeafOneHasATimeStampCounter) {
  ASSERT_TRUE(IsProcessorIdentificationAvailable());
  int32_t r[4];
  IdentifyProcessor(r, 0);
  EXPECT_GE(r[0], 1) << "every x86-64 processor has leaf 1";
  // The vendor text is in b, d, c: twelve printable characters.
  const int32_t order[3] = {r[1], r[3], r[2]};
  for (int32_t word : order)
    for (int byte = 0; byte < 4; ++byte) {
      // The bytes come out lowest first. The unsigned cast keeps the sign bit from being shifted
      // in.
      const int c = (static_cast<uint32_t>(word) >> (8 * byte)) & 0xFF;
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << c;
    }
  IdentifyProcessor(r, 1);
  EXPECT_NE(0, r[3] & (1 << 4)) << "x86-64 requires the time-stamp counter";
}

TEST(ProcessorIdentification, TheTimeStampCounterAdvances) {
  const uint64_t first = ReadTimeStampCounter();
  uint64_t last = first;
  // Stops at the first change; the bound keeps a stuck counter from hanging the test.
  for (int i = 0; i < 1000 && last == first; ++i) last = ReadTimeStampCounter();
  EXPECT_GT(last, first);
}

TEST(ProcessorIdentification, TheProbeLeavesTheFlagsAsTheyWere) {
  const unsigned long long before = __builtin_ia32_readeflags_u64();
  IsProcessorIdentificationAvailable();
  const unsigned long long after = __builtin_ia32_readeflags_u64();
  // Bit 21 is the ID flag, which a program toggles to find out whether CPUID exists, so a probe
  // has to put it back.
  EXPECT_EQ(before & (1ull << 21), after & (1ull << 21));
}
#endif

}  // namespace
