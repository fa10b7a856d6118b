// The engine run on the repository's sample data as a run that plays
// itself: 301 frames of 17 ms (VELMAR_FRAME_MS) with a small input file
// (VELMAR_INPUT) and screenshots at chosen frames (VELMAR_SCREENSHOT), one
// run for every check. The sample's input rig logs what its controls, pad
// and mouse nodes read: its controls fire at the frames the file names
// (keys and pad alike, a key at the run's last frame too: its scene tick
// comes before the pump that ends the run; a key or pad button pressed and
// released in one frame is held for that frame), the pad reads
// present from the frame the controllers first poll its slot after it was
// connected; the mouse's move is played, but the game's input control holds
// the cursor at the window's centre in play (no menu is open), so the rig's
// mouse node reads no move. The pad, there when the game's input control
// starts, is the first player's: its left stick walks the hero along the
// camera's facing and its X gives his fast attack (the player control's
// last button), while the keyboard and mouse, the second player's, move and
// strike nothing of his. The shots
// of frames 30 and 300 are written; the sample scene moved between them;
// the one of frame 300, the last frame presented (frame 301 ends at its
// message pump, before its render), is the run's last-frame shot; a shot of a frame
// the run never reached is named in one warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "main/velmarengine.h"
#include "platform/bink/bink.h"
#include "tests/support/logcapture.h"
#include "tests/support/sampledata.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

// The pad is connected before the first frame's poll; the stick's up is
// the "forward" control's second binding and the game's movement stick, A
// the "jump" control's, X the game's fast attack.
const char* const kPlayback =
    "# a small play of the sample\n"
    "1 pad 0 connect\n"
    "20 mouse move 120 80\n"
    "40 key SPACE down\n"
    "41 key SPACE up\n"
    "50 key W down\n"
    "60 key W up\n"
    "70 pad 0 stick left 0 1\n"
    "90 pad 0 button A down\n"
    "95 pad 0 button A up\n"
    "100 mouse button left down\n"
    "101 mouse button left up\n"
    "120 key SPACE down\n"
    "120 key SPACE up\n"
    "130 pad 0 button A down\n"
    "130 pad 0 button A up\n"
    "160 pad 0 stick left 0 0\n"
    "200 pad 0 button X down\n"
    "200 pad 0 button X up\n"
    "301 key SPACE down\n";

LogCapture* g_playbackCapture = nullptr;

// The movie's clock moves 1 ms at each reading (as in SampleRunDeathTest).
uint64_t PlaybackMovieClock() {
  static uint64_t nowUs = 0;
  return nowUs += 1000;
}

void PrintPlayed() {
  std::string played;
  const std::string prefix = "[Sample] Input: ";
  for (const std::string& line : g_playbackCapture->Lines())
    if (line.compare(0, prefix.size(), prefix) == 0) played += line.substr(prefix.size(), line.size() - prefix.size() - 1) + "|";
  std::string shots;
  for (const std::string& line : g_playbackCapture->Lines())
    if (line.compare(0, 16, "[Gfx] Screenshot") == 0) shots += line.substr(0, line.size() - 1) + "|";
  std::string warnings;
  for (const LogCapture::Warning& warning : g_playbackCapture->Warnings())
    if (warning.identifier == "GfxScreenshotNotTaken") warnings += warning.text;
  // The players' devices, the hero's first and last logged places (x, z)
  // and his player control's last reading.
  std::string players = "none", first, last, control = "none";
  const std::string rig = "[Sample] Input rig: ", player = "[Sample] Player korvane control: ";
  for (const std::string& line : g_playbackCapture->Lines()) {
    const size_t at = line.find("; players ");
    if (line.compare(0, rig.size(), rig) == 0 && at != std::string::npos)
      players = line.substr(at + 2, line.find(';', at + 2) - at - 2);
    float x = 0, y = 0, z = 0;
    if (std::sscanf(line.c_str(), "[Sample] Character capsule hero: centre (%f, %f, %f)", &x, &y, &z) == 3) {
      char place[64];
      std::snprintf(place, sizeof(place), "(%.3f, %.3f)", x, z);
      (first.empty() ? first : last) = place;
    }
    if (line.compare(0, player.size(), player) == 0) control = line.substr(player.size(), line.size() - player.size() - 1);
  }
  std::fprintf(stderr, "PLAYED %s\nSHOTS %s\nWARNED %s\nPAD %s; hero from %s to %s; %s\n", played.c_str(), shots.c_str(),
               warnings.c_str(), players.c_str(), first.c_str(), last.c_str(), control.c_str());
}

void RunPlayback() {
  g_playbackCapture = new LogCapture();
  BinkSetClockForTests(PlaybackMovieClock);
  std::atexit(PrintPlayed);
  const std::string data = TestDataPath() + "/../../data";
  // The level scene, which plays the first level from the start.
  std::exit(EngineMain(("-projectdir " + data + "/level -enginedir " + data).c_str()));
}

std::string ReadShot(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0) bytes.append(block, n);
    std::fclose(file);
  }
  return bytes;
}

// Pixels of a 24-bit BMP whose channels differ between two shots by more
// than the noise of a redraw.
int ChangedShotPixels(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.size() < 54) return -1;
  int changed = 0;
  for (size_t i = 54; i + 2 < a.size(); i += 3) {
    int difference = 0;
    for (size_t c = 0; c < 3; ++c) difference += std::abs(static_cast<uint8_t>(a[i + c]) - static_cast<uint8_t>(b[i + c]));
    changed += difference > 24 ? 1 : 0;
  }
  return changed;
}

