// MusicPlayer (304) with MusicSetup (310) and MasterMusicCtrl (321): track
// switches at once and at cue points, group changes and one-off sounds that
// keep the first request, several names on one cue point, the deferred
// deletion of the player's nodes, the set-up's test play and registration,
// and the master control's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel/scenegraph/sound/soundstreamplayer.h"
#include "libs/adapter/sound/voice.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/game/audio/musictestworld.h"
#include "tests/support/mixtones.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// Drives a music player, its set-up and the master control by sending them script messages and
// reading their script properties back. MusicPlayerTest fills the player's lists by hand, so
// switches, groups and one-offs can be checked with cue points sent as plain messages.
// MusicStreamTest builds on it with a set-up whose slot names a streamed asset; there the
// allocation creates the tracks and the stepped stream raises the cue points. The controller list
// and the cue change list run in parallel, so an index means the same track in both. The tables
// near the end describe the three script modules, and the last test compares them with what is
// registered.
const float kMusicPlayerFrame = 0.05f;

class MusicPlayerTest : public MusicTest {
protected:
  // n tracks as an allocation leaves them: a controller each at volume 0,
  // no change pending.
  void Tracks(int n) {
    // Neither list is written back with SetPropertyValue, so PushBack on these handles has to
    // reach the lists the player itself holds.
    const ScriptList<EntityRef> controllers = Kit().Property<ScriptList<EntityRef>>(m_player, "m_eCtrlList");
    const ScriptList<CueChange> changes = Kit().Property<ScriptList<CueChange>>(m_player, "m_lCueChangeList");
    for (int i = 0; i < n; ++i) {
      Entity* controller = m_kit->MakeNode("SoundController", ("track" + std::to_string(i)).c_str());
      // Volume 0 with fade 0 leaves both the current and the target volume at 0, so a non-zero
      // target seen later proves that a change was applied.
      CastToSoundController(controller)->GetBuffer().SetVolume(0.0f, 0.0f);
      controllers.PushBack(EntityRef(controller));
      // Id 0 marks a track with nothing pending. The entry is pushed even so, because the change
      // list must stay as long as the controller list for the shared index to work.
      ScriptFunctionLocal<CueChange> none;
      none->id() = 0;
      changes.PushBack(none.Get());
      m_tracks.push_back(controller);
    }
  }
  // The index goes straight into m_tracks without a range check, so it must be below the n given
  // to Tracks().
  SoundControllerBuffer& Buffer(int track) { return CastToSoundController(m_tracks[track])->GetBuffer(); }
  // The target changes as soon as a switch is applied, while the current volume follows over the
  // fade. Checking the target therefore shows whether a change has fired without stepping time.
  float Target(int track) { return Buffer(track).GetTargetVolume(); }
  // Reads the player's own list rather than m_tracks, so it also works after a real allocation,
  // where Tracks() has not run.
  CueChange Pending(int track) {
    return Kit().Property<ScriptList<CueChange>>(m_player, "m_lCueChangeList")[track].Get();
  }
  // The cue decides when the change applies: 0 at once, 1 at the next cue point of any name, and
  // any other value at the cue point whose name has that MusicCrc. The message text must spell the
  // handler's signature, and the values follow in that order.
  void Switch(int32_t track, float volume, float fade, int32_t cue) {
    Kit().SendValues(m_player, "track_switch(integer,number,number,integer)", track, volume, fade, cue);
  }
  // Takes the same cue values as Switch(), but a group with a request already waiting keeps the
  // old one, where a track would take the new one.
  void Group(Entity* group, float volume, float fade, int32_t cue) {
    Kit().SendValues(m_player, "change_group(entity,number,number,integer)", EntityRef(group), volume, fade, cue);
  }
  void OneOff(Entity* slot, int32_t cue) {
    Kit().SendValues(m_player, "play_one_off_sound(entity,integer)", EntityRef(slot), cue);
  }
  // Stands in for a stream passing a cue point. One string may carry several names separated by a
  // slash, as in "A/B".
  void Cue(const char* names) { Kit().SendValues(m_player, "cue_point_event(string)", ScriptText(names)); }
  // A group without a buffer gives -1, which matches no volume expected in these tests, so the
  // check fails with a readable value instead of following a null pointer.
  float GroupTarget(Entity* group) { return GetSoundGroupBuffer(group) ? GetSoundGroupBuffer(group)->GetTargetVolume() : -1.0f; }

  // Plain pointers in track order, filled by Tracks(). They do not notice a deletion, so a test
  // that deletes the controllers has to hold EntityRefs instead.
  std::vector<Entity*> m_tracks;
};

TEST_F(MusicPlayerTest, TheStartEntersSoundLib) {
  // The test body sends nothing itself: the player must already have entered itself in the
  // library's global by the time the fixture is ready.
  EXPECT_EQ(m_player, Kit().Property<EntityRef>(m_kit->Library(1), "g_eMusicPlayer").Get());
}

