#pragma once
// menubuttonpulsate: the single pulsating highlight of the menus (module
// 70), reached through the menu library (g_eButtonPulsate). It makes one
// target's opacity pulse and gives the target its opacity back when the
// pulse stops or moves on to another target.
#include "game/gamemodules.h"

namespace menubuttonpulsate {

constexpr ScriptMessage<void(EntityRef)> kStartPulsate{"command_start_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef)> kStopPulsate{"command_stop_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void()> kReset{"command_reset"};

}  // namespace menubuttonpulsate
