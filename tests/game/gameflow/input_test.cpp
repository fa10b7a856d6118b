// The input control (InputCtrl 100), its library (InputLib 14) and the map
// nodes over real device nodes: device assignment by platform and controller
// list, the four-step logical queries, stick navigation, the keyboard
// sticks, the default and custom maps, rebinding, the console set-up and the
// reconnect prompt.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gameflow/inputlib_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/gamecontroller.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/tempdir.h"

namespace {

using gameflowdoubles::State;

// Platforms.
const int32_t kEditor = 0, kPC = 1, kX360 = 2, kPS3 = 3;
// LOGICAL_INPUT_BUTTONS.
const int32_t kMenuUp = 0, kMenuSelect = 2, kMenuBack = 3, kAttack0 = 21, kAttack1 = 22, kDefend = 28;
// The keyboard has no stick, so these four logical buttons are combined into the movement stick
// (index 0) and the four camera ones below into the camera stick (index 1).
const int32_t kMoveUp = 30, kMoveDown = 31, kMoveLeft = 32, kMoveRight = 33;
const int32_t kCamUp = 36, kCamDown = 37, kCamLeft = 38, kCamRight = 39;
// Pad buttons (GamepadButton) and keys (KeyboardKeys).
const int32_t kPadA = 10, kPadB = 11, kPadY = 13;
const int32_t kKeyEsc = 1, kKeyW = 17, kKeyA = 30, kKeyS = 31, kKeyD = 32, kKeySpace = 57;
const int32_t kArrowUp = 200, kArrowLeft = 203, kArrowRight = 205, kArrowDown = 208, kKeyLeftWin = 219;
// Mouse buttons (MouseButtons).
const int32_t kMouseLeft = 1;

// The first integer is the player counted from 0, the second a logical button, never a key or pad
// button. The queries are sent by this text, so it has to match the script's signature exactly.
const char kPressed[] = "command_is__player_button_pressed(integer,integer):truth";
const char kDown[] = "command_is__player_button_down(integer,integer):truth";
const char kReleased[] = "command_is_button_released(integer,integer):truth";
const char kAnyPressed[] = "command_is_button_pressed(integer):truth";
// Answers the controller's index in the pad list, -10 for a player on the keyboard and mouse and
// -1 for a player without a device.
const char kActivePad[] = "command_get_active_gamepad_id(integer):integer";
const char kStickCircle[] = "command_get_stick_circle(integer,integer):vector";
// Unlike the queries above, the first integer here is a meta device (0 and 1 the players' pads, 2
// the keyboard and mouse), not a player.
const char kDeviceButtonId[] = "command_get_device_button_id(integer,integer):integer";

// --- Device assignment by platform and controller list.

struct AssignmentCase {
  // Also becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must be unique in the list.
  const char* name;
  int32_t platform;
  std::vector<std::pair<const char*, bool>> fakes;  // a fake controller list, else the XInput slots
  // XInput slots to plug in; used when fakes is empty.
  std::vector<int> slots;
  // Expected meta device for each player: 0 or 1 for a pad, 2 for the keyboard and mouse, -1 for
  // none.
  int32_t meta[2];
  // Expected controller index for each player, which can differ from the meta device: player 2 on
  // the pad in slot 2 has meta device 1 and active id 2.
  int32_t activeId[2];
};

// Joins the rig's set-up with the parameter, so each case runs against a freshly built input
// control.
class AssignmentTest : public InputRigTest, public ::testing::WithParamInterface<AssignmentCase> {};

// The controllers have to be in place before Start, because the assignment is checked straight
// after it with no frame in between.
TEST_P(AssignmentTest, PlayersGetTheirDevices) {
  const AssignmentCase& c = GetParam();
  for (const auto& fake : c.fakes) Fake(fake.first, fake.second);
  PlugPads({});
  // Calls to PlugPads add up: the case with slots 0 and 2 plugs them one at a time and still
  // expects both.
  for (int slot : c.slots) PlugPads({slot});
  Start(c.platform);
  for (int32_t player = 0; player < 2; ++player) {
    EXPECT_EQ(c.meta[player], Meta(player)) << c.name << " player " << player;
    EXPECT_EQ(c.activeId[player], Integer(kActivePad, player)) << c.name << " player " << player;
  }
  // Every pad node reads its controller, zones 0.3 and 0.9.
  const int32_t pads = Prop<ScriptList<EntityRef>>("m_eGamepadList").Size();
  // Without fakes the list has four entries however many slots are plugged, so presence is a
  // separate question from list length; with fakes it is as long as the fake list.
  EXPECT_EQ(c.fakes.empty() ? 4 : static_cast<int32_t>(c.fakes.size()), pads) << c.name;
  for (int32_t i = 0; i < pads; ++i) {
    Entity* pad = PadNode(i);
    ASSERT_NE(nullptr, pad);
    EXPECT_EQ(i, m_kit->Kit().Property<int32_t>(pad, "controllerID")) << c.name;
    EXPECT_FLOAT_EQ(0.3f, m_kit->Kit().Property<float>(pad, "stickZoneMin"));
    EXPECT_FLOAT_EQ(0.9f, m_kit->Kit().Property<float>(pad, "stickZoneMax"));
  }
  // Handing out the devices must not choose a title pad; -1 means none is chosen yet.
  EXPECT_EQ(-1, Prop<int32_t>("_iTitleGamepad"));
}

// On PC a single pad goes to player 1 and the keyboard to player 2 (-10). In the fake list the
// XInput pad is second, so player 1 gets index 1 and player 2 index 0. With PS3 pads 0, 1 and 3,
// player 2 is expected on pad 3 although pad 1 is present.
INSTANTIATE_TEST_SUITE_P(
    Platforms, AssignmentTest,
    ::testing::Values(
        AssignmentCase{"PcWithoutPads", kPC, {}, {}, {2, -1}, {-10, -1}},
        AssignmentCase{"PcWithOnePad", kPC, {}, {0}, {0, 2}, {0, -10}},
        AssignmentCase{"PcPrefersTheXInputPadBehindDirectInput",
                       kPC,
                       {{"Generic USB Joystick", true}, {"XBOX 360 For Windows (Controller)", true}},
                       {},
                       {0, 1},
                       {1, 0}},
        AssignmentCase{"X360WithPads0And2", kX360, {}, {0, 2}, {0, 1}, {0, 2}},
        AssignmentCase{"PS3WithPads013", kPS3, {}, {0, 1, 3}, {0, 1}, {0, 3}}),
    [](const ::testing::TestParamInfo<AssignmentCase>& info) { return std::string(info.param.name); });

// Follows one keyboard and one pad through successive reassignments. Each step starts from the
// state the last one left, so the order of the commands is part of the test.
TEST_F(InputRigTest, TheKeyboardAndAPadMoveBetweenPlayers) {
  PlugPads({0});
  Start(kPC);
  ASSERT_EQ(0, Meta(0));
  ASSERT_EQ(2, Meta(1));
  EXPECT_EQ("KEYBOARD_MOUSE", Text("command_get_active_input_device_product_name(integer):string", 1));
  EXPECT_EQ("Xbox 360 Controller 1", Text("command_get_active_input_device_product_name(integer):string", 0));
  // The keyboard to player 1 takes it from player 2 (never shared).
  Send("command_set_keyboard_for_player__PC_EDITOR_ONLY(integer)", 0);
  EXPECT_EQ(2, Meta(0));
  EXPECT_EQ(-1, Meta(1));
  EXPECT_EQ("No input device defined for Player PLAYER___2",
            Text("command_get_active_input_device_product_name(integer):string", 1));
  // The pad to player 2; then to player 1 while player 2 holds it.
  Send("command_set_gamepad_for_player2(integer)", 0);
  // The meta device follows the player and the controller id follows the hardware: pad 0 in player
  // 2's hands is meta device 1 with active id 0.
  EXPECT_EQ(1, Meta(1));
  EXPECT_EQ(0, Integer(kActivePad, 1));
  EXPECT_TRUE(Truth("command_is_gamepad_allready_mapped(integer):truth", 0));
  Send("command_set_gamepad_for_player1(integer)", 0);
  EXPECT_EQ(0, Meta(0));
  EXPECT_EQ(-1, Meta(1)) << "the pad player 1 takes leaves player 2 without";
  // An absent pad or an index beyond the list is refused.
  Send("command_set_gamepad_for_player2(integer)", 3);
  // Slot 3 is in the four-entry list but has no pad, while 9 is past its end. Both must leave
  // player 2 at -1 instead of storing a device that cannot answer.
  Send("command_set_gamepad_for_player2(integer)", 9);
  EXPECT_EQ(-1, Meta(1));
  EXPECT_FALSE(Truth("command_is_gamepad_device_present(integer):truth", 3));
  EXPECT_TRUE(Truth("command_is_gamepad_device_present(integer):truth", 0));
  EXPECT_FALSE(Truth("command_is_gamepad_device_present(integer):truth", -1));
}

// --- InputLib.

class InputLibTest : public InputRigTest {
protected:
  // Calls member 1 of library 14 directly. The text stays in a script local for the whole call,
  // and the result comes back in cell 0. EXPECT is used because a gtest ASSERT cannot return from
  // a function that yields a value.
  int32_t ProductName(const char* name) {
    ValueCell cells[8] = {};
    ScriptFunctionLocal<ScriptText> text;
    text = name;
    EXPECT_TRUE(CallLibraryMember<int32_t>(cells, 14, 1, text.Get()));
    return GetCellInt(cells);
  }
  // Same call for the members that take one integer; member picks the function, so one table can
  // check several of them.
  int32_t IntegerOf(int member, int32_t meta) {
    ValueCell cells[8] = {};
    EXPECT_TRUE(CallLibraryMember<int32_t>(cells, 14, member, meta));
    return GetCellInt(cells);
  }
};

TEST_F(InputLibTest, ProductNamesAndMetaDevicesClassify) {
  Start(kPC);
  const struct {
    // The match is exact: a trailing space turns KEYBOARD_MOUSE from 1 into 2, and lower-case
    // "xbox 360" is also 2, the class for unlisted names.
    const char* name;
    int32_t pc;
  } names[] = {{"Controller (XBOX 360 For Windows)", 0}, {"KEYBOARD_MOUSE", 1}, {"KEYBOARD_MOUSE ", 2},
               {"Logitech RumblePad 2 USB", 3}, {"SmartJoy PLUS Adaptor", 4},
               {"TigerGame PS/PS2 Game Controller Adapter", 5}, {"xbox 360", 2}, {"", 2}};
  for (const auto& n : names) EXPECT_EQ(n.pc, ProductName(n.name)) << n.name;
  // On the consoles the name is ignored: even KEYBOARD_MOUSE classifies as 0.
  for (int32_t platform : {kX360, kPS3}) {
    m_kit->SetPlatformId(platform);
    for (const auto& n : names) EXPECT_EQ(0, ProductName(n.name)) << n.name << " on " << platform;
  }
  m_kit->SetPlatformId(kPC);
  const struct {
    // Expected answers of members 2, 4 and 5 for each meta device. The keyboard (2) has slot 0 yet
    // no pad player, so the slot alone does not tell a pad from the keyboard; -1 and 3 lie outside
    // the known devices.
    int32_t meta, slot, keyboard, padPlayer;
  } metas[] = {{-1, -1, 0, -1}, {0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, -1}, {3, -1, 0, -1}};
  for (const auto& m : metas) {
    EXPECT_EQ(m.slot, IntegerOf(2, m.meta)) << m.meta;
    EXPECT_EQ(m.keyboard, IntegerOf(4, m.meta)) << m.meta;
    EXPECT_EQ(m.padPlayer, IntegerOf(5, m.meta)) << m.meta;
  }
  // Without pads player 1 holds the keyboard: no player holds GAMEPAD_0.
  EXPECT_EQ(-1, IntegerOf(3, 0));
  EXPECT_EQ(1, IntegerOf(3, 2));
  EXPECT_EQ(-1, IntegerOf(3, -1));
}

// The lookup keeps its first answer even when that answer is "not found", so a pad added later
// does not change it.
TEST_F(InputLibTest, TheFirstX360PadIsCachedMinusOneIncluded) {
  // Asked first while no X360 pad is at the end of the list: -1, for good.
  Fake("Generic USB Joystick", true);
  Start(kPC);
  ASSERT_EQ(0, Meta(0));
  // Start has already asked once, with just the generic pad in the list, and that stored the -1.
  EXPECT_EQ(-1, m_kit->Kit().Property<int32_t>(m_kit->Library(14), "_iFirstX360GamepadIndex"));
  Send("command_clear_input_map_for_player(integer)", 0);
  Fake("XBOX 360 For Windows (Controller)", true);
  Frame();
  // The X360 pad is now at index 1. A fresh search would find it there; the stored -1 makes the
  // answer fall back to index 0.
  EXPECT_EQ(0, Integer("command_get_most_valid_gamepad_controller_id:integer")) << "the X360 pad is not preferred";
  EXPECT_EQ(-1, m_kit->Kit().Property<int32_t>(m_kit->Library(14), "_iFirstX360GamepadIndex"));
}

// --- Logical queries through the devices.

class QueryTest : public InputRigTest {
protected:
  // PC: player 1 on the XInput pad of slot 0, player 2 on the keyboard and mouse.
  void StartQueries() {
    // All bindings are made before Start, as in the other tests; the tables read straight after
    // Start already hold them.
    PlugPads({0});
    BindPad(kAttack0, kPadA, 0);
    // The last argument is the priority, 0 primary and 1 secondary, so A and Y both drive the same
    // attack.
    BindPad(kAttack0, kPadY, 1);
    BindPad(kMenuSelect, kPadA, 0);
    BindKey(kAttack0, kKeySpace, 0);
    BindKey(kAttack1, kKeySpace, 0);
    // The key is bound on purpose: a false answer for it later then comes from the key being
    // refused and not from a missing binding.
    BindKey(kDefend, kKeyLeftWin, 0);
    BindKey(kMenuBack, kKeyEsc, 0);
    // Priority 1 leaves Space in place as the primary, so this attack answers to both the key and
    // the mouse button.
    BindMouse(kAttack1, kMouseLeft, 1);
    // Mouse button 0 at priority 0 takes the primary place that Space held for this attack.
    BindMouse(kAttack0, 0, 0);
    Start(kPC);
    ASSERT_EQ(0, Meta(0));
    ASSERT_EQ(2, Meta(1));
  }
};

TEST_F(QueryTest, PrimaryAndSecondaryBindingsAnswerThroughTheDevices) {
  StartQueries();
  Pad(0, XINPUT_GAMEPAD_A);
  Frame();
  EXPECT_TRUE(Truth(kPressed, 0, kAttack0));
  EXPECT_TRUE(Truth(kDown, 0, kAttack0));
  EXPECT_FLOAT_EQ(WorldLibRealClock(), Prop<float>("m_nLastInputTime")) << "a positive answer stamps the level clock";
  Frame();
  // A is still held here, so this separates the edge query from the level query next to it.
  EXPECT_FALSE(Truth(kPressed, 0, kAttack0)) << "pressed only in the frame it goes down";
  EXPECT_TRUE(Truth(kDown, 0, kAttack0));
  // The mask replaces the previous one, so A goes up and Y goes down in the same frame. Attack 0
  // counts as pressed again although it was already down through A: the edge belongs to the
  // binding, not to the logical button.
  Pad(0, XINPUT_GAMEPAD_Y);
  Frame();
  EXPECT_TRUE(Truth(kPressed, 0, kAttack0)) << "the secondary binding";
  EXPECT_TRUE(Truth(kReleased, 0, kMenuSelect));
  Pad(0, 0);
  Frame();
  EXPECT_FALSE(Truth(kDown, 0, kAttack0));
  // Player 2: mouse binding 257 is mouse button 1.
  MouseButton(kMouseLeft, true);
  // No frame runs between the mouse press and this query, unlike the pad presses above.
  EXPECT_TRUE(Truth(kPressed, 1, kAttack1));
  // Mouse buttons share the device's number range with the keys from 256 up: button 1 is 256 + 1 =
  // 257.
  EXPECT_TRUE(Truth("command_is_device_button_pressed(integer,integer):truth", 2, 257));
  MouseButton(kMouseLeft, false);
  Frame();
  // Keys 219 and 220 never register, whatever the query.
  Key(kKeyLeftWin, true);
  Key(220, true);
  Frame();
  EXPECT_FALSE(Truth(kPressed, 1, kDefend));
  EXPECT_FALSE(Truth(kDown, 1, kDefend));
  // Asks for the raw key without a binding, so the refusal sits at the device level as well as in
  // the logical queries.
  EXPECT_FALSE(Truth("command_is_device_button_down(integer,integer):truth", 2, 220));
  EXPECT_FALSE(Truth("command_is_keyboard_key_pressed(integer):truth", kKeyLeftWin));
  Key(kKeyEsc, true);
  Frame();
  // Control case: an ordinary key gets through the same query that refuses the Windows key.
  EXPECT_TRUE(Truth("command_is_keyboard_key_pressed(integer):truth", kKeyEsc));
  EXPECT_TRUE(Truth(kPressed, 1, kMenuBack));
  // A logical button beyond the table: false for down and released.
  EXPECT_FALSE(Truth(kDown, 1, 41));
  EXPECT_FALSE(Truth(kReleased, 1, 5000));
}

// There are two gates, one for all input and one per player; the queries that name a player, a
// logical button or a meta device pass through them, the raw device query does not.
TEST_F(QueryTest, DisabledInputAnswersFalseWhileSticksStillAnswer) {
  StartQueries();
  BindStick(0, 0);
  Pad(0, XINPUT_GAMEPAD_A, 0, 30000);
  Frame();
  Send("command_set_input_enabled(truth)", 0);
  EXPECT_FALSE(Truth(kDown, 0, kAttack0));
  EXPECT_FALSE(Truth(kAnyPressed, kAttack0));
  EXPECT_FALSE(Truth("command_is_meta_device_button_pressed(integer,integer):truth", 0, kAttack0));
  EXPECT_TRUE(Truth("command_is_device_button_down(integer,integer):truth", 0, kPadA)) << "device queries have no gate";
  Send("command_set_input_enabled(truth)", 1);
  // The pad has stayed held, so opening the gate brings the down state back at once without a new
  // press.
  EXPECT_TRUE(Truth(kDown, 0, kAttack0));
  // The global gate is open again here, so the false answer below comes from the player's own
  // flag.
  m_kit->Kit().SendValues(m_input, "command_set_input_enabled_for_player(integer,truth)", 0, false);
  EXPECT_FALSE(Truth(kDown, 0, kAttack0));
}

TEST_F(QueryTest, UnknownPlayersHaveNoDevice) {
  StartQueries();
  Pad(0, XINPUT_GAMEPAD_A);
  Frame();
  // One below the range, the first index past the two players, and two far beyond it, where an
  // unchecked index would read outside the lists.
  for (int32_t player : {-1, 2, 7, 1000000}) {
    EXPECT_EQ(-1, Meta(player)) << player;
    EXPECT_FALSE(Truth(kPressed, player, kAttack0)) << player;
    EXPECT_FALSE(Truth(kDown, player, kAttack0)) << player;
    EXPECT_EQ(-1, Integer(kActivePad, player)) << player;
    const Vector v = Vec(kStickCircle, player, 0);
    EXPECT_EQ(0.0f, v.x + v.y + v.z) << player;
    EXPECT_FALSE(Truth("command_uses_mouse(integer):truth", player));
    // The three writes matter as much as the queries: they must neither extend the lists nor land
    // on an existing player, which the checks after the loop confirm.
    m_kit->Kit().SendValues(m_input, "command_set_input_enabled_for_player(integer,truth)", player, false);
    m_kit->Kit().SendValues(m_input, "command_set_vibration(integer,integer,number)", player, 0, 1.0f);
    Send("command_clear_input_map_for_player(integer)", player);
  }
  // Vibration of 1.0 was requested for each unknown player; none of it may have reached the first
  // pad's motor.
  EXPECT_EQ(0.0f, GameController::GetController(0)->GetMotorSpeed(0));
  EXPECT_TRUE(Truth(kPressed, 0, kAttack0)) << "the players that exist keep theirs";
  EXPECT_EQ(2, Meta(1));
}

// The query without a player accepts different devices depending on the game mode: 1 is
// single-player, 3 is co-op.
TEST_F(QueryTest, AnyPlayerRuleFollowsTheGameMode) {
  PlugPads({0, 1});
  BindPad(kAttack0, kPadA, 0);
  BindKey(kMenuBack, kKeyEsc, 0);
  Start(kPC);
  ASSERT_EQ(0, Meta(0));
  ASSERT_EQ(1, Meta(1));
  SetGameMode(1);
  Pad(1, XINPUT_GAMEPAD_A);
  Frame();
  EXPECT_FALSE(Truth(kAnyPressed, kAttack0)) << "single-player ignores player 2's pad";
  SetGameMode(3);
  // A pressed query needs a new edge, so the pad is released for a frame and pressed again after
  // the mode change; a button still held would answer false in either mode.
  Pad(1, 0);
  Frame();
  Pad(1, XINPUT_GAMEPAD_A);
  Frame();
  EXPECT_TRUE(Truth(kAnyPressed, kAttack0)) << "co-op accepts it";
  // The two records differ in kind: the first is the meta device (1, player 2's pad), the second
  // the player's index, which happens to be 1 too.
  EXPECT_EQ(1, Integer("command_last_device:integer"));
  EXPECT_EQ(1, Integer("command_last_playable_pressed:integer"));
  // On PC the keyboard of no player answers too.
  Key(kKeyEsc, true);
  Frame();
  EXPECT_TRUE(Truth(kAnyPressed, kMenuBack));
  EXPECT_EQ(2, Integer("command_last_device:integer"));
  // Both players hold pads, so the keyboard is recorded as the device but no player can be
  // credited with the press.
  EXPECT_EQ(-1, Integer("command_last_playable_pressed:integer"));
}

// A stick push acts as a menu button press, repeated on a timer. The frame lengths passed in are
// the clock the timer is measured against.
TEST_F(InputRigTest, StickNavigationFiresBeyondTheThresholdEveryFifthOfASecond) {
  gameflowdoubles::FakeGameController* pad = Fake("Generic USB Joystick", true);
  Start(kPC);
  ASSERT_EQ(0, Meta(0));
  // Zones 0 and 1: the node reports the stick as set.
  m_kit->Kit().SetPropertyValue(PadNode(0), "stickZoneMin", 0.0f);
  m_kit->Kit().SetPropertyValue(PadNode(0), "stickZoneMax", 1.0f);
  const char kMeta[] = "command_is_meta_device_button_pressed(integer,integer):truth";
  // Negative y is up, which is why it is checked against the menu's up button.
  pad->SetStick(0, 0.0f, -0.8f);
  Frame();
  const Vector at = m_kit->Kit().Property<Vector>(PadNode(0), "stickZoneMin").x == 0.0f ? Vector() : Vector();
  (void)at;
  EXPECT_FALSE(Truth(kMeta, 0, kMenuUp)) << "a deflection of exactly 0.8 does not count";
  pad->SetStick(0, 0.0f, -0.81f);
  Frame(0.05f);
  EXPECT_TRUE(Truth(kMeta, 0, kMenuUp)) << "at once";
  // The positive answer itself starts the wait, so even a second query in the same frame is
  // refused.
  EXPECT_FALSE(Truth(kMeta, 0, kMenuUp)) << "not again within 0.2 s";
  Frame(0.1f);
  EXPECT_FALSE(Truth(kMeta, 0, kMenuUp));
  // Time since the last positive answer: 0.1 s after the previous frame, 0.2 s after this one,
  // which is where the repeat is due.
  Frame(0.1f);
  EXPECT_TRUE(Truth(kMeta, 0, kMenuUp)) << "again 0.2 s later";
  EXPECT_FALSE(Truth(kMeta, 0, 1)) << "MENU_DOWN is the other way";
  EXPECT_FALSE(Truth(kMeta, 2, kMenuUp)) << "the keyboard has no stick";
}

// A keyboard stick glides instead of jumping: held keys set a direction, and the value moves
// toward it by 5 units per second, then back to zero on release. Each step below starts from the
// value the last one left.
TEST_F(InputRigTest, KeyboardSticksMoveAtFiveUnitsPerSecond) {
  BindKey(kMoveUp, kKeyW);
  BindKey(kMoveDown, kKeyS);
  BindKey(kMoveLeft, kKeyA);
  BindKey(kMoveRight, kKeyD);
  BindKey(kCamUp, kArrowUp);
  BindKey(kCamDown, kArrowDown);
  BindKey(kCamLeft, kArrowLeft);
  BindKey(kCamRight, kArrowRight);
  Start(kPC);
  ASSERT_EQ(2, Meta(0));
  Key(kKeyW, true);
  Key(kKeyD, true);
  Frame(0.1f);  // 0.5 units toward (0.7071, 0.7071, 0)
  Vector v = Vec(kStickCircle, 0, 0);
  EXPECT_NEAR(0.5f * 0.70710678f, v.x, 1e-4f);
  EXPECT_NEAR(0.5f * 0.70710678f, v.y, 1e-4f);
  // Another 0.5 units bring the length from 0.5 to 1.0, the full deflection, so the diagonal is
  // normalised: each axis stops at 0.7071, not at 1.
  Frame(0.1f);
  v = Vec(kStickCircle, 0, 0);
  EXPECT_NEAR(0.70710678f, v.x, 1e-4f);
  EXPECT_NEAR(0.70710678f, v.y, 1e-4f);
  const Vector polar = Vec("command_get_stick_polar(integer,integer):vector", 0, 0);
  // In the polar form y carries the length, here the full 1.0.
  EXPECT_NEAR(1.0f, polar.y, 1e-4f);
  Key(kKeyW, false);
  Key(kKeyD, false);
  Frame(0.1f);
  v = Vec(kStickCircle, 0, 0);
  EXPECT_NEAR(0.5f, std::sqrt(v.x * v.x + v.y * v.y), 1e-4f) << "back toward zero at 5 units per second of game time";
  Frame(0.1f);
  v = Vec(kStickCircle, 0, 0);
  // The last 0.5 units are used up exactly. The comparison is exact as well, so the value must
  // land on zero and not swing past it.
  EXPECT_EQ(0.0f, v.x);
  EXPECT_EQ(0.0f, v.y);
  // Keyboard only: the camera keys make the camera stick, DEBUG_MOVE reads it.
  m_kit->Kit().SetPropertyValue(m_wired.settings, "m_tkeyboardonly", true);
  m_kit->Kit().SetPropertyValue(m_wired.settings, "m_nModifiedKeyboardCameraSensitivity", 2.0f);
  Key(kArrowLeft, true);
  Frame(0.1f);
  v = Vec(kStickCircle, 0, 1);
  // The camera uses its own sensitivity in place of the 5 units per second: 2.0 * 0.1 s = 0.2,
  // negative because left is the negative x direction.
  EXPECT_NEAR(-0.2f, v.x, 1e-5f);
  const Vector debugMove = Vec(kStickCircle, 0, 10);
  EXPECT_EQ(v.x, debugMove.x);
  EXPECT_EQ(v.y, debugMove.y);
  // Mouse mode: the camera stick is the mouse delta, y inverted.
  m_kit->Kit().SetPropertyValue(m_wired.settings, "m_tkeyboardonly", false);
  m_kit->Kit().SetPropertyValue(m_wired.settings, "m_nModifiedSensitivity", 0.5f);
  // The move of (10, 4) is scaled by the sensitivity 0.5 to (5, 2), and the sign of y is then
  // turned round, giving (5, -2).
  m_mouse->SetCursorClientPos(10, 4, false);
  Frame(0.1f);
  v = Vec(kStickCircle, 0, 1);
  EXPECT_FLOAT_EQ(5.0f, v.x);
  EXPECT_FLOAT_EQ(-2.0f, v.y);
  // The message takes no arguments; the two zeros just fill the helper's parameters.
  const Vector speed = Vec("command_get_mouse_speed:vector", 0, 0);
  EXPECT_FLOAT_EQ(5.0f, speed.x);
  // The cursor is locked in play, free in a menu.
  EXPECT_TRUE(Mouse::GetInstance()->IsLockedToCenter());
  // The level's menu flag is read again each frame, so the lock changes on the next frame and not
  // when the flag is set.
  m_kit->Kit().SetPropertyValue(m_wired.level, "_tInIngameMenu", true);
  Frame(0.1f);
  EXPECT_FALSE(Mouse::GetInstance()->IsLockedToCenter());
}

// Both conversions are straight lines that start above zero: the mouse value is 0.001 + 0.049 * i
// / max and the keyboard one 10 + 290 * i / max. For 5 of 10 that gives 0.0255 and 155.
TEST_F(InputRigTest, SensitivitiesConvertSliderPositions) {
  Start(kPC);
  const struct {
    int32_t i, max;
    float mouse, keyboard;
  } cases[] = {{5, 10, 0.0255f, 155.0f}, {10, 10, 0.05f, 300.0f}, {1, 10, 0.0059f, 39.0f}};
  for (const auto& c : cases) {
    ValueCell cells[8] = {};
    // Arguments start at cell 1 because cell 0 takes the result. The second message reuses the
    // same two arguments, so the first result has to be read before it is sent.
    SetCellInt(&cells[1], c.i);
    SetCellInt(&cells[2], c.max);
    m_kit->Kit().Send(m_input, "command_convert_mouse_sensitivity(integer,integer):number", cells);
    EXPECT_NEAR(c.mouse, GetCellFloat(cells), 1e-6f) << c.i;
    m_kit->Kit().Send(m_input, "command_convert_keyboard_camera_sensitivity(integer,integer):number", cells);
    EXPECT_NEAR(c.keyboard, GetCellFloat(cells), 1e-4f) << c.i;
  }
}

// Asking for the last pressed pad scans the buttons by sending messages to the control, so the
// number of those messages shows whether a scan really ran.
TEST_F(InputRigTest, ThePressScanRunsOncePerFrame) {
  PlugPads({0, 1});
  Start(kPC);
  Pad(1, XINPUT_GAMEPAD_START);
  Frame();
  // The count covers the whole run, Start and Frame included, so the test works with differences
  // from this point.
  const int before = m_kit->Kit().CountSent(m_input, "IsButtonPressed(button:integer):truth");
  EXPECT_EQ(1, Integer("command_last_gamepad_pressed:integer"));
  const int scan = m_kit->Kit().CountSent(m_input, "IsButtonPressed(button:integer):truth") - before;
  // Without this check the comparison below would also hold if no scan had ever run.
  EXPECT_GT(scan, 0);
  EXPECT_EQ(1, Integer("command_last_gamepad_pressed:integer"));
  EXPECT_TRUE(Truth("command_last_device_was_gamepad:truth", 0));
  EXPECT_EQ(scan, m_kit->Kit().CountSent(m_input, "IsButtonPressed(button:integer):truth") - before)
      << "the second ask in the frame does not scan again";
  Pad(1, 0);
  Frame();
  Key(kKeySpace, true);
  Frame();
  EXPECT_TRUE(Truth("command_has_anybody_pressed_anything:truth", 0));
  EXPECT_FALSE(Truth("command_last_device_was_gamepad:truth", 0));
  // On the PC platform this query stays at -1 even though Space has just been pressed.
  EXPECT_EQ(-1, Integer("command_last_pressed__EDITOR__ONLY:integer"));
}

// --- Maps.

TEST_F(InputRigTest, TheDefaultPcMapLaysTheMouseOverTheKeyboard) {
  // Space is primary for both attacks, but the mouse lands on priority 0 of one and priority 1 of
  // the other, so the overlay is seen both replacing a key and standing beside one.
  BindKey(kAttack0, kKeySpace, 0);
  BindKey(kAttack1, kKeySpace, 0);
  BindKey(kDefend, kKeyW, 0);
  BindKey(kDefend, kKeyS, 1);
  BindMouse(kAttack0, 0, 0);
  BindMouse(kAttack1, kMouseLeft, 1);
  Start(kPC);
  // The first index is the kind of device the table is saved for, 1 for keyboard and mouse, and
  // the second the player.
  const auto table = Table(1, 0);
  // One row for each logical button, each with three priorities; a free place holds -1.
  ASSERT_EQ(41u, table.size());
  for (const auto& binding : table) ASSERT_EQ(3u, binding.size());
  EXPECT_EQ((std::vector<int32_t>{256, -1, -1}), table[kAttack0]) << "mouse button 0 at priority 0 replaces the key";
  EXPECT_EQ((std::vector<int32_t>{kKeySpace, 257, -1}), table[kAttack1]);
  EXPECT_EQ((std::vector<int32_t>{kKeyW, kKeyS, -1}), table[kDefend]);
  // What is shown: mouse mode the secondary when there is one, else the primary.
  EXPECT_EQ(257, Integer(kDeviceButtonId, 2, kAttack1));
  EXPECT_EQ(kKeyS, Integer(kDeviceButtonId, 2, kDefend));
  EXPECT_EQ(256, Integer(kDeviceButtonId, 2, kAttack0));
  m_kit->Kit().SetPropertyValue(m_wired.settings, "m_tkeyboardonly", true);
  // With the keyboard alone the primary is shown, so the 257 from the mouse gives way to Space.
  EXPECT_EQ(kKeySpace, Integer(kDeviceButtonId, 2, kAttack1));
  EXPECT_EQ(-1, Integer(kDeviceButtonId, 2, 41));
  EXPECT_EQ(-1, Integer(kDeviceButtonId, -1, kAttack1)) << "no save device";
  const char kPrioritized[] = "command_get_prioritized_device_button_id(integer,integer,integer):integer";
  const struct {
    int32_t meta, logical, priority, expected;
  } prioritized[] = {{2, kDefend, 1, kKeyS}, {2, kDefend, 0, kKeyW}, {2, kDefend, 3, -1},
                     {2, kDefend, -1, -1}, {2, 41, 0, -1},         {0, kDefend, 0, -1}};
  for (const auto& p : prioritized) {
    ValueCell cells[8] = {};
    SetCellInt(&cells[1], p.meta);
    SetCellInt(&cells[2], p.logical);
    SetCellInt(&cells[3], p.priority);
    m_kit->Kit().Send(m_input, kPrioritized, cells);
    EXPECT_EQ(p.expected, GetCellInt(cells)) << p.meta << "/" << p.logical << "/" << p.priority;
  }
}

// Giving an action a button that another action already uses trades the two, so no gameplay action
// loses its binding.
TEST_F(InputRigTest, RebindingSwapsGameplayBindingsAndKeepsMenuOnes) {
  PlugPads({0});
  BindPad(kMenuSelect, kPadA, 0);
  BindPad(kAttack0, kPadA, 0);
  BindPad(kAttack1, kPadB, 0);
  Start(kPC);
  ASSERT_EQ(0, Meta(0));
  // Confirms where the rebinding will be stored: the pad's bindings are saved under device kind 2,
  // which is the table read below.
  ASSERT_EQ(2, Prop<ScriptList<int32_t>>("m_iGamepadSaveDevice")[0].Get());
  // The arguments are meta device, logical button, device button and priority. Attack 1 moves from
  // B to A, so Attack 0, which held A, is given B.
  m_kit->Kit().SendValues(m_input, "command_set_device_button_id(integer,integer,integer,integer)", 0, kAttack1, kPadA, 0);
  auto table = Table(2, 0);
  EXPECT_EQ(kPadA, table[kAttack1][0]);
  EXPECT_EQ(kPadB, table[kAttack0][0]) << "the other action takes the old binding";
  EXPECT_EQ(kPadA, table[kMenuSelect][0]) << "menu buttons keep theirs";
  // The flag marks the settings as changed by the rebinding.
  EXPECT_EQ(1, m_kit->Kit().Property<int32_t>(m_wired.settings, "m_iSettingsModified"));
  // Out of the table: refused, nothing written.
  m_kit->Kit().SendValues(m_input, "command_set_device_button_id(integer,integer,integer,integer)", 0, 41, kPadY, 0);
  m_kit->Kit().SendValues(m_input, "command_set_device_button_id(integer,integer,integer,integer)", 0, kAttack0, kPadY, 3);
  m_kit->Kit().SendValues(m_input, "command_set_device_button_id(integer,integer,integer,integer)", -1, kAttack0, kPadY, 0);
  // table is the copy taken after the valid rebinding, so this compares every entry and would show
  // a stray write anywhere in the table.
  EXPECT_EQ(table, Table(2, 0));
}

TEST_F(InputRigTest, EachPadKindGetsItsDefaultMap) {
  Entity* rumbleMap = MakePadMap("rumbleMap");
  // The map has to be attached before Start, since that is when each pad's default map is chosen
  // and copied into the player's table.
  m_kit->Kit().SetPropertyValue(m_input, "_eRumblePad2InputMap", EntityRef(rumbleMap));
  BindPad(kAttack0, kPadA, 0);
  // Same logical button and priority as the line above but a different pad button, so the value
  // found in a table tells which map it was copied from.
  BindPad(kAttack0, kPadY, 0, rumbleMap);
  Fake("Logitech RumblePad 2 USB", true);
  Fake("Some Unlisted Pad", true);
  // The map goes ahead of the two bindings already in the list, so it comes before the one that
  // registers with it.
  m_bindings.insert(m_bindings.begin(), rumbleMap);
  Start(kPC);
  ASSERT_EQ(0, Meta(0));
  ASSERT_EQ(1, Meta(1));
  // Kind 3 is the RumblePad's own table; the unlisted pad falls back to kind 2, the table an
  // XInput pad uses.
  EXPECT_EQ(3, Prop<ScriptList<int32_t>>("m_iGamepadSaveDevice")[0].Get());
  EXPECT_EQ(2, Prop<ScriptList<int32_t>>("m_iGamepadSaveDevice")[1].Get());
  EXPECT_EQ(kPadY, Table(3, 0)[kAttack0][0]) << "the RumblePad's map";
  EXPECT_EQ(kPadA, Table(2, 1)[kAttack0][0]) << "an unlisted pad takes the console map";
}

// Registering stick 1 first makes the list grow past an empty place 0, and filling that place
// later must not wipe the entry at 1. The second map covers the opposite order.
TEST_F(InputRigTest, StickMapsKeepEveryRegistrationInEitherOrder) {
  Entity* second = MakePadMap("secondMap");
  m_bindings.push_back(second);
  BindStick(1, 1);          // CAMERA from the right stick first
  BindStick(0, 0);          // then MOVEMENT from the left
  BindStick(0, 0, second);  // MOVEMENT first
  BindStick(1, 1, second);  // then CAMERA
  // This target and the next lie below and far above the range; the size of 2 checked below shows
  // that neither added an entry.
  BindStick(0, -3, second);
  BindStick(0, 1000000, second);
  Start(kPC);
  for (Entity* map : {m_padMap, second}) {
    auto sticks = m_kit->Kit().Property<ScriptList<EntityRef>>(map, "_eStickMapList");
    ASSERT_EQ(2, sticks.Size()) << map->GetName();
    EXPECT_NE(nullptr, sticks[0].Get().Get());
    EXPECT_NE(nullptr, sticks[1].Get().Get());
  }
}

// Mixes refused registrations with one good one per pad map, so the checks show both that bad
// indices write nothing and that they do not stop the rest.
TEST_F(InputRigTest, MapRegistrationsOutsideTheTablesAreRefused) {
  BindPad(41, kPadA, 0);
  BindPad(kAttack0, kPadA, 3);
  BindPad(-1, kPadA, 0);
  // The one valid pad binding; in the loop below it is the single entry expected to differ from
  // -1.
  BindPad(kAttack0, kPadB, 1);
  BindKey(1000000, kKeyW, 0);
  BindKey(kAttack0, kKeyW, -2);
  BindMouse(kAttack0, 0, 7);
  BindMouse(50, kMouseLeft, 0);  // the mouse table grows beyond the keyboard's
  Start(kPC);
  // Logical button 50 needs a table of 51 rows. The mouse map grows for it, while the player's
  // table stays at 41 and row 50 is left out of the overlay.
  EXPECT_EQ(51, m_kit->Kit().Property<ScriptList<ScriptList<int32_t>>>(m_mouseMap, "m_eButtonMapList").Size());
  EXPECT_EQ(41u, Table(1, 0).size()) << "the overlay stays within the keyboard table";
  auto pad = m_kit->Kit().Property<ScriptList<ScriptList<int32_t>>>(m_padMap, "m_eButtonMapList");
  ASSERT_EQ(41, pad.Size());
  for (int32_t b = 0; b < pad.Size(); ++b) {
    for (int32_t p = 0; p < pad[b].Get().Size(); ++p) {
      // Checks all places and not just the refused ones, so a write that was moved to a wrong row
      // or priority would show up as well.
      EXPECT_EQ(b == kAttack0 && p == 1 ? kPadB : -1, pad[b].Get()[p].Get()) << b << "/" << p;
    }
  }
  EXPECT_EQ(41, m_kit->Kit().Property<ScriptList<ScriptList<int32_t>>>(m_keyboardMap, "m_eButtonMapList").Size());
  // The listener lists grow and keep what they hold.
  for (int32_t player : {1, 0, 5, -1}) {
    m_kit->Kit().SendValues(m_input, "command_register_button_listener(integer,entity)", player, EntityRef(m_rig));
  }
  auto listeners = Prop<ScriptList<ScriptList<EntityRef>>>("_eButtonListenerListList");
  ASSERT_EQ(2, listeners.Size());
  EXPECT_EQ(1, listeners[0].Get().Size());
  EXPECT_EQ(1, listeners[1].Get().Size());
}

TEST_F(InputRigTest, PS3EnterButtonSetsMenuSelectAndBackInEveryTable) {
  PlugPads({0, 1});
  BindPad(kMenuSelect, kPadA, 0);
  BindPad(kMenuBack, kPadB, 0);
  Start(kPS3);
  State().profileInitialized = true;
  // The system's confirm button is B here while the map has A on select, so the set-up has to
  // exchange the two.
  State().enterButton = kPadB;
  Send("command_pre_load_platform_specific_setup", 0);
  // Both players' tables have to change, not just that of the player who opened the profile.
  for (int32_t slot : {0, 1}) {
    const auto table = Table(0, slot);
    ASSERT_EQ(41u, table.size());
    EXPECT_EQ(kPadB, table[kMenuSelect][0]) << slot;
    EXPECT_EQ(kPadA, table[kMenuBack][0]) << slot;
  }
  // 7 is neither of the two confirm buttons, so the swap made before must survive. This goes
  // through the post-load command, the other way into the same adjustment.
  State().enterButton = 7;
  Send("command_post_load_platform_specific_setup", 0);
  EXPECT_EQ(kPadB, Table(0, 0)[kMenuSelect][0]) << "another value changes nothing";
  EXPECT_TRUE(State().broadcasts.empty()) << "the defaults are the X360's";
}

// On the X360 the profile's inverted y axis becomes the default in the settings, followed by one
// message to the menus.
TEST_F(InputRigTest, X360DefaultsFollowTheProfileAndTellTheMenus) {
  PlugPads({0});
  Start(kX360);
  State().profileInitialized = true;
  State().yAxisInverse = true;
  Send("command_pre_load_platform_specific_setup", 0);
  EXPECT_EQ((std::vector<std::string>{"610"}), State().broadcasts);
  auto vertical = m_kit->Kit().Property<ScriptList<ScriptList<int32_t>>>(m_wired.settings, "m_iVerticalCamListList");
  ASSERT_EQ(1, vertical.Size());
  // The inner list has one entry per player, and the profile's choice is written to both.
  EXPECT_EQ(1, vertical[0].Get()[0].Get());
  EXPECT_EQ(1, vertical[0].Get()[1].Get());
}

// --- Reconnect prompt (consoles).

class ReconnectTest : public InputRigTest {
protected:
  std::string HudText() {
    TextBox* box = CastToTextBox(m_hudText);
    if (!box || box->GetParameterCount() <= 30 || !box->GetParameter(30)) return "<none>";
    std::string out;
    for (const uint16_t* c = box->GetParameter(30); *c; ++c) out += static_cast<char>(*c);
    return out;
  }
  bool HudEnabled() { return m_kit->Kit().Property<bool>(m_hud, "enabled"); }
};

TEST_F(ReconnectTest, PS3PadUnpluggedWhileInputActiveRaisesTheMenuOnce) {
  PlugPads({0, 1});
  Start(kPS3);
  SetGameMode(3);
  // Player 2's control is marked active and player 1's is not, so the first unplugging below has
  // an active player behind it and the second does not.
  m_kit->Kit().SetPropertyValue(m_wired.playerCtrl[1], "m_tIsInputActive", true);
  Frame();
  EXPECT_FALSE(HudEnabled());
  SetVirtualPadConnected(1, false);
  Frame();
  // The second frame with the pad still missing shows that the menu is raised on the change and
  // not again on each frame.
  Frame();
  EXPECT_EQ(1, State().showIngameMenuCount);
  EXPECT_TRUE(HudEnabled());
  EXPECT_EQ("2", HudText());
  // Both gone, player 1's control not input-active: both numbers.
  SetVirtualPadConnected(0, false);
  Frame();
  // Once the prompt is up it lists every missing player, active or not, while the menu count stays
  // at 1.
  EXPECT_EQ("1 + 2", HudText());
  EXPECT_EQ(1, State().showIngameMenuCount);
  SetVirtualPadConnected(0, true);
  SetVirtualPadConnected(1, true);
  // Closing takes several frames, so the loop waits for both signs of it. The limit of 40 turns a
  // prompt that never closes into a failed check and not an endless loop.
  for (int i = 0; i < 40 && (HudEnabled() || Prop<bool>("_tIngameMenuRaised")); ++i) Frame();
  EXPECT_FALSE(HudEnabled());
  EXPECT_FALSE(Prop<bool>("_tIngameMenuRaised"));
}

TEST_F(ReconnectTest, X360WithTheUserSignedInOpensTheMenuOnly) {
  PlugPads({0, 1});
  Start(kX360);
  SetGameMode(3);
  // The user on pad 1 is still signed in, and that is the difference from the PS3 test: the menu
  // opens, but the prompt stays hidden.
  State().signedInPads = {1};
  m_kit->Kit().SetPropertyValue(m_wired.playerCtrl[1], "m_tIsInputActive", true);
  SetVirtualPadConnected(1, false);
  Frame();
  Frame();
  EXPECT_EQ(1, State().showIngameMenuCount);
  EXPECT_FALSE(HudEnabled());
}

}  // namespace

