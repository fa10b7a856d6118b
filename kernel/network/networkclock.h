#pragma once
// The network code's clock: uint32 milliseconds that wrap, compared by the
// one-day rule. Every object of the network code reads time through a
// NetworkClock, so tests can drive it.
#include <cstdint>

// Memory category of the network code's allocations.
const int kNetworkMemoryCategory = 93;
// Memory category of shared packet data and copied session data.
const int kNetworkDataMemoryCategory = 43;

class NetworkClock {
public:
  virtual ~NetworkClock() {}
  // Milliseconds; may be called from any thread.
  virtual uint32_t GetTimeMs() = 0;
};

// The engine's millisecond clock: the low 32 bits of GetTimeMs.
NetworkClock* GetEngineNetworkClock();

constexpr uint32_t kNetworkDayMs = 86400000u;

// The distance between two times: a - b when that unsigned difference is
// below one day, else b - a.
inline uint32_t NetworkTimeDistance(uint32_t a, uint32_t b) {
  const uint32_t forward = a - b;
  return forward < kNetworkDayMs ? forward : b - a;
}

// Whether time t has passed at now: now - t, unsigned, is below one day.
inline bool NetworkTimeHasPassed(uint32_t now, uint32_t t) { return now - t < kNetworkDayMs; }
