#include "platform/xinput/xinput.h"

#include <cstring>
#include <mutex>

namespace {

const DWORD kErrorSuccess = 0;
const DWORD kErrorBadArguments = 160;

struct Pad {
  bool connected;
  XINPUT_STATE state;
  XINPUT_VIBRATION vibration;
  int queries;
};

std::mutex g_lock;
Pad g_pads[XUSER_MAX_COUNT];

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  if (userIndex >= XUSER_MAX_COUNT || state == nullptr) return kErrorBadArguments;
  std::lock_guard<std::mutex> lock(g_lock);
  Pad& pad = g_pads[userIndex];
  ++pad.queries;
  if (!pad.connected) return ERROR_DEVICE_NOT_CONNECTED;
  *state = pad.state;
  return kErrorSuccess;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  if (userIndex >= XUSER_MAX_COUNT || vibration == nullptr) return kErrorBadArguments;
  std::lock_guard<std::mutex> lock(g_lock);
  Pad& pad = g_pads[userIndex];
  if (!pad.connected) return ERROR_DEVICE_NOT_CONNECTED;
  pad.vibration = *vibration;
  return kErrorSuccess;
}

void SetVirtualPadConnected(DWORD userIndex, bool connected) {
  if (userIndex >= XUSER_MAX_COUNT) return;
  std::lock_guard<std::mutex> lock(g_lock);
  g_pads[userIndex].connected = connected;
}

void SetVirtualPadState(DWORD userIndex, const XINPUT_GAMEPAD& gamepad) {
  if (userIndex >= XUSER_MAX_COUNT) return;
  std::lock_guard<std::mutex> lock(g_lock);
  Pad& pad = g_pads[userIndex];
  pad.state.Gamepad = gamepad;
  ++pad.state.dwPacketNumber;
}

XINPUT_VIBRATION GetVirtualPadVibration(DWORD userIndex) {
  std::lock_guard<std::mutex> lock(g_lock);
  return userIndex < XUSER_MAX_COUNT ? g_pads[userIndex].vibration : XINPUT_VIBRATION{0, 0};
}

int GetVirtualPadQueryCount(DWORD userIndex) {
  std::lock_guard<std::mutex> lock(g_lock);
  return userIndex < XUSER_MAX_COUNT ? g_pads[userIndex].queries : 0;
}

void ResetVirtualPads() {
  std::lock_guard<std::mutex> lock(g_lock);
  std::memset(g_pads, 0, sizeof(g_pads));
}
