// The scene's frame: the clock, play modes, the updaters around the physics
// results, the handler messages and the script update, StartPlay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenenode.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/logcapture.h"

namespace {

typedef std::vector<std::string> Lines;

class SceneFrameTest : public SceneRootFixture {};

// Inputs are milliseconds and the result is seconds, so 1016 - 1000 = 16 gives 0.016. The last row
// crosses the 32-bit limit: 0x100000010 - 0xFFFFFFF0 = 0x20, which is 32 ms.
TEST(FrameClockTest, RealDeltaIsClampedBetweenZeroAndOneTenth) {
  struct Case {
    uint64_t last, now;
    float expected;
  } const cases[] = {
      {1000, 1016, 0.016f},
      {1000, 1100, 0.1f},
      {1000, 1250, 0.1f},   // a hitch counts as 0.1 s
      {1000, 1000, 0.0f},
      {1000, 990, 0.0f},    // a clock that went back gives no time, not a huge one
      {0xFFFFFFF0ull, 0x100000010ull, 0.032f},  // past 32 bits the difference stays right
  };
  // The rows hold the earlier time first, while ComputeRealDelta takes the current time first.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ComputeRealDelta(c.now, c.last), c.expected) << c.last << " " << c.now;
}

TEST_F(SceneFrameTest, HitchAdvancesRealTimeByOneTenth) {
  // 250 ms exceeds the limit and counts as 0.1 s. The next tick of 20 ms adds its full 0.02 s, so
  // the total is 0.12 and the lost 150 ms are not made up later.
  TickAfter(250);
  EXPECT_FLOAT_EQ(GetFrameClock().realDelta, 0.1f);
  EXPECT_FLOAT_EQ(GetFrameClock().realTime, 0.1f);
  TickAfter(20);
  EXPECT_FLOAT_EQ(GetFrameClock().realTime, 0.12f);
}

TEST_F(SceneFrameTest, ScaledTimeIsRealTimesBothMultipliers) {
  // The factor is the product of both multipliers: 2 * 3 = 6 turns a 20 ms tick into 0.12 s of
  // scaled time, and a zero in either stops it.
  struct Case {
    float time, editor, expectedFactor;
  } const cases[] = {{0.5f, 2.0f, 1.0f}, {2.0f, 3.0f, 6.0f}, {0.25f, 1.0f, 0.25f}, {0.0f, 1.0f, 0.0f}};
  m_scene->StartPlay();
  for (const Case& c : cases) {
    m_scene->SetTimeMultiplier(c.time);
    m_scene->SetEditorTimeMultiplier(c.editor);
    // The scene keeps running from row to row, so scaledTime accumulates and each row checks its
    // own increase. The tolerance covers the rounding of that subtraction.
    const float before = GetFrameClock().scaledTime;
    TickAfter(20);
    EXPECT_FLOAT_EQ(GetFrameClock().scaledDelta, 0.02f * c.expectedFactor);
    EXPECT_NEAR(GetFrameClock().scaledTime - before, 0.02f * c.expectedFactor, 1e-6f);
  }
}

TEST_F(SceneFrameTest, PauseStopsScaledTimeScriptsAndOrdinaryUpdaters) {
  MakeWatcher("w");
  // The first flag puts the updater after the physics results, the second lets it run while the
  // scene is paused or stopped. The two nodes here differ only in the second.
  MakeUpdater("plain", true, false);
  MakeUpdater("stopped", true, true);
  m_scene->StartPlay();
  TickAfter(20);
  EXPECT_EQ(Entries("w:task").size(), 1u);
  m_scene->SetPauseMode(true);
  EXPECT_EQ(m_scene->GetPlayMode(), PLAYMODE_PAUSED);
  // Drops the entries of the playing frame, so the checks below speak of the paused frame alone.
  ClearJournal();
  const float scaledBefore = GetFrameClock().scaledTime;
  TickAfter(20);
  EXPECT_FLOAT_EQ(GetFrameClock().scaledDelta, 0.0f);
  EXPECT_FLOAT_EQ(GetFrameClock().scaledTime, scaledBefore);
  EXPECT_FLOAT_EQ(GetFrameClock().realDelta, 0.02f);
  EXPECT_TRUE(Entries("w:").empty());
  EXPECT_EQ(Entries("plain:"), Lines());
  EXPECT_EQ(Entries("stopped:"), Lines{"stopped:update"});
  // Leaving pause is enough to resume: scripts and the plain updater run on the next tick without
  // another StartPlay.
  m_scene->SetPauseMode(false);
  ClearJournal();
  TickAfter(20);
  EXPECT_EQ(Entries("w:task").size(), 1u);
  EXPECT_EQ(Entries("plain:"), Lines{"plain:update"});
}

// Compares the whole journal, so an added, missing or moved step fails the test. A deliberate
// change to the frame's order has to be made in the expected list too.
TEST_F(SceneFrameTest, OneFrameRunsInOrder) {
  Node* engine = MakeWatcher("engine");
  Node* script = MakeWatcher("script");
  m_scene->SetEngineUpdateHandler(engine);
  m_scene->SetScriptUpdateHandler(script);
  MakeUpdater("before", false, false);
  MakeUpdater("after", true, false);
  m_scene->StartPlay();
  // StartPlay writes its own entries, such as the start messages, which are not part of the frame.
  ClearJournal();
  TickAfter(16);
  // The engine handler's two messages enclose both updater passes and the physics results; the
  // script handler's enclose the script tasks. Both handlers are watchers themselves, so their own
  // tasks appear there as well.
  const Lines expected = {
      "input:Prepare",          "engine:preEngineUpdate", "particles:Cameras",        "before:update",
      "assets:Models",          "assets:Sheets",          "physics:TakeAllResults",   "after:update",
      "engine:postEngineUpdate", "particles:Queue",       "script:preScriptUpdate",   "engine:task",
      "script:task",            "script:postScriptUpdate", "particles:Wait",
  };
  EXPECT_EQ(m_journal, expected);
}

// Updaters run in the order they joined the update set, whatever their
// addresses: a run on a fixed frame clock updates them alike every time.
TEST_F(SceneFrameTest, UpdatersRunInTheOrderTheyJoined) {
  // Indexes divisible by 3 go to the pass after the physics results, the other 16 to the one
  // before, so joining order is checked within each pass and not across them.
  Lines expected;
  std::vector<Node*> made;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "u" + std::to_string(i);
    made.push_back(MakeUpdater(name.c_str(), i % 3 == 0, false));
  }
  // Leaving and joining again puts a node last.
  m_scene->UnregisterNode(made[5]);
  m_scene->RegisterNode(made[5]);
  for (int i = 0; i < 24; ++i)
    if (i % 3 != 0 && i != 5) expected.push_back("u" + std::to_string(i) + ":update");
  // Rejoining does not change the pass: 5 % 3 is 2, so u5 follows u23, the last of the first pass,
  // and still comes before u0.
  expected.push_back("u5:update");
  for (int i = 0; i < 24; i += 3) expected.push_back("u" + std::to_string(i) + ":update");
  m_scene->StartPlay();
  ClearJournal();
  TickAfter(16);
  // The journal also holds entries of the input, asset, physics and particle steps; the filter
  // keeps just the updates of the u nodes.
  Lines updates;
  for (const std::string& line : m_journal)
    if (line[0] == 'u' && line.find(":update") != std::string::npos) updates.push_back(line);
  EXPECT_EQ(updates, expected);
}

