/*
 * Checks how a world's time manager shares out frame time: which tasks may run, for how long, how
 * often, and which entity is served first. Each test builds a world from a TimeMgt node, starts
 * frames through the fixture and moves a fake clock by hand, so every time limit is reached at an
 * exact, repeatable reading. Within a frame the pattern is to ask whether a task can run, then
 * begin and end it; a refused entity collects priority that moves it forward in the next frame's
 * order. Starting a frame clears the call counts, the totals and the over-budget state.
 */
#include "kernel/ai/wayfind/time/timemanager.h"

#include <gtest/gtest.h>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace {

// Keeps the world made last, so that a test can add entities to it and Frame can make it current.
// A test that calls MakeTimed again goes on with the newer world.
class TimeManagerTest : public WayfindWorldTest {
protected:
  // A world whose TimeMgt node holds the given children.
  Nav::CTimeManager* MakeTimed(const std::string& timeMgt, const char* tpf = "10") {
    m_world = MakeWorld(WorldXml("<TimeMgt>" + timeMgt + "</TimeMgt>", tpf));
    return m_world ? m_world->GetTimeManager() : nullptr;
  }
  // Starts a frame of the world's time manager (the world is current).
  void Frame(Nav::CTimeManager& manager, float duration = 0.05f) {
    Wayfind::SetCurrentWorld(m_world);
    // The clock is put back before the frame starts, so a later s_now value is also the time used
    // in that frame.
    WorldTestClock::s_now = 0.0f;
    manager.StartFrame(duration);
  }

  Nav::CWorld* m_world = nullptr;
};

// GetCurrentDate is where the running frame starts and GetDate where it ends. Durations of 0 and
// -3 both count as 0.001 s, giving 0.001 and 0.002, and the 0.25 s frame then ends at 0.252.
TEST_F(TimeManagerTest, FramesAdvanceTheDateByAtLeastAMillisecondAndMarkTheClock) {
  Nav::CTimeManager* manager = MakeTimed("");
  ASSERT_NE(nullptr, manager);
  EXPECT_FLOAT_EQ(0.01f, manager->GetFrameBudget()) << "Tpf is in milliseconds";
  Frame(*manager, 0.0f);
  EXPECT_EQ(0.0f, manager->GetCurrentDate());
  EXPECT_FLOAT_EQ(0.001f, manager->GetDate());
  Frame(*manager, -3.0f);
  EXPECT_FLOAT_EQ(0.001f, manager->GetCurrentDate());
  EXPECT_FLOAT_EQ(0.002f, manager->GetDate());
  Frame(*manager, 0.25f);
  EXPECT_FLOAT_EQ(0.252f, manager->GetDate());
  EXPECT_EQ(3, WorldTestClock::s_marks);
  manager->EndFrame();
  // The update date is the start of the ended frame, 0.002, not its end at 0.252.
  EXPECT_FLOAT_EQ(0.002f, manager->GetLastUpdateDate());
}

TEST_F(TimeManagerTest, TasksAreRegisteredByNameWithTheirSettings) {
  Nav::CTimeManager* manager = MakeTimed(
      "<Aperiodic><MaxCall>3</MaxCall></Aperiodic>"
      "<Aperiodic Name=\"Search\"><Priority>2</Priority><Tpf>1000</Tpf><MaxCall>3</MaxCall></Aperiodic>"
      "<Aperiodic Name=\"Bare\"/>"
      "<Periodic Name=\"Look\"><Period>250</Period></Periodic><Periodic Name=\"Idle\"/>"
      "<Estimations><Trace>4</Trace><Probe>0.5</Probe></Estimations>");
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(3u, manager->GetMaxAperiodic()) << "a node without Name counts towards the maximum";
  EXPECT_EQ(2u, manager->GetAperiodicCount()) << "but registers nothing";
  // The nameless node takes no index, so Search is 0 although it comes second in the text. Lookup
  // ignores case.
  EXPECT_EQ(0, manager->FindAperiodicTask("search"));
  EXPECT_EQ(1, manager->FindAperiodicTask("Bare"));
  EXPECT_EQ(-1, manager->FindAperiodicTask("Look"));
  EXPECT_FLOAT_EQ(1.0f, manager->GetAperiodicTaskTimeBudget(0));
  EXPECT_EQ(3, manager->GetTaskMaxCall(0));
  EXPECT_FLOAT_EQ(2.0f, manager->GetTaskPriority(0));
  // A registered task without keys gets 0 for each: it never runs.
  EXPECT_EQ(0.0f, manager->GetAperiodicTaskTimeBudget(1));
  EXPECT_EQ(0, manager->GetTaskMaxCall(1));
  Frame(*manager);
  // No time has passed in this frame, so the refusal comes from the missing MaxCall, which counts
  // as 0 calls.
  EXPECT_FALSE(manager->CanRunAperiodicTask(1));
  EXPECT_FLOAT_EQ(0.25f, manager->GetPeriod(manager->FindPeriodicTask("LOOK")));
  // Without a Period the task gets a million seconds, which in practice means it does not come
  // due.
  EXPECT_FLOAT_EQ(1000000.0f, manager->GetPeriod(manager->FindPeriodicTask("Idle")));
  EXPECT_FLOAT_EQ(0.004f, manager->GetEstimation(manager->FindEstimatedTask("Trace")));
  EXPECT_FLOAT_EQ(0.0005f, manager->GetEstimation(manager->FindEstimatedTask("probe")));
  // Bad indexes.
  EXPECT_EQ(0.0f, manager->GetPeriod(2));
  EXPECT_EQ(0.0f, manager->GetEstimation(-1));
  EXPECT_EQ(0.0f, manager->GetRemainingTime(7));
  // There is no result to check: the call with an unknown index just has to return.
  manager->SetAperiodicTaskTimeBudget(9, 1.0f);
  EXPECT_FALSE(manager->CanRunAperiodicTask(-1));
}