TEST_F(MusicPlayerTest, ATrackSwitchFadesAtOnceOrWaitsForItsCue) {
  Tracks(4);
  // Cue 0 takes the immediate path: the target jumps to 1 at once, while the current volume is
  // still 0 until the buffer is updated.
  Switch(2, 1.0f, 2.0f, 0);
  EXPECT_FLOAT_EQ(1.0f, Target(2));
  EXPECT_FLOAT_EQ(0.0f, Buffer(2).GetCurrentVolume());
  // The fade is linear in time: 1 s of a 2 s fade from 0 to 1 gives 0.5.
  Buffer(2).Update(1.0f);
  EXPECT_NEAR(0.5f, Buffer(2).GetCurrentVolume(), 1e-4f) << "a 2 s fade is half way after 1 s";
  for (int other : {0, 1, 3}) EXPECT_FLOAT_EQ(0.0f, Target(other)) << other;

  Switch(1, 0.8f, 0.5f, 1);
  EXPECT_FLOAT_EQ(0.0f, Target(1)) << "waits for the next cue point";
  EXPECT_EQ(1, Pending(1).id().Get());
  // Tracks 1 and 3 now wait together, one on the wildcard and one on a name, so a single "Verse"
  // event shows that the first fires and the second stays.
  Switch(3, 0.5f, 0.0f, MusicCrc("Bridge"));
  Cue("Verse");
  EXPECT_FLOAT_EQ(0.8f, Target(1)) << "any name fires a wildcard";
  // Applying a change sets its id back to 0, so a later cue point does not apply it a second time.
  EXPECT_EQ(0, Pending(1).id().Get());
  EXPECT_FLOAT_EQ(0.0f, Target(3)) << "another name leaves a named change waiting";
  EXPECT_EQ(MusicCrc("Bridge"), Pending(3).id().Get());
  // Names are compared through their checksum, and "bridge" and "Bridge" have different ones.
  Cue("bridge");
  EXPECT_FLOAT_EQ(0.0f, Target(3)) << "names are case-sensitive";
  Cue("Bridge");
  EXPECT_FLOAT_EQ(0.5f, Target(3));
  EXPECT_EQ(0, Pending(3).id().Get());

  // A later request replaces a pending one; indices outside the tracks are ignored.
  Switch(0, 0.3f, 0.0f, MusicCrc("X"));
  // Track 0 has one pending entry, so Y overwrites X together with its volume: cue X then leaves
  // the target at 0, and cue Y brings 0.6 rather than 0.3.
  Switch(0, 0.6f, 0.0f, MusicCrc("Y"));
  // With four tracks the valid indices are 0 to 3, so 4 is the first one past the end and -1 the
  // last one before the start. Cue 0 sends both down the immediate path.
  Switch(4, 1.0f, 0.0f, 0);
  Switch(-1, 1.0f, 0.0f, 0);
  Cue("X");
  EXPECT_FLOAT_EQ(0.0f, Target(0));
  Cue("Y");
  EXPECT_FLOAT_EQ(0.6f, Target(0));
}

// The first request for a group stays until its cue fires.
TEST_F(MusicPlayerTest, AGroupKeepsItsFirstCuedRequest) {
  Entity* drums = m_kit->Make("SoundGrp", "drums", "SoundGroup", CastToNodeClass(m_musicGroup));
  Group(drums, 0.2f, 0.0f, MusicCrc("A"));
  // The second request uses the wildcard on purpose. Had it replaced the first or been queued
  // beside it, cue B would fire it and the target would become 0.9.
  Group(drums, 0.9f, 0.0f, 1);
  EXPECT_EQ(1, Kit().Property<ScriptList<CuedGroup>>(m_player, "m_lCuedGroupList").Size());
  Cue("B");
  // 1.0 is the target the new group starts with, so it shows that neither request has been
  // applied.
  EXPECT_FLOAT_EQ(1.0f, GroupTarget(drums)) << "the first request waits for A";
  Cue("A");
  EXPECT_FLOAT_EQ(0.2f, GroupTarget(drums));
  // A fired group request is removed from the list, unlike a track's entry, which stays in place
  // with id 0. The group can then take a new request.
  EXPECT_EQ(0, Kit().Property<ScriptList<CuedGroup>>(m_player, "m_lCuedGroupList").Size());
  Group(drums, 0.7f, 0.0f, 0);
  EXPECT_FLOAT_EQ(0.7f, GroupTarget(drums)) << "cue 0: at once";
}

