// VibrationMotorCtrl (287): the rumble of player 1's pad (an XInput pad
// read back through its controller's motors) through the written input
// control; the damage rumble asks the real CharacterRoot for its health.
#include <gtest/gtest.h>

#include "kernel/script/entity/entity.h"
#include "libs/adapter/gamecontroller.h"
#include "tests/game/gameflow/inputfixture.h"

namespace {

const char kSetVibration[] = "command_set_vibration(integer,integer,number)";

class VibrationTest : public InputRigTest {
protected:
  void SetUp() override {
    InputRigTest::SetUp();
    PlugPads({0});
    Start(1);
    ASSERT_EQ(0, Meta(0));
    m_def = m_kit->Make("CharacterDef", "def");
    m_hero = m_kit->Make("CharacterRoot", "hero", "PivotNode");
    m_vibration = m_kit->Make("VibrationMotorCtrl", "vibration");
    ASSERT_TRUE(m_def && m_hero && m_vibration);
    m_kit->Kit().SetPropertyValue(m_hero, "m_eCharacterDef", EntityRef(m_def));
    m_kit->Kit().SetPropertyValue(m_hero, "m_nHealth", 100.0f);
    // Scene data runs it on real time: it counts down and silences the pad
    // while the game is paused.
    m_kit->Kit().SetPropertyValue(m_vibration, "useRealtime", true);
    m_kit->Kit().SendValues(m_vibration, "command_init(entity,integer)", EntityRef(m_hero), 0);
    Frame(0.1f);  // its active state starts
  }
  float Left() { return GameController::GetController(0)->GetMotorSpeed(0); }
  float Right() { return GameController::GetController(0)->GetMotorSpeed(1); }
  void Rumble(float duration, float power, bool fade) {
    m_kit->Kit().SendValues(m_vibration, "command_do_rumble_effect(number,number,truth)", duration, power, fade);
  }
  int Sent() { return m_kit->Kit().CountSent(m_vibration, kSetVibration); }
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_vibration = nullptr;
};

TEST_F(VibrationTest, LightRumbleRunsTheRightMotorForItsRealTime) {
  EXPECT_EQ(2, Sent()) << "init sets both motors";
  m_kit->SetTimeMultiplier(0.5f);  // slow motion does not stretch it
  Rumble(0.5f, 0.4f, false);
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.6f, Right());
  for (int i = 0; i < 3; ++i) Frame(0.125f);
  EXPECT_FLOAT_EQ(0.6f, Right());
  Frame(0.125f);
  EXPECT_FLOAT_EQ(0.0f, Right());
  EXPECT_FLOAT_EQ(0.0f, Left());
  // A duration of 0 silences the pad.
  Rumble(1.0f, 0.9f, false);
  EXPECT_FLOAT_EQ(0.9f, Left());
  Rumble(0.0f, 0.9f, false);
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.0f, Right());
}

TEST_F(VibrationTest, AFadingRumbleSplitsItsMotorsOnTheWayDown) {
  Rumble(2.0f, 1.0f, true);
  EXPECT_FLOAT_EQ(1.0f, Left());
  EXPECT_FLOAT_EQ(1.0f, Right());
  Frame(0.25f);
  EXPECT_FLOAT_EQ(0.875f, Left());
  EXPECT_FLOAT_EQ(0.875f, Right());
  for (int i = 0; i < 3; ++i) Frame(0.25f);  // 1 s: power 0.5
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.75f, Right());
  for (int i = 0; i < 3; ++i) Frame(0.25f);
  EXPECT_FLOAT_EQ(0.1875f, Right());
  Frame(0.25f);  // 2 s
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.0f, Right());
}

TEST_F(VibrationTest, DamageRumbleGrowsAsHealthFalls) {
  m_kit->Kit().SetPropertyValue(m_vibration, "_nDamageDuration", 0.5f);
  m_kit->Kit().Send(m_vibration, "command_damage_received");
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.225f, Right());
  m_kit->Kit().SetPropertyValue(m_hero, "m_nHealth", 0.0f);
  m_kit->Kit().Send(m_vibration, "command_damage_received");
  EXPECT_FLOAT_EQ(1.0f, Left());
  EXPECT_FLOAT_EQ(1.0f, Right());
  for (int i = 0; i < 4; ++i) Frame(0.125f);
  EXPECT_FLOAT_EQ(0.0f, Right());
  // The same power twice is sent once.
  const int before = Sent();
  Rumble(1.0f, 0.3f, false);
  EXPECT_EQ(before + 2, Sent());
  Rumble(1.0f, 0.3f, false);
  EXPECT_EQ(before + 2, Sent());
}

TEST_F(VibrationTest, PauseStopsTheRumbleForGood) {
  Rumble(2.0f, 1.0f, false);
  Frame(0.1f);
  EXPECT_FLOAT_EQ(1.0f, Left());
  m_kit->SetTimeMultiplier(0.0f);
  Frame(0.1f);
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.0f, Right());
  m_kit->SetTimeMultiplier(1.0f);
  for (int i = 0; i < 3; ++i) Frame(0.1f);
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.0f, Right());
}

TEST_F(VibrationTest, DeinitStopsThePadBeforeForgettingThePlayer) {
  Rumble(2.0f, 1.0f, false);
  EXPECT_FLOAT_EQ(1.0f, Right());
  m_kit->Kit().Send(m_vibration, "command_deinit");
  EXPECT_FLOAT_EQ(0.0f, Left());
  EXPECT_FLOAT_EQ(0.0f, Right());
  EXPECT_EQ(-1, m_kit->Kit().Property<int32_t>(m_vibration, "_iPlayerInputId"));
  EXPECT_EQ(nullptr, m_kit->Kit().Property<Entity*>(m_vibration, "_eCharacterRoot"));
  Frame(0.1f);
  // Without a character a damage rumble silences the pad.
  m_kit->Kit().Send(m_vibration, "command_damage_received");
  EXPECT_FLOAT_EQ(0.0f, m_kit->Kit().Property<float>(m_vibration, "_nVibrationTimeLeft"));
}

}  // namespace
