#pragma once
// Holds the archive's operation thread at the start of its routine, before
// it touches a file or publishes a result, until released: a test sees the
// operation running for as long as it wants, whatever the scheduler does.
// Install it with ArchiveWin32::SetOperationObserver while no operation
// runs; release it before waiting for the operation.
#include <condition_variable>
#include <mutex>

#include "libs/adapter/win32/archive_win32.h"

class HeldArchiveOperation : public ArchiveOperationObserver {
public:
  void OnRoutineStart(int32_t) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_started = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
  }
  void WaitUntilStarted() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started; });
  }
  // Lets the held operation and every later one go on.
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_started = false;
  bool m_released = false;
};
