#pragma once
// The job scheduler: one process-wide instance that runs job containers on a
// pool of worker threads and one manager thread. Kind-2 jobs (jobs that
// submit jobs and wait for them) go to the manager so that their waiting
// never occupies a worker. Without scheduler threads a job runs on the
// submitting thread.
#include <atomic>
#include <cstdint>

#include "libs/multithreading/criticalsection.h"
#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/thread.h"
#include "libs/multithreading/waitable.h"

// Memory category of the scheduler's threads and arrays.
const int kSchedulerMemoryCategory = 97;

class Scheduler {
public:
  // The process-wide scheduler, a WorkQueueScheduler made on first use.
  static Scheduler* GetInstance();

  // Clears the process-wide pointer when this is the process-wide scheduler.
  virtual ~Scheduler();
  // Starts workerCount workers and one manager thread. False, changing
  // nothing, when threads already run or the queue semaphores are missing.
  virtual bool Start(int32_t workerCount) = 0;
  // Stops and deletes every scheduler thread, then runs what was still
  // queued on the calling thread.
  virtual void Stop() = 0;
  virtual void Submit(JobContainer* job) = 0;

  // Waits without time-out for each container in array order; returns their
  // number.
  static int32_t WaitForJobs(const vec<JobContainer*>& jobs);
  // Takes back a submitted job that no thread has started: true when the
  // caller now owns that run and must Execute the job itself; false when a
  // thread took it already (or it ran inline, or was never submitted), so
  // that waiting for it is all that is left.
  static bool TakeBack(JobContainer* job) { return job->ClaimInPlace(); }

protected:
  Scheduler() {}

private:
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
};

class WorkQueueScheduler;

class SleepingThreads;

// The distance at which two values written by different threads stop
// disturbing each other: processors fetch cache lines of 64 bytes in
// pairs.
const int kFalseSharingSpan = 128;

// A value alone on its cache lines: kFalseSharingSpan bytes of padding on
// each side, so that it shares no line with its neighbours whatever the
// alignment of the object that holds it (the scheduler is made by the memory
// manager's plain allocation, so alignas would not hold). Values that one
// thread writes often and values that other threads read while they spin go
// in these.
template <typename T>
struct OwnCacheLine {
  char before[kFalseSharingSpan];
  T value;
  char after[kFalseSharingSpan];
};

// A scheduler thread: waits on its queue's semaphore and runs the jobs it
// takes until the scheduler stops.

class WorkerThread : public Thread<WorkerThread> {
public:
  // Starts the thread at once.
  WorkerThread(WorkQueueScheduler* scheduler, const char* name, Semaphore* semaphore, SleepingThreads* sleeping,
               int32_t priority, int32_t processor);

  void Run(ThreadStopFlag* stopFlag);

private:
  ThreadName m_nameCopy;
  Semaphore* m_semaphore;
  SleepingThreads* m_sleeping;
  WorkQueueScheduler* m_scheduler;
};

// A first-in-first-out array of job pointers. Taking the front advances a
// start index instead of moving every entry up on each removal; the taken
// entries are dropped once they make up half of the array.
class JobQueue {
public:
  JobQueue();
  bool Push(JobContainer* job);
  // The oldest entry, removed; null when empty.
  JobContainer* Pop();
  int32_t Count() const { return m_jobs.Count() - m_front; }

private:
  vec<JobContainer*> m_jobs;
  int32_t m_front;
};

// The lock over a queue's overflow array: held for one append or one
// removal, so a thread that finds it taken spins instead of sleeping (a sleep and a wake
// cost far more than the wait); after a while it yields its time slice, so
// that a holder that lost its processor gets it back.
class QueueSpinLock {
public:
  QueueSpinLock() : m_locked(false) {}
  void Lock();
  void Unlock() { m_locked.store(false, std::memory_order_release); }

private:
  QueueSpinLock(const QueueSpinLock&) = delete;
  QueueSpinLock& operator=(const QueueSpinLock&) = delete;

  std::atomic<bool> m_locked;
};

