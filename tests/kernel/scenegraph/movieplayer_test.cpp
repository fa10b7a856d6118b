/*
 * Plays small generated movies through MoviePlayer and checks what a player shares with the rest
 * of the process: the one active movie, the subtitle boxes it drives, the stop event it sends and
 * the settings it hands to its streamed movie. The fixture replaces process-wide hooks (the Bink
 * clock and the subtitle slot service) and resets the file system around each test, so setup and
 * teardown have to mirror each other. Playback moves only when a test calls RenderMovieFrame, and
 * stop events go out through CheckMovieEnded.
 */
#include "kernel/scenegraph/movieplayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/streamedmovie.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/bink/bink.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/movie/moviefixture.h"
#include "tests/support/tempdir.h"

namespace {

// SetUp sets this to 1000000 and no test advances it, so real time has no influence on how many
// renders a movie takes.
uint64_t g_clock = 0;
uint64_t TestClock() { return g_clock; }

// The message handler is a plain function that cannot reach the fixture, so it records the
// receiving players here. SetUp empties the list, or events from an earlier test would be counted.
std::vector<Entity*> g_stopEvents;
void MovieDoneMSG(void* self, ValueCell*) { g_stopEvents.push_back(static_cast<Entity*>(self)); }

// Subtitle timing that answers from a table and records what it was asked.
class RecordingSubtitles : public SubtitleSlotService {
public:
  int GetSubtitleIndex(Entity* slot, float playTime) override {
    asked.push_back({slot, playTime});
    return index;
  }
  // Starts at -1, the same index the boxes show once cleared, so a test must choose another value
  // to see a subtitle arrive.
  int index = -1;
  std::vector<std::pair<Entity*, float>> asked;
};

class MoviePlayerTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    ResetFileSystem();
    gfx = CreateGfx(640, 360, 640, 360, 0);
    BinkSetClockForTests(TestClock);
    g_clock = 1000000;
    g_stopEvents.clear();
    TestMovieLayout layout;
    ASSERT_TRUE(WriteTestMovie(dir.Path() + "/a.mkv", layout));
    ASSERT_TRUE(WriteTestMovie(dir.Path() + "/b.mkv", layout));
    // A script-free class derived from the player that handles the stop event.
    stopEventId = RegisterMessageSignature("MovieDone");
    // The type is created anew for each test and has to outlive every player made from it.
    derived = new EntityType("RecordingMoviePlayer", MoviePlayer::s_type);
    derived->AddMessageHandler("MovieDone", MovieDoneMSG, "", "MovieDone");
    derived->Finalize();
    previousSubtitles = SetSubtitleSlotService(&subtitles);
  }
  void TearDown() override {
    // Nodes go first, while their type, the subtitle service, the clock and the graphics object
    // they may use still exist.
    DeleteAllNodes();
    delete derived;
    SetSubtitleSlotService(previousSubtitles);
    BinkSetClockForTests(nullptr);
    FontBuffer::ReleaseDefault();
    delete gfx;
    ResetFileSystem();
    SceneFixture::TearDown();
  }
  // Players are made from the derived type, since only that one handles MovieDone.
  MoviePlayer* Player(const char* file) {
    MoviePlayer* player = Make<MoviePlayer>(derived);
    player->SetMovie(file);
    return player;
  }

  ScopedTempDir dir;
  Gfx* gfx = nullptr;
  EntityType* derived = nullptr;
  int stopEventId = -1;
  RecordingSubtitles subtitles;
  SubtitleSlotService* previousSubtitles = nullptr;
};

TEST_F(MoviePlayerTest, PlayingBWhileAPlaysClosesAAndClearsItsSubtitles) {
  MoviePlayer* a = Player("/a.mkv");
  TextBox* box = Make<TextBox>(TextBox::s_type);
  TextBox* child = Make<TextBox>(TextBox::s_type, box);
  TextSlot* slot = Make<TextSlot>(TextSlot::s_type);
  a->SetSubtitleTextBox(box);
  a->SetSubtitleSlot(slot);
  EXPECT_TRUE(box->GetTextResMode());
  EXPECT_EQ(child->GetTextSlot(), slot) << "children are prepared too";
  ASSERT_TRUE(a->PlayMovie());
  EXPECT_EQ(MoviePlayer::GetActive(), a);
  EXPECT_EQ(MoviePlayer::GetOpenMovieCount(), 1);
  // Set after PlayMovie; the single recorded request below therefore belongs to the one rendered
  // frame.
  subtitles.index = 3;
  a->RenderMovieFrame();
  ASSERT_EQ(subtitles.asked.size(), 1u);
  EXPECT_EQ(subtitles.asked[0].first, slot);
  EXPECT_EQ(box->GetTextSlotIndex(), 3);
  EXPECT_EQ(child->GetTextSlotIndex(), 3);
  // Nothing deallocates the first player here: PlayMovie on the second closes it, whereas Allocate
  // refuses while another movie is open.
  MoviePlayer* b = Player("/b.mkv");
  ASSERT_TRUE(b->PlayMovie());
  EXPECT_FALSE(a->IsAllocated());
  EXPECT_FALSE(a->GetIsPlaying());
  EXPECT_EQ(box->GetTextSlotIndex(), -1) << "A's subtitles cleared";
  EXPECT_EQ(child->GetTextSlotIndex(), -1);
  EXPECT_TRUE(b->IsAllocated());
  EXPECT_TRUE(b->GetIsPlaying());
  EXPECT_EQ(MoviePlayer::GetActive(), b);
  EXPECT_EQ(MoviePlayer::GetOpenMovieCount(), 1);
  b->DeAllocate();
  EXPECT_EQ(MoviePlayer::GetActive(), nullptr);
  EXPECT_EQ(MoviePlayer::GetOpenMovieCount(), 0);
}

