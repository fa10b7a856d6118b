// CharacterCamera's buttons through the written InputCtrl on a plugged pad:
// centre (34) asks for the force-behind transition, look-at-partner (35)
// points the data collector past the partner and asks for its transition,
// both only while the controller takes input; the waypoint button (18) is
// asked whatever the input state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace {

// GamepadButton values of the pad's A, B and Y buttons.
const int32_t kCamPadA = 10, kCamPadB = 11, kCamPadY = 13;
// Member index that Press hands to CallScriptMember to run the camera's button pass directly.
const int kReceiveButtonInputs = 32;
// Signature under which CountSent counts the camera's button questions. It shows that a button was
// asked about even when nothing reaches the log.
const char kAskButton[] = "command_is__player_button_pressed(integer,integer):truth";

// Fixture that joins a plugged pad to a camera hierarchy whose outgoing commands are recorded by
// doubles. A test calls Rig first, then Press once per frame, and compares the returned lines;
// WaypointPath is added only where a real path is needed.
class CharacterCameraButtonTest : public InputRigTest {
protected:
  void OverrideModules() override {
    UseCharacterCameraDoubles(*m_kit);
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
  }
  // The physics scene was built on the kit, so it is released before the base class tears down. In
  // tests that never call WaypointPath the pointer is null and the reset does nothing.
  void TearDown() override {
    m_physics.reset();
    InputRigTest::TearDown();
  }
  // The written waypoint controller over a real physics world, with a path
  // of two waypoints (a "Waypoint" sheet answers its search), the second at
  // the position.
  void WaypointPath(const Vector& at) {
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(0x200u);
    Sheet* sheet = m_physics->StoneBook()->GetBook()->AddSheet("Waypoint", false);
    ASSERT_NE(nullptr, sheet);
    sheet->SetName("Waypoint");
    // Index 1 is the sheet added just above, so this relies on the book holding exactly one sheet
    // beforehand.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 1)->SetCollisionMask(0x200u | 0x4000u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_kit->Scene()->StartPlay();
    Entity* controller = m_kit->Make("WaypointController", "controller", "Node", m_kit->Scene());
    m_physics->Keep(controller);
    kit.SetPropertyValue(controller, "m_nMaxDistance", 30.0f);
    Kit().SetPropertyValue(AILib(), "g_eWaypointController", EntityRef(controller));
    Entity* points[2] = {};
    const Vector where[2] = {Vector(0.0f, 0.5f, 2.0f), at};
    for (int i = 0; i < 2; ++i) {
      points[i] = m_kit->Make("waypoint", i ? "end" : "start", "CollisionBoxNode", CastToNodeClass(controller));
      m_physics->Keep(points[i]);
      for (const char* side : {"width", "height", "depth"}) kit.SetPropertyValue(points[i], side, 0.5f);
      kit.SetPropertyValue(points[i], "worldPos", where[i]);
      kit.SetPropertyValue(points[i], "m_tForAll", true);
      kit.SetPropertyValue(points[i], "m_iexclusivetocharacter", -1);
    }
    // Both ends of the path are set before initialize_local is sent, so the controller already has
    // them when it initializes.
    kit.SetPropertyValue(controller, "m_eStart", EntityRef(points[0]));
    kit.SetPropertyValue(controller, "m_eEnd", EntityRef(points[1]));
    kit.Send(controller, "initialize_local");
    m_physics->Step(1.0f / 60.0f);
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* AILib() { return m_kit->Library(27); }
  // Builds the chain controller, camera, manager, collector. Bindings are made before Start, and
  // the definition, collector and log references are in place before the camera's initialize
  // messages, with activation last.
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
    // The entity name matters: "manipulator" is the prefix of the transition lines the tests
    // expect, as "log" is for the session log.
    m_manager = m_kit->Make("CharacterCameraStateManager", "manipulator", "Node", CastToNodeClass(m_camera));
    m_collector = m_kit->Make("CameraDataCollector", "collector", "Node", CastToNodeClass(m_manager));
    kit.SetPropertyValue(m_manager, "m_eCamDataCollector", EntityRef(m_collector));
    kit.SetPropertyValue(m_camera, "_eDef", EntityRef(m_kit->Make("CharacterCameraDef", "def")));
    m_hero = m_kit->MakeNode("PivotNode", "hero");
    m_partner = m_kit->MakeNode("PivotNode", "partner");
    // With the hero at the origin this gives round numbers: 5 along the ground (4 and 3), hence
    // the cosine 0.6 in the yaw, and 16 + 1 + 9 = 26 under the root in the pitch.
    kit.SetPropertyValue(m_partner, "worldPos", Vector(4.0f, 1.0f, 3.0f));
    Entity* log = m_kit->Make("SessionLogCtrl", "log");
    kit.SetPropertyValue(m_kit->Library(15), "g_eSessionLogCtrl", EntityRef(log));
    kit.Send(m_camera, "initialize_local");
    kit.Send(m_camera, "initialize_external");
    kit.SendValues(m_camera, "command_activate(integer,entity)", 0, EntityRef(m_hero));
    CameraCharacterState cs = kit.Property<CameraCharacterState>(m_manager, "m_CameraCharacterStateCurrent");
    // This height enters the expected partner yaw: the partner at height 1 is 0.2 below the
    // look-at point, which is the 0.04 under the root there.
    cs.nLookAtOffsetY() = 1.2f;
    cs.nDistance() = 3.5f;
    CameraDoubleLog().clear();
  }
  // The pad's buttons this frame, then the camera's button pass.
  std::vector<std::string> Press(uint16_t buttons) {
    // Clearing first means the returned lines belong to this frame alone. The pad state must be
    // set before Frame, and Frame must run before the camera's pass, for the pass to see the new
    // buttons.
    CameraDoubleLog().clear();
    Pad(0, buttons);
    Frame();
    CallScriptMember<void>(m_camera, kReceiveButtonInputs);
    return CameraDoubleLog();
  }
  // Puts the partner in slot 1 of the playable list; nullptr leaves the slot there but empty,
  // which is the no-partner case.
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
  std::unique_ptr<PhysicsScene> m_physics;
};

