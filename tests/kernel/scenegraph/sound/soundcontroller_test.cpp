// Sound controllers: the gain curve in the mix, binding with and without
// adoption, the four events, and repetition on the mixer's clock.
#include "kernel/scenegraph/sound/soundcontroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "tests/kernel/scenegraph/sound/soundnodefixture.h"
#include "tests/support/logcapture.h"

namespace {

// Receives the controller's events: "heard" counts, "heard_cue(string)"
// keeps the cue names.
struct SoundEventLog {
  int heard = 0;
  std::vector<std::string> cues;
};
// Global because the message handlers are lambdas without captures, which cannot reach a fixture
// member. SetUp replaces it, so no count carries over from an earlier test.
SoundEventLog g_soundEventLog;

// Adds a recorder node to the sound fixture. Its type turns messages into entries of the log, so a
// test points a controller event at the recorder, runs frames and reads the log.
class SoundControllerTest : public SoundNodeFixture {
protected:
  void SetUp() override {
    SoundNodeFixture::SetUp();
    g_soundEventLog = SoundEventLog();
    m_recorderType = new EntityType("SoundEventRecorder", RegisterNodeType());
    m_recorderType->SetFactory([](int, EntityType* type) -> Entity* { return new Node(type); });
    m_recorderType->AddMessageHandler("heard", [](void*, ValueCell*) { ++g_soundEventLog.heard; }, "", "heard");
    m_recorderType->AddMessageHandler(
        "heard_cue(string)", [](void*, ValueCell* a) { g_soundEventLog.cues.push_back(GetCellText(a)); }, "",
        "heard_cue");
    m_recorderType->Finalize();
    m_recorder = Make<Node>(m_recorderType);
  }
  void DeleteTestTypes() override {
    delete m_recorderType;
    m_recorderType = nullptr;
  }
  // One frame: the platform update, the node's events, a mixer pass.
  void Frame(SoundController* controller) {
    m_system->Update(0.01f, 0.01f);
    // The controller looks before the pass, so what this pass changes reaches it at the next
    // Frame. Seeing the effect of the last pass takes one more frame.
    controller->Update();
    PumpOnly(1);
  }

  SoundSlot* MakeSlot(const char* sound) {
    SoundSlot* slot = Make<SoundSlot>(SoundSlot::s_type);
    SetText(slot, "sound", sound);
    return slot;
  }
  SoundController* MakeController() { return Make<SoundController>(SoundController::s_type); }
  // Sets an event of the controller to the id of `message` on the recorder.
  void SetEvent(SoundController* controller, const char* setter, const char* message) {
    // The 64-bit message id fills cells 0 and 1, so the receiver goes into cell 2.
    ValueCell cells[3] = {};
    SetCellInt64(cells, MessageIdOf(message));
    SetCellPointer(&cells[2], m_recorder);
    Send(controller, setter, cells);
  }

  static void SetPivot(SoundController* controller, Entity* pivot) {
    ValueCell cell = 0;
    SetCellPointer(&cell, pivot);
    controller->SetProperty(GetPropertyId("pivotNode"), &cell);
  }

