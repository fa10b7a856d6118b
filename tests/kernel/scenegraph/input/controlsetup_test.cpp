/*
 * Checks that a ControlSetup gathers the Control nodes below it into named records and answers
 * script queries from the bindings of each record. Records come into being in OnScenePlay or
 * Rebuild, so a test adds its controls first, builds, and then uses the index of a record as its
 * id. Input comes from virtual devices: a test sets keys, pad state or cursor, runs the matching
 * update, and asks. A pressed or released query on a stick direction changes what the next one
 * answers, so the order of such checks matters.
 */
#include "kernel/scenegraph/input/controlsetup.h"

#include <gtest/gtest.h>

#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "tests/kernel/scenegraph/input/inputfixture.h"

namespace {

class ControlSetupTest : public InputNodeFixture {
protected:
  void SetUp() override {
    InputNodeFixture::SetUp();
    // Attached first, so that the Keyboard created next has this device to read from.
    m_keys = AttachVirtualKeyboard();
    m_keyboard = CreateKeyboard();
  }
  ControlSetup* MakeSetup() { return static_cast<ControlSetup*>(MakeNode(ControlSetup::s_type)); }
  // The key goes in by name through the script property, which resolves it to a device and a key.
  // The name may be null, which gives an unnamed control.
  Control* AddControl(Node* parent, const char* name, const char* keyStr) {
    Control* control = static_cast<Control*>(Control::s_type->CreateInstance(0));
    control->SetName(name);
    control->SetParent(parent);
    m_kit->SetPropertyValue<ScriptText>(control, "keyStr", ScriptText(keyStr));
    return control;
  }
  void Key(int code, bool down) {
    // 0x80 marks a key as held. The Keyboard sees the change at its next Update, and codes not
    // touched here keep their state.
    m_keys->keys[code] = down ? 0x80 : 0;
    m_keyboard->Update();
  }

