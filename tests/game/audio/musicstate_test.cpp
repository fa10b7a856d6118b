// SoundCtrl's music (208): registration of a set-up, start and stop, track
// states by reference, the next default state, and the music step that
// follows the intensity level through the intensity definition in use:
// minimum and maximum play times, the hold of a state set with a play time,
// the return to the default state, and a scene without intensity
// controller; the music info text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/musictestworld.h"

namespace audiotest {
namespace {

const float kMusicStateFrame = 0.25f;

class MusicStateTest : public MusicTest {
protected:
  void SetUp() override {
    MusicTest::SetUp();
    m_sound = m_world.audio.soundCtrl;
    SetRef(m_sound, "m_eMusicSoundStreamPlayer", m_player);
    m_setup = Under("MusicSetup", "setup", nullptr);
    m_calm = State("calm", 0.0f, 100000.0f);
    m_fight1 = State("fight1", 5.0f, 100000.0f);
    m_fight2 = State("fight2", 3.0f, 10.0f);
    m_victory = State("victory", 0.0f, 100000.0f);
    Entity* container = Under("MusicIntensityContainer", "container", m_setup);
    m_definition = Under("MusicIntensityDefinition", "definition", container);
    SetRef(m_definition, "_eMusicIntensityLevel01", m_fight1);
    SetRef(m_definition, "_eMusicIntensityLevel02", m_fight2);
    Kit().Send(m_definition, "initialize_local");
    Kit().Send(container, "initialize_local");
    SetRef(container, "m_edefaultintensitydefinition", m_definition);
    SetRef(m_setup, "m_eMusicIntensityContainer", container);
    SetRef(m_setup, "m_edefaultmusictrackstate", m_calm);
    Kit().Send(m_setup, "initialize_local");
    m_intensity = Under("MusicIntensityCtrl", "intensity", nullptr);
    Kit().Send(m_intensity, "initialize_external");
  }
  Entity* State(const char* name, float minPlay, float maxPlay) {
    Entity* state = Under("MusicTrigger", name, m_setup);
    Kit().SetPropertyValue(state, "m_nMinplaytime", minPlay);
    Kit().SetPropertyValue(state, "m_nMaxPlayTime", maxPlay);
    return state;
  }
  void Intensity(int32_t level) { Kit().SetPropertyValue(m_intensity, "_iPrevIntensityLevel", level); }
  void Register(bool force) {
    Kit().SendValues(m_sound, "command_register_music_setup(entity,truth)", EntityRef(m_setup), force);
  }
  void StartMusic() {
    Register(true);
    Kit().Send(m_sound, "command_start_music_setup");
  }
  Entity* Playing() { return Ref(m_sound, "_eMusicTrackState"); }
  int Trigs(Entity* state) { return Kit().CountReceived(state, "command_trig(truth)"); }
  // Frames until the state plays (at most limit seconds); the seconds taken.
  float Until(Entity* state, float limit) {
    float t = 0.0f;
    while (Playing() != state && t < limit) {
      m_world.Step(kMusicStateFrame);
      t += kMusicStateFrame;
    }
    return t;
  }
  void SetState(Entity* state, float playTime, bool asDefault, bool playStatic) {
    Kit().SendValues(m_sound, "command_set_music_track_state_from_reference(entity,number,truth,truth)", EntityRef(state),
                     playTime, asDefault, playStatic);
  }