class QueueSpinLockHold {
public:
  explicit QueueSpinLockHold(QueueSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~QueueSpinLockHold() { m_lock.Unlock(); }

private:
  QueueSpinLockHold(const QueueSpinLockHold&) = delete;
  QueueSpinLockHold& operator=(const QueueSpinLockHold&) = delete;

  QueueSpinLock& m_lock;
};

// A first-in-first-out ring of job pointers of fixed capacity that any
// number of threads push to and pop from without a lock: each cell carries a
// sequence number that says whether it waits for a push (its position) or a
// pop (its position + 1), and the two ends are claimed by compare-and-swap.
class JobRing {
public:
  // capacity: a power of two, at least 2 (a cell tells a waiting push from
  // a waiting pop by its lap). Without storage (out of memory) every push
  // fails.
  explicit JobRing(uint32_t capacity);
  ~JobRing();

  // False when the ring is full.
  bool TryPush(JobContainer* job);
  // Null when the ring holds no finished push at its front (a push that has
  // claimed the front cell may still be writing it).
  JobContainer* TryPop();

private:
  JobRing(const JobRing&) = delete;
  JobRing& operator=(const JobRing&) = delete;

  struct Cell {
    std::atomic<uint32_t> sequence;
    JobContainer* job;
  };

  // The cell of a running position. Consecutive positions lie
  // kFalseSharingSpan bytes apart, so that the push of one job and the pop
  // of the one before it do not take one line from each other.
  Cell& CellAt(uint32_t at) const {
    return m_cells[((at & m_lineMask) << m_cellsPerLineBits) | ((at >> m_lineBits) & m_cellInLineMask)];
  }

  // Read by every push and pop, written only by the constructor.
  Cell* m_cells;
  uint32_t m_mask;
  uint32_t m_lineMask;
  uint32_t m_lineBits;
  uint32_t m_cellsPerLineBits;
  uint32_t m_cellInLineMask;
  // The running positions of the two ends, each on a line of its own.
  OwnCacheLine<std::atomic<uint32_t>> m_pushAt;
  OwnCacheLine<std::atomic<uint32_t>> m_popAt;
};

// One of the scheduler's queues: the ring, and behind it an unbounded array
// for the jobs that find the ring full. While that array holds jobs every
// push goes there too, so jobs submitted by one thread leave in the order
// they came.
class WorkQueue {
public:
  explicit WorkQueue(uint32_t ringCapacity);
  // False only when the job could be kept nowhere (out of memory).
  bool Push(JobContainer* job);
  // The oldest job whose push has finished; null when there is none.
  JobContainer* Pop();

private:
  JobRing m_ring;
  // Set while m_overflow holds jobs; changed under m_overflowLock.
  std::atomic<bool> m_overflowing;
  QueueSpinLock m_overflowLock;
  JobQueue m_overflow;
};

// The threads of one queue that sleep on its semaphore. A thread that finds
// the queue empty looks again for a while before it goes to sleep, so while
// jobs keep coming, neither the submitter nor the taker makes a system call:
// a submission releases the semaphore only when a thread sleeps. Each
// release stands for one queued job (or one stop request) and wakes one
// sleeping thread.
//
// The count of announcements is no count of sleeping threads: a release
// taken for a thread that then found work itself wakes another for nothing
// and leaves that one's announcement counted, so it can run ahead of the
// threads (while jobs keep coming, threads that would sleep then mostly
// find a release and look again). The threads in Sleep are counted apart,
// each by itself.
class SleepingThreads {
public:
  explicit SleepingThreads(Semaphore* semaphore) : m_semaphore(semaphore) {
    m_count.value.store(0);
    m_threads.value.store(0);
    m_asleep.value.store(0);
  }
  // The number of threads that take from the queue (0 while none run).
  void SetThreads(int32_t threads) { m_threads.value.store(threads, std::memory_order_relaxed); }
  // Whether every thread of the queue is in Sleep, so that a job queued now
  // starts only once a thread has been woken for it. A hint: the threads
  // may wake at once.
  bool AllAsleep() const {
    const int32_t threads = m_threads.value.load(std::memory_order_relaxed);
    return threads > 0 && m_asleep.value.load(std::memory_order_relaxed) >= threads;
  }
  // After a job was queued: wakes a sleeping thread, if any, for it.
  void WakeOne();
  // Counts the caller as sleeping. It then looks at the queue once more and
  // either calls Sleep or, having found work, Cancel.
  void Announce() { m_count.value.fetch_add(1, std::memory_order_acq_rel); }
  // Takes back an announcement. When a submitter has already taken it to
  // wake this thread, its release wakes a thread once for nothing.
  void Cancel();
  // Sleeps until released; false when the semaphore cannot be waited on.
  // The caller has looked for work for a while already: the wait does not
  // spin again.
  bool Sleep() {
    m_asleep.value.fetch_add(1, std::memory_order_relaxed);
    const bool woken = m_semaphore->WaitWithoutSpin(-1);
    m_asleep.value.fetch_sub(1, std::memory_order_relaxed);
    return woken;
  }
  // Back to none; only once no thread sleeps or submits any more.
  void Clear() { m_count.value.store(0); }
  int32_t Get() const { return m_count.value.load(std::memory_order_relaxed); }
  // Threads in Sleep.
  int32_t GetAsleep() const { return m_asleep.value.load(std::memory_order_relaxed); }

private:
  // Takes one announced thread; false when none is announced.
  bool TakeOne();

