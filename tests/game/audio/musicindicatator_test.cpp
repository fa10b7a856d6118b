// MusicIndicatator (303): the root idles and leaves the indicators alone;
// its state main, entered as a debugger would, shows the level each track
// plays at now on its indicator and blinks those whose cue change waits;
// and its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/audio/musictestworld.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

const int kIndicatorMainMember = 1;
const float kIndicatorFrame = 0.125f;  // a power of two: the blink phase stays exact
const float kIndicatorUntouched = 0.3f;

// The player's tracks play a real three-track stream: the indicators show
// the level each voice plays at now, the square root (the player's volume
// curve) of its controller's current volume, the groups at 1.
class MusicIndicatatorTest : public MusicTest {
protected:
  void UseNodeTypes(GameModuleKit& kit) override { kit.UseMockupBoxType(); }
  void SetUp() override {
    MusicTest::SetUp();
    ASSERT_TRUE(m_world.MakeStream("/music/lamps_track0.wav", {220.0, 330.0, 440.0}, 88200, {}));
    Entity* setup = m_kit->Make("MusicSetup", "setup");
    Entity* slot = m_world.MakeSlot(nullptr, "stream slot", nullptr, nullptr);
    CastToSoundSlot(slot)->SetStreamingSoundName("/music/lamps_track0.wav");
    SetRef(setup, "m_eStreamSoundSlot", slot);
    Kit().SendValues(m_player, "command_allocate(entity)", EntityRef(setup));
    ASSERT_EQ(3u, Entries(m_player, "m_eCtrlList").size());
    m_indicator = Under("MusicIndicatator", "indicator", nullptr, "MockupBox");
    SetRef(m_indicator, "_eMusicPlayer", m_player);
    Kit().Send(m_indicator, "initialize_local");
    Frame();
  }
  void Frame() { m_world.StreamStep(kIndicatorFrame, {m_player}); }
  void Switch(int32_t track, float volume, float fade, int32_t cue) {
    Kit().SendValues(m_player, "track_switch(integer,number,number,integer)", track, volume, fade, cue);
  }
  // n mock-up boxes as the indicators (a null entry where skip says), each
  // at an opacity no rule gives.
  void Lamps(int n, int skip = -1) {
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_indicator, "Indicators");
    for (int i = 0; i < n; ++i) {
      Entity* lamp = i == skip ? nullptr : m_kit->MakeNode("MockupBox", ("lamp" + std::to_string(i)).c_str());
      if (lamp) Kit().SetPropertyValue(lamp, "opacity", kIndicatorUntouched);
      list.PushBack(EntityRef(lamp));
      m_lamps.push_back(lamp);
    }
  }
  float Opacity(int lamp) { return Kit().Property<float>(m_lamps[lamp], "opacity"); }
  // Starts main above the root, as nothing in the game does.
  void EnterMain() {
    Script* script = m_indicator->GetType()->GetScript();
    ASSERT_NE(nullptr, script);
    const ScriptCoroutine body = script->GetMember(kIndicatorMainMember)->GetBody();
    // An idle root keeps no task: the state gets one of its own.
    ASSERT_EQ(nullptr, Kit().GetTask(m_indicator)) << "the root idles";
    Task* task = GetTaskFromHandle(Script::StartTask(script, m_indicator));
    ASSERT_NE(nullptr, task);
    ASSERT_TRUE(task->EnterBlockAbove(script->GetRootBlock(), body, kIndicatorMainMember, m_indicator, script, 0));
    task->CancelWait();            // the root's endless wait ends as a transfer ends it
    m_indicator->RunScriptTask();  // main's first turn
    ASSERT_EQ(2, task->GetFrameCount());
    EXPECT_EQ(kIndicatorMainMember, task->GetFrame(1)->m_block);
  }

  Entity* m_indicator = nullptr;
  std::vector<Entity*> m_lamps;
};

TEST_F(MusicIndicatatorTest, TheRootLeavesTheIndicatorsAlone) {
  Switch(0, 0.75f, 0.0f, 0);
  Lamps(1);
  for (int frame = 0; frame < 4; ++frame) Frame();
  EXPECT_FLOAT_EQ(kIndicatorUntouched, Opacity(0));
}

