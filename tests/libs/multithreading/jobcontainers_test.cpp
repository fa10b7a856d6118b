/*
 * Puts several one-call job kinds through the real scheduler and checks which calls reached the
 * objects they were given. The recording classes store calls in plain fields without locking, so a
 * field that a job writes is read only after that job's Wait has returned. The worker scope is
 * declared first in the test, so it is up before the first Submit and outlives the jobs.
 */
#include <vector>

#include <gtest/gtest.h>

#include "libs/multithreading/jobcontainers.h"
#include "tests/libs/multithreading/jobtestsupport.h"

namespace {

class RecordingScene : public JobPhysicsScene {
public:
  void Simulate(float step) override { calls.push_back(step); }
  void FetchResults() override { calls.push_back(-1.0f); }
  // Simulate steps are positive here, so the -1 from FetchResults marks the second call and one
  // vector proves the order.
  std::vector<float> calls;
};

class RecordingShader : public JobShader {
public:
  explicit RecordingShader(int bytes) : bytes_(bytes) {}
  void Compile(vec<uint8_t>& out) override {
    ++compiles;
    for (int i = 0; i < bytes_; ++i) out.PushBack(static_cast<uint8_t>(i));
  }
  void WriteCache(int32_t platformKind, const vec<uint8_t>& bytes) override {
    writtenKind = platformKind;
    writtenBytes = bytes.Count();
  }
  int compiles = 0;
  int32_t writtenKind = -1;
  int32_t writtenBytes = -1;

private:
  int bytes_;
};

class RecordingSystem : public JobParticleSystem {
public:
  void PrepareExecute(int32_t pass) override { passes.push_back(pass); }
  void Execute(float frameTime) override { executed = frameTime; }
  std::vector<int32_t> passes;
  float executed = -1.0f;
};

class RecordingTask : public JobPhysicsTask {
public:
  void Execute() override { ++runs; }
  int runs = 0;
};

TEST(JobContainersTest, OneCallKindsRunOnTheScheduler) {
  WorkerScope workers;
  ASSERT_TRUE(workers.Started());

  RecordingScene scene;
  SimulatePhysicsJobContainer step(&scene, 0.25f);
  SimulatePhysicsJobContainer idle(nullptr, 0.25f);
  // The empty shader still gets its Compile call, but no bytes come out, so WriteCache is skipped
  // and writtenKind keeps its initial -1.
  RecordingShader compiled(3), empty(0);
  ShaderCompileJobContainer compile(&compiled), compileEmpty(&empty);
  RecordingTask task;
  PhysicsTaskJobContainer taskJob;
  taskJob.SetTask(&task);
  RecordingSystem systems[2];
  JobParticleSystem* list[2] = {&systems[0], &systems[1]};
  ParticleExecuteThreadContainer particles;
  // PrepareExecute runs inside SetSystems, for pass 0 and then pass 1, which is why passes can be
  // checked before anything is submitted.
  particles.SetSystems(list, 2, 0.5f);
  EXPECT_EQ(systems[1].passes, (std::vector<int32_t>{0, 1})) << "both passes on the caller's thread";

  JobContainer* jobs[] = {&step, &idle, &compile, &compileEmpty, &taskJob, &particles};
  for (JobContainer* job : jobs) Scheduler::GetInstance()->Submit(job);
  for (JobContainer* job : jobs) job->Wait();

  EXPECT_EQ(scene.calls, (std::vector<float>{0.25f, -1.0f}));
  EXPECT_EQ(compiled.writtenKind, 1);
  EXPECT_EQ(compiled.writtenBytes, 3);
  EXPECT_EQ(empty.compiles, 1);
  EXPECT_EQ(empty.writtenKind, -1) << "nothing compiled, nothing written";
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(systems[0].executed, 0.5f);
}

TEST(JobContainersTest, SoundObstructionContainerIsNeverBusy) {
  SoundObstructionJobContainer* job = new SoundObstructionJobContainer();
  EXPECT_TRUE(job->IsDone());
  delete job;  // returns at once: its event was never reset
}

}  // namespace
