#include "platform/win32/sync.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <unordered_set>

#include "platform/win32/waitobject.h"

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }

namespace win32wait {

// A thread in WaitForMultipleObjects: what it waits for and, once a signaller
// satisfied it, the result.
struct Waiter {
  WaitObject** objects;
  DWORD count;
  bool waitAll;
  // Written under the lock; read without it while the waiter spins.
  std::atomic<bool> done;
  DWORD result;
  std::condition_variable wake;
};

namespace {

// Host memory for the table of open handles: the layer stays below the
// engine's memory manager, which replaces operator new.
template <typename T>
struct HostAllocator {
  typedef T value_type;
  HostAllocator() = default;
  template <typename U>
  HostAllocator(const HostAllocator<U>&) {}
  T* allocate(size_t n) {
    void* block = malloc(n * sizeof(T));
    if (block == nullptr) abort();  // without its table the layer cannot track handles
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { free(block); }
  template <typename U>
  bool operator==(const HostAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const HostAllocator<U>&) const { return false; }
};

typedef std::unordered_set<WaitObject*, std::hash<WaitObject*>, std::equal_to<WaitObject*>,
                           HostAllocator<WaitObject*>>
    HandleTable;

// Constant-initialised, so that wait objects work during static
// initialisation too.
std::mutex g_lock;

// Made on first use and never destroyed, so that objects created during
// static initialisation and threads still running at exit find it.
HandleTable& Table() {
  static HandleTable* table = new (malloc(sizeof(HandleTable))) HandleTable();
  return *table;
}

// How long a waiter checks for its signal before it sleeps.
const std::chrono::microseconds kSpinTime(10);
// Waits shorter than this do not spin (their time-out would be overrun).
const DWORD kSpinMinimumMs = 1;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool IsSignalled(const WaitObject* object) {
  switch (object->kind) {
    case ObjectKind::kSemaphore: return object->count > 0;
    case ObjectKind::kEvent: return object->signalled;
    case ObjectKind::kThread: return object->ended;
    case ObjectKind::kProcess: return object->ended;
  }
  return false;
}

// Takes the signal that satisfied a wait.
void Take(WaitObject* object) {
  if (object->kind == ObjectKind::kSemaphore) --object->count;
  else if (object->kind == ObjectKind::kEvent && !object->manualReset) object->signalled = false;
}

// Satisfies the waiter now if its objects allow it, taking their signals.
bool TrySatisfy(Waiter* waiter) {
  if (waiter->waitAll) {
    for (DWORD i = 0; i < waiter->count; ++i) {
      if (!IsSignalled(waiter->objects[i])) return false;
    }
    for (DWORD i = 0; i < waiter->count; ++i) Take(waiter->objects[i]);
    waiter->result = WAIT_OBJECT_0;
    return true;
  }
  for (DWORD i = 0; i < waiter->count; ++i) {
    if (IsSignalled(waiter->objects[i])) {
      Take(waiter->objects[i]);
      waiter->result = WAIT_OBJECT_0 + i;
      return true;
    }
  }
  return false;
}

void Attach(WaitObject* object, WaitLink* link) {
  link->previous = object->lastWaiter;
  link->next = nullptr;
  if (object->lastWaiter != nullptr) object->lastWaiter->next = link;
  else object->firstWaiter = link;
  object->lastWaiter = link;
}

void Detach(WaitObject* object, WaitLink* link) {
  if (link->previous != nullptr) link->previous->next = link->next;
  else object->firstWaiter = link->next;
  if (link->next != nullptr) link->next->previous = link->previous;
  else object->lastWaiter = link->previous;
}

DWORD WaitOn(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return WAIT_FAILED;
  // The time-out runs from the call, not from taking the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);

  WaitObject* objects[MAXIMUM_WAIT_OBJECTS];
  std::unique_lock<std::mutex> lock(g_lock);
  for (DWORD i = 0; i < count; ++i) {
    WaitObject* object = static_cast<WaitObject*>(handles[i]);
    if (Table().find(object) == Table().end()) return WAIT_FAILED;
    // Waiting for all of a set that holds a handle twice would take its
    // signal twice: refused, as the OS does.
    if (waitAll) {
      for (DWORD j = 0; j < i; ++j) {
        if (objects[j] == object) return WAIT_FAILED;
      }
    }
    objects[i] = object;
  }

  Waiter waiter;
  waiter.objects = objects;
  waiter.count = count;
  waiter.waitAll = waitAll;
  waiter.done = false;
  waiter.result = WAIT_FAILED;
  if (TrySatisfy(&waiter)) return waiter.result;
  if (ms == 0) return WAIT_TIMEOUT;

  // Queue up on every object; the references keep the objects alive if a
  // handle is closed during the wait.
  WaitLink links[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    links[i].waiter = &waiter;
    Attach(objects[i], &links[i]);
    ++objects[i]->references;
  }
  // Spin a little before sleeping: a signal that comes within microseconds
  // (the next job for a worker, the end of a short job) is then handed over
  // without the cost of sleeping and being woken.
  if (ms >= kSpinMinimumMs) {
    lock.unlock();
    const auto spinEnd = std::chrono::steady_clock::now() + kSpinTime;
    for (int i = 1; !waiter.done.load(std::memory_order_acquire); ++i) {
      CpuRelax();
      if (i % 32 == 0 && std::chrono::steady_clock::now() >= spinEnd) break;
    }
    lock.lock();
  }
  while (!waiter.done) {
    if (ms == INFINITE) {
      waiter.wake.wait(lock);
    } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      break;  // done may still have been set just now: looked at below
    }
  }

