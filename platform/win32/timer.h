#pragma once
// Performance counter (CLOCK_MONOTONIC in nanoseconds) and calendar time.
#include "platform/win32/win32types.h"

// The counter's frequency is 1,000,000,000 ticks per second.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Seconds since 1970-01-01 00:00:00 UTC; also stored in *t when t is not null.
int64_t _time64(int64_t* t);