  VirtualInputDevice* m_keys = nullptr;
  Keyboard* m_keyboard = nullptr;
};

TEST_F(ControlSetupTest, KeyStrSearchesTheTablesInOrder) {
  Control* control = static_cast<Control*>(MakeNode(Control::s_type));
  // A new control is on the keyboard device, 1, with no key chosen, -1.
  EXPECT_EQ(control->GetDevice(), 1);
  EXPECT_EQ(control->GetKey(), -1);
  const struct {
    const char* name;
    int device, key;
    const char* readBack;
  } cases[] = {
      {"mouse_button_right", 3, 4, "MOUSE_BUTTON_RIGHT"},
      {"LEFT_STICK_UP", 5, 2, "LEFT_STICK_UP"},
      {"space", 1, 57, "SPACE"},
      {"Button_Down", 4, 10, "BUTTON_DOWN"},
      {"MENU_RIGHT", 4, 4, "MENU_RIGHT"},
      {"mouse_position_y", 2, 1, "MOUSE_POSITION_Y"},
      {"", 2, 2, ""},
      {"<none>", 4, 16, "<none>"},
  };
  for (const auto& c : cases) {
    m_kit->SetPropertyValue<ScriptText>(control, "keyStr", ScriptText(c.name));
    EXPECT_EQ(control->GetDevice(), c.device) << c.name;
    EXPECT_EQ(control->GetKey(), c.key) << c.name;
    EXPECT_EQ(m_kit->TextProperty(control, "keyStr"), c.readBack) << c.name;
  }
  // Puts a known key in place, so the failed search after it shows what is kept: the device falls
  // to 0 while key 2 stays.
  m_kit->SetPropertyValue<ScriptText>(control, "keyStr", ScriptText("LEFT_STICK_UP"));
  m_kit->SetPropertyValue<ScriptText>(control, "keyStr", ScriptText("no such key"));
  EXPECT_EQ(control->GetDevice(), 0);
  EXPECT_EQ(control->GetKey(), 2) << "the key stays";
  EXPECT_EQ(m_kit->TextProperty(control, "keyStr"), "");
  // A negative key is refused and the old one kept.
  m_kit->SetPropertyValue<int32_t>(control, "key", -5);
  EXPECT_EQ(control->GetKey(), 2);
  m_kit->SetPropertyValue<int32_t>(control, "key", 7);
  EXPECT_EQ(m_kit->Property<int32_t>(control, "key"), 7);
  // Device 9 has no table, so key 7 has no name there and the answer is null.
  m_kit->SetPropertyValue<int32_t>(control, "device", 9);
  EXPECT_EQ(control->GetKeyStr(), nullptr);
}

TEST_F(ControlSetupTest, RecordsGatherCaseVariantNamesDepthFirst) {
  ControlSetup* setup = MakeSetup();
  setup->SetName("jump");  // the setup itself is no binding
  // Parented before the other children, so the walk goes into the group first. It meets "forward"
  // and "JUMP" there, and "Jump" on the setup then joins the record that already exists, whose
  // spelling stays "JUMP".
  Node* group = static_cast<Node*>(Node::s_type->CreateInstance(0));
  group->SetParent(setup);
  AddControl(setup, "Jump", "SPACE");
  AddControl(group, "forward", "W");
  AddControl(group, "JUMP", "BUTTON_DOWN");
  Control* unnamed = AddControl(setup, nullptr, "A");
  EXPECT_EQ(setup->GetControlCount(), 0) << "built at play start";
  setup->OnScenePlay();
  ASSERT_EQ(setup->GetControlCount(), 3);
  EXPECT_STREQ(setup->GetControlName(0), "forward") << "the group comes first in sibling order";
  EXPECT_STREQ(setup->GetControlName(1), "JUMP");
  EXPECT_STREQ(setup->GetControlName(2), "");
  EXPECT_EQ(setup->GetBindingCount(1), 2);
  EXPECT_EQ(setup->GetBinding(2, 0), unnamed);
  // The lookup ignores case as well; an unknown or null name gives -1.
  EXPECT_EQ(CallIntegerText(setup, "getcontrolid(string):integer", "jUmP"), 1);
  EXPECT_EQ(CallIntegerText(setup, "getcontrolid(string):integer", "crouch"), -1);
  EXPECT_EQ(CallIntegerText(setup, "getcontrolid(string):integer", nullptr), -1);
  EXPECT_EQ(CallIntegerText(setup, "getcontrolkey(string):integer", "forward"), 17);
  // BUTTON_DOWN, key 10, sits in the group and was gathered before SPACE, key 57.
  EXPECT_EQ(CallInteger(setup, "getcontrolkeyfromid(integer):integer", 1), 10) << "its first binding";
  EXPECT_EQ(CallInteger(setup, "getcontrolkeyfromid(integer):integer", 3), -1);
  // The -1 of a failed lookup can be passed straight on and reads as up.
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", -1));
  // A rebuild starts over.
  AddControl(setup, "crouch", "C");
  // Four, not seven: the three old records are dropped before the walk starts again, and "crouch"
  // adds one.
  setup->OnScenePlay();
  EXPECT_EQ(setup->GetControlCount(), 4);
}

TEST_F(ControlSetupTest, BindingsCombineByOrAndLargestPressure) {
  CreatePads({0});
  ControlSetup* setup = MakeSetup();
  AddControl(setup, "jump", "SPACE");
  AddControl(setup, "jump", "BUTTON_DOWN");
  AddControl(setup, "fire", "SPACE");
  AddControl(setup, "fire", "RIGHT_SHOULDER_DOWN");
  // Ids are looked up after the build, since the records do not exist before it.
  setup->Rebuild();
  const int jump = setup->GetControlID("jump");
  const int fire = setup->GetControlID("fire");
  Key(57, true);
  SetPad(0, XINPUT_GAMEPAD_A);
  PadFrame();
  EXPECT_TRUE(CallTruth(setup, "iscontroldown(integer):truth", jump));
  EXPECT_TRUE(CallTruth(setup, "iscontrolpressed(integer):truth", jump));
  // No pad frame follows, so the pad still reports A as held.
  Key(57, false);
  EXPECT_TRUE(CallTruth(setup, "iscontroldown(integer):truth", jump)) << "the pad still holds it";
  // One released binding is enough, so a control can be down and released at the same time.
  EXPECT_TRUE(CallTruth(setup, "iscontrolreleased(integer):truth", jump)) << "the key's release is seen";
  EXPECT_EQ(CallNumber(setup, "getcontrolpressure(integer):number", jump), 1.0f);

  XINPUT_GAMEPAD pad{};
  // A fresh state without buttons, so A is let go and the trigger alone is pressed, at 128 of 255,
  // about 0.5.
  pad.bRightTrigger = 128;
  SetVirtualPadState(0, pad);
  PadFrame();
  EXPECT_NEAR(CallNumber(setup, "getcontrolpressure(integer):number", fire), 128.0f / 255.0f, 1e-6f);
  Key(57, true);
  EXPECT_EQ(CallNumber(setup, "getcontrolpressure(integer):number", fire), 1.0f) << "the larger one";
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 7)) << "outside the records";
}

