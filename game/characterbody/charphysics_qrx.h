#pragma once
// CharPhysics (module 188): a character-controller capsule a level places
// that chases the node named "Enemy", one sweep per frame towards a point
// half a unit below it.
#include "game/gamemodules.h"

struct CharPhysics : ScriptModule<CharPhysics> {};

namespace charphysics {

extern const CharPhysics::Property<EntityRef> kEnemy;  // 0 m_eEnemy
extern const CharPhysics::Property<int32_t> kMask;     // 1 imask

// The collision groups of the enemy node and of the capsule, and the
// controller mask of the sweeps (groups 0 and 31).
const int32_t kEnemyGroup = 30;
const int32_t kFollowerGroup = 31;
const int32_t kSweepControllerMask = static_cast<int32_t>(0x80000001u);

}  // namespace charphysics
