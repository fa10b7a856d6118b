// The script types of the collision affectors, with their properties.
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/moduleproperties.h"

namespace {

// Registers one affector derived from ParticleNodeCollisionAffector. The properties are the same
// for each, so only the class, the slot and the name vary; slot is a reference, so the class's own
// s_type is what gets passed on.
template <class C>
void RegisterNodeCollision(EntityType*& slot, const char* name) {
  EntityType* t = BeginParticleModuleType(slot, name, ParticleAffector::s_type, ParticleModuleCreate<C>);
  if (!t) return;
  typedef ParticleNodeCollisionAffector B;
  const Str prefix(name);
  // The accessors belong to the shared base, so the function pointers name B, while prefix gives
  // the accessor names of the concrete type, such as PlaneCollisionAffector::GetRadius. The joined
  // strings are temporaries that last only until the end of each call.
  t->AddNumberProperty("radius", ParticleNumberGet<B, &B::GetRadius>, (prefix + "::GetRadius").CStr(),
                       ParticleNumberSet<B, &B::SetRadius>, (prefix + "::SetRadius").CStr(),
                       "control=spinner|min=0|max=10|precision=0.05", "float");
  t->AddNumberProperty("elasticity", ParticleNumberGet<B, &B::GetElasticity>, (prefix + "::GetElasticity").CStr(),
                       ParticleNumberSet<B, &B::SetElasticity>, (prefix + "::SetElasticity").CStr(),
                       "control=spinner|min=0|max=10|precision=0.05", "float");
  t->AddStringProperty("nodeRef", ParticleStringGet<B, &B::GetNodeRef>, (prefix + "::GetNodeRef").CStr(),
                       ParticleStringSet<B, &B::SetNodeRef>, (prefix + "::SetNodeRef").CStr(), "control=string",
                       "const char*");
  t->Finalize();
}

// Needs its own function because GeometryCollisionAffector derives straight from ParticleAffector
// and has its own radius and elasticity accessors.
void RegisterGeometryCollision() {
  EntityType* t = BeginParticleModuleType(GeometryCollisionAffector::s_type, "GeometryCollisionAffector",
                                          ParticleAffector::s_type, ParticleModuleCreate<GeometryCollisionAffector>);
  if (!t) return;
  // The spinner goes down to 0, but SetRadius raises anything below 0.01 to 0.01, so a 0 passed to
  // it reads back as 0.01.
  VELMAR_MODULE_NUMBER(t, GeometryCollisionAffector, "radius", Radius, "control=spinner|min=0|max=10|precision=0.05");
  VELMAR_MODULE_NUMBER(t, GeometryCollisionAffector, "elasticity", Elasticity,
                       "control=spinner|min=0|max=10|precision=0.05");
  VELMAR_MODULE_NUMBER(t, GeometryCollisionAffector, "friction", Friction,
                       "control=spinner|min=0|max=10|precision=0.05");
  VELMAR_MODULE_INTEGER(t, GeometryCollisionAffector, "collisionMask", CollisionMask,
                        "control=autoflags|items=COLLISION_TYPES");
  VELMAR_MODULE_TRUTH(t, GeometryCollisionAffector, "alignToCollisionNormal", AlignToCollisionNormal,
                      "control=truth|caption=Align to Normal");
  // 0 turns the probe test off in GeometryCollisionAffector::Apply; SetSafetyRadius lifts negative
  // values to 0.
  VELMAR_MODULE_NUMBER(t, GeometryCollisionAffector, "safetyRadius", SafetyRadius,
                       "control=spinner|caption=Safety Radius");
  VELMAR_MODULE_TRUTH(t, GeometryCollisionAffector, "dieOnImpact", DieOnImpact,
                      "control=truth|caption=Die on impact");
  t->Finalize();
}

}  // namespace

void RegisterParticleCollisionTypes() {
  RegisterNodeCollision<PlaneCollisionAffector>(PlaneCollisionAffector::s_type, "PlaneCollisionAffector");
  RegisterNodeCollision<TerrainCollisionAffector>(TerrainCollisionAffector::s_type, "TerrainCollisionAffector");
  RegisterGeometryCollision();
}

// Reverse of the registration order, passed as slot addresses.
void UnregisterParticleCollisionTypes() {
  DeleteParticleModuleTypes({&GeometryCollisionAffector::s_type, &TerrainCollisionAffector::s_type,
                             &PlaneCollisionAffector::s_type});
}
