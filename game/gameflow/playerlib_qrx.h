#pragma once
// PlayerLib (module 16): the library through which scripts reach the
// player-side managers: the scene's PlayerManager and the master camera
// control. Each enters itself here in its initialize_local.
#include "game/gamemodules.h"

struct PlayerLib : ScriptModule<PlayerLib> {};

namespace playerlib {

// The three properties in declaration order, all exposed, no defaults.
extern const PlayerLib::Property<EntityRef> kPlayerManager;     // 0 the scene's PlayerManager
extern const PlayerLib::Property<EntityRef> kMasterCameraCtrl;  // 1 the master camera control
extern const PlayerLib::Property<EntityRef> kSpareEntity;       // 2 the subtitle node the manager switches

// The player manager PlayerLib holds, null without one.
EntityRef PlayerManagerEntity();

}  // namespace playerlib
