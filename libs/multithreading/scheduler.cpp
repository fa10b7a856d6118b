#include "libs/multithreading/scheduler.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <new>

#include "libs/toolbox/logsink.h"

namespace {

std::atomic<Scheduler*> g_instance(nullptr);
std::mutex g_instanceLock;  // only for making the instance

// See WorkQueueScheduler::m_workerSemaphore.
const int32_t kSemaphoreMaximum = 0x7FFFFFFF;

}  // namespace

Scheduler* Scheduler::GetInstance() {
  Scheduler* instance = g_instance.load();
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> lock(g_instanceLock);
  instance = g_instance.load();
  if (instance == nullptr) {
    void* block = TrackedNew(sizeof(WorkQueueScheduler), 23, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (block == nullptr) return nullptr;  // reported by the memory manager
    instance = new (block) WorkQueueScheduler();
    g_instance.store(instance);
  }
  return instance;
}

Scheduler::~Scheduler() {
  Scheduler* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

int32_t Scheduler::WaitForJobs(const vec<JobContainer*>& jobs) {
  for (JobContainer* job : jobs) job->Wait();
  return jobs.Count();
}

WorkerThread::WorkerThread(WorkQueueScheduler* scheduler, const char* name, Semaphore* semaphore, int32_t priority,
                           int32_t processor)
    : Thread<WorkerThread>(name, priority, 0, processor),
      m_nameCopy(name),
      m_semaphore(semaphore),
      m_scheduler(scheduler) {
  Start(this, &WorkerThread::Run);
}

void WorkerThread::Run(ThreadStopFlag* stopFlag) {
  // The scheduler's stop flag decides, not the thread's own.
  (void)stopFlag;
  for (;;) {
    if (!m_semaphore->Wait(-1)) break;  // a semaphore that cannot be waited on: nothing would wake us
    if (m_scheduler->IsStopping()) break;
    JobContainer* job = m_scheduler->Pop(m_semaphore);
    if (job != nullptr) job->Execute();
  }
  FormLogLine("[test]Thread '%s' exiting\n", m_nameCopy.CStr());
}

JobQueue::JobQueue() : m_jobs(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT), m_front(0) {}

bool JobQueue::Push(JobContainer* job) { return m_jobs.PushBack(job); }

JobContainer* JobQueue::Pop() {
  const int32_t count = m_jobs.Count();
  if (m_front >= count) return nullptr;
  JobContainer* job = m_jobs[m_front++];
  if (m_front == count) {
    m_jobs.Clear();
    m_front = 0;
  } else if (m_front >= 64 && m_front * 2 >= count) {
    // Move the entries still waiting to the start, in order.
    const int32_t left = count - m_front;
    memmove(static_cast<void*>(m_jobs.Data()), m_jobs.Data() + m_front, sizeof(JobContainer*) * left);
    m_jobs.Resize(left);
    m_front = 0;
  }
  return job;
}

const int32_t WorkQueueScheduler::kWorkerProcessors[6] = {1, 2, 3, 5, 4, 0};

WorkQueueScheduler::WorkQueueScheduler()
    : m_workerCount(0),
      m_workerSemaphore(0, kSemaphoreMaximum),
      m_managerSemaphore(0, kSemaphoreMaximum),
      m_workerThreads(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT),
      m_managerThreads(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT),
      m_stop(false) {}

// Threads still running would wait on the semaphores freed here: stop them
// first when the owner has not.
WorkQueueScheduler::~WorkQueueScheduler() { Stop(); }

WorkerThread* WorkQueueScheduler::NewWorkerThread(const char* name, Semaphore* semaphore, int32_t priority,
                                                  int32_t processor) {
  void* block = TrackedNew(sizeof(WorkerThread), kSchedulerMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (block == nullptr) return nullptr;
  return new (block) WorkerThread(this, name, semaphore, priority, processor);
}

bool WorkQueueScheduler::Start(int32_t workerCount) {
  if (m_workerSemaphore.GetHandle() == nullptr || m_managerSemaphore.GetHandle() == nullptr) return false;
  if (workerCount < 0) workerCount = 0;
  CriticalSectionLock lock(m_queueLock);
  if (m_workerThreads.Count() != 0 || m_managerThreads.Count() != 0) return false;
  char name[32];
  for (int32_t i = 0; i < workerCount; ++i) {
    snprintf(name, sizeof(name), "Velmar Worker %i", i);
    m_workerThreads.PushBack(
        NewWorkerThread(name, &m_workerSemaphore, THREAD_PRIORITY_NORMAL, kWorkerProcessors[i % 6]));
  }
  m_workerCount = workerCount;
  snprintf(name, sizeof(name), "Manager %d", 0);
  m_managerThreads.PushBack(NewWorkerThread(name, &m_managerSemaphore, THREAD_PRIORITY_ABOVE_NORMAL, 1));
  return true;
}

void WorkQueueScheduler::Submit(JobContainer* job) {
  const bool toManager = job->GetQueueKind() == JobContainer::kQueueManager;
  {
    // The choice between queueing and running here is made under the lock,
    // so that a job is never queued after Stop has emptied the queues.
    CriticalSectionLock lock(m_queueLock);
    const bool threads = toManager ? m_managerThreads.Count() > 0 : m_workerCount > 0;
    if (threads) {
      JobQueue& queue = toManager ? m_managerQueue : m_workerQueue;
      if (queue.Push(job)) {
        (toManager ? m_managerSemaphore : m_workerSemaphore).Release(1);
        return;
      }
      // No room to queue it (reported by the memory manager): run it here.
    }
  }
  job->Execute();
}

JobContainer* WorkQueueScheduler::Pop(Semaphore* semaphore) {
  CriticalSectionLock lock(m_queueLock);
  return (semaphore == &m_managerSemaphore ? m_managerQueue : m_workerQueue).Pop();
}

int32_t WorkQueueScheduler::GetWorkerCount() {
  CriticalSectionLock lock(m_queueLock);
  return m_workerCount;
}

WorkerThread* WorkQueueScheduler::GetWorkerThread(int32_t index) {
  CriticalSectionLock lock(m_queueLock);
  return index >= 0 && index < m_workerThreads.Count() ? m_workerThreads[index] : nullptr;
}

WorkerThread* WorkQueueScheduler::GetManagerThread(int32_t index) {
  CriticalSectionLock lock(m_queueLock);
  return index >= 0 && index < m_managerThreads.Count() ? m_managerThreads[index] : nullptr;
}

void WorkQueueScheduler::DeleteThreads(vec<WorkerThread*>& threads) {
  // Each destructor finds its thread ended and closes the handle.
  for (WorkerThread* thread : threads) delete thread;  // null entries are skipped by delete
  threads.Clear();
}

void WorkQueueScheduler::Stop() {
  vec<Waitable*> running(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT);
  running.Reserve(100);
  int32_t workerWakeUps = 0;
  int32_t managerWakeUps = 0;
  {
    CriticalSectionLock lock(m_queueLock);
    for (WorkerThread* thread : m_workerThreads) {
      if (thread == nullptr) continue;
      ++workerWakeUps;
      if (thread->GetHandle() != nullptr) running.PushBack(thread);
    }
    for (WorkerThread* thread : m_managerThreads) {
      if (thread == nullptr) continue;
      ++managerWakeUps;
      if (thread->GetHandle() != nullptr) running.PushBack(thread);
    }
  }

  m_stop.store(true);
  if (workerWakeUps > 0) m_workerSemaphore.Release(workerWakeUps);
  if (managerWakeUps > 0) m_managerSemaphore.Release(managerWakeUps);
  WaitForMultiple(running, true, -1);
  m_stop.store(false);
  FormLogLine("[WorkQueueScheduler]All threads has exited\n");

  vec<WorkerThread*> workers(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT);
  vec<WorkerThread*> managers(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT);
  {
    // From here on every submission runs on its submitting thread.
    CriticalSectionLock lock(m_queueLock);
    workers.Assign(m_workerThreads);
    managers.Assign(m_managerThreads);
    m_workerThreads.Clear();
    m_managerThreads.Clear();
    m_workerCount = 0;
  }
  DeleteThreads(workers);
  DeleteThreads(managers);

  // The counts of jobs that no thread took would wake the threads of a
  // later Start for jobs that are no longer queued.
  while (m_workerSemaphore.Wait(0)) {
  }
  while (m_managerSemaphore.Wait(0)) {
  }
  // Jobs still queued run now: their users wait on their completion events.
  RunLeftOverJobs();
}

void WorkQueueScheduler::RunLeftOverJobs() {
  for (;;) {
    JobContainer* job;
    {
      CriticalSectionLock lock(m_queueLock);
      job = m_workerQueue.Pop();
      if (job == nullptr) job = m_managerQueue.Pop();
    }
    if (job == nullptr) return;
    job->Execute();
  }
}
