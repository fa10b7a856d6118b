// Job scheduler round trips: 10,000 jobs submitted to the scheduler's 5
// workers and waited for, against the same jobs run inline on one thread (a
// scheduler without threads runs each job inside Submit). Two job sizes:
// empty, and about 10 us of work. The "per_job" counter is the wall time per
// job; for the empty jobs it is the scheduler's cost per job, for the 10 us
// jobs it can be set against the inline time divided by the 5 workers.
// Peers, running the same job bodies (each resets its completion event before
// submission and sets it at its end, as ours do):
// - TBB's task_group in an arena of 5 threads: the calling thread is one of
//   the 5 and, while it waits in task_group::wait, runs queued jobs itself
//   (last in, first out from its own queue). The "on_caller" counter is the
//   share of the jobs it ran; with empty jobs that is nearly all of them, so
//   that row mostly measures jobs run inline.
// - TBB's task_arena::enqueue to an arena of 5 worker threads, none kept for
//   the caller, which then waits for each job's completion event in order:
//   the same contract as ours (jobs run on worker threads, first in first
//   out, the submitter only waits).
// - For the single submit+wait, a hand-off to one thread through atomic
//   flags, with the scheduler's spins before either side sleeps on a
//   condition variable (below).
// The job records are made up front on both sides; TBB's own task storage
// comes from its allocator (malloc underneath), the scheduler's queue from
// the memory manager's default path.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/ratio.h"

#include "libs/multithreading/scheduler.h"

namespace {

const int kJobs = 10000;

// The thread that runs the benchmark, and the number of jobs that ran on it
// (only that thread writes the count).
std::thread::id g_caller;
int64_t g_onCaller = 0;

void StartCounting() {
  g_caller = std::this_thread::get_id();
  g_onCaller = 0;
}

void PerJobCounters(benchmark::State& state) {
  state.counters["per_job"] =
      benchmark::Counter(kJobs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["on_caller"] = static_cast<double>(g_onCaller) / static_cast<double>(state.iterations() * kJobs);
}

class BenchJob : public JobContainer {
public:
  explicit BenchJob(int64_t workNs) : m_workNs(workNs) {}

  void Execute() override {
    if (std::this_thread::get_id() == g_caller) ++g_onCaller;
    if (m_workNs > 0) {
      // Busy work for a fixed time, the way a short physics or skinning job
      // keeps a processor busy.
      const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(m_workNs);
      while (std::chrono::steady_clock::now() < end) {
      }
    }
    SetDone();
  }
  int32_t GetQueueKind() const override { return 0; }
  void Prepare() { SetJobData(this, 4, nullptr, 0); }

private:
  int64_t m_workNs;
};

// The scheduler that runs the threaded cases: started once with the engine's
// 5 workers, stopped at exit.
WorkQueueScheduler& Threaded() {
  static std::unique_ptr<WorkQueueScheduler> scheduler = [] {
    std::unique_ptr<WorkQueueScheduler> made(new WorkQueueScheduler());
    made->Start(5);
    return made;
  }();
  return *scheduler;
}

// Never started: Submit runs each job on the calling thread.
WorkQueueScheduler& Inline() {
  static WorkQueueScheduler scheduler;
  return scheduler;
}

void RoundTrip(benchmark::State& state, WorkQueueScheduler& scheduler, int64_t workNs) {
  std::vector<std::unique_ptr<BenchJob>> jobs;
  vec<JobContainer*> all(97, ALLOCATOR_DEFAULT);
  for (int i = 0; i < kJobs; ++i) {
    jobs.emplace_back(new BenchJob(workNs));
    all.PushBack(jobs.back().get());
  }
  StartCounting();
  for (auto _ : state) {
    for (auto& job : jobs) {
      job->Prepare();
      scheduler.Submit(job.get());
    }
    Scheduler::WaitForJobs(all);
  }
  PerJobCounters(state);
}

void BM_Scheduler_EmptyJobs(benchmark::State& state) { RoundTrip(state, Threaded(), 0); }
void BM_Inline_EmptyJobs(benchmark::State& state) { RoundTrip(state, Inline(), 0); }
void BM_Scheduler_10usJobs(benchmark::State& state) { RoundTrip(state, Threaded(), 10000); }
void BM_Inline_10usJobs(benchmark::State& state) { RoundTrip(state, Inline(), 10000); }

// One empty job at a time: submit, wait, submit again at once. A worker
// that ran the last job is still looking for the next, so this is the
// hand-off to an awake worker and back.
void BM_Scheduler_SingleJobLatency(benchmark::State& state) {
  WorkQueueScheduler& scheduler = Threaded();
  BenchJob job(0);
  for (auto _ : state) {
    job.Prepare();
    scheduler.Submit(&job);
    job.Wait();
  }
}


// The same with the workers asleep: each submission comes 200 us after the
// last job, past the time an idle worker keeps looking for work, so the
// submission wakes a sleeping worker.
void BM_Scheduler_SingleJobLatencyAsleep(benchmark::State& state) {
  WorkQueueScheduler& scheduler = Threaded();
  BenchJob job(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.ResumeTiming();
    job.Prepare();
    scheduler.Submit(&job);
    job.Wait();
  }
}

void TbbRoundTrip(benchmark::State& state, int64_t workNs) {
  static tbb::task_arena arena(5);
  std::vector<std::unique_ptr<BenchJob>> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.emplace_back(new BenchJob(workNs));
  StartCounting();
  for (auto _ : state) {
    arena.execute([&] {
      tbb::task_group group;
      for (auto& job : jobs) {
        job->Prepare();
        BenchJob* body = job.get();
        group.run([body] { body->Execute(); });
      }
      group.wait();
    });
  }
  PerJobCounters(state);
}

void TbbEnqueueRoundTrip(benchmark::State& state, int64_t workNs) {
  // Five worker slots, none kept for the calling thread.
  static tbb::task_arena arena(5, 0);
  std::vector<std::unique_ptr<BenchJob>> jobs;
  vec<JobContainer*> all(97, ALLOCATOR_DEFAULT);
  for (int i = 0; i < kJobs; ++i) {
    jobs.emplace_back(new BenchJob(workNs));
    all.PushBack(jobs.back().get());
  }
  StartCounting();
  for (auto _ : state) {
    for (auto& job : jobs) {
      job->Prepare();
      BenchJob* body = job.get();
      arena.enqueue([body] { body->Execute(); });
    }
    Scheduler::WaitForJobs(all);
  }
  PerJobCounters(state);
}

void BM_TbbTaskGroup_EmptyJobs(benchmark::State& state) { TbbRoundTrip(state, 0); }
void BM_TbbTaskGroup_10usJobs(benchmark::State& state) { TbbRoundTrip(state, 10000); }
void BM_TbbEnqueue_EmptyJobs(benchmark::State& state) { TbbEnqueueRoundTrip(state, 0); }
void BM_TbbEnqueue_10usJobs(benchmark::State& state) { TbbEnqueueRoundTrip(state, 10000); }

// The hand-off the scheduler's submit and wait stand against, with the same
// spins: one thread runs each job it is handed and signals back. After a job
// it keeps looking for the next for 40 us (pauses doubling up to 64, then
// giving up its time slice between looks, as the scheduler's idle worker
// does) before it sleeps on a condition variable; the caller looks for the
// result for 10 us (as a wait on the job's event does) before it sleeps.
// Sleepers are woken only when they announced their sleep.
const std::chrono::microseconds kPeerWorkerSpin(40);
const std::chrono::microseconds kPeerCallerSpin(10);

inline void PeerPause(int count) {
  for (int i = 0; i < count; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// Looks at flag for the given time, then sleeps until it is set.
void SpinThenSleep(std::atomic<bool>& flag, const std::atomic<bool>& quit, std::chrono::microseconds spin,
                   std::atomic<bool>& asleep, std::mutex& mutex, std::condition_variable& wake) {
  const auto end = std::chrono::steady_clock::now() + spin;
  for (int pause = 1; !flag.load(std::memory_order_acquire) && !quit.load(std::memory_order_relaxed);) {
    if (pause <= 64) {
      PeerPause(pause);
      pause *= 2;
    } else {
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() >= end) break;
    }
  }
  asleep.store(true);
  if (!flag.load() && !quit.load()) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return flag.load() || quit.load(); });
  }
  asleep.store(false);
}