namespace {

// Editor names: a binding "<device button> -> <logical button> (<priority>)"
// with the parent's enumeration as its dropdown; a stick "<from> -> <to>";
// an InputSetMode "Force Input Device <type>" with its keyboard flag
// editable for the PC type only.
TEST_F(InputRigTest, EditorNamesFollowTheEnumerations) {
  // Priority 1 is what the name below shows as SECONDARY.
  BindPad(kAttack0, kPadA, 1);
  BindStick(0, 0);
  Entity* setMode = m_kit->Make("InputSetMode", "setMode", "Node", nullptr);
  ASSERT_NE(nullptr, setMode);
  Start(kEditor);
  ScriptKit& kit = m_kit->Kit();
  // Does what the editor does before showing properties: it sends one instance per name, and the
  // script fills in the dropdown and the read-only flag in that same list. The results come back
  // in the order of the names.
  auto filter = [&](Entity* e, std::vector<std::string> names) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const std::string& name : names) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name.c_str());
      list.Get().PushBack(instance.Get());
    }
    kit.SendValues(e, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::vector<std::pair<std::string, bool>> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      out.emplace_back(list.Get()[i]->items().CStr(), list.Get()[i]->readonly());
    }
    return out;
  };
  const auto binding = filter(m_bindings[0], {"m_ideviceid", "m_iLogicalId"});
  EXPECT_EQ("GamepadButton", binding[0].first);
  EXPECT_EQ("", binding[1].first);
  EXPECT_EQ("GAMEPAD_BUTTON_DOWN -> PLAYER_ATTACK_0 (SECONDARY)",
            kit.TextProperty(m_bindings[0], "autoName"));
  // The result is not needed; the message is sent because handling it also refreshes autoName,
  // which the next line reads.
  filter(m_bindings[1], {"m_ifromid"});
  EXPECT_EQ("GAMEPAD_LEFT_STICK -> MOVEMENT", kit.TextProperty(m_bindings[1], "autoName"));
  kit.SetPropertyValue(setMode, "m_iGameMode", 0);
  auto modes = filter(setMode, {"m_einputctrl", "m_iGameMode", "m_tkeyboardonly"});
  EXPECT_EQ("Force Input Device META_INPUT_DEVICE_GAMEPAD_0", kit.TextProperty(setMode, "autoName"));
  EXPECT_FALSE(modes[0].second);
  EXPECT_TRUE(modes[1].second) << "without an input control only its handle is editable";
  kit.SetPropertyValue(setMode, "m_einputctrl", EntityRef(m_input));
  modes = filter(setMode, {"m_einputctrl", "m_iGameMode", "m_tkeyboardonly"});
  EXPECT_TRUE(modes[2].second) << "a pad type has no keyboard flag";
  // Type 2 is the PC device, the one for which the keyboard flag becomes editable.
  kit.SetPropertyValue(setMode, "m_iGameMode", 2);
  modes = filter(setMode, {"m_einputctrl", "m_iGameMode", "m_tkeyboardonly"});
  EXPECT_FALSE(modes[2].second);
  // Outside stop mode (playing, then paused) nothing is editable, with or
  // without the input control.
  m_kit->Scene()->StartPlay();
  // The first pass runs while playing; the second switches to pause, which follows from play and
  // is not stop mode either.
  for (int paused = 0; paused < 2; ++paused) {
    if (paused) m_kit->Scene()->SetPauseMode(true);
    for (bool withCtrl : {true, false}) {
      kit.SetPropertyValue(setMode, "m_einputctrl", EntityRef(withCtrl ? m_input : nullptr));
      modes = filter(setMode, {"m_einputctrl", "m_iGameMode", "m_tkeyboardonly"});
      for (const auto& mode : modes) EXPECT_TRUE(mode.second) << "paused " << paused << ", control " << withCtrl;
    }
  }
}