// A cue point named "A/B" applies what waits for A, then what waits for B;
// a static one-off with cue 0 plays at once, in the music's group.
TEST_F(MusicPlayerTest, OneOffsPlayAtOnceOrInTheOrderOfTheCueNames) {
  // Each slot has its own name because Heard() reports what was played by slot name, in order of
  // playing. Two slots can therefore share one sound file and still be told apart.
  Entity* now = m_world.MakeSlot(nullptr, "now", nullptr, "/sounds/c.wav");
  Entity* waitsForB = m_world.MakeSlot(nullptr, "waits for B", nullptr, "/sounds/a.wav");
  Entity* waitsForA = m_world.MakeSlot(nullptr, "waits for A", nullptr, "/sounds/b.wav");
  Entity* waitsForC = m_world.MakeSlot(nullptr, "waits for C", nullptr, "/sounds/b.wav");
  OneOff(now, 0);
  EXPECT_EQ((std::vector<std::string>{"now"}), Heard());
  // B is queued before A, so hearing A first can come only from the order of the names in "A/B"
  // and not from the order of the requests.
  OneOff(waitsForB, MusicCrc("B"));
  OneOff(waitsForA, MusicCrc("A"));
  OneOff(waitsForC, MusicCrc("C"));
  // This slot already waits for A, so the second request is dropped and the list holds three
  // entries instead of four.
  OneOff(waitsForA, 1);
  EXPECT_EQ(3, Kit().Property<ScriptList<CuedStaticSlot>>(m_player, "m_lCuedStaticSlotList").Size());
  Cue("A/B");
  // Heard() keeps adding up over the test, which is why "now" is still in front.
  EXPECT_EQ((std::vector<std::string>{"now", "waits for A", "waits for B"}), Heard());
  const ScriptList<CuedStaticSlot> left = Kit().Property<ScriptList<CuedStaticSlot>>(m_player, "m_lCuedStaticSlotList");
  ASSERT_EQ(1, left.Size());
  // Checks which entry is left and not just how many: the fired ones must be taken out without
  // disturbing the one that waits for C.
  EXPECT_EQ(waitsForC, left[0].Get().slot().Get().Get());
}

// Deallocation queues the generated nodes; the player's loop deletes them.
TEST_F(MusicPlayerTest, DeallocatedNodesGoAtTheNextTurnOfTheLoop) {
  Tracks(2);
  // An EntityRef gives null once its node is deleted, so these two can be asked safely after the
  // loop has run, when the pointers in m_tracks would dangle.
  const EntityRef first(m_tracks[0]);
  const EntityRef second(m_tracks[1]);
  Entity* setup = m_kit->Make("MusicSetup", "setup");
  // The player and the set-up point at each other. Both links are set by hand here, since no
  // allocation has made them, and the deallocation must clear both.
  Kit().SetPropertyValue(m_player, "_eMusicSetup", EntityRef(setup));
  Kit().SetPropertyValue(setup, "m_eActiveMusicPlayer", EntityRef(m_player));
  Kit().Send(m_player, "command_deallocate");
  EXPECT_NE(nullptr, first.Get()) << "not inside the handler";
  // The nodes have moved from one list to the other: the controller list is empty at once, while
  // both nodes still exist in the delete list.
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(m_player, "m_eCtrlList").Size());
  EXPECT_EQ(2, Kit().Property<ScriptList<EntityRef>>(m_player, "_eDeleteList").Size());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(setup, "m_eActiveMusicPlayer").Get());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(m_player, "_eMusicSetup").Get());
  // One step is enough for the player's loop to delete the queued nodes and empty the list.
  m_world.Step(kMusicPlayerFrame);
  EXPECT_EQ(nullptr, first.Get());
  EXPECT_EQ(nullptr, second.Get());
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(m_player, "_eDeleteList").Size());
}

// Without a stream the allocation keeps the set-up but starts no track.
TEST_F(MusicPlayerTest, AnAllocationWithoutAStreamStartsNoTrack) {
  Entity* setup = m_kit->Make("MusicSetup", "setup");
  // The slot exists but has neither a sound file nor a streaming name, so the allocation finds a
  // slot and still has nothing to stream.
  Entity* slot = m_world.MakeSlot(nullptr, "no stream", nullptr, nullptr);
  Kit().SetPropertyValue(setup, "m_eStreamSoundSlot", EntityRef(slot));
  Kit().SendValues(m_player, "command_allocate(entity)", EntityRef(setup));
  EXPECT_EQ(setup, Kit().Property<EntityRef>(m_player, "_eMusicSetup").Get());
  EXPECT_EQ(m_player, Kit().Property<EntityRef>(setup, "m_eActiveMusicPlayer").Get());
  EXPECT_EQ(m_stems, Kit().Property<EntityRef>(m_player, "_eSoundGroup").Get()) << "the music group's first child";
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(m_player, "m_eCtrlList").Size());
  // The track lists are empty here, so even index 0 is out of range. The switch must be ignored,
  // and the player must still answer the question that follows.
  Switch(0, 1.0f, 0.0f, 0);
  ValueCell cells[2] = {};
  // The handler leaves its answer in the first cell. The message says ":entity" where the
  // registration row has ":Entity", so finding a handler must not depend on case, unlike matching
  // a cue name.
  Kit().Send(m_player, "command_get_current_setup:entity", cells);
  EXPECT_EQ(setup, CellTraits<EntityRef>::Read(cells).Get());
}

