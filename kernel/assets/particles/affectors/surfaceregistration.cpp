// The script types of the surface and terrain spawners, with their
// properties.
#include "kernel/assets/particles/affectors/moduleproperties.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"

namespace {

void RegisterSurfaceSpawner() {
  // S only shortens the type and factory arguments; the property macros are given the full class
  // name.
  typedef SurfaceSpawner S;
  EntityType* t = BeginParticleModuleType(S::s_type, "SurfaceSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<S>);
  if (!t) return;
  VELMAR_MODULE_NUMBER(t, SurfaceSpawner, "particleAmount", ParticleAmount,
                       "control=spinner|min=0|max=100|delta=0.01|caption=Particles/m2");
  VELMAR_MODULE_NUMBER(t, SurfaceSpawner, "radius", Radius, "control=spinner|min=0|max=100|delta=0.25|caption=radius");
  VELMAR_MODULE_NUMBER(t, SurfaceSpawner, "speed", Speed, "control=spinner|min=0|max=100|delta=0.25|caption=speed");
  // The setter clamps to 0..1, so an entered 5 is kept as 1.
  VELMAR_MODULE_NUMBER(t, SurfaceSpawner, "lifeVariance", LifeVariance,
                       "control=spinner|min=0|max=100|delta=0.25|caption=Life Variance");
  // Compared with the y of a triangle's world normal, hence the range -1 to 1. For unit normals,
  // -1 keeps every face and 0 drops those that point downwards.
  VELMAR_MODULE_NUMBER(t, SurfaceSpawner, "faceCullLimit", FaceCullLimit,
                       "control=slider|min=-1|max=1|delta=0.05|caption=Face Cull");
  VELMAR_MODULE_TRUTH(t, SurfaceSpawner, "spawnOnCharacters", SpawnOnCharacters,
                      "control=truth|caption=Use Characters");
  VELMAR_MODULE_TRUTH(t, SurfaceSpawner, "spawnOnGeometry", SpawnOnGeometry, "control=truth|caption=Use Geometry");
  // Has no min because a negative id is meaningful: it turns the material filter off, and -1 is
  // the default.
  VELMAR_MODULE_INTEGER(t, SurfaceSpawner, "materialId", MaterialId, "control=spinner|caption=Material ID");
  t->Finalize();
}

void RegisterTerrainSurfaceSpawner() {
  typedef TerrainSurfaceSpawner S;
  EntityType* t = BeginParticleModuleType(S::s_type, "TerrainSurfaceSpawner", ParticleSpawner::s_type,
                                          ParticleModuleCreate<S>);
  if (!t) return;
  // Unlike the amount above, this one counts per 1000 square metres of the square around the
  // emitter: 10 with radius 50 gives 10 / 1000 x 100 x 100 = 100 tries per update. The setters of
  // amount and radius both recompute that count, so they can be set in either order.
  VELMAR_MODULE_NUMBER(t, TerrainSurfaceSpawner, "particleAmount", ParticleAmount,
                       "control=spinner|min=0|max=100|delta=0.1|caption=Spawn amount");
  VELMAR_MODULE_NUMBER(t, TerrainSurfaceSpawner, "radius", Radius,
                       "control=spinner|min=0|max=100|delta=0.25|caption=radius");
  VELMAR_MODULE_NUMBER(t, TerrainSurfaceSpawner, "speed", Speed, "control=spinner|min=0|max=100|delta=0.1|caption=speed");
  VELMAR_MODULE_NUMBER(t, TerrainSurfaceSpawner, "lifeVariance", LifeVariance,
                       "control=spinner|min=0|max=100|delta=0.1|caption=Life Variance");
  VELMAR_MODULE_NUMBER(t, TerrainSurfaceSpawner, "spawnOffset", SpawnOffset,
                       "control=spinner|min=0|max=100|delta=10|caption=Spawn Offset");
  t->Finalize();
}

}  // namespace

void RegisterSurfaceSpawnerTypes() {
  RegisterSurfaceSpawner();
  RegisterTerrainSurfaceSpawner();
}

// Reverse order of registration; a type added above needs its entry here too.
void UnregisterSurfaceSpawnerTypes() {
  DeleteParticleModuleTypes({&TerrainSurfaceSpawner::s_type, &SurfaceSpawner::s_type});
}
