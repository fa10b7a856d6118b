#pragma once
// CharacterSpawner (module 174): keeps the enemies placed under it alive
// by spawning fresh ones into their slots, and keeps and cleans up their
// bodies.
#include "game/gamemodules.h"

struct CharacterSpawner : ScriptModule<CharacterSpawner> {};

namespace characterspawner {

// What others read of a spawner: its slots' characters, the bodies it
// keeps, whether it spawns and how many it has spawned.
extern const CharacterSpawner::Property<ScriptList<EntityRef>> kCharacterRootList;      // 0
extern const CharacterSpawner::Property<ScriptList<DeadEnemiesStruct>> kDeadEnemiesList;  // 1
extern const CharacterSpawner::Property<bool> kActive;                                  // 7
extern const CharacterSpawner::Property<int32_t> kNumSpawned;                           // 9

}  // namespace characterspawner