  Entity* m_sound = nullptr;
  Entity* m_setup = nullptr;
  Entity* m_calm = nullptr;
  Entity* m_fight1 = nullptr;
  Entity* m_fight2 = nullptr;
  Entity* m_victory = nullptr;
  Entity* m_definition = nullptr;
  Entity* m_intensity = nullptr;
};

TEST_F(MusicStateTest, ASetupRegistersOnlyWhenItStartsOnSceneStartOrIsForced) {
  Register(false);
  EXPECT_EQ(nullptr, Ref(m_sound, "_eMusicSetup"));
  Kit().SetPropertyValue(m_setup, "m_tStartOnSceneStart", true);
  Register(false);
  EXPECT_EQ(m_setup, Ref(m_sound, "_eMusicSetup"));
  EXPECT_TRUE(Kit().Property<bool>(m_sound, "_tForcePlayStatic"));
  Kit().Send(m_sound, "command_start_music_setup");
  EXPECT_EQ(m_calm, Playing());
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_allocate(entity)"));
  EXPECT_FALSE(Kit().Property<bool>(m_sound, "_tForcePlayStatic"));
  EXPECT_TRUE(Kit().Property<bool>(m_sound, "_tMusicPlaying"));
  // A node without the set-up script is not registered.
  Entity* other = Under("Node", "not a setup", nullptr);
  Kit().SendValues(m_sound, "command_register_music_setup(entity,truth)", EntityRef(other), true);
  EXPECT_EQ(m_setup, Ref(m_sound, "_eMusicSetup"));
  Kit().Send(m_sound, "command_unregister_music_setup");
  EXPECT_EQ(nullptr, Ref(m_sound, "_eMusicSetup"));
  EXPECT_EQ(nullptr, Playing());
  EXPECT_FALSE(Kit().Property<bool>(m_sound, "_tMusicPlaying"));
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_deallocate"));
}

// Intensity 2: the first entry after the default played over 5 s, the
// second after the first played over 3 s; level 0 returns to the default
// in the frame it is read.
TEST_F(MusicStateTest, TheStepClimbsAfterTheMinimumPlayTimesAndFallsAtOnce) {
  StartMusic();
  ASSERT_EQ(m_calm, Playing());
  Intensity(2);
  const float first = Until(m_fight1, 20.0f);
  EXPECT_GT(first, 5.0f);
  EXPECT_LE(first, 5.0f + 2 * kMusicStateFrame);
  const float second = Until(m_fight2, 20.0f);
  EXPECT_GT(second, 3.0f);
  EXPECT_LE(second, 3.0f + 2 * kMusicStateFrame);
  EXPECT_EQ(2, Kit().Property<int32_t>(m_sound, "_iMusicIntensityStep"));
  Intensity(0);
  m_world.Step(kMusicStateFrame);
  EXPECT_EQ(m_calm, Playing());
  EXPECT_EQ(0, Kit().Property<int32_t>(m_sound, "_iMusicIntensityStep"));
}

// Intensity 1 held: the second entry follows 10 s after the first began
// (its maximum play time), though the level never reached 2.
TEST_F(MusicStateTest, TheMaximumPlayTimeMovesOnWithoutARise) {
  StartMusic();
  Intensity(1);
  Until(m_fight1, 20.0f);
  ASSERT_EQ(m_fight1, Playing());
  const float later = Until(m_fight2, 20.0f);
  EXPECT_GT(later, 10.0f);
  EXPECT_LE(later, 10.0f + 2 * kMusicStateFrame);
}

// A state set with a play time holds the intensity off for that time.
TEST_F(MusicStateTest, APlayTimeHoldsTheIntensityOff) {
  StartMusic();
  Intensity(2);
  SetState(m_victory, 8.0f, false, false);
  EXPECT_EQ(m_victory, Playing());
  for (int i = 0; i < 31; ++i) m_world.Step(kMusicStateFrame);  // 7.75 s
  EXPECT_EQ(m_victory, Playing());
  EXPECT_EQ(0, Kit().Property<int32_t>(m_sound, "_iMusicIntensityLevel")) << "not read while held";
  EXPECT_EQ(0, Kit().Property<int32_t>(m_sound, "_iMusicIntensityStep"));
  for (int i = 0; i < 3; ++i) m_world.Step(kMusicStateFrame);
  EXPECT_EQ(2, Kit().Property<int32_t>(m_sound, "_iMusicIntensityLevel"));
}

// A next default set during the fight plays once the fight ends, becomes
// the default and is cleared; setting the playing state again does nothing.
TEST_F(MusicStateTest, TheNextDefaultPlaysOnceAndBecomesTheDefault) {
  StartMusic();
  Intensity(1);
  Until(m_fight1, 20.0f);
  ASSERT_EQ(m_fight1, Playing());
  Kit().SendValues(m_sound, "command_set_next_default_music_track_state_from_reference(entity)", EntityRef(m_victory));
  EXPECT_EQ(m_victory, Ref(m_setup, "m_eNextDefaultMusicTrackState"));
  Intensity(0);
  m_world.Step(kMusicStateFrame);
  EXPECT_EQ(m_victory, Playing());
  EXPECT_EQ(m_victory, Ref(m_setup, "m_edefaultmusictrackstate"));
  EXPECT_EQ(nullptr, Ref(m_setup, "m_eNextDefaultMusicTrackState"));
  const int trigs = Trigs(m_victory);
  for (int i = 0; i < 4; ++i) m_world.Step(kMusicStateFrame);
  SetState(m_victory, 0.0f, false, true);
  EXPECT_EQ(trigs, Trigs(m_victory)) << "the playing state is not triggered again";
  // A state outside the set-up clears the next default and is not played.
  Entity* stranger = Under("MusicTrigger", "stranger", nullptr);
  Kit().SendValues(m_sound, "command_set_next_default_music_track_state_from_reference(entity)", EntityRef(m_calm));
  Kit().SendValues(m_sound, "command_set_next_default_music_track_state_from_reference(entity)", EntityRef(stranger));
  EXPECT_EQ(nullptr, Ref(m_setup, "m_eNextDefaultMusicTrackState"));
  SetState(stranger, 0.0f, false, true);
  EXPECT_EQ(m_victory, Playing());
  EXPECT_EQ(0, Trigs(stranger));
}

// Without an intensity controller the level is taken as 0.
TEST_F(MusicStateTest, WithoutIntensityControllerTheLevelIsZero) {
  Kit().SetPropertyValue(m_kit->Library(1), "g_eMusicIntensityCtrl", EntityRef());
  StartMusic();
  Kit().SetPropertyValue(m_sound, "_iMusicIntensityLevel", 3);
  Kit().SetPropertyValue(m_sound, "_iMusicIntensityStep", 1);
  m_world.Step(kMusicStateFrame);
  EXPECT_EQ(0, Kit().Property<int32_t>(m_sound, "_iMusicIntensityLevel"));
  EXPECT_EQ(0, Kit().Property<int32_t>(m_sound, "_iMusicIntensityStep"));
  EXPECT_EQ(m_calm, Playing());
}

TEST_F(MusicStateTest, TheSetupFromReferenceAndTheMusicInfo) {
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> none;
  Kit().SendValues(m_sound, "FilterExposedProperties(list(propertyinstance))", none.Get());
  EXPECT_EQ("MusicSetup = none", std::string(Kit().Property<ScriptText>(m_sound, "m_sMusicInfo").CStr()));
  Kit().SendValues(m_sound, "command_set_music_setup_from_reference(entity)", EntityRef(m_setup));
  EXPECT_EQ(m_setup, Ref(m_sound, "_eMusicSetup"));
  EXPECT_EQ(m_calm, Playing());
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_allocate(entity)"));
  Kit().SendValues(m_sound, "command_set_music_setup_from_reference(entity)", EntityRef(m_setup));
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_allocate(entity)")) << "the registered set-up again: nothing";
  Kit().SendValues(m_sound, "FilterExposedProperties(list(propertyinstance))", none.Get());
  const std::string info = Kit().Property<ScriptText>(m_sound, "m_sMusicInfo").CStr();
  EXPECT_EQ(0u, info.find("MusicSetup:\n   setup ("));
  EXPECT_NE(std::string::npos, info.find("Default Track:\n   calm ("));
  EXPECT_NE(std::string::npos, info.find("Intensity Container:\n   container ("));
  EXPECT_NE(std::string::npos, info.find("Default Intensity:\n   definition ("));
  EXPECT_NE(std::string::npos, info.find("Next Default Track:\n    (-1 )\n"));
}

}  // namespace
}  // namespace audiotest
