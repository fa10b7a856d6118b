#pragma once
// InputLib (module 14) is not written yet: what other modules read of it,
// one accessor each, by the cell its property sits at. When the module is
// written its declarations take the accessors' place here, and no caller
// changes.
#include "game/gamemodules.h"

namespace inputlib {

// _eInputCtrl (cell 0): the input control, which answers every device and
// logical-button question.
inline EntityRef InputCtrl() { return LibraryPropertyAtCell<EntityRef>(14, 0).Get(); }

}  // namespace inputlib
