#pragma once
// Our stand-in for XInput 1.3: the four controller slots. A slot holds a
// virtual pad in memory that a test or tool plugs in and sets, or, once the
// game controllers are started (platform/win32/displaywindow.h: a display
// opens them), one of SDL2's game controllers: those take the slots no
// virtual pad holds, in the order they arrive, and leave theirs when they go.
// An empty slot answers ERROR_DEVICE_NOT_CONNECTED.
#include <cstdint>

#include "platform/win32/win32types.h"

const DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
const DWORD XUSER_MAX_COUNT = 4;

// Button masks.
const uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
const uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
const uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
const uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
const uint16_t XINPUT_GAMEPAD_START = 0x0010;
const uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
const uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
const uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
const uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
const uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
const uint16_t XINPUT_GAMEPAD_A = 0x1000;
const uint16_t XINPUT_GAMEPAD_B = 0x2000;
const uint16_t XINPUT_GAMEPAD_X = 0x4000;
const uint16_t XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  uint16_t wButtons;
  uint8_t bLeftTrigger;
  uint8_t bRightTrigger;
  int16_t sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};

struct XINPUT_STATE {
  DWORD dwPacketNumber;
  XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
  uint16_t wLeftMotorSpeed;
  uint16_t wRightMotorSpeed;
};

// ERROR_SUCCESS (0), ERROR_DEVICE_NOT_CONNECTED, or ERROR_BAD_ARGUMENTS (160)
// for a user index outside 0-3.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);

// --- Virtual pads -----------------------------------------------------------
// Plugs a pad into a slot (or pulls it out). Setting a state raises the
// packet number, as a real pad does when anything changes.
void SetVirtualPadConnected(DWORD userIndex, bool connected);
void SetVirtualPadState(DWORD userIndex, const XINPUT_GAMEPAD& gamepad);
// The motor speeds last set on the slot.
XINPUT_VIBRATION GetVirtualPadVibration(DWORD userIndex);
// How many state queries reached the slot (a polled empty slot counts too).
int GetVirtualPadQueryCount(DWORD userIndex);
// Empties all four slots and clears their records.
void ResetVirtualPads();

// --- System pads --------------------------------------------------------------
// A motor speed set on a system pad lasts until another is set: the layer
// tells SDL2 again, on a poll of the pad, before SDL2's longest rumble ends.
// The clock of those polls in milliseconds (null: SDL2's); for tests.
typedef uint64_t (*XInputClock)();
void SetXInputClockForTests(XInputClock clock);
// How often the layer told SDL2 the motor speeds of the slot's system pad
// (SDL2 calls the device only when they change; a repeat extends the rumble).
int GetSystemPadRumbleCount(DWORD userIndex);
// How often the layer looked through SDL2's devices for new controllers: on
// the first read after the controllers start, then on the first read after
// each message pump (GetMessagePumpCount), not on every read of a slot; a
// controller left without a free slot is looked at again after the next.
int GetSystemPadScanCount();

// --- Reads, as the engine sees them -----------------------------------------
// Before each state query the window layer's input pump runs (played-back
// input sets the virtual pads then); after it the listener (an input
// recorder; null: none) hears what the query handed out: whether the slot
// answered connected and, if so, its pad.
typedef void (*PadReadListener)(DWORD userIndex, bool connected, const XINPUT_GAMEPAD& gamepad);
void SetPadReadListener(PadReadListener listener);
