#pragma once
// playertutotialhud: a tutorial notice (module 292, the type is named so): a
// root sprite with a text box under it that fades in and out as a whole on
// the game clock; a text shown stays at least a minimum time. The player
// HUD, the load screen and the lock-pick screen drive one each.
#include "game/gamemodules.h"

struct PlayerTutotialHUD : ScriptModule<PlayerTutotialHUD> {};

namespace playertutotialhud {

const int kModuleIndex = 292;

constexpr ScriptMessage<void(int32_t, int32_t)> kShow{"command_show(iTextIndex:integer,iPlayer:integer)"};
constexpr ScriptMessage<void(int32_t)> kShowText{"command_show(iTextIndex:integer)"};
constexpr ScriptMessage<void()> kHide{"command_hide"};
constexpr ScriptMessage<void()> kReset{"command_reset"};

}  // namespace playertutotialhud
