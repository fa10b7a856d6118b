// ScreenFadeCtrl (module 266): a sprite whose opacity moves toward its
// target at a rate fixed when it becomes active (1 / m_nFadeDuration, in
// opacity per real second), by the real frame time, so a fade lasts as long
// when the game is slowed down. The sprite shows while its opacity is not
// 0, and hides while an in-game menu is open (unless told not to), so that
// the menu is not covered; the fade then stands still.
//
// A duration of 0 or less has no rate: such a fade completes in its next
// step. (Infinity times a frame time of 0 is no number: the value would
// never reach its target and every wait on the fade would last for ever.)
#include "game/menus/screenfadectrl_qrx.h"

#include <cmath>
#include <limits>

#include "game/common/enginemessages.h"
#include "game/levels/scenectrllib_qrx.h"

namespace screenfadectrl {

const ScreenFadeCtrl::Property<float> kFadeDuration{"m_nFadeDuration:number", "0.500000", "control=string", 3};
const ScreenFadeCtrl::Property<bool> kHideInIngameMenu{"m_tHideInIngameMenu:truth", "true", "control=truth", 3};
const ScreenFadeCtrl::Property<float> kCurrentValue{"_nCurrentValue:number", "0.000000", nullptr, 0};
const ScreenFadeCtrl::Property<float> kTargetValue{"_nTargetValue:number", "0.000000", nullptr, 0};
const ScreenFadeCtrl::Property<bool> kActivateButton{
    "_bActivate:truth", nullptr, "control=button|name=Activate|msg=debug_command_fade_in|caption= ", 0};
const ScreenFadeCtrl::Property<bool> kDeactivateButton{
    "_bDeactivate:truth", nullptr, "control=button|name=Deactivate|msg=debug_command_fade_out|caption= ", 0};

namespace {

using S = ScreenFadeCtrl;

const float kNoRate = std::numeric_limits<float>::infinity();

// --- StateActive: one step toward the target each frame, for good.
struct StateActive : S::Block<StateActive> {
  SCRIPT_LOCAL(float, noneoverdur);

  // The sprite shows the value: visible exactly while it is not 0.
  void Show(float value) {
    PropertyOf(Self(), kSpriteOpacity) = value;
    PropertyOf(Self(), kVisibleProperty) = value != 0.0f;
  }
  bool HiddenForMenu() { return SceneCtrlLibIngameMenuOpen() && Property(kHideInIngameMenu).Get(); }
  // How far the value moves this frame.
  float Move() {
    const float move = noneoverdur * BuiltinValueOf(kRealTimePassedValue);
    return std::isnan(move) ? kNoRate : move;
  }
  void StepTowardTarget() {
    const float current = Property(kCurrentValue).Get();
    const float target = Property(kTargetValue).Get();
    if (current == target) return;
    const float next = target > current ? std::fmin(current + Move(), target) : std::fmax(current - Move(), target);
    Property(kCurrentValue) = next;
    Show(next);
  }
  int Body() {
    SCRIPT_BEGIN;
    noneoverdur = Property(kFadeDuration).Get() > 0.0f ? 1.0f / Property(kFadeDuration).Get() : kNoRate;
    while (true) {
      if (HiddenForMenu()) {
        PropertyOf(Self(), kVisibleProperty) = false;
      } else {
        StepTowardTarget();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnFadeIn() { Property(kTargetValue) = 1.0f; }
  void OnFadeOut() { Property(kTargetValue) = 0.0f; }
  void OnIsFadedIn(ScriptReply<bool> out) { out = Property(kCurrentValue).Get() == 1.0f; }
  void OnIsFadedOut(ScriptReply<bool> out) { out = Property(kCurrentValue).Get() == 0.0f; }
  // A jump: it ends any fade under way.
  void OnSetValue(float nVal) {
    Property(kCurrentValue) = nVal;
    Property(kTargetValue) = nVal;
    Show(nVal);
  }
};

// --- The root: waits until initialize_local makes the fade active.
struct Root : S::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateActive); }
  void OnDebugFadeIn() { HANDLER_SEND(EntityRef(Self()), kFadeIn); }
  void OnDebugFadeOut() { HANDLER_SEND(EntityRef(Self()), kFadeOut); }
};

}  // namespace

}  // namespace screenfadectrl

Script* RegisterScreenFadeCtrlScript(int moduleIndex) {
  using namespace screenfadectrl;
  return RegisterScriptModule<ScreenFadeCtrl>(ScriptModuleHeader("ScreenFadeCtrl", moduleIndex).Base("Sprite"),
                                              {
                                                  StateBlock<StateActive>("StateActive"),         // 0
                                                  On<&StateActive::OnFadeIn>(kFadeIn),            // 1
                                                  On<&StateActive::OnFadeOut>(kFadeOut),          // 2
                                                  On<&StateActive::OnIsFadedIn>(kIsFadedIn),      // 3
                                                  On<&StateActive::OnIsFadedOut>(kIsFadedOut),    // 4
                                                  On<&StateActive::OnSetValue>(kSetValue),        // 5
                                                  RootBlock<Root>(),                              // 6
                                                  On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 7
                                                  On<&Root::OnDebugFadeIn>(kDebugFadeIn),         // 8
                                                  On<&Root::OnDebugFadeOut>(kDebugFadeOut),       // 9
                                              });
}
