#pragma once
// UnderbossMovement (module 334): the boss's close-combat footwork. Its one
// message keeps the boss at the right distance from the entity it is given
// and answers the speed it chose.
#include "game/gamemodules.h"

namespace underbossmovementmessages {

constexpr ScriptMessage<float(EntityRef, float)> kDefautMovement{"command_defaut_movement(eTarget:entity,nDistToTarget:number):number"};

}  // namespace underbossmovementmessages