// The clock stands still throughout, so the time limits play no part and the call count alone
// refuses the fourth step. The second frame shows that the count starts again.
TEST_F(TimeManagerTest, MaxCallBoundsTheStepsOfAFrame) {
  Nav::CTimeManager* manager = MakeTimed("<Aperiodic Name=\"Search\"><Tpf>1000</Tpf><MaxCall>3</MaxCall></Aperiodic>");
  ASSERT_NE(nullptr, manager);
  for (int frame = 0; frame < 2; ++frame) {
    Frame(*manager);
    for (int step = 0; step < 3; ++step) {
      EXPECT_TRUE(manager->CanRunAperiodicTask(0)) << frame << " " << step;
      manager->BeginAperiodicTask(0);
      manager->EndAperiodicTask(0);
    }
    EXPECT_FALSE(manager->CanRunAperiodicTask(0)) << frame;
    EXPECT_EQ(3, manager->GetTaskCalls(0));
  }
}

TEST_F(TimeManagerTest, ATaskWithoutBudgetGetsOneStepAFrameOnceStepsTakeTime) {
  Nav::CTimeManager* manager = MakeTimed("<Aperiodic Name=\"Scan\"><MaxCall>5</MaxCall></Aperiodic>");
  ASSERT_NE(nullptr, manager);
  for (int frame = 0; frame < 2; ++frame) {
    Frame(*manager);
    // Every reading now moves the clock, so Begin and End see different times and the step has a
    // cost. With nothing spent a budget of 0 still lets the first step through; after it the task
    // is refused with four of its five calls unused.
    WorldTestClock::s_stepPerReading = 0.0001f;
    EXPECT_TRUE(manager->CanRunAperiodicTask(0));
    manager->BeginAperiodicTask(0);
    manager->EndAperiodicTask(0);
    EXPECT_GT(manager->GetTaskTimeSpent(0), 0.0f);
    EXPECT_FALSE(manager->CanRunAperiodicTask(0));
    // Stopped again so that the next frame starts on a still clock.
    WorldTestClock::s_stepPerReading = 0.0f;
  }
}

