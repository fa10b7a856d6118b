// TriggerActionSound (368) with the written SoundDef on real engine slots and
// voices, the kit's sound controller, speech controller and subtitle
// doubles: every operation's message, the play with its attach rules, the
// children at once or after the sound with the last activator, the speech
// pause, the editor button and filter, the cancelled callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/sound/voice.h"
#include "tests/game/audio/soundtestworld.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

const float kSoundFrame = 0.05f;

class SoundActionTest : public TriggerTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_world.Begin());
    TriggerTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_world.AfterStart(*m_kit, 1);
    m_world.MakeTone("/sounds/line.wav", 440.0, 0.25f, 22050, false);
  }
  void TearDown() override {
    m_world.End();
    TriggerTest::TearDown();
    m_world.Close();
  }
  void BeforeStart(GameModuleKit& kit) override { m_world.BeforeStart(kit); }

public:
  // An action of the operation with one child action under it.
  Entity* Action(int32_t operation) {
    Entity* action = Make("TriggerActionSound", "action");
    Make("TriggerActionBase", "child", action);
    Start(action);
    Kit().SetPropertyValue(action, "m_iactiontype", operation);
    return action;
  }
  Entity* Sound(const char* name = "sound") {
    Entity* def = m_world.MakeSlot("SoundDef", name, nullptr, "/sounds/line.wav");
    Kit().Send(def, "initialize_local");
    Kit().Send(def, "initialize_external");
    return def;
  }
  Entity* Pivot(const char* name, const Vector& at) {
    Entity* pivot = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    CastToPivotNode(pivot)->GetTransform().SetWorldPosition(at);
    return pivot;
  }
  void Fire(Entity* action, Entity* activator) {
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef(activator));
  }
  // What reached the sound controller and the speech controller, in order.
  Lines Told(const char* who) {
    Lines out;
    for (const std::string& line : gameflowdoubles::AudioLog()) {
      if (line.compare(0, std::string(who).size(), who) == 0 && line.find("isplaying") == std::string::npos) out.push_back(line);
    }
    return out;
  }
  void StepSound(int frames) {
    for (int i = 0; i < frames; ++i) {
      m_world.Step(kSoundFrame);
      ++m_soundFrames;
    }
  }
  int32_t SoundId(Entity* def) { return Kit().Property<int32_t>(def, "_iSoundId"); }

  audiotest::SoundTestWorld m_world;
  int m_soundFrames = 0;
};

// The operations that only tell the sound controller: their messages with
// their fields, nothing without the target they need (the stops of all
// sounds and of the music need none), the children at once every time.
TEST_F(SoundActionTest, EveryOperationSendsItsMessage) {
  const struct {
    int32_t operation;
    const char* told;      // with the target set
    bool needsTarget;
  } rows[] = {
      {1, "sound ctrl: command_stop(target,1.5)", true},
      {2, "sound ctrl: command_stop(target,1.5)", true},
      {3, "sound ctrl: command_stop_all(1.5)", false},
      {5, "sound ctrl: command_group_pause(target)", true},
      {6, "sound ctrl: command_group_unpause(target)", true},
      {7, "sound ctrl: command_set_group_volume(target,1.5,2.5)", true},
      {8, "sound ctrl: command_set_music_setup_from_reference(target)", true},
      {9, "sound ctrl: command_set_music_track_state_from_reference(target,3,true,false)", true},
      {10, "sound ctrl: command_stop_music_setup()", false},
      {11, "sound ctrl: command_set_music_intensity_definition_from_reference(target)", true},
      {12, "sound ctrl: command_set_next_default_music_track_state_from_reference(target)", true},
      {13, nullptr, false},
  };
  Entity* target = Group("target");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation);
    Entity* action = Action(row.operation);
    Kit().SetPropertyValue(action, "m_nnumber4", 1.5f);
    Kit().SetPropertyValue(action, "m_nnumber5", 2.5f);
    Kit().SetPropertyValue(action, "m_nnumber1", 3.0f);
    Kit().SetPropertyValue(action, "m_ttruth1", true);
    for (bool withTarget : {false, true}) {
      gameflowdoubles::AudioLog().clear();
      Fired().clear();
      Kit().SetPropertyValue(action, "m_etarget1", EntityRef(withTarget ? target : nullptr));
      Fire(action, nullptr);
      const bool told = row.told && (withTarget || !row.needsTarget);
      EXPECT_EQ(told ? Lines{row.told} : Lines{}, Told("sound ctrl")) << withTarget;
      EXPECT_EQ((Lines{"action(null)", "child(null)"}), Fired());
    }
  }
}

