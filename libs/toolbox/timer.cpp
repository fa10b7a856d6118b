/*
 * Reads the Windows performance counter and derives milliseconds, random seeds and unique ids from
 * it. The frequency and the ticks per millisecond are cached in atomics, filled by a static
 * initialiser or by an earlier reader that finds the tick count still zero. Fixed-seed mode
 * replaces the counter as the seed source and advances an epoch that generators can compare.
 */
#include "libs/toolbox/timer.h"

#include <atomic>

#include "platform/win32/timer.h"

namespace {

// Zero until InitTimer ran; the readers initialise on first use, so a clock
// read during static initialisation, before this file's initialiser, works.
std::atomic<int64_t> g_frequency{0};
std::atomic<uint64_t> g_ticksPerMs{0};

uint64_t TicksPerMs() {
  uint64_t ticks = g_ticksPerMs.load(std::memory_order_relaxed);
  if (ticks == 0) {
    InitTimer();
    ticks = g_ticksPerMs.load(std::memory_order_relaxed);
    // The fallback is not stored, so the next call tries InitTimer again.
    if (ticks == 0) ticks = 1;  // no counter: never divide by zero
  }
  return ticks;
}

int64_t ReadCounter() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

struct StaticInit {
  StaticInit() { InitTimer(); }
} g_staticInit;

}  // namespace

void InitTimer() {
  LARGE_INTEGER frequency;
  // Below 1000 the division would store 0 ticks per millisecond; returning early leaves both
  // values as they were.
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart < 1000) return;
  g_frequency.store(frequency.QuadPart, std::memory_order_relaxed);
  g_ticksPerMs.store(static_cast<uint64_t>(frequency.QuadPart) / 1000, std::memory_order_relaxed);
}

int64_t GetPerformanceFrequency() {
  // Called only for its effect of filling g_frequency on first use; without a usable counter the
  // result is 0.
  TicksPerMs();
  return g_frequency.load(std::memory_order_relaxed);
}

uint64_t GetCounterTicksPerMs() { return TicksPerMs(); }

uint64_t GetTimeMs() {
  const uint64_t ticks = TicksPerMs();
  // At 10000000 ticks per second, ticks is 10000 and a counter of 25000 gives 2.
  return static_cast<uint64_t>(ReadCounter()) / ticks;
}

int64_t GetPerformanceCounter() { return ReadCounter(); }

uint32_t GetPerformanceCounterLow() { return static_cast<uint32_t>(ReadCounter()); }

namespace {
std::atomic<bool> g_fixedRandomSeeds{false};
std::atomic<uint32_t> g_randomSeedEpoch{0};
}  // namespace

uint32_t ReadRandomSeed() {
  return g_fixedRandomSeeds.load(std::memory_order_relaxed) ? kFixedRandomSeed : GetPerformanceCounterLow();
}

void SetFixedRandomSeeds(bool fixed) {
  g_fixedRandomSeeds.store(fixed, std::memory_order_relaxed);
  // Releasing the seeds leaves the epoch alone, so generators seeded while fixed see no change.
  if (fixed) g_randomSeedEpoch.fetch_add(1, std::memory_order_relaxed);
}

uint32_t GetRandomSeedEpoch() { return g_randomSeedEpoch.load(std::memory_order_relaxed); }

UniqueID::UniqueID() {
  m_low = GetPerformanceCounterLow();
  m_high = static_cast<uint32_t>(_time64(nullptr));
}
