#include "platform/dinput/dinput.h"

#include <cstring>
#include <mutex>
#include <vector>

const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const DIDATAFORMAT c_dfDIKeyboard = {256};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIJOYSTATE)};

namespace {

std::mutex g_lock;
std::vector<VirtualInputDevice*>& Devices() {
  static std::vector<VirtualInputDevice*> devices;
  return devices;
}

VirtualInputDevice* FindDevice(const GUID& guid) {
  for (VirtualInputDevice* d : Devices()) {
    if (d->guid == guid) return d;
  }
  return nullptr;
}

class Device : public IDirectInputDevice8A {
public:
  explicit Device(const GUID& guid) : m_guid(guid), m_format(nullptr), m_acquired(false) {}

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    std::lock_guard<std::mutex> lock(g_lock);
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr) return DIERR_INPUTLOST;
    const DIDATAFORMAT* expected = d->isKeyboard ? &c_dfDIKeyboard : &c_dfDIJoystick;
    if (format != expected) return DIERR_INVALIDPARAM;
    m_format = format;
    return DI_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    std::lock_guard<std::mutex> lock(g_lock);
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr) return DIERR_INPUTLOST;
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    const bool foreground = (flags & DISCL_FOREGROUND) != 0, background = (flags & DISCL_BACKGROUND) != 0;
    if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
    d->cooperativeFlags = flags;
    return DI_OK;
  }
  HRESULT Acquire() override {
    std::lock_guard<std::mutex> lock(g_lock);
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr || d->refuseAcquire || m_format == nullptr) return DIERR_INPUTLOST;
    ++d->acquireCount;
    d->lost = false;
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
    if (size != m_format->dataSize) return DIERR_INVALIDPARAM;
    if (d->isKeyboard) {
      std::memcpy(data, d->keys, 256);
    } else {
      std::memcpy(data, &d->joystick, sizeof(DIJOYSTATE));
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
    VirtualInputDevice* d = FindDevice(m_guid);
    if (d == nullptr) return DIERR_INPUTLOST;
    if (d->lost) {
      m_acquired = false;
      return DIERR_INPUTLOST;
    }
    return m_acquired ? DI_OK : DIERR_NOTACQUIRED;
  }

  GUID m_guid;
  const DIDATAFORMAT* m_format;
  bool m_acquired;
};

class DirectInput : public IDirectInput8A {
public:
  HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8A** device, void*) override {
    std::lock_guard<std::mutex> lock(g_lock);
    *device = nullptr;
    if (FindDevice(guid) == nullptr) return DIERR_DEVICENOTREG;
    *device = new Device(guid);
    return DI_OK;
  }
  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD) override {
    std::vector<DIDEVICEINSTANCEA> found;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      for (VirtualInputDevice* d : Devices()) {
        if (d->isKeyboard || deviceClass != DI8DEVCLASS_GAMECTRL) continue;
        DIDEVICEINSTANCEA instance;
        std::memset(&instance, 0, sizeof(instance));
        instance.dwSize = sizeof(instance);
        instance.guidInstance = d->guid;
        std::memcpy(instance.tszProductName, d->productName, sizeof(instance.tszProductName));
        std::memcpy(instance.tszInstanceName, d->productName, sizeof(instance.tszInstanceName));
        found.push_back(instance);
      }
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
    d->guid = GUID{0x7A1E0000u + nextId++, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    d->joystick.lX = d->joystick.lY = d->joystick.lZ = d->joystick.lRz = 32768;
    for (DWORD& pov : d->joystick.rgdwPOV) pov = 0xFFFFFFFFu;
  }
  d->isKeyboard = keyboard;
  std::strncpy(d->productName, name, sizeof(d->productName) - 1);
  Devices().push_back(d);
  return d;
}

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, IDirectInput8A** out, void*) {
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  *out = new DirectInput();
  return DI_OK;
}

VirtualInputDevice* AttachVirtualKeyboard() { return Attach(true, "Keyboard"); }

VirtualInputDevice* AttachVirtualJoystick(const char* productName) { return Attach(false, productName); }

void DetachAllVirtualInputDevices() {
  std::lock_guard<std::mutex> lock(g_lock);
  for (VirtualInputDevice* d : Devices()) delete d;
  Devices().clear();
}