TEST_F(SceneFrameTest, HandlerMustBeANode) {
  Node* node = MakeWatcher("handler");
  m_scene->SetScriptUpdateHandler(node);
  EXPECT_EQ(m_scene->GetScriptUpdateHandler(), node);
  // A plain entity is no node. Setting it clears the earlier handler instead of leaving that one
  // in place.
  m_scene->SetScriptUpdateHandler(m_kit->CreateNativeEntity("Entity"));
  EXPECT_EQ(m_scene->GetScriptUpdateHandler(), nullptr);
}

// The second StartPlay comes while the scene is already playing and must send nothing more. "b"
// sits below "folder" to show that the messages reach nested nodes too.
TEST_F(SceneFrameTest, StartPlaySendsStartOnceToEveryEntity) {
  MakeWatcher("a");
  Node* folder = MakeUpdater("folder", true, false);
  MakeWatcher("b", folder);
  m_scene->StartPlay();
  m_scene->StartPlay();
  EXPECT_EQ(Entries("a:start"), Lines{"a:start"});
  EXPECT_EQ(Entries("b:start"), Lines{"b:start"});
  EXPECT_EQ(Entries("folder:OnScenePlay"), Lines{"folder:OnScenePlay"});
  EXPECT_EQ(m_scene->GetPlayMode(), PLAYMODE_PLAYING);
}

TEST_F(SceneFrameTest, StartPlayResetsClocksAndCounters) {
  // The clock and the render counter are first moved off zero, as otherwise the checks after
  // StartPlay would pass without any reset.
  TickAfter(50);
  m_scene->Render();
  EXPECT_GT(GetFrameClock().realTime, 0.0f);
  EXPECT_EQ(GetFrameClock().renderFrameCount, 1u);
  m_scene->StartPlay();
  EXPECT_FLOAT_EQ(GetFrameClock().realTime, 0.0f);
  EXPECT_FLOAT_EQ(GetFrameClock().scaledTime, 0.0f);
  EXPECT_EQ(GetFrameClock().renderFrameCount, 0u);
  EXPECT_FLOAT_EQ(m_scene->GetRewindResumeTime(), -1.0f);
}

