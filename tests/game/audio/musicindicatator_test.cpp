// MusicIndicatator (303): the root idles and leaves the indicators alone;
// its state main, entered as a debugger would, shows each track's volume on
// its indicator and blinks those whose cue change waits; and its table.
#include <gtest/gtest.h>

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
const float kIndicatorUntouched = 0.5f;

class MusicIndicatatorTest : public MusicTest {
protected:
  void UseNodeTypes(GameModuleKit& kit) override { kit.UseMockupBoxType(); }
  void SetUp() override {
    MusicTest::SetUp();
    m_indicator = Under("MusicIndicatator", "indicator", nullptr, "MockupBox");
    SetRef(m_indicator, "_eMusicPlayer", m_player);
    Kit().Send(m_indicator, "initialize_local");
    m_world.Step(kIndicatorFrame);
  }
  // A track of the player at volume, with a change to pending waiting for
  // cue (0: none).
  void IndicatorTrack(float volume, int32_t cue, float pending = 0.0f) {
    Entity* controller = m_kit->MakeNode("SoundController", "track");
    CastToSoundController(controller)->GetBuffer().SetVolume(volume, 0.0f);
    Kit().Property<ScriptList<EntityRef>>(m_player, "m_eCtrlList").PushBack(EntityRef(controller));
    ScriptFunctionLocal<CueChange> change;
    change->id() = cue;
    change->volume() = pending;
    change->fade_time() = 0.0f;
    Kit().Property<ScriptList<CueChange>>(m_player, "m_lCueChangeList").PushBack(change.Get());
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
  IndicatorTrack(0.75f, 0);
  Lamps(1);
  for (int frame = 0; frame < 4; ++frame) m_world.Step(kIndicatorFrame);
  EXPECT_FLOAT_EQ(kIndicatorUntouched, Opacity(0));
}

// Tracks 0 and 2 show their volumes; track 1's change waits, so its lamp is
// on for the first quarter of every half second; the fourth lamp has no
// track and the null entry is passed over.
TEST_F(MusicIndicatatorTest, MainShowsTheVolumesAndBlinksAWaitingChange) {
  IndicatorTrack(0.25f, 0);
  IndicatorTrack(0.1f, MusicCrc("Bridge"), 0.8f);
  IndicatorTrack(0.5f, 0);
  Lamps(5, 3);
  EnterMain();
  // Half-second phase: 0 at the first turn (run outside a frame), then
  // .125 .25 .375 .5 (not yet wrapped) .125 .25 a frame
  const float blink[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  for (int frame = 0; frame < 7; ++frame) {
    if (frame > 0) m_world.Step(kIndicatorFrame);
    EXPECT_FLOAT_EQ(0.25f, Opacity(0)) << frame;
    EXPECT_FLOAT_EQ(blink[frame], Opacity(1)) << frame;
    EXPECT_FLOAT_EQ(0.5f, Opacity(2)) << frame;
    EXPECT_FLOAT_EQ(kIndicatorUntouched, Opacity(4)) << frame;
  }
  // The change fires: the lamp follows the track's new volume.
  Kit().SendValues(m_player, "cue_point_event(string)", ScriptText("Bridge"));
  m_world.Step(kIndicatorFrame);
  EXPECT_FLOAT_EQ(0.8f, Opacity(1));
}

// With fewer indicators than tracks only those indicators change.
TEST_F(MusicIndicatatorTest, MainStopsAtTheShorterList) {
  IndicatorTrack(0.25f, 0);
  IndicatorTrack(0.5f, 0);
  Lamps(1);
  EnterMain();
  EXPECT_FLOAT_EQ(0.25f, Opacity(0));
  SetRef(m_indicator, "_eMusicPlayer", nullptr);
  Kit().SetPropertyValue(m_lamps[0], "opacity", kIndicatorUntouched);
  m_world.Step(kIndicatorFrame);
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
