// The engine run on the repository's sample data, as the run command starts
// it, with a scene clock that advances 17 ms a frame and a movie clock of its
// own (the intro movie plays before the course moves): the falling box passes
// once through the course's trigger and comes to rest on the ground (the terrain rises just above the floor slab there), the
// course's walker walks into the wall and stops there, the text slot logs
// the sample text resource's first text, the two model nodes log the
// pivot and mesh counts of their model resources, the renderer logs the
// last frame's lights and lists, the physics logs the flag hanging from
// its pole by its lowest vertex, the dropped ragdoll by its height and the
// gate hinge by the height of the post it holds, and
// the particle manager the sample system's live particles per type: the
// fountain, the sparks its floor hits raise, the bouncer and the dust off the
// ground all had particles, and the motes field holds some at the end; the
// mock-up walls log their mesh slots; in the AI level behind the camera the
// Goto character walks through the door to its goal and the follower keeps
// up with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/scenegraph/frameclock.h"
#include "main/velmarengine.h"
#include "platform/bink/bink.h"
#include "tests/support/logcapture.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/testdata.h"

namespace {

LogCapture* g_capture = nullptr;

uint64_t SeventeenMsFrames() {
  static uint64_t now = 0;
  return now += 17;
}

// The movie's clock moves 1 ms at each reading: the wait before a frame is
// shown ends after a fixed number of readings, however long the decode
// thread takes, and no frame is ever late, so the movie ends on the same
// frame every run and the course's physics start there.
uint64_t OneMsAReadingMovieClock() {
  static uint64_t nowUs = 0;
  return nowUs += 1000;
}

void UseSampleRunClocks() {
  SetSceneClocks(SeventeenMsFrames, nullptr, 0);
  BinkSetClockForTests(OneMsAReadingMovieClock);
}

int CountLines(const std::string& line) {
  int count = 0;
  for (const std::string& formed : g_capture->Lines()) count += formed == line ? 1 : 0;
  return count;
}

std::string LastLineAfter(const std::string& prefix) {
  std::string found = "none";
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) == 0) found = formed.substr(prefix.size());
  }
  if (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

// Every line after the prefix, in order, joined by "; ".
std::string LinesAfter(const std::string& prefix) {
  std::string joined;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = formed.substr(prefix.size());
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    joined += (joined.empty() ? "" : "; ") + rest;
  }
  return joined.empty() ? "none" : joined;
}

// The last position the sample AI script logged for the character (x and
// z), false when it logged none.
bool LastAIPosition(const char* name, float* x, float* z) {
  const std::string line = LastLineAfter(std::string("[Sample] AI ") + name + ": position (");
  float y = 0.0f;
  return std::sscanf(line.c_str(), "%f, %f, %f", x, &y, z) == 3;
}

// How far the Goto character ended from its goal and the follower from it
// (flat distances), or "none".
std::string AIDistances() {
  float gx = 0, gz = 0, fx = 0, fz = 0;
  if (!LastAIPosition("ai goto", &gx, &gz) || !LastAIPosition("ai follower", &fx, &fz)) return "none";
  char text[96];
  std::snprintf(text, sizeof(text), "goto %.3f from its goal, follower %.3f from it",
                std::hypot(gx - kSampleAIGotoPos[0], gz - kSampleAIGotoPos[1]), std::hypot(fx - gx, fz - gz));
  return text;
}

// What the sample's game objects logged, in order, joined by "; ".
std::string GameObjectLines() {
  const char* const kinds[] = {"Character definition ", "Special definition: ", "Combo sizes: ",
                               "Game mode selector ", "Script update buckets: ", "Character root ",
                               "Character logic "};
  std::string joined;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, 9, "[Sample] ") != 0) continue;
    std::string rest = formed.substr(9);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    for (const char* kind : kinds) {
      if (rest.compare(0, std::string(kind).size(), kind) == 0) joined += (joined.empty() ? "" : "; ") + rest;
    }
  }
  return joined.empty() ? "none" : joined;
}