TEST_F(MoviePlayerTest, AllocatingASecondMovieWarnsAndLeavesItClosed) {
  LogCapture log;
  MoviePlayer* a = Player("/a.mkv");
  MoviePlayer* b = Player("/b.mkv");
  ValueCell result = 0;
  a->SendMessage(static_cast<uint32_t>(GetMessageId("Allocate")), nullptr);
  a->SendMessage(static_cast<uint32_t>(GetMessageId("IsAllocated:truth")), &result);
  EXPECT_TRUE(GetCellTruth(&result));
  b->Allocate();
  EXPECT_FALSE(b->IsAllocated());
  const std::vector<LogCapture::Warning> warnings = log.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].identifier, "MoviePlayerAllocate");
  EXPECT_EQ(warnings[0].text, "Failed to allocate movie player: A movie player was already allocated.");
  MoviePlayer* missing = Player("/none.mkv");
  // Closing the first movie lets the final count of 0 show that the failed play left nothing open.
  a->DeAllocate();
  EXPECT_FALSE(missing->PlayMovie());
  EXPECT_EQ(log.Warnings().back().identifier, "MoviePlayerPlay");
  EXPECT_EQ(MoviePlayer::GetOpenMovieCount(), 0);
}

TEST_F(MoviePlayerTest, TheStopEventIsSentOnceInTheTickAfterTheMovieStopped) {
  MoviePlayer* player = Player("/a.mkv");
  // An empty name and a signature that was never registered both resolve to -1.
  player->SetStopEvent("");
  EXPECT_EQ(player->GetStopEventId(), -1);
  player->SetStopEvent("NoSuchMessage(integer,entity,string)");
  EXPECT_EQ(player->GetStopEventId(), -1);
  player->SetStopEvent("MovieDone");
  EXPECT_EQ(player->GetStopEventId(), stopEventId);
  player->SetAutoStopMovie(false);  // no effect on the end
  ASSERT_TRUE(player->PlayMovie());
  int renders = 0;
  // The limit of 20 ends the loop if the movie never stops. Checking before rendering means each
  // check sees the previous render's state, so the stop made by the sixth render is reported only
  // by the check after the loop.
  while (player->GetIsPlaying() && renders < 20) {
    player->CheckMovieEnded();
    EXPECT_TRUE(g_stopEvents.empty());
    player->RenderMovieFrame();
    ++renders;
  }
  EXPECT_EQ(renders, 6) << "stopped in the render after the last frame";
  EXPECT_TRUE(player->HasMovieEnded());
  EXPECT_TRUE(g_stopEvents.empty());
  player->CheckMovieEnded();
  ASSERT_EQ(g_stopEvents.size(), 1u);
  EXPECT_EQ(g_stopEvents[0], player);
  // A further render between two checks must not arm the event again.
  player->CheckMovieEnded();
  player->RenderMovieFrame();
  player->CheckMovieEnded();
  EXPECT_EQ(g_stopEvents.size(), 1u) << "once";
  EXPECT_TRUE(player->IsAllocated()) << "the movie stays open until deallocated";
  EXPECT_EQ(MoviePlayer::GetActive(), player);
}

// Covers the reverse of the usual order: the slot is remembered and applied when the box arrives,
// here through the property instead of the setter.
TEST_F(MoviePlayerTest, ASubtitleSlotBeforeItsBoxPreparesNothingUntilTheBoxComes) {
  MoviePlayer* player = Player("/a.mkv");
  TextSlot* slot = Make<TextSlot>(TextSlot::s_type);
  TextBox* box = Make<TextBox>(TextBox::s_type);
  player->SetSubtitleSlot(slot);
  EXPECT_FALSE(box->GetTextResMode());
  EXPECT_EQ(box->GetTextSlot(), nullptr);
  ValueCell cell;
  SetCellPointer(&cell, box);
  player->SetProperty(GetPropertyId("subtitleTextBox"), &cell);
  EXPECT_TRUE(box->GetTextResMode());
  EXPECT_EQ(box->GetTextSlot(), slot);
}

// The settings are made without playing or allocating. The displacement is an integer on the
// player and a float on the movie, so -7 reads back as -7.0 there.
TEST_F(MoviePlayerTest, SettersReachTheMovieAndGettersReadIt) {
  MoviePlayer* player = Player("/a.mkv");
  player->SetVolume(0.25f);
  player->SetLooping(true);
  player->SetScaleX(0.5f);
  player->SetDisplacementY(-7);
  StreamedMovie* movie = player->GetStreamedMovie();
  EXPECT_FLOAT_EQ(movie->GetVolume(), 0.25f);
  EXPECT_TRUE(movie->IsLooping());
  EXPECT_FLOAT_EQ(movie->GetScaleX(), 0.5f);
  EXPECT_FLOAT_EQ(movie->GetDisplacementY(), -7.0f);
  EXPECT_EQ(player->GetDisplacementY(), -7);
  EXPECT_STREQ(movie->GetFileName(), "/a.mkv");
}

}  // namespace
