#pragma once
// menuwidgetbuttonmap: one line of the controls pages (module 332, on
// MenuWidgetBase): which device button of one meta input device is bound to
// a logical button, and the rebinding of it. A new binding that another
// logical button held is swapped: that one takes over the old binding.
#include "game/menus/menuwidgetbase_qrx.h"

struct MenuWidgetButtonMap : ScriptModule<MenuWidgetButtonMap, MenuWidgetBase> {};

namespace menuwidgetbuttonmap {

const int kModuleIndex = 332;

// Its own properties, after the base's thirteen.
extern const MenuWidgetButtonMap::Property<int32_t> kToolbarType;                      // 13 m_iToolbarType
extern const MenuWidgetButtonMap::Property<int32_t> kButtonId;                         // 14 _iButtonId
extern const MenuWidgetButtonMap::Property<EntityRef> kNameTextBox;                    // 15 m_eNameTextBox
extern const MenuWidgetButtonMap::Property<EntityRef> kValueTextBox;                   // 16 m_eValueTextBox
extern const MenuWidgetButtonMap::Property<EntityRef> kRootSprite;                     // 17 m_eRootSprite
extern const MenuWidgetButtonMap::Property<EntityRef> kValueMouseTextBox;              // 18 _eValueMouseTextBox
extern const MenuWidgetButtonMap::Property<ScriptList<int32_t>> kSupportedButtonList;  // 19 _iSupportedButtonList
extern const MenuWidgetButtonMap::Property<int32_t> kWidgetMetaDevice;                 // 20 m_iWidgetMetaDevice

// The device buttons a line offers, in the order the pages step through
// them: a game pad's (17, the first two again at the end) and the
// keyboard and mouse's (106, the three mouse buttons last).
const int kPadButtonCount = 17;
const int kKeyboardMouseButtonCount = 106;
extern const int32_t kPadButtons[kPadButtonCount];
extern const int32_t kKeyboardMouseButtons[kKeyboardMouseButtonCount];

// What the controls pages send a line.
constexpr ScriptMessage<void(int32_t)> kSetupButtonMapWidget{"command_setup_button_map_widget(iMetaDevice:integer)"};
constexpr ScriptMessage<void(int32_t, bool)> kSetSelectedButton{
    "command_set_selected_button(iGameDeviceId:integer,tNotifyOwner:truth)"};
constexpr ScriptMessage<void()> kRefreshWidgets{"command_refresh_widgets"};
// The device buttons the line offers and the meta device it shows.
constexpr ScriptMessage<ScriptList<int32_t>()> kGetSupportedButtons{"command_get_supported_buttons:list(integer)"};
constexpr ScriptMessage<int32_t()> kGetMetaDevice{"command_get_meta_device:integer"};
// What a line tells its window's owner after a change (the owner passes the
// first on to every line of its pages).
constexpr ScriptMessage<void(int32_t, int32_t, int32_t)> kMappingChanged{
    "command_mapping_changed(iLogicButton:integer,iGameDeviceId:integer,iSetToGameDeviceId:integer)"};
constexpr ScriptMessage<void()> kRefreshPC{"command_refresh_PC"};

}  // namespace menuwidgetbuttonmap
