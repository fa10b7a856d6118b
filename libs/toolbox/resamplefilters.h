#pragma once
// The sample-rate converter's low-pass filter wings (one half of a symmetric
// impulse response, 256 entries per input sample spacing, entry 0 = 32767)
// and their difference tables (entry i holds wing[i + 1] - wing[i], the last
// the negated last coefficient) for interpolating between entries.
// resamplefilters.cpp is written by makeresamplefilters.py.
#include <cstdint>

const int kSmallFilterLength = 1536;
const int kSmallFilterZeroCrossings = 13;
const int kSmallFilterScale = 13128;
const int kLargeFilterLength = 8192;
const int kLargeFilterZeroCrossings = 65;
const int kLargeFilterScale = 14746;

extern const int16_t kSmallFilter[kSmallFilterLength];
extern const int16_t kSmallFilterDifferences[kSmallFilterLength];
extern const int16_t kLargeFilter[kLargeFilterLength];
extern const int16_t kLargeFilterDifferences[kLargeFilterLength];
