#pragma once
// Critical sections, and the wait objects of the Win32 layer: semaphores,
// events and (see thread.h) threads. A wait object handle stays valid until
// CloseHandle; waits on several handles see their states at one instant.
#include <atomic>
#include <cstdint>

#include "platform/win32/win32types.h"

// A recursive lock: a contended enter spins briefly, then sleeps on a futex.
// All zero is a free section, so one in zeroed static storage is usable
// before its initialisation.
struct CRITICAL_SECTION {
  std::atomic<uint32_t> state{0};    // 0 free, 1 held, 2 held with sleepers
  std::atomic<uintptr_t> owner{0};   // the holding thread's token
  uint32_t recursion = 0;            // written by the holder only
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Holds a critical section for a scope, or nothing when `enabled` is false
// (objects whose lock flag says their users serialise them).
class OptionalSectionLock {
public:
  OptionalSectionLock(CRITICAL_SECTION* section, bool enabled) : m_section(enabled ? section : nullptr) {
    if (m_section) EnterCriticalSection(m_section);
  }
  ~OptionalSectionLock() {
    if (m_section) LeaveCriticalSection(m_section);
  }
  OptionalSectionLock(const OptionalSectionLock&) = delete;
  OptionalSectionLock& operator=(const OptionalSectionLock&) = delete;

private:
  CRITICAL_SECTION* m_section;
};

typedef int32_t LONG;

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 0x102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

// A semaphore with initialCount of maximumCount. Null when the counts are
// invalid (maximum below 1, initial below 0 or above the maximum). Names and
// security attributes are not supported: name must be null.
HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, LPCSTR name);
// Adds releaseCount; writes the count before it to *previousCount when that
// is not null. FALSE, count unchanged, when releaseCount is below 1 or the
// maximum would be exceeded, or the handle is no semaphore.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// An event: manual-reset events stay signalled until reset; auto-reset events
// are reset by the wait that they satisfy (one waiter per SetEvent). Name
// must be null.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits up to ms milliseconds (INFINITE: no limit; 0: a poll) until the
// object is signalled and takes the signal (a semaphore count, an
// auto-reset event's state). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for
// a handle that is no wait object.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// WaitForSingleObject for a caller that knows its signal cannot come within
// microseconds (the thread that will give it has yet to be woken): sleeps at
// once, without first checking for the signal for a few microseconds as a
// wait with a time-out otherwise does. The same results and semantics.
DWORD WaitForSingleObjectNoSpin(HANDLE handle, DWORD ms);
// Waits on count handles (1 to MAXIMUM_WAIT_OBJECTS). waitAll: until all are
// signalled at once, then takes all their signals and returns WAIT_OBJECT_0.
// Otherwise: until any is signalled; takes the signal of the lowest signalled
// index i and returns WAIT_OBJECT_0 + i. WAIT_TIMEOUT, or WAIT_FAILED for a
// bad count, a handle that is no wait object, or a handle given twice with
// waitAll.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// Closes any handle of the layer: files, semaphores, events, threads
// (defined with the files, file.cpp).
BOOL CloseHandle(HANDLE handle);

// The wait object part of CloseHandle (file.h): when handle is an open wait
// object, closes it and returns TRUE; FALSE, doing nothing, for any other
// handle. The object itself goes once nothing waits on it any more (and, for
// a thread, once the thread has ended).
BOOL CloseWaitObjectHandle(HANDLE handle);
