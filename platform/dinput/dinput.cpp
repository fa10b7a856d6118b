/*
 * Implements DirectInput 8 over three sources: virtual devices attached by code, the window
 * layer's keyboard, and SDL2 joysticks that are not game controllers. EnumDevices reports instance
 * GUIDs, and CreateDevice picks the device class from the GUID it is given. A device then needs
 * SetDataFormat, Acquire and GetDeviceState in that order; after a loss it must be acquired again.
 * g_lock guards the list of virtual devices and the SDL2 joystick calls. It is not recursive, so
 * the helpers that run under it must not lock it themselves.
 */
#include "platform/dinput/dinput.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sdl/sdl.h"
#include "platform/win32/displaywindow.h"
#include "platform/win32/windowinput.h"

const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Formats are recognised by address, not by content: SetDataFormat refuses a copy of either of
// these objects.
const DIDATAFORMAT c_dfDIKeyboard = {256};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIJOYSTATE)};

namespace {

std::mutex g_lock;
// Built at first use, so it does not depend on the order of static initialisation. The list owns
// its devices until DetachAllVirtualInputDevices deletes them.
std::vector<VirtualInputDevice*>& Devices() {
  static std::vector<VirtualInputDevice*> devices;
  return devices;
}

// Call with g_lock held. Virtual keyboards all carry GUID_SysKeyboard, so the one attached first
// is found.
VirtualInputDevice* FindDevice(const GUID& guid) {
  for (VirtualInputDevice* d : Devices()) {
    if (d->guid == guid) return d;
  }
  return nullptr;
}

// While the window layer has a keyboard (a display is open, or input is
// played) the system keyboard is that one; a virtual keyboard attached
// beside it adds its keys.
bool IsRealKeyboard(const GUID& guid) { return guid == GUID_SysKeyboard && HasWindowKeyboard(); }

bool IsValidCooperativeLevel(DWORD flags) {
  const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
  const bool foreground = (flags & DISCL_FOREGROUND) != 0, background = (flags & DISCL_BACKGROUND) != 0;
  // Exactly one flag of each pair must be set: DISCL_EXCLUSIVE with DISCL_FOREGROUND passes, while
  // DISCL_EXCLUSIVE alone fails because neither foreground nor background is chosen.
  return exclusive != shared && foreground != background;
}

class Device : public IDirectInputDevice8A {
public:
  // Keeps the GUID rather than a pointer and looks the virtual device up again in the calls that
  // need it, so a detach in between gives DIERR_INPUTLOST instead of a dangling pointer.
  explicit Device(const GUID& guid) : m_guid(guid), m_format(nullptr), m_acquired(false) {}

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    std::lock_guard<std::mutex> lock(g_lock);
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr && !IsRealKeyboard(m_guid)) return DIERR_INPUTLOST;
    // Without a virtual device only the window's keyboard gets this far, hence the keyboard format
    // for a null d.
    const DIDATAFORMAT* expected = (d == nullptr || d->isKeyboard) ? &c_dfDIKeyboard : &c_dfDIJoystick;
    if (format != expected) return DIERR_INVALIDPARAM;
    m_format = format;
    return DI_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    std::lock_guard<std::mutex> lock(g_lock);
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr && !IsRealKeyboard(m_guid)) return DIERR_INPUTLOST;
    if (!IsValidCooperativeLevel(flags)) return DIERR_INVALIDPARAM;
    if (d != nullptr) d->cooperativeFlags = flags;
    return DI_OK;
  }
  HRESULT Acquire() override {
    std::lock_guard<std::mutex> lock(g_lock);
    VirtualInputDevice* d = FindDevice(m_guid);
    if (m_format == nullptr) return DIERR_INPUTLOST;
    if (d == nullptr) {
      if (!IsRealKeyboard(m_guid)) return DIERR_INPUTLOST;
    } else {
      // A refused attempt is not counted and leaves the lost flag as it was.
      if (d->refuseAcquire) return DIERR_INPUTLOST;
      ++d->acquireCount;
      // This is the way back from a loss: until it is cleared, Readable keeps answering
      // DIERR_INPUTLOST.
      d->lost = false;
    }
    m_acquired = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    m_acquired = false;
    return DI_OK;
  }
  HRESULT Poll() override {
    std::lock_guard<std::mutex> lock(g_lock);
    return Readable() ;
  }
  HRESULT GetDeviceState(DWORD size, void* data) override {
    std::lock_guard<std::mutex> lock(g_lock);
    const HRESULT result = Readable();
    if (FAILED(result)) return result;
    VirtualInputDevice* d = FindDevice(m_guid);
    // m_format cannot be null here: Readable succeeded, so the device is acquired, and Acquire
    // demands a format.
    if (data == nullptr || size != m_format->dataSize) return DIERR_INVALIDPARAM;
    if (d != nullptr && !d->isKeyboard) {
      std::memcpy(data, &d->joystick, sizeof(DIJOYSTATE));
      return DI_OK;
    }
    uint8_t* keys = static_cast<uint8_t*>(data);
    // Starts from no keys held, then merges both keyboards with OR, so a key held on either one
    // reads as held. With no virtual keyboard attached, only the window's keys count.
    std::memset(keys, 0, 256);
    if (d != nullptr) std::memcpy(keys, d->keys, 256);
    uint8_t real[256];
    if (IsRealKeyboard(m_guid) && ReadWindowKeyboard(real)) {
      for (int i = 0; i < 256; ++i) keys[i] |= real[i];
    }
    return DI_OK;
  }
  uint32_t Release() override {
    delete this;
    return 0;
  }

