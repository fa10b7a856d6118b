#pragma once
// Engine threads. Every ThreadBase is listed in one global thread list, in
// construction order; the main thread is entry 0. Thread<T> runs a member
// function of an owner object on its own OS thread and stops it
// cooperatively through a stop flag.
#include <atomic>
#include <cstdint>

#include "libs/multithreading/waitable.h"
#include "libs/toolbox/str.h"
#include "platform/win32/thread.h"

// Memory category of thread names and of the thread list.
const int kThreadMemoryCategory = 51;

typedef CategoryStr<kThreadMemoryCategory> ThreadName;

// The OS id of the calling thread.
uint32_t CurrentThreadId();
// Position in the thread list of the first entry with the caller's id; -1
// when no entry describes the calling thread.
int32_t GetCurrentThreadIndex();
// Number of entries in the thread list.
int32_t GetThreadListCount();
// The name that the thread list holds for the calling thread (empty when the
// list does not describe it).
ThreadName CurrentThreadName();
// Registers the calling thread as "Main": a ThreadBase kept for the life of
// the process, entry 0 of the thread list when nothing registered before it.
// It also gives the thread the main thread's temporary heap. Runs once; a
// second call does nothing and returns false.
bool RegisterMainThread();

class ThreadBase : public Waitable {
public:
  // Empty name, thread id 0; appended to the thread list.
  ThreadBase();
  // For a thread that already runs; appended to the thread list.
  ThreadBase(uint32_t threadId, const char* name);
  // Removes the object from the thread list; the threads after it move down.
  ~ThreadBase() override;

  const ThreadName& GetName() const { return m_name; }
  // 0 until the thread runs.
  uint32_t GetThreadId() const;

protected:
  friend int32_t GetCurrentThreadIndex();
  friend ThreadName CurrentThreadName();

  // Records the thread id under the list lock, so that readers of the list
  // see it whole.
  void SetThreadId(uint32_t threadId);
  // What the entry of a started thread does around its routine: records its
  // id, names the host thread and takes a temporary heap; then gives the
  // heap back.
  void EnterStartedThread();
  static void LeaveStartedThread();

  ThreadName m_name;
  uint32_t m_threadId;
};

// Stop flag shared between Thread<T> and its routine.
typedef std::atomic<bool> ThreadStopFlag;

namespace threaddetail {
// Creates the OS thread; stores handle and id through the out-arguments.
HANDLE StartOsThread(unsigned stackSize, int32_t priority, ThreadStartRoutine entry, void* argument,
                     uint32_t* threadId);
// Waits until the thread behind handle has ended (exit code polled, at most
// 5 ms apart), logs as a thread stop does and closes the handle.
void StopOsThread(HANDLE handle);
}  // namespace threaddetail

template <typename T>
class Thread : public ThreadBase {
public:
  typedef void (T::*Routine)(ThreadStopFlag* stopFlag);

  // priority: a THREAD_PRIORITY_ value; stackSize 0 takes the default;
  // processor is recorded only.
  Thread(const char* name, int32_t priority, uint32_t stackSize, int32_t processor)
      : ThreadBase(0, name),
        m_priority(priority),
        m_stackSize(stackSize),
        m_processor(processor),
        m_stop(false),
        m_owner(nullptr),
        m_routine(nullptr) {}

  ~Thread() override { Stop(); }

  // Runs (owner->*routine)(&stop flag) on a new thread. False when the
  // thread could not be created (the handle stays null) or one still runs.
  bool Start(T* owner, Routine routine) {
    if (m_handle != nullptr) return false;
    m_owner = owner;
    m_routine = routine;
    m_stop.store(false);
    uint32_t threadId = 0;
    m_handle = threaddetail::StartOsThread(m_stackSize, m_priority, &Thread::Entry, this, &threadId);
    if (m_handle == nullptr) return false;
    SetThreadId(threadId);
    return true;
  }

  // Sets the stop flag, then waits until the routine has returned. It does
  // not wake a routine that sleeps on a wait object: its owner signals that.
  void Stop() {
    m_stop.store(true);
    if (m_handle != nullptr) threaddetail::StopOsThread(m_handle);
    m_handle = nullptr;
  }

  bool IsStopRequested() const { return m_stop.load(); }
  int32_t GetPriority() const { return m_priority; }
  uint32_t GetStackSize() const { return m_stackSize; }
  int32_t GetProcessor() const { return m_processor; }

private:
  static unsigned Entry(void* argument) {
    Thread* self = static_cast<Thread*>(argument);
    self->EnterStartedThread();
    T* const owner = self->m_owner;
    const Routine routine = self->m_routine;
    (owner->*routine)(&self->m_stop);
    LeaveStartedThread();
    return 0;
  }

  int32_t m_priority;
  uint32_t m_stackSize;
  int32_t m_processor;
  ThreadStopFlag m_stop;
  T* m_owner;
  Routine m_routine;
};
