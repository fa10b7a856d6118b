#pragma once
// PublicLib: the collision-effect and combat-effect enumerations that the
// effect, sound and character modules share, and three project-wide values
// they read from the library entity (PublicLib::GetLibraryEntity()).
#include "game/gamemodules.h"

struct PublicLib : ScriptModule<PublicLib> {};

namespace publiclib {

// Properties in declaration order; their names live in the script database,
// the ids and kinds are fixed.
extern const PublicLib::Property<int32_t> kCollisionEffectTypeCount;  // 0 0xA00474A9
extern const PublicLib::Property<int32_t> kCombatEffectTypeCount;     // 1 0x82B18F86
// The global damage factor: multiplies the damage of every attack, counter
// attack and special power.
extern const PublicLib::Property<float> kGlobalDamageFactor;  // 2 0x4A315E61

}  // namespace publiclib
