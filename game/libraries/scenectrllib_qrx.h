#pragma once
// SceneCtrlLib (module 13) is not written yet: what other modules read of it,
// one accessor each, by the cell its property sits at. When the module is
// written its declarations take the accessors' place here, and no caller
// changes.
#include "game/gamemodules.h"

namespace scenectrllib {

// Cell 0: the master scene control.
inline EntityRef SceneCtrl() { return LibraryPropertyAtCell<EntityRef>(13, 0).Get(); }

}  // namespace scenectrllib
