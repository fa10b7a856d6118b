#pragma once
// Performance counter (CLOCK_MONOTONIC in nanoseconds), the millisecond tick
// count, the processor's identification instruction and time-stamp counter,
// and calendar time.
#include "platform/win32/win32types.h"

// The counter's frequency is 1,000,000,000 ticks per second.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Milliseconds of the monotonic clock in 32 bits; wraps after 49.7 days.
DWORD GetTickCount();
// True when the identification flag (bit 21) of the flags register can be
// toggled, which is how a program learns that the identification
// instruction exists.
bool IsProcessorIdentificationAvailable();
// Runs the identification instruction for leaf (sub-leaf 0) and writes its
// four registers in the order a, b, c, d. Zeros without the instruction.
void IdentifyProcessor(int32_t registers[4], uint32_t leaf);
// The processor's time-stamp counter (cycles since reset).
uint64_t ReadTimeStampCounter();
// Seconds since 1970-01-01 00:00:00 UTC; also stored in *t when t is not null.
int64_t _time64(int64_t* t);
