#pragma once
// CpuClock: the middleware's clock (the two time callbacks). Mark stores
// the current count; ElapsedSeconds gives the seconds since the mark. It
// counts the processor's time-stamp counter when that can be trusted (one
// processor, the counter present, not a mobile Intel part, not an AMD part
// with frequency control), else the performance counter, else the
// millisecond tick count. The first elapsed-time query calibrates: the
// time-stamp counter is measured against the performance counter over at
// least 0.03 s (or against the tick count over 1000 ms), without changing
// the process's priority class.
//
// Where the counts come from is replaceable, so that tests drive the clock.
#include <cstdint>

namespace WayfindSkel {

// What the processor identification instruction says.
struct CpuIdentity {
  uint32_t processorCount = 1;
  bool available = false;         // the identification flag can be toggled
  uint32_t maxStandardLeaf = 0;   // leaf 0, register a
  char vendor[13] = {};           // leaf 0, registers b, d, c
  uint32_t signature = 0;         // leaf 1, register a
  uint32_t brandIndexWord = 0;    // leaf 1, register b
  uint32_t features = 0;          // leaf 1, register d
  uint32_t maxExtendedLeaf = 0;   // leaf 0x80000000, register a
  char brand[49] = {};            // leaves 0x80000002-0x80000004
  uint32_t powerFeatures = 0;     // leaf 0x80000007, register d
};

struct CpuClockSources {
  // False when the performance counter cannot be had.
  bool (*readFrequency)(int64_t& countsPerSecond);
  int64_t (*readPerformanceCounter)();
  uint32_t (*readTickCount)();
  uint64_t (*readTimeStampCounter)();
  CpuIdentity (*identify)();
};

class CpuClock {
public:
  enum Mode { kTickCount = 0, kPerformanceCounter = 1, kTimeStampCounter = 2 };

  static void Mark();
  static float ElapsedSeconds();
  // Runs once, from the first ElapsedSeconds.
  static void Calibrate();
  // The trust rules for the time-stamp counter.
  static bool CanUseTimeStampCounter(const CpuIdentity& identity);
  // The machine's answer.
  static CpuIdentity IdentifyThisProcessor();

  static Mode GetMode();
  static double GetSecondsPerCount();
  static bool IsCalibrated();
  // Null restores the machine's sources; either way the clock calibrates
  // again at its next query.
  static void SetSources(const CpuClockSources* sources);
};

}  // namespace WayfindSkel
