/*
 * Builds the controller list and reads the DirectInput part of it. Creation counts the devices
 * that are not Xbox 360 pads and makes one controller per index; each constructor then enumerates
 * again to find its own device. From then on Update polls that device and ApplyState turns the
 * reading into sticks and logical buttons. The controllers share g_directInput, which has to exist
 * before one can find its device and is released only after they are deleted.
 */
#include "libs/adapter/win32/gamecontroller_win32.h"

#include <cstring>
#include <new>

#include "libs/adapter/win32/gamecontrollerxinput.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

IDirectInput8A* g_directInput = nullptr;

// The match is exact and both enumeration callbacks use it, so a pad with either name takes up no
// index in the DirectInput list.
bool IsXbox360Pad(const char* productName) {
  return std::strcmp(productName, "XBOX 360 For Windows (Controller)") == 0 ||
         std::strcmp(productName, "Controller (XBOX 360 For Windows)") == 0;
}

struct CountContext {
  int32_t count;
};

BOOL CountDevice(const DIDEVICEINSTANCEA* instance, void* context) {
  if (!IsXbox360Pad(instance->tszProductName)) ++static_cast<CountContext*>(context)->count;
  return DIENUM_CONTINUE;
}

struct FindContext {
  int32_t wanted;
  int32_t seen;
  bool found;
  GUID guid;
  char name[260];
};

// Applies the same filter as CountDevice, so an index below the count finds a device as long as
// the enumeration has not changed in between. With wanted 1, the first accepted device compares 0
// and is passed over, the second compares 1 and ends the search.
BOOL FindDevice(const DIDEVICEINSTANCEA* instance, void* context) {
  FindContext* find = static_cast<FindContext*>(context);
  if (IsXbox360Pad(instance->tszProductName)) return DIENUM_CONTINUE;
  if (find->seen++ != find->wanted) return DIENUM_CONTINUE;
  find->found = true;
  find->guid = instance->guidInstance;
  std::memcpy(find->name, instance->tszProductName, sizeof(find->name));
  return DIENUM_STOP;
}

HWND PlatformWindow() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform ? platform->GetWindow() : nullptr;
}

// DirectInput raw buttons feeding logical buttons 0-15; -1 marks the hat.
const int8_t kDefaultMapping[kGamepadButtonCount] = {-1, -1, -1, -1, 11, 8, 9, 10, 6, 7, 2, 1, 3, 0, 4, 5};
// Differs from the default only in logical buttons 4-7: logical 4 reads raw 8 here, raw 11 there.
const int8_t kSmartJoyMapping[kGamepadButtonCount] = {-1, -1, -1, -1, 8, 9, 10, 11, 6, 7, 2, 1, 3, 0, 4, 5};

template <typename T, typename... Args>
T* NewController(Args... args) {
  void* block = TrackedNew(sizeof(T), kInputMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return new (block) T(args...);
}

}  // namespace

GameControllerWin32::GameControllerWin32(int32_t index) : m_device(nullptr), m_smartJoy(false) {
  std::memset(&m_guid, 0, sizeof(m_guid));
  if (g_directInput == nullptr) return;
  FindContext find{index, 0, false, {}, {}};
  g_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, FindDevice, &find, DIEDFL_ALLDEVICES);
  if (!find.found) return;
  m_guid = find.guid;
  m_name = find.name;
  m_smartJoy = std::strncmp(find.name, "SmartJoy", 8) == 0;
  // The result of Acquire can be ignored, because Update acquires again when a read reports the
  // device as not acquired.
  if (CreateDevice()) m_device->Acquire();
}

GameControllerWin32::~GameControllerWin32() { ReleaseDevice(); }

// A null m_device is what makes Update create the device again, so the pointer must be cleared
// along with the release.
void GameControllerWin32::ReleaseDevice() {
  if (m_device == nullptr) return;
  m_device->Unacquire();
  m_device->Release();
  m_device = nullptr;
}

