/*
 * Creates and deletes the script types of particle modules through their slots; a filled slot
 * makes creation return null, so callers can skip registering twice.
 */
#include "kernel/assets/particles/affectors/moduleproperties.h"

EntityType* BeginParticleModuleType(EntityType*& slot, const char* name, EntityType* parent,
                                    EntityFactoryFunction factory) {
  if (slot) return nullptr;
  slot = new EntityType(name, parent);
  slot->SetFactory(factory);
  return slot;
}

void DeleteParticleModuleTypes(std::initializer_list<EntityType**> slots) {
  for (EntityType** slot : slots) {
    delete *slot;
    *slot = nullptr;
  }
}
