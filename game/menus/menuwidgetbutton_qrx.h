#pragma once
// menuwidgetbutton: the plain push button of the menus (module 330, on
// MenuWidgetBase): a label whose colour follows selection and alive state,
// which pulses while selected and shows the button's toolbar hints; while
// selected it polls Up, Down and Select itself.
#include "game/menus/menuwidgetbase_qrx.h"

struct MenuWidgetButton : ScriptModule<MenuWidgetButton, MenuWidgetBase> {};

namespace menuwidgetbutton {

const int kModuleIndex = 330;

// Its own properties, after the base's thirteen.
extern const MenuWidgetButton::Property<int32_t> kToolbarType;      // 13 m_iToolbarType
extern const MenuWidgetButton::Property<EntityRef> kNameTextBox;    // 14 m_eNameTextBox
extern const MenuWidgetButton::Property<EntityRef> kRootSprite;     // 15 m_eRootSprite
extern const MenuWidgetButton::Property<bool> kSelected;            // 16 _tSelected
extern const MenuWidgetButton::Property<bool> kShrinkToFit;         // 17 _tShrinkToFit

}  // namespace menuwidgetbutton
