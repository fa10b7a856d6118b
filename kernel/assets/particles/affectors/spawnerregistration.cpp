// The script types of the spawners, with their properties.
#include "kernel/assets/particles/affectors/moduleproperties.h"
#include "kernel/assets/particles/affectors/spawners.h"

namespace {

// The functions below share this pattern: begin the type with its parent and its factory, add the
// properties, then finalize. ParticleSpawner::s_type is passed as the parent, so it needs its
// value before this runs.
void RegisterRegularSpawner() {
  EntityType* t = BeginParticleModuleType(RegularSpawner::s_type, "RegularSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<RegularSpawner>);
  // Without a type there is nothing to add properties to, so the function leaves before Finalize.
  if (!t) return;
  // The script name and the accessor stem differ: particlesPerSec goes through GetBirthRate and
  // SetBirthRate.
  VELMAR_MODULE_NUMBER(t, RegularSpawner, "particlesPerSec", BirthRate, "control=spinner|min=0|max=10000|delta=0.5");
  t->Finalize();
}

void RegisterIrregularSpawner() {
  EntityType* t = BeginParticleModuleType(IrregularSpawner::s_type, "IrregularSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<IrregularSpawner>);
  if (!t) return;
  VELMAR_MODULE_NUMBER(t, IrregularSpawner, "particlesPerSec", BirthRate, "control=spinner|min=0|max=100|delta=0.25");
  VELMAR_MODULE_NUMBER(t, IrregularSpawner, "variance", Variance,
                       "control=spinner|min=0|max=100|delta=0.25|caption=|+/- random modifier");
  t->Finalize();
}

void RegisterBurstSpawner() {
  EntityType* t = BeginParticleModuleType(BurstSpawner::s_type, "BurstSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<BurstSpawner>);
  if (!t) return;
  VELMAR_MODULE_INTEGER(t, BurstSpawner, "minBurstAmount", MinBurstAmount, "control=spinner|min=0|max=100");
  VELMAR_MODULE_INTEGER(t, BurstSpawner, "maxBurstAmount", MaxBurstAmount, "control=spinner|min=0|max=100");
  // Amounts are int32_t and use the integer macro, intervals are floats and use the number macro.
  // The macro has to suit the types of the accessors it binds.
  VELMAR_MODULE_NUMBER(t, BurstSpawner, "minBurstInterval", MinBurstInterval,
                       "control=spinner|min=0|max=100|delta=0.1");
  VELMAR_MODULE_NUMBER(t, BurstSpawner, "maxBurstInterval", MaxBurstInterval,
                       "control=spinner|min=0|max=100|delta=0.1");
  t->Finalize();
}

void RegisterEventSpawner() {
  EntityType* t = BeginParticleModuleType(EventSpawner::s_type, "EventSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<EventSpawner>);
  if (!t) return;
  // Each dropdown item pairs a label with the integer that is stored, so choosing DIE sets the
  // channel to 5.
  VELMAR_MODULE_INTEGER(t, EventSpawner, "eventChannel", EventChannel,
                        "control=dropdown|items=COLLISION:4,DIE:5,CUSTOM_1:9,CUSTOM_2:10");
  VELMAR_MODULE_INTEGER(t, EventSpawner, "particleTypeNr", ParticleTypeIndex, "control=spinner|min=0|max=100");
  VELMAR_MODULE_INTEGER(t, EventSpawner, "minBurstAmount", MinBurstAmount, "control=spinner|min=0|max=100");
  VELMAR_MODULE_INTEGER(t, EventSpawner, "maxBurstAmount", MaxBurstAmount, "control=spinner|min=0|max=100");
  // SetInheritedVelocityFactor clamps to 0..1, so an entered 2 is kept as 1.
  VELMAR_MODULE_NUMBER(t, EventSpawner, "inheritedVelocity", InheritedVelocityFactor, "control=spinner|min=0|max=100");
  t->Finalize();
}

void RegisterEmitterTrailSpawner() {
  EntityType* t = BeginParticleModuleType(EmitterTrailSpawner::s_type, "EmitterTrailSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<EmitterTrailSpawner>);
  if (!t) return;
  // No rate or amount is registered, because this spawner makes one particle per update.
  VELMAR_MODULE_NUMBER(t, EmitterTrailSpawner, "stretchAdjust", StretchAdjust,
                       "control=spinner|min=0|max=100|delta=0.1");
  t->Finalize();
}

}  // namespace

void RegisterParticleSpawnerTypes() {
  RegisterRegularSpawner();
  RegisterIrregularSpawner();
  RegisterBurstSpawner();
  RegisterEventSpawner();
  RegisterEmitterTrailSpawner();
}

// Deletes in the reverse order of registration. The list takes the addresses of the s_type
// pointers, so a new spawner needs an entry here as well as a call in
// RegisterParticleSpawnerTypes.
void UnregisterParticleSpawnerTypes() {
  DeleteParticleModuleTypes({&EmitterTrailSpawner::s_type, &EventSpawner::s_type, &BurstSpawner::s_type,
                             &IrregularSpawner::s_type, &RegularSpawner::s_type});
}
