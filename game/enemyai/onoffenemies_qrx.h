#pragma once
// OnOffEnemies (module 123): switches every enemy of one faction off or on
// through their behaviour handlers. A character root whose definition is an
// OnOffEnemies node takes its faction from it.
#include "game/gamemodules.h"

namespace onoffenemies {

struct OnOffEnemies : ScriptModule<OnOffEnemies> {};

// The property others read.
extern const OnOffEnemies::Property<int32_t> kFaction;  // 0

}  // namespace onoffenemies
