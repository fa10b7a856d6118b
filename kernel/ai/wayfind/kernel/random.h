#pragma once
// The kernel's one random source: 15-bit draws (0..32767) on every
// platform, so that the agents' scaling by 32767 holds whatever the C
// library's RAND_MAX is. Main thread only; tests seed it to replay draws.
#include <cstdint>

namespace Nav {

const int32_t kKernelRandomMax = 32767;

// The next draw, 0..kKernelRandomMax.
int32_t KernelRandom();
// Restarts the sequence; the same seed gives the same draws.
void SeedKernelRandom(uint32_t seed);

}  // namespace Nav