// --- The game's settings state behind the input control: the written game
// state control holds it, saves it and loads it through the platform
// control and the archive, and the input control reads the players' tables
// from it, so a binding changed in it through the game state control, or
// loaded from the SETTINGS save, changes what a key played on the keyboard
// device does.
class InputSettingsTest : public InputRigTest {
protected:
  void OverrideModules() override {
    gameflowdoubles::UseGameState(*m_kit);
  }
  void TearDown() override {
    // Takes things down in the reverse order of StartSaves: the rig with its entities, then the
    // platform node, then the archive services under it.
    InputRigTest::TearDown();
    DeletePlatformNode();
    if (m_archive) {
      DestroyArchiveServices();
      ResetFileSystem();
    }
  }
  // The archive, the signed-in user and the platform control under the game
  // state control.
  void StartSaves() {
    RegisterInputNodeBuiltins(GetBuiltinModule());
    gameflowdoubles::WireGameState(*m_kit, m_wired);
    gameflowdoubles::WireWarningWindow(*m_kit);
    // Both roots point into the temporary directory, so saves are written there and vanish with
    // the test. They are set before the archive starts up.
    InitDirectoryRoots(m_dir.Path().c_str(), m_dir.Path().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    Archive::GetInstance()->Init();
    Users::GetInstance()->Init();
    // Set as soon as the services exist, because an ASSERT further down leaves this function early
    // and TearDown still has to destroy them.
    m_archive = true;
    m_node = CreatePlatformNode();
    ASSERT_NE(nullptr, m_node);
    Entity* platform = m_kit->Make("PlatformCtrl", "platformCtrl");
    ASSERT_NE(nullptr, platform);
    ScriptKit& kit = m_kit->Kit();
    // The platform control and the game state control refer to each other, so both handles are set
    // before either one is initialised.
    kit.SetPropertyValue(platform, "_egamestatectrl", EntityRef(m_wired.gameState));
    kit.SetPropertyValue(m_wired.gameState, "_ePlatformCtrl", EntityRef(platform));
    kit.Send(m_wired.gameState, "initialize_local");
    kit.Send(platform, "initialize_local");
    m_listener = gameflowdoubles::MakeListener(*m_kit, "listener");
    kit.SendValues(m_wired.gameState, "command_register_game_state_event_listener(entity)", EntityRef(m_listener));
    // Drops what was recorded during the set-up, so FramesUntil can match just the events of the
    // save or load under test.
    gameflowdoubles::State().calls.clear();
  }
  // Frames (the archive's worker finished first) until the listener hears call.
  bool FramesUntil(const std::string& call) {
    for (int i = 0; i < 20; ++i) {
      for (const std::string& c : gameflowdoubles::State().calls)
        if (c == call) return true;
      static_cast<ArchiveWin32*>(Archive::GetInstance())->WaitForOperation();
      // The node is updated before the scripts' frame, so a finished archive operation can be seen
      // by them in that same frame.
      m_node->Update();
      Frame(1.0f / 60.0f);
    }
    return false;
  }
  // The primary key of a logical button in the keyboard and mouse table of
  // the settings state the game state control holds (set it unless key is -1).
  int32_t GameStateKey(int32_t logical, int32_t key = -1) {
    ScriptKit& kit = m_kit->Kit();
    Entity* settings = kit.Property<EntityRef>(m_wired.gameState, "_eSettingsState").Get();
    // Guards the point of the test: the state held by the game state control must be the very one
    // the input control reads, or a change here would have no effect on the keys.
    EXPECT_EQ(m_wired.settings, settings);
    using Maps = ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>>;
    auto maps = kit.Property<Maps>(settings, "m_iInputMapsList");
    // The indices are device kind, player, logical button and priority. This writes straight into
    // the list, without the swap that the rebinding command does, so callers have to set both
    // actions themselves.
    if (key >= 0) maps[inputlib::kSaveDeviceKeyboardMouse][0][logical][0] = key;
    return maps[inputlib::kSaveDeviceKeyboardMouse].Get()[0].Get()[logical].Get()[0];
  }
  // Which of the two attacks the key, pressed and let go, sets off for the
  // keyboard's player ("0", "1", "both" or "none").
  std::string AttackOf(int32_t key, int32_t player) {
    Key(key, true);
    Frame();
    // Both queries run in the frame of the press, since a pressed answer lasts for one frame.
    const bool first = Truth(kPressed, player, kAttack0), second = Truth(kPressed, player, kAttack1);
    Key(key, false);
    // The frame after letting go lets the release register, so the next call with the same key
    // gives a new press.
    Frame();
    return first && second ? "both" : first ? "0" : second ? "1" : "none";
  }

  ScopedTempDir m_dir;
  bool m_archive = false;
  PlatformNode* m_node = nullptr;
  Entity* m_listener = nullptr;
};

TEST_F(InputSettingsTest, ABindingSetThroughTheGameStateOrLoadedFromTheSaveChangesWhatAKeyDoes) {
  BindKey(kAttack0, kKeyA, 0);
  BindKey(kAttack1, kKeyS, 0);
  Start(kPC);
  // Looks up which player holds the keyboard, so the key checks do not depend on the assignment
  // order.
  const int32_t player = Meta(0) == inputlib::kMetaDevicePC ? 0 : 1;
  ASSERT_EQ(inputlib::kMetaDevicePC, Meta(player));
  StartSaves();
  ASSERT_EQ(kKeyA, GameStateKey(kAttack0));
  ASSERT_EQ(kKeyS, GameStateKey(kAttack1));
  // The starting point, A for attack 0 and S for attack 1, is checked through real key presses, so
  // the later swap is measured against behaviour and not just table values.
  EXPECT_EQ("0", AttackOf(kKeyA, player));
  EXPECT_EQ("1", AttackOf(kKeyS, player));
  // Swapped in the game state's settings: the keys swap their attacks.
  GameStateKey(kAttack0, kKeyS);
  GameStateKey(kAttack1, kKeyA);
  EXPECT_EQ("1", AttackOf(kKeyA, player));
  EXPECT_EQ("0", AttackOf(kKeyS, player));
  // Saved swapped, put back, then loaded: swapped again.
  m_kit->Kit().SendValues(m_wired.gameState, "command_save(integer)", 0);
  ASSERT_TRUE(FramesUntil("listener: save complete 0"));
  GameStateKey(kAttack0, kKeyA);
  GameStateKey(kAttack1, kKeyS);
  // Shows that the original bindings are really back, so the swapped result below can come from
  // nothing but the loaded save.
  ASSERT_EQ("0", AttackOf(kKeyA, player));
  m_kit->Kit().SendValues(m_wired.gameState, "command_load(integer)", 0);
  ASSERT_TRUE(FramesUntil("listener: load complete 0"));
  EXPECT_EQ("1", AttackOf(kKeyA, player));
  EXPECT_EQ("0", AttackOf(kKeyS, player));
}

}  // namespace
