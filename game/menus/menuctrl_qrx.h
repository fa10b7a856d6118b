#pragma once
// menuctrl: the menu controller of a scene (module 71). It registers itself
// with the menu library, tells every registered listener when a window
// opens or closes, and holds the text boxes of menu texts and button names
// and the button prompt window.
#include "game/gamemodules.h"

struct MenuCtrl : ScriptModule<MenuCtrl> {};

namespace menuctrl {

const int kModuleIndex = 71;

extern const MenuCtrl::Property<EntityRef> kMenuTextSlots;      // 0 m_eMenuTextSlots
extern const MenuCtrl::Property<EntityRef> kGamepadTextSlots;   // 1 m_eGamepadTextSlots
extern const MenuCtrl::Property<EntityRef> kPCTextSlots;        // 2 m_ePCTextSlots
extern const MenuCtrl::Property<EntityRef> kButtonPromptWindow;  // 3 m_eButtonPromptWindow
extern const MenuCtrl::Property<ScriptList<EntityRef>> kListenerList;  // 4 _eListenerList

constexpr ScriptMessage<void(EntityRef)> kRegisterListener{"command_register_menu_event_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnregisterListener{"command_unregister_menu_event_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kBroadcastMenuOpened{"command_broadcast_menu_opened(eWindow:entity)"};
constexpr ScriptMessage<void(EntityRef, bool)> kBroadcastMenuClosed{
    "command_broadcast_menu_closed(eWindow:entity,tStackEmpty:truth)"};
// What listeners receive.
constexpr ScriptMessage<void(EntityRef)> kMenuWindowOpened{"command_menu_window_opened(eWindow:entity)"};
constexpr ScriptMessage<void(EntityRef, bool)> kMenuWindowClosed{"command_menu_window_closed(eWindow:entity,tStackEmpty:truth)"};

}  // namespace menuctrl