  EntityType* m_recorderType = nullptr;
  Node* m_recorder = nullptr;
};

TEST_F(SoundControllerTest, TheVolumeCurveShapesTheVoiceGainInTheMix) {
  MakeSound("/sounds/hum.wav", false);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  SoundController* controller = MakeController();
  const int handle = slot->PlayOn(nullptr, controller, 1.0f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, handle);
  for (int i = 0; i < 3; ++i) MixPass();
  // The later level is divided by this one, so the check does not depend on the sample value or on
  // scaling that both levels share.
  const float full = Level();
  ASSERT_GT(full, 0.01f);
  EXPECT_EQ(1, GetInteger(controller, "volumeCurve")) << "VOLUME_CURVE_LOGARITHMIC";
  SetNumber(controller, "volume", 0.5f);
  EXPECT_EQ(0.5f, GetNumber(controller, "volume")) << "at once";
  for (int i = 0; i < 3; ++i) MixPass();
  EXPECT_NEAR(0.2875f, GetNumber(controller, "voiceVolume"), 1e-6f);
  // A tolerance of 0.003 is still tight enough to tell the logarithmic 0.2875 from the 0.2929 that
  // curve 3 gives at the same volume.
  EXPECT_NEAR(0.2875f, Level() / full, 0.003f);
  // The other curves by their enumeration values.
  const float expected[] = {0.5f, 0.2875f, std::sqrt(0.5f), 1.0f - std::cos(0.5f * 3.14159265f / 2.0f)};
  // At volume 0.5 the four values are 0.5, 0.2875, about 0.7071 and about 0.2929. voiceVolume is
  // read right after the curve is set, with no mixer pass between, so the property has to follow
  // at once.
  for (int curve = 0; curve < 4; ++curve) {
    SetInteger(controller, "volumeCurve", curve);
    EXPECT_NEAR(expected[curve], GetNumber(controller, "voiceVolume"), 1e-6f) << curve;
  }
  int value = -1;
  FindEnumValue("VOLUME_CURVE_SINOUSOIDAL", &value);
  EXPECT_EQ(3, value);
}

TEST_F(SoundControllerTest, BindingAdoptsOrImposesAndStopsTheOldVoice) {
  MakeSound("/sounds/hum.wav", true);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  SoundController* controller = MakeController();
  PivotNode* pivot = Make<PivotNode>(PivotNode::s_type);
  pivot->GetTransform().SetWorldPosition(Vector(0.0f, 0.0f, 7.0f));
  // This voice plays on the pivot itself and not on the controller, so the two are not connected
  // until the bind message is sent.
  const int first = slot->PlayOn(nullptr, pivot, 0.5f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, first);
  // Adopting: the controller takes the voice's pivot.
  ValueCell cell = 0;
  SetCellInt(&cell, first);
  Send(controller, "bindToVoice(voiceId:integer)", &cell);
  EXPECT_EQ(pivot, controller->GetPivotNode());
  EXPECT_TRUE(controller->GetBuffer().IsPlaying());
  ValueCell slotCell = 0;
  Send(controller, "getSoundslot:entity", &slotCell);
  EXPECT_EQ(slot, GetCellEntity(&slotCell));
  // Playing the slot under the controller binds the new voice, stops the
  // old one and makes the new one follow the controller's pivot.
  const int second = slot->PlayOn(nullptr, controller, 1.0f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, second);
  // The test has not touched stopVoiceOnUnbind yet, so this shows its default: the replaced voice
  // stops.
  EXPECT_FALSE(m_system->IsPlaying(first));
  EXPECT_EQ(pivot, m_system->GetVoicePivot(second));
  EXPECT_EQ(Vector(0.0f, 0.0f, 7.0f), m_system->GetVoice(second)->GetPosition().GetVector());
  // Without stopVoiceOnUnbind the old voice plays on.
  SetInteger(controller, "stopVoiceOnUnbind", 0);
  const int third = slot->PlayOn(nullptr, controller, 1.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(m_system->IsPlaying(second));
  EXPECT_EQ(third, controller->GetBuffer().GetVoiceId());
  // A handle that names no voice binds nothing and, adopting, drops the pivot.
  SetCellInt(&cell, 424242);
  Send(controller, "bind_to_voice(integer)", &cell);
  // The third voice stays bound although the pivot is gone: a failed bind changes the pivot but
  // not the buffer.
  EXPECT_EQ(third, controller->GetBuffer().GetVoiceId());
  EXPECT_EQ(nullptr, controller->GetPivotNode());
}

// One counter serves the ramp and the stop events, so each expected number is a running total: 1,
// then 2, then 3.
TEST_F(SoundControllerTest, RampAndStopEventsFireOnce) {
  // 2205 frames at 44,100 Hz last 50 ms, or five mixer passes of 10 ms.
  MakeOneShot("/sounds/blip.wav", 2205);
  SoundSlot* slot = MakeSlot("/sounds/blip.wav");
  SoundController* controller = MakeController();
  ASSERT_NE(0, slot->PlayOn(nullptr, controller, 1.0f, 1.0f, 0.0f, 0.0f));
  // A ramp event set while no ramp runs fires at the next update.
  SetEvent(controller, "setRampEvent(messageId:biginteger,receiver:entity)", "heard");
  Frame(controller);
  EXPECT_EQ(1, g_soundEventLog.heard);
  // A 30 ms ramp: the event waits for its end, then fires once.
  ValueCell ramp[2] = {};
  SetCellFloat(&ramp[0], 0.0f);
  SetCellFloat(&ramp[1], 0.03f);
  Send(controller, "setVolume(volume:number,ramp_time:number)", ramp);
  SetEvent(controller, "set_ramp_event(biginteger,entity)", "heard");
  // An update without a mixer pass: the clock has not moved since the ramp was set, so the event
  // must stay pending.
  controller->Update();
  EXPECT_EQ(1, g_soundEventLog.heard) << "the ramp still runs";
  // Two frames pump 20 ms of the 30 ms. The four below bring it to 60 ms, enough to end the ramp
  // and to show a second call if one came.
  for (int i = 0; i < 2; ++i) Frame(controller);
  EXPECT_EQ(1, g_soundEventLog.heard);
  for (int i = 0; i < 4; ++i) Frame(controller);
  EXPECT_EQ(2, g_soundEventLog.heard);
  // The 50 ms sound ends; the stop event arrives once.
  SetEvent(controller, "set_stop_event(biginteger,entity)", "heard");
  for (int i = 0; i < 15; ++i) Frame(controller);
  EXPECT_EQ(3, g_soundEventLog.heard);
  // The event no longer counts as set once it has fired, unlike the cue event in the last test.
  EXPECT_FALSE(controller->StopEvent().IsSet());
}

TEST_F(SoundControllerTest, RepetitionRunsOnTheMixersMicrosecondClock) {
  MakeOneShot("/sounds/tick.wav", 88200);  // 2 s: every voice of the window stays listed
  SoundSlot* slot = MakeSlot("/sounds/tick.wav");
  SoundController* controller = MakeController();
  ValueCell cells[3] = {};
  SetCellPointer(&cells[0], slot);
  SetCellFloat(&cells[2], 0.25f);
  // Read before the message and with no pass in between, so the first voice is expected at offset
  // 0.
  const int64_t start = m_system->GetEventClock();
  Send(controller, "playRepeating(soundSlot:entity,soundGroup:entity,repeatInteval:number)", cells);
  std::vector<int64_t> starts;
  std::vector<int> seen;
  for (int pass = 0; pass < 100; ++pass) {
    MixPass();
    const int64_t now = m_system->GetEventClock();
    for (int id : controller->GetBuffer().GetRepeatingVoiceIds()) {
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      const int64_t at = m_system->GetVoice(id)->GetStartTime();
      // Voices are made ahead of their time, but not far: the one due at 250000, for example, must
      // not be listed while the clock still reads less than 150000.
      EXPECT_LE(at - now, 100000) << "at most 0.1 s ahead";
      starts.push_back(at - start);
    }
  }
  const int64_t elapsed = m_system->GetEventClock() - start;
  ASSERT_GE(elapsed, 1000000);
  int inFirstSecond = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(static_cast<int64_t>(i) * 250000, starts[i]) << i;
    // Voices at 0, 250000, 500000 and 750000 count. One due at 1000000 may be listed already
    // because of the lead, so it is left out here.
    inFirstSecond += starts[i] < 1000000;
  }
  EXPECT_EQ(4, inFirstSecond);
  // A one-second hitch: the clock runs on without updates; then only one
  // voice starts, at the current time.
  const size_t before = seen.size();
  // One second of clock without an update spans four intervals of 0.25 s. Making up for them would
  // start several voices; the test wants one.
  PumpOnly(100);
  const int64_t late = m_system->GetEventClock();
  // A lone update without a pass: the clock still reads the value in late, so the start time can
  // be compared exactly.
  m_system->Update(0.01f, 0.01f);
  std::vector<int> fresh;
  for (int id : controller->GetBuffer().GetRepeatingVoiceIds())
    if (std::find(seen.begin(), seen.end(), id) == seen.end()) fresh.push_back(id);
  ASSERT_EQ(1u, fresh.size());
  EXPECT_EQ(late, m_system->GetVoice(fresh[0])->GetStartTime());
  EXPECT_EQ(before, seen.size());
  Send(controller, "stopRepeating", nullptr);
  EXPECT_FALSE(controller->GetBuffer().IsRepeating());
}

// 4410 frames last 100 ms and the interval is 50 ms, so voices overlap and the group has something
// playing when it is deleted.
TEST_F(SoundControllerTest, ARepetitionEndsWithItsGroup) {
  MakeOneShot("/sounds/tick.wav", 4410);
  SoundSlot* slot = MakeSlot("/sounds/tick.wav");
  SoundController* controller = MakeController();
  SoundGroup* group = Make<SoundGroup>(SoundGroup::s_type);
  ValueCell cells[3] = {};
  SetCellPointer(&cells[0], slot);
  SetCellPointer(&cells[1], group);
  SetCellFloat(&cells[2], 0.05f);
  Send(controller, "playRepeating(soundSlot:entity,soundGroup:entity,repeatInteval:number)", cells);
  for (int i = 0; i < 10; ++i) MixPass();
  ASSERT_TRUE(controller->GetBuffer().IsRepeating());
  ASSERT_GT(m_system->GetVoiceCount(), 0);
  // The group goes: its voices stop and no later voice is made into it.
  Delete(group);
  for (int i = 0; i < 10; ++i) MixPass();
  EXPECT_FALSE(controller->GetBuffer().IsRepeating());
  EXPECT_EQ(0, m_system->GetVoiceCount());
}

TEST_F(SoundControllerTest, PlayRepeatingRefusesWhatItCannotRepeat) {
  SoundSlot* streaming = Make<SoundSlot>(SoundSlot::s_type);
  SetText(streaming, "streamingSound", "/streams/music.wav");
  SoundController* controller = MakeController();
  struct Case {
    Entity* slot;
    const char* text;
  };
  const Case cases[] = {
      {controller, "SoundController::playRepeating() parameter zero should be a sound slot node"},
      {streaming, "SoundController::playRepeating() sound slot should have a static sound"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the count of one warning holds for this call alone.
    LogCapture capture;
    ValueCell cells[3] = {};
    SetCellPointer(&cells[0], c.slot);
    SetCellFloat(&cells[2], 0.25f);
    Send(controller, "playRepeating(soundSlot:entity,soundGroup:entity,repeatInteval:number)", cells);
    ASSERT_EQ(1u, capture.Warnings().size());
    EXPECT_EQ("SoundSystem#SoundController", capture.Warnings()[0].identifier);
    EXPECT_EQ(c.text, capture.Warnings()[0].text);
    EXPECT_FALSE(controller->GetBuffer().IsRepeating());
  }
  EXPECT_EQ(0, m_system->GetVoiceCount());
  // An interval of 0 is refused and leaves no callback behind: a pivot set
  // later does not get voices attached.
  MakeSound("/sounds/hum.wav", false);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  PivotNode* pivot = Make<PivotNode>(PivotNode::s_type);
  SetPivot(controller, pivot);
  ValueCell cells[3] = {};
  SetCellPointer(&cells[0], slot);
  SetCellFloat(&cells[2], 0.0f);
  Send(controller, "playRepeating(soundSlot:entity,soundGroup:entity,repeatInteval:number)", cells);
  EXPECT_FALSE(controller->GetBuffer().IsRepeating());
  for (int i = 0; i < 5; ++i) MixPass();
  EXPECT_EQ(0, m_system->GetVoiceCount());
  // Followed voices are counted apart from voices, so a leftover entry that follows the pivot
  // would show here.
  EXPECT_EQ(0, m_system->GetFollowedVoiceCount());
}

TEST_F(SoundControllerTest, CuePointEventsNameEachPassedCue) {
  SoundAsset* sound = MakeSound("/sounds/cues.wav", false, 44100);
  vec<SoundMarker> markers;
  // Frames 441 and 1323 at 44,100 Hz lie at 10 ms and 30 ms.
  markers.PushBack(SoundMarker{{441.0f}, 441, SoundName("early")});
  markers.PushBack(SoundMarker{{1323.0f}, 1323, SoundName("later")});
  sound->GetData()->SetMarkers(markers, 44100);
  SoundSlot* slot = MakeSlot("/sounds/cues.wav");
  SoundController* controller = MakeController();
  ASSERT_NE(0, slot->PlayOn(nullptr, controller, 1.0f, 1.0f, 0.0f, 0.0f));
  // Set before the first pass is pumped, so the cue at 10 ms cannot go by unnoticed.
  SetEvent(controller, "setCuePointEvent(messageId:biginteger,receiver:entity)", "heard_cue(string)");
  // Six frames pump 60 ms, past both cues but far short of the looping sound's 1 s, so neither cue
  // comes round twice.
  for (int i = 0; i < 6; ++i) Frame(controller);
  ASSERT_EQ(2u, g_soundEventLog.cues.size());
  EXPECT_EQ("early", g_soundEventLog.cues[0]);
  EXPECT_EQ("later", g_soundEventLog.cues[1]);
  EXPECT_TRUE(controller->CuePointEvent().IsSet()) << "the cue event stays";
}

}  // namespace
