#pragma once
// The actor of a collision node without collision (script type
// "NoCollision"): no runtime actor at all, so that scripts still find an
// actor with a pose, a movement type and the common properties.
#include "kernel/collision/physx/physx_actor.h"

namespace Physics {

class NoCollision : public Actor {
public:
  static EntityType* s_type;
  explicit NoCollision(EntityType* type) : Actor(type) { m_physicsType = PHYSICS_TYPE_NOCOLLISION; }
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(NoCollision)); }
  // Only stored: there is no runtime actor to change.
  void VirtualSetMovementType(int32_t, int32_t newType) override { m_movementType = newType; }
};

EntityType* RegisterNoCollisionType();
void UnregisterNoCollisionType();

}  // namespace Physics