TEST_F(TimeManagerTest, OverTheFrameBudgetEveryTestFailsForTheRestOfTheFrame) {
  Nav::CTimeManager* manager = MakeTimed("<Aperiodic Name=\"Search\"><Tpf>1000</Tpf><MaxCall>9</MaxCall></Aperiodic>");
  ASSERT_NE(nullptr, manager);
  Frame(*manager);
  WorldTestClock::s_now = 0.004f;
  // The remaining time is the smaller of what the frame and the task have left: 0.01 - 0.004 =
  // 0.006 against the task's 1 s.
  EXPECT_FLOAT_EQ(0.006f, manager->GetRemainingTime(0)) << "the frame's time is the shorter";
  manager->SetAperiodicTaskTimeBudget(0, 0.002f);
  EXPECT_FLOAT_EQ(0.002f, manager->GetRemainingTime(0)) << "now the task's";
  manager->SetAperiodicTaskTimeBudget(0, 1.0f);
  EXPECT_TRUE(manager->CanRunAperiodicTask(0));
  // Just past the 0.01 s frame budget, while the task's own 1 s is far from used up.
  WorldTestClock::s_now = 0.0101f;
  EXPECT_EQ(0.0f, manager->GetRemainingTime(0));
  EXPECT_FALSE(manager->CanRunAperiodicTask(0));
  EXPECT_TRUE(manager->IsOverBudget());
  // Going over budget is remembered, not worked out anew from the clock, so turning the clock back
  // does not help; the next StartFrame clears it.
  WorldTestClock::s_now = 0.0f;
  EXPECT_FALSE(manager->CanRunAperiodicTask(0)) << "a lower reading later changes nothing";
  Frame(*manager);
  EXPECT_FALSE(manager->IsOverBudget());
  EXPECT_TRUE(manager->CanRunAperiodicTask(0));
  WorldTestClock::s_now = 0.02f;
  // The check notices the overrun by itself, without any task asking to run.
  manager->CheckFrameBudget();
  EXPECT_TRUE(manager->IsOverBudget());
}

// A frame Tpf of 0 also lifts the task's own limits: four steps of 1 s each pass although the task
// allows one call and 1 ms.
TEST_F(TimeManagerTest, AZeroFrameBudgetIsUnlimited) {
  Nav::CTimeManager* manager =
      MakeTimed("<Aperiodic Name=\"Search\"><Tpf>1</Tpf><MaxCall>1</MaxCall></Aperiodic>", "0");
  ASSERT_NE(nullptr, manager);
  Frame(*manager);
  WorldTestClock::s_now = 100.0f;
  for (int step = 0; step < 4; ++step) {
    EXPECT_TRUE(manager->CanRunAperiodicTask(0));
    manager->BeginAperiodicTask(0);
    WorldTestClock::s_now += 1.0f;
    manager->EndAperiodicTask(0);
  }
  EXPECT_EQ(0.0f, manager->GetTaskTimeSpent(0)) << "End records nothing";
  // The largest float stands for no limit.
  EXPECT_EQ(3.4028235e38f, manager->GetRemainingTime(0));
  EXPECT_FALSE(manager->IsOverBudget());
}

TEST_F(TimeManagerTest, RefusedEntitiesCollectPriorityAndAreServedFirstTheInterruptedOneBeforeAll) {
  Nav::CTimeManager* manager = MakeTimed(
      "<Aperiodic Name=\"Search\"><Priority>2</Priority><Tpf>1000</Tpf><MaxCall>1</MaxCall></Aperiodic>");
  ASSERT_NE(nullptr, manager);
  Nav::CEntity* a = AddRecordingEntity(m_world, "a");
  Nav::CEntity* b = AddRecordingEntity(m_world, "b");
  Nav::CEntity* c = AddRecordingEntity(m_world, "c");
  ASSERT_TRUE(a && b && c);
  // Indexes follow the order of adding, and the bare numbers 0, 1 and 2 in the order checks below
  // depend on it.
  ASSERT_EQ(0, a->GetIndex());
  ASSERT_EQ(2, c->GetIndex());
  const Nav::CTimeManager::CEntityInfo* recordB = manager->GetEntityRecord(b->GetIndex());
  // Each refusal adds the task's priority of 2, so b has accumulated 2 and then 4. Its total
  // reaches 6 in the second frame, so the two fields are not interchangeable.
  const float expectedTotals[] = {2.0f, 6.0f};
  const float expectedAccumulated[] = {2.0f, 4.0f};
  for (int frame = 0; frame < 2; ++frame) {
    Frame(*manager);
    // a takes the frame's only step; b asks after it and is refused.
    manager->StampEntityTask(0, a);
    ASSERT_TRUE(manager->CanRunAperiodicTaskForEntity(0, a));
    // Being served wipes what a had collected, which is why it ends up last in the order.
    manager->ResetEntityTaskPriority(0, a);
    manager->BeginAperiodicTaskForEntity(0, a);
    manager->EndAperiodicTaskForEntity(0, a);
    manager->StampEntityTask(0, b);
    ASSERT_FALSE(manager->CanRunAperiodicTaskForEntity(0, b));
    EXPECT_TRUE(manager->AccumulateEntityTaskPriority(0, b));
    EXPECT_FLOAT_EQ(expectedAccumulated[frame], recordB->accumulatedPriority[0]) << frame;
    EXPECT_FLOAT_EQ(expectedTotals[frame], recordB->total) << frame;
  }
  // c never asked for a step and has no total, so only the interruption can put it first.
  manager->SetInterruptedEntity(c);
  Frame(*manager);
  EXPECT_EQ(2u, manager->GetOrderedEntity(0)) << "the interrupted entity first";
  EXPECT_EQ(1u, manager->GetOrderedEntity(1)) << "then the one with the larger total";
  EXPECT_EQ(0u, manager->GetOrderedEntity(2));
  EXPECT_EQ(0.0f, recordB->total) << "totals start again each frame";
  // StartFrame uses up the interruption, so the preference holds for one frame.
  EXPECT_EQ(-1, manager->GetInterruptedEntity());
  // The entity order is offered once, in-use slots only.
  EXPECT_EQ(2, manager->GetNextEntity());
  EXPECT_EQ(1, manager->GetNextEntity());
  EXPECT_EQ(0, manager->GetNextEntity());
  EXPECT_EQ(-1, manager->GetNextEntity());
  // Outside a world there is no index and no record.
  Wayfind::RemoveEntityFromWorld(m_world, c);
  // c has left the world, so the entity forms answer false instead of reaching for a record.
  EXPECT_FALSE(manager->CanRunAperiodicTaskForEntity(0, c));
  EXPECT_FALSE(manager->AccumulateEntityTaskPriority(0, c));
}

