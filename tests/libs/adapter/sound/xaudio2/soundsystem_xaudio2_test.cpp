/*
 * Runs the complete sound system on a test engine and checks voices, timing, groups, controllers,
 * effects and the mixed samples. Tests mostly pump the engine by hand: Frame is the game's update,
 * which applies changes to the voices, and Pass mixes 441 frames, 10 ms at 44100 Hz, and lets the
 * sound thread react. A change made through a voice or group therefore usually needs a Frame and
 * then a Pass before it can be heard. Results are read from the voices or from the captured
 * output.
 */
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordingsoundevents.h"

namespace {
const float kDegreeInRadians = 3.14159265f / 180.0f;

// Tests keep these handlers on the stack or in their own containers and give the voice a bare
// pointer, so the voice must not delete them.
class CountingHandler : public VoiceEventHandler {
public:
  CountingHandler(int kind, int frame) : VoiceEventHandler(kind, frame) {}
  void OnEvent() override { ++count; }
  int count = 0;
};

// The numbers of the events one frame's poll answers (capped, so that a walk
// that never ends fails instead of hanging).
std::vector<int> PollEvents(SoundControllerBuffer& controller) {
  std::vector<int> numbers;
  for (const SoundEvent* e = controller.GetFirstPassedEvent(); e && numbers.size() < 50;
       e = controller.GetNextPassedEvent()) {
    // The cast is unchecked, so every event polled through this helper has to be a
    // NumberedSoundEvent.
    numbers.push_back(static_cast<const NumberedSoundEvent*>(e)->number);
  }
  return numbers;
}

class SoundSystemTest : public ::testing::Test {
protected:
  void SetUp() override { Begin(6, 96, 128); }
  void TearDown() override { End(); }

  // Sets the options before the system starts, because the engine takes them up at that point.
  // Output is captured only in manual mode, so Out is of no use when the real-time sink drives the
  // passes.
  void Begin(int channels, int soft, int hard, bool manual = true) {
    m_options.manualPump = manual;
    m_options.captureOutput = manual;
    m_options.deviceChannels = channels;
    XAudio2SetTestOptions(&m_options);
    m_system.reset(new SoundSystem_XAudio2());
    SoundSystemSettings settings;
    settings.softRealVoiceLimit = soft;
    settings.hardRealVoiceLimit = hard;
    ASSERT_TRUE(m_system->Start(settings));
  }
  void End() {
    // A test may call End itself and Begin again with other settings; this check makes a second
    // End harmless.
    if (!m_system) return;
    m_system->Stop();
    m_system.reset();
    // Cleared last, once the system that ran on these options is gone.
    XAudio2SetTestOptions(nullptr);
  }
  // One mixer pass, then waits (yielding, no sleep) until the sound thread
  // has handled it.
  void Pass(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // Read before the pump: the sound thread may handle the pass at once, and a count taken
      // afterwards would leave the loop waiting for a pass that never comes.
      const uint64_t before = m_system->GetSoundThreadPasses();
      m_system->GetEngine()->Pump(1);
      while (m_system->GetSoundThreadPasses() == before) YieldThread();
    }
  }
  void Frame(float real = 0.01f, float scaled = 0.01f) { m_system->Update(real, scaled); }
  // The frame counts from the start of the capture and not from the latest pass, so tests add 441
  // for each earlier pass.
  float Out(int frame, int channel) {
    const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
    return out[static_cast<size_t>(frame * m_system->GetEngine()->GetDeviceChannels() + channel)];
  }
  // Full scale is 32768, so the default 8192 plays at 0.25. With ramp set each sample holds its
  // own index, up to 29999, and a mono sound's output then tells which frame was played. The
  // fixture owns the result until the test ends.
  SoundData_XAudio2* Data(int frames, int channels, bool is3D, bool looping, int16_t value = 8192, bool ramp = false) {
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels), value);
    if (ramp) {
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 30000);
    }
    m_data.emplace_back(new SoundData_XAudio2());
    m_data.back()->SetPcm(samples.data(), frames, channels, 44100, is3D, looping);
    return m_data.back().get();
  }

  XAudio2TestOptions m_options;
  std::unique_ptr<SoundSystem_XAudio2> m_system;
  std::vector<std::unique_ptr<SoundData_XAudio2>> m_data;
};
}  // namespace

TEST_F(SoundSystemTest, WithoutListenersThreeDimensionalSoundsAreInaudible) {
  m_system->SetListenerCount(0);
  SoundData_XAudio2* oneShot = Data(1000, 1, true, false);
  SoundData_XAudio2* loop = Data(1000, 1, true, true);
  // An inaudible one-shot is refused with 0, since it would be over before anyone could hear it. A
  // loop is kept without a source voice, because it may become audible later.
  EXPECT_EQ(m_system->PlaySound(oneShot, SoundPlayParams()), 0);
  const int id = m_system->PlaySound(loop, SoundPlayParams());
  // The refused one-shot used up no id.
  EXPECT_EQ(id, 1);
  ASSERT_NE(m_system->GetVoice(id), nullptr);
  EXPECT_FALSE(m_system->GetVoice(id)->IsReal());
  Frame();
  EXPECT_FALSE(m_system->GetVoice(id)->IsReal());
  EXPECT_EQ(m_system->GetRealVoiceCount(), 0);
}

