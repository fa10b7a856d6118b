#include "platform/win32/sync.h"

#include <linux/futex.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <unordered_set>

#include "platform/win32/waitobject.h"

namespace {

// A token per live thread: the address of a thread-local byte.
uintptr_t ThreadToken() {
  static thread_local char token;
  return reinterpret_cast<uintptr_t>(&token);
}

const int kSectionSpins = 200;

void WaitOnWord(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void WakeOneOnWord(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The contended enter: spin while the holder is likely to leave soon, then
// mark the section as having sleepers and sleep until it is left.
void EnterContendedSection(CRITICAL_SECTION* section) {
  for (int spin = 0; spin < kSectionSpins; ++spin) {
    uint32_t expected = 0;
    if (section->state.load(std::memory_order_relaxed) == 0 &&
        section->state.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      return;
    }
    __builtin_ia32_pause();
  }
  while (section->state.exchange(2, std::memory_order_acquire) != 0) WaitOnWord(section->state, 2);
}

void TakeSection(CRITICAL_SECTION* section, uintptr_t self) {
  section->owner.store(self, std::memory_order_relaxed);
  section->recursion = 1;
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  section->state.store(0, std::memory_order_relaxed);
  section->owner.store(0, std::memory_order_relaxed);
  section->recursion = 0;
}

void DeleteCriticalSection(CRITICAL_SECTION*) {}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  const uintptr_t self = ThreadToken();
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->recursion;
    return;
  }
  uint32_t expected = 0;
  if (!section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) EnterContendedSection(section);
  TakeSection(section, self);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  const uintptr_t self = ThreadToken();
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->recursion;
    return TRUE;
  }
  uint32_t expected = 0;
  if (!section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return FALSE;
  TakeSection(section, self);
  return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (--section->recursion > 0) return;
  section->owner.store(0, std::memory_order_relaxed);
  if (section->state.exchange(0, std::memory_order_release) == 2) WakeOneOnWord(section->state);
}

namespace win32wait {

// A thread in WaitForMultipleObjects: what it waits for and, once a signaller
// satisfied it, the result.
struct Waiter {
  WaitObject** objects;
  DWORD count;
  bool waitAll;
  // 1 once satisfied: written under the lock; read without it while the
  // waiter spins, and the word the waiter sleeps on (a futex).
  std::atomic<uint32_t> done;
  // Whether the waiter sleeps (or is about to) on done; under the lock.
  bool sleeping;
  DWORD result;
};

void WakeList::Add(std::atomic<uint32_t>* word) {
  if (m_count < kCapacity) m_words[m_count++] = word;
  else WakeSleeper(word);  // the lock is held, so the waiter is still there
}

void WakeList::WakeAll() {
  for (int i = 0; i < m_count; ++i) WakeSleeper(m_words[i]);
  m_count = 0;
}

void WakeSleeper(std::atomic<uint32_t>* word) {
  // Only a system call on the address: after the lock is left the waiter
  // may have returned already, and then this wakes nobody (or the same
  // thread in a later wait, which looks at its word again and sleeps on).
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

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
// Guards the table of open handles: written with g_lock held as well, read
// under either. Split into reader shards, each on its own cache line: every
// set, reset, release and wait of any object reads the table, and threads
// that shared one lock word would take its cache line from each other on
// each of those. A reader takes the shard of its thread; a writer (a handle
// opened or closed) takes all of them, in order. The shards lie 128 bytes
// apart: processors fetch lines in pairs, so neighbours 64 bytes apart still
// disturb each other.
const int kTableShards = 16;
struct alignas(128) TableShard {
  pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
};
TableShard g_tableShards[kTableShards];
std::atomic<uint32_t> g_nextShard(0);

pthread_rwlock_t* ReaderShard() {
  static thread_local pthread_rwlock_t* shard =
      &g_tableShards[g_nextShard.fetch_add(1, std::memory_order_relaxed) % kTableShards].lock;
  return shard;
}

void WriteLockTable() {
  for (TableShard& shard : g_tableShards) pthread_rwlock_wrlock(&shard.lock);
}

void WriteUnlockTable() {
  for (int i = kTableShards - 1; i >= 0; --i) pthread_rwlock_unlock(&g_tableShards[i].lock);
}

// Made on first use and never destroyed, so that objects created during
// static initialisation and threads still running at exit find it.
HandleTable& Table() {
  static HandleTable* table = new (malloc(sizeof(HandleTable))) HandleTable();
  return *table;
}

// Holds the table's read lock for a scope.
class TableReadLock {
public:
  TableReadLock() : m_shard(ReaderShard()) { pthread_rwlock_rdlock(m_shard); }
  ~TableReadLock() { pthread_rwlock_unlock(m_shard); }
  TableReadLock(const TableReadLock&) = delete;
  TableReadLock& operator=(const TableReadLock&) = delete;

private:
  pthread_rwlock_t* m_shard;
};

bool IsOpen(WaitObject* object) { return Table().find(object) != Table().end(); }

// How long a waiter checks for its signal before it sleeps.
const std::chrono::microseconds kSpinTime(10);
// Waits shorter than this do not spin (their time-out would be overrun).
const DWORD kSpinMinimumMs = 1;
// Tries of the lock-free take before a wait queues up.
const int kFastSpins = 16;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool HasWord(const WaitObject* object) {
  return object->kind == ObjectKind::kSemaphore || object->kind == ObjectKind::kEvent;
}

bool IsSignalled(const WaitObject* object) {
  switch (object->kind) {
    case ObjectKind::kSemaphore:
    case ObjectKind::kEvent: return StateOf(object->word.load(std::memory_order_acquire)) > 0;
    case ObjectKind::kThread: return object->ended;
    case ObjectKind::kProcess: return object->ended;
  }
  return false;
}

// The state after a wait took the signal of a semaphore or event in state.
uint32_t TakenState(const WaitObject* object, uint32_t state) {
  if (object->kind == ObjectKind::kSemaphore) return state - 1;
  return object->manualReset ? state : 0;
}

// Takes the signal that satisfied a wait (lock held; the object's waiters
// keep lock-free changes away from it).
void Take(WaitObject* object) {
  if (!HasWord(object)) return;
  uint64_t word = object->word.load(std::memory_order_relaxed);
  while (!object->word.compare_exchange_weak(
      word, (word & ~uint64_t(0xFFFFFFFFu)) | TakenState(object, StateOf(word)), std::memory_order_acq_rel)) {
  }
}

// The lock-free wait: takes the signal of a semaphore or event that has no
// queued waiters. False when it is not signalled or has waiters.
bool TryTakeFast(WaitObject* object) {
  // Acquire: what the signaller wrote before its release or set is seen
  // after the wait, also when a manual-reset event is taken without a write.
  uint64_t word = object->word.load(std::memory_order_acquire);
  for (;;) {
    if (QueuedOf(word) != 0 || StateOf(word) == 0) return false;
    const uint64_t taken = (word & ~uint64_t(0xFFFFFFFFu)) | TakenState(object, StateOf(word));
    if (taken == word) return true;  // a signalled manual-reset event
    if (object->word.compare_exchange_weak(word, taken, std::memory_order_acquire)) return true;
  }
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
  // From here on lock-free changes of the object's state stop.
  if (HasWord(object)) object->word.fetch_add(kQueuedOne, std::memory_order_seq_cst);
}

void Detach(WaitObject* object, WaitLink* link) {
  if (link->previous != nullptr) link->previous->next = link->next;
  else object->firstWaiter = link->next;
  if (link->next != nullptr) link->next->previous = link->previous;
  else object->lastWaiter = link->previous;
  if (HasWord(object)) object->word.fetch_sub(kQueuedOne, std::memory_order_seq_cst);
}

enum class FastResult { kTaken, kTimeout, kFailed, kSlow };

// A wait on one semaphore or event without the lock: takes the signal when
// no waiter is queued, spinning a little when the wait may last and spin
// allows it.
FastResult WaitFast(HANDLE handle, DWORD ms, bool spin) {
  TableReadLock read;
  WaitObject* object = static_cast<WaitObject*>(handle);
  if (!IsOpen(object)) return FastResult::kFailed;
  if (!HasWord(object)) return FastResult::kSlow;
  const int spins = spin && ms >= kSpinMinimumMs ? kFastSpins : 1;
  for (int i = 0; i < spins; ++i) {
    if (TryTakeFast(object)) return FastResult::kTaken;
    const uint64_t word = object->word.load(std::memory_order_relaxed);
    if (QueuedOf(word) != 0) return FastResult::kSlow;
    if (ms == 0) return FastResult::kTimeout;
    CpuRelax();
  }
  return FastResult::kSlow;
}

// Sleeps while *word is 0, until woken or past the deadline (none: no
// limit). False only when the deadline has passed.
bool SleepOnWord(std::atomic<uint32_t>* word, const std::chrono::steady_clock::time_point* deadline) {
  timespec until;
  if (deadline != nullptr) {
    // steady_clock is CLOCK_MONOTONIC, the clock of FUTEX_WAIT_BITSET.
    const auto since = deadline->time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  }
  while (word->load(std::memory_order_acquire) == 0) {
    if (deadline != nullptr && std::chrono::steady_clock::now() >= *deadline) return false;
    // Returns at once when the word is no longer 0; wake-ups for nothing
    // and interruptions go round again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, 0,
            deadline != nullptr ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
  return true;
}

// spin: whether a wait that may last looks for its signal for a few
// microseconds before it sleeps.
DWORD WaitOn(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, bool spin) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return WAIT_FAILED;
  // The time-out runs from the call, not from taking the lock. Read only for
  // a wait that has a time-out: a clock read costs as much as a wait that
  // finds its object signalled.
  const auto deadline = ms == INFINITE || ms == 0
                            ? std::chrono::steady_clock::time_point()
                            : std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (count == 1) {
    switch (WaitFast(handles[0], ms, spin)) {
      case FastResult::kTaken: return WAIT_OBJECT_0;
      case FastResult::kTimeout: return WAIT_TIMEOUT;
      case FastResult::kFailed: return WAIT_FAILED;
      case FastResult::kSlow: break;
    }
  }

  WaitObject* objects[MAXIMUM_WAIT_OBJECTS];
  std::unique_lock<std::mutex> lock(g_lock);
  for (DWORD i = 0; i < count; ++i) {
    WaitObject* object = static_cast<WaitObject*>(handles[i]);
    if (!IsOpen(object)) return WAIT_FAILED;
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
  waiter.done = 0;
  waiter.sleeping = false;
  waiter.result = WAIT_FAILED;
  // Queue up on every object first: that stops lock-free changes of their
  // states, so that the look below sees them at one instant. The references
  // keep the objects alive if a handle is closed during the wait.
  WaitLink links[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    links[i].waiter = &waiter;
    Attach(objects[i], &links[i]);
    ++objects[i]->references;
  }
  if (TrySatisfy(&waiter)) {
    waiter.done = 1;
  } else if (spin && ms != 0 && ms >= kSpinMinimumMs) {
    // Spin a little before sleeping: a signal that comes within microseconds
    // (the next job for a worker, the end of a short job) is then handed over
    // without the cost of sleeping and being woken.
    lock.unlock();
    const auto spinEnd = std::chrono::steady_clock::now() + kSpinTime;
    for (int i = 1; !waiter.done.load(std::memory_order_acquire); ++i) {
      CpuRelax();
      if (i % 32 == 0 && std::chrono::steady_clock::now() >= spinEnd) break;
    }
    lock.lock();
  }
  // Sleeps with the lock left, so that the thread that satisfies this wait
  // wakes it after leaving the lock too: woken under the lock, it would only
  // block on the lock again.
  while (!waiter.done && ms != 0) {
    waiter.sleeping = true;
    lock.unlock();
    const bool timedOut = !SleepOnWord(&waiter.done, ms == INFINITE ? nullptr : &deadline);
    lock.lock();
    waiter.sleeping = false;
    if (timedOut) break;  // done may still have been set just now: looked at below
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

// Changes a semaphore's or event's state with change(state, &newState)
// (false: refused). Lock-free while nothing waits on the object; otherwise
// under the lock, handing the signal to the waiters.
template <typename Change>
BOOL ChangeState(HANDLE handle, ObjectKind kind, Change change) {
  {
    TableReadLock read;
    WaitObject* object = static_cast<WaitObject*>(handle);
    if (!IsOpen(object) || object->kind != kind) return FALSE;
    uint64_t word = object->word.load(std::memory_order_relaxed);
    while (QueuedOf(word) == 0) {
      uint32_t state = 0;
      if (!change(StateOf(word), &state)) return FALSE;
      const uint64_t changed = (word & ~uint64_t(0xFFFFFFFFu)) | state;
      if (object->word.compare_exchange_weak(word, changed, std::memory_order_seq_cst)) return TRUE;
    }
  }
  WakeList wakes;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    WaitObject* object = FindOpen(handle, kind);
    if (object == nullptr) return FALSE;
    uint64_t word = object->word.load(std::memory_order_relaxed);
    for (;;) {
      uint32_t state = 0;
      if (!change(StateOf(word), &state)) return FALSE;
      const uint64_t changed = (word & ~uint64_t(0xFFFFFFFFu)) | state;
      if (object->word.compare_exchange_weak(word, changed, std::memory_order_seq_cst)) break;
    }
    Signal(object, &wakes);
  }
  wakes.WakeAll();
  return TRUE;
}

}  // namespace

std::mutex& Lock() { return g_lock; }

WaitObject* NewObject(ObjectKind kind) {
  void* block = malloc(sizeof(WaitObject));
  if (block == nullptr) return nullptr;
  return new (block) WaitObject(kind);
}

void OpenHandle(WaitObject* object) {
  WriteLockTable();
  Table().insert(object);
  WriteUnlockTable();
}

WaitObject* FindOpen(HANDLE handle, ObjectKind kind) {
  WaitObject* object = static_cast<WaitObject*>(handle);
  if (!IsOpen(object) || object->kind != kind) return nullptr;
  return object;
}

void Signal(WaitObject* object, WakeList* wakes) {
  for (WaitLink* link = object->firstWaiter; link != nullptr && IsSignalled(object); link = link->next) {
    Waiter* waiter = link->waiter;
    if (waiter->done || !TrySatisfy(waiter)) continue;
    waiter->done.store(1, std::memory_order_release);
    if (waiter->sleeping) wakes->Add(&waiter->done);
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
  object->word.store(static_cast<uint32_t>(initialCount));
  object->maximum = maximumCount;
  return CreateObject(object);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  if (releaseCount < 1) return FALSE;
  LONG previous = 0;
  int32_t maximum = 0;
  {
    TableReadLock read;
    WaitObject* object = static_cast<WaitObject*>(semaphore);
    if (!IsOpen(object) || object->kind != ObjectKind::kSemaphore) return FALSE;
    maximum = object->maximum;
  }
  const BOOL released = ChangeState(semaphore, ObjectKind::kSemaphore, [&](uint32_t count, uint32_t* changed) {
    if (releaseCount > maximum - static_cast<int32_t>(count)) return false;
    previous = static_cast<LONG>(count);
    *changed = count + static_cast<uint32_t>(releaseCount);
    return true;
  });
  if (released && previousCount != nullptr) *previousCount = previous;
  return released;
}

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  (void)security;
  if (name != nullptr) return nullptr;
  WaitObject* object = NewObject(ObjectKind::kEvent);
  if (object == nullptr) return nullptr;
  object->manualReset = manualReset != FALSE;
  object->word.store(initialState != FALSE ? 1u : 0u);
  return CreateObject(object);
}

BOOL SetEvent(HANDLE event) {
  return ChangeState(event, ObjectKind::kEvent, [](uint32_t, uint32_t* changed) {
    *changed = 1;
    return true;
  });
}

BOOL ResetEvent(HANDLE event) {
  return ChangeState(event, ObjectKind::kEvent, [](uint32_t, uint32_t* changed) {
    *changed = 0;
    return true;
  });
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) { return WaitOn(1, &handle, false, ms, true); }

DWORD WaitForSingleObjectNoSpin(HANDLE handle, DWORD ms) { return WaitOn(1, &handle, false, ms, false); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return WaitOn(count, handles, waitAll != FALSE, ms, true);
}

BOOL CloseWaitObjectHandle(HANDLE handle) {
  WaitObject* object = static_cast<WaitObject*>(handle);
  bool last;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    WriteLockTable();
    const size_t erased = Table().erase(object);
    WriteUnlockTable();
    if (erased == 0) return FALSE;
    last = Unreference(object);
  }
  if (last) Destroy(object);
  return TRUE;
}
