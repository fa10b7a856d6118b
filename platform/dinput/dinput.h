#pragma once
// Our stand-in for DirectInput 8: the calls the keyboard and the DirectInput
// game controllers make. While the window layer has a keyboard (a display
// is open, or input is played: platform/win32/windowinput.h) the system
// keyboard is that one, read by physical key; once the game controllers are started, SDL2's joysticks
// that are not game controllers (those are XInput pads) are listed as game
// controllers, and one that goes away reads as lost. Beside them, virtual
// devices kept in memory: a test (or a tool) attaches a virtual keyboard or
// joystick and sets its state. Headless, without played input and with
// nothing attached, creating the system keyboard fails and no game controller is enumerated.
#include <cstdint>

#include "platform/win32/window.h"

const HRESULT DI_OK = 0;
const HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001E);
const HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000C);
const HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154);
const HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
const HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047E);

const DWORD DIRECTINPUT_VERSION = 0x0800;

// Cooperative levels.
const DWORD DISCL_EXCLUSIVE = 0x1;
const DWORD DISCL_NONEXCLUSIVE = 0x2;
const DWORD DISCL_FOREGROUND = 0x4;
const DWORD DISCL_BACKGROUND = 0x8;

// Device enumeration.
const DWORD DI8DEVCLASS_GAMECTRL = 4;
const DWORD DIEDFL_ALLDEVICES = 0x0;
const BOOL DIENUM_STOP = 0;
const BOOL DIENUM_CONTINUE = 1;

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// The system keyboard's device GUID.
extern const GUID GUID_SysKeyboard;

// The two data formats the engine uses.
struct DIDATAFORMAT {
  DWORD dataSize;  // bytes of one device state
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes: bit 7 of each byte = key down
extern const DIDATAFORMAT c_dfDIJoystick;  // a DIJOYSTATE

struct DIJOYSTATE {
  int32_t lX, lY, lZ;        // 0..65535, centre 32768
  int32_t lRx, lRy, lRz;
  int32_t rglSlider[2];
  DWORD rgdwPOV[4];          // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
  uint8_t rgbButtons[32];    // bit 7 = down
};

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];
  char tszProductName[260];
};
typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(const DIDEVICEINSTANCEA* instance, void* context);

class IDirectInputDevice8A {
public:
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT Poll() = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  virtual uint32_t Release() = 0;

protected:
  virtual ~IDirectInputDevice8A() {}
};

class IDirectInput8A {
public:
  virtual HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8A** device, void* outer) = 0;
  virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context,
                              DWORD flags) = 0;
  virtual uint32_t Release() = 0;

protected:
  virtual ~IDirectInput8A() {}
};

// Creates the DirectInput object; fails for a version other than 0x0800.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, IDirectInput8A** out, void* outer);

// --- Virtual devices ------------------------------------------------------
// A keyboard or joystick that the DirectInput object can see. The state is
// what the next GetDeviceState returns; a lost device fails with
// DIERR_INPUTLOST until acquired again.
struct VirtualInputDevice {
  GUID guid;
  bool isKeyboard;
  char productName[260];
  uint8_t keys[256];
  DIJOYSTATE joystick;
  bool lost;           // the next reads fail with DIERR_INPUTLOST until Acquire
  bool refuseAcquire;  // Acquire fails
  // Recorded by the layer.
  DWORD cooperativeFlags;
  int acquireCount;
};

// Attaches a device (keyboards take GUID_SysKeyboard); returns it.
VirtualInputDevice* AttachVirtualKeyboard();
VirtualInputDevice* AttachVirtualJoystick(const char* productName);
// Detaches and frees every virtual device.
void DetachAllVirtualInputDevices();
