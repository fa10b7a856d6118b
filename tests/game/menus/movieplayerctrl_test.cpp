// MoviePlayerCtrl (159): its registration; a sequence on the engine's movie
// player with the repository's sample movie (two frames) and the movie
// clock driven by the test: the entry steps (menu input locked, game sound muted, the
// subtitle box halted and shown by the setting, the movie's volume from the
// settings) and the end steps restoring all of it with game event 600 in the
// frame the controller stops playing; the four skip sources; the chain,
// skipped member by member or as a whole; the notice while a skip is not
// allowed, five times as fast once it is, then the skip without a press; the
// pulsing prompt; the pause under the platform's overlay; a movie that
// cannot start linking on in the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/bink/bink.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace movieplayerctrltest {

namespace md = menudoubles;
using Lines = std::vector<std::string>;

REGISTRATION_TABLE(159) {
  const std::vector<ExpectedProperty> properties = {
      {"m_eContinueLink", "Entity", nullptr, "control=entityref|caption=Auto continue movie", 3},
      {"m_tSkipLink", "truth", "false", "control=truth|caption=Skip skips link?", 3},
      {"_iLoadingIndex", "integer", "228", "control=string|caption=Loading text index", 3},
      {"_iSkipIndex", "integer", "229", "control=string|caption=Skip text index", 3},
      {"_bStartMovieButton", "truth", nullptr, "control=button|name=play|msg=button_cutscene_play|caption=", 3},
      {"_bStopMovieButton", "truth", nullptr, "control=button|name=stop|msg=button_cutscene_done|caption=", 3},
  };
  const std::vector<std::string> locals = {"nmastervol:number",    "emovieplayer:Entity",      "tallowskipping:truth",
                                           "tskippingtried:truth", "nskiptimer:number",        "tforcebuttonpressed:truth",
                                           "tfadenotification:truth", "nfadetime:number",      "tbuttonpressed:truth"};
  const std::vector<ExpectedMember> members = {
      {"StateIdle", EXPECT_STATE, 1, {}, -1},
      {"command_is_playing:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_play", EXPECT_HANDLER, 3, {}, 0},
      {"StateActive", EXPECT_STATE, 1, locals, -1},
      {"command_is_playing:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 3},
      {"command_stop", EXPECT_HANDLER, 3, {}, 3},
      {"command_link", EXPECT_HANDLER, 3, {}, 3},
      {"command_start_movie", EXPECT_HANDLER, 3, {}, 3},
      {"command_allow_skipping(truth)", EXPECT_HANDLER, 3, {"tAllow:truth"}, 3},
      {"StatePaused", EXPECT_STATE, 1, {"eMoviePlayer:Entity"}, -1},
      {"SetOpacityRecursive", EXPECT_FUNCTION, 3, {"eNode:Entity", "nOpac:number", "e:Entity"}, -1},
      {"SetTextslotRecursive", EXPECT_FUNCTION, 3, {"eNode:Entity", "iTextSlot:integer", "e:Entity"}, -1},
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 12},
      {"button_cutscene_done", EXPECT_HANDLER, 3, {}, 12},
      {"button_cutscene_play", EXPECT_HANDLER, 3, {}, 12},
  };
  return {{"MoviePlayerCtrl", 159, "MoviePlayer", nullptr, false, false}, properties, members};
}

const float kFrame = 1.0f / 60.0f;
uint64_t g_clock = 0;
uint64_t TestClock() { return g_clock; }

