#pragma once
// The frame clock: real and scaled frame times and their sums, the pair of
// values the code now running should use, and the frame counters. The scene
// tick writes it; tasks, animation, particles, cameras and sound read it.
//
// The clocks it is driven from are injectable, so that tests drive time.
#include <cstdint>

// Longest frame the game advances by; a longer hitch slows the game down
// instead of making it jump.
const float kMaxFrameSeconds = 0.1f;

struct FrameClock {
  uint64_t lastClockMs = 0;
  float realDelta = 0.0f;
  float scaledDelta = 0.0f;
  float realTime = 0.0f;
  float scaledTime = 0.0f;
  float currentDelta = 0.0f;
  float currentTime = 0.0f;
  int64_t frameStartCounter = 0;
  float scriptUpdateSeconds = 0.0f;
  uint32_t renderFrameCount = 0;
  uint32_t realFrameCount = 0;

  // Makes the current pair the real values (true) or the scaled ones.
  void UseRealtime(bool realtime) {
    currentTime = realtime ? realTime : scaledTime;
    currentDelta = realtime ? realDelta : scaledDelta;
  }
};

FrameClock& GetFrameClock();

// Seconds between two readings of the millisecond clock, within
// [0, kMaxFrameSeconds]. Both readings are 64-bit, so the difference never
// wraps; a clock that went backwards gives 0.
float ComputeRealDelta(uint64_t nowMs, uint64_t lastMs);

// The clocks the scene reads. Null restores the engine's own (the timer's
// millisecond clock and performance counter).
typedef uint64_t (*SceneMillisecondClock)();
typedef int64_t (*SceneCounterClock)();
void SetSceneClocks(SceneMillisecondClock milliseconds, SceneCounterClock counter, int64_t counterFrequency);
uint64_t ReadSceneClockMs();
int64_t ReadSceneCounter();
int64_t GetSceneCounterFrequency();