void Raise(std::atomic<bool>& flag, const std::atomic<bool>& asleep, std::mutex& mutex,
           std::condition_variable& wake) {
  flag.store(true);
  if (asleep.load()) {
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_one();
  }
}

void SpinningHandOff(benchmark::State& state, int pauseUs) {
  std::mutex mutex;
  std::condition_variable toWorker;
  std::condition_variable toCaller;
  std::atomic<bool> pending{false}, done{false}, quit{false};
  std::atomic<bool> workerAsleep{false}, callerAsleep{false};
  BenchJob job(0);
  std::thread worker([&] {
    for (;;) {
      SpinThenSleep(pending, quit, kPeerWorkerSpin, workerAsleep, mutex, toWorker);
      if (quit.load()) return;
      pending.store(false);
      job.Execute();
      Raise(done, callerAsleep, mutex, toCaller);
    }
  });
  const std::atomic<bool> never{false};
  for (auto _ : state) {
    if (pauseUs > 0) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
      state.ResumeTiming();
    }
    job.Prepare();
    done.store(false);
    Raise(pending, workerAsleep, mutex, toWorker);
    SpinThenSleep(done, never, kPeerCallerSpin, callerAsleep, mutex, toCaller);
  }
  quit.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    toWorker.notify_one();
  }
  worker.join();
}

void BM_SpinningHandOff(benchmark::State& state) { SpinningHandOff(state, 0); }
// With the same 200 us pause before each hand-off as the asleep row: both
// sides' threads have gone to sleep by then.
void BM_SpinningHandOffPaused(benchmark::State& state) { SpinningHandOff(state, 200); }

BENCHMARK(BM_Scheduler_EmptyJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inline_EmptyJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scheduler_10usJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inline_10usJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scheduler_SingleJobLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Scheduler_SingleJobLatencyAsleep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TbbTaskGroup_EmptyJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TbbTaskGroup_10usJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TbbEnqueue_EmptyJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TbbEnqueue_10usJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpinningHandOff)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SpinningHandOffPaused)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_Scheduler_EmptyJobs", "BM_TbbTaskGroup_EmptyJobs"},
                 {"BM_Scheduler_10usJobs", "BM_TbbTaskGroup_10usJobs"},
                 {"BM_Scheduler_EmptyJobs", "BM_TbbEnqueue_EmptyJobs"},
                 {"BM_Scheduler_10usJobs", "BM_TbbEnqueue_10usJobs"},
                 {"BM_Scheduler_SingleJobLatency", "BM_SpinningHandOff"},
                 {"BM_Scheduler_SingleJobLatencyAsleep", "BM_SpinningHandOffPaused"})
