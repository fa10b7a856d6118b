#pragma once
// levelscenectrl: the controller of a level scene (module 296), held in the
// scene library. It opens the in-game and ability menus from the pad, keeps
// count of the menus that are open, runs game over (time and sound slowed to
// a stop, then the game-over menu) and the level end (the scene recorded
// complete, the end movie, then the level-end menu or, after the last level,
// the final cutscene), and hands out the level's hero models.
#include "game/gamemodules.h"

struct LevelSceneCtrl : ScriptModule<LevelSceneCtrl> {};

namespace levelscenectrl {

const int kModuleIndex = 296;

constexpr ScriptMessage<bool()> kInIngameMenu{"command_in_ingame_menu:truth"};
constexpr ScriptMessage<bool()> kInGameoverMenu{"command_in_gameover_menu:truth"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetOverrideModel{"command_get_override_model(iCharacterType:integer):entity"};
constexpr ScriptMessage<EntityRef()> kGetElectricModel{"command_get_electric_model:entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetHeadModel{"command_get_head_model(iCharacterType:integer):entity"};
constexpr ScriptMessage<void()> kShowIngameMenu{"command_show_ingame_menu"};
constexpr ScriptMessage<void()> kShowAbilitiesMenu{"command_show_abilities_menu"};
// The menus tell it when they open and close.
constexpr ScriptMessage<void(EntityRef)> kEnterMenu{"command_enter_menu(eMenuCtrl:entity)"};
constexpr ScriptMessage<void(EntityRef)> kExitMenu{"command_exit_menu(eMenuCtrl:entity)"};

// GAME_EVENTS of a level's endings.
const int32_t kGameEventLevelEnd = 101;
const int32_t kGameEventGameOver = 102;
const int32_t kGameEventCharacterDead = 201;

}  // namespace levelscenectrl
