#pragma once
// CollisionBase (module 145): marks a collision volume whose hits count for
// another object, its collision owner.
#include "game/gamemodules.h"

struct CollisionBase : ScriptModule<CollisionBase> {};

namespace collisionbase {

extern const CollisionBase::Property<EntityRef> kCollisionOwner;  // 0

}  // namespace collisionbase
