/*
 * Drives FrameProfiler from a fake counter, so that a window closes exactly when a test wants it
 * to. AddTime adds ticks to a numbered counter and RollOver ends the frame; once five seconds have
 * passed, the frames of the window are reduced to a row of averages and maximums, which the
 * getters read. The row index tells whether a row was kept, until it reaches its upper limit.
 * Further tests cover remainders derived from other counters, the lookup of script types by name
 * and the process-wide instance.
 */
#include "libs/toolbox/frameprofiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/toolbox/timer.h"
#include "tests/support/logcapture.h"

namespace {

// The clock is a global because the profiler takes a plain function without arguments. Tests move
// it by hand, so no test waits for real time.
int64_t g_now = 0;
int64_t FakeCounter() { return g_now; }

// Multiplying before dividing keeps the fraction of a tick-per-millisecond rate: at 2500 ticks a
// second Ms(1) is 2, yet Ms(1000) is the full 2500.
int64_t Ms(int64_t ms) { return GetPerformanceFrequency() * ms / 1000; }
// An hour after the counter's zero, so that a window timed from 0 closes at once.
int64_t Start() { return Ms(3600 * 1000) + 12345; }

class FrameProfilerTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_now = Start();
    // The clock has to be set first, since the first window is timed from the moment the profiler
    // is created.
    m_profiler.reset(new FrameProfiler(&FakeCounter));
  }
  // Advances the clock to the end of the current window and rolls a frame
  // over, which closes the window.
  void CloseWindowWith(int counter, uint64_t ticks) {
    // A full window length from now reaches the end of the current window whenever it began. The
    // time must be added before RollOver, or it would count for the next frame.
    g_now += Ms(FrameProfiler::kWindowMs);
    m_profiler->AddTime(counter, ticks);
    m_profiler->RollOver();
  }
  std::unique_ptr<FrameProfiler> m_profiler;
};

TEST_F(FrameProfilerTest, WindowGivesAverageAndMaximumOfItsFrames) {
  ASSERT_TRUE(m_profiler->AddTime(3, Ms(10)));
  m_profiler->RollOver();
  EXPECT_EQ(0u, m_profiler->GetAverage(3));  // no completed row yet
  EXPECT_EQ(0u, m_profiler->GetMaximum(3));
  EXPECT_EQ(1u, m_profiler->GetFramesInWindow());

  g_now += Ms(FrameProfiler::kWindowMs);
  m_profiler->AddTime(3, Ms(5));
  m_profiler->AddTime(3, Ms(15));  // times add up within a frame
  m_profiler->RollOver();

  EXPECT_EQ(1, m_profiler->GetRowIndex());
  EXPECT_EQ(0u, m_profiler->GetFramesInWindow());
  // The two frames hold 10 ms and 5 + 15 = 20 ms, so the average is 30 / 2 = 15 ms and the maximum
  // is 20 ms.
  EXPECT_EQ(static_cast<uint64_t>(Ms(15)), m_profiler->GetAverage(3));
  EXPECT_EQ(static_cast<uint64_t>(Ms(20)), m_profiler->GetMaximum(3));
  EXPECT_EQ(0u, m_profiler->GetAverage(2));

  // The next frame starts from zero: a frame without time is a 0 sample in
  // the new window, and the completed row keeps its values.
  m_profiler->RollOver();
  CloseWindowWith(3, Ms(4));
  EXPECT_EQ(2, m_profiler->GetRowIndex());
  // Frames of 0 and 4 ms average to 2 ms. Had the empty frame been skipped, the average would be
  // 4.
  EXPECT_EQ(static_cast<uint64_t>(Ms(2)), m_profiler->GetAverage(3));
  EXPECT_EQ(static_cast<uint64_t>(Ms(4)), m_profiler->GetMaximum(3));
}

TEST_F(FrameProfilerTest, WindowClosesAfterFiveSeconds) {
  struct Case {
    int64_t elapsed;
    bool closes;
  };
  const Case cases[] = {{0, false}, {Ms(4999), false}, {Ms(5000) - 1, false}, {Ms(5000), true}, {Ms(60000), true}};
  for (const Case& c : cases) {
    // Called again by hand to give each case a new profiler whose window begins at Start();
    // otherwise samples and the row index would carry over from the previous case.
    SetUp();
    g_now = Start() + c.elapsed;
    m_profiler->AddTime(0, 7);
    m_profiler->RollOver();
    EXPECT_EQ(c.closes ? 1 : 0, m_profiler->GetRowIndex()) << c.elapsed;
    // The only frame holds 7 ticks, which is then also the average. An open window reads as 0.
    EXPECT_EQ(c.closes ? 7u : 0u, m_profiler->GetAverage(0)) << c.elapsed;
  }
}

