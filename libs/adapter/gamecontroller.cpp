/*
 * Keeps the process-wide controller list and turns the raw input a back end reports into button
 * states with press and release edges. A controller's Update is expected to feed SetDigitalButton
 * and SetAnalogButton, which compare the new input with the stored down bit. UpdateGameControllers
 * drives a frame: it clears the old edges, polls each controller, then settles which one is
 * primary. Trigger thresholds live both in file globals, copied by new controllers, and in each
 * controller.
 */
#include "libs/adapter/gamecontroller.h"

#include <cstring>

#include "libs/toolbox/log.h"
#include "libs/toolbox/mathfunc.h"

namespace {

struct ControllerList {
  ControllerList() : controllers(kInputMemoryCategory, ALLOCATOR_DEFAULT) {}
  vec<GameController*> controllers;
  int32_t primary = 0;
  uint32_t frame = 0;
};

// Built at the first call, so controllers can be added whatever the order in which other static
// objects are constructed.
ControllerList& List() {
  static ControllerList list;
  return list;
}

int32_t g_wiiSlotCount = 0;

// Indexed by GamepadButton, so the order must match that enum: entry 4 is MENU_RIGHT because
// kMenuRight is 4.
const char* const kButtonNames[kGamepadButtonCount] = {
    "DPAD_UP",          "DPAD_DOWN",         "DPAD_LEFT",         "DPAD_RIGHT",
    "MENU_RIGHT",       "MENU_LEFT",         "LEFT_STICK_CLICK",  "RIGHT_STICK_CLICK",
    "LEFT_SHOULDER_UP", "RIGHT_SHOULDER_UP", "BUTTON_DOWN",       "BUTTON_RIGHT",
    "BUTTON_LEFT",      "BUTTON_UP",         "LEFT_SHOULDER_DOWN", "RIGHT_SHOULDER_DOWN"};

// Thresholds shared by every controller made later.
float g_pressedThreshold = 0.1f;
float g_releasedThreshold = 0.08f;

}  // namespace

GameController::GameController()
    : m_name("<UNKNOWN>"), m_connected(false), m_vibrationChanged(false),
      m_pressedThreshold(g_pressedThreshold), m_releasedThreshold(g_releasedThreshold) {
  ResetState();
}

GameController::~GameController() {}

// Buttons go straight to 0, not 2, so a reset reports no release edge. The name and the connected
// flag are left as they are.
void GameController::ResetState() {
  std::memset(m_buttons, 0, sizeof(m_buttons));
  for (float& v : m_analog) v = 0.0f;
  for (auto& stick : m_sticks) stick[0] = stick[1] = 0.0f;
  m_motors[0] = m_motors[1] = 0.0f;
  m_vibrationChanged = false;
}

GameController* GameController::GetController(int32_t index) {
  ControllerList& list = List();
  if (index < 0 || index >= list.controllers.Count()) return nullptr;
  return list.controllers[index];
}

int32_t GameController::GetControllerCount() { return List().controllers.Count(); }

int32_t GameController::GetPrimaryIndex() { return List().primary; }

float GameController::GetAnalog(int32_t button) const {
  return button >= 0 && button < kGamepadButtonCount ? m_analog[button] : 0.0f;
}

void GameController::GetStick(int32_t stick, float* x, float* y) const {
  const bool valid = stick >= 0 && stick < kGamepadStickCount;
  *x = valid ? m_sticks[stick][0] : 0.0f;
  *y = valid ? m_sticks[stick][1] : 0.0f;
}

float GameController::GetMotorSpeed(int32_t motor) const { return motor == 0 || motor == 1 ? m_motors[motor] : 0.0f; }

void GameController::SetVibration(int32_t motor, float speed) {
  if (motor != 0 && motor != 1) return;
  if (speed == m_motors[motor]) return;
  m_motors[motor] = Clamp01(speed);
  m_vibrationChanged = true;
}

void GameController::GetTriggerThresholds(float* pressed, float* released) const {
  *pressed = m_pressedThreshold;
  *released = m_releasedThreshold;
}

