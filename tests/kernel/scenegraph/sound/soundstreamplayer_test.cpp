// The stream player node: allocation by slot, each track once under its
// controller, the preload and chain events, and the tracks in the mix.
#include "kernel/scenegraph/sound/soundstreamplayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/thread.h"
#include "tests/kernel/scenegraph/sound/soundnodefixture.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/tempdir.h"
#include "tests/support/wavewriter.h"

namespace {

// The tests write a two-track stream to disk, allocate it on a player node, start its tracks under
// controllers and step frame by frame. Events go to a recorder node whose handlers capture
// nothing, so they count in these globals, which SetUp clears for each test. The tests then
// compare the counts and the mixed level with the frame reached.
int g_streamEventsHeard = 0;
std::vector<std::string> g_streamCuesHeard;

// Adds real files, asynchronous reading and a recorder node to the base fixture. Frame is the
// clock of these tests: it updates the player, waits for its reads and mixes once, so results do
// not depend on disk speed.
class SoundStreamPlayerTest : public SoundNodeFixture {
protected:
  void SetUp() override {
    m_dir.reset(new ScopedTempDir());
    ResetFileSystem();
    // The file manager is in place before the base fixture is set up and outlives its tear-down.
    m_files.reset(new AsyncFileManager());
    SoundNodeFixture::SetUp();
    // The wave files and the stream's data file live in this test's folder.
    ResetFileSystem();
    g_streamEventsHeard = 0;
    g_streamCuesHeard.clear();
    m_recorderType = new EntityType("StreamEventRecorder", RegisterNodeType());
    // The recorder is a plain node. Its type just adds the two messages that the tests use as
    // event targets.
    m_recorderType->SetFactory([](int, EntityType* type) -> Entity* { return new Node(type); });
    m_recorderType->AddMessageHandler("heard", [](void*, ValueCell*) { ++g_streamEventsHeard; }, "", "heard");
    m_recorderType->AddMessageHandler(
        "heard_cue(string)", [](void*, ValueCell* a) { g_streamCuesHeard.push_back(GetCellText(a)); }, "",
        "heard_cue");
    // The messages are added before the type is finalized, and the node is created from the
    // finished type.
    m_recorderType->Finalize();
    m_recorder = Make<Node>(m_recorderType);
  }
  void TearDown() override {
    // The base fixture goes first, while the stream and file manager that its nodes may still use
    // are alive. The folder goes last, after those that read from it.
    SoundNodeFixture::TearDown();
    m_stream.reset();
    m_files.reset();
    ResetFileSystem();
    m_dir.reset();
  }
  void DeleteTestTypes() override {
    // SetUp creates the type with new, and this hook is where it is freed.
    delete m_recorderType;
    m_recorderType = nullptr;
  }
  // Two tracks of a second: 440 Hz and silence-free 330 Hz tones; track 1
  // may carry cue points.
  MediaStreamData* MakeTwoTrackStream(const std::vector<WaveMarker>& secondTrackCues = {}) {
    WriteWaveFile("a.wav", MakeTone(440, 44100, 44100, 6000, 2), 2, 44100);
    WriteWaveFile("b.wav", MakeTone(330, 44100, 44100, 6000, 2), 2, 44100);
    // The fixture owns the stream and callers get a plain pointer, so a test can free it early by
    // resetting this member.
    m_stream.reset(new MediaStreamData(m_streams->FindTypeByName("vorbis_2t"), false, 0));
    m_stream->AddTrack(new VorbisStreamTrack(m_stream.get(), WaveTrackDesc("/a.wav"), false));
    WaveTrackDesc second("/b.wav");
    // The cues go to the second track alone, so a test can tell which track an event came from.
    for (const WaveMarker& cue : secondTrackCues) second.markers.PushBack(cue);
    m_stream->AddTrack(new VorbisStreamTrack(m_stream.get(), second, false));
    // The player reads its blocks from this file, so it must exist before playback. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(WriteMediaStreamDataFile(m_stream.get(), "/ab.dat"));
    return m_stream.get();
  }
  // One frame: the node (waiting out reads in flight), the sound system,
  // one mixer pass.
  void Frame(SoundStreamPlayer* player) {
    player->Update();
    // The count is a limit against a hang if a read never finishes. The update inside the loop
    // lets the player take in a completed read.
    for (int i = 0; i < 1000000 && player->GetPlayer().IsReadInFlight(); ++i) {
      YieldThread();
      player->Update();
    }
    MixPass();
  }
  void SetEvent(SoundStreamPlayer* player, const char* setter) {
    ValueCell cells[3] = {};
    // The 64-bit message id fills cells 0 and 1, which puts the receiver in cell 2.
    SetCellInt64(cells, MessageIdOf("heard"));
    SetCellPointer(&cells[2], m_recorder);
    Send(player, setter, cells);
  }
  static void PlayTrack(SoundStreamPlayer* player, Entity* controller, int track) {
    // Cell 0, the first entity of the message, stays null. The controller and the track index
    // follow.
    ValueCell cells[3] = {};
    SetCellPointer(&cells[1], controller);
    SetCellInt(&cells[2], track);
    Send(player, "play(entity,entity,integer)", cells);
  }