TEST_F(SceneFrameTest, StoppedSceneSendsStopmodeUpdateAndDefersUpdateStart) {
  MakeWatcher("w");
  FrameTestNode* plain = MakeUpdater("plain", true, false);
  MakeUpdater("stopped", true, true);
  EXPECT_EQ(Entries("plain:OnUpdateStart"), Lines());
  EXPECT_EQ(Entries("stopped:OnUpdateStart"), Lines{"stopped:OnUpdateStart"});
  // The plain updater joins the set at once even though the scene is stopped; what waits for
  // StartPlay is its OnUpdateStart message.
  EXPECT_TRUE(m_scene->IsInUpdateSet(plain));
  ClearJournal();
  TickAfter(20);
  TickAfter(20);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Entries("w:"), (Lines{"w:StopmodeUpdate", "w:StopmodeUpdate"}));
  EXPECT_EQ(Entries("stopped:update").size(), 2u);
  EXPECT_EQ(Entries("plain:"), Lines());
  m_scene->StartPlay();
  EXPECT_EQ(Entries("plain:OnUpdateStart"), Lines{"plain:OnUpdateStart"});
}

TEST_F(SceneFrameTest, RealTimeNodeSeesRealDeltaAndScriptsGetScaledBack) {
  FrameTestNode* scaled = MakeUpdater("scaled", false, false);
  // This node runs in the later pass, after "scaled". If its real delta were left in the clock,
  // currentDelta would end at 0.04 instead of 40 ms * 0.5 = 0.02.
  FrameTestNode* real = MakeUpdater("real", true, false);
  real->SetUseRealtime(true);
  m_scene->StartPlay();
  m_scene->SetTimeMultiplier(0.5f);
  TickAfter(40);
  ASSERT_EQ(scaled->m_deltas.size(), 1u);
  ASSERT_EQ(real->m_deltas.size(), 1u);
  EXPECT_FLOAT_EQ(scaled->m_deltas[0], 0.02f);
  EXPECT_FLOAT_EQ(real->m_deltas[0], 0.04f);
  EXPECT_FLOAT_EQ(GetFrameClock().currentDelta, 0.02f);
}

TEST_F(SceneFrameTest, InitModeRunsOnlyScripts) {
  // Game time stands still in init mode: a task on the real clock runs.
  MakeWatcher("w")->SetUseRealtime(true);
  // Even an updater that runs in a stopped scene must stay silent here.
  MakeUpdater("u", true, true);
  m_scene->StartPlay();
  m_scene->SetInitMode(true);
  ClearJournal();
  TickAfter(20);
  // The single entry also shows that the input, asset, physics and particle steps are skipped.
  EXPECT_EQ(m_journal, Lines{"w:task"});
}

TEST_F(SceneFrameTest, MovieTakesPhysicsResultsInsteadOfUpdaters) {
  MakeWatcher("w");
  MakeUpdater("u", true, true);
  m_scene->StartPlay();
  m_movie->m_active = true;
  // Annotations start switched on so that there is a state to restore: they go off just before the
  // script task and come back on after it.
  m_input->m_annotations = true;
  ClearJournal();
  TickAfter(20);
  // The physics results are still taken, but "u" has no entry although its flags let it run in any
  // play mode.
  const Lines expected = {"movie:CheckEnd",  "input:Prepare",         "physics:TakeAllResults", "particles:Queue",
                          "input:Annotations off", "w:task", "input:Annotations on", "particles:Wait"};
  EXPECT_EQ(m_journal, expected);
}

TEST_F(SceneFrameTest, PauseWhileStoppedIsRefused) {
  // The capture has to exist before the call whose warning it collects.
  LogCapture log;
  m_scene->SetPauseMode(true);
  EXPECT_EQ(m_scene->GetPlayMode(), PLAYMODE_STOPPED);
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "SceneNodeSetPauseMode");
  EXPECT_EQ(log.Warnings()[0].text, "It is not allowed to PAUSE the engine while in STOP mode.");
}

TEST_F(SceneFrameTest, UpdaterDisabledDuringThePassIsSkipped) {
  FrameTestNode* first = MakeUpdater("first", true, false);
  FrameTestNode* second = MakeUpdater("second", true, false);
  m_scene->StartPlay();
  // This tick is there to learn the order, which the test reads from the journal instead of
  // assuming it.
  TickAfter(20);
  // The set's order decides which runs first; that one disables the other.
  std::vector<std::string> order;
  for (const std::string& entry : m_journal)
    if (entry == "first:update" || entry == "second:update") order.push_back(entry);
  ASSERT_EQ(order.size(), 2u);
  FrameTestNode* runsFirst = order[0] == "first:update" ? first : second;
  FrameTestNode* runsSecond = runsFirst == first ? second : first;
  // The disabling happens inside the first node's update, while the pass is still under way, so
  // the second must be dropped in that same frame and not from the next one on.
  runsFirst->m_disableOnUpdate = runsSecond;
  ClearJournal();
  TickAfter(20);
  EXPECT_FALSE(m_scene->IsInUpdateSet(runsSecond));
  EXPECT_EQ(Entries(std::string(runsSecond->GetName()) + ":update"), Lines());
}

}  // namespace
