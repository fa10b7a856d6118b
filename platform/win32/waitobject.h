#pragma once
// Inside the Win32 layer only: the objects behind semaphore, event, thread
// and process handles. A handle is the address of its object. The waiter
// lists and every state change of an object that has waiters are guarded by
// one process-wide mutex, so that a wait on several handles sees and takes
// their signals at one instant. Each waiting thread sleeps on a word of its
// own (a futex); the thread that signals an object hands the signal to the
// waiters itself, in the order they started waiting, and wakes only the ones
// it satisfied, after leaving the mutex.
//
// Semaphores and events keep their state in one atomic word together with
// the number of waiters queued on them. While that number is zero, a single
// release, set, reset or wait changes the state with one compare-and-swap,
// without the mutex; once a waiter is queued every change goes through the
// mutex, which freezes the states a multiple wait looks at. The table of open
// handles has its own reader-writer lock, so those lock-free paths check a
// handle without the mutex.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/win32/win32types.h"

namespace win32wait {

enum class ObjectKind { kSemaphore, kEvent, kThread, kProcess };

struct Waiter;

// One entry of an object's waiter list; lives on the waiting thread's stack.
struct WaitLink {
  Waiter* waiter;
  WaitLink* previous;
  WaitLink* next;
};

struct WaitObject {
  explicit WaitObject(ObjectKind objectKind) : kind(objectKind) {}

  ObjectKind kind;
  // The open handle plus whatever else keeps the object alive: waits in
  // progress, a running thread.
  int references = 1;
  WaitLink* firstWaiter = nullptr;
  WaitLink* lastWaiter = nullptr;

  // Semaphore and event: the low 32 bits hold the semaphore's count or the
  // event's state (1: signalled), the high 32 bits the waiters queued on the
  // object (see StateOf, kQueuedOne).
  std::atomic<uint64_t> word{0};
  int32_t maximum = 0;
  bool manualReset = false;

  // Thread. ended is set, with exitCode, once the thread function returned.
  pthread_t thread{};
  unsigned (*routine)(void*) = nullptr;
  void* argument = nullptr;
  uint32_t threadId = 0;
  bool ended = false;
  uint32_t exitCode = 0;
  int priority = 0;
  // Signalled by the new thread once threadId is known.
  std::condition_variable started;

  // Process (process.cpp). ended and exitCode as for a thread, set by the
  // thread that reaps the child; until then the child's id stays reserved,
  // so terminating it while ended is false never hits another process.
  int32_t processId = 0;
  // The child leads a process group that this layer made (its id is the
  // child's id).
  bool ownGroup = false;
  bool terminated = false;
  uint32_t terminateCode = 0;
};

// One queued waiter in WaitObject::word.
const uint64_t kQueuedOne = uint64_t(1) << 32;
inline uint32_t StateOf(uint64_t word) { return static_cast<uint32_t>(word); }
inline uint32_t QueuedOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

// The lock over every waiter list and every state change of an object with
// waiters; the table of open handles changes only under it.
std::mutex& Lock();

// Allocates an object of the kind, outside the memory manager (the layer
// takes host memory). Null when out of memory.
WaitObject* NewObject(ObjectKind kind);
// Enters an object in the table of open handles (lock held).
void OpenHandle(WaitObject* object);
// The object of an open handle of the kind, or null (lock held).
WaitObject* FindOpen(HANDLE handle, ObjectKind kind);
// Wakes a thread that sleeps on word (see WakeList).
void WakeSleeper(std::atomic<uint32_t>* word);

// The sleeping waiters that a change satisfied, woken once the change has
// left the lock: woken under it, each would at once block on the lock
// again. Waking a waiter that has returned meanwhile does nothing.
class WakeList {
public:
  WakeList() : m_count(0) {}
  // Lock held. Past the list's room the waiter is woken at once.
  void Add(std::atomic<uint32_t>* word);
  // Lock left.
  void WakeAll();

private:
  WakeList(const WakeList&) = delete;
  WakeList& operator=(const WakeList&) = delete;

  static const int kCapacity = 16;
  std::atomic<uint32_t>* m_words[kCapacity];
  int m_count;
};

// Hands the object's signal to its waiters (lock held), after a change that
// may have signalled it; the sleeping ones it satisfied go on wakes.
void Signal(WaitObject* object, WakeList* wakes);
// Drops one reference (lock held). True when it was the last one: the caller
// then calls Destroy after leaving the lock.
bool Unreference(WaitObject* object);
// Frees an object without references. A thread object's host thread is
// joined first (or detached when the thread destroys its own object).
void Destroy(WaitObject* object);

}  // namespace win32wait