TEST_F(ControlSetupTest, StickDirectionsReportPressedOncePerMove) {
  CreatePads({0});
  ControlSetup* setup = MakeSetup();
  Control* up = AddControl(setup, "forward", "LEFT_STICK_UP");
  AddControl(setup, "right", "LEFT_STICK_RIGHT");
  setup->Rebuild();
  // One step of 32767 already counts as down, so a stick used as a control reacts to any drift.
  SetPad(0, 0, 0, 1);  // the smallest push up
  PadFrame();
  EXPECT_TRUE(CallTruth(setup, "iscontrolpressed(integer):truth", 0)) << "no dead zone";
  // The first poll stored the direction as down in the Control, so the second finds no change even
  // though no frame has passed.
  EXPECT_FALSE(CallTruth(setup, "iscontrolpressed(integer):truth", 0)) << "the second poll in the frame";
  EXPECT_TRUE(CallTruth(setup, "iscontroldown(integer):truth", 0));
  EXPECT_TRUE(up->GetStickWasDown());
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 1)) << "the other direction";
  // Half right and fully up: 16384 / 32767 is about 0.5, so each direction reads its own axis.
  SetPad(0, 0, 16384, 32767);
  PadFrame();
  EXPECT_NEAR(CallNumber(setup, "getcontrolpressure(integer):number", 0), 1.0f, 1e-4f);
  EXPECT_NEAR(CallNumber(setup, "getcontrolpressure(integer):number", 1), 0.5f, 1e-4f);
  // With no active controller the direction reads up and reports its
  // release once.
  CallNothing(setup, "clearactivecontroller", nullptr);
  // The Control still remembers the direction as down. The first poll sees it go up and stores
  // that, which uses up the release.
  EXPECT_TRUE(CallTruth(setup, "iscontrolreleased(integer):truth", 0));
  EXPECT_FALSE(CallTruth(setup, "iscontrolreleased(integer):truth", 0));
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 0));
  EXPECT_FALSE(CallTruth(setup, "iscontrollerpresent:truth", 0));
}