// The counts the run's checks read, formed on the engine's way out.
std::string Summary() {
  char text[4096];
  std::snprintf(text, sizeof(text),
               "SUMMARY entered %d, left %d, rest %s, walker %s, text %s, models %d %d, music %d %d, render %s, "
               "character %s, cape %s, flag %s, ragdoll %s, hinge %s, ground %s, particles %s, mock-ups %s, ai %s, game %s\n",
               CountLines("[Sample] A body entered the gate\n"), CountLines("[Sample] A body left the gate\n"),
               LastLineAfter("falling box came to rest at height ").c_str(),
               LastLineAfter("[Sample] The walker stopped at ").c_str(),
               LastLineAfter("[Sample] The text slot says: ").c_str(),
               CountLines("[Sample] Model pillar model: 2 pivots, 4 meshes\n"),
               CountLines("[Sample] Model walker figure: 4 pivots, 1 meshes\n"),
               CountLines("[Sample] The music plays track 0\n"), CountLines("[Sample] The music plays track 1\n"),
               LastLineAfter("[Render] Last frame: ").c_str(),
               LastLineAfter("[Character] walker character: ").c_str(),
               LastLineAfter("[Physics] walker character: cloth cape has its lowest vertex at height ").c_str(),
               LastLineAfter("[Physics] flag: cloth banner has its lowest vertex at height ").c_str(),
               LastLineAfter("[Physics] ragdoll: ragdoll of 3 actors at height ").c_str(),
               LastLineAfter("[Physics] gate hinge: joint holds gate post right at height ").c_str(),
               LastLineAfter("[Terrain] ground: height ").c_str(),
               LastLineAfter("[Particles] /particles/sparks.particle: ").c_str(), LinesAfter("[MockupBox] ").c_str(),
               AIDistances().c_str(), GameObjectLines().c_str());
  return text;
}

// The names of the start-up timing lines, in the order they were formed.
std::string TimingLines() {
  const std::string prefix = "[StartupTimings] ";
  std::string names;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0) continue;
    names += formed.substr(prefix.size(), formed.find(": ") - prefix.size()) + "|";
  }
  return "TIMINGS " + names + "\n";
}

// One engine run serves every test of the suite: 400 frames on the sample
// clocks, without VELMAR_TRACE, as the game runs (the engine prints
// nothing). Its stdout goes to a file of its own; on the way out the run
// writes the summary, the timing lines and whatever reached stdout to the
// results file the parent named (VELMAR_SAMPLE_RUN_RESULTS), so that its
// stderr holds only what the engine wrote there.
int g_quietStdout = -1;

void WriteRunResults() {
  std::fflush(stdout);
  std::string reached;
  struct stat info = {};
  if (fstat(g_quietStdout, &info) == 0 && info.st_size > 0) {
    reached.assign(static_cast<size_t>(info.st_size), '\0');
    if (pread(g_quietStdout, &reached[0], reached.size(), 0) <= 0) reached = "(unreadable)";
  }
  FILE* results = std::fopen(std::getenv("VELMAR_SAMPLE_RUN_RESULTS"), "wb");
  if (!results) return;
  std::fprintf(results, "%s%sSTDOUT %s", Summary().c_str(), TimingLines().c_str(), reached.c_str());
  std::fclose(results);
}

void RunQuietSample() {
  g_capture = new LogCapture();
  unsetenv("VELMAR_TRACE");
  FILE* file = std::tmpfile();
  if (!file) std::abort();
  g_quietStdout = fileno(file);
  std::fflush(stdout);
  dup2(g_quietStdout, STDOUT_FILENO);
  std::atexit(WriteRunResults);
  UseSampleRunClocks();
  const std::string data = TestDataPath() + "/../../data";
  EngineMain(("-projectdir " + data + " -enginedir " + data).c_str());
}

struct SampleRun {
  int status = -1;     // the engine process's wait status
  std::string stderrText;
  std::string summary;  // the SUMMARY line, the TIMINGS line, then "STDOUT " and stdout's bytes
};

// The run, made by the first test that asks (a death test: the engine ends
// its process).
const SampleRun& SharedSampleRun() {
  static SampleRun run = [] {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this again: it keeps the parent's file.
    if (!std::getenv("VELMAR_SAMPLE_RUN_RESULTS")) {
      char path[] = "/tmp/velmar-samplerun-XXXXXX";
      const int file = mkstemp(path);
      if (file >= 0) close(file);
      setenv("VELMAR_SAMPLE_RUN_RESULTS", path, 1);
    }
    const std::string results = std::getenv("VELMAR_SAMPLE_RUN_RESULTS");
    setenv("VELMAR_FRAMES", "400", 1);
    SampleRun made;
    EXPECT_EXIT(RunQuietSample(),
                [&made](int status) {
                  made.status = status;
                  return true;
                },
                ::testing::Truly([&made](const std::string& text) {
                  made.stderrText = text;
                  return true;
                }));
    unsetenv("VELMAR_FRAMES");
    if (FILE* written = std::fopen(results.c_str(), "rb")) {
      char block[4096];
      size_t n;
      while ((n = std::fread(block, 1, sizeof(block), written)) > 0) made.summary.append(block, n);
      std::fclose(written);
    }
    unlink(results.c_str());
    unsetenv("VELMAR_SAMPLE_RUN_RESULTS");
    return made;
  }();
  return run;
}

