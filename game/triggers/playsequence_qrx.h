#pragma once
// playsequence: what scripts send a property sequence node that carries the
// PlaySequence script (module 285, in sequencetriggers_qrx.cpp): play towards
// either end, turn towards a wanted direction, jump to an end.
#include "game/gamemodules.h"

namespace playsequence {

constexpr ScriptMessage<void()> kPlayForward{"command_play_forward"};
constexpr ScriptMessage<void()> kPlayBack{"command_play_back"};
constexpr ScriptMessage<void()> kWantedEnd{"command_wanted_end"};
constexpr ScriptMessage<void()> kWantedStart{"command_wanted_start"};
constexpr ScriptMessage<void(float)> kWantedDir{"command_wanted_dir(nDir:number)"};
constexpr ScriptMessage<void()> kResetStart{"command_reset_start"};
constexpr ScriptMessage<void()> kResetEnd{"command_reset_end"};

}  // namespace playsequence