TEST_F(ControlSetupTest, StartPicksTheActiveControllerEarliestInTheList) {
  CreatePads({0, 1, 2, 3});
  ControlSetup* setup = MakeSetup();
  AddControl(setup, "jump", "BUTTON_DOWN");
  setup->Rebuild();
  SceneInput* input = GetInputSceneInput();
  // Pads are created with one already active, as the other tests rely on. Start picks a controller
  // when none is active, so the choice has to be cleared first.
  CallNothing(setup, "clearactivecontroller", nullptr);
  EXPECT_EQ(GetActiveController(), -1);
  // Pad 3 is set first and holds more buttons, yet pad 2 wins because it comes earlier in the
  // list.
  SetPad(3, XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_A);
  SetPad(2, XINPUT_GAMEPAD_START);
  PadFrame();
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 0)) << "none active before the preparation";
  // The choice is made here and not in the queries, so a Start press has no effect until the input
  // is prepared.
  input->PrepareInput();
  EXPECT_EQ(GetActiveController(), 2);
  EXPECT_TRUE(CallTruth(setup, "iscontrollerpresent:truth", 0));
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 0)) << "pad 2 holds no A";
  // Pad 1 comes before pad 2 in the list, so a new choice would have taken it.
  SetPad(1, XINPUT_GAMEPAD_START);
  PadFrame();
  input->PrepareInput();
  EXPECT_EQ(GetActiveController(), 2) << "kept while one is active";

  ValueCell args[2] = {};
  SetCellInt(&args[0], 1);
  SetCellFloat(&args[1], 0.75f);
  CallNothing(setup, "setvibration(integer,number)", args);
  EXPECT_EQ(GameController::GetController(2)->GetMotorSpeed(1), 0.75f);
  EXPECT_EQ(CallNumber(setup, "getvibration(integer):number", 1), 0.75f);
  CallNothing(setup, "clearactivecontroller", nullptr);
  // With no active controller the answer is 0. This does not tell whether the motor of pad 2 has
  // stopped.
  EXPECT_EQ(CallNumber(setup, "getvibration(integer):number", 1), 0.0f);
}

TEST_F(ControlSetupTest, KeysOutsideTheTablesAndGoneBindingsReadUp) {
  CreatePads({0});
  ControlSetup* setup = MakeSetup();
  Control* none = AddControl(setup, "none", "<none>");
  Control* wide = AddControl(setup, "wide", "SPACE");
  // The property accepts 300 although the keyboard has 256 codes, so the range has to be checked
  // when the key is read.
  m_kit->SetPropertyValue<int32_t>(wide, "key", 300);
  Control* gone = AddControl(setup, "gone", "SPACE");
  setup->Rebuild();
  // With all keys and pad buttons held, a lookup inside the tables would read as down. Up can then
  // only come from the range check.
  for (int code = 0; code < 256; ++code) m_keys->keys[code] = 0x80;
  m_keyboard->Update();
  SetPad(0, 0xFFFF);
  PadFrame();
  EXPECT_EQ(none->GetKey(), 16);
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 0)) << "pad key 16";
  EXPECT_EQ(CallNumber(setup, "getcontrolpressure(integer):number", 0), 0.0f);
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 1)) << "key 300";
  // Down before the deletion, so the change below is due to the deletion alone.
  EXPECT_TRUE(CallTruth(setup, "iscontroldown(integer):truth", 2));
  // The records are not rebuilt, so record 2 outlives its control and its binding has to notice
  // that the control is gone.
  DeleteEntity(gone);
  EXPECT_FALSE(CallTruth(setup, "iscontroldown(integer):truth", 2)) << "the deleted control reads as gone";
  EXPECT_EQ(CallInteger(setup, "getcontrolkeyfromid(integer):integer", 2), -1);
}

TEST_F(ControlSetupTest, ControlPosReadsTheMouseOfTheLastBinding) {
  Mouse* mouse = CreateMouse();
  ControlSetup* setup = MakeSetup();
  AddControl(setup, "aim", "MOUSE_POSITION_Y");
  // Added last, so it decides: the answer is x, 12, and not the 34 of the first binding.
  AddControl(setup, "aim", "MOUSE_POSITION_X");
  AddControl(setup, "key", "SPACE");
  setup->Rebuild();
  SetCursorPos(12, 34);
  mouse->Update();
  EXPECT_EQ(CallInteger(setup, "getcontrolpos(integer):integer", 0), 12);
  // A record without a mouse position and an id outside the records both give 0, the same answer
  // as a cursor at 0.
  EXPECT_EQ(CallInteger(setup, "getcontrolpos(integer):integer", 1), 0);
  EXPECT_EQ(CallInteger(setup, "getcontrolpos(integer):integer", 5), 0);
}

}  // namespace
