// SDL2's game controllers as XInput pads, driven through SDL2's virtual
// joystick API: no display is needed for them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/displaywindow.h"
#include "platform/win32/window.h"
#include "platform/xinput/xinput.h"

namespace {

// What a test pad's rumble callback got last and how often it was called. SDL2 holds its address
// as userdata, so it must live until the pad is detached.
struct SystemPadRumble {
  Uint16 low;
  Uint16 high;
  int calls;
};

// SDL2 calls this with the two motor speeds. The new value is built in full before it is assigned,
// so the old call count is still there to be raised by one.
int RecordSystemPadRumble(void* userdata, Uint16 low, Uint16 high) {
  SystemPadRumble* rumble = static_cast<SystemPadRumble*>(userdata);
  *rumble = SystemPadRumble{low, high, rumble->calls + 1};
  return 0;
}

// Device indices shift as devices come and go while an instance id stays with its device, so the
// index is looked up just before it is used. Answers -1 when no attached device has the id.
int DeviceIndexOf(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

TEST(SystemPadTest, AnSdlControllerFillsTheFirstFreeSlotAndLeavesItWhenDetached) {
  ResetVirtualPads();
  ASSERT_TRUE(OpenGameControllers());
  SetVirtualPadConnected(0, true);  // slot 0 is taken: the controller goes to slot 1

  SystemPadRumble rumble = {0, 0, 0};
  SDL_VirtualJoystickDesc description;
  // Zeroing leaves every callback that is not set below null.
  std::memset(&description, 0, sizeof(description));
  description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  // With as many axes and buttons as SDL2's controller enumerations have, an enumeration value can
  // serve directly as the raw axis or button index in the loops below.
  description.naxes = SDL_CONTROLLER_AXIS_MAX;
  description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  description.name = "Velmar test pad";
  description.userdata = &rumble;
  description.Rumble = RecordSystemPadRumble;
  const int device = SDL_JoystickAttachVirtualEx(&description);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);
  // Read while the handle is open; the id is still needed after the joystick is closed, to find
  // the device to detach.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);

  XINPUT_STATE state;
  ASSERT_EQ(XInputGetState(1, &state), 0u);
  // One controller fills one slot only, so the next slot stays empty.
  EXPECT_EQ(XInputGetState(2, &state), ERROR_DEVICE_NOT_CONNECTED);

  struct ButtonCase {
    SDL_GameControllerButton button;
    uint16_t mask;
  };
  // Each button is pressed alone and released again, so wButtons must equal its single mask with
  // no other bit set.
  for (const ButtonCase& each : {ButtonCase{SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
                                 ButtonCase{SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB}}) {
    // This read takes in the release of the button before, so the packet number compared below
    // moves for the new press alone.
    ASSERT_EQ(XInputGetState(1, &state), 0u);
    const DWORD packet = state.dwPacketNumber;
    // SDL2 applies virtual input at its next joystick update, so the press is seen only because
    // the poll that follows brings one about.
    SDL_JoystickSetVirtualButton(joystick, each.button, SDL_PRESSED);
    ASSERT_EQ(XInputGetState(1, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, each.mask) << SDL_GameControllerGetStringForButton(each.button);
    EXPECT_EQ(state.dwPacketNumber, packet + 1) << "a change raises the packet number";
    SDL_JoystickSetVirtualButton(joystick, each.button, SDL_RELEASED);
  }

  struct AxisCase {
    SDL_GameControllerAxis axis;
    Sint16 raw;
    int expected;  // what the XInput field reads
  };
  // Both Y axes change sign, as SDL2 counts down as positive and XInput up. -32768 has no positive
  // counterpart in 16 bits and so reads 32767, while 32767 reads -32767. A trigger's raw range
  // runs from -32768 at rest, read as 0, to 32767 fully pressed, read as 255.
  const AxisCase axes[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, -32768, -32768}, {SDL_CONTROLLER_AXIS_LEFTX, 32767, 32767},
      {SDL_CONTROLLER_AXIS_LEFTY, 32767, -32767},  {SDL_CONTROLLER_AXIS_LEFTY, -32768, 32767},
      {SDL_CONTROLLER_AXIS_LEFTY, 0, 0},           {SDL_CONTROLLER_AXIS_RIGHTX, 1234, 1234},
      {SDL_CONTROLLER_AXIS_RIGHTY, -2000, 2000},   {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 255},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768, 0}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 255},
  };
  // Axes are not set back between cases; each case checks only the field of its own axis.
  for (const AxisCase& each : axes) {
    SDL_JoystickSetVirtualAxis(joystick, each.axis, each.raw);
    ASSERT_EQ(XInputGetState(1, &state), 0u);
    const XINPUT_GAMEPAD& pad = state.Gamepad;
    // The conditional widens the 16-bit sticks and the 8-bit triggers to one int. Its last branch
    // takes every axis not named before, so a case for a further axis needs a branch of its own.
    const int read = each.axis == SDL_CONTROLLER_AXIS_LEFTX         ? pad.sThumbLX
                     : each.axis == SDL_CONTROLLER_AXIS_LEFTY       ? pad.sThumbLY
                     : each.axis == SDL_CONTROLLER_AXIS_RIGHTX      ? pad.sThumbRX
                     : each.axis == SDL_CONTROLLER_AXIS_RIGHTY      ? pad.sThumbRY
                     : each.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? pad.bLeftTrigger
                                                                    : pad.bRightTrigger;
    EXPECT_EQ(read, each.expected) << SDL_GameControllerGetStringForAxis(each.axis) << " raw " << each.raw;
  }

