/*
 * Reads one XInput user slot into the sticks, digital buttons and analog triggers of the base
 * controller, and sends pending motor speeds back to the pad. The object exists whether or not a
 * pad is plugged in; Update tracks the connection and asks an empty slot only now and then.
 */
#include "libs/adapter/win32/gamecontrollerxinput.h"

#include "libs/adapter/win32/platform_win32.h"
#include <cstdio>

namespace {

// The position in this table is the logical button number passed to SetDigitalButton, so the order
// must not change.
const uint16_t kMasks[14] = {XINPUT_GAMEPAD_DPAD_UP,       XINPUT_GAMEPAD_DPAD_DOWN,      XINPUT_GAMEPAD_DPAD_LEFT,
                             XINPUT_GAMEPAD_DPAD_RIGHT,    XINPUT_GAMEPAD_START,          XINPUT_GAMEPAD_BACK,
                             XINPUT_GAMEPAD_LEFT_THUMB,    XINPUT_GAMEPAD_RIGHT_THUMB,    XINPUT_GAMEPAD_LEFT_SHOULDER,
                             XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_A,             XINPUT_GAMEPAD_B,
                             XINPUT_GAMEPAD_X,             XINPUT_GAMEPAD_Y};

const char* NameFormat(int32_t language) {
  switch (language) {
    case 1: return "Manette Xbox 360 %i";
    case 2: return "Controller Xbox 360 %i";
    case 3: return "Xbox 360 Controller %i";
    case 4: return "Mando Xbox 360 %i";
    default: return "Xbox 360 Controller %i";
  }
}

}  // namespace

// The initial packet number is one a pad is not expected to report first, so that the first
// reading is applied. The name counts from 1: user 0 gets "Xbox 360 Controller 1" by default.
GameControllerXInput::GameControllerXInput(int32_t userIndex) : m_userIndex(userIndex), m_lastPacket(0xFFFFFFFFu) {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  const int32_t language = platform ? platform->GetLanguage() : 0;
  char name[64];
  snprintf(name, sizeof(name), NameFormat(language), userIndex + 1);
  m_name = name;
}

void GameControllerXInput::Update(bool force) {
  // Querying an empty slot is slow, so each is tried once in 16 frames, with the users staggered:
  // user 0 when the frame modulo 16 is 0, user 1 at 12, user 2 at 8 and user 3 at 4.
  if (!m_connected && !force && (GetGameControllerFrame() + 4u * static_cast<uint32_t>(m_userIndex)) % 16u != 0) {
    return;
  }
  XINPUT_STATE state;
  const DWORD result = XInputGetState(static_cast<DWORD>(m_userIndex), &state);
  if (result == ERROR_DEVICE_NOT_CONNECTED) {
    // Clears held input once, on the change to disconnected.
    if (m_connected) ResetState();
    m_connected = false;
    return;
  }
  m_connected = true;
  if (result != 0) return;
  // Comes before the packet check, because the motors may change while the pad's input rests. The
  // flag stays set if sending fails, so the next successful read tries again.
  if (m_vibrationChanged) {
    XINPUT_VIBRATION vibration;
    vibration.wLeftMotorSpeed = static_cast<uint16_t>(m_motors[0] * 65535.0f);
    vibration.wRightMotorSpeed = static_cast<uint16_t>(m_motors[1] * 65535.0f);
    if (XInputSetState(static_cast<DWORD>(m_userIndex), &vibration) == 0) m_vibrationChanged = false;
  }
  if (state.dwPacketNumber == m_lastPacket) return;
  m_lastPacket = state.dwPacketNumber;
  const XINPUT_GAMEPAD& pad = state.Gamepad;
  m_sticks[0][0] = pad.sThumbLX / 32768.0f;
  // XInput counts up as positive; the sign is flipped so that up is negative.
  m_sticks[0][1] = -pad.sThumbLY / 32768.0f;
  m_sticks[1][0] = pad.sThumbRX / 32768.0f;
  m_sticks[1][1] = -pad.sThumbRY / 32768.0f;
  for (int32_t button = 0; button < 14; ++button) SetDigitalButton(button, (pad.wButtons & kMasks[button]) != 0);
  SetAnalogButton(kLeftShoulderDown, pad.bLeftTrigger / 255.0f);
  SetAnalogButton(kRightShoulderDown, pad.bRightTrigger / 255.0f);
}
