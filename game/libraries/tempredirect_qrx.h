#pragma once
// TempRedirect (a developer tool) is not written yet: what other modules read of it,
// one accessor each, by the cell its property sits at. When the module is
// written its declarations take the accessors' place here, and no caller
// changes.
#include "game/gamemodules.h"

namespace tempredirect {

// Cell 0 of a TempRedirect node: the entity the node stands for.
inline CellPropertyRef<EntityRef> Target(Entity* node) { return PropertyAtCell<EntityRef>(node, 0); }

}  // namespace tempredirect
