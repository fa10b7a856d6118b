#pragma once
// GameStateLib (module 17) is not written yet: what other modules read of it,
// one accessor each, by the cell its property sits at. When the module is
// written its declarations take the accessors' place here, and no caller
// changes.
#include "game/gamemodules.h"

namespace gamestatelib {

// m_eGameStateCtrl (cell 1): the game state control.
inline EntityRef GameStateCtrl() { return LibraryPropertyAtCell<EntityRef>(17, 1).Get(); }

}  // namespace gamestatelib
