#pragma once
// menuwidgetbase: the base of every menu widget (module 67), one selectable
// line of a menu window. It finds its window and registers with it, answers
// whether it is displayed, alive and selectable, and reports a press to its
// window's owner. Derived widgets (the button, module 330) inherit its
// properties at their cells and its members at their indices.
//
// The widget protocol, the messages that windows and widgets exchange, is
// declared here once for both sides.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

struct MenuWidgetBase : ScriptModule<MenuWidgetBase> {};

namespace menuwidgetbase {

const int kModuleIndex = 67;

// The properties, in their cell order.
extern const MenuWidgetBase::Property<int32_t> kData;             // 0 m_iData
extern const MenuWidgetBase::Property<bool> kDisplayItem;         // 1 m_tDisplayItem
extern const MenuWidgetBase::Property<float> kTopAnchor;          // 2 m_nTopAnchor
extern const MenuWidgetBase::Property<float> kLeftAnchor;         // 3 m_nLeftAnchor
extern const MenuWidgetBase::Property<int32_t> kNameTextSlot;     // 4 m_iNameTextSlot
extern const MenuWidgetBase::Property<ScriptText> kDebugText;     // 5 m_sDebugText
extern const MenuWidgetBase::Property<bool> kSmallText;           // 6 m_tSmallText
extern const MenuWidgetBase::Property<EntityRef> kWindow;         // 7 _eWindow
extern const MenuWidgetBase::Property<EntityRef> kClickSound;     // 8 _eClickSound
extern const MenuWidgetBase::Property<bool> kWidgetAlive;         // 9 _tWidgetAlive
extern const MenuWidgetBase::Property<EntityRef> kOnTriggered;    // 10 _eOnTriggered
extern const MenuWidgetBase::Property<int32_t> kPlatform;         // 11 _iPlatform
extern const MenuWidgetBase::Property<int32_t> kMenuContext;      // 12 _iMenuContext

// _iPlatform and _iMenuContext values.
const int32_t kPlatformAll = 0;
const int32_t kPlatformPCAndEditor = 1;
const int32_t kContextBoth = 0;
const int32_t kContextIngameOnly = 1;
const int32_t kContextMainMenuOnly = 2;

// Window to widget.
constexpr ScriptMessage<void()> kActivateWidget{"command_activate_widget"};
constexpr ScriptMessage<void()> kDeactivateWidget{"command_deactivate_widget"};
constexpr ScriptMessage<void()> kSelectWidget{"command_select_widget"};
constexpr ScriptMessage<void()> kDeselectWidget{"command_deselect_widget"};
constexpr ScriptMessage<void()> kUpdateSetupValue{"command_update_setup_Value"};
constexpr ScriptMessage<bool()> kIsDisplay{"command_is_display:truth"};
constexpr ScriptMessage<bool()> kIsAlive{"command_is_alive:truth"};
constexpr ScriptMessage<bool()> kSelectable{"command_selectable:truth"};
// Scene scripts to widget.
constexpr ScriptMessage<void(bool)> kSetAliveState{"command_set_alive_state(tAlive:truth)"};
// Widget to window.
constexpr ScriptMessage<void(EntityRef)> kRegisterWidget{"command_register_widget(eWidget:entity)"};
constexpr ScriptMessage<bool()> kSelectWidgetUp{"command_select_widget_up:truth"};
constexpr ScriptMessage<bool()> kSelectWidgetDown{"command_select_widget_down:truth"};
constexpr ScriptMessage<void(EntityRef)> kSetSelectedWidgetByEntity{"command_set_selected_widget_by_entity(e:entity)"};
// Widget to the window's owner (and to the extra receiver): a press.
constexpr ScriptMessage<void(EntityRef)> kMenuButtonTriggered{"command_menu_button_triggered(eSender:entity)"};
// Mouse sprite to its owner: the pointer entered the label, a Select click.
constexpr ScriptMessage<void()> kMouseEnter{"command_mouse_enter"};
constexpr ScriptMessage<void()> kButtonTriggered{"command_button_triggered"};
// A widget or window making itself the owner of a mouse sprite.
constexpr ScriptMessage<void(EntityRef)> kSetOwner{"command_set_owner(e:entity)"};

// LOGICAL_INPUT_BUTTONS of the menus.
const int32_t kMenuUp = 0;
const int32_t kMenuDown = 1;
const int32_t kMenuSelect = 2;
const int32_t kMenuBack = 3;
const int32_t kMenuStart = 4;

// The press: sound, extra receiver, then the window's owner.
struct Functions : MenuWidgetBase::Functions<Functions> {
  void OnButtonTriggered();
};
constexpr ScriptFunctionRef<&Functions::OnButtonTriggered> kOnButtonTriggered{"OnButtonTriggered()"};

// Whether menu input is held off: the scene's menu lock or the platform's
// overlay.
bool MenuInputBlocked();

}  // namespace menuwidgetbase
