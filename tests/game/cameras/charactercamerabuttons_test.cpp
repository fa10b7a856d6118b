// CharacterCamera's buttons through the written InputCtrl on a plugged pad:
// centre (34) asks for the force-behind transition, look-at-partner (35)
// points the data collector past the partner and asks for its transition,
// both only while the controller takes input; the waypoint button (18) is
// asked whatever the input state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/cameradoubles.h"

namespace {

// GamepadButton values of the pad's A, B and Y buttons.
const int32_t kCamPadA = 10, kCamPadB = 11, kCamPadY = 13;
const int kReceiveButtonInputs = 32;
const char kAskButton[] = "command_is__player_button_pressed(integer,integer):truth";

class CharacterCameraButtonTest : public InputRigTest {
protected:
  void OverrideModules() override { UseCharacterCameraDoubles(*m_kit); }
  void Rig() {
    PlugPads({0});
    BindPad(34, kCamPadA);
    BindPad(35, kCamPadB);
    BindPad(18, kCamPadY);
    Start(1);
    ASSERT_EQ(0, Meta(0));
    ScriptKit& kit = m_kit->Kit();
    m_ctrl = m_kit->Make("CameraCtrl", "ctrl", "Camera");
    kit.Send(m_ctrl, "initialize_local");
    m_camera = m_kit->Make("CharacterCamera", "cam", "Node", CastToNodeClass(m_ctrl));
    m_kit->Make("CharacterCameraAI", "ai", "Node", CastToNodeClass(m_camera));
    m_manager = m_kit->Make("CharacterCameraStateManager", "manipulator", "Node", CastToNodeClass(m_camera));
    m_collector = m_kit->Make("CameraDataCollector", "collector", "Node", CastToNodeClass(m_manager));
    kit.SetPropertyValue(m_manager, "m_eCamDataCollector", EntityRef(m_collector));
    kit.SetPropertyValue(m_camera, "_eDef", EntityRef(m_kit->Make("CharacterCameraDef", "def")));
    m_hero = m_kit->MakeNode("PivotNode", "hero");
    m_partner = m_kit->MakeNode("PivotNode", "partner");
    kit.SetPropertyValue(m_partner, "worldPos", Vector(4.0f, 1.0f, 3.0f));
    Entity* log = m_kit->Make("SessionLogCtrl", "log");
    kit.SetPropertyValue(m_kit->Library(15), "m_eSessionLogCtrl", EntityRef(log));
    kit.Send(m_camera, "initialize_local");
    kit.Send(m_camera, "initialize_external");
    kit.SendValues(m_camera, "command_activate(integer,entity)", 0, EntityRef(m_hero));
    CameraCharacterState cs = kit.Property<CameraCharacterState>(m_manager, "m_CameraCharacterStateCurrent");
    cs.nLookAtOffsetY() = 1.2f;
    cs.nDistance() = 3.5f;
    CameraDoubleLog().clear();
  }
  // The pad's buttons this frame, then the camera's button pass.
  std::vector<std::string> Press(uint16_t buttons) {
    CameraDoubleLog().clear();
    Pad(0, buttons);
    Frame();
    CallScriptMember<void>(m_camera, kReceiveButtonInputs);
    return CameraDoubleLog();
  }
  void Partner(Entity* partner) {
    ScriptList<EntityRef> playable = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList");
    playable.Resize(2);
    playable[1] = EntityRef(partner);
  }

  Entity* m_ctrl = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_manager = nullptr;
  Entity* m_collector = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_partner = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(CharacterCameraButtonTest, ButtonsRequestTheirTransitions) {
  Rig();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Lines({"log command_log_camera_center(hero)", "manipulator command_apply_transition_to_current_state(16)"}),
            Press(XINPUT_GAMEPAD_A));
  EXPECT_EQ(Lines(), Press(XINPUT_GAMEPAD_A)) << "held: pressed only in the frame it goes down";
  Press(0);

  // Look at the partner: past him by atan(2 / distance) from the look-at point.
  Partner(m_partner);
  EXPECT_EQ(Lines({"log command_log_camera_lookat_partner(hero)", "manipulator command_apply_transition_to_current_state(17)"}),
            Press(XINPUT_GAMEPAD_B));
  const float distance = std::sqrt(16.0f + 0.04f + 9.0f);
  EXPECT_NEAR(std::acos(0.6f) - std::atan(2.0f / distance), m_kit->Kit().Property<float>(m_collector, "m_nCustomWorldYaw"), 1e-4f);
  EXPECT_NEAR(std::asin(-1.0f / std::sqrt(26.0f)), m_kit->Kit().Property<float>(m_collector, "m_nCustomWorldPitch"), 1e-4f);
  Press(0);
  Partner(nullptr);
  EXPECT_EQ(Lines({"log command_log_camera_lookat_partner(hero)"}), Press(XINPUT_GAMEPAD_B)) << "no partner: no transition";
  Press(0);

  // Input disabled: only the waypoint button is asked.
  m_kit->Kit().SetPropertyValue(m_ctrl, "m_tInputEnabled", false);
  const int asked = m_kit->Kit().CountSent(m_camera, kAskButton);
  EXPECT_EQ(Lines(), Press(XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B | XINPUT_GAMEPAD_Y));
  EXPECT_EQ(asked + 1, m_kit->Kit().CountSent(m_camera, kAskButton));
}

}  // namespace
