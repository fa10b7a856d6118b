#pragma once
// Objects a thread can wait on: the base Waitable, counting semaphores and
// events. Each owns one handle of the Win32 layer.
#include <cstdint>

#include "libs/toolbox/vec.h"
#include "platform/win32/win32types.h"

class Waitable {
public:
  Waitable() : m_handle(nullptr) {}
  // Never closes the handle; each subclass does.
  virtual ~Waitable() {}

  // Waits for the object to be signalled. timeoutUs is in microseconds:
  // -1 waits without limit, anything else waits timeoutUs / 1000 whole
  // milliseconds (so below 1000 it only polls). True when the object was
  // signalled; false on time-out or failure (also for a null handle).
  virtual bool Wait(int32_t timeoutUs);
  // Wait for a caller that knows the signal cannot come within microseconds
  // (the thread that gives it is still asleep): sleeps at once instead of
  // first looking for the signal for a few microseconds. Same results.
  bool WaitWithoutSpin(int32_t timeoutUs);

  HANDLE GetHandle() const { return m_handle; }

protected:
  HANDLE m_handle;

private:
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;
};

class Semaphore : public Waitable {
public:
  Semaphore(int32_t initialCount, int32_t maximumCount);
  ~Semaphore() override;

  // Adds count to the semaphore. False when the maximum would be exceeded
  // (the count is then unchanged) or the handle is null.
  bool Release(int32_t count);
};

class SyncEvent : public Waitable {
public:
  SyncEvent(bool manualReset, bool initialState);
  ~SyncEvent() override;

  void Set();
  void Reset();
  // True when the event is signalled, without waiting. On an auto-reset
  // event a true answer consumes the signal, as any satisfied wait does.
  bool TryWait();
};

// Waits on up to all objects of the array; the handles go to the OS in chunks
// of at most 64, in array order. timeoutMs is in milliseconds, -1 without
// limit. Returns 0 at once for an empty array.
//   waitAll true:  each chunk is waited for in turn; the result is the OS
//                  result of the last chunk (0 when all were signalled).
//   waitAll false: only the first 64 objects take part; the result is the
//                  index of the signalled object.
// A time-out in any chunk returns -1 at once; a failed wait returns the
// failure code of the OS (WAIT_FAILED as a signed value, -1 too).
int32_t WaitForMultiple(const vec<Waitable*>& objects, bool waitAll, int32_t timeoutMs);

// Sleeps (us + 999) / 1000 milliseconds: up to the next whole millisecond.
void SleepMicroseconds(uint32_t us);
// Gives up the rest of the time slice.
void YieldThread();