// Track 0 plays at a quarter (heard at the curve's half: the controller's
// target would read a quarter); track 1's change waits, so its lamp is on
// for the first quarter of every half second; track 2 fades in over a
// second and its lamp follows the fade as it runs; the fourth lamp has no
// track and the null entry is passed over.
TEST_F(MusicIndicatatorTest, MainShowsTheLevelsTheTracksPlayAtAndBlinksAWaitingChange) {
  Switch(0, 0.25f, 0.0f, 0);
  Switch(1, 0.8f, 0.0f, MusicCrc("Bridge"));
  Switch(2, 1.0f, 1.0f, 0);
  Lamps(5, 3);
  Frame();
  EnterMain();
  // Half-second phase: 0 at the first turn (run outside a frame), then
  // .125 .25 .375 .5 (not yet wrapped) .125 .25 a frame
  const float blink[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  float rising = -1.0f;
  for (int frame = 0; frame < 7; ++frame) {
    if (frame > 0) Frame();
    EXPECT_NEAR(0.5f, Opacity(0), 1e-4f) << frame;
    EXPECT_FLOAT_EQ(blink[frame], Opacity(1)) << frame;
    // The fade's current volume lies within a frame of its elapsed time.
    const float elapsed = (frame + 1) * kIndicatorFrame;
    EXPECT_GE(Opacity(2), std::sqrt(std::max(0.0f, elapsed - 2.0f * kIndicatorFrame)) - 1e-4f) << frame;
    EXPECT_LE(Opacity(2), std::sqrt(std::min(1.0f, elapsed)) + 1e-4f) << frame;
    // The script reads the level the last frame's sound update set: the
    // first turn and the first frame show the same.
    if (frame >= 2) {
      EXPECT_GT(Opacity(2), rising) << frame;
    }
    rising = Opacity(2);
    EXPECT_FLOAT_EQ(kIndicatorUntouched, Opacity(4)) << frame;
  }
  EXPECT_LT(rising, 0.99f) << "the fade still runs";
  // The change fires: the lamp follows the track's new level.
  Kit().SendValues(m_player, "cue_point_event(string)", ScriptText("Bridge"));
  for (int frame = 0; frame < 4; ++frame) Frame();
  EXPECT_NEAR(std::sqrt(0.8f), Opacity(1), 1e-4f);
  EXPECT_NEAR(1.0f, Opacity(2), 1e-4f) << "the fade has ended";
}

// With fewer indicators than tracks only those indicators change.
TEST_F(MusicIndicatatorTest, MainStopsAtTheShorterList) {
  Switch(0, 0.25f, 0.0f, 0);
  Switch(1, 1.0f, 0.0f, 0);
  Lamps(1);
  Frame();
  EnterMain();
  EXPECT_NEAR(0.5f, Opacity(0), 1e-4f);
  SetRef(m_indicator, "_eMusicPlayer", nullptr);
  Kit().SetPropertyValue(m_lamps[0], "opacity", kIndicatorUntouched);
  Frame();
  EXPECT_FLOAT_EQ(kIndicatorUntouched, Opacity(0)) << "without a player nothing is shown";
}

REGISTRATION_TABLE(303) {
  return {{"MusicIndicatator", 303, "MockupBox", nullptr, false, false},
          {{"_eMusicPlayer", "Entity", nullptr, "control=entityref", 0}, {"Indicators", "list(Entity)", nullptr, nullptr, 0}},
          {
              {"Min", EXPECT_FUNCTION, 1, {"a:integer", "b:integer", "<return>:integer"}},
              {"main", EXPECT_STATE, 1, {"t:number"}},
              {"_root", EXPECT_ROOT, 3, {}},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 2, 0x7cdedb82u},
          }};
}

TEST_F(MusicIndicatatorTest, TheIndicatorMatchesItsTable) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(303));
}

}  // namespace
}  // namespace audiotest
