#pragma once
// playerhud: one player's heads-up display (module 301), driven by the
// player's controller: health and rage or electrify bars, the damage
// overlay, the use prompt, pickup notices, the tutorial box, the reconnect
// notice and the low-health sounds.
#include "game/gamemodules.h"

struct PlayerHUD : ScriptModule<PlayerHUD> {};

namespace playerhud {

const int kModuleIndex = 301;

// The build-up HUD ("ComboBuildupHUD") the player controller forwards the
// combo notices to.
extern const PlayerHUD::Property<EntityRef> kComboBuildupHud;  // 0 m_eComboBuildupHud

// USE_TYPES the prompt knows; -1 hides it.
const int32_t kUseTypeNone = -1;

}  // namespace playerhud
