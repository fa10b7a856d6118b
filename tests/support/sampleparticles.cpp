#include "tests/support/sampleparticles.h"

#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/affectors/proximitynoisespawner.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particletype.h"

const char* const kSampleFloorNodeName = "floor";

namespace {

const Vector kGravity(0.0f, -9.81f, 0.0f);

// A module of kind Module, or null when its type is not registered.
template <class Module>
Module* MakeModule() {
  return Module::s_type ? static_cast<Module*>(Module::s_type->CreateInstance(0)) : nullptr;
}

// The type's common properties; the fragment id is fixed, since the derived
// records name their entity by it.
ParticleType* AddType(ParticleSystemAsset* asset, const char* name, int32_t id, int32_t maxParticles, float life) {
  ParticleType* type = asset->AddType();
  if (!type) return nullptr;
  type->SetName(name);
  type->SetFragmentID(id);
  type->SetMaxParticles(maxParticles);
  type->SetParticleLife(life);
  return type;
}

bool AddRegularSpawner(ParticleType* type, float perSecond) {
  RegularSpawner* spawner = MakeModule<RegularSpawner>();
  if (!spawner) return false;
  spawner->SetBirthRate(perSecond);
  type->AddSpawner(spawner);
  return true;
}

bool AddGravity(ParticleType* type) {
  LinearForceAffector* gravity = MakeModule<LinearForceAffector>();
  if (!gravity) return false;
  gravity->SetForce(kGravity);
  type->AddAffector(gravity);
  return true;
}

bool AddFountain(ParticleSystemAsset* asset, const char* texture) {
  ParticleType* fountain = AddType(asset, "fountain", 1, 64, 1.0f);
  if (!fountain) return false;
  fountain->SetParticleSpeed(4.0f);
  fountain->SetParticleSize(0.25f);
  fountain->SetBlendMode(PARTICLE_BLEND_ADDITIVE);
  fountain->SetTextureAsset(texture);
  VarianceInitializer* variance = MakeModule<VarianceInitializer>();
  OpacitySequenceAffector* opacity = MakeModule<OpacitySequenceAffector>();
  PlaneCollisionAffector* floor = MakeModule<PlaneCollisionAffector>();
  bool ok = AddRegularSpawner(fountain, 20.0f) && AddGravity(fountain) && variance && opacity && floor;
  if (variance) {
    variance->SetSpeed(25.0f);
    variance->SetSpread(20.0f);
    variance->SetLife(20.0f);
    fountain->AddInitializer(variance);
  }
  if (opacity) {
    opacity->SetColorString("0,1,1,1,1|1,0,0,0,0|");
    fountain->AddAffector(opacity);
  }
  if (floor) {
    // The floor node's origin is the middle of its 1 m slab: particles of
    // radius 0.5 stop on its top.
    floor->SetNodeRef(kSampleFloorNodeName);
    floor->SetRadius(0.5f);
    floor->SetElasticity(0.4f);
    fountain->AddAffector(floor);
  }
  return ok;
}

bool AddSparks(ParticleSystemAsset* asset, int fountainIndex) {
  ParticleType* sparks = AddType(asset, "sparks", 2, 128, 0.5f);
  EventSpawner* spawner = MakeModule<EventSpawner>();
  if (!sparks || !spawner) {
    if (spawner) DeleteEntity(spawner);
    return false;
  }
  sparks->SetParticleSize(0.1f);
  // The sparks follow the fountain's hits all through the asset's cycle: a
  // spawn window shorter than the cycle leaves the hits of the rest of it
  // pending, beyond the spawner's 256 sources, to come out together at the
  // next cycle's start, at the emitter rather than where they hit.
  sparks->SetEndTime(asset->GetDuration());
  spawner->SetEventChannel(PARTICLECOLLIDE);
  spawner->SetParticleTypeIndex(fountainIndex);
  spawner->SetMinBurstAmount(2);
  spawner->SetMaxBurstAmount(4);
  spawner->SetInheritedVelocityFactor(0.5f);
  sparks->AddSpawner(spawner);
  return AddGravity(sparks);
}

bool AddBouncer(ParticleSystemAsset* asset) {
  ParticleType* bouncer = AddType(asset, "bouncer", 3, 32, 3.0f);
  GeometryCollisionAffector* physics = MakeModule<GeometryCollisionAffector>();
  if (!bouncer || !physics) {
    if (physics) DeleteEntity(physics);
    return false;
  }
  bouncer->SetParticleSize(0.15f);
  bouncer->SetParticleSpeed(3.0f);
  // Thrown out along x, a quarter turn about z from straight up.
  bouncer->SetOrient(Quat(0.0f, 0.0f, -0.70710678f, 0.70710678f));
  physics->SetRadius(0.1f);
  physics->SetElasticity(0.6f);
  bouncer->AddAffector(physics);
  return AddRegularSpawner(bouncer, 5.0f) && AddGravity(bouncer);
}

bool AddDust(ParticleSystemAsset* asset) {
  ParticleType* dust = AddType(asset, "dust", 4, 64, 1.0f);
  TerrainSurfaceSpawner* ground = MakeModule<TerrainSurfaceSpawner>();
  if (!dust || !ground) {
    if (ground) DeleteEntity(ground);
    return false;
  }
  dust->SetParticleSize(0.1f);
  // The terrain spawner places particles of size 1: a size sequence keeps
  // the dust at 0.1 m.
  SizeSequenceAffector* size = MakeModule<SizeSequenceAffector>();
  if (!size) return false;
  size->SetSizeString("0,1,1,1,1|1,1,1,1,1|");
  size->SetFactor(0.1f);
  dust->AddAffector(size);
  // trunc(20 / 1000 x 10^2) = 2 tries an update, lifted off the ground.
  ground->SetRadius(5.0f);
  ground->SetParticleAmount(20.0f);
  ground->SetSpeed(1.0f);
  ground->SetSpawnOffset(0.05f);
  dust->AddSpawner(ground);
  return true;
}

bool AddMotes(ParticleSystemAsset* asset) {
  // The field's default grid (10 x 1 x 10 cells) needs 100 slots.
  ParticleType* motes = AddType(asset, "motes", 5, 101, 1.0f);
  ProximityNoiseSpawner* field = MakeModule<ProximityNoiseSpawner>();
  if (!motes || !field) {
    if (field) DeleteEntity(field);
    return false;
  }
  motes->SetParticleSize(0.05f);
  motes->SetImmortalParticles(true);
  // Heights follow the ground; its layer words hold layer numbers, not
  // opacities.
  field->SetUseTerrainLayer(false);
  field->SetJitterAmount(0.5f);
  field->SetTerrainOffset(0.3f);
  motes->AddAffector(field);
  return true;
}

}  // namespace

bool AddSampleParticleTypes(ParticleSystemAsset* asset, const char* texture) {
  if (!asset || !AddFountain(asset, texture)) return false;
  const int fountainIndex = asset->GetTypes().Count() - 1;
  if (!AddSparks(asset, fountainIndex) || !AddBouncer(asset) || !AddDust(asset) || !AddMotes(asset)) return false;
  // Every type draws the fountain's sprite (a type without a texture draws
  // the missing-texture grid).
  for (ParticleType* type : asset->GetTypes()) type->SetTextureAsset(texture);
  return true;
}