private:
  // A detached device reads as lost; a lost one drops the acquisition.
  HRESULT Readable() {
    // Call with g_lock held. Loss is tested before acquisition, so a caller sees DIERR_INPUTLOST
    // rather than DIERR_NOTACQUIRED and knows the device itself went away.
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr && !IsRealKeyboard(m_guid)) return DIERR_INPUTLOST;
    if (d != nullptr && d->lost) {
      m_acquired = false;
      return DIERR_INPUTLOST;
    }
    return m_acquired ? DI_OK : DIERR_NOTACQUIRED;
  }

  GUID m_guid;
  const DIDATAFORMAT* m_format;
  bool m_acquired;
};

// --- SDL2's joysticks that are not game controllers -------------------------
// Their instance GUIDs carry SDL2's instance id in data4.
const uint32_t kSystemJoystickGuidMark = 0x5D1A0000u;

GUID SystemJoystickGuid(SDL_JoystickID id) {
  GUID guid = {kSystemJoystickGuidMark, 0x5344, 0x4C32, {0, 0, 0, 0, 0, 0, 0, 0}};
  // The id fills the first bytes of data4 and the rest stay zero, so the same joystick gives an
  // equal GUID in every listing. SystemJoystickIdOf copies it back the same way.
  std::memcpy(guid.data4, &id, sizeof(id));
  return guid;
}

bool SystemJoystickIdOf(const GUID& guid, SDL_JoystickID* id) {
  if (guid.data1 != kSystemJoystickGuidMark || guid.data2 != 0x5344 || guid.data3 != 0x4C32) return false;
  std::memcpy(id, guid.data4, sizeof(*id));
  return true;
}

// SDL2's axes run -32768..32767, DirectInput's 0..65535.
int32_t DirectInputAxisOf(int16_t value) { return static_cast<int32_t>(value) + 32768; }

// Hat bits to hundredths of a degree clockwise from up.
DWORD PovOfHat(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // A centred hat and any combination not listed give all bits set, DirectInput's value for
    // centred.
    default: return 0xFFFFFFFFu;
  }
}

void ReadSystemJoystick(SDL_Joystick* joystick, DIJOYSTATE* state) {
  std::memset(state, 0, sizeof(*state));
  // The position in this array is the SDL2 axis number: axis 0 feeds lX, axis 6 the first slider.
  int32_t* axes[] = {&state->lX, &state->lY, &state->lZ, &state->lRx, &state->lRy, &state->lRz,
                     &state->rglSlider[0], &state->rglSlider[1]};
  const LibSdl& sdl = Sdl();
  const int axisCount = sdl.SDL_JoystickNumAxes(joystick);
  // Axes the joystick lacks rest at 32768, which is what SDL2's 0 converts to. A two-axis stick
  // fills lX and lY and leaves the other six centred.
  for (int i = 0; i < 8; ++i)
    *axes[i] = i < axisCount ? DirectInputAxisOf(sdl.SDL_JoystickGetAxis(joystick, i)) : 32768;
  const int hatCount = sdl.SDL_JoystickNumHats(joystick);
  // Absent hats must not stay at the zero from memset, since 0 means up.
  for (int i = 0; i < 4; ++i)
    state->rgdwPOV[i] = i < hatCount ? PovOfHat(sdl.SDL_JoystickGetHat(joystick, i)) : 0xFFFFFFFFu;
  const int buttonCount = sdl.SDL_JoystickNumButtons(joystick);
  // Buttons past the 32nd are dropped; a pressed one sets the high bit, as DirectInput does.
  for (int i = 0; i < 32 && i < buttonCount; ++i)
    state->rgbButtons[i] = sdl.SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
}