// A looping 3D voice stopped while inaudible (so never real) stays stopped
// when it becomes audible before the voice pass removes it.
TEST_F(SoundSystemTest, AStoppedVirtualLoopIsNotMadeRealWhenItBecomesAudible) {
  m_system->SetListenerCount(0);
  const int id = m_system->PlaySound(Data(1000, 1, true, true), SoundPlayParams());
  ASSERT_NE(id, 0);
  Frame();
  ASSERT_FALSE(m_system->GetVoice(id)->IsReal());
  m_system->StopVoice(id);
  // The stop and the return to audibility both fall before the next Frame, so a single voice pass
  // sees the two together and the stop has to win.
  m_system->SetListenerCount(1);
  Frame();
  EXPECT_FALSE(m_system->IsPlaying(id));
  EXPECT_EQ(m_system->GetVoice(id), nullptr);
  EXPECT_EQ(m_system->GetRealVoiceCount(), 0);
}

TEST_F(SoundSystemTest, PriorityStealingTakesTheOldestAndSparesPriorityZero) {
  SoundData_XAudio2* data = Data(44100, 1, false, true);
  SoundPlayParams zero;
  // Priority 0 keeps a voice out of the prioritised list, and voices are stolen only from that
  // list.
  zero.priority = 0;
  const int unstealable = m_system->PlaySound(data, zero);
  EXPECT_EQ(m_system->GetPrioritisedVoiceCount(), 0);
  SoundPlayParams five;
  five.priority = 5;
  // 95 voices and the one of priority 0 make 96, the soft limit, so the next sound has to steal.
  for (int i = 0; i < 95; ++i) ASSERT_NE(m_system->PlaySound(data, five), 0);
  EXPECT_EQ(m_system->GetRealVoiceCount(), 96);
  // Ids are handed out in order, so the oldest voice of priority 5 has the id right after the
  // first.
  const int stolenId = unstealable + 1;
  const int id = m_system->PlaySound(data, five);
  EXPECT_EQ(id, 97);
  EXPECT_FALSE(m_system->IsPlaying(stolenId));
  EXPECT_TRUE(m_system->IsPlaying(unstealable));
  EXPECT_TRUE(m_system->GetVoice(id)->IsReal());
  SoundPlayParams four;
  four.priority = 4;
  // Every voice that could be stolen has the higher priority 5, so nothing gives way. The attempt
  // still uses up id 98.
  EXPECT_EQ(m_system->PlaySound(data, four), 0);
  Frame();
  EXPECT_EQ(m_system->GetVoice(98), nullptr);  // the refused voice is gone
  EXPECT_EQ(m_system->GetVoice(stolenId), nullptr);
  EXPECT_EQ(m_system->GetRealVoiceCount(), 96);
}

TEST_F(SoundSystemTest, EventClockFollowsPassesAndTheTimeScale) {
  Pass();
  EXPECT_EQ(m_system->GetEventClock(), 10000);
  // The time scale is scaled over real time, 0.01 / 0.02 = 0.5, so the next pass adds 5000 us
  // instead of 10000.
  Frame(0.02f, 0.01f);
  Pass();
  EXPECT_EQ(m_system->GetEventClock(), 15000);
  // With a scale of 0 the clock stands still however many passes are mixed.
  Frame(0.02f, 0.0f);
  Pass(3);
  EXPECT_EQ(m_system->GetEventClock(), 15000);
}

TEST_F(SoundSystemTest, RingEntriesLeaveOnlyAfterEveryEarlierOneFired) {
  SoundData_XAudio2* data = Data(44100, 1, false, false);
  SoundPlayParams late, early;
  late.delay = 0.5f;
  early.delay = 0.05f;
  const int lateId = m_system->PlaySound(data, late);
  const int earlyId = m_system->PlaySound(data, early);
  Frame();
  EXPECT_EQ(m_system->GetTimedStartPendingCount(), 2u);
  // Six passes bring the clock to 60,000 us, past the early start at 50,000.
  Pass(6);
  EXPECT_FALSE(m_system->GetVoice(earlyId)->IsScheduled());
  EXPECT_TRUE(m_system->GetVoice(lateId)->IsScheduled());
  // The early entry has fired but sits behind the late one, which was queued first, so both still
  // take up room in the ring.
  EXPECT_EQ(m_system->GetTimedStartPendingCount(), 2u);
  // 51 passes in all make 510,000 us, past the late start at 500,000.
  Pass(45);
  EXPECT_FALSE(m_system->GetVoice(lateId)->IsScheduled());
  EXPECT_EQ(m_system->GetTimedStartPendingCount(), 0u);
}

