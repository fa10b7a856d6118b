#pragma once
// The engine's clocks, on the performance counter: the
// millisecond clock, the raw counter and the 64-bit unique ids.
#include <cstdint>

// Reads the counter frequency and stores it and the counter ticks per
// millisecond (frequency / 1000, integer division). Start-up calls it before
// anything else; it also runs during static initialisation, so the clocks
// are right for code that runs earlier.
void InitTimer();

// Counter ticks per second and per millisecond, as InitTimer stored them.
int64_t GetPerformanceFrequency();
uint64_t GetCounterTicksPerMs();

// Milliseconds on the counter's own time base: the counter divided by the
// ticks per millisecond (unsigned 64-bit integer division). Only differences
// are meaningful.
uint64_t GetTimeMs();
// The raw 64-bit counter; elapsed milliseconds are
// (difference) / frequency * 1000 in double precision.
int64_t GetPerformanceCounter();
// The low 32 bits of the counter.
uint32_t GetPerformanceCounterLow();

// The seed of a random generator seeded from the clock: the counter's low 32
// bits, or kFixedRandomSeed while seeds are fixed (a run on a fixed frame
// clock, which must draw the same numbers every time).
const uint32_t kFixedRandomSeed = 0x2545F491u;
uint32_t ReadRandomSeed();
// Fixing the seeds (again) also starts a new seed epoch: generators shared by
// a whole class, seeded on their first use, seed themselves again when the
// epoch they were seeded in has passed.
void SetFixedRandomSeeds(bool fixed);
uint32_t GetRandomSeedEpoch();

// A 64-bit id: the low 32 bits of the counter at creation, then the low 32
// bits of the calendar time in seconds since 1970. Two ids made in the same
// second differ in the first word; ids made at the same counter value in
// different seconds differ in the second.
struct UniqueID {
  uint32_t m_low;   // low 32 bits of the performance counter
  uint32_t m_high;  // low 32 bits of _time64

  // Fills both words from the clocks.
  UniqueID();
  UniqueID(uint32_t low, uint32_t high) : m_low(low), m_high(high) {}

  // The id as one 64-bit number, the first word in the low half.
  uint64_t AsInt64() const { return (static_cast<uint64_t>(m_high) << 32) | m_low; }
  static UniqueID FromInt64(uint64_t value) {
    return UniqueID(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
  }
  bool operator==(const UniqueID& other) const { return m_low == other.m_low && m_high == other.m_high; }
  bool operator!=(const UniqueID& other) const { return !(*this == other); }
};
