#pragma once
// Game controllers: every back end reports the same sixteen logical buttons
// (state byte: bit 0 down, bit 1 changed since the last edge clear), an
// analog value per button (0..1), three sticks and two vibration motors.
// One process-wide list holds the DirectInput controllers first, then the
// four XInput pads; one of them is the primary controller.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// Memory category of the input devices' records (controllers, keyboards, mice).
const int kInputMemoryCategory = 22;

const int32_t kGamepadButtonCount = 16;
const int32_t kGamepadStickCount = 3;

enum GamepadButton {
  kDpadUp = 0, kDpadDown, kDpadLeft, kDpadRight, kMenuRight, kMenuLeft, kLeftStickClick, kRightStickClick,
  kLeftShoulderUp, kRightShoulderUp, kButtonDown, kButtonRight, kButtonLeft, kButtonUp, kLeftShoulderDown,
  kRightShoulderDown
};

class GameController {
public:
  GameController();
  virtual ~GameController();
  // force: poll even a disconnected pad this frame.
  virtual void Update(bool force) = 0;

  static GameController* GetController(int32_t index);
  static int32_t GetControllerCount();
  static int32_t GetPrimaryIndex();

  const Str& GetName() const { return m_name; }
  bool IsConnected() const { return m_connected; }
  // Buttons outside 0-15 read as up.
  bool IsButtonDown(int32_t button) const { return (State(button) & 1) != 0; }
  bool IsButtonPressed(int32_t button) const { return State(button) == 3; }
  bool IsButtonReleased(int32_t button) const { return State(button) == 2; }
  float GetAnalog(int32_t button) const;
  // Stick (x, y); (0, 0) for a stick outside 0-2.
  void GetStick(int32_t stick, float* x, float* y) const;
  float GetMotorSpeed(int32_t motor) const;
  // A speed that differs from the stored one is stored clamped to 0..1 and
  // marks the vibration as changed.
  void SetVibration(int32_t motor, float speed);
  bool IsVibrationChanged() const { return m_vibrationChanged; }
  void GetTriggerThresholds(float* pressed, float* released) const;

  // Keeps only bit 0 of every button (the per-frame edge clear).
  void ClearEdges();

protected:
  uint8_t State(int32_t button) const {
    return button >= 0 && button < kGamepadButtonCount ? m_buttons[button] : 0;
  }
  void SetDigitalButton(int32_t button, bool down);
  void SetAnalogButton(int32_t button, float value);
  // Everything back to rest: buttons, analog values, sticks, motors.
  void ResetState();

  Str m_name;
  bool m_connected;
  uint8_t m_buttons[kGamepadButtonCount];
  float m_analog[kGamepadButtonCount];
  float m_sticks[kGamepadStickCount][2];
  bool m_vibrationChanged;
  float m_motors[2];
  float m_pressedThreshold;
  float m_releasedThreshold;

  friend void SetTriggerThresholds(float pressed, float released);
};

// Both clamped to 0..1; stored for every controller when released <= pressed,
// otherwise nothing is stored and a warning reaches the log.
void SetTriggerThresholds(float pressed, float released);

// "DPAD_UP" ... "RIGHT_SHOULDER_DOWN"; "<none>" outside 0-15.
const char* GetGamepadButtonName(int32_t button);

// Appends a controller to the list (the list owns it).
void AddGameController(GameController* controller);
// Deletes every controller and empties the list.
void DeleteGameControllers();
// The per-frame update: edges cleared, every controller updated, then the
// primary rules. frame is the engine's frame counter (staggers pad polling).
void UpdateGameControllers(uint32_t frame);
// The frame counter of the update in progress.
uint32_t GetGameControllerFrame();

// Wii controllers exist only for that platform kind: the list stays empty.
class WiiController;
WiiController* GetWiiController(int32_t index);
void SetWiiControllerSlotCount(int32_t count);
int32_t GetWiiControllerSlotCount();
void UpdateWiiControllers();