// The cross-fade hands both sounds, the node to play on (m_etarget3 forces
// the attach) and the action as callback to the sound controller.
TEST_F(SoundActionTest, TheCrossFadeGoesToTheSoundController) {
  Entity* action = Action(4);
  Entity* from = Group("from");
  Entity* to = Group("to");
  Entity* hero = Group("hero");
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(from));
  Kit().SetPropertyValue(action, "m_etarget2", EntityRef(to));
  Kit().SetPropertyValue(action, "m_iinteger1", 2);
  Kit().SetPropertyValue(action, "m_nnumber4", 0.5f);
  Fire(action, hero);
  Kit().SetPropertyValue(action, "m_etarget3", EntityRef(Group("node")));
  Fire(action, hero);
  EXPECT_EQ((Lines{"sound ctrl: command_cross_fade(from,to,hero,false,2,0.5,action)",
                   "sound ctrl: command_cross_fade(from,to,node,true,2,0.5,action)"}),
            Told("sound ctrl"));
}

// Children at once, or after the sound with the activator of the last
// firing; a firing while the sound runs reports the same end.
TEST_F(SoundActionTest, ChildrenFireAtOnceOrAfterTheSoundWithTheLastActivator) {
  Entity* sound = Sound();
  Entity* action = Action(0);
  Entity* first = Pivot("first", Vector(1.0f, 0.0f, 0.0f));
  Entity* second = Pivot("second", Vector(2.0f, 0.0f, 0.0f));
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(sound));
  Fire(action, first);
  EXPECT_EQ((Lines{"action(first)", "child(first)"}), Fired());
  ASSERT_GT(SoundId(sound), 0);
  EXPECT_NEAR(1.0f, m_world.VoiceOf(SoundId(sound))->GetPosition().x, 1e-4f) << "at the activator";
  m_world.StopAll();
  StepSound(2);
  Fired().clear();
  Kit().SetPropertyValue(action, "_tchildrenafter", true);
  Fire(action, first);
  const int32_t voice = SoundId(sound);
  Fire(action, second);
  EXPECT_EQ(voice, SoundId(sound)) << "the running sound is not restarted";
  EXPECT_EQ((Lines{"action(first)", "action(second)"}), Fired());
  while (Kit().Property<int32_t>(sound, "_iSoundId") != -1 && m_soundFrames < 100) StepSound(1);
  StepSound(2);
  EXPECT_EQ((Lines{"action(first)", "action(second)", "child(second)"}), Fired()) << "once, with the last activator";
}

// Held-back children fire at once when no end will be reported: no sound
// definition, or a fade with every controller lent.
TEST_F(SoundActionTest, HeldBackChildrenFireAtOnceWhenNothingStarts) {
  Entity* sound = Sound();
  Entity* action = Action(0);
  Kit().SetPropertyValue(action, "_tchildrenafter", true);
  Fire(action, nullptr);
  EXPECT_EQ((Lines{"action(null)", "child(null)"}), Fired()) << "no sound definition";
  Fired().clear();
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(sound));
  Kit().SetPropertyValue(action, "m_nnumber4", 1.0f);
  audiotest::AskValue<EntityRef>(Kit(), m_world.audio.soundCtrl, "command_request_sound_ctrl:entity", EntityRef());
  Fire(action, nullptr);
  EXPECT_EQ(-1, SoundId(sound));
  EXPECT_EQ((Lines{"action(null)", "child(null)"}), Fired()) << "the pool is empty";
}

// m_etarget2 plays attached to it whatever m_ttruth1 says; with "Stop
// sounds on attach?" what plays on it stops first.
TEST_F(SoundActionTest, AnAttachToNodeAlwaysAttaches) {
  Entity* sound = Sound();
  Entity* action = Action(0);
  Entity* node = Pivot("node", Vector(0.0f, 0.0f, 7.0f));
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(sound));
  Kit().SetPropertyValue(action, "m_etarget2", EntityRef(node));
  Kit().SetPropertyValue(action, "m_ttruth1", false);
  Kit().SetPropertyValue(action, "m_ttruth2", true);
  gameflowdoubles::AudioLog().clear();
  Fire(action, Pivot("hero", Vector(1.0f, 0.0f, 0.0f)));
  ASSERT_GT(SoundId(sound), 0);
  EXPECT_EQ(CastToPivotNode(node), m_world.System().GetVoicePivot(SoundId(sound)));
  EXPECT_EQ((Lines{"sound ctrl: command_stop_entity(node)"}), Told("sound ctrl"));
}

