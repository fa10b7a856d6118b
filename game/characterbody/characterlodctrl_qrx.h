#pragma once
// CharacterLodCtrl (module 163): the level's one level-of-detail control.
// Enemy characters register when they are activated and leave when they are
// deactivated or deleted; every frame the nearest enemies to a player
// character are kept fully active (level 2), the others disabled (1).
#include "game/gamemodules.h"

struct CharacterLodCtrl : ScriptModule<CharacterLodCtrl> {};

namespace characterlodctrl {

template <typename S>
using Msg = ScriptMessage<S>;

extern const CharacterLodCtrl::Property<bool> kUseCharacterInFieldOfView;   // 0
extern const CharacterLodCtrl::Property<bool> kUseCharacterWithinDist;      // 1
extern const CharacterLodCtrl::Property<bool> kUseCharacterLineOfSight;     // 2
extern const CharacterLodCtrl::Property<float> kWithinDist;                 // 3
extern const CharacterLodCtrl::Property<float> kFieldOfViewAngle;           // 4
extern const CharacterLodCtrl::Property<int32_t> kMaxEnemyCount;            // 5
extern const CharacterLodCtrl::Property<ScriptList<EntityRef>> kEnemySpawnList;       // 6
extern const CharacterLodCtrl::Property<ScriptList<EntityRef>> kEnemyCharacterList;   // 7
extern const CharacterLodCtrl::Property<ScriptList<float>> kEnemyDistanceSqrList;     // 8
extern const CharacterLodCtrl::Property<ScriptList<EntityRef>> kPlayerCharacterList;  // 9
extern const CharacterLodCtrl::Property<ScriptList<EntityRef>> kIncommingList;        // 10
extern const CharacterLodCtrl::Property<ScriptList<EntityRef>> kOutgoingList;         // 11
extern const CharacterLodCtrl::Property<EntityRef> kReferenceNode;          // 12
extern const CharacterLodCtrl::Property<bool> kShowDebug;                   // 13

constexpr Msg<void(EntityRef)> kRegisterEnemySpawn{"command_register_enemy_spawn(eSpawn:entity)"};
constexpr Msg<void(EntityRef)> kRegisterEnemy{"command_register_enemy(eEnemyChar:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterEnemy{"command_unregister_enemy(eEnemyChar:entity)"};
constexpr Msg<void(EntityRef)> kDelete{"command_delete(eEnemyChar:entity)"};

// CHARACTER_LOD_LEVES (characterlib).
const int32_t kLodDeleted = 0;
const int32_t kLodDisabled = 1;
const int32_t kLodActive = 2;

}  // namespace characterlodctrl