TEST_F(SoundSystemTest, FarAheadSchedulesNeverOverwrite) {
  End();
  // Limits of 1000 keep stealing and refusal out of the way, so the ring's size is the one thing
  // that can turn a start down.
  Begin(6, 1000, 1000);
  SoundData_XAudio2* data = Data(1000, 1, false, false);
  SoundPlayParams params;
  params.priority = 0;
  params.delay = 10.0f;
  std::vector<int> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(m_system->PlaySound(data, params));
  LogCapture capture;
  Frame();
  // The ring holds 512 starts. The other 600 - 512 = 88 voices each log a warning and must not
  // replace an entry that is still waiting.
  EXPECT_EQ(m_system->GetTimedStartPendingCount(), 512u);
  int waiting = 0;
  for (int id : ids) waiting += m_system->GetVoice(id) && m_system->GetVoice(id)->IsWaiting() ? 1 : 0;
  EXPECT_EQ(waiting, 512);
  EXPECT_EQ(capture.Warnings().size(), 88u);
}

TEST_F(SoundSystemTest, StopAllAndFlushInALoopNeverHangs) {
  End();
  Begin(2, 96, 128, false);  // the real-time null sink drives the passes
  SoundData_XAudio2* data = Data(1000, 1, false, false);
  SoundPlayParams params;
  // The delay is much longer than a round of the loop, so each flush meets a start that is still
  // pending.
  params.delay = 1.0f;
  for (int i = 0; i < 20; ++i) {
    m_system->PlaySound(data, params);
    m_system->Update(0.01f, 0.01f);
    m_system->StopAllAndFlush();
    EXPECT_EQ(m_system->GetVoiceCount(), 0);
    EXPECT_EQ(m_system->GetTimedStartPendingCount(), 0u);
  }
}

// Eighty voices on short loops fill every pass of the real-time sink with
// loop ends; a pooled one-shot (mono, 3D, PCM) played after them still ends,
// its source voice goes back to the pool, and the next one-shot on that
// pooled voice ends too.
TEST_F(SoundSystemTest, PooledOneShotAmongEightyShortLoopsEnds) {
  End();
  Begin(2, 96, 128, false);
  // A loop of 32 frames ends about 14 times in a pass, which makes some 1,100 loop ends per pass
  // for 80 voices.
  SoundData_XAudio2* loop = Data(32, 1, false, true);
  for (int i = 0; i < 80; ++i) ASSERT_NE(m_system->PlaySound(loop, SoundPlayParams()), 0);
  SoundData_XAudio2* shot = Data(500, 1, true, false);
  // The first round leaves its source voice in the pool and the second takes it from there, so the
  // pool holds one voice after either round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int id = m_system->PlaySound(shot, SoundPlayParams());
    ASSERT_NE(id, 0);
    // 500 frames take two passes; a hundred frames of one pass each are
    // far more than it needs.
    for (int frame = 0; frame < 100 && m_system->GetVoice(id); ++frame) {
      Frame();
      // Nothing is pumped here, so the loop waits for the sink to finish a pass of its own.
      const uint64_t before = m_system->GetEngine()->GetPassCount();
      while (m_system->GetEngine()->GetPassCount() == before) YieldThread();
    }
    EXPECT_EQ(m_system->GetVoice(id), nullptr);
    EXPECT_EQ(m_system->GetVoicePoolCount(), 1);
  }
  EXPECT_EQ(m_system->GetRealVoiceCount(), 80);
}

// One voice pass updates every real voice once and removes every stopped
// one, however the table rebalances as voices leave it.
TEST_F(SoundSystemTest, VoicePassRemovesEveryStoppedVoiceInOneWalk) {
  End();
  Begin(6, 400, 400);
  SoundData_XAudio2* loop = Data(1000, 1, false, true);
  SoundPlayParams params;
  // Priority 0 and limits of 400 make sure that none of the 300 voices is stolen or refused.
  params.priority = 0;
  const int kVoices = 300;
  std::vector<std::unique_ptr<CountingHandler>> stopSeen;
  for (int id = 1; id <= kVoices; ++id) {
    // Ids run from 1 without gaps in a fresh system, which lets the id serve as index into
    // stopSeen below.
    ASSERT_EQ(m_system->PlaySound(loop, params), id);
    stopSeen.emplace_back(new CountingHandler(1, 0));
    m_system->GetVoice(id)->AddEventHandler(stopSeen.back().get());
  }
  // Runs of stopped voices of every length, the first and the last among them.
  auto stopped = [](int id) { return id == 1 || id == kVoices || id % 7 == 0 || (id / 10) % 3 == 0; };
  int kept = 0;
  for (int id = 1; id <= kVoices; ++id) {
    // Id 14 is stopped with both neighbours kept, while 30 to 39 go as one run of ten.
    if (stopped(id)) {
      m_system->StopVoice(id);
    } else {
      ++kept;
    }
  }
  // Just one Frame, so a voice skipped while the table changes under the walk would still be there
  // below.
  Frame();
  for (int id = 1; id <= kVoices; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m_system->GetVoice(id) == nullptr, stopped(id));
    EXPECT_EQ(stopSeen[static_cast<size_t>(id - 1)]->count, stopped(id) ? 1 : 0);
  }
  EXPECT_EQ(m_system->GetVoiceCount(), kept);
  EXPECT_EQ(m_system->GetRealVoiceCount(), kept);
}