  WaitObject* unreferenced[MAXIMUM_WAIT_OBJECTS];
  int unreferencedCount = 0;
  for (DWORD i = 0; i < count; ++i) {
    Detach(objects[i], &links[i]);
    if (Unreference(objects[i])) unreferenced[unreferencedCount++] = objects[i];
  }
  const DWORD result = waiter.done ? waiter.result : WAIT_TIMEOUT;
  lock.unlock();
  for (int i = 0; i < unreferencedCount; ++i) Destroy(unreferenced[i]);
  return result;
}

HANDLE CreateObject(WaitObject* object) {
  if (object == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  OpenHandle(object);
  return object;
}

}  // namespace

std::mutex& Lock() { return g_lock; }

WaitObject* NewObject(ObjectKind kind) {
  void* block = malloc(sizeof(WaitObject));
  if (block == nullptr) return nullptr;
  return new (block) WaitObject(kind);
}

void OpenHandle(WaitObject* object) { Table().insert(object); }

WaitObject* FindOpen(HANDLE handle, ObjectKind kind) {
  WaitObject* object = static_cast<WaitObject*>(handle);
  if (Table().find(object) == Table().end() || object->kind != kind) return nullptr;
  return object;
}

void Signal(WaitObject* object) {
  for (WaitLink* link = object->firstWaiter; link != nullptr && IsSignalled(object); link = link->next) {
    Waiter* waiter = link->waiter;
    if (waiter->done || !TrySatisfy(waiter)) continue;
    waiter->done = true;
    waiter->wake.notify_one();
  }
}

bool Unreference(WaitObject* object) { return --object->references == 0; }

void Destroy(WaitObject* object) {
  if (object->kind == ObjectKind::kThread && object->routine != nullptr) {
    // The thread has returned from its function; only the host's exit path
    // may still run. Join it, unless it is the thread itself letting go.
    if (pthread_equal(object->thread, pthread_self())) pthread_detach(object->thread);
    else pthread_join(object->thread, nullptr);
  }
  object->~WaitObject();
  free(object);
}

}  // namespace win32wait

using namespace win32wait;

HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, LPCSTR name) {
  (void)security;
  if (name != nullptr || maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  WaitObject* object = NewObject(ObjectKind::kSemaphore);
  if (object == nullptr) return nullptr;
  object->count = initialCount;
  object->maximum = maximumCount;
  return CreateObject(object);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  std::lock_guard<std::mutex> lock(g_lock);
  WaitObject* object = FindOpen(semaphore, ObjectKind::kSemaphore);
  if (object == nullptr || releaseCount < 1) return FALSE;
  if (releaseCount > object->maximum - object->count) return FALSE;
  if (previousCount != nullptr) *previousCount = object->count;
  object->count += releaseCount;
  Signal(object);
  return TRUE;
}

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  (void)security;
  if (name != nullptr) return nullptr;
  WaitObject* object = NewObject(ObjectKind::kEvent);
  if (object == nullptr) return nullptr;
  object->manualReset = manualReset != FALSE;
  object->signalled = initialState != FALSE;
  return CreateObject(object);
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard<std::mutex> lock(g_lock);
  WaitObject* object = FindOpen(event, ObjectKind::kEvent);
  if (object == nullptr) return FALSE;
  object->signalled = true;
  Signal(object);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard<std::mutex> lock(g_lock);
  WaitObject* object = FindOpen(event, ObjectKind::kEvent);
  if (object == nullptr) return FALSE;
  object->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) { return WaitOn(1, &handle, false, ms); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return WaitOn(count, handles, waitAll != FALSE, ms);
}

BOOL CloseWaitObjectHandle(HANDLE handle) {
  WaitObject* object = static_cast<WaitObject*>(handle);
  bool last;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (Table().erase(object) == 0) return FALSE;
    last = Unreference(object);
  }
  if (last) Destroy(object);
  return TRUE;
}