// --- With a real stream (the world's streamed tones, stepped as a scene).

const float kStreamFrame = 0.05f;

// Adds real streams to the player fixture. Tracks() is not used here, so the controllers come from
// the player's own list and the base helpers that index m_tracks do not apply.
class MusicStreamTest : public MusicPlayerTest {
protected:
  // A set-up whose stream slot plays the streamed asset name.
  Entity* StreamSetup(const char* name) {
    Entity* setup = m_kit->Make("MusicSetup", "setup");
    Entity* slot = m_world.MakeSlot(nullptr, "stream slot", nullptr, nullptr);
    // MakeSlot gets no sound file, because the streaming name is what makes the slot play as a
    // stream.
    CastToSoundSlot(slot)->SetStreamingSoundName(name);
    SetRef(setup, "m_eStreamSoundSlot", slot);
    return setup;
  }
  Entity* StreamSlot(const char* name) {
    Entity* slot = m_world.MakeSlot(nullptr, name, nullptr, nullptr);
    CastToSoundSlot(slot)->SetStreamingSoundName(name);
    return slot;
  }
  // Frames of the stream until seconds have passed; the mix's frame count before them.
  size_t Play(float seconds) {
    // The mix is interleaved stereo, two samples to a frame, so half its size is the number of
    // frames.
    const size_t before = m_world.Output().size() / 2;
    // The small margin absorbs rounding in the summed steps. Play(0.2f) takes four steps of 0.05
    // s; if the sum ended just under 0.2, a plain comparison would run a fifth.
    for (float t = 0.0f; t < seconds - 1e-4f; t += kStreamFrame) m_world.StreamStep(kStreamFrame, {m_player});
    return before;
  }
  // The level of an hz tone over the last window frames of the mix.
  float Recent(double hz, size_t window = 2205) {
    // The default window of 2205 frames is 0.05 s at 44100 Hz, one step of the stream, so the
    // result reflects the latest step and not the sound before it.
    const std::vector<float> mix = m_world.Output();
    const size_t frames = mix.size() / 2;
    // A mix shorter than the window gives 0. Without that check the unsigned frames - window would
    // wrap to a huge offset.
    return frames < window ? 0.0f : ToneAmplitude(mix, frames - window, window, hz, 2);
  }
  // Frames of the stream until done holds (0: at the first), -1 when it
  // does not within a second.
  int FramesUntil(const std::function<bool()>& done) {
    // Twenty steps of 0.05 s make the one-second limit. The step comes before the question, so a
    // result of f means that f + 1 steps have run.
    for (int frame = 0; frame < 20; ++frame) {
      m_world.StreamStep(kStreamFrame, {m_player});
      if (done()) return frame;
    }
    return -1;
  }
  // Declaring Target here hides the base version that takes a track number, so these tests pass
  // the controller itself.
  float Target(Entity* controller) { return CastToSoundController(controller)->GetBuffer().GetTargetVolume(); }
};

