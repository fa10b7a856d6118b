#include "libs/multithreading/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/logcapture.h"

namespace {

// A job that runs a body, counts its runs and records the thread it ran on.
class TestJob : public JobContainer {
public:
  explicit TestJob(int32_t kind = 0, std::function<void()> body = nullptr) : m_kind(kind), m_body(std::move(body)) {}

  void Execute() override {
    threadId = CurrentThreadId();
    threadIndex = GetCurrentThreadIndex();
    threadName = CurrentThreadName().CStr();
    char name[16];
    hostName = GetCurrentThreadName(name, sizeof(name)) ? name : "";
    if (m_body) m_body();
    ++runs;
    SetDone();
  }
  int32_t GetQueueKind() const override { return m_kind; }

  // Gives the job work, as each kind's setter does.
  void Prepare() { SetJobData(nullptr, 0, nullptr, 0); }
  // A bounded wait, so that a job that never runs fails the test instead of
  // hanging it.
  bool WaitAtMost(int32_t seconds) { return m_done.Wait(seconds * 1000000); }
  // Signals completion without running the body: ends a wait on a job that
  // no thread took.
  void EndWaitsWithoutRunning() { SetDone(); }

  std::atomic<int> runs{0};
  uint32_t threadId = 0;
  int32_t threadIndex = -2;
  std::string threadName;
  std::string hostName;

private:
  int32_t m_kind;
  std::function<void()> m_body;
};

typedef std::vector<std::unique_ptr<TestJob>> Jobs;

class SchedulerTest : public ::testing::Test {
protected:
  void TearDown() override { m_scheduler.Stop(); }

  // Submits a prepared job.
  void Submit(TestJob& job) {
    job.Prepare();
    m_scheduler.Submit(&job);
  }

  // Declared after a test's jobs: releases held threads and stops the
  // scheduler before the jobs are destroyed, also when an assertion ends the
  // test early.
  class StopFirst {
  public:
    explicit StopFirst(SchedulerTest* test) : m_test(test) {}
    ~StopFirst() {
      m_test->m_release.Set();
      m_test->m_scheduler.Stop();
    }

  private:
    SchedulerTest* m_test;
  };

  // Occupies count threads of a queue with jobs that block until m_release
  // is set; returns once every one of them runs.
  Jobs Block(int count, int32_t kind) {
    SyncEvent& release = m_release;
    Semaphore arrived(0, 100);
    Jobs blockers;
    for (int i = 0; i < count; ++i) {
      blockers.emplace_back(new TestJob(kind, [&arrived, &release] {
        arrived.Release(1);
        release.Wait(-1);
      }));
      Submit(*blockers.back());
    }
    for (int i = 0; i < count; ++i) EXPECT_TRUE(arrived.Wait(10000000));
    return blockers;
  }

  // Waits until the given number of threads of a queue sleep; false when
  // that has not happened after 10 s.
  bool UntilAsleep(bool manager, int32_t threads) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_scheduler.GetAsleepCount(manager) < threads) {
      if (std::chrono::steady_clock::now() >= giveUp) return false;
      YieldThread();
    }
    return true;
  }

  WorkQueueScheduler m_scheduler;
  SyncEvent m_release{true, false};
};

TEST_F(SchedulerTest, WithoutThreadsJobsRunInsideSubmit) {
  for (int32_t kind : {0, 1, 2}) {
    TestJob job(kind);
    EXPECT_TRUE(job.IsDone()) << "no work yet";
    job.Prepare();
    EXPECT_FALSE(job.IsDone());
    m_scheduler.Submit(&job);
    EXPECT_TRUE(job.IsDone()) << kind;
    EXPECT_EQ(job.threadId, CurrentThreadId());
  }
  ASSERT_TRUE(m_scheduler.Start(2));
  m_scheduler.Stop();
  TestJob after;
  Submit(after);
  EXPECT_TRUE(after.IsDone()) << "after Stop jobs run inline again";
  EXPECT_EQ(after.threadId, CurrentThreadId());
}

