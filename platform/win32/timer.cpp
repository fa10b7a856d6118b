/*
 * Reads the host's monotonic clock for the performance counter and the tick count, the processor's
 * own identification and time-stamp instructions, and the calendar clock. The functions share no
 * state. Builds for processors other than x86 get fixed answers from the processor functions.
 */
#include "platform/win32/timer.h"

#include <time.h>

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return FALSE;
  // Seconds are widened to 64 bits before the multiplication, so it cannot run in a narrower type:
  // 3 s and 5 ns give 3000000005.
  count->QuadPart = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return TRUE;
}

DWORD GetTickCount() {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Dropping the high bits makes the count wrap to 0 after 4294967295, so take intervals by
  // unsigned 32-bit subtraction.
  return static_cast<DWORD>(ms);
}

#if defined(__x86_64__) || defined(__i386__)

bool IsProcessorIdentificationAvailable() {
  const unsigned long long kIdFlag = 1ull << 21;
  // Flip the flag, read it back, and put the original flags back.
#if defined(__x86_64__)
  const unsigned long long flags = __builtin_ia32_readeflags_u64();
  __builtin_ia32_writeeflags_u64(flags ^ kIdFlag);
  const unsigned long long toggled = __builtin_ia32_readeflags_u64();
  __builtin_ia32_writeeflags_u64(flags);
#else
  const unsigned long long flags = __builtin_ia32_readeflags_u32();
  __builtin_ia32_writeeflags_u32(static_cast<unsigned>(flags ^ kIdFlag));
  const unsigned long long toggled = __builtin_ia32_readeflags_u32();
  __builtin_ia32_writeeflags_u32(static_cast<unsigned>(flags));
#endif
  return ((flags ^ toggled) & kIdFlag) != 0;
}

void IdentifyProcessor(int32_t registers[4], uint32_t leaf) {
  uint32_t a = 0, b = 0, c = 0, d = 0;
  // Sub-leaf 0 is passed explicitly in ecx because some leaves select their answer by it.
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0u));
  registers[0] = static_cast<int32_t>(a);
  registers[1] = static_cast<int32_t>(b);
  registers[2] = static_cast<int32_t>(c);
  registers[3] = static_cast<int32_t>(d);
}

uint64_t ReadTimeStampCounter() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
  // The instruction delivers its 64 bits as two 32-bit halves, in 64-bit mode too.
  return (static_cast<uint64_t>(high) << 32) | low;
}

#else

bool IsProcessorIdentificationAvailable() { return false; }

void IdentifyProcessor(int32_t registers[4], uint32_t) {
  for (int i = 0; i < 4; ++i) registers[i] = 0;
}

uint64_t ReadTimeStampCounter() { return 0; }

#endif

int64_t _time64(int64_t* t) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (t != nullptr) *t = now;
  return now;
}