  // Two different speeds, so that swapped motors would show: the left one must arrive as low and
  // the right one as high, both unscaled.
  XINPUT_VIBRATION vibration{1000, 60000};
  EXPECT_EQ(XInputSetState(1, &vibration), 0u);
  EXPECT_EQ(rumble.calls, 1);
  EXPECT_EQ(rumble.low, 1000);
  EXPECT_EQ(rumble.high, 60000);

  SDL_JoystickClose(joystick);
  // The index from the attach may have moved, hence the new lookup by id.
  ASSERT_EQ(SDL_JoystickDetachVirtual(DeviceIndexOf(id)), 0);
  EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED) << "a pad that went away";
  EXPECT_EQ(XInputSetState(1, &vibration), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(XInputGetState(0, &state), 0u) << "the virtual pad stays";
  ResetVirtualPads();
  CloseDisplayForTests();
}

// The time FakeNow answers, in milliseconds. A test sets it by hand, so minutes of rumble pass
// without waiting.
uint64_t g_fakeNowMs = 0;
uint64_t FakeNow() { return g_fakeNowMs; }

// Answers an open joystick, or null when attaching or opening fails. The caller keeps rumble alive
// until DetachTestPad.
SDL_Joystick* AttachTestPad(SystemPadRumble* rumble) {
  SDL_VirtualJoystickDesc description;
  std::memset(&description, 0, sizeof(description));
  description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  description.naxes = SDL_CONTROLLER_AXIS_MAX;
  description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  description.name = "Velmar test pad";
  description.userdata = rumble;
  description.Rumble = RecordSystemPadRumble;
  const int device = SDL_JoystickAttachVirtualEx(&description);
  return device >= 0 ? SDL_JoystickOpen(device) : nullptr;
}

// The id has to be read before the close, since the handle is no longer valid after it.
void DetachTestPad(SDL_Joystick* joystick) {
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(DeviceIndexOf(id));
}

// What the engine's frame does before it reads the pads.
void PumpMessages() {
  MSG message;
  // Takes messages until the queue is empty and drops them without dispatching.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A rumble lasts until another speed is set: the layer tells SDL2 again on a
// poll before SDL2's longest rumble (65.5 s) would end it. New controllers
// are looked for once a message pump, not on every poll of an empty slot.
TEST(SystemPadTest, ARumbleOutlastsSdlsLongestAndEmptySlotsAreNotScannedEveryPoll) {
  ResetVirtualPads();
  ASSERT_TRUE(OpenGameControllers());
  // Set before the rumble starts, so the rumble counts from 1000 ms and the times in the table
  // below follow from that.
  g_fakeNowMs = 1000;
  SetXInputClockForTests(FakeNow);
  SystemPadRumble rumble = {0, 0, 0};
  SDL_Joystick* joystick = AttachTestPad(&rumble);
  ASSERT_NE(joystick, nullptr) << SDL_GetError();
  XINPUT_STATE state;
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  XINPUT_VIBRATION vibration{1000, 60000};
  ASSERT_EQ(XInputSetState(0, &vibration), 0u);
  EXPECT_EQ(rumble.calls, 1);
  EXPECT_EQ(GetSystemPadRumbleCount(0), 1);
  const struct {
    uint64_t atMs;
    int told;
  } polls[] = {{31000, 1}, {60999, 1}, {61000, 2}, {100000, 2}, {121000, 3}, {200000, 4}};
  // A rumble is told again once 60000 ms have passed since it was last told: 60999 is 59999 ms
  // after the start and adds nothing, 61000 does. The count then runs from 61000, so 121000 is the
  // next. At 200000, 79 s later, one telling is enough.
  for (const auto& poll : polls) {
    g_fakeNowMs = poll.atMs;
    ASSERT_EQ(XInputGetState(0, &state), 0u);
    // This is the layer's own count, because SDL2 may just extend a rumble whose speeds did not
    // change, without calling the callback.
    EXPECT_EQ(GetSystemPadRumbleCount(0), poll.told) << poll.atMs;
    EXPECT_EQ(rumble.low, 1000);
    EXPECT_EQ(rumble.high, 60000);
  }
  XINPUT_VIBRATION still{0, 0};
  ASSERT_EQ(XInputSetState(0, &still), 0u);
  EXPECT_EQ(GetSystemPadRumbleCount(0), 5);
  EXPECT_EQ(rumble.low, 0);
  EXPECT_EQ(rumble.high, 0);
  // Far more than the 60 s after which turning motors would be told again.
  g_fakeNowMs += 500000;
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  EXPECT_EQ(GetSystemPadRumbleCount(0), 5) << "stopped motors are not told again";

  // Polls of every slot without a message pump: no scan.
  const int scans = GetSystemPadScanCount();
  // 40 polls, 30 of them on empty slots, and the scan count must not move.
  for (int frame = 0; frame < 10; ++frame)
    for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) XInputGetState(slot, &state);
  EXPECT_EQ(GetSystemPadScanCount(), scans);
  SystemPadRumble second = {0, 0, 0};
  SDL_Joystick* another = AttachTestPad(&second);
  ASSERT_NE(another, nullptr);
  // Slot 1 is free and the controller is attached, but no message was pumped since the last scan.
  EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED) << "looked for after the next pump";
  PumpMessages();
  EXPECT_EQ(XInputGetState(1, &state), 0u) << "a new controller is found on the first poll after a pump";
  // One scan in all since the count was taken: the polls before the pump added none.
  EXPECT_EQ(GetSystemPadScanCount(), scans + 1);
  DetachTestPad(another);
  DetachTestPad(joystick);
  EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
  SetXInputClockForTests(nullptr);
  ResetVirtualPads();
  CloseDisplayForTests();
}

