/*
 * Generates MT19937 random numbers and maps them to floats and integer ranges. Seeding fills the
 * state and sets m_left to 1, so the next draw first regenerates the whole block; draws then
 * temper one word each, in order, until the block is used up. The free functions share one
 * generator, so a draw by one shifts the sequence the others see.
 */
#include "libs/toolbox/randomnumbers.h"

namespace {
const int kShift = 397;  // M of MT19937
const uint32_t kUpperMask = 0x80000000u;
const uint32_t kLowerMask = 0x7FFFFFFFu;
const uint32_t kMatrix = 0x9908B0DFu;

MersenneTwister g_globalRandom(MersenneTwister::kDefaultSeed);
}  // namespace

MersenneTwister::MersenneTwister() : m_left(1), m_initialised(0), m_next(0) {
  for (uint32_t& word : m_state) word = 0;
}

MersenneTwister::MersenneTwister(uint32_t seed) : m_left(1), m_initialised(0), m_next(0) { Seed(seed); }

void MersenneTwister::Seed(uint32_t seed) {
  m_state[0] = seed;
  for (int i = 1; i < kStateWords; ++i) {
    const uint32_t previous = m_state[i - 1];
    m_state[i] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<uint32_t>(i);
  }
  m_left = 1;
  m_initialised = 1;
  m_next = 0;
}

void MersenneTwister::Regenerate() {
  if (!m_initialised) Seed(kDefaultSeed);
  // Words from N - M on read words already updated in this pass, as the
  // reference generator does.
  for (int k = 0; k < kStateWords; ++k) {
    // For the last word, k = 623, this is word 0, already updated in this pass.
    const uint32_t following = m_state[(k + 1) % kStateWords];
    const uint32_t y = (m_state[k] & kUpperMask) | (following & kLowerMask);
    m_state[k] = m_state[(k + kShift) % kStateWords] ^ (y >> 1) ^ ((following & 1u) ? kMatrix : 0u);
  }
  m_left = kStateWords;
  m_next = 0;
}

uint32_t MersenneTwister::RandomUInt32() {
  // Regenerate sets m_left to 624 and this same draw takes word 0, so 623 more draws follow before
  // the count reaches 0 again and m_next stays inside the state.
  if (--m_left == 0) Regenerate();
  uint32_t y = m_state[m_next++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

float MersenneTwister::RandomNumber() {
  return static_cast<float>(static_cast<double>(RandomUInt32()) * (1.0 / 4294967296.0));
}

uint32_t MersenneTwister::RandomInteger(uint32_t n) {
  if (n == 0) return 0;
  const uint32_t span = n + 1;
  const uint32_t limit = span == 0 ? n : span * (0xFFFFFFFFu / span);
  uint32_t y;
  do {
    y = RandomUInt32();
  } while (y >= limit);
  return y % n;
}

MersenneTwister& GetGlobalRandom() { return g_globalRandom; }

float RandomRange(float a, float b) { return a + g_globalRandom.RandomNumber() * (b - a); }

float RandomSigned() { return 2.0f * g_globalRandom.RandomNumber() - 1.0f; }

// The span is computed in 64 bits because max - min can exceed int32_t.
int32_t RandomIntegerRange(int32_t min, int32_t max) {
  if (max <= min) return min;
  // The span is at most 2^32 - 1 + 1; the full 32-bit range takes a raw output.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
  const uint32_t offset =
      span > 0xFFFFFFFFull ? g_globalRandom.RandomUInt32() : g_globalRandom.RandomInteger(static_cast<uint32_t>(span));
  // Unsigned addition wraps to the right result for a negative min: for -2 .. 3 the span is 6, and
  // offset 5 gives 0xFFFFFFFE + 5 = 3.
  return static_cast<int32_t>(static_cast<uint32_t>(min) + offset);
}