TEST_F(SchedulerTest, StartWithoutWorkersStillQueuesManagerJobs) {
  ASSERT_TRUE(m_scheduler.Start(0));
  TestJob worker(1), manager(2);
  Submit(worker);
  EXPECT_TRUE(worker.IsDone());
  EXPECT_EQ(worker.threadId, CurrentThreadId());
  Submit(manager);
  ASSERT_TRUE(manager.WaitAtMost(10));
  EXPECT_EQ(manager.threadName, "Manager 0");
}

TEST_F(SchedulerTest, ThreadsAreNamedAndRecorded) {
  ASSERT_TRUE(m_scheduler.Start(7));
  EXPECT_FALSE(m_scheduler.Start(3)) << "already running";
  EXPECT_EQ(m_scheduler.GetWorkerCount(), 7);
  const int32_t processors[7] = {1, 2, 3, 5, 4, 0, 1};
  for (int i = 0; i < 7; ++i) {
    WorkerThread* worker = m_scheduler.GetWorkerThread(i);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->GetName(), ("Velmar Worker " + std::to_string(i)).c_str());
    EXPECT_EQ(worker->GetPriority(), 0);
    EXPECT_EQ(GetThreadPriority(worker->GetHandle()), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(worker->GetProcessor(), processors[i]) << i;
    EXPECT_EQ(worker->GetStackSize(), 0u);
  }
  WorkerThread* manager = m_scheduler.GetManagerThread(0);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetName(), "Manager 0");
  EXPECT_EQ(GetThreadPriority(manager->GetHandle()), THREAD_PRIORITY_ABOVE_NORMAL);
  EXPECT_EQ(manager->GetProcessor(), 1);
  EXPECT_EQ(m_scheduler.GetManagerThread(1), nullptr);
}

// With every worker held by one job at once, each job has seen a different
// worker: the names in the thread list are whole, the host's are cut.
TEST_F(SchedulerTest, JobsSeeTheirThreadsNames) {
  ASSERT_TRUE(m_scheduler.Start(11));
  Jobs blockers = Block(11, 0);
  Jobs managerBlockers = Block(1, 2);
  StopFirst stopFirst(this);
  m_release.Set();
  std::set<std::string> names;
  for (auto& job : blockers) {
    ASSERT_TRUE(job->WaitAtMost(10));
    names.insert(job->threadName);
    EXPECT_EQ(job->hostName, job->threadName.substr(0, 15));
    EXPECT_GE(job->threadIndex, 1);
  }
  EXPECT_EQ(names.size(), 11u);
  EXPECT_EQ(names.count("Velmar Worker 10"), 1u);
  EXPECT_EQ(names.count("Velmar Worker 0"), 1u);
  ASSERT_TRUE(managerBlockers[0]->WaitAtMost(10));
  EXPECT_EQ(managerBlockers[0]->threadName, "Manager 0");
  EXPECT_EQ(managerBlockers[0]->threadId, m_scheduler.GetManagerThread(0)->GetThreadId());
}

TEST_F(SchedulerTest, TwoHundredJobsOnFiveWorkersAllRunOnce) {
  ASSERT_TRUE(m_scheduler.Start(5));
  Jobs jobs;
  for (int i = 0; i < 200; ++i) {
    jobs.emplace_back(new TestJob(i % 2));
    Submit(*jobs.back());
  }
  JobContainer::WaitForAll();
  std::set<uint32_t> threads;
  for (auto& job : jobs) {
    EXPECT_TRUE(job->IsDone());
    EXPECT_EQ(job->runs.load(), 1);
    EXPECT_NE(job->threadId, CurrentThreadId());
    threads.insert(job->threadId);
  }
  EXPECT_LE(threads.size(), 5u);
}

