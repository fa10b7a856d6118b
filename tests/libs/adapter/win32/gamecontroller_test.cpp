// Game controllers through raw DirectInput and XInput device states.
#include <string>

#include <gtest/gtest.h>

#include "libs/adapter/win32/gamecontroller_win32.h"
#include "libs/adapter/win32/gamecontrollerxinput.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/logchannelsystem.h"
#include "tests/support/logcapture.h"

namespace {

// Virtual pads and trigger thresholds are state outside the fixture, so they are put back both
// before and after a test: a test that changes them can then neither inherit nor leave behind a
// setting.
class ControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetVirtualPads();
    SetTriggerThresholds(0.1f, 0.08f);
  }
  // Controllers go first, while the virtual devices they were made from are still attached.
  void TearDown() override {
    DestroyGameControllers();
    DetachAllVirtualInputDevices();
    ResetVirtualPads();
    SetTriggerThresholds(0.1f, 0.08f);
  }
  // Hands over the running frame number, then steps it. The number matters, not just the call:
  // empty pad slots are polled by it.
  void Frame() { UpdateGameControllers(frame_++); }

  uint32_t frame_ = 0;
};

// The value initialisation leaves sticks and left trigger at 0. Tests that need them set the
// fields on the returned copy.
XINPUT_GAMEPAD Pad(uint16_t buttons, uint8_t rightTrigger = 0) {
  XINPUT_GAMEPAD pad{};
  pad.wButtons = buttons;
  pad.bRightTrigger = rightTrigger;
  return pad;
}

// Three joysticks are attached but one is skipped, so the list is 2 DirectInput controllers at 0
// and 1, then the four XInput slots at 2 to 5. The slots are listed whether or not a pad is
// plugged in.
TEST_F(ControllerTest, ListHoldsDirectInputControllersThenFourPads) {
  AttachVirtualJoystick("Generic USB Joystick");
  AttachVirtualJoystick("XBOX 360 For Windows (Controller)");
  AttachVirtualJoystick("SmartJoy PLUS Adapter");
  CreateGameControllers();
  ASSERT_EQ(GameController::GetControllerCount(), 6) << "the Xbox 360 pad is left to XInput";
  EXPECT_STREQ(GameController::GetController(0)->GetName().CStr(), "Generic USB Joystick");
  // The skipped joystick leaves no gap: the adapter was attached third yet has index 1. The cast
  // is valid for the DirectInput part of the list.
  EXPECT_TRUE(static_cast<GameControllerWin32*>(GameController::GetController(1))->IsSmartJoy());
  EXPECT_STREQ(GameController::GetController(2)->GetName().CStr(), "Xbox 360 Controller 1");
  EXPECT_STREQ(GameController::GetController(5)->GetName().CStr(), "Xbox 360 Controller 4");
  EXPECT_EQ(GameController::GetController(6), nullptr);
  EXPECT_EQ(GetWiiControllerSlotCount(), 4);
  EXPECT_EQ(GetWiiController(0), nullptr);
}

TEST_F(ControllerTest, XInputButtonsEdgesAndSticks) {
  // With no joystick attached, XInput slot and list index are the same number here.
  SetVirtualPadConnected(0, true);
  CreateGameControllers();
  GameController* pad = GameController::GetController(0);
  ASSERT_TRUE(pad->IsConnected());
  XINPUT_GAMEPAD state = Pad(XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT);
  // Powers of two make exact float comparison possible: 16384 / 32768 = 0.5. For y the sign turns,
  // so 16384 reads -0.5 and -32768 reads 1.0.
  state.sThumbLX = 16384;
  state.sThumbLY = 16384;
  state.sThumbRY = -32768;
  SetVirtualPadState(0, state);
  Frame();
  EXPECT_TRUE(pad->IsButtonPressed(kButtonDown));
  EXPECT_TRUE(pad->IsButtonPressed(kDpadLeft));
  EXPECT_EQ(pad->GetAnalog(kButtonDown), 1.0f);
  float x, y;
  pad->GetStick(0, &x, &y);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, -0.5f) << "y flipped: down is positive";
  pad->GetStick(1, &x, &y);
  EXPECT_EQ(y, 1.0f);
  // The same device state a second time: only the comparison with the previous update can remove
  // the pressed edge.
  Frame();
  EXPECT_TRUE(pad->IsButtonDown(kButtonDown));
  EXPECT_FALSE(pad->IsButtonPressed(kButtonDown)) << "held: pressed only in the first update";
  SetVirtualPadState(0, Pad(0));
  Frame();
  EXPECT_TRUE(pad->IsButtonReleased(kButtonDown));
  EXPECT_EQ(pad->GetAnalog(kButtonDown), 0.0f);
}

