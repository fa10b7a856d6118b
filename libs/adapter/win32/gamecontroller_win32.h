#pragma once
// Game controllers read through DirectInput (every game controller that is
// not an Xbox 360 pad, which XInput serves), and the creation of the whole
// controller list.
#include "libs/adapter/gamecontroller.h"
#include "platform/dinput/dinput.h"

class GameControllerWin32 : public GameController {
public:
  // The index counts the game controllers that are not Xbox 360 pads.
  explicit GameControllerWin32(int32_t index);
  ~GameControllerWin32() override;
  void Update(bool force) override;
  bool IsSmartJoy() const { return m_smartJoy; }
  bool HasDevice() const { return m_device != nullptr; }

private:
  // Creates the device from the stored GUID with its data format and
  // cooperative level; false (device released) when a step fails.
  bool CreateDevice();
  void ReleaseDevice();
  void ApplyState(const DIJOYSTATE& state);

  IDirectInputDevice8A* m_device;
  GUID m_guid;
  bool m_smartJoy;
};

// The DirectInput controllers, then the four XInput pads (each updated once
// with force); SetWiiControllerSlotCount(4).
void CreateGameControllers();
void CreateDirectInputControllers();
void CreateXInputControllers();
// Deletes every controller and the DirectInput object.
void DestroyGameControllers();
