// The active movie player inside the scene's frame: the tick checks for the
// end of the movie, the render draws its frames and presents after the
// movie's decoder wait; the movie and the scene run on injected clocks.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/bink/bink.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/movie/moviefixture.h"
#include "tests/support/tempdir.h"

namespace {

uint64_t g_movieClockUs = 0;
uint64_t MovieClock() { return g_movieClockUs; }

std::vector<Entity*> g_movieSceneStopEvents;
// Set: the stop event's handler asks its player for the movie again.
bool g_movieSceneReplayOnStop = false;
void MovieSceneDoneMSG(void* self, ValueCell*) {
  g_movieSceneStopEvents.push_back(static_cast<Entity*>(self));
  if (g_movieSceneReplayOnStop) {
    EXPECT_FALSE(static_cast<MoviePlayer*>(static_cast<Entity*>(self))->PlayMovie());
  }
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

const uint64_t kFrameMs = 40;  // the test movie's 25 frames per second

class MovieSceneTest : public SceneRootFixture {
protected:
  void SetUp() override {
    SceneRootFixture::SetUp();
    ResetFileSystem();
    gfx = CreateGfx(640, 360, 640, 360, 0);
    ASSERT_NE(gfx, nullptr);
    BinkSetClockForTests(MovieClock);
    g_movieClockUs = 5000000;
    g_movieSceneStopEvents.clear();
    ASSERT_TRUE(WriteTestMovie(dir.Path() + "/movie.mkv", TestMovieLayout()));
    RegisterMessageSignature("MovieDone");
    derived = new EntityType("StopRecordingMoviePlayer", MoviePlayer::s_type);
    derived->AddMessageHandler("MovieDone", MovieSceneDoneMSG, "", "MovieDone");
    derived->Finalize();
    SetSceneMovie(GetMoviePlayerSceneMovie());
  }
  void TearDown() override {
    if (player) DeleteEntity(player);
    SetSceneMovie(m_movie);
    delete derived;
    BinkSetClockForTests(nullptr);
    FontBuffer::ReleaseDefault();
    delete gfx;
    ResetFileSystem();
    SceneRootFixture::TearDown();
  }
  // One frame of the engine: both clocks move on, then tick and render.
  void RunFrame() {
    g_movieClockUs += kFrameMs * 1000;
    TickAfter(kFrameMs);
    m_scene->Render();
  }

  ScopedTempDir dir;
  Gfx* gfx = nullptr;
  EntityType* derived = nullptr;
  MoviePlayer* player = nullptr;
};

TEST_F(MovieSceneTest, ANonLoopingMovieStopsAndItsStopEventIsSentOnceByTheTick) {
  player = static_cast<MoviePlayer*>(derived->CreateInstance(0));
  player->SetParent(m_scene);
  player->SetMovie("/movie.mkv");
  player->SetStopEvent("MovieDone");
  m_scene->StartPlay();
  EXPECT_FALSE(GetSceneMovie()->IsActive());
  ASSERT_TRUE(player->PlayMovie());
  EXPECT_TRUE(GetSceneMovie()->IsActive());
  ASSERT_NE(gfx->GetPrePresentCallback(), nullptr) << "the decoder wait runs before each present";
  const int presentedBefore = gfx->GetFrameCounter();
  int frames = 0;
  while (player->GetIsPlaying() && frames < 20) {
    RunFrame();
    ++frames;
    if (player->GetIsPlaying()) {
      EXPECT_TRUE(g_movieSceneStopEvents.empty());
    }
  }
  EXPECT_EQ(frames, 6) << "stopped in the render after the movie's last frame";
  EXPECT_EQ(gfx->GetFrameCounter() - presentedBefore, frames) << "each render presents once";
  EXPECT_EQ(gfx->GetPrePresentCallback(), nullptr) << "removed when the movie stopped";
  EXPECT_TRUE(g_movieSceneStopEvents.empty()) << "the render only notes the end";
  TickAfter(kFrameMs);
  ASSERT_EQ(g_movieSceneStopEvents.size(), 1u);
  EXPECT_EQ(g_movieSceneStopEvents[0], player);
  for (int i = 0; i < 3; ++i) RunFrame();
  EXPECT_EQ(g_movieSceneStopEvents.size(), 1u) << "sent once";
  EXPECT_TRUE(GetSceneMovie()->IsActive()) << "the player stays active until deallocated";
  player->DeAllocate();
  EXPECT_FALSE(GetSceneMovie()->IsActive());
}

TEST_F(MovieSceneTest, ALoopingMovieGoesOnAndSendsNoStopEvent) {
  player = static_cast<MoviePlayer*>(derived->CreateInstance(0));
  player->SetParent(m_scene);
  player->SetMovie("/movie.mkv");
  player->SetStopEvent("MovieDone");
  player->SetLooping(true);
  m_scene->StartPlay();
  ASSERT_TRUE(player->PlayMovie());
  for (int i = 0; i < 15; ++i) RunFrame();
  EXPECT_TRUE(player->GetIsPlaying());
  EXPECT_TRUE(g_movieSceneStopEvents.empty());
  EXPECT_NE(gfx->GetPrePresentCallback(), nullptr);
  player->Stop();
  EXPECT_EQ(gfx->GetPrePresentCallback(), nullptr);
}

// Missing, empty and undecodable files: the movie never opens, ends at once
// with its stop event, and the scene goes on updating and drawing itself.
TEST_F(MovieSceneTest, AMovieThatCannotOpenEndsAtOnceAndTheSceneGoesOn) {
  ASSERT_TRUE(WriteTextFile(dir.Path() + "/empty.mkv", ""));
  ASSERT_TRUE(WriteTextFile(dir.Path() + "/garbage.mkv", "this is not a movie file at all"));
  FrameTestNode* updater = MakeUpdater("u", false, false);
  m_scene->StartPlay();
  for (const char* file : {"/none.mkv", "/empty.mkv", "/garbage.mkv"}) {
    SCOPED_TRACE(file);
    LogCapture log;
    g_movieSceneStopEvents.clear();
    player = static_cast<MoviePlayer*>(derived->CreateInstance(0));
    player->SetParent(m_scene);
    player->SetMovie(file);
    player->SetStopEvent("MovieDone");
    EXPECT_FALSE(player->PlayMovie());
    ASSERT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().identifier, "MoviePlayerPlay");
    EXPECT_EQ(log.Warnings().back().text, "Failed to allocate streamed movie for movie player. Unable to play movie.");
    EXPECT_EQ(MoviePlayer::GetActive(), nullptr);
    EXPECT_FALSE(GetSceneMovie()->IsActive());
    EXPECT_EQ(gfx->GetPrePresentCallback(), nullptr);
    EXPECT_EQ(MoviePlayer::GetOpenMovieCount(), 0);
    ASSERT_EQ(g_movieSceneStopEvents.size(), 1u) << "the stop event of a finished movie";
    EXPECT_EQ(g_movieSceneStopEvents[0], player);
    const size_t updatesBefore = updater->m_deltas.size();
    for (int i = 0; i < 3; ++i) RunFrame();
    EXPECT_EQ(updater->m_deltas.size(), updatesBefore + 3) << "the scene updates every frame";
    EXPECT_EQ(g_movieSceneStopEvents.size(), 1u) << "sent once";
    DeleteEntity(player);
    player = nullptr;
  }
}

// A stop handler that asks again for the movie that could not open gets
// false without another stop event: one event, no endless asking.
TEST_F(MovieSceneTest, AStopHandlerThatRetriesAMovieThatCannotOpenGetsOneEvent) {
  m_scene->StartPlay();
  player = static_cast<MoviePlayer*>(derived->CreateInstance(0));
  player->SetParent(m_scene);
  player->SetMovie("/none.mkv");
  player->SetStopEvent("MovieDone");
  g_movieSceneReplayOnStop = true;
  EXPECT_FALSE(player->PlayMovie());
  g_movieSceneReplayOnStop = false;
  ASSERT_EQ(g_movieSceneStopEvents.size(), 1u);
  EXPECT_EQ(MoviePlayer::GetActive(), nullptr);
  EXPECT_EQ(gfx->GetPrePresentCallback(), nullptr);
  EXPECT_FALSE(player->PlayMovie()) << "a later ask ends the same way";
  EXPECT_EQ(g_movieSceneStopEvents.size(), 2u);
  DeleteEntity(player);
  player = nullptr;
}

// The sample's script starts its movie when the scene plays and deallocates
// the player at the stop event: with the file missing, its handler runs
// while its start is still asking for the movie, and the scene goes on.
TEST_F(MovieSceneTest, AScriptThatPlaysAMissingMovieGetsItsStopEventAndReleasesThePlayer) {
  ASSERT_NE(RegisterSampleMovieScript(8), nullptr);
  player = static_cast<MoviePlayer*>(m_kit->CreateEntity("SampleMovie", "MoviePlayer"));
  ASSERT_NE(player, nullptr);
  player->SetParent(m_scene);
  player->SetMovie("/none.mkv");
  player->SetStopEvent("SampleMovieEnded");
  ASSERT_NE(player->GetStopEventId(), -1);
  FrameTestNode* updater = MakeUpdater("u", false, false);
  LogCapture log;
  m_scene->StartPlay();
  for (int i = 0; i < 2; ++i) RunFrame();
  int ended = 0;
  for (const std::string& line : log.Lines()) ended += line == "[Sample] The sample movie has ended\n" ? 1 : 0;
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(GetSceneMovie()->IsActive());
  EXPECT_FALSE(player->IsAllocated());
  EXPECT_EQ(updater->m_deltas.size(), 2u);
}

}  // namespace