using Lines = std::vector<std::string>;

TEST_F(CharacterCameraButtonTest, ButtonsRequestTheirTransitions) {
  Rig();
  // A failed ASSERT inside Rig only returns from Rig, so the test has to stop itself here before
  // using half-built entities.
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
  // Worked through: acos(0.6) is about 0.927 and atan(2 / 5.004) about 0.380, so the yaw is about
  // 0.547. The pitch below is measured from the hero's position, not from the look-at point, and
  // is negative for a higher target.
  EXPECT_NEAR(std::acos(0.6f) - std::atan(2.0f / distance), m_kit->Kit().Property<float>(m_collector, "m_nCustomWorldYaw"), 1e-4f);
  EXPECT_NEAR(std::asin(-1.0f / std::sqrt(26.0f)), m_kit->Kit().Property<float>(m_collector, "m_nCustomWorldPitch"), 1e-4f);
  Press(0);
  Partner(nullptr);
  // The log line still appears, so logging does not depend on a partner; only the transition does.
  EXPECT_EQ(Lines({"log command_log_camera_lookat_partner(hero)"}), Press(XINPUT_GAMEPAD_B)) << "no partner: no transition";
  Press(0);

  // Input disabled: only the waypoint button is asked.
  m_kit->Kit().SetPropertyValue(m_ctrl, "m_tInputEnabled", false);
  // Taken just before the press, so the later + 1 means a single question in that frame although
  // three buttons go down. No path exists in this test, so the log stays empty even with Y
  // pressed.
  const int asked = m_kit->Kit().CountSent(m_camera, kAskButton);
  EXPECT_EQ(Lines(), Press(XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B | XINPUT_GAMEPAD_Y));
  EXPECT_EQ(asked + 1, m_kit->Kit().CountSent(m_camera, kAskButton));
}

// The waypoint button: the helper transition toward the next waypoint, 0.5
// above it, from 2 m above the character, whether input is enabled or not.
TEST_F(CharacterCameraButtonTest, TheWaypointButtonAimsAtTheNextWaypoint) {
  Rig();
  ASSERT_FALSE(HasFatalFailure());
  const Vector end(3.0f, 0.5f, 6.0f);
  WaypointPath(end);
  ASSERT_FALSE(HasFatalFailure());
  m_kit->Kit().SetPropertyValue(m_ctrl, "m_tInputEnabled", false);
  // The hero stands at the origin with the first waypoint 2 ahead, yet the expected aim is at the
  // second one.
  EXPECT_EQ(Lines({"manipulator command_apply_transition_to_current_state(26)"}), Press(XINPUT_GAMEPAD_Y));
  // For the end at (3, 0.5, 6) the direction before normalizing is (3, -1, 6): yaw acos(6 /
  // sqrt(45)), about 0.464, and pitch about 0.148, positive because the target is lower. acos
  // loses the sign of x, so this expectation only suits a target at positive x.
  const Vector dir = (end + Vector(0.0f, 0.5f, 0.0f) - Vector(0.0f, 2.0f, 0.0f)).GetNormalized();
  EXPECT_NEAR(std::acos(dir.z / std::sqrt(dir.x * dir.x + dir.z * dir.z)), m_kit->Kit().Property<float>(m_collector, "m_nCustomWorldYaw"),
              1e-4f);
  EXPECT_NEAR(std::asin(-dir.y), m_kit->Kit().Property<float>(m_collector, "m_nCustomWorldPitch"), 1e-4f);
}

}  // namespace
