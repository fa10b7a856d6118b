#pragma once
// menuwidgetselector: the selector of the menus (module 337, on
// MenuWidgetBase): one value out of a list, stepped with Left and Right or
// its two arrows; the arrows are on only where a step is possible and sit
// beside the value text. A selector locked to one meta input device is not
// selectable and takes Left and Right of that device only.
#include "game/menus/menuwidgetbase_qrx.h"

// One value of a selector: its id, the text slot that shows it (-1: sValue
// is shown) and its text.
struct SelectorValue : ScriptStruct<SelectorValue> {
  static constexpr const char* kTypeName = "SelectorValue";
  SCRIPT_FIELD(int32_t, iId);
  SCRIPT_FIELD(int32_t, iTextSlotIndex);
  SCRIPT_FIELD(ScriptText, sValue);
};

struct MenuWidgetSelector : ScriptModule<MenuWidgetSelector, MenuWidgetBase> {};

namespace menuwidgetselector {

const int kModuleIndex = 337;

// Its own properties, after the base's thirteen.
extern const MenuWidgetSelector::Property<bool> kWrapValues;                        // 13 _tWrapValues
extern const MenuWidgetSelector::Property<bool> kAutoLayout;                        // 14 m_tAutoLayout
extern const MenuWidgetSelector::Property<int32_t> kToolbarType;                    // 15 m_iToolbarType
extern const MenuWidgetSelector::Property<EntityRef> kRootSprite;                   // 16 m_eRootSprite
extern const MenuWidgetSelector::Property<EntityRef> kNameTextBox;                  // 17 m_eNameTextBox
extern const MenuWidgetSelector::Property<EntityRef> kValueTextBox;                 // 18 m_eValueTextBox
extern const MenuWidgetSelector::Property<EntityRef> kArrowLeft;                    // 19 _eArrowLeft
extern const MenuWidgetSelector::Property<EntityRef> kArrowRight;                   // 20 _eArrowRight
extern const MenuWidgetSelector::Property<bool> kInactiveHighlight;                 // 21 _tInactiveHighlight
extern const MenuWidgetSelector::Property<ScriptList<SelectorValue>> kValueList;    // 22 _SelectorValueList
extern const MenuWidgetSelector::Property<int32_t> kCurrentIndex;                   // 23 _iCurrentIndex
extern const MenuWidgetSelector::Property<int32_t> kWidgetMetaDevice;               // 24 m_iWidgetMetaDevice

// What the selector tells its window's owner after every step by the player.
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptText)> kSelectionChanged{
    "command_selction_changed(eSelector:entity,iId:integer,sValue:string)"};
// What scene scripts send a selector.
constexpr ScriptMessage<void(int32_t)> kSelectValueById{"command_select_value_by_id(iId:integer)"};
constexpr ScriptMessage<void(int32_t)> kLockToMetaDevice{"command_lock_to_meta_device(iMetaDevice:integer)"};
constexpr ScriptMessage<int32_t()> kGetSelectedId{"command_get_selected_id:integer"};
constexpr ScriptMessage<EntityRef()> kGetNameTextbox{"command_get_name_textbox:entity"};
constexpr ScriptMessage<void()> kClearValueElements{"command_clear_value_elements"};
constexpr ScriptMessage<void(int32_t, ScriptText)> kAddValueElement{"command_add_value_element(iId:integer,sValue:string)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kAddValueElementTextSlot{
    "command_add_value_element_textslotindex(iId:integer,iTextSlotIndex:integer)"};
constexpr ScriptMessage<void(int32_t, int32_t, ScriptText)> kAddValueElementTextSlotAndValue{
    "command_add_value_element_textslotindex_and_value(iId:integer,iTextSlotIndex:integer,sValue:string)"};
constexpr ScriptMessage<void(int32_t)> kRemoveValueElement{"command_remove_value_element(iId:integer)"};
constexpr ScriptMessage<bool(int32_t)> kHasId{"command_has_id(iId:integer):truth"};
constexpr ScriptMessage<ScriptText()> kGetSelectedValue{"command_get_selected_sValue:string"};
constexpr ScriptMessage<int32_t()> kGetCurrentValue{"command_get_current_value:integer"};
constexpr ScriptMessage<void()> kSetInactiveHighlight{"command_set_inactive_highlight"};
// Shows the value at the current index (its text, the arrows where a step is
// possible), as activating the selector does.
constexpr ScriptMessage<void()> kUpdateValueMessage{"command_update_value"};

}  // namespace menuwidgetselector