// Pressing and releasing use the thresholds 0.1 and 0.08 from SetUp. Between them the button keeps
// its earlier state, so 23 (0.090) stays down after 26, while 25 (0.098) stays up after 20. The
// steps depend on each other and must run in this order.
TEST_F(ControllerTest, TriggerHysteresis) {
  SetVirtualPadConnected(0, true);
  CreateGameControllers();
  GameController* pad = GameController::GetController(0);
  struct Step {
    uint8_t trigger;  // x / 255
    bool down;
  } steps[] = {{0, false}, {26, true},  // 0.102 presses
               {23, true},              // 0.090 stays down
               {20, false},             // 0.078 releases
               {25, false},             // 0.098 does not press
               {28, true}};             // 0.110 presses
  for (const Step& s : steps) {
    SetVirtualPadState(0, Pad(0, s.trigger));
    Frame();
    EXPECT_EQ(pad->IsButtonDown(kRightShoulderDown), s.down) << int(s.trigger);
    // The analog value follows the trigger whatever the button says: at 20 the button is up, yet
    // 0.078 is reported.
    EXPECT_FLOAT_EQ(pad->GetAnalog(kRightShoulderDown), s.trigger / 255.0f);
  }
}

TEST_F(ControllerTest, ThresholdsRefuseReleasedAbovePressed) {
  // One of the two log sites whose line reaches the log output.
  RegisterMainThread();
  ASSERT_NE(LogChannelSystem::GetInstance(), nullptr);
  LogCapture capture;
  LogOutputOn();
  SetTriggerThresholds(0.5f, 0.7f);
  LogOutputOff();
  EXPECT_NE(capture.Text().find("[warning] GameController::SetTriggerThresholds(): Ensure 'pressed' > "
                                 "'released'!!!(given: pressed=0.500000, released=0.700000)\n"),
            std::string::npos)
      << capture.Text();
  // The controller is created after the refused call and still reads 0.1, so the refused pair was
  // not kept for later either.
  SetVirtualPadConnected(0, true);
  CreateGameControllers();
  float pressed, released;
  GameController::GetController(0)->GetTriggerThresholds(&pressed, &released);
  EXPECT_EQ(pressed, 0.1f);
  // Equal thresholds are accepted; the refusal concerns a released value above the pressed one.
  SetTriggerThresholds(0.3f, 0.3f);
  GameController::GetController(0)->GetTriggerThresholds(&pressed, &released);
  EXPECT_EQ(pressed, 0.3f);
  EXPECT_EQ(released, 0.3f);
  SetTriggerThresholds(2.0f, -1.0f);
  GameController::GetController(0)->GetTriggerThresholds(&pressed, &released);
  EXPECT_EQ(pressed, 1.0f) << "clamped";
  EXPECT_EQ(released, 0.0f);
}

TEST_F(ControllerTest, UnpluggedPadsAreClearedAndPolledEvery16thFrame) {
  SetVirtualPadConnected(2, true);
  CreateGameControllers();
  GameController* pad = GameController::GetController(2);
  SetVirtualPadState(2, Pad(XINPUT_GAMEPAD_B));
  Frame();
  ASSERT_TRUE(pad->IsButtonDown(kButtonRight));
  SetVirtualPadConnected(2, false);
  // A connected pad is asked in every update, so a single frame is enough to notice the loss.
  Frame();
  EXPECT_FALSE(pad->IsConnected());
  EXPECT_FALSE(pad->IsButtonDown(kButtonRight));
  EXPECT_FALSE(pad->IsButtonReleased(kButtonRight)) << "cleared without a released edge";

  // Counted as a difference because the slot was queried before. 32 consecutive frames hold two
  // turns of 16 wherever the count starts.
  const int before = GetVirtualPadQueryCount(2);
  for (int i = 0; i < 32; ++i) Frame();
  EXPECT_EQ(GetVirtualPadQueryCount(2) - before, 2) << "an absent slot is tried every 16th frame";
  SetVirtualPadConnected(2, true);
  bool found = false;
  for (int i = 0; i < 16 && !found; ++i) {
    Frame();
    found = pad->IsConnected();
  }
  EXPECT_TRUE(found) << "found again within 16 frames";
  // The four slots are polled on different frames.
  ResetVirtualPads();
  // Frame 0 is the turn of slot 0, so slot 1 is not asked yet. The reset also cleared the query
  // counts, which is why absolute numbers can be checked.
  frame_ = 0;
  Frame();
  EXPECT_EQ(GetVirtualPadQueryCount(0), 1);
  EXPECT_EQ(GetVirtualPadQueryCount(1), 0);
}

