#include "libs/multithreading/thread.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/memory/threadheapslot.h"
#include "libs/toolbox/logsink.h"

namespace {

// The thread list is read by every thread (GetCurrentThreadIndex) while other
// threads construct and destroy thread objects, so every access holds this
// lock. It is re-entrant so that a future allocation path asking for the
// thread index while the list grows cannot deadlock. Made on first use and
// never destroyed: threads may outlive static destruction.
std::recursive_mutex& ListLock() {
  static std::recursive_mutex* lock = new (malloc(sizeof(std::recursive_mutex))) std::recursive_mutex();
  return *lock;
}

// Created by the first ThreadBase, never destroyed.
vec<ThreadBase*>* g_threads = nullptr;

void AppendToList(ThreadBase* thread) {
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  if (g_threads == nullptr) {
    void* block = TrackedNew(sizeof(vec<ThreadBase*>), kThreadMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (block == nullptr) return;  // reported by the memory manager; the thread stays unlisted
    g_threads = new (block) vec<ThreadBase*>(kThreadMemoryCategory, ALLOCATOR_DEFAULT);
  }
  g_threads->PushBack(thread);
}

void RemoveFromList(ThreadBase* thread) {
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  if (g_threads == nullptr) return;
  for (int i = 0; i < g_threads->Count(); ++i) {
    if ((*g_threads)[i] == thread) {
      g_threads->Erase(i);
      return;
    }
  }
}

}  // namespace

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

int32_t GetCurrentThreadIndex() {
  const uint32_t id = GetCurrentThreadId();
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  if (g_threads == nullptr) return -1;
  for (int i = 0; i < g_threads->Count(); ++i) {
    if ((*g_threads)[i]->m_threadId == id) return i;
  }
  return -1;
}

int32_t GetThreadListCount() {
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  return g_threads != nullptr ? g_threads->Count() : 0;
}

ThreadName CurrentThreadName() {
  const uint32_t id = GetCurrentThreadId();
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  if (g_threads != nullptr) {
    for (int i = 0; i < g_threads->Count(); ++i) {
      if ((*g_threads)[i]->m_threadId == id) return (*g_threads)[i]->m_name;
    }
  }
  return ThreadName();
}

bool RegisterMainThread() {
  static std::atomic<bool> registered(false);
  if (registered.exchange(true)) return false;
  void* block = TrackedNew(sizeof(ThreadBase), kThreadMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (block == nullptr) return false;
  // Kept for the life of the process.
  new (block) ThreadBase(CurrentThreadId(), "Main");
  ClaimMainThreadHeapSlot();
  return true;
}

ThreadBase::ThreadBase() : m_threadId(0) { AppendToList(this); }

ThreadBase::ThreadBase(uint32_t threadId, const char* name)
    : m_name(name != nullptr ? name : ""), m_threadId(threadId) {
  AppendToList(this);
}

ThreadBase::~ThreadBase() { RemoveFromList(this); }

uint32_t ThreadBase::GetThreadId() const {
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  return m_threadId;
}

void ThreadBase::SetThreadId(uint32_t threadId) {
  std::lock_guard<std::recursive_mutex> lock(ListLock());
  m_threadId = threadId;
}

void ThreadBase::EnterStartedThread() {
  // The starter records the same id once the thread is created; recording it
  // here too means the thread finds itself in the list from its first step.
  SetThreadId(GetCurrentThreadId());
  SetCurrentThreadName(m_name.CStr());
  AcquireThreadHeapSlot();
}

void ThreadBase::LeaveStartedThread() { ReleaseThreadHeapSlot(); }

namespace threaddetail {

HANDLE StartOsThread(unsigned stackSize, int32_t priority, ThreadStartRoutine entry, void* argument,
                     uint32_t* threadId) {
  unsigned id = 0;
  const uintptr_t thread = _beginthreadex(nullptr, stackSize, entry, argument, 0, &id);
  if (thread == 0) return nullptr;
  HANDLE handle = reinterpret_cast<HANDLE>(thread);
  SetThreadPriority(handle, priority);
  *threadId = id;
  return handle;
}

void StopOsThread(HANDLE handle) {
  FormLogLine("[Thread] Shutting down thread...\n");
  DWORD exitCode = 0;
  if (!GetExitCodeThread(handle, &exitCode)) exitCode = 0;
  while (exitCode == STILL_ACTIVE) {
    // Polls at least every 5 ms; the wait ends early when the thread does.
    WaitForSingleObject(handle, 5);
    if (!GetExitCodeThread(handle, &exitCode)) break;
  }
  if (exitCode != 0 && exitCode != STILL_ACTIVE) {
    FormLogLine("[warning] Thread exited with code %d", static_cast<int>(exitCode));
  }
  CloseHandle(handle);
  FormLogLine("[Thread] done\n");
}

}  // namespace threaddetail
