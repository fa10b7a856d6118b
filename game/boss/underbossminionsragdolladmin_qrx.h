#pragma once
// UnderbossMinionsRagdollAdmin (module 140): the boss arena's list of
// character spawners, which the scene fills and asks to remove the dead
// minions every listed spawner holds.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace underbossminionsragdolladmin {

constexpr ScriptMessage<void(EntityRef)> kAddToSpawnerList{"command_add_to_spawner_list(eNode:entity)"};
constexpr ScriptMessage<void(EntityRef)> kFireShockWave{"command_fire_shock_wave(eNode:entity)"};
constexpr ScriptMessage<void(EntityRef)> kRemoveEnemies{"command_remove_enemies(eCharacterRoot:entity)"};

struct UnderbossMinionsRagdollAdmin : ScriptModule<UnderbossMinionsRagdollAdmin> {};
extern const UnderbossMinionsRagdollAdmin::Property<ScriptList<EntityRef>> kSpawnerList;  // 0

}  // namespace underbossminionsragdolladmin
