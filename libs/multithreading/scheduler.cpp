#include "libs/multithreading/scheduler.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <new>

#include "libs/toolbox/logsink.h"

namespace {

std::atomic<Scheduler*> g_instance(nullptr);
std::mutex g_instanceLock;  // only for making the instance

// See WorkQueueScheduler::m_workerSemaphore.
const int32_t kSemaphoreMaximum = 0x7FFFFFFF;

// Jobs each queue holds before further ones go to its overflow array.
const uint32_t kWorkerRingCapacity = 4096;
const uint32_t kManagerRingCapacity = 256;

// How long a thread that finds its queue empty keeps looking before it
// sleeps: jobs come in bursts within a frame, and a thread that is still
// awake takes the next one without a system call on either side.
const std::chrono::microseconds kSpinTime(40);

// The longest pause between two looks at an empty queue, in pause
// instructions.
const int kMostPausesPerLook = 64;

// Pauses of a taker that lost the front job to another before it looks at
// the next one.
const int kPausesAfterLostPop = 8;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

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

void QueueSpinLock::Lock() {
  int spins = 0;
  while (m_locked.exchange(true, std::memory_order_acquire)) {
    while (m_locked.load(std::memory_order_relaxed)) {
      if (++spins < 1000) CpuRelax();
      else YieldThread();
    }
  }
}

bool SleepingThreads::TakeOne() {
  int32_t count = m_count.value.load(std::memory_order_relaxed);
  while (count > 0) {
    if (m_count.value.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

void SleepingThreads::WakeOne() {
  // A read-modify-write, ordered with the announcement's: either this reads
  // the sleeper's count, or the sleeper's announcement reads this one and
  // its last look at the queue sees the job queued before. Kept on the
  // submitter's cache line while nobody announces.
  if (m_count.value.fetch_add(0, std::memory_order_acq_rel) > 0 && TakeOne()) m_semaphore->Release(1);
}

void SleepingThreads::Cancel() { TakeOne(); }

WorkerThread::WorkerThread(WorkQueueScheduler* scheduler, const char* name, Semaphore* semaphore,
                           SleepingThreads* sleeping, int32_t priority, int32_t processor)
    : Thread<WorkerThread>(name, priority, 0, processor),
      m_nameCopy(name),
      m_semaphore(semaphore),
      m_sleeping(sleeping),
      m_scheduler(scheduler) {
  Start(this, &WorkerThread::Run);
}

void WorkerThread::Run(ThreadStopFlag* stopFlag) {
  // The scheduler's stop flag decides, not the thread's own.
  (void)stopFlag;
  while (JobContainer* job = m_scheduler->WaitForJob(m_semaphore, m_sleeping)) {
    if (job->ClaimPopped()) job->Execute();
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

JobRing::JobRing(uint32_t capacity)
    : m_cells(nullptr), m_mask(0), m_lineMask(0), m_lineBits(0), m_cellsPerLineBits(0), m_cellInLineMask(0) {
  m_pushAt.value.store(0);
  m_popAt.value.store(0);
  uint32_t capacityBits = 0;
  while ((uint32_t(1) << capacityBits) < capacity) ++capacityBits;
  uint32_t cellsPerLineBits = 0;
  while ((sizeof(Cell) << (cellsPerLineBits + 1)) <= kFalseSharingSpan && cellsPerLineBits < capacityBits) {
    ++cellsPerLineBits;
  }
  void* block = TrackedAllocAligned(kSchedulerMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                    static_cast<int32_t>(sizeof(Cell) * capacity), kFalseSharingSpan);
  if (block == nullptr) return;  // reported by the memory manager
  m_cells = static_cast<Cell*>(block);
  m_mask = capacity - 1;
  m_cellsPerLineBits = cellsPerLineBits;
  m_cellInLineMask = (uint32_t(1) << cellsPerLineBits) - 1;
  m_lineBits = capacityBits - cellsPerLineBits;
  m_lineMask = (uint32_t(1) << m_lineBits) - 1;
  // The cell of each position of the first lap waits for that position's push.
  for (uint32_t at = 0; at < capacity; ++at) {
    new (&CellAt(at).sequence) std::atomic<uint32_t>(at);
    CellAt(at).job = nullptr;
  }
}

JobRing::~JobRing() {
  if (m_cells != nullptr) FreeAlignedMem(m_cells);
}

bool JobRing::TryPush(JobContainer* job) {
  if (m_cells == nullptr) return false;
  uint32_t at = m_pushAt.value.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = CellAt(at);
    const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
    const int32_t lead = static_cast<int32_t>(sequence - at);
    if (lead == 0) {
      if (m_pushAt.value.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        cell.job = job;
        cell.sequence.store(at + 1, std::memory_order_release);
        return true;
      }
    } else if (lead < 0) {
      return false;  // the cell still holds the job of a lap ago: full
    } else {
      at = m_pushAt.value.load(std::memory_order_relaxed);
    }
  }
}

JobContainer* JobRing::TryPop() {
  if (m_cells == nullptr) return nullptr;
  uint32_t at = m_popAt.value.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = CellAt(at);
    const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
    const int32_t lead = static_cast<int32_t>(sequence - (at + 1));
    if (lead == 0) {
      if (m_popAt.value.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        JobContainer* job = cell.job;
        cell.sequence.store(at + m_mask + 1, std::memory_order_release);
        return job;
      }
      // Another thread took this job: let it have the front's cache line
      // for a moment rather than take it straight back.
      for (int i = 0; i < kPausesAfterLostPop; ++i) CpuRelax();
    } else if (lead < 0) {
      return nullptr;  // not pushed (or not finished) yet
    } else {
      at = m_popAt.value.load(std::memory_order_relaxed);
    }
  }
}

WorkQueue::WorkQueue(uint32_t ringCapacity) : m_ring(ringCapacity), m_overflowing(false) {}

bool WorkQueue::Push(JobContainer* job) {
  if (!m_overflowing.load(std::memory_order_acquire) && m_ring.TryPush(job)) return true;
  QueueSpinLockHold hold(m_overflowLock);
  // Looked at again under the lock: the array may have emptied meanwhile.
  if (!m_overflowing.load(std::memory_order_relaxed) && m_ring.TryPush(job)) return true;
  if (!m_overflow.Push(job)) return false;
  m_overflowing.store(true, std::memory_order_release);
  return true;
}

JobContainer* WorkQueue::Pop() {
  // The ring's jobs are older than the array's: the array fills only while
  // the ring is full, and the ring takes no jobs while the array holds any.
  JobContainer* job = m_ring.TryPop();
  if (job != nullptr || !m_overflowing.load(std::memory_order_acquire)) return job;
  QueueSpinLockHold hold(m_overflowLock);
  job = m_ring.TryPop();
  if (job != nullptr) return job;
  job = m_overflow.Pop();
  if (m_overflow.Count() == 0) m_overflowing.store(false, std::memory_order_release);
  return job;
}

const int32_t WorkQueueScheduler::kWorkerProcessors[6] = {1, 2, 3, 5, 4, 0};

WorkQueueScheduler::WorkQueueScheduler()
    : m_workerCount(0),
      m_workerSemaphore(0, kSemaphoreMaximum),
      m_managerSemaphore(0, kSemaphoreMaximum),
      m_workerSleeping(&m_workerSemaphore),
      m_managerSleeping(&m_managerSemaphore),
      m_workersTake(false),
      m_managerTakes(false),
      m_workerThreads(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT),
      m_managerThreads(kSchedulerMemoryCategory, ALLOCATOR_DEFAULT),
      m_workerQueue(kWorkerRingCapacity),
      m_managerQueue(kManagerRingCapacity),
      m_stop(),
      m_posting() {
  m_stop.value.store(false);
  m_posting.value.store(0);
}

// Threads still running would wait on the semaphores freed here: stop them
// first when the owner has not.
WorkQueueScheduler::~WorkQueueScheduler() { Stop(); }

WorkerThread* WorkQueueScheduler::NewWorkerThread(const char* name, Semaphore* semaphore, SleepingThreads* sleeping,
                                                  int32_t priority, int32_t processor) {
  void* block = TrackedNew(sizeof(WorkerThread), kSchedulerMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (block == nullptr) return nullptr;
  return new (block) WorkerThread(this, name, semaphore, sleeping, priority, processor);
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
        NewWorkerThread(name, &m_workerSemaphore, &m_workerSleeping, THREAD_PRIORITY_NORMAL, kWorkerProcessors[i % 6]));
  }
  m_workerCount = workerCount;
  snprintf(name, sizeof(name), "Manager %d", 0);
  m_managerThreads.PushBack(NewWorkerThread(name, &m_managerSemaphore, &m_managerSleeping, THREAD_PRIORITY_ABOVE_NORMAL, 1));
  m_workerSleeping.SetThreads(workerCount);
  m_managerSleeping.SetThreads(1);
  m_workersTake.store(m_workerCount > 0);
  m_managerTakes.store(true);
  return true;
}

void WorkQueueScheduler::Submit(JobContainer* job) {
  const bool toManager = job->GetQueueKind() == JobContainer::kQueueManager;
  // Counted before the threads are looked at: Stop first takes the threads
  // away and then waits for the submissions counted here, so either this
  // submission sees no threads, or Stop sees it and waits for its post.
  m_posting.value.fetch_add(1, std::memory_order_seq_cst);
  SleepingThreads& sleeping = toManager ? m_managerSleeping : m_workerSleeping;
  // Noted before the push: once queued, the job may run, end and be freed
  // by its owner at any moment.
  job->m_queuedToSleepers.store(sleeping.AllAsleep(), std::memory_order_relaxed);
  if ((toManager ? m_managerTakes : m_workersTake).load(std::memory_order_seq_cst)) {
    // Marked before the push: a thread that pops the entry claims the run
    // (unless Scheduler::TakeBack took it first).
    job->MarkQueued();
    if ((toManager ? m_managerQueue : m_workerQueue).Push(job)) {
      sleeping.WakeOne();
      m_posting.value.fetch_sub(1, std::memory_order_release);
      return;
    }
    job->UnmarkQueued();
  }
  // No threads, or no room to queue the job (reported by the memory
  // manager): it runs here.
  m_posting.value.fetch_sub(1, std::memory_order_release);
  job->Execute();
}

JobContainer* WorkQueueScheduler::Pop(Semaphore* semaphore) {
  return (semaphore == &m_managerSemaphore ? m_managerQueue : m_workerQueue).Pop();
}

JobContainer* WorkQueueScheduler::WaitForJob(Semaphore* semaphore, SleepingThreads* sleeping) {
  for (;;) {
    if (IsStopping()) return nullptr;
    JobContainer* job = Pop(semaphore);
    if (job != nullptr) return job;
    // Looks less often the longer the queue stays empty: every look pulls
    // the cache line of the queue's front away from the submitting thread.
    // Past the short pauses it gives up its time slice between looks, so
    // that on a busy machine the threads that submit get the processor.
    const auto spinEnd = std::chrono::steady_clock::now() + kSpinTime;
    int pause = 1;
    for (;;) {
      if (pause <= kMostPausesPerLook) {
        for (int i = 0; i < pause; ++i) CpuRelax();
        pause *= 2;
      } else {
        YieldThread();
      }
      if (IsStopping()) return nullptr;
      job = Pop(semaphore);
      if (job != nullptr) return job;
      if (pause > kMostPausesPerLook && std::chrono::steady_clock::now() >= spinEnd) break;
    }
    sleeping->Announce();
    job = IsStopping() ? nullptr : Pop(semaphore);
    if (job != nullptr || IsStopping()) {
      sleeping->Cancel();
      return job;
    }
    if (!sleeping->Sleep()) return nullptr;  // nothing could wake this thread again
  }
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

  m_stop.value.store(true);
  // Threads that spin see the flag; the sleeping ones are woken.
  if (workerWakeUps > 0) m_workerSemaphore.Release(workerWakeUps);
  if (managerWakeUps > 0) m_managerSemaphore.Release(managerWakeUps);
  WaitForMultiple(running, true, -1);
  m_stop.value.store(false);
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
    m_workersTake.store(false, std::memory_order_seq_cst);
    m_managerTakes.store(false, std::memory_order_seq_cst);
    m_workerSleeping.SetThreads(0);
    m_managerSleeping.SetThreads(0);
  }
  DeleteThreads(workers);
  DeleteThreads(managers);

  // Submissions that queued their job before the threads went away post it
  // after leaving the lock; their posts must land before the counts clear.
  while (m_posting.value.load(std::memory_order_acquire) != 0) YieldThread();
  // The counts of jobs that no thread took would wake the threads of a
  // later Start for jobs that are no longer queued.
  m_workerSleeping.Clear();
  m_managerSleeping.Clear();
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
    job = m_workerQueue.Pop();
    if (job == nullptr) job = m_managerQueue.Pop();
    if (job == nullptr) return;
    if (job->ClaimPopped()) job->Execute();
  }
}
