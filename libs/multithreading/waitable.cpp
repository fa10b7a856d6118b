/*
 * Wraps Win32 semaphores and events behind one handle, which the constructors here create and the
 * matching destructors close. The waits in the base class only read that handle, and a null one,
 * as after a failed creation, makes them return false at once. Single waits take microseconds,
 * while WaitForMultiple takes milliseconds.
 */
#include "libs/multithreading/waitable.h"

#include "platform/win32/sync.h"
#include "platform/win32/thread.h"

namespace {

// Negative times other than -1 (no limit) only poll.
DWORD WholeMilliseconds(int32_t timeoutUs) {
  if (timeoutUs == -1) return INFINITE;
  // Rounds down: 1500 becomes 1 ms, and 1 to 999 become 0, a poll without blocking.
  return timeoutUs > 0 ? static_cast<DWORD>(timeoutUs / 1000) : 0;
}

}  // namespace

bool Waitable::Wait(int32_t timeoutUs) {
  if (m_handle == nullptr) return false;
  return WaitForSingleObject(m_handle, WholeMilliseconds(timeoutUs)) == WAIT_OBJECT_0;
}

bool Waitable::WaitWithoutSpin(int32_t timeoutUs) {
  if (m_handle == nullptr) return false;
  return WaitForSingleObjectNoSpin(m_handle, WholeMilliseconds(timeoutUs)) == WAIT_OBJECT_0;
}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount) {
  m_handle = CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
}

Semaphore::~Semaphore() {
  if (m_handle != nullptr) CloseHandle(m_handle);
}

bool Semaphore::Release(int32_t count) {
  if (m_handle == nullptr) return false;
  return ReleaseSemaphore(m_handle, count, nullptr) != FALSE;
}

SyncEvent::SyncEvent(bool manualReset, bool initialState) {
  m_handle = CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}

SyncEvent::~SyncEvent() {
  if (m_handle != nullptr) CloseHandle(m_handle);
}

void SyncEvent::Set() {
  if (m_handle != nullptr) SetEvent(m_handle);
}

void SyncEvent::Reset() {
  if (m_handle != nullptr) ResetEvent(m_handle);
}

// A successful try on an auto-reset event also consumes its signal.
bool SyncEvent::TryWait() { return Wait(0); }

int32_t WaitForMultiple(const vec<Waitable*>& objects, bool waitAll, int32_t timeoutMs) {
  const int count = objects.Count();
  // An empty list counts as success, and its 0 equals the result for the first object.
  if (count == 0) return 0;
  const DWORD ms = static_cast<DWORD>(timeoutMs);  // -1 is INFINITE
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  const int chunk = static_cast<int>(MAXIMUM_WAIT_OBJECTS);

  // Waiting for any object looks at the first chunk only.
  const int end = waitAll ? count : (count < chunk ? count : chunk);
  DWORD result = WAIT_OBJECT_0;
  // With a chunk of 64, waiting for all of 100 objects takes two calls, for 64 and then 36.
  for (int first = 0; first < end; first += chunk) {
    const int n = end - first < chunk ? end - first : chunk;
    for (int i = 0; i < n; ++i) {
      Waitable* object = objects[first + i];
      handles[i] = object != nullptr ? object->GetHandle() : nullptr;
    }
    result = WaitForMultipleObjects(static_cast<DWORD>(n), handles, waitAll ? TRUE : FALSE, ms);
    if (result == WAIT_TIMEOUT || result == WAIT_FAILED) return -1;
  }
  return static_cast<int32_t>(result);
}

// Rounds up, so a short sleep never becomes a mere yield: 1 gives 1 ms, 1001 gives 2, and only 0
// gives Sleep(0).
void SleepMicroseconds(uint32_t us) {
  // In 64 bits so that the rounding up cannot wrap.
  Sleep(static_cast<DWORD>((static_cast<uint64_t>(us) + 999) / 1000));
}

void YieldThread() { Sleep(0); }
