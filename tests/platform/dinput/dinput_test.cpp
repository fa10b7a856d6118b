/*
 * Drives the DirectInput 8 layer with virtual keyboards and joysticks that the tests attach
 * themselves. A device passes through fixed stages: it is created from an attached input device,
 * given the data format of its kind, acquired, and then read. Loss or unplugging ends the
 * acquisition. Attached devices are shared state outside the input object, so the fixture detaches
 * them after each test.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"

namespace {

class DirectInputTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &input_, nullptr), DI_OK); }
  void TearDown() override {
    input_->Release();
    DetachAllVirtualInputDevices();
  }
  IDirectInput8A* input_ = nullptr;
};

TEST_F(DirectInputTest, OnlyVersion8AndAttachedDevicesExist) {
  IDirectInput8A* old = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, &old, nullptr), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(old, nullptr);
  // The non-null start value shows that the failed creation writes null. No keyboard is attached
  // yet, hence the refusal.
  IDirectInputDevice8A* device = reinterpret_cast<IDirectInputDevice8A*>(1);
  EXPECT_EQ(input_->CreateDevice(GUID_SysKeyboard, &device, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(device, nullptr);
}

// Enumeration callback: context is the caller's vector of names, and DIENUM_CONTINUE asks for the
// next device.
BOOL Collect(const DIDEVICEINSTANCEA* instance, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(instance->tszProductName);
  return DIENUM_CONTINUE;
}

TEST_F(DirectInputTest, EnumeratesGameControllersOnly) {
  AttachVirtualKeyboard();
  AttachVirtualJoystick("Pad A");
  AttachVirtualJoystick("Pad B");
  std::vector<std::string> names;
  EXPECT_EQ(input_->EnumDevices(DI8DEVCLASS_GAMECTRL, Collect, &names, DIEDFL_ALLDEVICES), DI_OK);
  // The attached keyboard is left out by the device class, and the pads come in the order they
  // were attached.
  EXPECT_EQ(names, (std::vector<std::string>{"Pad A", "Pad B"}));
}

TEST_F(DirectInputTest, DeviceStateNeedsFormatAndAcquisition) {
  VirtualInputDevice* keyboard = AttachVirtualKeyboard();
  IDirectInputDevice8A* device = nullptr;
  ASSERT_EQ(input_->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
  EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick), DIERR_INVALIDPARAM) << "a keyboard takes the keyboard format";
  EXPECT_EQ(device->Acquire(), DIERR_INPUTLOST) << "no format yet";
  ASSERT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  // Exclusive and non-exclusive contradict each other, so the pair is refused.
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            DIERR_INVALIDPARAM);
  uint8_t keys[256];
  EXPECT_EQ(device->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
  ASSERT_EQ(device->Acquire(), DI_OK);
  keyboard->keys[0x1E] = 0x80;
  ASSERT_EQ(device->GetDeviceState(sizeof(keys), keys), DI_OK);
  EXPECT_EQ(keys[0x1E], 0x80);
  // Loss sticks to the device: reads keep failing until Acquire succeeds, which it can here
  // because the keyboard is still attached.
  keyboard->lost = true;
  EXPECT_EQ(device->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
  EXPECT_EQ(device->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST) << "lost until acquired again";
  ASSERT_EQ(device->Acquire(), DI_OK);
  EXPECT_EQ(device->GetDeviceState(sizeof(keys), keys), DI_OK);
  // The virtual keyboard is gone after this call, so the keyboard pointer must not be used below.
  DetachAllVirtualInputDevices();
  EXPECT_EQ(device->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST) << "unplugged";
  device->Release();
}

}  // namespace
