#pragma once
// The engine's random numbers: the Mersenne twister MT19937 with 32-bit
// output, bit for bit the reference generator, so a seed gives the same
// sequence on every run and every machine.
//
// One process-wide generator (seeded with 5489 during static initialisation)
// serves the engine's draws below; the script builtin module keeps its own
// instance, and code that needs a repeatable sequence of its own (terrain
// detail placement) seeds a local one. Instances take no lock: each is used
// from one thread.
#include <cstdint>

class MersenneTwister {
public:
  static constexpr int kStateWords = 624;
  static constexpr uint32_t kDefaultSeed = 5489;

  // Unseeded: the first draw seeds with 5489, as the reference does.
  MersenneTwister();
  explicit MersenneTwister(uint32_t seed);

  // state[0] = seed, state[i] = 1812433253 * (state[i-1] ^ (state[i-1] >> 30)) + i;
  // the next draw regenerates the whole state first.
  void Seed(uint32_t seed);
  // The MT19937 state transition, in place, in increasing word order.
  void Regenerate();

  // The next tempered 32-bit output.
  uint32_t RandomUInt32();
  // One output scaled into [0, 1]: the float nearest to y / 2^32 (the largest
  // outputs round up to 1.0).
  float RandomNumber();
  // A value in 0 .. n - 1. Outputs are drawn until one is below
  // (n + 1) * floor(0xFFFFFFFF / (n + 1)) and reduced modulo n. n = 0 has no
  // such value: it gives 0 without drawing. For n = 0xFFFFFFFF, where n + 1
  // wraps to 0, every output below n is kept.
  uint32_t RandomInteger(uint32_t n);

  bool IsInitialised() const { return m_initialised != 0; }
  // Draws left before the next regeneration.
  int GetLeft() const { return m_left; }

private:
  uint32_t m_state[kStateWords];
  int32_t m_left;
  int32_t m_initialised;
  // Index of the word the next draw takes (an index rather than a pointer,
  // so copies of a generator stay valid).
  int32_t m_next;
};

// The process-wide generator.
MersenneTwister& GetGlobalRandom();

// Draws on the process-wide generator.
// a + RandomNumber * (b - a).
float RandomRange(float a, float b);
// 2 * RandomNumber - 1, in [-1, 1].
float RandomSigned();
// min .. max, both ends included; min without drawing when max equals min
// (or lies below it).
int32_t RandomIntegerRange(int32_t min, int32_t max);
