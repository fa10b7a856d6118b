#pragma once
// combobuttonhud: a button icon of the combo display (module 76). The
// build-up HUD uses its buttons as a ring; each animates itself on the real
// clock (pulse, slide, shake, fall, fade) and registers with its parent as
// it starts.
#include "game/gamemodules.h"

namespace combobuttonhud {

const int kModuleIndex = 76;

constexpr ScriptMessage<bool()> kIsDropping{"command_is_dropping:truth"};
constexpr ScriptMessage<void()> kStopDropping{"command_stop_dropping"};
constexpr ScriptMessage<void()> kReinit{"command_reinit"};
constexpr ScriptMessage<void(float, float, float, float)> kPulsate{
    "command_pulsate(nPulseInTime:number,nPulseOutTime:number,nPulseFactor:number,nDelay:number)"};
constexpr ScriptMessage<void(Vector, float, float)> kMoveTo{
    "command_move_to_pos(vPos:vector,nMoveTime:number,nMoveDelay:number)"};
constexpr ScriptMessage<void()> kFallAway{"command_fall_away"};
constexpr ScriptMessage<void(float, float)> kFadeOut{"command_fade_out(nFadeTime:number,nFadeDelay:number)"};
constexpr ScriptMessage<void(float, float, float, float)> kRandomShake{
    "command_random_shake(nRandomShakeMax:number,nRandomShakeMin:number,nRandomShakeTime:number,nRandomShakeDelay:number)"};
constexpr ScriptMessage<void()> kShow{"command_show"};
constexpr ScriptMessage<void()> kSafetyClear{"command_SafetyClear"};

// What a button sends its parent, the build-up HUD.
constexpr ScriptMessage<void(EntityRef)> kAddButton{"command_add_button(e:entity)"};

}  // namespace combobuttonhud