TEST_F(SoundSystemTest, StartOffsetBeginsAtTheTruncatedFrame) {
  SoundData_XAudio2* data = Data(20000, 1, false, false, 0, true);
  SoundPlayParams params;
  // The offset is in milliseconds and uses the whole frames per millisecond, 44100 / 1000 = 44
  // after truncation. 250 * 44 = 11000, not 11025, and the ramp makes that frame's sample 11000.
  params.startOffset = 250;
  m_system->PlaySound(data, params);
  Frame();
  Pass();
  EXPECT_FLOAT_EQ(Out(0, 0), 11000.0f / 32768.0f * 0.707f);
  EXPECT_FLOAT_EQ(Out(0, 1), 11000.0f / 32768.0f * 0.707f);
}

TEST_F(SoundSystemTest, ThreeDimensionalSourcesReachTheSpeakersOfTheirDirection) {
  struct Case {
    float degrees;
    float expected[6];
  };
  const Case cases[] = {{30, {0, 1, 0, 0, 0, 0}}, {180, {0, 0, 0, 0, 0.5f, 0.5f}}, {0, {0, 0, 1, 0, 0, 0}}};
  // 16384 is half of full scale, and at distance 0.5 nothing is lost to attenuation, so the
  // expected shares are just multiplied by 0.5.
  SoundData_XAudio2* data = Data(44100, 1, true, false, 16384);
  int frame = 0;
  for (const Case& c : cases) {
    SoundPlayParams params;
    params.position.Set(0.5f * std::sin(c.degrees * kDegreeInRadians), 0, 0.5f * std::cos(c.degrees * kDegreeInRadians), 0);
    const int id = m_system->PlaySound(data, params);
    Frame();
    Pass();
    // Looks ten frames into the pass that was just mixed.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(Out(frame + 10, k), 0.5f * c.expected[k], 1e-4f) << c.degrees << " " << k;
    // Stopped and flushed with a pass of its own, so that the next direction is not mixed with
    // this one.
    m_system->StopVoice(id);
    Frame();
    frame += 441;
    Pass();  // the stopped voice's pass
    frame += 441;
  }
}

TEST_F(SoundSystemTest, DelayedVoiceStartsAtTheFirstPassAfterItsTime) {
  SoundData_XAudio2* data = Data(44100, 1, false, false, 16384);
  SoundPlayParams params;
  params.delay = 0.1f;
  m_system->PlaySound(data, params);
  Frame();
  Pass(12);
  const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
  int first = -1;
  // Looks at channel 0 only; a flat mono sound reaches the front left, so its first nonzero sample
  // marks the start.
  for (size_t i = 0; i < out.size(); i += 6) {
    if (out[i] != 0.0f) {
      first = static_cast<int>(i / 6);
      break;
    }
  }
  // Clock 110,000 us after pass 11 is the first past 100,000: pass 12 plays.
  EXPECT_EQ(first, 11 * 441);
}

TEST_F(SoundSystemTest, FrameHandlerFiresOncePerLoop) {
  SoundData_XAudio2* data = Data(1000, 1, false, true);
  const int id = m_system->PlaySound(data, SoundPlayParams());
  CountingHandler atFrame(VoiceEventHandler::kAtFrame, 100);
  // The loop's frames are 0 to 999, so position 1000 is never reached and this handler must stay
  // silent.
  CountingHandler beyond(VoiceEventHandler::kAtFrame, 1000);
  m_system->GetVoice(id)->AddEventHandler(&atFrame);
  m_system->GetVoice(id)->AddEventHandler(&beyond);
  Frame();
  const int passes = 30;
  for (int i = 0; i < passes; ++i) {
    Pass();
    Frame();
  }
  // 30 passes play 13,230 frames. Frame 100 is met once and then again every 1000 frames: 13,130 /
  // 1000 = 13, plus 1, is 14.
  EXPECT_EQ(atFrame.count, (441 * passes - 100) / 1000 + 1);
  EXPECT_EQ(beyond.count, 0);
  m_system->StopVoice(id);
  CountingHandler onStop(VoiceEventHandler::kOnStop, 0);
  // Added after the stop but before a voice pass has removed the voice, so the pointer is still
  // valid and the handler still gets its event.
  m_system->GetVoice(id)->AddEventHandler(&onStop);
  m_system->GetVoice(id)->Update(0.01f);
  EXPECT_EQ(onStop.count, 1);
}

TEST_F(SoundSystemTest, GroupVolumeRampAndPause) {
  SoundGroupBuffer parent, child;
  child.SetParent(&parent);
  SoundData_XAudio2* data = Data(44100, 1, false, true);
  SoundPlayParams params;
  params.group = &child;
  const int id = m_system->PlaySound(data, params);
  Voice* voice = m_system->GetVoice(id);
  child.SetVolume(0.5f, 0.0f);
  Frame();
  // The group's volume goes through the volume curve, where 0.5 becomes 0.2875; the parent is at
  // full volume and changes nothing.
  EXPECT_FLOAT_EQ(voice->groupVolume, 0.2875f);
  // The voice belongs to the child, so the pause has to come down from the parent.
  parent.SetPaused(true);
  Frame();
  EXPECT_TRUE(voice->groupPaused);
  EXPECT_FALSE(static_cast<Voice_XAudio2*>(voice)->GetSourceVoice()->IsRunning());
  // The parent is still paused here, and its ramp has to advance all the same.
  parent.SetVolume(0.0f, 2.0f);
  // 199 frames of 0.01 s are 1.99 s, just short of the two-second ramp.
  for (int i = 0; i < 199; ++i) Frame();
  EXPECT_GT(parent.GetCurrentVolume(), 0.0f);
  Frame();
  Frame();  // 2 s have passed even with the float steps' rounding
  EXPECT_EQ(parent.GetCurrentVolume(), 0.0f);
  EXPECT_EQ(voice->groupVolume, 0.0f);
}