// Four tracks: a controller each in the generated-nodes folder, silent on
// the square-root curve, all started together; track 0's cue points move
// the waiting switches as the stream passes them ("B/C" carries two names).
TEST_F(MusicStreamTest, AnAllocationPlaysEveryTrackSilentlyAndItsCuePointsSwitchTracks) {
  // Cue positions count sample frames: 4410 is 0.1 s and 13230 is 0.3 s at 44100 Hz, which puts
  // the two cue points 0.2 s apart.
  ASSERT_TRUE(m_world.MakeStream("/music/four_track0.wav", {220.0, 330.0, 440.0, 550.0}, 44100,
                                 {{"A", 4410}, {"B/C", 13230}}));
  Entity* setup = StreamSetup("/music/four_track0.wav");
  Kit().SendValues(m_player, "command_allocate(entity)", EntityRef(setup));
  const std::vector<Entity*> tracks = Entries(m_player, "m_eCtrlList");
  ASSERT_EQ(4u, tracks.size());
  // Track 0's voice is the reference: the others must share its start time, or the stems would
  // drift against each other.
  const int firstVoice = CastToSoundController(tracks[0])->GetBuffer().GetVoiceId();
  ASSERT_NE(nullptr, m_world.VoiceOf(firstVoice));
  for (Entity* track : tracks) {
    SoundController* controller = CastToSoundController(track);
    ASSERT_NE(nullptr, controller);
    EXPECT_STREQ("Script Generated Nodes (feel free to delete me)", controller->GetParent()->GetName());
    EXPECT_EQ(2, Kit().Property<int32_t>(track, "volumeCurve"));
    EXPECT_FLOAT_EQ(0.0f, Target(track));
    EXPECT_TRUE(controller->GetBuffer().IsPlaying());
    Voice* voice = m_world.VoiceOf(controller->GetBuffer().GetVoiceId());
    ASSERT_NE(nullptr, voice);
    EXPECT_EQ(m_world.VoiceOf(firstVoice)->GetStartTime(), voice->GetStartTime()) << "the tracks play in step";
  }
  const ScriptList<CueChange> changes = Kit().Property<ScriptList<CueChange>>(m_player, "m_lCueChangeList");
  ASSERT_EQ(4, changes.Size());
  // The allocation must build the change list beside the controllers, with id 0 in each entry.
  // Switches sent before the first cue point rely on it.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(0, changes[i].Get().id().Get());
  Entity* oneOffPlayer = Ref(m_player, "_eOneOffSoundStreamPlayer");
  Entity* oneOffController = Ref(m_player, "_eOneOffSoundController");
  ASSERT_NE(nullptr, CastToSoundStreamPlayer(oneOffPlayer));
  ASSERT_NE(nullptr, CastToSoundController(oneOffController));
  // The one-off stream player sits in the same generated-nodes folder as the track controllers.
  EXPECT_EQ(CastToNodeClass(tracks[0])->GetParent(), CastToNodeClass(oneOffPlayer)->GetParent());

  // The wildcard fires at the first cue point, "A", while track 3 needs "C", the second name of
  // the later "B/C".
  Switch(1, 1.0f, 0.0f, 1);
  Switch(3, 0.5f, 0.0f, MusicCrc("C"));
  Play(kStreamFrame);
  // Only 0.05 s have played, so "A" at 0.1 s is still ahead. Levels are not negative, so the sum
  // is exactly 0 only when each of the four tones is absent.
  EXPECT_EQ(0.0f, Recent(220.0) + Recent(330.0) + Recent(440.0) + Recent(550.0)) << "every track silent";
  const int atA = FramesUntil([&] { return Target(tracks[1]) == 1.0f; });
  ASSERT_GE(atA, 0) << "\"A\" passed";
  EXPECT_FLOAT_EQ(0.0f, Target(tracks[3])) << "waits for C";
  EXPECT_EQ(MusicCrc("C"), Pending(3).id().Get());
  // Two more steps put the last window wholly after the change, so the level measured does not mix
  // in silence from before it.
  Play(0.1f);
  EXPECT_GT(Recent(330.0), 0.05f) << "track 1 is heard";
  EXPECT_LT(Recent(550.0), 0.001f);
  const int atC = FramesUntil([&] { return Target(tracks[3]) == 0.5f; });
  ASSERT_GE(atC, 0) << "\"B/C\" passed";
  // Since "A" was seen, Play(0.1f) took two steps and FramesUntil took atC + 1, together atC + 3.
  // The ideal atC is 1, giving 4 steps of 0.05 s = 0.2 s. One step of tolerance allows for where a
  // cue point falls within a step.
  EXPECT_NEAR(0.2f, (atC + 3) * kStreamFrame, kStreamFrame + 1e-4f) << "0.2 s after A";
  EXPECT_EQ(0, Pending(3).id().Get());
  Play(0.1f);
  // The limit is lower than for track 1 because track 3 was switched to 0.5 and not to 1.
  EXPECT_GT(Recent(550.0), 0.02f) << "track 3 joins";
  EXPECT_LT(Recent(220.0), 0.001f);
}