bool GameControllerWin32::CreateDevice() {
  if (g_directInput == nullptr || FAILED(g_directInput->CreateDevice(m_guid, &m_device, nullptr))) {
    m_device = nullptr;
    return false;
  }
  if (FAILED(m_device->SetDataFormat(&c_dfDIJoystick))) {
    FormWarning("GameController", "Unable to set game controller data format");
    ReleaseDevice();
    return false;
  }
  // Background access keeps the readings coming while the window lacks the focus, and nonexclusive
  // access leaves the device usable by other programs.
  if (FAILED(m_device->SetCooperativeLevel(PlatformWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
    FormWarning("GameController", "Unable to set game controller cooperative level");
    ReleaseDevice();
    return false;
  }
  return true;
}

void GameControllerWin32::Update(bool) {
  if (m_device == nullptr && !CreateDevice()) return;
  m_connected = true;
  DIJOYSTATE state;
  HRESULT result = m_device->Poll();
  // Poll also succeeds for devices that need no polling, so its result only filters out real
  // failures.
  if (SUCCEEDED(result)) result = m_device->GetDeviceState(sizeof(state), &state);
  // A lost device gets one new Acquire and read within the same update. If that fails too, it is
  // released and the next update starts over from the stored GUID.
  if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
    m_device->Acquire();
    result = m_device->GetDeviceState(sizeof(state), &state);
    if (FAILED(result)) {
      ReleaseDevice();
      return;
    }
  }
  // On other errors the sticks and buttons keep their last values.
  if (FAILED(result)) return;
  ApplyState(state);
}

void GameControllerWin32::ApplyState(const DIJOYSTATE& state) {
  // Maps the axis range 0-65535 to about -1 to 1: 0 gives -1, 32768 gives 0 and 65535 gives just
  // under 1.
  m_sticks[0][0] = static_cast<float>(state.lX) / 32768.0f - 1.0f;
  m_sticks[0][1] = static_cast<float>(state.lY) / 32768.0f - 1.0f;
  m_sticks[1][0] = static_cast<float>(state.lZ) / 32768.0f - 1.0f;
  m_sticks[1][1] = static_cast<float>(state.lRz) / 32768.0f - 1.0f;

  // The hat replaces raw buttons 12-15 (up, right, down, left); up wins over
  // down, left over right.
  bool raw[16];
  for (int i = 0; i < 16; ++i) raw[i] = (state.rgbButtons[i] & 0x80) != 0;
  bool up = false, right = false, down = false, left = false;
  // The hat angle is in hundredths of a degree, clockwise from up. A centred hat reports a value
  // outside these cases and so presses nothing.
  switch (state.rgdwPOV[0]) {
    case 0: up = true; break;
    case 4500: up = right = true; break;
    case 9000: right = true; break;
    case 13500: right = down = true; break;
    case 18000: down = true; break;
    case 22500: down = left = true; break;
    case 27000: left = true; break;
    case 31500: up = left = true; break;
    default: break;
  }
  if (up) down = false;
  if (left) right = false;
  raw[12] = up;
  raw[13] = right;
  raw[14] = down;
  raw[15] = left;
  // Indexed by logical button, hence the order up, down, left, right, unlike raw 12-15. Only the
  // first four mapping entries are negative, which keeps the index within bounds.
  const bool hat[4] = {up, down, left, right};
  const int8_t* mapping = m_smartJoy ? kSmartJoyMapping : kDefaultMapping;
  for (int32_t button = 0; button < kGamepadButtonCount; ++button) {
    SetDigitalButton(button, mapping[button] < 0 ? hat[button] : raw[mapping[button]]);
  }
}

// Without DirectInput no controllers are added here, but CreateGameControllers still goes on to
// the XInput pads.
void CreateDirectInputControllers() {
  if (g_directInput == nullptr && FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &g_directInput, nullptr))) {
    g_directInput = nullptr;
    return;
  }
  CountContext count{0};
  g_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, CountDevice, &count, DIEDFL_ALLDEVICES);
  for (int32_t i = 0; i < count.count; ++i) AddGameController(NewController<GameControllerWin32>(i));
}

void CreateXInputControllers() {
  for (int32_t user = 0; user < 4; ++user) {
    GameControllerXInput* pad = NewController<GameControllerXInput>(user);
    AddGameController(pad);
    // The forced update bypasses the wait for empty slots, so a pad that is already plugged in
    // counts as connected at once.
    pad->Update(true);
  }
}

void CreateGameControllers() {
  CreateDirectInputControllers();
  CreateXInputControllers();
  SetWiiControllerSlotCount(4);
}

void DestroyGameControllers() {
  // The controllers go first, since their destructors still unacquire and release devices made by
  // g_directInput.
  DeleteGameControllers();
  if (g_directInput != nullptr) {
    g_directInput->Release();
    g_directInput = nullptr;
  }
}
