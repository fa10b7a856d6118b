/*
 * Keeps the one process-wide frame clock and reads time through replaceable function pointers,
 * falling back to the timer library while none is set.
 */
#include "kernel/scenegraph/frameclock.h"

#include "libs/toolbox/timer.h"

namespace {

FrameClock g_frameClock;
SceneMillisecondClock g_msClock = nullptr;
SceneCounterClock g_counter = nullptr;
int64_t g_counterFrequency = 0;

}  // namespace

FrameClock& GetFrameClock() { return g_frameClock; }

float ComputeRealDelta(uint64_t nowMs, uint64_t lastMs) {
  // Tested before subtracting, because the unsigned difference would wrap to a huge value. 16 ms
  // gives 0.016, 250 ms gives 0.1.
  if (nowMs <= lastMs) return 0.0f;
  const uint64_t elapsed = nowMs - lastMs;
  if (elapsed >= 100) return kMaxFrameSeconds;
  return static_cast<float>(elapsed) / 1000.0f;
}

void SetSceneClocks(SceneMillisecondClock milliseconds, SceneCounterClock counter, int64_t counterFrequency) {
  g_msClock = milliseconds;
  g_counter = counter;
  g_counterFrequency = counterFrequency;
}

uint64_t ReadSceneClockMs() { return g_msClock ? g_msClock() : GetTimeMs(); }

int64_t ReadSceneCounter() { return g_counter ? g_counter() : GetPerformanceCounter(); }

int64_t GetSceneCounterFrequency() {
  // An injected counter without a positive frequency is paired with the timer's own frequency.
  if (g_counter && g_counterFrequency > 0) return g_counterFrequency;
  return GetPerformanceFrequency();
}