// A joystick that is not a game controller, read through SDL2. One that goes
// away reads as lost.
class SystemJoystickDevice : public IDirectInputDevice8A {
public:
  // Takes over the opened joystick, which Release closes. The generation records which start of
  // the controllers the pointer belongs to.
  SystemJoystickDevice(SDL_Joystick* joystick, uint32_t generation)
      : m_joystick(joystick), m_generation(generation), m_formatSet(false), m_acquired(false) {}

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (format != &c_dfDIJoystick) return DIERR_INVALIDPARAM;
    m_formatSet = true;
    return DI_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    return IsValidCooperativeLevel(flags) ? DI_OK : DIERR_INVALIDPARAM;
  }
  HRESULT Acquire() override {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!m_formatSet || !AttachedLocked()) return DIERR_INPUTLOST;
    m_acquired = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    m_acquired = false;
    return DI_OK;
  }
  HRESULT Poll() override {
    std::lock_guard<std::mutex> lock(g_lock);
    return ReadableLocked();
  }
  HRESULT GetDeviceState(DWORD size, void* data) override {
    std::lock_guard<std::mutex> lock(g_lock);
    const HRESULT result = ReadableLocked();
    if (FAILED(result)) return result;
    if (data == nullptr || size != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
    ReadSystemJoystick(m_joystick, static_cast<DIJOYSTATE*>(data));
    return DI_OK;
  }
  uint32_t Release() override {
    {
      std::lock_guard<std::mutex> lock(g_lock);
      // Joysticks of an earlier start of the controllers are closed already.
      if (GetGameControllerGeneration() == m_generation) Sdl().SDL_JoystickClose(m_joystick);
    }
    delete this;
    return 0;
  }

private:
  bool AttachedLocked() {
    // Must come first: after a restart of the controllers m_joystick is already closed and may not
    // be passed to SDL2.
    if (GetGameControllerGeneration() != m_generation) return false;
    // Refreshes SDL2's state for the attachment test and also for the axis, hat and button reads
    // that follow in GetDeviceState, which do no update of their own.
    Sdl().SDL_JoystickUpdate();
    return Sdl().SDL_JoystickGetAttached(m_joystick) == SDL_TRUE;
  }
  HRESULT ReadableLocked() {
    if (!AttachedLocked()) {
      m_acquired = false;
      return DIERR_INPUTLOST;
    }
    return m_acquired ? DI_OK : DIERR_NOTACQUIRED;
  }

  SDL_Joystick* m_joystick;
  uint32_t m_generation;
  bool m_formatSet;
  bool m_acquired;
};

// The SDL2 joysticks DirectInput lists: those that are not game controllers.
void ListSystemJoysticks(std::vector<DIDEVICEINSTANCEA>* found) {
  if (GetGameControllerGeneration() == 0) return;
  Sdl().SDL_JoystickUpdate();
  const int count = Sdl().SDL_NumJoysticks();
  for (int device = 0; device < count; ++device) {
    if (Sdl().SDL_IsGameController(device)) continue;
    DIDEVICEINSTANCEA instance;
    std::memset(&instance, 0, sizeof(instance));
    instance.dwSize = sizeof(instance);
    // The device index is only a place in the current list and can shift when something is plugged
    // in or removed, so the GUID carries the instance id instead.
    instance.guidInstance = SystemJoystickGuid(Sdl().SDL_JoystickGetDeviceInstanceID(device));
    const char* name = Sdl().SDL_JoystickNameForIndex(device);
    // strncpy adds no terminator to a name that fills its limit; the last byte, zeroed by the
    // memset, provides it.
    std::strncpy(instance.tszProductName, name ? name : "Joystick", sizeof(instance.tszProductName) - 1);
    std::memcpy(instance.tszInstanceName, instance.tszProductName, sizeof(instance.tszInstanceName));
    found->push_back(instance);
  }
}

