#pragma once
// GameEventLib (module 5): the library through which every sender and
// listener of game events reaches the game-event control. The control enters
// itself here in its initialize_local; users read the entry at every use.
#include "game/gamemodules.h"

struct GameEventLib : ScriptModule<GameEventLib> {};

namespace gameeventlib {

extern const GameEventLib::Property<EntityRef> kGameEventCtrl;  // 0 g_eGameEventCtrl

}  // namespace gameeventlib

// The game-event control GameEventLib holds, null before one has started.
EntityRef GameEventLibGameEventCtrl();