TEST_F(FrameProfilerTest, WindowsAreTimedFromWhereThePreviousOneClosed) {
  CloseWindowWith(0, 1);
  // One tick short of five seconds after the first window closed. Timed from the start of the
  // first window, almost ten seconds would have passed and this frame would wrongly close the
  // second one.
  g_now += Ms(5000) - 1;
  m_profiler->AddTime(0, 1);
  m_profiler->RollOver();
  EXPECT_EQ(1, m_profiler->GetRowIndex());
  g_now += 1;
  m_profiler->AddTime(0, 1);
  m_profiler->RollOver();
  EXPECT_EQ(2, m_profiler->GetRowIndex());
}

TEST_F(FrameProfilerTest, WindowWithoutTimeKeepsTheRow) {
  CloseWindowWith(3, 0);
  EXPECT_EQ(0, m_profiler->GetRowIndex());

  // Samples 1 and 0 average to 0 in integer ticks, so the row is not kept;
  // its maximum of 1 must not leak into the next window.
  m_profiler->AddTime(3, 1);
  m_profiler->RollOver();
  CloseWindowWith(3, 0);
  EXPECT_EQ(0, m_profiler->GetRowIndex());

  CloseWindowWith(10, 50);
  EXPECT_EQ(1, m_profiler->GetRowIndex());
  EXPECT_EQ(50u, m_profiler->GetMaximum(10));
  EXPECT_EQ(0u, m_profiler->GetMaximum(3));
}

TEST_F(FrameProfilerTest, CompletedRowDerivesRemainders) {
  struct Value {
    int counter;
    uint64_t ticks;
  };
  // All samples go into a single frame, so before any remainder is derived each average equals its
  // sample.
  std::vector<Value> values = {{0, 1000}, {1, 300}, {2, 200}, {3, 100}, {4, 999}, {5, 100}, {6, 50},
                               {8, 80},   {9, 60},  {10, 20}, {11, 10}, {31, 150}, {48, 10}, {52, 3}, {53, 4}};
  for (int c = 13; c <= 19; ++c) values.push_back({c, 10});
  for (int c = 35; c <= 45; ++c) values.push_back({c, 5});
  for (int c = 47; c <= 51; ++c) {
    // Counter 48 already has its 10 ticks in the list above; a second entry would add up to 20.
    if (c != 48) values.push_back({c, 10});
  }
  for (const Value& v : values) m_profiler->AddTime(v.counter, v.ticks);
  // Zero ticks change no counter. The call only moves the clock and ends the one frame.
  CloseWindowWith(0, 0);
  ASSERT_EQ(1, m_profiler->GetRowIndex());

  const Value expected[] = {
      {4, 400},   // 1000 - 300 - 200 - 100 (the sample of 999 is replaced)
      {7, 150},   // 300 - 100 - 50
      {20, 30},   // 100 - 7 * 10
      {12, 30},   // 200 - (80 + 60 + 20 + 10)
      {46, 5},    // 60 - 11 * 5
      {54, 30},   // 80 - (10 + 10 + 10 + 10 + 10), with counter 48 before its own remainder
      {48, 3},    // 10 - 3 - 4
      {34, 0},    // 100 - 150 stays 0 instead of wrapping around
      {0, 1000},  // parents keep their values
      {8, 80},
  };
  for (const Value& e : expected) EXPECT_EQ(e.ticks, m_profiler->GetAverage(e.counter)) << e.counter;
  // Maximums are not derived.
  EXPECT_EQ(999u, m_profiler->GetMaximum(4));
}

TEST_F(FrameProfilerTest, HistoryIndexStopsAt299AndKeepsTheLatestRow) {
  // Falling values: a row that kept the maximum of an earlier window, or a
  // lookup of a stale row, shows a larger number than the latest window's.
  const int kWindows = 305;
  for (int window = 1; window <= kWindows; ++window) {
    CloseWindowWith(3, static_cast<uint64_t>(1000 - window));
    // The index grows by one per window up to 299 and then stays there, so for windows 299 to 305
    // only the values show that a newer row has been stored.
    ASSERT_EQ(window < 299 ? window : 299, m_profiler->GetRowIndex()) << window;
    ASSERT_EQ(static_cast<uint64_t>(1000 - window), m_profiler->GetAverage(3)) << window;
    ASSERT_EQ(static_cast<uint64_t>(1000 - window), m_profiler->GetMaximum(3)) << window;
  }
}