// A streaming one-off plays on the player's one-off stream player under its
// one-off controller; the next one takes its place. (The engine's Vorbis
// streams share one read buffer: the set-up's own stream is let go first so
// that the one-offs can have it.)
TEST_F(MusicStreamTest, ANewStreamingOneOffReplacesTheOld) {
  // Each asset has its own frequencies, so the level of a tone tells which stream is in the mix.
  ASSERT_TRUE(m_world.MakeStream("/music/bed_track0.wav", {220.0, 330.0}, 44100, {}));
  ASSERT_TRUE(m_world.MakeStream("/music/low.wav", {300.0}, 44100, {}));
  ASSERT_TRUE(m_world.MakeStream("/music/high.wav", {900.0}, 44100, {}));
  Entity* low = StreamSlot("/music/low.wav");
  Entity* high = StreamSlot("/music/high.wav");
  Kit().SendValues(m_player, "command_allocate(entity)", EntityRef(StreamSetup("/music/bed_track0.wav")));
  SoundController* oneOff = CastToSoundController(Ref(m_player, "_eOneOffSoundController"));
  SoundStreamPlayer* oneOffPlayer = CastToSoundStreamPlayer(Ref(m_player, "_eOneOffSoundStreamPlayer"));
  ASSERT_NE(nullptr, oneOff);
  ASSERT_NE(nullptr, oneOffPlayer);
  // This releases the stream on the engine object and does not send command_deallocate, so the
  // one-off nodes created by the allocation remain for the rest of the test.
  CastToSoundStreamPlayer(m_player)->Deallocate();
  Play(kStreamFrame);
  std::vector<std::string> asked;
  // The watch starts after the allocation, so the list holds just the messages caused by the two
  // one-off requests.
  Kit().WatchDeliveriesTo(oneOffPlayer, [&asked](const ScriptDelivery& delivery) {
    asked.push_back(ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells));
  });
  OneOff(low, 0);
  ASSERT_TRUE(oneOff->GetBuffer().IsPlaying());
  // The id is kept because the same controller plays the next sound under another voice. Looking
  // up the old id later shows that the first voice is gone.
  const int lowVoice = oneOff->GetBuffer().GetVoiceId();
  Play(0.2f);
  EXPECT_GT(Recent(300.0), 0.05f);
  EXPECT_LT(Recent(900.0), 0.001f);
  OneOff(high, 0);
  ASSERT_TRUE(oneOff->GetBuffer().IsPlaying());
  Play(0.2f);
  EXPECT_EQ(nullptr, m_world.VoiceOf(lowVoice)) << "the old one-off stopped";
  EXPECT_GT(Recent(900.0), 0.05f);
  EXPECT_LT(Recent(300.0), 0.001f);
  // The generated player and controller have no names.
  EXPECT_EQ((std::vector<std::string>{"null: deallocate()", "null: allocate(/music/low.wav)", "null: play(stems,null,0)",
                                      "null: deallocate()", "null: allocate(/music/high.wav)", "null: play(stems,null,0)"}),
            asked);
}

// --- MusicSetup.
TEST_F(MusicPlayerTest, ASetupListsItsTrackStatesAndRegistersWhenItHasAny) {
  Entity* setup = m_kit->Make("MusicSetup", "setup");
  Entity* calm = m_kit->Make("MusicTrigger", "calm", "Node", CastToNodeClass(setup));
  // The plain node stands between the two track states to show that it is skipped and that the
  // list keeps the order of the children.
  m_kit->MakeNode("Node", "plain", CastToNodeClass(setup));
  Entity* fight = m_kit->Make("MusicTrigger", "fight", "Node", CastToNodeClass(setup));
  Kit().SetPropertyValue(setup, "m_tStartOnSceneStart", true);
  Kit().Send(setup, "initialize_local");
  const ScriptList<EntityRef> states = Kit().Property<ScriptList<EntityRef>>(setup, "m_eIntensityLevelList");
  ASSERT_EQ(2, states.Size());
  EXPECT_EQ(calm, states[0].Get().Get());
  EXPECT_EQ(fight, states[1].Get().Get());
  EXPECT_EQ(1, Kit().CountReceived(setup, "initialize_local"));
  // Must follow initialize_local, which fills the list of track states; registration depends on
  // that list having an entry.
  Kit().Send(setup, "initialize_external");
  EXPECT_EQ(1, Kit().CountSent(setup, "command_register_music_setup(entity,truth)"));
  Kit().Send(setup, "deinitialize");
  EXPECT_EQ(1, Kit().CountSent(setup, "command_unregister_music_setup"));
  // Without track states it does not register.
  Entity* empty = m_kit->Make("MusicSetup", "empty");
  Kit().Send(empty, "initialize_local");
  Kit().Send(empty, "initialize_external");
  EXPECT_EQ(0, Kit().CountSent(empty, "command_register_music_setup(entity,truth)"));
}

TEST_F(MusicPlayerTest, TestPlayTwiceRemovesTheTestPlayer) {
  Entity* setup = m_kit->Make("MusicSetup", "setup");
  // A plain node will do as the track state, because the test only counts the messages that reach
  // it.
  Entity* state = m_kit->MakeNode("Node", "state", CastToNodeClass(setup));
  Kit().SendValues(setup, "command_test_play(entity)", EntityRef(state));
  // Held as a reference, so that it turns null when the second request deletes the player.
  const EntityRef player = Kit().Property<EntityRef>(setup, "m_eTestPlayer");
  ASSERT_NE(nullptr, player.Get());
  Node* folder = CastToNodeClass(player.Get())->GetParent();
  ASSERT_NE(nullptr, folder);
  EXPECT_STREQ("Script Generated Nodes (feel free to delete me)", folder->GetName());
  // The folder sits directly under the scene and not under the set-up.
  EXPECT_EQ(static_cast<Node*>(m_kit->Scene()), folder->GetParent());
  EXPECT_EQ(state, Kit().Property<EntityRef>(setup, "m_eTestTrackState").Get());
  EXPECT_EQ(1, Kit().CountReceived(player.Get(), "command_allocate(entity)"));
  EXPECT_EQ(1, Kit().CountReceived(state, "command_trig(truth)"));
  // Asking again for the state that is already playing switches the test play off. The player is
  // gone as soon as the message returns, with no step of the world in between.
  Kit().SendValues(setup, "command_test_play(entity)", EntityRef(state));
  EXPECT_EQ(nullptr, player.Get());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(setup, "m_eTestPlayer").Get());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(setup, "m_eTestTrackState").Get());
}

