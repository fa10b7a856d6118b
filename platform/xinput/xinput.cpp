/*
 * Serves polls and motor settings for four controller slots, from a virtual pad's record where one
 * is connected and otherwise from an SDL2 controller. XInputGetState runs the input pump, reads
 * the slot under g_lock and calls the listener once the lock is released. Controllers are opened
 * and closed during these calls, not by events: any call on a slot without a virtual pad first
 * brings the SDL2 table up to date. The one mutex guards both tables, the clock and the listener,
 * and RefreshSystemPadsLocked and ArmRumble run with it already held.
 */
#include "platform/xinput/xinput.h"

#include <cstring>
#include <mutex>

#include "platform/sdl/sdl.h"
#include "platform/win32/displaywindow.h"
#include "platform/win32/windowinput.h"

namespace {

const DWORD kErrorSuccess = 0;
const DWORD kErrorBadArguments = 160;

// Both tables share the slot index. While connected is set this record answers for the slot, and a
// controller already sitting in g_systemPads at that index keeps its place behind it.
struct Pad {
  bool connected;
  XINPUT_STATE state;
  XINPUT_VIBRATION vibration;
  int queries;
};

// A game controller of SDL2's in a slot no virtual pad holds. A slot keeps
// its controller until the controller goes away.
struct SystemPad {
  // Null marks the slot as free.
  SDL_GameController* controller;
  // The instance id stays with a controller while it is plugged in, whereas a device index can
  // shift as devices come and go.
  SDL_JoystickID id;
  XINPUT_STATE state;
  // The motor speeds last set, and when SDL2 was last told them.
  XINPUT_VIBRATION vibration;
  uint64_t rumbleArmedMs;
  int rumbles;
};

std::mutex g_lock;
Pad g_pads[XUSER_MAX_COUNT];
SystemPad g_systemPads[XUSER_MAX_COUNT];
uint32_t g_systemPadGeneration = 0;
// New controllers are looked for once a message pump: the pump of the last
// look, and whether the next read looks regardless (the controllers started).
uint32_t g_scannedAtPump = 0;
bool g_scanPending = true;
int g_systemPadScans = 0;

uint64_t SdlMilliseconds() { return Sdl().SDL_GetTicks64(); }
XInputClock g_clock = SdlMilliseconds;

// XInput's motors run until told otherwise; SDL2's for at most 65,535 ms, so
// a rumble is told again well before it would end.
const uint32_t kLongestRumbleMilliseconds = 0xFFFF;
// Repeating happens only on a poll, so one has to arrive in the remaining 5,535 ms for the motors
// to run on without a gap.
const uint64_t kRumbleRearmMilliseconds = 60000;

// Called with the lock and an open controller. Two zero speeds stop the motors, and that call is
// counted as well.
void ArmRumble(SystemPad& pad, uint64_t now) {
  Sdl().SDL_GameControllerRumble(pad.controller, pad.vibration.wLeftMotorSpeed, pad.vibration.wRightMotorSpeed,
                           kLongestRumbleMilliseconds);
  pad.rumbleArmedMs = now;
  ++pad.rumbles;
}

PadReadListener g_padReadListener = nullptr;

struct SystemPadButton {
  SDL_GameControllerButton button;
  uint16_t mask;
};
const SystemPadButton kSystemPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

// SDL2's triggers run 0..32767, XInput's 0..255.
uint8_t TriggerOfAxis(int16_t value) { return value <= 0 ? 0 : static_cast<uint8_t>((value * 255 + 16383) / 32767); }
// SDL2's vertical axes grow downwards, XInput's upwards. The centre stays
// exactly 0; the one value without a mirror, -32768, goes to 32767.
int16_t UpwardsOfAxis(int16_t value) { return value == -32768 ? int16_t{32767} : static_cast<int16_t>(-value); }

XINPUT_GAMEPAD ReadSystemPad(SDL_GameController* controller) {
  XINPUT_GAMEPAD gamepad = {};
  for (const SystemPadButton& entry : kSystemPadButtons)
    if (Sdl().SDL_GameControllerGetButton(controller, entry.button)) gamepad.wButtons |= entry.mask;
  // The added 16383 rounds to nearest: a half-pulled 16384 gives (16384 * 255 + 16383) / 32767 =
  // 128, and a full 32767 gives 255.
  gamepad.bLeftTrigger = TriggerOfAxis(Sdl().SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  gamepad.bRightTrigger = TriggerOfAxis(Sdl().SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  gamepad.sThumbLX = Sdl().SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
  gamepad.sThumbLY = UpwardsOfAxis(Sdl().SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
  gamepad.sThumbRX = Sdl().SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
  gamepad.sThumbRY = UpwardsOfAxis(Sdl().SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
  return gamepad;
}

bool SystemPadHolds(SDL_JoystickID id) {
  for (const SystemPad& pad : g_systemPads)
    if (pad.controller != nullptr && pad.id == id) return true;
  return false;
}

// Follows SDL2's controllers: ones gone leave their slots, new ones take the
// free slots in order. Called with the lock.
void RefreshSystemPadsLocked() {
  const uint32_t generation = GetGameControllerGeneration();
  if (generation != g_systemPadGeneration) {
    // The controllers started again (or stopped): what was held is gone.
    std::memset(g_systemPads, 0, sizeof(g_systemPads));
    g_systemPadGeneration = generation;
    g_scanPending = true;
  }
  // Generation 0 means the controllers are not started, so SDL2 is left alone and the slots stay
  // empty.
  if (generation == 0) return;
  // Brings button, axis and attachment readings up to date without relying on an event loop.
  Sdl().SDL_GameControllerUpdate();
  for (SystemPad& pad : g_systemPads) {
    if (pad.controller == nullptr || Sdl().SDL_GameControllerGetAttached(pad.controller)) continue;
    Sdl().SDL_GameControllerClose(pad.controller);
    // Clearing the whole record also drops the motor speeds, packet number and rumble count, so
    // the next controller here starts from zero.
    pad = SystemPad{};
  }
  // Reads between two pumps, of every slot, look for new controllers once.
  const uint32_t pump = GetMessagePumpCount();
  if (!g_scanPending && pump == g_scannedAtPump) return;
  g_scanPending = false;
  g_scannedAtPump = pump;
  ++g_systemPadScans;
  const int count = Sdl().SDL_NumJoysticks();
  for (int device = 0; device < count; ++device) {
    // Devices are listed by index but recognised by instance id; without the second test a held
    // controller would be opened again into another slot.
    if (!Sdl().SDL_IsGameController(device) || SystemPadHolds(Sdl().SDL_JoystickGetDeviceInstanceID(device))) continue;
    DWORD slot = 0;
    while (slot < XUSER_MAX_COUNT && (g_systemPads[slot].controller != nullptr || g_pads[slot].connected)) ++slot;
    if (slot == XUSER_MAX_COUNT) return;  // the rest wait for a free slot and a later pump
    SDL_GameController* controller = Sdl().SDL_GameControllerOpen(device);
    if (controller == nullptr) continue;
    const SDL_JoystickID id = Sdl().SDL_JoystickGetDeviceInstanceID(device);
    g_systemPads[slot] = SystemPad{controller, id, XINPUT_STATE{}, {0, 0}, 0, 0};
    // Storing the first reading now means the first poll raises the packet number only if
    // something has moved since.
    g_systemPads[slot].state.Gamepad = ReadSystemPad(controller);
  }
}

DWORD ReadPadState(DWORD userIndex, XINPUT_STATE* state) {
  if (userIndex >= XUSER_MAX_COUNT || state == nullptr) return kErrorBadArguments;
  std::lock_guard<std::mutex> lock(g_lock);
  Pad& pad = g_pads[userIndex];
  ++pad.queries;
  // A connected virtual pad answers before any SDL2 call is made, so it works with no controllers
  // started.
  if (pad.connected) {
    *state = pad.state;
    return kErrorSuccess;
  }
  RefreshSystemPadsLocked();
  SystemPad& systemPad = g_systemPads[userIndex];
  if (systemPad.controller == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  const uint64_t now = g_clock();
  const bool rumbling = systemPad.vibration.wLeftMotorSpeed != 0 || systemPad.vibration.wRightMotorSpeed != 0;
  // Armed at 1,000 ms, a rumble is sent again by the first poll at or after 61,000 ms. Motors at
  // rest need no repeat.
  if (rumbling && now - systemPad.rumbleArmedMs >= kRumbleRearmMilliseconds) ArmRumble(systemPad, now);
  const XINPUT_GAMEPAD gamepad = ReadSystemPad(systemPad.controller);
  // Comparing bytes is sound because the struct has no padding: 2 + 1 + 1 + 4 * 2 = 12 bytes. An
  // unchanged reading keeps its packet number.
  if (std::memcmp(&gamepad, &systemPad.state.Gamepad, sizeof(gamepad)) != 0) {
    systemPad.state.Gamepad = gamepad;
    ++systemPad.state.dwPacketNumber;
  }
  *state = systemPad.state;
  return kErrorSuccess;
}

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  // Runs before g_lock is taken, because played-back input sets the virtual pads and those setters
  // take the same non-recursive mutex.
  RunInputPump();
  const DWORD result = ReadPadState(userIndex, state);
  // The pointer is copied under the lock and called outside it, so a listener may itself call the
  // functions here.
  PadReadListener listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    listener = g_padReadListener;
  }
  // Bad arguments go unreported, which also keeps a null state from being read. An empty slot is
  // reported with a zeroed pad.
  if (listener != nullptr && result != kErrorBadArguments)
    listener(userIndex, result == kErrorSuccess, result == kErrorSuccess ? state->Gamepad : XINPUT_GAMEPAD{});
  return result;
}

void SetPadReadListener(PadReadListener listener) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_padReadListener = listener;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  if (userIndex >= XUSER_MAX_COUNT || vibration == nullptr) return kErrorBadArguments;
  std::lock_guard<std::mutex> lock(g_lock);
  Pad& pad = g_pads[userIndex];
  if (pad.connected) {
    pad.vibration = *vibration;
    return kErrorSuccess;
  }
  RefreshSystemPadsLocked();
  SystemPad& systemPad = g_systemPads[userIndex];
  if (systemPad.controller == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  systemPad.vibration = *vibration;
  // Setting the same speeds again still restarts the 65,535 ms and counts as a rumble.
  ArmRumble(systemPad, g_clock());
  return kErrorSuccess;
}

void SetVirtualPadConnected(DWORD userIndex, bool connected) {
  if (userIndex >= XUSER_MAX_COUNT) return;
  std::lock_guard<std::mutex> lock(g_lock);
  // The pad's state, packet number and motor speeds survive being pulled out; ResetVirtualPads
  // clears them.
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
  // All zero bits is an unplugged pad with no queries. The SDL2 controllers and their counters are
  // left as they are.
  std::memset(g_pads, 0, sizeof(g_pads));
}

void SetXInputClockForTests(XInputClock clock) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_clock = clock ? clock : SdlMilliseconds;
}

int GetSystemPadScanCount() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_systemPadScans;
}

int GetSystemPadRumbleCount(DWORD userIndex) {
  std::lock_guard<std::mutex> lock(g_lock);
  return userIndex < XUSER_MAX_COUNT ? g_systemPads[userIndex].rumbles : 0;
}
