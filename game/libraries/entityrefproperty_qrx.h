#pragma once
// EntityRefProperty: a node given this script carries one relative entity
// reference and one list of entity references, both set in the editor; other
// modules read them with PropertyOf.
#include "game/gamemodules.h"

struct EntityRefProperty : ScriptModule<EntityRefProperty> {};

namespace entityrefproperty {

// Properties in declaration order; their names live in the script database,
// the ids and kinds are fixed.
extern const EntityRefProperty::Property<EntityRef> kReference;                 // 0 0xDEA4FC0F
extern const EntityRefProperty::Property<ScriptList<EntityRef>> kReferenceList;  // 1 0x3D975578

}  // namespace entityrefproperty