TEST_F(SoundSystemTest, WindowPauseSilencesVoicesUntilTheWindowIsBack) {
  const int id = m_system->PlaySound(Data(44100, 1, false, true), SoundPlayParams());
  // Kept across the pause, so the checks show that the same source voice is halted and started
  // again.
  IXAudio2SourceVoice* source = static_cast<Voice_XAudio2*>(m_system->GetVoice(id))->GetSourceVoice();
  auto lastPassLevel = [this]() {
    const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
    // The first channel of the last mixed frame; no output yet counts as silence.
    return out.empty() ? 0.0f : std::fabs(out[out.size() - 6]);
  };
  Frame();
  Pass();
  EXPECT_GT(lastPassLevel(), 0.1f);
  m_system->SetWindowPaused(true);
  // The pause reaches the source voices in the next Frame, not in the call that sets it.
  Frame();
  EXPECT_FALSE(source->IsRunning());
  Pass();
  EXPECT_EQ(lastPassLevel(), 0.0f);
  m_system->SetWindowPaused(false);
  Frame();
  EXPECT_TRUE(source->IsRunning());
  Pass();
  EXPECT_GT(lastPassLevel(), 0.1f);
}

// A looping voice of 1000 frames advances 441 frames per pass: the poll
// windows are [0, 441), [441, 882), [882, 1000) + [0, 323), [323, 764).
TEST_F(SoundSystemTest, ControllerPollsTheEventsItsVoicePassed) {
  RecordingSoundEventList events({100.0f, 400.0f, 800.0f});
  SoundPlayParams params;
  params.eventList = &events;
  const int id = m_system->PlaySound(Data(1000, 1, false, true), params);
  SoundControllerBuffer controller;
  controller.Attach(m_system->GetVoice(id), false);
  Frame();
  EXPECT_TRUE(PollEvents(controller).empty()) << "the voice has not moved";
  // The numbers are places in the list: 0 at 100, 1 at 400 and 2 at 800. The third window wraps
  // and ends at 323, so it passes the event at 100 again but leaves the one at 400 to the fourth.
  const std::vector<std::vector<int>> expected = {{0, 1}, {2}, {0}, {1}};
  for (size_t frame = 0; frame < expected.size(); ++frame) {
    SCOPED_TRACE(frame);
    Pass();
    Frame();
    EXPECT_EQ(PollEvents(controller), expected[frame]);
  }
}

TEST_F(SoundSystemTest, EventPollingScalesPositionsAndWalksTheListOnceAFrame) {
  // One event at 50 x 2 = frame 100: passed in the first window and again
  // after the wrap, never twice in one frame although the walk comes back to
  // it.
  RecordingSoundEventList events({50.0f});
  SoundPlayParams params;
  params.eventList = &events;
  params.eventPositionScale = 2.0f;
  const int id = m_system->PlaySound(Data(1000, 1, false, true), params);
  SoundControllerBuffer controller;
  controller.Attach(m_system->GetVoice(id), false);
  Frame();
  const std::vector<std::vector<int>> expected = {{0}, {}, {0}};
  for (size_t frame = 0; frame < expected.size(); ++frame) {
    SCOPED_TRACE(frame);
    Pass();
    Frame();
    // Reset before each poll, so the limit below holds for a single frame.
    events.lookups = 0;
    EXPECT_EQ(PollEvents(controller), expected[frame]);
    EXPECT_LE(events.lookups, 1);
  }
  // A voice without a list, or no voice, answers nothing and looks nothing up.
  const int plain = m_system->PlaySound(Data(1000, 1, false, true), SoundPlayParams());
  // Attaching to another voice replaces the earlier one, which goes on playing with its events.
  controller.Attach(m_system->GetVoice(plain), false);
  Pass();
  Frame();
  events.lookups = 0;
  EXPECT_TRUE(PollEvents(controller).empty());
  controller.Detach();
  EXPECT_EQ(controller.GetFirstPassedEvent(), nullptr);
  EXPECT_EQ(controller.GetNextPassedEvent(), nullptr);
  EXPECT_EQ(events.lookups, 0);
}

