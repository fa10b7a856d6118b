#pragma once
// A streaming clock the test drives: NowMs returns the set time and then
// advances it by the step, so every reading costs `step` milliseconds; a
// sleep only yields and is counted, so nothing waits for real time.
#include <atomic>
#include <cstdint>
#include <thread>

#include "kernel/streaming/assetstreammanager.h"

class ManualStreamClock : public StreamClock {
public:
  uint32_t NowMs() override { return m_now.fetch_add(m_step.load()); }
  void SleepMs(uint32_t ms) override {
    m_sleptMs += ms;
    std::this_thread::yield();
  }

  void Set(uint32_t now) { m_now = now; }
  void SetStep(uint32_t step) { m_step = step; }
  uint32_t Peek() const { return m_now.load(); }
  uint32_t SleptMs() const { return m_sleptMs.load(); }

private:
  std::atomic<uint32_t> m_now{1000};
  std::atomic<uint32_t> m_step{0};
  std::atomic<uint32_t> m_sleptMs{0};
};
