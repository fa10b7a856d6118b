/*
 * Runs Win32-style threads on pthreads, each represented by a wait object whose address is the
 * handle. _beginthreadex creates the object and waits until ThreadMain has published the host
 * thread id; when the routine returns, ThreadMain stores the exit code and signals waiters. The
 * handle and the running thread hold one reference each, and whoever drops the last one destroys
 * the object. Handle queries look the object up under the wait layer's lock, which also guards its
 * changing fields.
 */
#include "platform/win32/thread.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/win32/waitobject.h"

using namespace win32wait;

namespace {

void* ThreadMain(void* argument) {
  WaitObject* object = static_cast<WaitObject*>(argument);
  {
    std::lock_guard<std::mutex> lock(Lock());
    object->threadId = GetCurrentThreadId();
    object->started.notify_one();
  }
  const unsigned exitCode = object->routine(object->argument);

  bool last;
  WakeList wakes;
  {
    // The exit code and the ended flag change under one lock, so nobody sees an ended thread
    // without its code. Signal must come before Unreference, after which a concurrent close may
    // free the object.
    std::lock_guard<std::mutex> lock(Lock());
    object->exitCode = exitCode;
    object->ended = true;
    Signal(object, &wakes);
    last = Unreference(object);
  }
  wakes.WakeAll();
  if (last) Destroy(object);  // every handle was closed before the end
  return nullptr;
}

bool IsKnownPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL: return true;
    default: return false;
  }
}

}  // namespace

uintptr_t _beginthreadex(void* security, unsigned stackSize, ThreadStartRoutine startRoutine, void* argument,
                         unsigned creationFlags, unsigned* threadId) {
  (void)security;
  if (startRoutine == nullptr || creationFlags != 0) return 0;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  if (stackSize != 0) {
    // The host wants at least its minimum, in whole pages.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
    // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 5 pages, 20480 bytes.
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attributes, size);
  }

  WaitObject* object = NewObject(ObjectKind::kThread);
  if (object == nullptr) {
    pthread_attr_destroy(&attributes);
    return 0;
  }
  object->routine = startRoutine;
  object->argument = argument;
  // Set before pthread_create, since the new thread may run to its end and drop its reference
  // before this function continues.
  object->references = 2;  // the handle and the running thread

  if (pthread_create(&object->thread, &attributes, ThreadMain, object) != 0) {
    pthread_attr_destroy(&attributes);
    object->routine = nullptr;  // no host thread to join
    Destroy(object);
    return 0;
  }
  pthread_attr_destroy(&attributes);

  // The thread may have stored its id already, or even ended; the predicate then holds at once,
  // and the handle's reference keeps the object alive.
  std::unique_lock<std::mutex> lock(Lock());
  OpenHandle(object);
  // The id is the host's, known only once the thread runs.
  object->started.wait(lock, [object] { return object->threadId != 0; });
  if (threadId != nullptr) *threadId = object->threadId;
  return reinterpret_cast<uintptr_t>(object);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(thread, ObjectKind::kThread);
  if (object == nullptr || exitCode == nullptr) return FALSE;
  *exitCode = object->ended ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(thread, ObjectKind::kThread);
  if (object == nullptr || !IsKnownPriority(priority)) return FALSE;
  // Only recorded for GetThreadPriority; the host's scheduling is not changed here.
  object->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(thread, ObjectKind::kThread);
  return object != nullptr ? object->priority : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD GetThreadId(HANDLE thread) {
  std::lock_guard<std::mutex> lock(Lock());
  WaitObject* object = FindOpen(thread, ObjectKind::kThread);
  return object != nullptr ? object->threadId : 0;
}

DWORD GetCurrentThreadId() {
  // Cached per thread, so the system call is made once in each.
  static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

void Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec remaining;
  remaining.tv_sec = static_cast<time_t>(ms / 1000);
  remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted nanosleep writes back the time left, so the next round sleeps only the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void SetCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  // Linux limits thread names to 16 bytes with the terminator and refuses longer ones, hence the
  // cut to 15 characters. strncpy adds no terminator when it cuts.
  char cut[16];
  strncpy(cut, name, sizeof(cut) - 1);
  cut[sizeof(cut) - 1] = '\0';
  pthread_setname_np(pthread_self(), cut);
}

BOOL GetCurrentThreadName(char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return FALSE;
  char name[16];
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return FALSE;
  // A name that does not fit with its terminator fails and leaves the buffer untouched: "worker"
  // needs 7 bytes.
  if (strlen(name) + 1 > bufferSize) return FALSE;
  memcpy(buffer, name, strlen(name) + 1);
  return TRUE;
}
