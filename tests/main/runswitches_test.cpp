// The run's switches: the fixed frame clock of VELMAR_FRAME_MS (with fixed
// seeds and the mixer on the frames), the frames a shot lead draws, and bad
// values refused before start-up.
#include "main/runswitches.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "libs/toolbox/timer.h"
#include "main/soundsteps.h"
#include "main/velmarengine.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/support/tempdir.h"

namespace {

TEST(RunSwitchesTest, FrameTimesFromOneToAThousandMillisecondsAreTaken) {
  struct Case {
    const char* text;
    bool taken;
    uint32_t milliseconds;
  };
  const Case cases[] = {
      {"1", true, 1},       {"17", true, 17},     {"1000", true, 1000}, {"0017", true, 17}, {"0", false, 0},
      {"1001", false, 0},   {"-5", false, 0},     {"17ms", false, 0},   {" 17", false, 0},  {"1.5", false, 0},
      {"", false, 0},       {"99999999999", false, 0}, {"+3", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t milliseconds = 12345;
    EXPECT_EQ(ParseFrameMilliseconds(c.text, &milliseconds), c.taken) << c.text;
    EXPECT_EQ(milliseconds, c.taken ? c.milliseconds : 12345u) << c.text;
  }
  EXPECT_FALSE(ParseFrameMilliseconds(nullptr, nullptr));
}

TEST(RunSwitchesTest, AShotLeadIsAWholeNumberOfFramesUpToAHundredThousand) {
  struct Case {
    const char* text;
    bool taken;
    uint32_t lead;
  };
  const Case cases[] = {{"0", true, 0},     {"30", true, 30},    {"100000", true, 100000}, {"100001", false, 0},
                        {"-1", false, 0},   {"30 ", false, 0},   {"", false, 0},           {"4294967326", false, 0},
                        {"x", false, 0}};
  for (const Case& c : cases) {
    uint32_t lead = 777;
    EXPECT_EQ(ParseShotLead(c.text, &lead), c.taken) << c.text;
    EXPECT_EQ(lead, c.taken ? c.lead : 777u) << c.text;
  }
}

// A frame is drawn when a numbered shot comes at it or within the lead
// after it, or when a bare shot waits for the last frame.
TEST(RunSwitchesTest, AShotLeadDrawsTheFramesUpToEachShotAndEveryFrameForABareShot) {
  const std::vector<ScreenshotRequest> numbered = {{"a.bmp", 40}, {"b.bmp", 100}, {"c.bmp", 3}};
  struct Case {
    uint32_t lead, frame;
    bool drawn;
  };
  const Case cases[] = {{10, 30, true},  {10, 29, false}, {10, 40, true},  {10, 41, false}, {10, 89, false},
                        {10, 90, true},  {10, 100, true}, {10, 101, false}, {10, 1, true},  {0, 40, true},
                        {0, 39, false},  {0, 3, true},    {0, 2, false},   {200, 1, true},  {200, 101, false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.drawn, ShotLeadDrawsFrame(numbered, c.lead, c.frame)) << "lead " << c.lead << ", frame " << c.frame;
  EXPECT_FALSE(ShotLeadDrawsFrame({}, 30, 1)) << "no shots: nothing read";
  const std::vector<ScreenshotRequest> bare = {{"a.bmp", 40}, {"last.bmp", 0}};
  for (uint32_t frame : {1u, 41u, 5000u}) EXPECT_TRUE(ShotLeadDrawsFrame(bare, 0, frame)) << frame;
}

// Every reading within a frame gives the same time, and each frame moves it
// by the frame time, however long the frame took.
TEST(RunSwitchesTest, TheFixedFrameClockAdvancesByTheFrameTimeEachFrame) {
  setenv("VELMAR_FRAME_MS", "17", 1);
  ASSERT_TRUE(ApplyRunSwitches());
  unsetenv("VELMAR_FRAME_MS");
  // The generators seeded from the clock take the fixed seed, and the mixer
  // waits for the frames to pump it.
  EXPECT_EQ(ReadRandomSeed(), kFixedRandomSeed);
  XAudio2Engine* mixer = nullptr;
  ASSERT_EQ(XAudio2Create(&mixer, 0, 0), kXAudio2Ok);
  EXPECT_EQ(mixer->GetOutput(), kXAudio2OutputManual);
  mixer->Release();
  {
    VelmarEngineClass engine;
    EXPECT_EQ(ReadSceneClockMs(), 0u);
    for (int frame = 1; frame <= 3; ++frame) {
      engine.RunFrame();
      EXPECT_EQ(ReadSceneClockMs(), 17u * frame);
      EXPECT_EQ(ReadSceneClockMs(), 17u * frame);
    }
  }
  SetSceneClocks(nullptr, nullptr, 0);
  SetFixedRandomSeeds(false);
  SetMixerOnFrameClock(false);
}

// Each shot's folder is looked at before start-up; the first that cannot
// take the file is named with the shot.
TEST(RunSwitchesTest, EveryScreenshotFolderMustExistAndTakeFiles) {
  ScopedTempDir dir;
  const std::string root = dir.Path();
  FILE* file = std::fopen((root + "/plain.txt").c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fclose(file);
  struct Case {
    std::vector<std::string> paths;
    std::string error;  // empty: taken
  };
  const Case cases[] = {
      {{root + "/a.bmp"}, ""},
      {{"a.bmp"}, ""},
      {{root + "/a.bmp", root + "/b.bmp"}, ""},
      {{root + "/missing/a.bmp"}, "the folder " + root + "/missing of the screenshot " + root + "/missing/a.bmp does not exist"},
      {{root + "/a.bmp", root + "/missing/deeper/b.bmp"},
       "the folder " + root + "/missing/deeper of the screenshot " + root + "/missing/deeper/b.bmp does not exist"},
      {{root + "/plain.txt/a.bmp"}, "the folder " + root + "/plain.txt of the screenshot " + root + "/plain.txt/a.bmp is not a folder"},
      {{root + "/plain.txt/sub/a.bmp"},
       "the folder " + root + "/plain.txt/sub of the screenshot " + root + "/plain.txt/sub/a.bmp cannot be reached (Not a directory)"},
  };
  for (const Case& c : cases) {
    std::vector<ScreenshotRequest> shots;
    for (const std::string& path : c.paths) shots.push_back({path, 0});
    std::string error;
    EXPECT_EQ(c.error.empty(), CheckScreenshotFolders(shots, &error)) << c.paths.back();
    EXPECT_EQ(c.error, error);
  }
}

// As a record file that cannot be made: the run does not start.
TEST(RunSwitchesDeathTest, AScreenshotFolderThatDoesNotExistEndsTheRunBeforeStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("VELMAR_SCREENSHOT", "/nonexistent/dir/x.bmp@2", 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "^VELMAR_SCREENSHOT=\"/nonexistent/dir/x.bmp@2\": the folder /nonexistent/dir of the screenshot "
              "/nonexistent/dir/x.bmp does not exist\n$");
  unsetenv("VELMAR_SCREENSHOT");
}

TEST(RunSwitchesDeathTest, ABadFrameTimeEndsTheRunBeforeStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("VELMAR_FRAME_MS", "0", 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "^VELMAR_FRAME_MS=\"0\" is not a frame time in milliseconds from 1 to 1000\n$");
  setenv("VELMAR_FRAME_MS", "fast", 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "^VELMAR_FRAME_MS=\"fast\" is not a frame time in milliseconds from 1 to 1000\n$");
  unsetenv("VELMAR_FRAME_MS");
}

TEST(RunSwitchesDeathTest, ABadShotLeadEndsTheRunBeforeStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("VELMAR_SHOT_LEAD", "some", 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "^VELMAR_SHOT_LEAD=\"some\" is not a number of frames from 0 to 100000\n$");
  unsetenv("VELMAR_SHOT_LEAD");
}

}  // namespace
