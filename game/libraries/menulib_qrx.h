#pragma once
// MenuLib (module 18) is not written yet: what other modules read of it,
// one accessor each, by the cell its property sits at. When the module is
// written its declarations take the accessors' place here, and no caller
// changes.
#include "game/gamemodules.h"

namespace menulib {

// Cell 7: the holder of the text slots that name buttons.
inline EntityRef TextSlotHolder() { return LibraryPropertyAtCell<EntityRef>(18, 7).Get(); }
// The holder's text slots (its cells 0, 1, 2): menus, game pads, keyboard.
inline EntityRef MenuTextSlot() { return PropertyAtCell<EntityRef>(TextSlotHolder().Get(), 0).Get(); }
inline EntityRef GamePadTextSlot() { return PropertyAtCell<EntityRef>(TextSlotHolder().Get(), 1).Get(); }
inline EntityRef KeyboardTextSlot() { return PropertyAtCell<EntityRef>(TextSlotHolder().Get(), 2).Get(); }

}  // namespace menulib
