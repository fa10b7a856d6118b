#pragma once
// mainmenuscenectrl: the controller of the main menu scene (module 294):
// the title screen with its attract movie, the platform start-up, the PC
// input-device assignment, the main menu, the chapter select, the quit
// confirmation and the co-op set-up, up to the request for the chosen level.
#include "game/gamemodules.h"

struct MainMenuSceneCtrl : ScriptModule<MainMenuSceneCtrl> {};

namespace mainmenuscenectrl {

const int kModuleIndex = 294;

constexpr ScriptMessage<void()> kMouseClickStart{"command_mouse_click_start"};
constexpr ScriptMessage<void()> kMenuButtonStart{"command_menu_button_start"};
constexpr ScriptMessage<void()> kAdjustPosition{"command_adjust_position"};
// The title screen's window and the main window.
extern const MainMenuSceneCtrl::Property<EntityRef> kTitleScreenWindow;
extern const MainMenuSceneCtrl::Property<EntityRef> kMainWindow;

}  // namespace mainmenuscenectrl