// --- MasterMusicCtrl.
TEST_F(MusicPlayerTest, TheMasterControlKeepsTheSetupsAndAnswersItsPlayer) {
  Entity* master = m_kit->Make("MasterMusicCtrl", "master");
  // Set before initialize_local and registration, since this is the player that the master control
  // hands back to a registering set-up.
  Kit().SetPropertyValue(master, "m_eMusicSoundStreamPlayer", EntityRef(m_player));
  Kit().Send(master, "initialize_local");
  EXPECT_EQ(master, Kit().Property<EntityRef>(m_kit->Library(1), "g_eMasterMusicCtrl").Get());
  Entity* setup = m_kit->MakeNode("Node", "a setup");
  ValueCell cells[3] = {};
  // The first cell is kept for the returned entity, so the argument goes in from the second one
  // on.
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(setup));
  Kit().Send(master, "command_register_music_setup(entity):entity", cells);
  EXPECT_EQ(m_player, CellTraits<EntityRef>::Read(cells).Get());
  const ScriptList<EntityRef> setups = Kit().Property<ScriptList<EntityRef>>(master, "_eMusicSetupList");
  ASSERT_EQ(1, setups.Size());
  EXPECT_EQ(setup, setups[0].Get().Get());
  // The node is renamed from "master" to the name of its script.
  Kit().Send(master, "command_set_name");
  EXPECT_STREQ("MasterMusicCtrl", master->GetName());
}

}  // namespace
}  // namespace audiotest

namespace audiotest {
namespace {

// The type name shared by the entity properties of the three tables below.
const char* const kMusicPlayerE = "Entity";

// The property rows come first, then the root, the handlers and the local functions. A parameter
// reads name:type, and "<return>" marks the result. Handler rows carry 0 and a number that belongs
// to the message name: initialize_local has the same one in all three tables. The other kinds
// carry -1 and 0.
REGISTRATION_TABLE(304) {
  return {{"MusicPlayer", 304, "SoundStreamPlayer", nullptr, false, false},
          {{"m_eCtrlList", "list(Entity)", nullptr, nullptr, 3},
           {"m_lCueChangeList", "list(CueChange)", nullptr, nullptr, 3},
           {"m_lCuedStaticSlotList", "list(CuedStaticSlot)", nullptr, nullptr, 3},
           {"m_lCuedGroupList", "list(CuedGroup)", nullptr, nullptr, 3},
           {"m_eCurrentStaticSoundTrigger", kMusicPlayerE, nullptr, nullptr, 3},
           {"m_eCurrentGroupTrigger", kMusicPlayerE, nullptr, nullptr, 3},
           {"m_eTestPlaySoundGroup", kMusicPlayerE, nullptr, "control=entityref|caption=TestPlay SoundGroup", 3},
           {"_eMusicSetup", kMusicPlayerE, nullptr, nullptr, 0},
           {"_eDeleteList", "list(Entity)", nullptr, nullptr, 0},
           {"_eSoundGroup", kMusicPlayerE, nullptr, nullptr, 0},
           {"_eOneOffSoundStreamPlayer", kMusicPlayerE, nullptr, nullptr, 0},
           {"_eOneOffSoundController", kMusicPlayerE, nullptr, nullptr, 0}},
          {
              {"_root", EXPECT_ROOT, 3, {"i:integer", "sname:string"}, -1, 0, 304},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 304},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 304},
              {"command_get_current_setup:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xc9f3ce17u, 304},
              {"command_allocate(entity)", EXPECT_HANDLER, 3, {"entity:Entity"}, 0, 0xa4934ed2u, 304},
              {"command_deallocate", EXPECT_HANDLER, 3, {}, 0, 0x2f3a7a55u, 304},
              {"track_switch(integer,number,number,integer)", EXPECT_HANDLER, 3, {"integer:integer", "number:number", "number:number", "integer:integer"}, 0, 0xfba9c087u, 304},
              {"change_group(entity,number,number,integer)", EXPECT_HANDLER, 3, {"entity:Entity", "number:number", "number:number", "integer:integer"}, 0, 0xbe3e3c71u, 304},
              {"play_one_off_sound(entity,integer)", EXPECT_HANDLER, 3, {"entity:Entity", "integer:integer"}, 0, 0x17cc2e00u, 304},
              {"cue_point_event(string)", EXPECT_HANDLER, 3, {"string:string"}, 0, 0x23094ad9u, 304},
              {"command_clean_up", EXPECT_HANDLER, 3, {}, 0, 0x84543fadu, 304},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 304},
              {"StateMain", EXPECT_STATE, 1, {}, -1, 0, 304},
              {"CleanUp", EXPECT_FUNCTION, 1, {}, -1, 0, 304},
              {"CleanUpHandler", EXPECT_FUNCTION, 1, {}, -1, 0, 304},
              {"PlayOneOffSoundInternal", EXPECT_FUNCTION, 1, {"slot:Entity"}, -1, 0, 304},
              {"FindGeneratedNodesFolder", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 304},
          }};
}