void ExpectTheRunEndedWell(const SampleRun& run) {
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "wait status " << run.status << "\n"
                                                                     << run.stderrText;
}

// Every timing line of start-up comes once, in start-up order. (The render
// effect manager's line comes with the manager.)
TEST(SampleRunDeathTest, StartupTimingLinesComeOnceInOrder) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_THAT(run.summary,
              ::testing::ContainsRegex(
                  "TIMINGS VelmarEngineClass::Init\\|After SetupMemory\\|After InitFilesystem\\|After create Platform\\|"
                  "Before GfxInit\\|After Gfx create\\|After ImmediateModeRA::StaticInitialize\\|After clear screen\\|"
                  "After enter blocking mode\\|After RenderEffectManager::StaticInitialize\\|After read boot screen\\|"
                  "After render boot screen\\|After GfxInit\\|VelmarEngine Init Done\\|\n"));
}

// The buckets: the pillar's two meshes, the walker, the walker character's
// cape, the floor, the crate, the pool's basin, the post beyond the pool,
// the glossy block, the three mock-up walls and the active hero's model in view standard (the AI
// level's two walls stand behind the camera); the pool's water; the sky box, the beacon's fall-off (both also
// bloom entries) and the puddle's wet surface. The cape hangs from 1.5 m on
// the character's spine, 0.4 m long. The mock-up walls keep the mesh slots
// they took in the order the scene made them. The Goto character ends
// within 2.5 m (its endGoalMaxDist) of its goal past the door, the
// follower within 5 m of it.
TEST(SampleRunDeathTest, TheBoxPassesTheTriggerOnceTheWalkerStopsAtTheWallAndTheTextAndModelsAreLogged) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_THAT(
      run.summary,
      ::testing::ContainsRegex(
          "SUMMARY entered 1, left 1, rest 1\\.06[0-9], walker \\(6\\.000, 1\\.500, 3\\.4[0-9][0-9]\\), "
          "text Welcome to the VelmarMulti sample scene, models 1 1, music 1 1, render visible lights = 3, shadow lights "
          "= 1, lights listed 3, buckets 0:14 3:1 7:1 10:1 11:1, bloom 2; Overlapping lights: 0, character hardware skinning, 3 "
          "bones, skinned in [0-9]+ frames, cloth blended in [1-9][0-9]* frames, cape 1\\.[01][0-9][0-9], "
          "flag 2\\.1[5-9][0-9], ragdoll 0\\.[67][0-9][0-9], hinge (0\\.99[0-9]|1\\.00[0-9]), "
          "ground 0\\.520 under the camera at \\(0\\.000, -8\\.000\\), "
          "particles fountain [1-9][0-9]* \\(most [1-9][0-9]*\\), "
          "sparks [0-9]+ \\(most [1-9][0-9]*\\), bouncer [1-9][0-9]* \\(most [1-9][0-9]*\\), "
          "dust [0-9]+ \\(most [1-9][0-9]*\\), motes [1-9][0-9]* \\(most [1-9][0-9]*\\), "
          "mock-ups wall: mesh slot 0; floor wall left: mesh slot 1; floor wall right: mesh slot 2; "
          "ai wall left: mesh slot 3; ai wall right: mesh slot 4, "
          "ai goto ([01]\\.[0-9]{3}|2\\.[0-4][0-9]{2}|2\\.500) from its goal, follower ([0-4]\\.[0-9]{3}|5\\.000) from it, "
          "game Character definition 0: korvane def; Character definition 2: biker def; Special definition: "
          "special def; Combo sizes: 3 2 2; Game mode selector brannock only: flags 2, enabled 0; Script update "
          "buckets: 101; Character root hero: place holder 0, LOD 2; Character logic hero: queue 0, cursor -1, start time "
          "-2.00; Character root enemy: place holder 1, LOD 0\n"));
}

// Without VELMAR_TRACE the engine prints nothing, as the game does: neither
// stderr nor stdout got a byte.
TEST(SampleRunDeathTest, AQuietRunWritesNothing) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_EQ(run.stderrText, "");
  const size_t at = run.summary.find("STDOUT ");
  ASSERT_NE(at, std::string::npos) << "the run wrote no results";
  EXPECT_EQ(run.summary.substr(at + 7), "");
}

}  // namespace
