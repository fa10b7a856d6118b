#pragma once
// Threads shaped after the Win32 and C runtime thread calls, on POSIX threads.
// A thread handle is a wait object (see sync.h): it is signalled once the
// thread function has returned, and CloseHandle releases it. Closing the
// handle of a running thread lets the thread run on; its resources go when
// it ends.
#include "platform/win32/sync.h"
#include "platform/win32/win32types.h"

// GetExitCodeThread reports this while the thread function has not returned.
#define STILL_ACTIVE 259u

// Thread priorities. They are stored with the thread and read back; nothing
// applies them to the host scheduler.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// GetThreadPriority's answer for a handle that is no thread.
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// The only creation flag accepted is 0 (run at once).
#define CREATE_SUSPENDED 0x4u

typedef unsigned (*ThreadStartRoutine)(void* argument);

// Starts startRoutine(argument) on a new thread with stackSize bytes of stack
// (0: the host default). The security argument is ignored. On success returns
// the thread handle (as the C runtime does, an integer) and writes the new
// thread's id to *threadId when threadId is not null; returns 0 on failure
// (creation flags other than 0, no thread could be created).
uintptr_t _beginthreadex(void* security, unsigned stackSize, ThreadStartRoutine startRoutine, void* argument,
                         unsigned creationFlags, unsigned* threadId);

// Writes the thread's exit code, or STILL_ACTIVE while its function runs.
// FALSE for a handle that is no thread.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Stores the priority with the thread (one of the THREAD_PRIORITY_ values;
// others fail). Nothing is applied to the host thread.
BOOL SetThreadPriority(HANDLE thread, int priority);
// The stored priority (THREAD_PRIORITY_NORMAL until set);
// THREAD_PRIORITY_ERROR_RETURN for a handle that is no thread.
int GetThreadPriority(HANDLE thread);

// The id of the thread behind a handle; 0 for a handle that is no thread.
DWORD GetThreadId(HANDLE thread);

// A stable 32-bit id of the calling thread (the host thread id), also for
// threads this layer did not create.
DWORD GetCurrentThreadId();

// Sleeps for ms milliseconds; 0 gives up the rest of the time slice.
void Sleep(DWORD ms);

// Names the calling thread for the host's tools. The host keeps at most 15
// characters; longer names are cut there.
void SetCurrentThreadName(const char* name);
// Copies the calling thread's host name (at most 15 characters and the
// terminator) into buffer; FALSE when it cannot be read or does not fit.
BOOL GetCurrentThreadName(char* buffer, size_t bufferSize);