// The third column of a property is its default as text. Here that gives false for playing in the
// menu, and script names for the stream slot, the track states and the intensity container.
REGISTRATION_TABLE(310) {
  return {{"MusicSetup", 310, "Node", nullptr, false, false},
          {{"m_tStartOnSceneStart", "truth", nullptr,
            "control=truth|caption=Start on scene start|category=MusicSetup|subcategory=General", 3},
           {"m_edefaultmusictrackstate", kMusicPlayerE, nullptr,
            "control=entityref|caption=Default music track state|category=MusicSetup|subcategory=General", 3},
           {"m_eNextDefaultMusicTrackState", kMusicPlayerE, nullptr, nullptr, 3},
           {"m_eStreamSoundSlot", kMusicPlayerE, nullptr,
            "control=entityref|caption=StreamSoundSlot|category=MusicSetup|subcategory=Autogenerated", 3},
           {"m_eIntensityLevelList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eMusicIntensityContainer", kMusicPlayerE, nullptr,
            "control=entityref|caption=IntensityDefinitionContainer|category=MusicSetup|subcategory=General", 3},
           {"m_eActiveMusicPlayer", kMusicPlayerE, nullptr, nullptr, 3},
           {"m_tPlayinmenu", "truth", "false", "control=truth|caption=Play in menu", 3},
           {"m_eTestPlayer", kMusicPlayerE, nullptr, nullptr, 3},
           {"m_eTestTrackState", kMusicPlayerE, nullptr, nullptr, 3},
           {"_sStreamSlotScript", "string", "MusicStreamSlot", nullptr, 0},
           {"_sTrackStateScript", "string", "MusicTrigger", nullptr, 0},
           {"_sIntensityContainerScript", "string", "MusicIntensityContainer", nullptr, 0}},
          {
              {"_root", EXPECT_ROOT, 3, {"l:list(Entity)"}, -1, 0, 310},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 310},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 310},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 310},
              {"command_set_default_track_state(entity)", EXPECT_HANDLER, 3, {"entity:Entity"}, 0, 0x35934dbau, 310},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 310},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 310},
              {"command_test_play(entity)", EXPECT_HANDLER, 3, {"entity:Entity"}, 0, 0x73831748u, 310},
              {"findIntensityContainer", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 310},
              {"findSoundStreamSlot", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 310},
              {"findMusicTrackState", EXPECT_FUNCTION, 1, {"<return>:list(Entity)"}, -1, 0, 310},
              {"DeleteTestPlayer", EXPECT_FUNCTION, 1, {}, -1, 0, 310},
              {"FindGeneratedNodesFolder", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 310},
          }};
}

// The two properties with a control descriptor are the references to the player and its sound
// group; the list of registered set-ups has none.
REGISTRATION_TABLE(321) {
  return {{"MasterMusicCtrl", 321, "Node", nullptr, false, false},
          {{"m_eMusicSoundStreamPlayer", kMusicPlayerE, nullptr, "control=entityref|caption=Music SoundStreamPlayer", 3},
           {"m_eMusicSoundGroup", kMusicPlayerE, nullptr, "control=entityref|caption=Music stream sound group", 3},
           {"_eMusicSetupList", "list(Entity)", nullptr, nullptr, 0}},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 321},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 321},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 321},
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 321},
              {"command_register_music_setup(entity):Entity", EXPECT_HANDLER, 3, {"entity:Entity", "<return>:Entity"}, 0, 0x1d890035u, 321},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 321},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 321},
              {"command_set_name", EXPECT_HANDLER, 3, {}, 0, 0x42625f6au, 321},
          }};
}

TEST_F(MusicPlayerTest, ThePlayerModulesMatchTheirTables) {
  // An empty result means that module and table agree. Comparing whole vectors makes a failure
  // print the differences, and the index tells which module they belong to.
  for (int index : {304, 310, 321}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(index)) << index;
}

}  // namespace
}  // namespace audiotest