TEST_F(ControllerTest, VibrationIsSentWhenChanged) {
  SetVirtualPadConnected(1, true);
  CreateGameControllers();
  GameController* pad = GameController::GetController(1);
  // Speeds are clamped to 1.0 when stored, and 1.0 is sent to the pad as 65535.
  pad->SetVibration(0, 1.5f);
  EXPECT_EQ(pad->GetMotorSpeed(0), 1.0f);
  EXPECT_TRUE(pad->IsVibrationChanged());
  Frame();
  EXPECT_EQ(GetVirtualPadVibration(1).wLeftMotorSpeed, 65535);
  EXPECT_FALSE(pad->IsVibrationChanged());
  // The change check compares the requested speed with the stored, clamped one, so repeating an
  // out-of-range request marks a change again.
  pad->SetVibration(0, 1.5f);
  EXPECT_TRUE(pad->IsVibrationChanged()) << "1.5 differs from the stored 1.0";
  // A motor index that does not exist is ignored and reads back as 0.
  pad->SetVibration(5, 1.0f);
  EXPECT_EQ(pad->GetMotorSpeed(5), 0.0f);
}

TEST_F(ControllerTest, PrimaryRules) {
  SetVirtualPadConnected(1, true);
  SetVirtualPadConnected(3, true);
  CreateGameControllers();
  Frame();
  EXPECT_EQ(GameController::GetPrimaryIndex(), 1) << "the first connected pad";
  // The claim is held as one state: left shoulder, left thumb, A, X and the fully pulled left
  // trigger. It moves the primary role although pad 1 stays connected.
  XINPUT_GAMEPAD claim = Pad(XINPUT_GAMEPAD_LEFT_SHOULDER | XINPUT_GAMEPAD_LEFT_THUMB | XINPUT_GAMEPAD_A |
                             XINPUT_GAMEPAD_X);
  claim.bLeftTrigger = 255;
  SetVirtualPadState(3, claim);
  Frame();
  EXPECT_EQ(GameController::GetPrimaryIndex(), 3) << "the claim buttons on the second connected pad";
}

TEST_F(ControllerTest, DirectInputHatButtonsSticksAndLostDevices) {
  VirtualInputDevice* stick = AttachVirtualJoystick("Generic USB Joystick");
  CreateGameControllers();
  GameController* c = GameController::GetController(0);
  EXPECT_EQ(stick->cooperativeFlags, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  // DirectInput gives hat angles in hundredths of a degree, clockwise from up: 315 degrees lies
  // between left (270) and up (360), so both directions read as down.
  stick->joystick.rgdwPOV[0] = 31500;  // up and left
  // The high bit of a button byte means held.
  stick->joystick.rgbButtons[2] = 0x80;  // BUTTON_DOWN
  stick->joystick.rgbButtons[11] = 0x80;  // MENU_RIGHT on a default pad
  // Joystick axes run from 0 to 65535 and are mapped to -1.0 to 1.0. The vertical axis is not
  // flipped as on XInput pads, because its high end already means down.
  stick->joystick.lX = 0;
  stick->joystick.lRz = 65535;
  Frame();
  EXPECT_TRUE(c->IsConnected());
  EXPECT_TRUE(c->IsButtonPressed(kDpadUp));
  EXPECT_TRUE(c->IsButtonDown(kDpadLeft));
  EXPECT_FALSE(c->IsButtonDown(kDpadDown));
  EXPECT_TRUE(c->IsButtonDown(kButtonDown));
  EXPECT_TRUE(c->IsButtonDown(kMenuRight));
  float x, y;
  c->GetStick(0, &x, &y);
  EXPECT_EQ(x, -1.0f);
  c->GetStick(1, &x, &y);
  EXPECT_NEAR(y, 1.0f, 1e-4f);

  stick->lost = true;
  // All bits set is the hat's centred value.
  stick->joystick.rgdwPOV[0] = 0xFFFFFFFFu;
  Frame();
  EXPECT_FALSE(c->IsButtonDown(kDpadUp)) << "lost, acquired again and read";
  stick->lost = true;
  // Now acquiring fails too, so the controller lets its device go. The controller object itself
  // stays in the list, and c remains usable for the next update, which makes a new device.
  stick->refuseAcquire = true;
  Frame();
  EXPECT_FALSE(static_cast<GameControllerWin32*>(c)->HasDevice()) << "a second failure releases the device";
  stick->refuseAcquire = false;
  Frame();
  EXPECT_TRUE(static_cast<GameControllerWin32*>(c)->HasDevice()) << "created again from its GUID";
}

// Names exist for 0 to 15. The numbers just outside get a printable text and not null.
TEST(GamepadButtonNameTest, Names) {
  EXPECT_STREQ(GetGamepadButtonName(0), "DPAD_UP");
  EXPECT_STREQ(GetGamepadButtonName(13), "BUTTON_UP");
  EXPECT_STREQ(GetGamepadButtonName(15), "RIGHT_SHOULDER_DOWN");
  EXPECT_STREQ(GetGamepadButtonName(16), "<none>");
  EXPECT_STREQ(GetGamepadButtonName(-1), "<none>");
}

}  // namespace