TEST_F(TimeManagerTest, EqualTotalsKeepTheirOrderFromFrameToFrame) {
  Nav::CTimeManager* manager =
      MakeTimed("<Aperiodic Name=\"Search\"><Priority>1</Priority><MaxCall>1</MaxCall></Aperiodic>");
  ASSERT_NE(nullptr, manager);
  for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_NE(nullptr, AddRecordingEntity(m_world, name));
  Frame(*manager);
  // d and b collect 1 each; then nobody asks: the order must not move.
  const Nav::CEntity* d = m_world->GetEntityByName("D");
  const Nav::CEntity* b = m_world->GetEntityByName("b");
  manager->AccumulateEntityTaskPriority(0, d);
  manager->AccumulateEntityTaskPriority(0, b);
  // b and d tie at 1 and keep their earlier order, although d collected first. In the next frames
  // all totals are 0, so everything ties and the order has to stay; sorting ties by index would
  // bring back 0, 1, 2, 3, 4.
  const uint32_t expected[] = {1, 3, 0, 2, 4};
  for (int frame = 0; frame < 3; ++frame) {
    Frame(*manager);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], manager->GetOrderedEntity(i)) << frame << " " << i;
  }
}

TEST_F(TimeManagerTest, PeriodicTasksAreStaggeredAndDueAfterTheirPeriod) {
  Nav::CTimeManager* manager = MakeTimed(
      "<Periodic Name=\"Zero\"><Period>100</Period></Periodic><Periodic Name=\"One\"><Period>100</Period></Periodic>");
  ASSERT_NE(nullptr, manager);
  Nav::CEntity* entity = AddRecordingEntity(m_world, "e");
  ASSERT_NE(nullptr, entity);
  // Task 1 starts 0.01 s in the past and task 0 at 0, so equal periods do not come due in the same
  // frame.
  EXPECT_FLOAT_EQ(-0.01f, manager->GetPeriodicTaskDate(1, entity));
  // Frames of 0.05 s: current dates 0, 0.05, 0.1.
  Frame(*manager);
  EXPECT_FALSE(manager->IsPeriodicTaskDue(1, entity));
  Frame(*manager);
  EXPECT_FALSE(manager->IsPeriodicTaskDue(1, entity));
  EXPECT_FALSE(manager->IsPeriodicTaskDue(0, entity));
  Frame(*manager);
  EXPECT_TRUE(manager->IsPeriodicTaskDue(1, entity)) << "0.1 > 0.1 - 0.01";
  // A yes also stamps the current date, so asking twice in one frame gives yes and then no.
  EXPECT_FALSE(manager->IsPeriodicTaskDue(1, entity)) << "stamped by the test";
  EXPECT_FLOAT_EQ(0.1f, manager->GetPeriodicTaskDate(1, entity));
  EXPECT_FALSE(manager->IsPeriodicTaskDue(0, entity)) << "0.1 is not above 0.1";
  EXPECT_FALSE(manager->IsPeriodicTaskDue(2, entity));
  EXPECT_FALSE(manager->IsPeriodicTaskDue(0, nullptr));
  manager->Reset();
  EXPECT_EQ(0.0f, manager->GetPeriodicTaskDate(1, entity)) << "the stagger exists only after Init";
}

