/*
 * Checks how the collision system turns frame time into fixed simulation steps, starts a job per
 * scene for them and takes the results in a later frame. The fixture sets the mock scene's time,
 * play mode and frame number, and the tests then call the system directly or through
 * Physics::StartFramePhysics, the render point. The frame number matters throughout: time is
 * accumulated once per frame, and step counts become the "last" values only in a later frame. The
 * first tests have no scheduler threads, so a job is finished when its submission returns; the
 * threaded ones run the jobs on workers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/interface/registries.h"
#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/thread.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::kClothScene;
using Physics::kRigidScene;

class SteppingTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    // The base fixture has to come first, as m_scene is used right after it. Play mode 0 is the
    // running state here; the tests for a paused and a stopped scene set 2 and 1.
    m_scene->m_playMode = 0;
  }
  // One accumulation at the current frame, then the next frame.
  void Accumulate(float time) {
    // Time counts once per frame number, so without the increment below a following accumulation
    // would be ignored.
    m_system->AccumulateTime(time);
    ++m_scene->m_frame;
  }
};

TEST_F(SteppingTest, TheAccumulatorTakesWholeStepsAndKeepsTheRest) {
  // At the default 60 steps per second, 0.04 s holds two steps of 0.016667 s, together 0.033333 s,
  // and 0.00667 s stays for later frames.
  m_system->AccumulateTime(0.04f);
  EXPECT_EQ(m_system->GetStepCount(), 2);
  EXPECT_FLOAT_EQ(m_system->GetSimulatedTime(), 1.0f / 30.0f);
  EXPECT_NEAR(m_system->GetAccumulator(), 0.00667f, 1e-5f);
  // A second accumulation in the same frame changes nothing.
  m_system->AccumulateTime(0.04f);
  EXPECT_EQ(m_system->GetStepCount(), 2);
  EXPECT_NEAR(m_system->GetAccumulator(), 0.00667f, 1e-5f);
}

TEST_F(SteppingTest, ShortFramesStartNoJobUntilAStepIsDue) {
  const int32_t jobsBefore = JobContainer::GetRegisteredCount();
  // 0.01 s is shorter than a step of 0.016667 s, so the time is kept but no job is registered.
  m_scene->m_scaledTime = 0.01f;
  m_system->StartSimulation(kRigidScene);
  EXPECT_EQ(m_system->GetStepCount(), 0);
  EXPECT_FLOAT_EQ(m_system->GetAccumulator(), 0.01f);
  EXPECT_FALSE(m_system->IsRunning(kRigidScene));
  EXPECT_EQ(JobContainer::GetRegisteredCount(), jobsBefore);
  ++m_scene->m_frame;
  // The second frame brings the accumulator to 0.02 s: one step is due, a job starts and about
  // 0.00333 s remains.
  m_system->StartSimulation(kRigidScene);
  EXPECT_EQ(m_system->GetStepCount(), 1);
  EXPECT_TRUE(m_system->IsRunning(kRigidScene));
  EXPECT_NEAR(m_system->GetAccumulator(), 0.02f - 1.0f / 60.0f, 1e-6f);
}

TEST_F(SteppingTest, APausedGameStartsNoJobAndKeepsTheAccumulator) {
  Accumulate(0.01f);
  // Play mode 2 with no scaled time stands for the pause. The 0.01 s gathered before it must come
  // out unchanged, neither lost nor grown, however many frames pass.
  m_scene->m_playMode = 2;
  m_scene->m_scaledTime = 0.0f;
  for (int i = 0; i < 3; ++i) {
    Physics::StartFramePhysics();
    EXPECT_FALSE(m_system->IsRunning(kRigidScene));
    EXPECT_FALSE(m_system->IsRunning(kClothScene));
    ++m_scene->m_frame;
  }
  EXPECT_FLOAT_EQ(m_system->GetAccumulator(), 0.01f);
}

TEST_F(SteppingTest, AStoppedSceneStartsNoJobAtTheRenderPoint) {
  m_scene->m_playMode = 1;
  // Enough time for six steps, so the missing job is due to the play mode and not to a short
  // frame. The accumulator stays at 0 as well: the time is not saved up for a later start.
  m_scene->m_scaledTime = 0.1f;
  Physics::StartFramePhysics();
  EXPECT_FALSE(m_system->IsRunning(kRigidScene));
  EXPECT_EQ(m_system->GetAccumulator(), 0.0f);
}

TEST_F(SteppingTest, TheRenderPointTakesTheClothResultsOnceTheirJobIsDone) {
  // Without scheduler threads the jobs run as they are submitted.
  m_scene->m_scaledTime = 1.0f / 60.0f;
  // One call starts both scenes. The cloth job is already done on return from its submission, so
  // its results are taken within this same call.
  Physics::StartFramePhysics();
  EXPECT_FALSE(m_system->IsRunning(kClothScene));
  EXPECT_EQ(m_system->GetStartFrame(kClothScene), m_scene->m_frame);
  // The rigid scene's results wait for the next engine update.
  EXPECT_TRUE(m_system->IsRunning(kRigidScene));
  // Running means that results are still to be taken, not that a worker is busy, so the rigid
  // scene is running and done at once. After its results are taken the cloth scene is neither.
  EXPECT_TRUE(m_system->IsSimulationDone(kRigidScene));
  EXPECT_FALSE(m_system->IsSimulationDone(kClothScene));
}

TEST_F(SteppingTest, OneJobPerSceneAndFrame) {
  // Three steps are due in this frame, and a single job carries them all.
  m_scene->m_scaledTime = 0.05f;
  const int32_t jobsBefore = JobContainer::GetRegisteredCount();
  m_system->StartSimulation(kRigidScene);
  // The start frame recorded for the scene makes a second start in the same frame do nothing.
  m_system->StartSimulation(kRigidScene);
  EXPECT_EQ(JobContainer::GetRegisteredCount(), jobsBefore + 1);
  EXPECT_EQ(m_system->GetStartFrame(kRigidScene), m_scene->m_frame);
  // The render point starts the cloth scene too, and nothing more.
  Physics::StartFramePhysics();
  EXPECT_TRUE(m_system->IsRunning(kRigidScene));
  EXPECT_EQ(m_system->GetStartFrame(kClothScene), m_scene->m_frame);
  m_system->TakeAllResults();
  // Taking the results gives the jobs back, so the registered count returns to where it began.
  EXPECT_EQ(JobContainer::GetRegisteredCount(), jobsBefore);
  EXPECT_EQ(m_system->GetScene(kRigidScene)->getLastStepCount(), 3u);
}

TEST_F(SteppingTest, TakingResultsOfAnIdleSceneOnlyRotatesTheLastValues) {
  BuiltinModule* module = new BuiltinModule();
  Physics::RegisterPhysicsBuiltins(module);
  // Looks up a script builtin by name and returns the first of the four cells handed to GetValue,
  // which is where these single values arrive.
  auto builtin = [module](const char* name) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(module->GetValue(GetPropertyId(name), cells));
    return cells[0];
  };
  Accumulate(0.05f);  // 3 steps at frame 0
  EXPECT_EQ(m_system->GetLastStepCount(), 0);
  m_system->TakeResults(kRigidScene);  // frame 1: rotates
  // Rotating moves the current step count into the last one and clears the current count and
  // simulated time. It happens although no job ever ran, so scripts see the frame's figures even
  // for an idle scene.
  EXPECT_EQ(m_system->GetLastStepCount(), 3);
  EXPECT_EQ(m_system->GetStepCount(), 0);
  EXPECT_EQ(m_system->GetSimulatedTime(), 0.0f);
  EXPECT_FALSE(m_system->IsRunning(kRigidScene));
  ValueCell steps = builtin("physicsNumTimesteps");
  EXPECT_EQ(GetCellInt(&steps), 3);
  ValueCell passed = builtin("physicsTimePassed");
  EXPECT_FLOAT_EQ(GetCellFloat(&passed), 3.0f / 60.0f);
  ValueCell remaining = builtin("physicsRemainingTime");
  EXPECT_NEAR(GetCellFloat(&remaining), 0.05f - 3.0f / 60.0f, 1e-6f);
  // Once per frame; and never in the frame of the accumulation.
  Accumulate(0.02f);
  m_system->TakeResults(kRigidScene);
  // 0.02 s gives one step, rotated by the first taking in the new frame.
  EXPECT_EQ(m_system->GetLastStepCount(), 1);
  // This accumulates in the current frame with no step due. Were the next call to rotate, the last
  // count would fall from 1 to 0.
  m_system->AccumulateTime(0.0f);
  m_system->TakeResults(kClothScene);
  EXPECT_EQ(m_system->GetLastStepCount(), 1);
  delete module;
}

TEST_F(SteppingTest, ARateOfZeroTakesNoStepsAndDividesByNothing) {
  m_system->SetIntegrationRate(0);
  m_scene->m_scaledTime = 0.5f;
  // A rate of 0 gives a step length of 0 instead of a division by zero. Time is still gathered, so
  // the accumulator holds the full 0.5 s.
  m_system->StartSimulation(kRigidScene);
  EXPECT_EQ(m_system->GetStepLength(), 0.0f);
  EXPECT_EQ(m_system->GetStepCount(), 0);
  EXPECT_FALSE(m_system->IsRunning(kRigidScene));
  EXPECT_FLOAT_EQ(m_system->GetAccumulator(), 0.5f);
  // A negative rate behaves like 0: no steps, while another 0.5 s is added.
  m_system->SetIntegrationRate(-30);
  ++m_scene->m_frame;
  m_system->StartSimulation(kRigidScene);
  EXPECT_EQ(m_system->GetStepCount(), 0);
  m_system->SetIntegrationRate(30);
  ++m_scene->m_frame;
  m_system->StartSimulation(kRigidScene);
  // The three frames of 0.5 s add up to 1.5 s. The system's own count is not capped; the cap
  // applies inside the scene.
  EXPECT_EQ(m_system->GetStepCount(), 45);  // 1.5 s of 1/30 s steps
  m_system->TakeResults(kRigidScene);
  // The scene takes at most the cap of 8 per call; the rest is dropped.
  EXPECT_EQ(m_system->GetScene(kRigidScene)->getLastStepCount(), 8u);
}

TEST_F(SteppingTest, TheStepsTakenAreLoggedOnlyOnTheirChannel) {
  LogCapture capture;
  m_scene->m_scaledTime = 0.04f;
  m_system->StartSimulation(kRigidScene);
  m_system->TakeResults(kRigidScene);
  // Two steps were taken here too, so the silence comes from the channel being off.
  EXPECT_TRUE(capture.Lines().empty());
  SetLogChannelOn("PhysicsSteps", true);
  ++m_scene->m_frame;
  // The 0.00667 s left over plus 0.04 s make 0.04667 s, which again holds two steps. No actors
  // exist, hence 0 moved.
  m_system->StartSimulation(kRigidScene);
  m_system->TakeResults(kRigidScene);
  // Switched off again so that the channel does not stay on for tests that follow.
  SetLogChannelOn("PhysicsSteps", false);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"[PhysicsSteps] Scene 0 took 2 steps, 0 actors moved\n"});
}

// With the engine's scheduler and its five workers.
class ThreadedSteppingTest : public SteppingTest {
protected:
  void SetUp() override {
    SteppingTest::SetUp();
    // A failed start is fatal and keeps the test body from running; without workers, its waiting
    // loops would not be testing threads at all.
    ASSERT_TRUE(Scheduler::GetInstance()->Start(5));
  }
  void TearDown() override {
    // The fixture goes first, while workers are still there for any job left pending. The
    // scheduler is stopped before it is deleted.
    SteppingTest::TearDown();
    Scheduler* scheduler = Scheduler::GetInstance();
    scheduler->Stop();
    delete scheduler;
  }
};

TEST_F(ThreadedSteppingTest, ADynamicBodyFallsInAJobOnAWorkerAndItsNodeFollowsOncePerFrame) {
  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  FakeRigidBody* first = MakeBody(node, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 100, 0);
  // Two bodies on one node: both move in each step, yet the node may be synchronised once per
  // frame only.
  FakeRigidBody* second = MakeBody(node, Physics::MOVEMENT_TYPE_DYNAMIC, 5, 100, 0);
  ASSERT_NE(first->GetPhysXActor(), nullptr);
  ASSERT_NE(second->GetPhysXActor(), nullptr);

  m_scene->m_scaledTime = 1.0f / 60.0f;
  Physics::StartFramePhysics();
  ASSERT_TRUE(m_system->IsRunning(kRigidScene));
  // The main thread never runs the job: it finishes by itself.
  while (!m_system->IsSimulationDone(kRigidScene)) std::this_thread::yield();
  // Frame 0 was started by hand above, so 59 more frames make 60 steps, one simulated second.
  ++m_scene->m_frame;
  for (int frame = 1; frame < 60; ++frame) Frame(1.0f / 60.0f);
  m_system->TakeAllResults();

  const float drop = 100.0f - first->GetPhysXActor()->getGlobalPosition().y;
  // Free fall over one second is 4.91 m. Stepping velocity before position would give 9.82 * 61 /
  // 120 = 4.99 m, 0.08 m more, which fits the 2 % tolerance of 0.098 m.
  EXPECT_NEAR(drop, 0.5f * 9.82f, 0.02f * 0.5f * 9.82f);
  // One synchronisation per frame although two actors moved, each in its
  // own frame, all on the main thread.
  ASSERT_EQ(node->m_syncFramesBefore.size(), 60u);
  // Each entry is the frame of the synchronisation before it, -1 for none. Results of frame 0 are
  // taken in frame 1, so entry 1 holds 1 and entry 59 holds 59.
  EXPECT_EQ(node->m_syncFramesBefore[0], -1);
  for (size_t i = 1; i < node->m_syncFramesBefore.size(); ++i) {
    EXPECT_EQ(node->m_syncFramesBefore[i], static_cast<int32_t>(i));
  }
  for (uint32_t thread : node->m_syncThreads) EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_EQ(m_scene->Count("SimulateDone"), 60);
}

TEST_F(ThreadedSteppingTest, AnActorWhoseOwnerIsNoCollisionNodeMovesButNoNodeFollows) {
  FakeCollisionNode* notDeclared = MakeNode();  // the scene does not know it as a collision node
  FakeCollisionNode* declared = MakeNode();
  m_scene->AddCollisionNode(declared, declared);
  FakeRigidBody* body = MakeBody(notDeclared, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 10, 0);
  FakeRigidBody* kinematic = MakeBody(declared, Physics::MOVEMENT_TYPE_KINEMATIC, 5, 10, 0);
  // The owner is set, but the scene does not list it as a collision node, so the body has no node
  // to move.
  EXPECT_EQ(body->GetCollisionNode(), nullptr);
  for (int frame = 0; frame < 10; ++frame) Frame(1.0f / 60.0f);
  m_system->TakeAllResults();
  EXPECT_LT(body->GetPhysXActor()->getGlobalPosition().y, 10.0f);
  // Kinematic actors are no dynamic actors: their node is not moved either.
  EXPECT_FLOAT_EQ(kinematic->GetPhysXActor()->getGlobalPosition().y, 10.0f);
  EXPECT_TRUE(notDeclared->m_syncFramesBefore.empty());
  EXPECT_TRUE(declared->m_syncFramesBefore.empty());
}

TEST_F(ThreadedSteppingTest, TheCustomSchedulerRunsTasksAsJobsAndPoolsThem) {
  struct CountingTask : NxTask {
    std::atomic<int>* runs;
    std::set<uint32_t>* threads;
    std::mutex* lock;
    void execute() override {
      // Tasks may run on several workers at once: the counter is atomic, while the set needs the
      // lock.
      runs->fetch_add(1);
      std::lock_guard<std::mutex> guard(*lock);
      threads->insert(GetCurrentThreadId());
    }
  };
  std::atomic<int> runs{0};
  std::set<uint32_t> threads;
  std::mutex lock;
  // Sized once and never grown, as the scheduler is handed the addresses of the elements.
  std::vector<CountingTask> tasks(6);
  for (CountingTask& task : tasks) {
    task.runs = &runs;
    task.threads = &threads;
    task.lock = &lock;
  }
  Physics::CustomScheduler& scheduler = m_system->GetScheduler(kRigidScene);
  for (int i = 0; i < 4; ++i) scheduler.addTask(&tasks[i]);
  scheduler.addBackgroundTask(&tasks[4]);
  EXPECT_EQ(scheduler.GetForegroundCount(), 4);
  scheduler.waitTasksComplete();
  // Waiting covers the four foreground tasks. The background task may or may not have run by now,
  // so the count is a lower bound.
  EXPECT_GE(runs.load(), 4);
  EXPECT_EQ(scheduler.GetForegroundCount(), 0);
  EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);
  // Finished jobs went back to the pool and are taken again.
  const int pooled = scheduler.GetPoolCount();
  EXPECT_GE(pooled, 4);
  scheduler.addTask(&tasks[5]);
  EXPECT_EQ(scheduler.GetPoolCount(), pooled - 1);
  scheduler.waitTasksComplete();
  EXPECT_GE(runs.load(), 5);
  // The background task leaves the list once it has run; the tasks must
  // outlive it.
  while (scheduler.GetBackgroundCount() > 0) {
    std::this_thread::yield();
    scheduler.waitTasksComplete();
  }
  // With the background list empty, each of the six tasks has run exactly once.
  EXPECT_EQ(runs.load(), 6);
}

}  // namespace
