#pragma once
// Occupies scheduler workers until released, so that a job submitted
// meanwhile stays queued: a test can see that work went to the scheduler
// rather than running on the submitting thread.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/scheduler.h"

class WorkerHold {
public:
  ~WorkerHold() { Release(); }

  // Returns once count workers spin in hold jobs.
  void Hold(int count) {
    m_release = false;
    for (int i = 0; i < count; ++i) {
      m_jobs.emplace_back(new HoldJob(&m_started, &m_release));
      Scheduler::GetInstance()->Submit(m_jobs.back().get());
    }
    while (m_started.load() < static_cast<int>(m_jobs.size())) std::this_thread::yield();
  }
  // The hold jobs end; their containers stay registered until the hold
  // goes.
  void Release() {
    m_release = true;
    for (auto& job : m_jobs) job->Wait();
  }

private:
  class HoldJob : public JobContainer {
  public:
    HoldJob(std::atomic<int>* started, std::atomic<bool>* release) : m_started(started), m_release(release) {
      SetJobData(nullptr, 0, nullptr, 0);
    }
    void Execute() override {
      ++*m_started;
      while (!m_release->load()) std::this_thread::yield();
      SetDone();
    }
    int32_t GetQueueKind() const override { return kQueueWorker; }

  private:
    std::atomic<int>* m_started;
    std::atomic<bool>* m_release;
  };

  std::atomic<int> m_started{0};
  std::atomic<bool> m_release{false};
  std::vector<std::unique_ptr<HoldJob>> m_jobs;
};
