#pragma once
// The lock-pick game's fixture: the lock scene as the controller expects it
// (ten pin models with a segment of nine red pins and a "pin_start" each,
// their springs under "Springs", the cylinder's front and back, the pick,
// two cameras, the background, help button and set-pin prompt, the shaker)
// and one probe type ("LockProbe") that stands for every neighbour the
// controller talks to: the hero and its player controller, the input and
// game-state controllers, the player manager, the use trigger and its pin
// set-up, the tutorial HUD, the sound definitions and the screen fades.
// What reaches a probe or the shaker is a line of Log(), as the kit words
// deliveries ("<receiver>: <message>(<arguments>)"). The probes answer
// from LockProbeAnswers().
#include <set>
#include <string>
#include <vector>

#include "game/weapons/lockpickctrl_qrx.h"
#include "tests/game/weapons/weaponsfixture.h"

namespace weaponstest {

struct LockProbeAnswers {
  int32_t inputId = 0;
  std::vector<int32_t> heights;
  bool lockedByOther = false;
  std::set<int32_t> buttonsDown;
  std::set<int32_t> buttonsPressed;  // pressed this frame (cleared by Frame)
  int32_t metaDevice = 0;            // a gamepad
  Vector sticks[2];                  // movement (depth), camera (lift)
  bool keyboardOnly = false;
  Entity* playerCamera = nullptr;
  int fadePolls = 0;  // since the last fade command; every third poll is done
};
LockProbeAnswers& LockProbeAnswersNow();

class LockpickTest : public WeaponsTest {
protected:
  void RegisterTestTypes() override;
  void SetUp() override;
  void TearDown() override;

public:
  // The lock scene and its controller (initialized, inactive).
  void BuildLock(int pins = 10, int redPinsPerSegment = 9);
  // Activation as the use trigger sends it, with the set-up heights.
  void Activate(int32_t segments, const std::vector<int32_t>& heights);
  // Frames until StateActive runs (the opening fades done); false when it never does.
  bool RunIntoGame(float dt = 1.0f / 30.0f);
  // One frame; the pressed buttons count for this frame only.
  void Step(float dt = 1.0f / 30.0f);
  std::vector<std::string> TakeLog();
  // Deliveries are no longer written to the log (a benchmark's frames).
  void StopLogging();
  bool LogHas(const std::string& line) const;
  int LogCount(const std::string& prefix) const;

  Entity* Ctrl() const { return m_ctrl; }
  Entity* RedPin(int pin, int n) const { return m_red[pin][n]; }
  Entity* KeyPin(int pin) const { return m_keys[pin]; }
  Entity* Segment(int pin) const { return m_segments[pin]; }
  float LocalY(Entity* e);
  Vector LocalPos(Entity* e);
  // The controller's properties, through its declarations.
  template <typename T>
  T Get(const ModuleProperty<LockpickCtrl, T>& decl) {
    return P(m_ctrl, decl).Get();
  }
  template <typename T>
  void Set(const ModuleProperty<LockpickCtrl, T>& decl, const T& v) {
    P(m_ctrl, decl) = v;
  }
  bool Enabled(Entity* e);

  std::vector<std::string> m_log;
  Entity* m_ctrl = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_playerCtrl = nullptr;
  Entity* m_input = nullptr;
  Entity* m_state = nullptr;
  Entity* m_manager = nullptr;
  Entity* m_trigger = nullptr;
  Entity* m_setup = nullptr;
  Entity* m_fade = nullptr;
  Entity* m_fadeCoop = nullptr;
  Entity* m_soundPin = nullptr;
  Entity* m_soundLockPin = nullptr;
  Entity* m_soundFailure = nullptr;
  Entity* m_soundOpen = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_cameraCoop = nullptr;
  Entity* m_gameCamera = nullptr;
  Entity* m_hud = nullptr;
  Entity* m_lockRoot = nullptr;
  Entity* m_pinRoot = nullptr;
  Entity* m_back = nullptr;
  Entity* m_pick = nullptr;
  Entity* m_background = nullptr;
  Entity* m_helpButton = nullptr;
  Entity* m_prompt = nullptr;
  Entity* m_gfx = nullptr;
  Entity* m_shaker = nullptr;
  std::vector<Entity*> m_pins;
  std::vector<Entity*> m_keys;
  std::vector<Entity*> m_springs;
  std::vector<Entity*> m_segments;
  std::vector<std::vector<Entity*>> m_red;
};

}  // namespace weaponstest
