#pragma once
// menumouseinput: a menu sprite that reacts to the mouse (module 63).
#include "game/gamemodules.h"

namespace menumouseinput {

struct MenuMouseInput : ScriptModule<MenuMouseInput> {};

const int kModuleIndex = 63;

// Whether a click first shrinks the sprite for 0.2 s of its clock.
extern const MenuMouseInput::Property<bool> kClickEffectSize;  // 1 m_tClickEffectSize

}  // namespace menumouseinput
