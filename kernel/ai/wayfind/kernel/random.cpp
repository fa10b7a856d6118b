#include "kernel/ai/wayfind/kernel/random.h"

namespace Nav {

namespace {

// A linear congruential generator whose upper 15 bits are drawn; its low
// bits have short periods and are never returned.
uint32_t g_kernelRandomState = 1;

}  // namespace

int32_t KernelRandom() {
  g_kernelRandomState = g_kernelRandomState * 214013u + 2531011u;
  return static_cast<int32_t>((g_kernelRandomState >> 16) & 0x7FFFu);
}

void SeedKernelRandom(uint32_t seed) { g_kernelRandomState = seed; }

}  // namespace Nav