TEST(SamplePlaybackDeathTest, ThePlayedInputReachesTheRigAtItsFramesAndTheShotsComeAtTheirs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const std::string input = dir.Path() + "/play.input";
  std::ofstream(input) << kPlayback;
  // The death test's child runs this body again: it keeps the parent's
  // folder for the shots.
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string at30 = shots + "/at30.bmp", at300 = shots + "/at300.bmp", last = shots + "/last.bmp";
  const std::string never = shots + "/never.bmp";
  setenv("VELMAR_FRAMES", "301", 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", input.c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (at30 + "@30," + at300 + "@300," + last + "," + never + "@400").c_str(), 1);
  std::string text;
  EXPECT_EXIT(RunPlayback(), ::testing::ExitedWithCode(0), ::testing::Truly([&text](const std::string& errors) {
                text = errors;
                return true;
              }));
  EXPECT_THAT(text,
              ::testing::ContainsRegex(
              // The hero's player control holds the mouse from the first
              // level's activation on (in frame 5, before the rig's first
              // reading of the pointer): the rig sees no move.
              "PLAYED pad 0 present at frame 1\\|"
              "jump pressed at frame 40\\|jump held 1 frame \\(frames 40-40\\)\\|"
              "forward pressed at frame 50\\|forward held 10 frames \\(frames 50-59\\)\\|"
              "forward pressed at frame 70\\|"
              "jump pressed at frame 90\\|jump held 5 frames \\(frames 90-94\\)\\|"
              "mouse button left pressed at frame 100\\|mouse button left released at frame 101\\|"
              "jump pressed at frame 120\\|jump held 1 frame \\(frames 120-120\\)\\|"
              "jump pressed at frame 130\\|jump held 1 frame \\(frames 130-130\\)\\|"
              "forward held 90 frames \\(frames 70-159\\)\\|"
              "jump pressed at frame 301\\|\n"
              "SHOTS \\[Gfx\\] Screenshot of frame 30 written to [^|]*/at30.bmp\\|"
              "\\[Gfx\\] Screenshot of frame 300 written to [^|]*/at300.bmp\\|"
              "\\[Gfx\\] Screenshot of the last frame written to [^|]*/last.bmp\\|\n"
              "WARNED \\[Gfx\\] No frame was presented for the screenshots [^ ]*/never.bmp@400 \\(the run ended after "
              "301 frames\\)\n"));
  // Player 1 on the pad (GAMEPAD_0), player 2 on the keyboard and mouse
  // (PC); the hero walked at least 3 m along the camera's facing and hardly
  // sideways; the pad's X was his last action button
  // (PLAYER_ATTACK_0), the earlier click none of his.
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0, fx = 0, fy = 0, fz = 0;
  int button = -1;
  const size_t pad = text.find("\nPAD ");
  ASSERT_NE(pad, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + pad, "\nPAD players 0 and 2; hero from (%f, %f) to (%f, %f); character hero, camera "
                        "camera control facing (%f, %f, %f), stick heading %*f, length %*f, last button %d",
                        &x0, &z0, &x1, &z1, &fx, &fy, &fz, &button),
            8)
      << text.substr(pad);
  // The camera that follows him looks down at him a little: its heading,
  // the facing's direction across the ground, is the way he faced at the
  // start, behind him which activation laid the camera out.
  const Vector start = kSampleHeroOrient.Rotate(Vector(0.0f, 0.0f, 1.0f));
  const float sx = start.x / std::hypot(start.x, start.z), sz = start.z / std::hypot(start.x, start.z);
  EXPECT_NEAR(1.0f, (fx * sx + fz * sz) / std::hypot(fx, fz), 1e-3f) << text.substr(pad);
  EXPECT_GT((x1 - x0) * sx + (z1 - z0) * sz, 3.0f) << text.substr(pad);
  EXPECT_LT(std::fabs((x1 - x0) * sz - (z1 - z0) * sx), 0.5f) << text.substr(pad);
  EXPECT_EQ(21, button) << text.substr(pad);
  unsetenv("VELMAR_FRAMES");
  unsetenv("VELMAR_FRAME_MS");
  unsetenv("VELMAR_INPUT");
  unsetenv("VELMAR_SCREENSHOT");
  unsetenv("VELMAR_SHOTS_DIR");
  const std::string shot30 = ReadShot(at30), shot300 = ReadShot(at300), lastShot = ReadShot(last);
  ASSERT_GT(shot30.size(), 54u);
  EXPECT_TRUE(shot300 == lastShot) << "the shot of the last frame presented is the last frame's";
  const int changed = ChangedShotPixels(shot30, shot300);
  EXPECT_GT(changed, 200) << "the scene moves between frames 30 and 300";
  EXPECT_FALSE(std::ifstream(never).good());
}

TEST(SamplePlaybackDeathTest, ABadInputFileEndsTheRunBeforeStartUpWithItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const std::string input = dir.Path() + "/bad.input";
  std::ofstream(input) << "10 key SPACE down\n12 key SPACEBAR up\n";
  setenv("VELMAR_INPUT", input.c_str(), 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "bad.input:2: unknown key name \"SPACEBAR\"\n$");
  setenv("VELMAR_INPUT", (dir.Path() + "/missing.input").c_str(), 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "missing.input: cannot be read \\(No such file or directory\\)\n$");
  unsetenv("VELMAR_INPUT");
  setenv("VELMAR_SCREENSHOT", "shot.bmp@soon", 1);
  EXPECT_EXIT(std::exit(EngineMain("")), ::testing::ExitedWithCode(1),
              "VELMAR_SCREENSHOT=\"shot.bmp@soon\": \"shot.bmp@soon\" does not end in @<frame> with a frame from 1 "
              "to 2147483647\n$");
  unsetenv("VELMAR_SCREENSHOT");
}

}  // namespace
