#pragma once
// screenfadectrl: the screen fade (module 266), a sprite (as a rule a
// full-screen black one) whose opacity moves smoothly toward 1 (fade in:
// the screen is covered) or 0 (fade out) on request. The messages below are
// what its users send it; they poll the two questions once a frame to wait
// for the end of a fade.
#include "game/gamemodules.h"

struct ScreenFadeCtrl : ScriptModule<ScreenFadeCtrl> {};

namespace screenfadectrl {

const int kModuleIndex = 266;

// The properties, in their cell order.
extern const ScreenFadeCtrl::Property<float> kFadeDuration;     // 0 m_nFadeDuration
extern const ScreenFadeCtrl::Property<bool> kHideInIngameMenu;  // 1 m_tHideInIngameMenu
extern const ScreenFadeCtrl::Property<float> kCurrentValue;     // 2 _nCurrentValue
extern const ScreenFadeCtrl::Property<float> kTargetValue;      // 3 _nTargetValue

constexpr ScriptMessage<void()> kFadeIn{"command_fade_in"};
constexpr ScriptMessage<void()> kFadeOut{"command_fade_out"};
constexpr ScriptMessage<bool()> kIsFadedIn{"command_is_faded_in:truth"};
constexpr ScriptMessage<bool()> kIsFadedOut{"command_is_faded_out:truth"};
constexpr ScriptMessage<void(float)> kSetValue{"command_set_value(nVal:number)"};
// The editor's buttons.
constexpr ScriptMessage<void()> kDebugFadeIn{"debug_command_fade_in"};
constexpr ScriptMessage<void()> kDebugFadeOut{"debug_command_fade_out"};

// The sprite's own opacity, which shows the fade's value.
const ScriptNamedProperty<float> kSpriteOpacity{"opacity:number"};

}  // namespace screenfadectrl
