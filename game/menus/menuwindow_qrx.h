#pragma once
// menuwindow: a menu window (module 78), one screen of the menus. Windows
// are opened on and closed from the menu library's window stack; only the
// top one is active: it shows and lays out its widgets, keeps one selected,
// scrolls a long list, polls Back and Start, holds a pause request and
// reports to its owner, the controller that opened it.
#include "game/gamemodules.h"

struct MenuWindow : ScriptModule<MenuWindow> {};

namespace menuwindow {

const int kModuleIndex = 78;

// The properties other modules read, in their cell order.
extern const MenuWindow::Property<bool> kAutoAlignWidgets;       // 0 m_tAutoAlignWidgets
extern const MenuWindow::Property<int32_t> kMaxDisplayedWidgets;  // 1 m_iMaxDisplayedWidgets
extern const MenuWindow::Property<float> kColumnSize;            // 2 m_nColumnSize
extern const MenuWindow::Property<float> kLeftWidgetOffset;      // 3 m_nLeftWidgetOffset
extern const MenuWindow::Property<float> kTopWidgetOffset;       // 4 m_nTopWidgetOffset
extern const MenuWindow::Property<float> kWidgetVerticalSpacing;  // 5 m_nWidgetVerticalSpacing
extern const MenuWindow::Property<EntityRef> kOwner;             // 6 m_eOwner
extern const MenuWindow::Property<bool> kWideLayoutMenu;         // 7 m_tWideLayoutMenu
extern const MenuWindow::Property<int32_t> kDefaultToolbar;      // 8 m_iDefaultToolbar
extern const MenuWindow::Property<ScriptList<EntityRef>> kWidgetList;  // 9 _eWidgetList
extern const MenuWindow::Property<int32_t> kSelectedIndex;       // 13 _iSelectedIndex
extern const MenuWindow::Property<int32_t> kFirstDisplayedIndex;  // 15 _iFirstDisplayedIndex

// What controllers send a window.
constexpr ScriptMessage<void(EntityRef)> kOpenWindowPush{"command_open_window_push(eOwner:entity)"};
constexpr ScriptMessage<void(EntityRef)> kOpenWindowReplace{"command_open_window_replace(eOwner:entity)"};
constexpr ScriptMessage<void()> kCloseWindow{"command_close_window"};
constexpr ScriptMessage<void()> kClearRegisteredWidgets{"command_clear_registered_widgets"};
constexpr ScriptMessage<void(EntityRef)> kActivateWindow{"command_activate_window(eOwner:entity)"};
constexpr ScriptMessage<void()> kDeactivateWindow{"command_deactivate_window"};
constexpr ScriptMessage<EntityRef()> kGetSelectedWidget{"command_get_selected_widget:entity"};
constexpr ScriptMessage<void()> kUpdateDisplayed{"command_update_displayed"};
// What a window tells its owner and its activation targets.
constexpr ScriptMessage<void(EntityRef)> kMenuWindowActivated{"command_menu_window_activated(eSender:entity)"};
constexpr ScriptMessage<void(EntityRef)> kMenuWindowDeactivated{"command_menu_window_deactivated(eSender:entity)"};
constexpr ScriptMessage<void(EntityRef)> kMenuWidgetSelected{"command_menu_widget_selected(eSender:entity)"};
constexpr ScriptMessage<void(EntityRef)> kMenuWidgetDeselected{"command_menu_widget_deselected(eSender:entity)"};
constexpr ScriptMessage<void()> kMenuButtonBack{"command_menu_button_back"};
constexpr ScriptMessage<void()> kMenuButtonExitMenu{"command_menu_button_exit_menu"};

}  // namespace menuwindow

// The window's owner and default toolbar, for the widgets.
inline PropertyRef<EntityRef> MenuWindowOwner(const EntityRef& window) {
  return PropertyRef<EntityRef>(window.Get(), menuwindow::kOwner.GetModule(), menuwindow::kOwner.GetIndex());
}
inline PropertyRef<int32_t> MenuWindowDefaultToolbar(const EntityRef& window) {
  return PropertyRef<int32_t>(window.Get(), menuwindow::kDefaultToolbar.GetModule(),
                              menuwindow::kDefaultToolbar.GetIndex());
}
