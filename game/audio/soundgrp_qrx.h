#pragma once
// SoundGrp (module 201): the script on a SoundGroup node. It lists the sound
// definitions that joined it, stops them with a fade, pauses the group, links
// it to its parent group and effect, and registers with the sound controller.
#include "game/gamemodules.h"

struct SoundGrp : ScriptModule<SoundGrp> {};

namespace soundgrp {

template <typename S>
using Msg = ScriptMessage<S>;

constexpr Msg<void(EntityRef)> kAddSound{"command_add_sound(entity)"};
constexpr Msg<void(EntityRef)> kRemoveSound{"command_remove_sound(entity)"};
constexpr Msg<void(float)> kStop{"command_stop(number)"};
constexpr Msg<void()> kPause{"command_pause"};
constexpr Msg<void()> kUnpause{"command_unpause"};

}  // namespace soundgrp

namespace soundgrp {
// Read by the sound controller when the in-game menu opens and closes.
extern const SoundGrp::Property<bool> kStopGroupInMenu;  // 1 m_tStopGroupInMenu
}  // namespace soundgrp
