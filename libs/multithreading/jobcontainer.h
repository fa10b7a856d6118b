#pragma once
// The base of every unit of work for the job scheduler. A container carries
// its input and output (pointer and size each) and a completion event; the
// event is signalled while the container has no work outstanding. Every live
// container is listed in one registry so that shutdown can wait for all.
#include <atomic>
#include <cstdint>

#include "libs/multithreading/waitable.h"

// Memory category of the job containers and their registry.
const int kJobContainerMemoryCategory = 92;

class JobContainer {
public:
  // Queue kinds: 0 and 1 go to the worker queue, 2 to the manager queue.
  enum QueueKind { kQueueWorker = 0, kQueueWorkerAlso = 1, kQueueManager = 2 };

  // Data fields zero, completion event signalled (no work yet), registered.
  JobContainer();
  // Waits until no scheduler queue names the container any more (a job
  // taken back leaves its entry behind until a thread pops it), unregisters
  // the container, then closes the event.
  virtual ~JobContainer();

  // Runs the job body with the four data fields and then signals completion
  // (SetDone); called by the scheduler on whichever thread takes the job.
  virtual void Execute() = 0;
  virtual int32_t GetQueueKind() const = 0;

  // Stores the job's data and resets the completion event. Called before each
  // submission, never while the container is queued or running.
  void SetJobData(void* input, uint32_t inputSize, void* output, uint32_t outputSize);
  // True when the completion event is signalled (no waiting).
  bool IsDone();
  // Whether the last submission queued the job while every thread of its
  // queue slept (see Wait); for inspection.
  bool IsQueuedToSleepers() const { return m_queuedToSleepers.load(std::memory_order_relaxed); }
  // Waits without time-out for the completion event. For a job that was
  // queued while every thread of its queue slept, the wait sleeps at once:
  // the job cannot end before a thread has been woken for it, which takes
  // longer than a waiter would spin, and a spinning waiter would only keep
  // its processor from a thread woken onto it.
  void Wait();

  // Waits, holding the registry lock, for the completion event of every
  // registered container in registry order. Job bodies must not create or
  // destroy containers meanwhile.
  static void WaitForAll();
  // Number of registered containers.
  static int32_t GetRegisteredCount();

protected:
  // Signals completion: the last step of every Execute.
  void SetDone() { m_done.Set(); }

  void* m_input;
  uint32_t m_inputSize;
  void* m_output;
  uint32_t m_outputSize;
  SyncEvent m_done;

private:
  friend class WorkQueueScheduler;
  friend class Scheduler;
  friend class WorkerThread;

  // Marks a submission as waiting in a queue (before the push).
  void MarkQueued() {
    m_queueEntries.fetch_add(1, std::memory_order_relaxed);
    m_waitingInQueue.store(true, std::memory_order_release);
  }
  // The push failed: the submission runs elsewhere.
  void UnmarkQueued() {
    m_waitingInQueue.store(false, std::memory_order_relaxed);
    m_queueEntries.fetch_sub(1, std::memory_order_release);
  }
  // A thread popped an entry naming the container: true when the waiting
  // submission is now this thread's to run. Without it, the container must
  // not be touched afterwards (its owner may destroy it at once).
  bool ClaimPopped() {
    const bool mine = m_waitingInQueue.exchange(false, std::memory_order_acq_rel);
    m_queueEntries.fetch_sub(1, std::memory_order_release);
    return mine;
  }
  // Takes the waiting submission without popping its entry.
  bool ClaimInPlace() { return m_waitingInQueue.exchange(false, std::memory_order_acq_rel); }

  // Whether the last submission still waits in a queue for a thread.
  std::atomic<bool> m_waitingInQueue;
  // Queue entries naming the container that no thread has popped yet.
  std::atomic<int32_t> m_queueEntries;

  // Set by the scheduler at each submission (see Wait); a hint only, read
  // without ordering.
  std::atomic<bool> m_queuedToSleepers;

  JobContainer(const JobContainer&) = delete;
  JobContainer& operator=(const JobContainer&) = delete;
};