TEST_F(TimeManagerTest, TeamFormsApplyToEveryMember) {
  Nav::CTimeManager* manager =
      MakeTimed("<Aperiodic Name=\"Search\"><Priority>3</Priority><MaxCall>1</MaxCall></Aperiodic>");
  ASSERT_NE(nullptr, manager);
  Nav::CEntity* a = AddRecordingEntity(m_world, "a");
  Nav::CEntity* b = AddRecordingEntity(m_world, "b");
  Nav::CTeam* team = Nav::CTeam::Create(4, "squad");
  // The members are reached through their own indexes, so the team forms work even though the team
  // itself has none.
  ASSERT_TRUE(team->AddEntity(a));
  ASSERT_TRUE(team->AddEntity(b));
  Frame(*manager);
  EXPECT_EQ(-1, team->GetIndex()) << "no team list in this world";
  EXPECT_TRUE(manager->AccumulateTeamTaskPriority(0, team));
  EXPECT_FLOAT_EQ(3.0f, manager->GetEntityRecord(0)->accumulatedPriority[0]);
  EXPECT_FLOAT_EQ(3.0f, manager->GetEntityRecord(1)->accumulatedPriority[0]);
  WorldTestClock::s_now = 0.001f;
  manager->BeginAperiodicTaskForTeam(0, team);
  EXPECT_FLOAT_EQ(0.001f, manager->GetEntityRecord(1)->startTime[0]);
  // A step for the whole team counts as one call, not one for each member.
  EXPECT_EQ(1, manager->GetTaskCalls(0));
  manager->ResetTeamTaskPriority(0, team);
  EXPECT_EQ(0.0f, manager->GetEntityRecord(0)->accumulatedPriority[0]);
  delete team;
}

TEST_F(TimeManagerTest, DeterministicModeReadsOnlyTruthWordsAndClocksTheEstimates) {
  // A word that is neither true nor false makes the creation fail, and the clock hook is left
  // alone.
  EXPECT_EQ(nullptr, MakeTimed("<DeterministicMode>maybe</DeterministicMode>"));
  EXPECT_NE(&Nav::CTimeManager::GetDeterministicClock, Nav::GetKernelParams().elapsedTime);
  ASSERT_NE(nullptr, MakeTimed("<DeterministicMode>no</DeterministicMode>"));
  EXPECT_NE(&Nav::CTimeManager::GetDeterministicClock, Nav::GetKernelParams().elapsedTime);
  Nav::CTimeManager* manager = MakeTimed(
      "<DeterministicMode>YES</DeterministicMode>"
      "<Aperiodic Name=\"Trace\"><Tpf>1000</Tpf><MaxCall>10</MaxCall></Aperiodic>"
      "<Estimations><Trace>4</Trace></Estimations>");
  ASSERT_NE(nullptr, manager);
  EXPECT_TRUE(manager->IsDeterministic());
  // The mode swaps the clock in the kernel parameters, so everything that reads time through them
  // sees the estimates.
  EXPECT_EQ(&Nav::CTimeManager::GetDeterministicClock, Nav::GetKernelParams().elapsedTime);
  Frame(*manager);
  WorldTestClock::s_now = 50.0f;  // the host's clock no longer counts
  int steps = 0;
  while (manager->CanRunAperiodicTask(0)) {
    manager->BeginAperiodicTask(0);
    // The estimates are what moves the clock here; without this call the loop would run until
    // MaxCall stops it at 10.
    manager->AddEstimatedTime(manager->GetEstimation(manager->FindEstimatedTask("Trace")));
    manager->EndAperiodicTask(0);
    ++steps;
  }
  // The clock reads 0.004, 0.008 and then 0.012, and the last is above 0.01.
  EXPECT_EQ(3, steps) << "0.004 s a step: over the 0.01 s frame after three";
  EXPECT_FLOAT_EQ(0.004f, manager->GetTaskTimeSpent(0) / 3.0f);
  EXPECT_FLOAT_EQ(0.012f, Nav::CTimeManager::GetDeterministicClock());
  Frame(*manager);
  EXPECT_EQ(0.0f, Nav::CTimeManager::GetDeterministicClock()) << "the estimates start again each frame";
}

}  // namespace