// Speech is paused from the play until the first frame in which the sound
// no longer runs.
TEST_F(SoundActionTest, SpeechIsPausedWhileTheSoundRuns) {
  Entity* sound = Sound();
  Entity* action = Action(0);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(sound));
  Kit().SetPropertyValue(action, "m_ttruth3", true);
  gameflowdoubles::AudioLog().clear();
  Fire(action, nullptr);
  StepSound(1);
  EXPECT_EQ((Lines{"speak ctrl: command_pause()"}), Told("speak ctrl"));
  bool runningBefore = false;
  while (m_soundFrames < 100 && Told("speak ctrl").size() == 1) {
    runningBefore = audiotest::AskValue<bool>(Kit(), sound, "command_is_sound_running:truth", false);
    StepSound(1);
  }
  EXPECT_EQ((Lines{"speak ctrl: command_pause()", "speak ctrl: command_unpause()"}), Told("speak ctrl"));
  EXPECT_GE(m_soundFrames, 10) << "half a second of sound";
  EXPECT_TRUE(runningBefore) << "resumed in the first frame in which the sound no longer runs";
  EXPECT_FALSE(audiotest::AskValue<bool>(Kit(), sound, "command_is_sound_running:truth", true));
}

// The button plays with no activator, without the enabled test or the
// children; deinitialize cancels the report.
TEST_F(SoundActionTest, TheButtonPlaysWithNoneAndDeinitializeCancelsTheReport) {
  Entity* sound = Sound();
  Entity* action = Action(0);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(sound));
  Kit().SetPropertyValue(action, "enabled", false);
  Kit().Send(action, "button_fire_action");
  ASSERT_GT(SoundId(sound), 0);
  EXPECT_NEAR(0.0f, m_world.VoiceOf(SoundId(sound))->GetPosition().x, 1e-4f);
  EXPECT_EQ(Lines{}, Fired());
  m_world.StopAll();
  StepSound(2);
  Kit().SetPropertyValue(action, "enabled", true);
  Kit().SetPropertyValue(action, "_tchildrenafter", true);
  Fired().clear();
  Fire(action, nullptr);
  Kit().Send(action, "deinitialize");
  StepSound(30);
  EXPECT_EQ((Lines{"action(null)"}), Fired()) << "the report was cancelled";
}

TEST_F(SoundActionTest, TheEditorCaptionsTheOperationsFieldsAndNamesTheNode) {
  Entity* action = Action(0);
  const std::vector<std::string> names = {"name", "_nDelay", "m_iactiontype", "m_etarget1", "m_etarget2", "m_ttruth3",
                                          "m_nnumber1", "m_nnumber4", "_tchildrenafter", "_bfireaction"};
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_etarget1 'Sound slot'", "m_etarget2 'Attach to'",
                   "m_ttruth3 'Pause Speak System while playing'", "m_nnumber1 hidden", "m_nnumber4 'Fade time'",
                   "_tchildrenafter", "_bfireaction"}),
            Filter(action, names));
  EXPECT_EQ("SoundAction_SOUND_PLAY", NameOf(action));
  Kit().SetPropertyValue(action, "m_iactiontype", 9);
  Kit().SetPropertyValue(action, "m_nnumber1", 4.0f);
  Kit().SetPropertyValue(action, "m_ttruth1", true);
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_etarget1 'Music state'", "m_etarget2 hidden",
                   "m_ttruth3 hidden", "m_nnumber1 readonly 'Play time'", "m_nnumber4 hidden", "_tchildrenafter hidden",
                   "_bfireaction"}),
            Filter(action, names));
  EXPECT_EQ(0.0f, Kit().Property<float>(action, "m_nnumber1")) << "a default state has no play time";
  EXPECT_EQ("SoundAction_ACTIVATE_MUSIC_STATE", NameOf(action));
  Kit().SetPropertyValue(action, "m_iactiontype", 7);
  EXPECT_EQ("m_nnumber4 'Volume'", Filter(action, names)[7]);
}

}  // namespace
}  // namespace triggertest
