/*
 * Takes one virtual pad through being plugged in, changed, read and vibrated, while slot 1 stays
 * empty to show the failing call. The resets at both ends keep pads from leaking between tests.
 */
#include <gtest/gtest.h>

#include "platform/xinput/xinput.h"

namespace {

TEST(XInputTest, SlotsAreEmptyUntilAPadIsPluggedIn) {
  ResetVirtualPads();
  XINPUT_STATE state;
  EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(XInputGetState(4, &state), 160u) << "user index outside 0-3";
  SetVirtualPadConnected(0, true);
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  const DWORD packet = state.dwPacketNumber;
  XINPUT_GAMEPAD pad{};
  pad.wButtons = XINPUT_GAMEPAD_Y;
  SetVirtualPadState(0, pad);
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  EXPECT_EQ(state.dwPacketNumber, packet + 1) << "a change raises the packet number";
  EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_Y);
  XINPUT_VIBRATION vibration{100, 200};
  EXPECT_EQ(XInputSetState(0, &vibration), 0u);
  EXPECT_EQ(GetVirtualPadVibration(0).wRightMotorSpeed, 200);
  EXPECT_EQ(XInputSetState(1, &vibration), ERROR_DEVICE_NOT_CONNECTED);
  // Slot 0 has been read three times: once empty, twice plugged in.
  EXPECT_EQ(GetVirtualPadQueryCount(0), 3);
  ResetVirtualPads();
}

}  // namespace