TEST_F(SoundSystemTest, EventPollingSurvivesAListThatShrank) {
  RecordingSoundEventList events({100.0f, 400.0f, 800.0f});
  SoundPlayParams params;
  params.eventList = &events;
  const int id = m_system->PlaySound(Data(1000, 1, false, true), params);
  SoundControllerBuffer controller;
  controller.Attach(m_system->GetVoice(id), false);
  Frame();
  Pass();
  Frame();
  ASSERT_EQ(PollEvents(controller), (std::vector<int>{0, 1}));  // next up: the event at 800
  // The place where the next walk would begin is now past the end of the list, so it has to be
  // checked against the current count before it is used.
  events.Resize(1);  // the owner dropped the events at 400 and 800
  const std::vector<std::vector<int>> expected = {{}, {0}};  // [441, 882), then the wrap to 323
  for (size_t frame = 0; frame < expected.size(); ++frame) {
    SCOPED_TRACE(frame);
    Pass();
    Frame();
    EXPECT_EQ(PollEvents(controller), expected[frame]);
  }
  EXPECT_EQ(events.outOfRange, 0) << "no index beyond the list was asked for";
}

TEST_F(SoundSystemTest, ControllerCopiesTheVoiceVolumeThroughItsCurve) {
  SoundData_XAudio2* data = Data(44100, 1, false, true);
  const int id = m_system->PlaySound(data, SoundPlayParams());
  Voice* voice = m_system->GetVoice(id);
  const float expected[] = {0.5f, 0.0827f, 0.4951f};
  for (int type = 1; type <= 3; ++type) {
    SoundControllerBuffer controller;
    controller.SetCurveType(type);
    // Set anew in each round, because the controller of the round before may have changed it.
    voice->controllerVolume = 0.2875f;
    // With true the controller starts from the voice's volume, taken through the inverse curve.
    // Type 1 yields 0.5, which its curve turns back into 0.2875, so attaching does not make the
    // volume jump.
    m_system->AttachController(id, &controller, true);
    EXPECT_NEAR(controller.GetCurrentVolume(), expected[type - 1], 0.0001f) << type;
    EXPECT_EQ(controller.GetVoiceId(), id);
    // Detached before the controller goes out of scope at the end of the round.
    m_system->AttachController(id, nullptr, false);
  }
}

TEST_F(SoundSystemTest, RepeatingEvery30MsSchedulesFourVoicesAhead) {
  SoundData_XAudio2* data = Data(441, 1, false, false);
  SoundControllerBuffer controller;
  LogCapture capture;
  // A period of 0 would never get ahead of the clock, so it is refused with one warning.
  EXPECT_FALSE(controller.PlayRepeating(data, SoundPlayParams(), 0.0f));
  EXPECT_EQ(capture.Warnings().size(), 1u);
  ASSERT_TRUE(controller.PlayRepeating(data, SoundPlayParams(), 0.03f));
  Frame();
  ASSERT_EQ(controller.GetRepeatingVoiceIds().Count(), 4);
  // Start times in microseconds, one period apart; the voices are scheduled ahead so that their
  // spacing does not depend on the frame rate.
  const int64_t expected[] = {0, 30000, 60000, 90000};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m_system->GetVoice(controller.GetRepeatingVoiceIds()[i])->GetStartTime(), expected[i]);
  }
  // Three passes move the clock to 30,000 us, and the schedule again reaches 90,000 us beyond it,
  // to 120,000.
  Pass(3);
  Frame();
  EXPECT_EQ(m_system->GetVoice(controller.GetRepeatingVoiceIds().Back())->GetStartTime(), 120000);
  controller.StopRepeating();
}

