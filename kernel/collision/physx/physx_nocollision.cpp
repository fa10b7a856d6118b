/*
 * Registers the script type that creates NoCollision actors: the type is built once with the actor
 * type as its parent and kept in s_type, so registering again returns it until unregistering
 * deletes it.
 */
#include "kernel/collision/physx/physx_nocollision.h"

#include "kernel/script/entity/entitytype.h"

namespace Physics {

EntityType* NoCollision::s_type = nullptr;

namespace {
Entity* NoCollisionFactory(int, EntityType* type) { return new NoCollision(type); }
}  // namespace

EntityType* RegisterNoCollisionType() {
  if (NoCollision::s_type) return NoCollision::s_type;
  EntityType* type = new EntityType("NoCollision", RegisterActorType());
  NoCollision::s_type = type;
  type->SetFactory(NoCollisionFactory);
  type->Finalize();
  return type;
}

void UnregisterNoCollisionType() {
  delete NoCollision::s_type;
  NoCollision::s_type = nullptr;
}

}  // namespace Physics