// A device with one axis and no buttons that SDL2 does not count as a game controller, so it must
// never fill a slot.
SDL_Joystick* AttachPlainJoystick() {
  SDL_VirtualJoystickDesc description;
  std::memset(&description, 0, sizeof(description));
  description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  description.type = SDL_JOYSTICK_TYPE_THROTTLE;
  description.naxes = 1;
  description.name = "Velmar test throttle";
  const int device = SDL_JoystickAttachVirtualEx(&description);
  return device >= 0 ? SDL_JoystickOpen(device) : nullptr;
}

// The reads of a frame look for new controllers once, after its message
// pump: also while a controller waits for a free slot, and also when the
// devices changed but their count did not.
TEST(SystemPadTest, NewControllersAreLookedForOnceAMessagePump) {
  ResetVirtualPads();
  ASSERT_TRUE(OpenGameControllers());
  // Leaves slot 3 as the only one an SDL2 controller can take, so the second controller attached
  // has to wait.
  for (DWORD slot = 0; slot < 3; ++slot) SetVirtualPadConnected(slot, true);
  SystemPadRumble rumbles[2] = {};
  SDL_Joystick* held = AttachTestPad(&rumbles[0]);
  ASSERT_NE(held, nullptr) << SDL_GetError();
  XINPUT_STATE state;
  ASSERT_EQ(XInputGetState(3, &state), 0u);
  SDL_Joystick* waiting = AttachTestPad(&rumbles[1]);
  ASSERT_NE(waiting, nullptr);
  // Taken after the scan that found the first controller, so that only the scans of the frames
  // below are counted.
  const int scans = GetSystemPadScanCount();
  for (int frame = 1; frame <= 10; ++frame) {
    PumpMessages();
    // Three rounds over four slots make 12 polls a frame, yet each frame may add just one scan:
    // after frame 10 the count is up by 10, not 120.
    for (int round = 0; round < 3; ++round)
      for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) XInputGetState(slot, &state);
    EXPECT_EQ(GetSystemPadScanCount(), scans + frame) << "frame " << frame;
  }
  DetachTestPad(held);
  // Without a pump since the detach, the slot empties at once but the waiting controller is not
  // yet taken in.
  EXPECT_EQ(XInputGetState(3, &state), ERROR_DEVICE_NOT_CONNECTED);
  PumpMessages();
  ASSERT_EQ(XInputGetState(3, &state), 0u) << "the waiting controller takes the freed slot";

  // A joystick that is no controller goes, a controller comes: as many
  // devices as before, and the controller is found after the pump.
  DetachTestPad(waiting);
  SDL_Joystick* throttle = AttachPlainJoystick();
  ASSERT_NE(throttle, nullptr) << SDL_GetError();
  PumpMessages();
  // The pump allowed a scan, but the throttle is the only device left.
  EXPECT_EQ(XInputGetState(3, &state), ERROR_DEVICE_NOT_CONNECTED);
  const int devices = SDL_NumJoysticks();
  DetachTestPad(throttle);
  SystemPadRumble third = {0, 0, 0};
  SDL_Joystick* arrived = AttachTestPad(&third);
  ASSERT_NE(arrived, nullptr);
  // The case only holds if the count is the same; otherwise a scan set off by a changed count
  // would pass too.
  ASSERT_EQ(SDL_NumJoysticks(), devices);
  PumpMessages();
  EXPECT_EQ(XInputGetState(3, &state), 0u);
  DetachTestPad(arrived);
  ResetVirtualPads();
  CloseDisplayForTests();
}

}  // namespace