TEST_F(SchedulerTest, JobsStartInSubmissionOrder) {
  ASSERT_TRUE(m_scheduler.Start(1));
  std::mutex orderLock;
  std::vector<int> order;
  Jobs jobs;
  vec<JobContainer*> all(115, ALLOCATOR_DEFAULT);
  for (int i = 0; i < 100; ++i) {
    jobs.emplace_back(new TestJob(0, [i, &order, &orderLock] {
      std::lock_guard<std::mutex> lock(orderLock);
      order.push_back(i);
    }));
    all.PushBack(jobs.back().get());
    Submit(*jobs.back());
  }
  EXPECT_EQ(Scheduler::WaitForJobs(all), 100);
  ASSERT_EQ(order.size(), 100u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// The manager queue exists for jobs that submit jobs and wait for them.
TEST_F(SchedulerTest, ManagerJobCanWaitForWorkerJobs) {
  ASSERT_TRUE(m_scheduler.Start(1));
  Jobs inner;
  for (int i = 0; i < 3; ++i) inner.emplace_back(new TestJob(0));
  TestJob outer(2, [this, &inner] {
    for (auto& job : inner) Submit(*job);
    for (auto& job : inner) job->Wait();
  });
  Submit(outer);
  ASSERT_TRUE(outer.WaitAtMost(10));
  EXPECT_EQ(outer.threadName, "Manager 0");
  for (auto& job : inner) {
    EXPECT_EQ(job->runs.load(), 1);
    EXPECT_EQ(job->threadName, "Velmar Worker 0");
  }
}

// Jobs still queued when Stop comes run before Stop returns, so that waits
// on them end.
TEST_F(SchedulerTest, StopRunsTheJobsStillQueued) {
  ASSERT_TRUE(m_scheduler.Start(1));
  // These hold the two threads until Stop has begun.
  Semaphore holding(0, 2);
  auto untilStopping = [this, &holding] {
    holding.Release(1);
    while (!m_scheduler.IsStopping()) YieldThread();
  };
  TestJob workerHolder(0, untilStopping), managerHolder(2, untilStopping);
  Submit(workerHolder);
  Submit(managerHolder);
  ASSERT_TRUE(holding.Wait(10000000));
  ASSERT_TRUE(holding.Wait(10000000));
  Jobs queued;
  for (int i = 0; i < 10; ++i) {
    queued.emplace_back(new TestJob(i < 7 ? 0 : 2));
    Submit(*queued.back());
  }
  LogCapture log;
  m_scheduler.Stop();
  EXPECT_EQ(m_scheduler.GetWorkerCount(), 0);
  EXPECT_EQ(m_scheduler.GetWorkerThread(0), nullptr);
  EXPECT_EQ(m_scheduler.GetManagerThread(0), nullptr);
  EXPECT_TRUE(workerHolder.IsDone());
  EXPECT_TRUE(managerHolder.IsDone());
  for (auto& job : queued) {
    ASSERT_TRUE(job->IsDone()) << "left in the queue: a wait on it would never end";
    EXPECT_EQ(job->runs.load(), 1);
    EXPECT_EQ(job->threadId, CurrentThreadId());
  }
  JobContainer::WaitForAll();
  const std::string text = log.Text();
  EXPECT_NE(text.find("[test]Thread 'Velmar Worker 0' exiting\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[test]Thread 'Manager 0' exiting\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[WorkQueueScheduler]All threads has exited\n"), std::string::npos) << text;

  // A second start sees no stale wake-ups from the first.
  ASSERT_TRUE(m_scheduler.Start(2));
  TestJob again(0);
  Submit(again);
  ASSERT_TRUE(again.WaitAtMost(10));
  EXPECT_NE(again.threadId, CurrentThreadId());
}

// More jobs wait in one queue than the engine's usual limit of 500.
TEST_F(SchedulerTest, MoreThanFiveHundredQueuedJobsAllRun) {
  ASSERT_TRUE(m_scheduler.Start(5));
  Jobs blockers = Block(5, 0);
  Jobs jobs;
  StopFirst stopFirst(this);
  for (int i = 0; i < 700; ++i) {
    jobs.emplace_back(new TestJob(0));
    Submit(*jobs.back());
  }
  m_release.Set();
  for (auto& job : jobs) {
    ASSERT_TRUE(job->WaitAtMost(10)) << "a job was left in the queue";
    EXPECT_EQ(job->runs.load(), 1);
  }
  for (auto& job : blockers) ASSERT_TRUE(job->WaitAtMost(10));
}

// More jobs than the queue's ring holds: the rest wait behind it and still
// start in submission order.
TEST_F(SchedulerTest, JobsBeyondTheRingKeepTheirOrder) {
  ASSERT_TRUE(m_scheduler.Start(1));
  Jobs blockers = Block(1, 0);
  StopFirst stopFirst(this);
  std::mutex orderLock;
  std::vector<int> order;
  Jobs jobs;
  vec<JobContainer*> all(115, ALLOCATOR_DEFAULT);
  const int count = 9000;
  for (int i = 0; i < count; ++i) {
    jobs.emplace_back(new TestJob(0, [i, &order, &orderLock] {
      std::lock_guard<std::mutex> lock(orderLock);
      order.push_back(i);
    }));
    all.PushBack(jobs.back().get());
    Submit(*jobs.back());
  }
  m_release.Set();
  EXPECT_EQ(Scheduler::WaitForJobs(all), count);
  ASSERT_EQ(order.size(), static_cast<size_t>(count));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // Topped up while the first half ran: the ring takes jobs again.
  TestJob again(0);
  Submit(again);
  ASSERT_TRUE(again.WaitAtMost(10));
}

// Several threads submit at once while the workers take: every job runs
// exactly once, and with one worker each thread's jobs start in its own
// order (with more, two workers may start their jobs in either order).
TEST_F(SchedulerTest, ConcurrentSubmittersEachKeepTheirOrder) {
  for (int32_t workers : {1, 3}) {
    ASSERT_TRUE(m_scheduler.Start(workers));
    const int submitters = 4;
    const int perSubmitter = 3000;
    std::mutex orderLock;
    std::vector<std::vector<int>> order(submitters);
    std::vector<Jobs> jobs(submitters);
    for (int t = 0; t < submitters; ++t) {
      for (int i = 0; i < perSubmitter; ++i) {
        jobs[t].emplace_back(new TestJob(0, [t, i, &order, &orderLock] {
          std::lock_guard<std::mutex> lock(orderLock);
          order[t].push_back(i);
        }));
      }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t) {
      threads.emplace_back([this, t, &jobs] {
        for (auto& job : jobs[t]) Submit(*job);
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < submitters; ++t) {
      for (auto& job : jobs[t]) {
        ASSERT_TRUE(job->WaitAtMost(10));
        EXPECT_EQ(job->runs.load(), 1);
      }
      ASSERT_EQ(order[t].size(), static_cast<size_t>(perSubmitter));
      if (workers == 1) {
        EXPECT_TRUE(std::is_sorted(order[t].begin(), order[t].end())) << t;
      }
    }
    m_scheduler.Stop();
  }
}

// A submission racing Stop either runs inline or is queued and then run by
// Stop; either way it runs once, and Stop leaves no sleeping thread counted
// for the next Start.
TEST_F(SchedulerTest, SubmissionsRacingStopRunOnceAndLeaveNoCount) {
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(m_scheduler.Start(2));
    Jobs jobs;
    for (int i = 0; i < 200; ++i) jobs.emplace_back(new TestJob(i % 3 == 0 ? 2 : 0));
    std::thread submitter([this, &jobs] {
      for (auto& job : jobs) Submit(*job);
    });
    m_scheduler.Stop();
    submitter.join();
    for (auto& job : jobs) {
      ASSERT_TRUE(job->WaitAtMost(10)) << round;
      EXPECT_EQ(job->runs.load(), 1);
    }
    EXPECT_EQ(m_scheduler.GetSleepingCount(false), 0);
    EXPECT_EQ(m_scheduler.GetSleepingCount(true), 0);
  }
}

// Round after round a job is submitted while every thread of its queue
// sleeps, and the submitter waits for it with JobContainer::Wait (which then
// sleeps at once): each time a thread must be woken, run the job on itself
// and end the wait. Should a wake-up be lost, the job stays queued; the
// watchdog then ends the wait without it and the round fails instead of
// hanging.
TEST_F(SchedulerTest, JobsForSleepingThreadsAreTakenRoundAfterRound) {
  const int32_t workers = 3;
  ASSERT_TRUE(m_scheduler.Start(workers));
  for (int32_t kind : {0, 2}) {
    const bool manager = kind == 2;
    TestJob job(kind);
    SyncEvent finished(true, false);
    std::atomic<bool> rescued(false);
    std::thread watchdog([&] {
      if (finished.Wait(30 * 1000000)) return;
      rescued.store(true);
      job.EndWaitsWithoutRunning();
    });
    for (int round = 0; round < 150; ++round) {
      // No ASSERT while the watchdog runs: its thread must be joined.
      if (!UntilAsleep(manager, manager ? 1 : workers)) {
        ADD_FAILURE() << "kind " << kind << " round " << round << ": the threads never all slept";
        break;
      }
      Submit(job);
      EXPECT_TRUE(job.IsQueuedToSleepers()) << kind << " round " << round;
      job.Wait();
      if (rescued.load() || job.runs.load() != round + 1) {
        ADD_FAILURE() << "kind " << kind << " round " << round << ": the wait ended without the job";
        break;
      }
      EXPECT_NE(job.threadId, CurrentThreadId());
      EXPECT_EQ(job.threadName.compare(0, manager ? 7 : 13, manager ? "Manager" : "Velmar Worker"), 0)
          << job.threadName;
    }
    finished.Set();
    watchdog.join();
    if (HasFailure()) {
      m_scheduler.Stop();  // runs a job left queued while it still exists
      break;
    }
  }
}

// Jobs handed over one at a time while the workers keep timing out, going to
// sleep and being woken, now and then just as one of them finds the job
// itself and takes back its announcement: every job runs, and once the jobs
// stop every worker goes to sleep (none keeps looking for work that will not
// come).
TEST_F(SchedulerTest, BackToBackJobsThenEveryIdleWorkerSleeps) {
  const int32_t workers = 6;
  ASSERT_TRUE(m_scheduler.Start(workers));
  TestJob job(0);
  for (int round = 0; round < 40000; ++round) {
    Submit(job);
    ASSERT_TRUE(job.WaitAtMost(10)) << round;
  }
  EXPECT_EQ(job.runs.load(), 40000);
  EXPECT_TRUE(UntilAsleep(false, workers));
}

// A job is marked for a wait that sleeps at once only when every thread of
// its queue sleeps as it is queued: a worker held by another job may finish
// it at any moment, and jobs run inline need no wait at all.
TEST_F(SchedulerTest, OnlyJobsQueuedWhileEveryThreadSleepsAreMarked) {
  TestJob inlineJob(0);
  Submit(inlineJob);
  EXPECT_FALSE(inlineJob.IsQueuedToSleepers()) << "no threads";
  TestJob toSleepers(0), besideABusyWorker(0);
  Jobs blockers;
  ASSERT_TRUE(m_scheduler.Start(2));
  StopFirst stopFirst(this);
  ASSERT_TRUE(UntilAsleep(false, 2));
  Submit(toSleepers);
  EXPECT_TRUE(toSleepers.IsQueuedToSleepers());
  ASSERT_TRUE(toSleepers.WaitAtMost(10));
  ASSERT_TRUE(UntilAsleep(false, 2));
  blockers = Block(1, 0);
  Submit(besideABusyWorker);
  EXPECT_FALSE(besideABusyWorker.IsQueuedToSleepers()) << "one of the two workers is running a job";
  ASSERT_TRUE(besideABusyWorker.WaitAtMost(10));
  // Submitted again while both sleep: the mark follows each submission.
  m_release.Set();
  ASSERT_TRUE(blockers[0]->WaitAtMost(10));
  ASSERT_TRUE(UntilAsleep(false, 2));
  Submit(besideABusyWorker);
  EXPECT_TRUE(besideABusyWorker.IsQueuedToSleepers());
  ASSERT_TRUE(besideABusyWorker.WaitAtMost(10));
  m_scheduler.Stop();
  TestJob afterStop(0);
  Submit(afterStop);
  EXPECT_FALSE(afterStop.IsQueuedToSleepers()) << "stopped: jobs run inline again";
  EXPECT_TRUE(afterStop.IsDone());
}

TEST(JobRing, FillsToItsCapacityAndWrapsInOrder) {
  JobRing ring(4);
  class Nothing : public JobContainer {
  public:
    void Execute() override {}
    int32_t GetQueueKind() const override { return 0; }
  } jobs[6];
  EXPECT_EQ(ring.TryPop(), nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.TryPush(&jobs[i]));
  EXPECT_FALSE(ring.TryPush(&jobs[4])) << "full";
  EXPECT_EQ(ring.TryPop(), &jobs[0]);
  EXPECT_EQ(ring.TryPop(), &jobs[1]);
  ASSERT_TRUE(ring.TryPush(&jobs[4]));
  ASSERT_TRUE(ring.TryPush(&jobs[5]));
  EXPECT_FALSE(ring.TryPush(&jobs[0]));
  for (int i = 2; i < 6; ++i) EXPECT_EQ(ring.TryPop(), &jobs[i]);
  EXPECT_EQ(ring.TryPop(), nullptr);
}

// Rings whose positions spread over several cache lines, filled and emptied
// over several laps at different fill levels: every job comes out once, in
// order, and a full ring refuses.
TEST(JobRing, LargerRingsKeepOrderOverSeveralLaps) {
  class Nothing : public JobContainer {
  public:
    void Execute() override {}
    int32_t GetQueueKind() const override { return 0; }
  };
  std::vector<std::unique_ptr<Nothing>> jobs;
  for (int i = 0; i < 300; ++i) jobs.emplace_back(new Nothing());
  struct Case {
    uint32_t capacity;
    uint32_t fill;  // jobs pushed before the pops start
  };
  const Case cases[] = {{2, 2}, {2, 1}, {8, 8}, {64, 64}, {64, 17}, {256, 255}, {256, 256}};
  for (const Case& c : cases) {
    JobRing ring(c.capacity);
    size_t pushed = 0;
    size_t popped = 0;
    for (int lap = 0; lap < 5; ++lap) {
      for (uint32_t i = 0; i < c.fill; ++i) {
        ASSERT_TRUE(ring.TryPush(jobs[pushed++ % jobs.size()].get())) << c.capacity;
      }
      if (c.fill == c.capacity) {
        EXPECT_FALSE(ring.TryPush(jobs[0].get())) << c.capacity;
      }
      for (uint32_t i = 0; i < c.fill; ++i) {
        ASSERT_EQ(ring.TryPop(), jobs[popped++ % jobs.size()].get()) << c.capacity << " lap " << lap << " at " << i;
      }
      EXPECT_EQ(ring.TryPop(), nullptr) << c.capacity;
    }
  }
}

TEST(JobContainer, RegistryListsLiveContainers) {
  const int32_t before = JobContainer::GetRegisteredCount();
  {
    TestJob a, b;
    EXPECT_EQ(JobContainer::GetRegisteredCount(), before + 2);
    JobContainer::WaitForAll();  // nothing outstanding: returns at once
  }
  EXPECT_EQ(JobContainer::GetRegisteredCount(), before);
}

TEST(Scheduler, DestroyingARunningSchedulerStopsItFirst) {
  TestJob job(0);
  const int32_t listed = GetThreadListCount();
  {
    WorkQueueScheduler scheduler;
    ASSERT_TRUE(scheduler.Start(3));
    EXPECT_EQ(GetThreadListCount(), listed + 4);
    job.Prepare();
    scheduler.Submit(&job);
  }
  EXPECT_TRUE(job.IsDone());
  EXPECT_EQ(GetThreadListCount(), listed) << "every thread object is gone";
}

TEST(Scheduler, InstanceIsMadeOnceAndClearedByItsDestructor) {
  Scheduler* instance = Scheduler::GetInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(Scheduler::GetInstance(), instance);
  {
    WorkQueueScheduler other;  // not the process-wide one: leaves it alone
  }
  EXPECT_EQ(Scheduler::GetInstance(), instance);
  ASSERT_TRUE(instance->Start(5));
  TestJob job(0);
  job.Prepare();
  instance->Submit(&job);
  job.Wait();
  EXPECT_NE(job.threadId, CurrentThreadId());
  JobContainer::WaitForAll();
  instance->Stop();
  delete instance;
  Scheduler* fresh = Scheduler::GetInstance();
  ASSERT_NE(fresh, nullptr);
  delete fresh;
}

}  // namespace

namespace {

// With one worker, a job on that worker that waits for a job queued behind
// it can only end by taking that job back and running it itself.
TEST_F(SchedulerTest, AJobWaitingOnTheOnlyWorkerTakesBackWhatIsQueuedBehindIt) {
  ASSERT_TRUE(m_scheduler.Start(1));
  TestJob inner;
  std::atomic<bool> tookBack{false};
  TestJob outer(JobContainer::kQueueWorkerAlso, [&] {
    inner.Prepare();
    m_scheduler.Submit(&inner);
    if (Scheduler::TakeBack(&inner)) {
      tookBack = true;
      inner.Execute();
    }
    inner.Wait();
  });
  StopFirst stop(this);
  Submit(outer);
  ASSERT_TRUE(outer.WaitAtMost(20)) << "the waiting job deadlocked its worker";
  EXPECT_TRUE(tookBack.load());
  EXPECT_EQ(inner.runs.load(), 1);
  EXPECT_EQ(inner.threadId, outer.threadId) << "run on the waiting job's thread";
  // The entry left behind is popped and dropped: the job runs only once.
  TestJob later;
  Submit(later);
  ASSERT_TRUE(later.WaitAtMost(20));
  EXPECT_EQ(inner.runs.load(), 1);
}

TEST_F(SchedulerTest, AStartedOrFinishedJobCannotBeTakenBack) {
  ASSERT_TRUE(m_scheduler.Start(2));
  StopFirst stop(this);
  TestJob job;
  EXPECT_FALSE(Scheduler::TakeBack(&job)) << "never submitted";
  Submit(job);
  ASSERT_TRUE(job.WaitAtMost(20));
  EXPECT_FALSE(Scheduler::TakeBack(&job));
  EXPECT_EQ(job.runs.load(), 1);
  // A taken-back job submitted again runs again, once.
  Jobs held = Block(2, JobContainer::kQueueWorker);
  TestJob queued;
  Submit(queued);
  ASSERT_TRUE(Scheduler::TakeBack(&queued));
  queued.Execute();
  Submit(queued);
  m_release.Set();
  ASSERT_TRUE(queued.WaitAtMost(20));
  for (auto& blocker : held) ASSERT_TRUE(blocker->WaitAtMost(20));
  TestJob after;
  Submit(after);
  ASSERT_TRUE(after.WaitAtMost(20));
  EXPECT_EQ(queued.runs.load(), 2);
}

}  // namespace