TEST_F(FrameProfilerTest, CounterOutsideTheRowIsRefused) {
  // 64 is the last valid counter; 65 below is the first one refused.
  CloseWindowWith(64, 9);
  EXPECT_EQ(9u, m_profiler->GetAverage(64));
  for (int counter : {-1, 65, 1000}) {
    LogCapture capture;
    EXPECT_FALSE(m_profiler->AddTime(counter, 1)) << counter;
    EXPECT_EQ(0u, m_profiler->GetAverage(counter)) << counter;
    EXPECT_EQ(0u, m_profiler->GetMaximum(counter)) << counter;
    // A new capture for each counter: the refused AddTime and the two getters log three lines
    // between them.
    EXPECT_EQ(3u, capture.Lines().size()) << counter;
  }
}

std::vector<std::string> g_askedNames;
// Three bytes lend three distinct non-null addresses to pass off as script types. The test only
// compares the pointers and never reads through them.
const char g_typeStorage[3] = {};
const ScriptType* FakeFinder(const char* name) {
  g_askedNames.push_back(name);
  const std::string text(name);
  if (text == "CharacterRoot") return reinterpret_cast<const ScriptType*>(&g_typeStorage[0]);
  if (text == "Enemy") return reinterpret_cast<const ScriptType*>(&g_typeStorage[1]);
  if (text == "CharacterLodCtrl") return reinterpret_cast<const ScriptType*>(&g_typeStorage[2]);
  return nullptr;
}

TEST_F(FrameProfilerTest, ScriptTypesAreLookedUpByNameInOrder) {
  g_askedNames.clear();
  ASSERT_TRUE(m_profiler->LookUpScriptTypes(&FakeFinder));
  const std::vector<std::string> names = {"CharacterRoot", "ScriptUpdateCtrl",   "DynamicObjectsEffectCtrl",
                                          "Enemy",         "StreamblockTrigger", "Perception",
                                          "SoundCtrl",     "CombatOrchestrator", "EffectCtrl",
                                          "CharacterLodCtrl"};
  // A name's position is its slot, and a name that is not found leaves null there without ending
  // the search: all ten names are asked for although only slots 0, 3 and 9 are filled.
  EXPECT_EQ(names, g_askedNames);
  for (int slot = 0; slot < FrameProfiler::kScriptTypeCount; ++slot) {
    const ScriptType* expected = slot == 0   ? reinterpret_cast<const ScriptType*>(&g_typeStorage[0])
                                 : slot == 3 ? reinterpret_cast<const ScriptType*>(&g_typeStorage[1])
                                 : slot == 9 ? reinterpret_cast<const ScriptType*>(&g_typeStorage[2])
                                             : nullptr;
    EXPECT_EQ(expected, m_profiler->GetScriptType(slot)) << slot;
  }
  EXPECT_EQ(nullptr, m_profiler->GetScriptType(-1));
  EXPECT_EQ(nullptr, m_profiler->GetScriptType(10));

  LogCapture capture;
  // A null finder is refused with one log line, and the types found earlier stay in place.
  EXPECT_FALSE(m_profiler->LookUpScriptTypes(nullptr));
  EXPECT_EQ(1u, capture.Lines().size());
  EXPECT_EQ(reinterpret_cast<const ScriptType*>(&g_typeStorage[0]), m_profiler->GetScriptType(0));
}

TEST(FrameProfilerCreate, CreatesOneProcessWideProfiler) {
  g_now = Start();
  // Holds only if nothing earlier in the process left an instance behind, which is also why the
  // test ends with DestroyInstance.
  EXPECT_EQ(nullptr, FrameProfiler::GetInstance());
  FrameProfiler* profiler = FrameProfiler::Create(&FakeCounter);
  ASSERT_NE(nullptr, profiler);
  EXPECT_EQ(profiler, FrameProfiler::GetInstance());
  EXPECT_EQ(profiler, FrameProfiler::Create(&FakeCounter));
  EXPECT_EQ(0, profiler->GetRowIndex());
  for (int slot = 0; slot < FrameProfiler::kScriptTypeCount; ++slot) EXPECT_EQ(nullptr, profiler->GetScriptType(slot));
  // The first window runs from creation, not from counter 0.
  profiler->AddTime(1, 5);
  profiler->RollOver();
  EXPECT_EQ(0, profiler->GetRowIndex());
  g_now += Ms(5000);
  profiler->RollOver();
  EXPECT_EQ(1, profiler->GetRowIndex());
  EXPECT_EQ(2u, profiler->GetAverage(1));  // (5 + 0) / 2
  FrameProfiler::DestroyInstance();
  EXPECT_EQ(nullptr, FrameProfiler::GetInstance());
}

}  // namespace