  std::unique_ptr<ScopedTempDir> m_dir;
  std::unique_ptr<AsyncFileManager> m_files;
  std::unique_ptr<MediaStreamData> m_stream;
  EntityType* m_recorderType = nullptr;
  Node* m_recorder = nullptr;
};

// Follows one stream from a refused early play to the mix. A track can be started once, whichever
// controller asks, and the preload event comes with the first block and is not repeated.
TEST_F(SoundStreamPlayerTest, EachTrackStartsOnceUnderItsController) {
  MediaStreamData* stream = MakeTwoTrackStream();
  SoundSlot* slot = Make<SoundSlot>(SoundSlot::s_type);
  SoundStreamPlayer* player = Make<SoundStreamPlayer>(SoundStreamPlayer::s_type);
  SoundController* first = Make<SoundController>(SoundController::s_type);
  SoundController* second = Make<SoundController>(SoundController::s_type);
  PlayTrack(player, first, 0);
  EXPECT_EQ(0, m_system->GetVoiceCount()) << "nothing allocated yet";
  ASSERT_TRUE(player->AllocateStream(slot, stream, false));
  EXPECT_EQ(2, player->GetTrackCount());
  SetEvent(player, "set_preload_event(biginteger,entity)");
  // The stream has two tracks, so 0 and 1 are the valid indices and 2 is the first one past the
  // end.
  PlayTrack(player, first, 2);
  EXPECT_EQ(0, m_system->GetVoiceCount()) << "index 2 is past the tracks";
  PlayTrack(player, first, 0);
  PlayTrack(player, second, 1);
  EXPECT_EQ(2, m_system->GetVoiceCount());
  EXPECT_TRUE(first->GetBuffer().IsPlaying());
  EXPECT_TRUE(second->GetBuffer().IsPlaying());
  EXPECT_NE(first->GetBuffer().GetVoiceId(), second->GetBuffer().GetVoiceId());
  const int firstVoice = first->GetBuffer().GetVoiceId();
  // Track 0 already runs under the first controller. Asking for it with the second must neither
  // add a voice nor move the running one.
  PlayTrack(player, second, 0);
  EXPECT_EQ(2, m_system->GetVoiceCount()) << "a track starts once";
  EXPECT_EQ(firstVoice, first->GetBuffer().GetVoiceId());
  // The preload event waits for the first block read.
  EXPECT_EQ(0, g_streamEventsHeard);
  // The limit of 50 frames turns an event that never arrives into a failed check instead of an
  // endless loop.
  int frames = 0;
  while (g_streamEventsHeard == 0 && frames < 50) {
    // The state is taken before the frame, so the checks below can show that the block became
    // ready and the event arrived within the same frame.
    const bool readBefore = player->GetPlayer().IsPreloaded();
    Frame(player);
    ++frames;
    if (g_streamEventsHeard) {
      EXPECT_FALSE(readBefore) << "not before the block was read";
      EXPECT_TRUE(player->GetPlayer().IsPreloaded());
    }
  }
  EXPECT_EQ(1, g_streamEventsHeard);
  ValueCell preloaded = 0;
  Send(player, "is_preloaded:truth", &preloaded);
  EXPECT_TRUE(GetCellTruth(&preloaded));
  // Both tracks reach the mix; turning one controller down lowers it.
  for (int i = 0; i < 20; ++i) Frame(player);
  float both = 0.0f;
  // The highest of five readings is used, since a single one could fall on a quiet moment of the
  // two mixed tones.
  for (int i = 0; i < 5; ++i) {
    Frame(player);
    both = std::max(both, Level());
  }
  EXPECT_GT(both, 0.05f);
  first->GetBuffer().SetVolume(0.0f, 0.0f);
  second->GetBuffer().SetVolume(0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) Frame(player);
  // With both controllers at zero the output must be exactly silent, which shows that no track
  // reaches the mix past its controller.
  EXPECT_EQ(0.0f, Level());
  Frame(player);
  EXPECT_EQ(1, g_streamEventsHeard) << "the preload event fired once";
}

// A slot with a static sound and an entity that is no slot are both refused, and the player keeps
// zero tracks. With nothing to wait for, its events must not be held back.
TEST_F(SoundStreamPlayerTest, RefusalsAndTheEventsWithoutAStream) {
  SoundSlot* slot = Make<SoundSlot>(SoundSlot::s_type);
  MakeSound("/sounds/a.wav", false);
  SetText(slot, "sound", "/sounds/a.wav");
  SoundStreamPlayer* player = Make<SoundStreamPlayer>(SoundStreamPlayer::s_type);
  ValueCell cells[2] = {};
  SetCellPointer(&cells[1], slot);
  Send(player, "allocate(entity):truth", cells);
  EXPECT_FALSE(GetCellTruth(&cells[0])) << "a static sound does not stream";
  SetCellPointer(&cells[1], player);
  Send(player, "allocate(entity):truth", cells);
  EXPECT_FALSE(GetCellTruth(&cells[0]));
  EXPECT_EQ(0, player->GetTrackCount());
  // Without a stream both events fire at the next update.
  SetEvent(player, "set_preload_event(biginteger,entity)");
  SetEvent(player, "set_chain_event(biginteger,entity)");
  player->Update();
  EXPECT_EQ(2, g_streamEventsHeard);
  // A second update shows that both events are used up once sent.
  player->Update();
  EXPECT_EQ(2, g_streamEventsHeard);
}

TEST_F(SoundStreamPlayerTest, ATracksCuePointsReachItsController) {
  WaveMarker tick, half;
  // At 44100 Hz, position 4410 is 0.1 seconds and 22050 is 0.5 seconds, or about frames 10 and 50
  // at 10 ms each.
  tick.position = 4410;
  tick.label = "tick";
  half.position = 22050;
  half.label = "half";
  MediaStreamData* stream = MakeTwoTrackStream({tick, half});
  SoundSlot* slot = Make<SoundSlot>(SoundSlot::s_type);
  SoundStreamPlayer* player = Make<SoundStreamPlayer>(SoundStreamPlayer::s_type);
  SoundController* first = Make<SoundController>(SoundController::s_type);
  SoundController* second = Make<SoundController>(SoundController::s_type);
  ASSERT_TRUE(player->AllocateStream(slot, stream, false));
  PlayTrack(player, first, 0);
  PlayTrack(player, second, 1);
  // Both controllers report to the same recorder. A total of exactly two cues therefore also shows
  // that the first track sent none.
  for (SoundController* controller : {first, second}) {
    ValueCell cells[3] = {};
    SetCellInt64(cells, MessageIdOf("heard_cue(string)"));
    SetCellPointer(&cells[2], m_recorder);
    Send(controller, "setCuePointEvent(messageId:biginteger,receiver:entity)", cells);
  }
  // 10 ms a frame: "tick" at 0.1 s, "half" at 0.5 s, both from track 1 only.
  std::vector<size_t> heardAt;
  // 70 frames cover 0.7 seconds, which leaves 0.2 seconds after the second cue for it to arrive.
  for (int frame = 0; frame < 70; ++frame) {
    Frame(player);
    // The controllers are updated after the mix pass, so they can report a cue that was passed
    // during it.
    first->Update();
    second->Update();
    heardAt.push_back(g_streamCuesHeard.size());
  }
  ASSERT_EQ(2u, g_streamCuesHeard.size());
  EXPECT_EQ("tick", g_streamCuesHeard[0]);
  EXPECT_EQ("half", g_streamCuesHeard[1]);
  // Index 5 is the state after 60 ms, before the first cue. Index 40 is after 410 ms, between the
  // two.
  EXPECT_EQ(0u, heardAt[5]) << "not before its position";
  EXPECT_EQ(1u, heardAt[40]);
}

// A cue position counts frames, so raising the sample rate has to scale it to keep it at the same
// moment.
TEST_F(SoundStreamPlayerTest, ResamplingMovesTheCuePointsWithTheRate) {
  WriteWaveFile("m.wav", MakeTone(440, 22050, 22050, 6000, 1), 1, 22050);
  MediaStreamData stream(m_streams->FindTypeByName("vorbis_1t"), false, 0);
  WaveTrackDesc desc("/m.wav");
  WaveMarker cue;
  // Half of a one-second sound at 22050 Hz. Doubling the rate to 44100 must double this to 22050.
  cue.position = 11025;
  cue.label = "mid";
  desc.markers.PushBack(cue);
  VorbisStreamTrack* track = new VorbisStreamTrack(&stream, desc, true);
  stream.AddTrack(track);
  ASSERT_TRUE(WriteMediaStreamDataFile(&stream, "/m.dat"));
  EXPECT_EQ(44100, track->GetSampleRate());
  ASSERT_EQ(1, track->GetMarkers().Count());
  EXPECT_EQ(22050, track->GetMarkers()[0].position) << "half a second at the new rate";
  // The cue list is checked beside the markers, since both carry the position and must agree after
  // the change.
  ASSERT_EQ(1, track->GetCueList()->GetEventCount());
  EXPECT_EQ(22050.0f, track->GetCueList()->GetEvent(0)->position);
  EXPECT_STREQ("mid", track->GetCueList()->GetEventName(track->GetCueList()->GetEvent(0)));
}

// The stream can go before the player that reads it. The player must let go at once, and its
// voices must end without touching the freed data.
TEST_F(SoundStreamPlayerTest, FreeingTheStreamStopsThePlayerReadingIt) {
  MediaStreamData* stream = MakeTwoTrackStream();
  SoundSlot* slot = Make<SoundSlot>(SoundSlot::s_type);
  SoundStreamPlayer* player = Make<SoundStreamPlayer>(SoundStreamPlayer::s_type);
  SoundController* first = Make<SoundController>(SoundController::s_type);
  ASSERT_TRUE(player->AllocateStream(slot, stream, false));
  PlayTrack(player, first, 0);
  // A few frames get the stream going first, so it is freed in the middle of playback.
  for (int i = 0; i < 5; ++i) Frame(player);
  ASSERT_TRUE(player->GetPlayer().IsAllocated());
  ASSERT_TRUE(first->GetBuffer().IsPlaying());
  // The slot's asset goes first, as when a scene is torn down in order.
  m_stream.reset();
  // Checked before any further update: the player is detached while the stream is being destroyed,
  // not at its next frame.
  EXPECT_FALSE(player->GetPlayer().IsAllocated());
  EXPECT_FALSE(player->GetPlayer().UsesData(stream));
  // The controller's buffer is looked at after some frames, as the end of its voice has to pass
  // through the sound system.
  for (int i = 0; i < 3; ++i) Frame(player);
  EXPECT_FALSE(first->GetBuffer().IsPlaying());
  EXPECT_EQ(0.0f, Level());
  // Deleting the player after its stream must work too, with nothing left that leads back to the
  // freed data.
  Delete(player);
}

}  // namespace
