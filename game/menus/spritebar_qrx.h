#pragma once
// spritebar: a sprite that shows a value from 0 to 1 as a horizontal bar
// (module 282), with short-lived chunk sprites beside it when the value
// jumps and a colour pulse at a low or a full value. The player HUD's bars
// drive it and read its smoothed value back.
#include "game/gamemodules.h"

struct SpriteBar : ScriptModule<SpriteBar> {};

namespace spritebar {

const int kModuleIndex = 282;

// 0 RIGHT: the left edge stays; 1 LEFT: the right edge stays.
extern const SpriteBar::Property<int32_t> kGrowDirection;  // 0 m_igrowdirection
const int32_t kGrowRight = 0;
const int32_t kGrowLeft = 1;
// What tells a sprite bar from other sprites ("HasProperty(string):truth").
const char* const kGrowDirectionName = "m_igrowdirection";

constexpr ScriptMessage<void(float)> kSetBar{"command_set_bar(nNewValue:number)"};
constexpr ScriptMessage<float()> kGetInterpolatedValue{"command_get_interpolated_value:number"};
constexpr ScriptMessage<void(Vector)> kSetPos{"command_set_pos(vPos:vector)"};
constexpr ScriptMessage<void(bool)> kSetFullSizePulse{"command_set_full_size_pulse(tPulse:truth)"};
constexpr ScriptMessage<void(float)> kSetFullSizePulseValue{"command_set_full_size_pulse_value(nVal:number)"};

}  // namespace spritebar