class MoviePlayerCtrlTest : public ::testing::Test, public KitAccess {
public:
  void SetUp() override {
    ResetFileSystem();
    BinkSetClockForTests(&TestClock);
    g_clock = 1000000;
    ASSERT_TRUE(std::filesystem::copy_file(SampleMoviePath(), m_dir.Path() + "/sample.mkv"));
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_kit->UseGraphicsDevice();
    m_w = md::Wire(*m_kit);
    m_events = m_kit->MakeGameEventCtrl("events");
    md::Watch(*m_kit, m_events);
    md::State().masterSetting = 0.6f;
    md::State().soundMasterVolume = 0.8f;
    md::State().subtitles = false;
    m_subtitles = Make("SubtitleHUD", "subtitles", "TextBox");
    Kit().Send(m_subtitles, "initialize_local");
    md::Watch(*m_kit, m_subtitles);
    m_notice = m_kit->MakeNode("TextBox", "notice", m_kit->Scene());
    m_noticeChild = m_kit->MakeNode("TextBox", "notice shadow", CastToNodeClass(m_notice));
    m_first = Movie("first", "/sample.mkv");
    Set(m_first, "notificationTextBox", m_notice);
    Frame();
    md::Log().clear();
  }
  void TearDown() override {
    for (Entity* movie : m_movies) Kit().DeleteEntity(movie);
    FontBuffer::ReleaseDefault();
    m_kit.reset();
    BinkSetClockForTests(nullptr);
    ResetFileSystem();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  Entity* Movie(const char* name, const char* file) {
    Entity* movie = Make("MoviePlayerCtrl", name, "MoviePlayer");
    Set(movie, "movie", ScriptText(file));
    Set(movie, "useRealtime", true);
    Kit().Send(movie, "initialize_local");
    m_movies.push_back(movie);
    return movie;
  }
  // One frame as the engine runs it: the script update on the frame's real
  // time, then, while the test draws, the active movie's frame drawn (and
  // decoded) as the scene's render does. A movie that is not drawn stays on
  // its frame and plays on.
  void Frame(float seconds = kFrame) {
    g_clock += static_cast<uint64_t>(seconds * 1e6);
    m_kit->Step(seconds);
    MoviePlayer* active = MoviePlayer::GetActive();
    if (m_draw && active) active->RenderMovieFrame();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  bool Playing(Entity* movie) {
    ValueCell cells[1] = {};
    SetCellTruth(cells, true);
    Kit().Send(movie, "command_is_playing:truth", cells);
    return GetCellTruth(cells);
  }
  bool MovieRuns(Entity* movie) { return Get<bool>(movie, "playing"); }
  void PressDevice(int32_t button) {
    md::State().devicePressed = {{2, button}};
    Frame();
    md::State().devicePressed.clear();
  }
  void PressSpace() { PressDevice(57); }
  float Opacity() { return Get<float>(m_notice, "opacity"); }
  bool NoticeOn() { return Get<bool>(m_notice, "enabled"); }
  int Done() { return static_cast<int>(md::LogWith("events: command_broadcast_gameevent(600").size()); }

  ScopedTempDir m_dir;
  std::unique_ptr<GameModuleKit> m_kit;
  md::Wired m_w;
  Entity* m_events = nullptr;
  Entity* m_subtitles = nullptr;
  Entity* m_notice = nullptr;
  Entity* m_noticeChild = nullptr;
  Entity* m_first = nullptr;
  std::vector<Entity*> m_movies;
  bool m_draw = false;
};

// The entry steps and, when the movie has played to its end, the end steps:
// master volume and subtitle box as before, game event 600 in the frame in
// which the controller says it no longer plays.
TEST_F(MoviePlayerCtrlTest, ASequenceMutesAndLocksThenRestoresEverything) {
  Entity* shortMovie = Movie("short", "/sample.mkv");
  m_draw = true;
  EXPECT_FALSE(Playing(shortMovie));
  Kit().Send(shortMovie, "command_play");
  EXPECT_TRUE(Playing(shortMovie));
  EXPECT_TRUE(MovieRuns(shortMovie));
  EXPECT_TRUE(Get<bool>(m_kit->Library(13), "g_tMenuInputLocked"));
  EXPECT_EQ(0.0f, md::State().soundMasterVolume) << "the game sound is silent";
  EXPECT_FLOAT_EQ(0.6f, Get<float>(shortMovie, "volume")) << "the movie plays at the player's master volume";
  EXPECT_FALSE(Get<bool>(m_subtitles, "runScript"));
  EXPECT_FALSE(Get<bool>(m_subtitles, "enabled")) << "subtitles are off in the settings";
  Kit().Send(shortMovie, "command_play");
  EXPECT_EQ(1, Kit().CountReceived(shortMovie, "command_play") - 1) << "a second play while it plays";
  int frames = 0;
  while (Playing(shortMovie) && frames < 100) {
    EXPECT_EQ(0, Done());
    Frame();
    ++frames;
  }
  EXPECT_EQ(1, Done()) << "600 in the frame the controller stops playing";
  EXPECT_GE(frames, 2) << "the movie's two frames were drawn";
  EXPECT_LE(frames, 5) << "then it stopped, was unlinked and the sequence ended";
  EXPECT_FLOAT_EQ(0.8f, md::State().soundMasterVolume);
  EXPECT_TRUE(Get<bool>(m_subtitles, "runScript"));
  EXPECT_TRUE(Get<bool>(m_subtitles, "enabled"));
  EXPECT_EQ(Lines({"subtitles: command_clear()"}), md::LogWith("subtitles:"));
  EXPECT_FALSE(Get<bool>(m_kit->Library(13), "g_tMenuInputLocked"));
  EXPECT_FALSE(MovieRuns(shortMovie));
  EXPECT_EQ(nullptr, MoviePlayer::GetActive()) << "released";
  md::State().subtitles = true;
  Kit().Send(shortMovie, "command_play");
  EXPECT_TRUE(Get<bool>(m_subtitles, "enabled")) << "shown by the setting";
}

// A click, Escape, Space and menu select each skip an allowed movie.
TEST_F(MoviePlayerCtrlTest, EachSkipSourceSkips) {
  const struct {
    const char* what;
    int32_t deviceButton;  // -1: the logical menu select
  } sources[] = {{"left mouse button", 257}, {"escape", 1}, {"space", 57}, {"menu select", -1}};
  for (const auto& s : sources) {
    Kit().Send(m_first, "command_play");
    Frames(2);
    ASSERT_TRUE(Playing(m_first)) << s.what;
    if (s.deviceButton >= 0) {
      PressDevice(s.deviceButton);
    } else {
      md::State().pressed = {2};
      Frame();
      md::State().pressed.clear();
    }
    Frame();
    EXPECT_FALSE(Playing(m_first)) << s.what;
  }
  md::State().devicePressed = {{2, 58}, {0, 57}};
  Kit().Send(m_first, "command_play");
  Frames(3);
  EXPECT_TRUE(Playing(m_first)) << "other keys and devices skip nothing";
}

// Space starts the next movie of the chain; with m_tSkipLink it ends the
// chain.
TEST_F(MoviePlayerCtrlTest, ASkipGoesOnThroughTheChainOrEndsIt) {
  Entity* second = Movie("second", "/sample.mkv");
  Set(m_first, "m_eContinueLink", second);
  Kit().Send(m_first, "command_play");
  Frames(3);
  EXPECT_EQ(MoviePlayer::GetActive(), CastToNodeClass(m_first));
  PressSpace();
  EXPECT_EQ(MoviePlayer::GetActive(), CastToNodeClass(second)) << "the next member plays";
  EXPECT_TRUE(MovieRuns(second));
  EXPECT_FALSE(MovieRuns(m_first));
  EXPECT_TRUE(Playing(m_first)) << "the sequence goes on";
  EXPECT_FALSE(Playing(second)) << "the member itself plays no sequence";
  PressSpace();
  Frame();
  EXPECT_FALSE(Playing(m_first));
  EXPECT_EQ(1, Done());

  Set(m_first, "m_tSkipLink", true);
  Kit().Send(m_first, "command_play");
  Frames(3);
  PressSpace();
  Frame();
  EXPECT_FALSE(Playing(m_first)) << "the whole chain skipped";
  EXPECT_FALSE(MovieRuns(second)) << "the next member never started";
  EXPECT_EQ(2, Done());
}

// On the last movie with skipping refused, Space shows the notice: in over
// half a second, full for half a second, out over one; the movie plays on.
TEST_F(MoviePlayerCtrlTest, ARefusedSkipShowsTheNoticeForTwoSeconds) {
  Kit().Send(m_first, "command_play");
  Kit().SendValues(m_first, "command_allow_skipping(truth)", false);
  Frames(2);
  EXPECT_FALSE(NoticeOn());
  PressSpace();  // the notice's first frame
  const struct {
    float seconds;
    float opacity;
  } expected[] = {{0.25f, 0.5f}, {0.75f, 1.0f}, {1.5f, 0.5f}};
  int frame = 1;
  for (const auto& e : expected) {
    while (frame < static_cast<int>(std::lround(e.seconds * 60.0f))) {
      Frame();
      ++frame;
    }
    EXPECT_TRUE(NoticeOn()) << e.seconds;
    EXPECT_NEAR(e.opacity, Opacity(), 1e-3f) << e.seconds;
    EXPECT_NEAR(e.opacity * e.opacity * e.opacity, Get<float>(m_noticeChild, "opacity"), 1e-3f) << "a level down: the cube";
    EXPECT_EQ(228, Get<int32_t>(m_notice, "textSlotIndex"));
    EXPECT_EQ(228, Get<int32_t>(m_noticeChild, "textSlotIndex"));
  }
  while (frame < 119) {
    Frame();
    ++frame;
  }
  EXPECT_TRUE(NoticeOn()) << "on until two seconds";
  Frames(2);  // the time value reaches 4 in the 120th frame or, rounded, the 121st
  EXPECT_FALSE(NoticeOn()) << "off at two seconds";
  EXPECT_TRUE(Playing(m_first));
  EXPECT_TRUE(MovieRuns(m_first)) << "the movie kept playing";
  Frames(30);
  EXPECT_FALSE(NoticeOn()) << "no prompt while skipping is refused";
}

// Skipping allowed while the notice runs: five times as fast, then the skip
// happens without a new press.
TEST_F(MoviePlayerCtrlTest, AllowedDuringTheNoticeItSpeedsUpAndSkips) {
  Kit().Send(m_first, "command_play");
  Kit().SendValues(m_first, "command_allow_skipping(truth)", false);
  Frames(2);
  PressSpace();
  Frames(5);  // nfadetime 12 frames x 2 / 60 = 0.2
  Kit().SendValues(m_first, "command_allow_skipping(truth)", true);
  int frames = 0;
  while (NoticeOn() && frames < 200) {
    Frame();
    ++frames;
  }
  // (4 - 0.2) at 5 a second is 0.76 s: 46 frames, the last one switching it off.
  EXPECT_NEAR(46, frames, 1);
  EXPECT_TRUE(Playing(m_first)) << "the skip comes the frame after";
  Frame();
  Frame();
  EXPECT_FALSE(Playing(m_first)) << "skipped without a press";
  EXPECT_EQ(1, Done());
}

// Skipping allowed after the notice has ended: the prompt pulses between
// 0.5 and 1 in cycles of 5/6 s until the movie ends; a new press skips.
TEST_F(MoviePlayerCtrlTest, ThePromptPulsesOnceSkippingIsAllowed) {
  Kit().Send(m_first, "command_play");
  Kit().SendValues(m_first, "command_allow_skipping(truth)", false);
  Frames(2);
  PressSpace();
  Frames(130);
  ASSERT_FALSE(NoticeOn());
  Kit().SendValues(m_first, "command_allow_skipping(truth)", true);
  std::vector<float> opacities;
  for (int i = 0; i < 150; ++i) {
    Frame();
    ASSERT_TRUE(NoticeOn()) << i;
    opacities.push_back(Opacity());
  }
  EXPECT_EQ(229, Get<int32_t>(m_notice, "textSlotIndex"));
  // The cycle after the first rise: 0.5 -> 1 in 1/6 s, 1 for 1/3 s, 1 -> 0.5 in 1/3 s.
  const std::vector<float> late(opacities.begin() + 60, opacities.end());
  EXPECT_NEAR(0.5f, *std::min_element(late.begin(), late.end()), 0.03f);
  EXPECT_FLOAT_EQ(1.0f, *std::max_element(late.begin(), late.end()));
  for (size_t i = 60; i + 50 < opacities.size(); ++i)
    EXPECT_NEAR(opacities[i], opacities[i + 50], 1e-3f) << "a period of 50 frames, frame " << i;
  int rising = 0;
  for (size_t i = 61; i < opacities.size(); ++i) rising += opacities[i] > opacities[i - 1] + 1e-4f ? 1 : 0;
  EXPECT_NEAR(90 / 5, rising, 2) << "10 of the 50 frames of a cycle rising";
  PressSpace();
  Frame();
  EXPECT_FALSE(Playing(m_first));
  EXPECT_FALSE(NoticeOn()) << "off when the sequence ends";
}

// While the platform's overlay shows the movie is paused and no skip is
// read; it resumes when the overlay closes.
TEST_F(MoviePlayerCtrlTest, TheOverlayPausesTheMovie) {
  Kit().Send(m_first, "command_play");
  Frames(2);
  Set(m_kit->Library(18), "g_tConsoleUiVisible", true);
  Frame();
  EXPECT_TRUE(Get<bool>(m_first, "paused"));
  PressSpace();
  Frames(2);
  EXPECT_TRUE(Playing(m_first)) << "no skip under the overlay";
  EXPECT_TRUE(Get<bool>(m_first, "paused"));
  Set(m_kit->Library(18), "g_tConsoleUiVisible", false);
  Frame();
  EXPECT_FALSE(Get<bool>(m_first, "paused"));
  EXPECT_TRUE(MovieRuns(m_first));
  PressSpace();
  Frame();
  EXPECT_FALSE(Playing(m_first));
}

// A movie that cannot start is stopped at once; the next frame links on.
TEST_F(MoviePlayerCtrlTest, AMovieThatCannotStartLinksOn) {
  Entity* missing = Movie("missing", "/missing.mkv");
  Set(missing, "m_eContinueLink", m_first);
  Kit().Send(missing, "command_play");  // as if sent during the frame the next Frame runs
  EXPECT_FALSE(MovieRuns(missing));
  Frame();
  EXPECT_FALSE(MovieRuns(m_first));
  Frame();
  EXPECT_TRUE(MovieRuns(m_first)) << "the next frame starts the next member";
  EXPECT_TRUE(Playing(missing));
  PressSpace();
  Frame();
  EXPECT_FALSE(Playing(missing));
  Entity* lone = Movie("lone", "/missing.mkv");
  Kit().Send(lone, "command_play");
  Frames(3);
  EXPECT_FALSE(Playing(lone)) << "nothing to link to: the sequence ends";
  EXPECT_EQ(2, Done());
  EXPECT_FLOAT_EQ(0.8f, md::State().soundMasterVolume);
}

}  // namespace movieplayerctrltest