// Searches for the id again because indexes may have moved since the listing. Null when the
// joystick is gone, the controllers are not started or SDL2 cannot open it. Call with g_lock held.
IDirectInputDevice8A* OpenSystemJoystick(SDL_JoystickID id) {
  const uint32_t generation = GetGameControllerGeneration();
  if (generation == 0) return nullptr;
  Sdl().SDL_JoystickUpdate();
  const int count = Sdl().SDL_NumJoysticks();
  for (int device = 0; device < count; ++device) {
    if (Sdl().SDL_JoystickGetDeviceInstanceID(device) != id || Sdl().SDL_IsGameController(device)) continue;
    SDL_Joystick* joystick = Sdl().SDL_JoystickOpen(device);
    return joystick ? new SystemJoystickDevice(joystick, generation) : nullptr;
  }
  return nullptr;
}

class DirectInput : public IDirectInput8A {
public:
  HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8A** device, void*) override {
    std::lock_guard<std::mutex> lock(g_lock);
    *device = nullptr;
    SDL_JoystickID id = 0;
    // A virtual device with this GUID takes precedence over a system joystick.
    if (FindDevice(guid) == nullptr && SystemJoystickIdOf(guid, &id)) {
      *device = OpenSystemJoystick(id);
      return *device ? DI_OK : DIERR_DEVICENOTREG;
    }
    if (FindDevice(guid) == nullptr && !IsRealKeyboard(guid)) return DIERR_DEVICENOTREG;
    *device = new Device(guid);
    return DI_OK;
  }
  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD) override {
    std::vector<DIDEVICEINSTANCEA> found;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      for (VirtualInputDevice* d : Devices()) {
        // Keyboards are never listed, and a class other than DI8DEVCLASS_GAMECTRL yields no
        // callbacks but still DI_OK.
        if (d->isKeyboard || deviceClass != DI8DEVCLASS_GAMECTRL) continue;
        DIDEVICEINSTANCEA instance;
        std::memset(&instance, 0, sizeof(instance));
        instance.dwSize = sizeof(instance);
        instance.guidInstance = d->guid;
        std::memcpy(instance.tszProductName, d->productName, sizeof(instance.tszProductName));
        std::memcpy(instance.tszInstanceName, d->productName, sizeof(instance.tszInstanceName));
        found.push_back(instance);
      }
      if (deviceClass == DI8DEVCLASS_GAMECTRL) ListSystemJoysticks(&found);
    }
    // The callback runs without the lock: it may create devices.
    for (const DIDEVICEINSTANCEA& instance : found) {
      if (callback(&instance, context) == DIENUM_STOP) break;
    }
    return DI_OK;
  }
  uint32_t Release() override {
    delete this;
    return 0;
  }
};

VirtualInputDevice* Attach(bool keyboard, const char* name) {
  std::lock_guard<std::mutex> lock(g_lock);
  static uint32_t nextId = 1;
  VirtualInputDevice* d = new VirtualInputDevice();
  std::memset(d, 0, sizeof(*d));
  if (keyboard) {
    d->guid = GUID_SysKeyboard;
  } else {
    // The counter, guarded by g_lock, keeps the GUIDs apart: the first joystick gets 0x7A1E0001 in
    // data1, the second 0x7A1E0002.
    d->guid = GUID{0x7A1E0000u + nextId++, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Zero would be one end of the 0..65535 range, so these axes start in the middle; lRx, lRy and
    // the sliders stay at 0.
    d->joystick.lX = d->joystick.lY = d->joystick.lZ = d->joystick.lRz = 32768;
    for (DWORD& pov : d->joystick.rgdwPOV) pov = 0xFFFFFFFFu;
  }
  d->isKeyboard = keyboard;
  std::strncpy(d->productName, name, sizeof(d->productName) - 1);
  Devices().push_back(d);
  // The list keeps ownership: the caller may change the device's state through this pointer but
  // must not delete it.
  return d;
}

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, IDirectInput8A** out, void*) {
  *out = nullptr;
  // A version mismatch leaves the caller with a null interface.
  if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  *out = new DirectInput();
  return DI_OK;
}

VirtualInputDevice* AttachVirtualKeyboard() { return Attach(true, "Keyboard"); }

VirtualInputDevice* AttachVirtualJoystick(const char* productName) { return Attach(false, productName); }

// Pointers returned by the attach functions are invalid afterwards. Device objects made earlier
// remain usable and report the loss, and since the GUID counter is not reset, a joystick attached
// later is not mistaken for an old one.
void DetachAllVirtualInputDevices() {
  std::lock_guard<std::mutex> lock(g_lock);
  for (VirtualInputDevice* d : Devices()) delete d;
  Devices().clear();
}