  Semaphore* m_semaphore;
  // Changed by every submission (see WakeOne): on a line of its own.
  OwnCacheLine<std::atomic<int32_t>> m_count;
  // Read by every submission, changed only around a sleep (and by Start and
  // Stop): kept off m_count's line.
  OwnCacheLine<std::atomic<int32_t>> m_threads;
  OwnCacheLine<std::atomic<int32_t>> m_asleep;
};

class WorkQueueScheduler : public Scheduler {
public:
  // Most jobs that one queue is meant to hold; see m_workerSemaphore.
  static const int32_t kQueueLimit = 500;
  // Processor numbers recorded for the workers, by worker number modulo 6.
  static const int32_t kWorkerProcessors[6];

  WorkQueueScheduler();
  // Stops the threads if they still run (Stop normally comes first), then
  // frees the semaphores and arrays.
  ~WorkQueueScheduler() override;

  bool Start(int32_t workerCount) override;
  void Stop() override;
  void Submit(JobContainer* job) override;

  // Takes the front job of the queue that semaphore counts (the manager
  // queue for the manager semaphore, else the worker queue); null when empty
  // or while the push of the front job is still finishing.
  JobContainer* Pop(Semaphore* semaphore);
  // The next job for a thread of the queue that semaphore counts: spins a
  // while, then sleeps until a job comes. Null when the scheduler stops or
  // the semaphore cannot be waited on.
  JobContainer* WaitForJob(Semaphore* semaphore, SleepingThreads* sleeping);
  // Threads counted as sleeping on a queue (announcements, see
  // SleepingThreads), and threads in their sleep; for inspection.
  int32_t GetSleepingCount(bool manager) const { return (manager ? m_managerSleeping : m_workerSleeping).Get(); }
  int32_t GetAsleepCount(bool manager) const { return (manager ? m_managerSleeping : m_workerSleeping).GetAsleep(); }
  bool IsStopping() const { return m_stop.value.load(); }

  int32_t GetWorkerCount();
  // The threads, for inspection; null past the end.
  WorkerThread* GetWorkerThread(int32_t index);
  WorkerThread* GetManagerThread(int32_t index);

private:
  WorkerThread* NewWorkerThread(const char* name, Semaphore* semaphore, SleepingThreads* sleeping, int32_t priority,
                                int32_t processor);
  static void DeleteThreads(vec<WorkerThread*>& threads);
  // Runs the jobs left in the queues on the calling thread, oldest first.
  void RunLeftOverJobs();

  int32_t m_workerCount;
  // Released once per job (or stop request) that a sleeping thread is owed.
  // The engine keeps fewer than kQueueLimit jobs waiting per queue, but a
  // count that tops out would leave a job in the queue with no count to wake
  // a thread for it; the semaphores therefore count without that limit.
  Semaphore m_workerSemaphore;
  Semaphore m_managerSemaphore;
  SleepingThreads m_workerSleeping;
  SleepingThreads m_managerSleeping;
  // Guards both thread arrays and the worker count; Start and Stop hold it
  // throughout their changes.
  CriticalSection m_queueLock;
  // Whether submissions to each queue are queued (threads take from it) or
  // run on the submitting thread; written under m_queueLock.
  std::atomic<bool> m_workersTake;
  std::atomic<bool> m_managerTakes;
  vec<WorkerThread*> m_workerThreads;
  vec<WorkerThread*> m_managerThreads;
  WorkQueue m_workerQueue;
  WorkQueue m_managerQueue;
  // Read by every waiting thread at each look at its queue.
  OwnCacheLine<std::atomic<bool>> m_stop;
  // Submissions that may queue a job and have not yet woken a thread for it;
  // Stop waits for them before it clears the sleeping counts and drains the
  // semaphores. Changed twice by every submission.
  OwnCacheLine<std::atomic<int32_t>> m_posting;
};