TEST_F(SoundSystemTest, ReverbStageIsMonoToTheFrontsAndTakesItsLevel) {
  RegisterSoundEffectDescriptions();
  SetXAudio2ReverbFactory(CreateSoundEffectXAudio2DSP);
  SoundEffectProcessor processor;
  processor.SetReverbKind(true);
  SoundGroupBuffer group;
  // Giving the processor to a group is what creates its submix, so the stage is fetched only
  // afterwards.
  group.SetEffectProcessor(&processor);
  EffectSubmix_XAudio2* stage = processor.GetSubmix();
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(stage->GetVoice(), nullptr);
  EXPECT_EQ(stage->GetVoice()->GetChannels(), 1);
  EXPECT_EQ(stage->GetVoice()->GetProcessingStage(), 3);
  float matrix[6];
  stage->GetVoice()->GetOutputMatrix(m_system->GetMasterStage()->GetVoice(), 1, 6, matrix);
  const float fronts[6] = {1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(matrix[i], fronts[i]);
  // Starts at a value that GetVolume would not give, so a call that wrote nothing would show.
  float volume = -1;
  stage->GetVoice()->GetVolume(&volume);
  // Silent until a preset has been applied.
  EXPECT_EQ(volume, 0.0f);
  SoundEffectPreset cave(*FindSoundEffectDescription("xaudio2_i3dl2_reverb")->FindPreset("cave"));
  // Value 0 is the preset's Level, and with a single contribution of weight 1 it becomes the
  // stage's volume unchanged.
  cave.SetFloat(0, 0.6f);
  processor.AddContribution(0, 1.0f, &cave);
  processor.Apply();
  stage->GetVoice()->GetVolume(&volume);
  EXPECT_FLOAT_EQ(volume, 0.6f);
  EXPECT_TRUE(stage->GetVoice()->IsEffectEnabled(0));
  EXPECT_TRUE(processor.IsApplied());
  // Takes the processor off while it and the group both still exist, then clears the factory,
  // which is global and would carry over into other tests.
  group.SetEffectProcessor(nullptr);
  SetXAudio2ReverbFactory(nullptr);
}

TEST_F(SoundSystemTest, LfeReachesAStereoOutputOnlyAtTheDownMixLevel) {
  End();
  Begin(2, 96, 128);
  std::vector<int16_t> lfeOnly(6 * 2000, 0);
  // Channel 3 of each six-channel frame is the LFE; the other five stay at zero, so whatever is
  // heard comes from it.
  for (size_t f = 0; f < 2000; ++f) lfeOnly[f * 6 + 3] = 16384;
  m_data.emplace_back(new SoundData_XAudio2());
  m_data.back()->SetPcm(lfeOnly.data(), 2000, 6, 44100, false, false);
  m_system->PlaySound(m_data.back().get(), SoundPlayParams());
  Frame();
  Pass();
  // The LFE's level in the down-mix is 0 until it is set, so the stereo output is silent.
  EXPECT_EQ(Out(10, 0), 0.0f);
  // Needs no Frame: the next pass already uses the new level, 0.5 * 0.5 = 0.25 on both sides.
  m_system->SetLfeDownMixLevel(0.5f);
  Pass();
  EXPECT_FLOAT_EQ(Out(441 + 10, 0), 0.25f);
  EXPECT_FLOAT_EQ(Out(441 + 10, 1), 0.25f);
}

TEST_F(SoundSystemTest, FailedSourceVoiceEndsStoppedAndNotReal) {
  End();
  m_options.failSourceVoices = true;
  Begin(6, 96, 128);
  // The engine took the flag when it started, so clearing it here does not stop the failure below.
  m_options.failSourceVoices = false;
  SoundData_XAudio2* data = Data(1000, 1, false, false);
  EXPECT_EQ(m_system->PlaySound(data, SoundPlayParams()), 0);
  EXPECT_EQ(m_system->GetRealVoiceCount(), 0);
  // The failed voice stays in the table, stopped, until this voice pass removes it.
  Frame();
  EXPECT_EQ(m_system->GetVoiceCount(), 0);
}

// Freeing sound data while voices play it: every voice of it ends (its stop
// handler fires) and no later mixer pass reads the freed samples, whether the
// voice plays, is pooled, waits for its scheduled start, was already handed
// to the sound thread for release, or is one a controller repeats.
TEST_F(SoundSystemTest, FreedSoundDataEndsItsVoicesBeforeTheMixerReadsIt) {
  enum How { kPlaying, kReleasing, kRepeating };
  struct Case {
    const char* name;
    int channels;
    bool is3D;
    float delay;
    How how;
  };
  // The delayed voice is queued for its start at 15 ms; the controller's
  // repetitions at 0, 30, 60 and 90 ms.
  const Case cases[] = {
      {"stereo loop", 2, false, 0.0f, kPlaying},        {"pooled mono 3D loop", 1, true, 0.0f, kPlaying},
      {"scheduled start", 1, false, 0.015f, kPlaying},  {"stopped, release queued", 2, false, 0.0f, kReleasing},
      {"repeated by a controller", 1, false, 0.0f, kRepeating},
  };
  // The last mixed frame, all six channels.
  auto lastFrameLevel = [this]() {
    const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
    float level = 0.0f;
    for (size_t i = out.size() >= 6 ? out.size() - 6 : 0; i < out.size(); ++i) level += std::fabs(out[i]);
    return level;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Owned by the test and not by the fixture's list, since it has to be freed halfway through.
    std::unique_ptr<SoundData_XAudio2> data(new SoundData_XAudio2());
    std::vector<int16_t> samples(static_cast<size_t>(4410 * c.channels), 8192);
    // The data loops, so a voice playing it would not end by itself.
    ASSERT_TRUE(data->SetPcm(samples.data(), 4410, c.channels, 44100, c.is3D, true));
    SoundPlayParams params;
    params.delay = c.delay;
    params.position = Vector4(0, 0, 1, 0);
    SoundControllerBuffer controller;
    CountingHandler stopSeen(1, 0);
    int id = 0;
    if (c.how == kRepeating) {
      ASSERT_TRUE(controller.PlayRepeating(data.get(), params, 0.03f));
      // The controller creates its voices during the update, so there are no ids before this
      // Frame.
      Frame();
      ASSERT_GT(controller.GetRepeatingVoiceIds().Count(), 0);
      id = controller.GetRepeatingVoiceIds()[0];
    } else {
      id = m_system->PlaySound(data.get(), params);
      ASSERT_NE(id, 0);
    }
    m_system->GetVoice(id)->AddEventHandler(&stopSeen);
    Frame();
    Pass();
    // The delayed voice is not due in the first pass, so it cannot be heard yet.
    if (c.delay == 0.0f && c.how != kRepeating) {
      EXPECT_GT(lastFrameLevel(), 0.01f) << "heard before";
    }
    if (c.how == kReleasing) {
      m_system->StopVoice(id);
      Frame();  // deleted by the voice pass; the sound thread destroys its source voice later
      ASSERT_EQ(m_system->GetVoice(id), nullptr);
      ASSERT_EQ(m_system->GetPendingReleaseCount(), 1);
    }
    data.reset();
    // Mixes without a Frame in between: the voices have to be off the samples once the data is
    // gone, not at the next update.
    Pass(2);
    EXPECT_FALSE(m_system->IsPlaying(id));
    // Up to twelve passes, 120 ms, go beyond the last repetition at 90 ms, so a start left in the
    // schedule would still come due here.
    for (int frame = 0; frame < 12 && m_system->GetVoiceCount() > 0; ++frame) {
      Frame();
      Pass();
    }
    EXPECT_EQ(m_system->GetVoiceCount(), 0);
    EXPECT_EQ(m_system->GetRealVoiceCount(), 0);
    // The source voices that remain are those waiting in the pool; any other would be a leak.
    EXPECT_EQ(m_system->GetEngine()->GetSourceVoiceCount(), m_system->GetVoicePoolCount());
    EXPECT_EQ(lastFrameLevel(), 0.0f);
    // Exactly once, also for the voice that had already been stopped before the data was freed.
    EXPECT_EQ(stopSeen.count, 1);
    EXPECT_FALSE(controller.IsRepeating());
  }
}

TEST_F(SoundSystemTest, OutputQueries) {
  EXPECT_EQ(m_system->GetSpeakerMode(), 2);
  EXPECT_TRUE(m_system->IsSurround());
  // A channel the output does not have answers 0; channel 0 does too, as no pass has been mixed.
  EXPECT_EQ(m_system->GetOutputLevel(7), 0.0f);
  EXPECT_EQ(m_system->GetOutputLevel(-1), 0.0f);
  EXPECT_EQ(m_system->GetOutputLevel(0), 0.0f);
  Str name;
  m_system->GetDriverName(name);
  EXPECT_EQ(name, "XAudio2");
  m_system->SetMasterAttenuation(-200);
  // The attenuation is in decibels and stops at -96.
  EXPECT_FLOAT_EQ(m_system->GetMasterGain(), std::pow(10.0f, -96.0f / 20.0f));
  End();
  // Four channels report mode 0, where six reported 2.
  Begin(4, 96, 128);
  EXPECT_EQ(m_system->GetSpeakerMode(), 0);
  // Out-of-range listener indices are ignored.
  m_system->SetListener(5, Vector4(1, 2, 3, 0), Quat(), Vector4(1, 2, 3, 0));
  EXPECT_EQ(m_system->GetListenerCount(), 1);
}

TEST_F(SoundSystemTest, OutputLevelOfAFullScaleSignalIsOne) {
  std::vector<int16_t> full(6 * 2000, 32767);
  m_data.emplace_back(new SoundData_XAudio2());
  m_data.back()->SetPcm(full.data(), 2000, 6, 44100, false, false);
  m_system->PlaySound(m_data.back().get(), SoundPlayParams());
  Frame();
  Pass();
  // 32767 / 32768 is 0.99997, hence the tolerance.
  EXPECT_NEAR(m_system->GetOutputLevel(0), 1.0f, 1e-4f);
}

TEST(SoundData, ReadChecksCountsAndSizes) {
  struct Case {
    const char* name;
    uint32_t count;
    uint32_t size;
    int bytesPresent;  // -1: all
    bool ok;
  };
  // Four mono frames of 16 bits are the 8 bytes stated. A count of 5 would need 10, and the last
  // case states 8 bytes but supplies 4.
  const Case cases[] = {{"whole", 4, 8, -1, true},
                        {"count beyond the data", 5, 8, -1, false},
                        {"short data", 4, 8, 4, false}};
  for (const Case& c : cases) {
    // Two flag bytes, looping off and 3D on, then little-endian words that begin with one channel
    // and end with 1 for PCM.
    std::vector<uint8_t> bytes = {0, 1, 1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0};
    auto u32 = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(22050);
    u32(c.count);
    u32(c.size);
    const int data = c.bytesPresent < 0 ? static_cast<int>(c.size) : c.bytesPresent;
    for (int i = 0; i < data; ++i) bytes.push_back(static_cast<uint8_t>(i));
    if (c.bytesPresent < 0) {
      // One marker: the length of its name, the name without a terminator, and its frame position.
      u32(1);
      u32(3);
      bytes.push_back('h'); bytes.push_back('i'); bytes.push_back('t');
      u32(2);
    }
    MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    SoundData_XAudio2 sound;
    EXPECT_EQ(sound.Read(stream, ALLOCATOR_DEFAULT), c.ok) << c.name;
    // A refused sound must not keep the count it read from the stream.
    EXPECT_EQ(sound.GetSampleCount(), c.ok ? 4 : 0) << c.name;
    if (c.ok) {
      EXPECT_TRUE(sound.Is3D());
      EXPECT_FALSE(sound.IsLooping());
      ASSERT_EQ(sound.GetMarkers().Count(), 1);
      EXPECT_EQ(sound.GetMarkers()[0].name, "hit");
      EXPECT_EQ(sound.GetMarkers()[0].framePosition, 2);
    }
  }
}