// Masks the changed bit: 3 (just pressed) becomes 1 (held), 2 (just released) becomes 0.
void GameController::ClearEdges() {
  for (uint8_t& state : m_buttons) state &= 1;
}

// The state is written only when the level differs from bit 0, so a button held over several
// updates stays at 1 after its edge is cleared. The index is not checked here: callers must pass
// 0-15.
void GameController::SetDigitalButton(int32_t button, bool down) {
  if ((m_buttons[button] & 1) != (down ? 1 : 0)) m_buttons[button] = down ? 3 : 2;
  m_analog[button] = down ? 1.0f : 0.0f;
}

void GameController::SetAnalogButton(int32_t button, float value) {
  const bool down = (m_buttons[button] & 1) != 0;
  if (!down && value > m_pressedThreshold) {
    m_buttons[button] = 3;
  } else if (value <= m_releasedThreshold) {
    if (down) m_buttons[button] = 2;
    else m_buttons[button] = 0;
  }
  m_analog[button] = value;
}

void SetTriggerThresholds(float pressed, float released) {
  pressed = Clamp01(pressed);
  released = Clamp01(released);
  // Compared after clamping, so 1.5 and 1.2 both count as 1 and are accepted as equal.
  if (released > pressed) {
    LogPrintf("[warning] GameController::SetTriggerThresholds(): Ensure 'pressed' > 'released'!!!"
              "(given: pressed=%f, released=%f)\n",
              pressed, released);
    return;
  }
  g_pressedThreshold = pressed;
  g_releasedThreshold = released;
  // The globals reach only controllers made later; those already in the list hold their own
  // copies.
  for (GameController* controller : List().controllers) {
    controller->m_pressedThreshold = pressed;
    controller->m_releasedThreshold = released;
  }
}

const char* GetGamepadButtonName(int32_t button) {
  return button >= 0 && button < kGamepadButtonCount ? kButtonNames[button] : "<none>";
}

void AddGameController(GameController* controller) { List().controllers.PushBack(controller); }

void DeleteGameControllers() {
  ControllerList& list = List();
  for (GameController* controller : list.controllers) delete controller;
  list.controllers.Clear();
  list.primary = 0;
}

uint32_t GetGameControllerFrame() { return List().frame; }

void UpdateGameControllers(uint32_t frame) {
  ControllerList& list = List();
  if (list.controllers.Count() == 0) return;
  // Stored before the polling so that a controller's Update can read it through
  // GetGameControllerFrame.
  list.frame = frame;
  for (GameController* controller : list.controllers) {
    // Must come before Update, which sets the new edges: each edge then lasts until the next call.
    controller->ClearEdges();
    controller->Update(false);
  }
  GameController* primary = GameController::GetController(list.primary);
  // A lost primary passes to the first connected controller. If none is connected, the index stays
  // as it was.
  if (primary == nullptr || !primary->IsConnected()) {
    for (int32_t i = 0; i < list.controllers.Count(); ++i) {
      if (list.controllers[i]->IsConnected()) {
        list.primary = i;
        break;
      }
    }
  }
  // Holding all five together on a connected controller makes it primary, even while the present
  // one is still connected. With several holding them, the lowest index wins.
  static const int32_t kClaimButtons[] = {kLeftShoulderUp, kLeftShoulderDown, kLeftStickClick, kButtonDown,
                                          kButtonLeft};
  for (int32_t i = 0; i < list.controllers.Count(); ++i) {
    GameController* controller = list.controllers[i];
    if (!controller->IsConnected()) continue;
    bool all = true;
    for (int32_t button : kClaimButtons) all = all && controller->IsButtonDown(button);
    if (all) {
      list.primary = i;
      break;
    }
  }
}

WiiController* GetWiiController(int32_t) { return nullptr; }
void SetWiiControllerSlotCount(int32_t count) { g_wiiSlotCount = count; }
int32_t GetWiiControllerSlotCount() { return g_wiiSlotCount; }
void UpdateWiiControllers() {}
