#pragma once
// menuingamectrl: the in-game menu controller of a level (module 72),
// reached through the menu library: the pause menu with its quit and
// restart confirmations, the game-over menu with its own two, and the scene
// requests those menus and the end of a level make.
#include "game/gamemodules.h"

struct MenuIngameCtrl : ScriptModule<MenuIngameCtrl> {};

namespace menuingamectrl {

const int kModuleIndex = 72;

// What the level scene controller sends it.
constexpr ScriptMessage<void()> kActivateIngameMenu{"command_activate_ingame_menu"};
constexpr ScriptMessage<void()> kActivateGameoverMenu{"command_activate_gameover_menu"};
constexpr ScriptMessage<void()> kActivateLevelendMenu{"command_activate_levelend_menu"};

}  // namespace menuingamectrl

// What the menus' controllers answer when activated from elsewhere (the
// settings and ability menus).
namespace menuactivation {
constexpr ScriptMessage<void()> kActivate{"command_activate"};
constexpr ScriptMessage<void(int32_t)> kActivateSpecific{"command_activate_specific(iPlayable:integer)"};
}  // namespace menuactivation
