#pragma once
// PlayerLib (module 16) is not written yet: what other modules read of it,
// one accessor each, by the cell its property sits at. When the module is
// written its declarations take the accessors' place here, and no caller
// changes.
#include "game/gamemodules.h"

namespace playerlib {

// Cell 0: the player manager.
inline EntityRef PlayerManager() { return LibraryPropertyAtCell<EntityRef>(16, 0).Get(); }
// The player manager's player controls (its cell 0) and m_tkorvaneisplayer1
// (its cell 1).
inline ScriptList<EntityRef> PlayerControls() {
  return PropertyAtCell<ScriptList<EntityRef>>(PlayerManager().Get(), 0).Get();
}
inline bool KorvaneIsPlayer1() { return PropertyAtCell<bool>(PlayerManager().Get(), 1).Get(); }

}  // namespace playerlib
