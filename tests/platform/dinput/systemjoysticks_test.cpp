// SDL2's joysticks that are not game controllers as DirectInput joysticks,
// driven through SDL2's virtual joystick API.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/win32/displaywindow.h"

namespace {

// Copies whole instances, since the test needs guidInstance to create the device as well as the
// name.
BOOL CollectSystemJoystick(const DIDEVICEINSTANCEA* instance, void* context) {
  static_cast<std::vector<DIDEVICEINSTANCEA>*>(context)->push_back(*instance);
  return DIENUM_CONTINUE;
}

TEST(SystemJoystickTest, AJoystickReadsItsAxesButtonsAndHatAndIsLostWhenDetached) {
  // Starts with no virtual DirectInput devices, so that the single entry expected below can only
  // be the SDL joystick.
  DetachAllVirtualInputDevices();
  ASSERT_TRUE(OpenGameControllers());
  SDL_VirtualJoystickDesc description;
  std::memset(&description, 0, sizeof(description));
  description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  description.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  description.naxes = 4;
  description.nbuttons = 6;
  description.nhats = 1;
  description.name = "Velmar test stick";
  const int device = SDL_JoystickAttachVirtualEx(&description);
  ASSERT_GE(device, 0) << SDL_GetError();
  // This handle is the test's own, used to set the stick's inputs; the DirectInput device is
  // reached separately through its listed GUID.
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);

  IDirectInput8A* input = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
  std::vector<DIDEVICEINSTANCEA> listed;
  ASSERT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectSystemJoystick, &listed, DIEDFL_ALLDEVICES), DI_OK);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(std::string(listed[0].tszProductName), "Velmar test stick");
  IDirectInputDevice8A* stick = nullptr;
  ASSERT_EQ(input->CreateDevice(listed[0].guidInstance, &stick, nullptr), DI_OK);
  EXPECT_EQ(stick->SetDataFormat(&c_dfDIKeyboard), DIERR_INVALIDPARAM);
  ASSERT_EQ(stick->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(stick->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  DIJOYSTATE state;
  EXPECT_EQ(stick->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
  ASSERT_EQ(stick->Acquire(), DI_OK);

  // SDL's signed range is shifted by 32768 into 0..65535: -32768 becomes 0, 32767 becomes 65535, 0
  // becomes 32768 and -100 becomes 32668.
  SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
  SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
  SDL_JoystickSetVirtualAxis(joystick, 2, 0);
  SDL_JoystickSetVirtualAxis(joystick, 3, -100);
  SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(joystick, 5, SDL_PRESSED);
  // A hat is reported in hundredths of a degree clockwise from up, so right and down together are
  // 135 degrees, or 13500. A centred or absent hat reads as 0xFFFFFFFF.
  SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTDOWN);
  // The test does not call SDL_JoystickUpdate, so the values set above have to be brought in by
  // the read.
  ASSERT_EQ(stick->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.lY, 65535);
  EXPECT_EQ(state.lZ, 32768);
  EXPECT_EQ(state.lRx, 32668);
  EXPECT_EQ(state.lRy, 32768) << "an axis the stick lacks rests at the centre";
  EXPECT_EQ(state.rgbButtons[0], 0x80);
  EXPECT_EQ(state.rgbButtons[1], 0);
  EXPECT_EQ(state.rgbButtons[5], 0x80);
  EXPECT_EQ(state.rgbButtons[6], 0) << "a button the stick lacks";
  EXPECT_EQ(state.rgdwPOV[0], 13500u);
  EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
  SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_CENTERED);
  ASSERT_EQ(stick->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);

  // The instance id is taken while the joystick is open, because detaching wants a device index
  // and indices can shift as devices come and go. The loop finds the index that now belongs to
  // this id; if there is none, index stays -1 and the detach fails the test.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  int index = -1;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  EXPECT_EQ(stick->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST) << "a joystick that went away";
  // Unlike a passing loss, acquiring again cannot bring back a stick that is gone.
  EXPECT_EQ(stick->Acquire(), DIERR_INPUTLOST);
  stick->Release();
  // Emptied first because the callback appends; the old entry would otherwise hide that nothing is
  // listed any more.
  listed.clear();
  ASSERT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectSystemJoystick, &listed, DIEDFL_ALLDEVICES), DI_OK);
  EXPECT_TRUE(listed.empty());
  input->Release();
  CloseDisplayForTests();
}

}  // namespace
