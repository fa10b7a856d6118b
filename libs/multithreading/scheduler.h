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

protected:
  Scheduler() {}

private:
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
};

class WorkQueueScheduler;

// A scheduler thread: waits on its queue's semaphore and runs the jobs it
// takes until the scheduler stops.
class WorkerThread : public Thread<WorkerThread> {
public:
  // Starts the thread at once.
  WorkerThread(WorkQueueScheduler* scheduler, const char* name, Semaphore* semaphore, int32_t priority,
               int32_t processor);

  void Run(ThreadStopFlag* stopFlag);

private:
  ThreadName m_nameCopy;
  Semaphore* m_semaphore;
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
  // queue for the manager semaphore, else the worker queue); null when empty.
  JobContainer* Pop(Semaphore* semaphore);
  bool IsStopping() const { return m_stop.load(); }

  int32_t GetWorkerCount();
  // The threads, for inspection; null past the end.
  WorkerThread* GetWorkerThread(int32_t index);
  WorkerThread* GetManagerThread(int32_t index);

private:
  WorkerThread* NewWorkerThread(const char* name, Semaphore* semaphore, int32_t priority, int32_t processor);
  static void DeleteThreads(vec<WorkerThread*>& threads);
  // Runs the jobs left in the queues on the calling thread, oldest first.
  void RunLeftOverJobs();

  int32_t m_workerCount;
  // One count per queued job (or stop request). The engine keeps fewer than
  // kQueueLimit jobs waiting per queue, but a count that tops out would leave
  // a job in the queue with no count to wake a thread for it; the semaphores
  // therefore count without that limit.
  Semaphore m_workerSemaphore;
  Semaphore m_managerSemaphore;
  // Guards both queues, both thread arrays and the worker count.
  CriticalSection m_queueLock;
  vec<WorkerThread*> m_workerThreads;
  vec<WorkerThread*> m_managerThreads;
  JobQueue m_workerQueue;
  JobQueue m_managerQueue;
  std::atomic<bool> m_stop;
};
