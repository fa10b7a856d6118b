/*
 * Supplies the shared behaviour behind particle modules: registering their script types, running
 * the default spawn sequence, forwarding events, and the small maths helpers for age, curves,
 * colour packing, noise and rotation. Registration fills the static type slots, with the common
 * base first because the other types name it as parent; unregistration empties them in reverse. At
 * run time a spawner asks its own virtual methods how many particles to make and how to place
 * them, while the particle type sets up the record and applies its initializers. Events leave
 * through the owning type's asset.
 */
#include "kernel/assets/particles/affector.h"

#include <cmath>

#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/affectors/proximitynoisespawner.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "libs/toolbox/timer.h"

EntityType* ParticleModule::s_type = nullptr;
EntityType* ParticleSpawner::s_type = nullptr;
EntityType* ParticleInitializer::s_type = nullptr;
EntityType* ParticleAffector::s_type = nullptr;
EntityType* ParticleTypeAffector::s_type = nullptr;
EntityType* ParticleAligner::s_type = nullptr;

ParticleRandom::ParticleRandom() : m_state(ReadRandomSeed()) {}

// With lifeTotal 2 and lifeLeft 0.5 this gives 0.75. A particle that overshoots its end, say
// lifeLeft -0.1, gives 1.05, which the clamped variant cuts to 1.
float ParticleAgeFraction(const ParticleRecord& record) { return 1.0f - record.lifeLeft / record.lifeTotal; }

float ParticleAgeFractionClamped(const ParticleRecord& record) { return Clamp01(ParticleAgeFraction(record)); }

Vector4 EvaluateParticleCurve(const KeyCurve& curve, float ageFraction) {
  // An empty curve acts as a neutral factor of one, so a caller that multiplies by the result
  // leaves its value unchanged.
  if (curve.GetKeyCount() == 0) return Vector4(1.0f, 1.0f, 1.0f, 1.0f);
  return curve.EvaluateVector4(ageFraction);
}

namespace {

// value x 255 truncated toward zero, low 8 bits; values beyond the 32-bit
// range (and NaN) give 0 rather than undefined behaviour.
uint32_t ParticleColourByte(float value) {
  const double scaled = static_cast<double>(value) * 255.0;
  if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return 0;
  // Out-of-range colours wrap instead of saturating: 1.0 gives 255, but 1.01 scales to 257.55,
  // truncates to 257 and keeps only 1. Going through the signed type first keeps negative input
  // defined: -0.1 becomes -25, then 231.
  return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu;
}

}  // namespace

uint32_t PackColorARGB(float a, float b, float c, float d) {
  return ParticleColourByte(d) << 24 | ParticleColourByte(a) << 16 | ParticleColourByte(b) << 8 |
         ParticleColourByte(c);
}

float IntegerNoise(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  // Unsigned arithmetic makes the overflow wrap predictably, and the mask drops the top bit so h
  // stays below 2^31. The result therefore lies between -1 and 1; for n = 0, h is 1376312589 and
  // the noise is about -0.2818.
  const uint32_t h = (u * (u * u * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0f - static_cast<float>(static_cast<double>(h) / 1073741824.0);
}

Vector ParticleRotate(const Quat& q, const Vector& v) {
  const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Written as a negated comparison so that a NaN length is caught along with zero, before the
  // normalisation divides by it.
  if (!(lengthSquared > 0.0f)) return Vector(0.0f, 0.0f, 0.0f);
  return q.GetNormalized().RotateUnit(v);
}

// ---------------------------------------------------------------- modules

ParticleModule::ParticleModule(EntityType* type) : Entity(type), m_ownerType(nullptr) {}

ParticleModule::~ParticleModule() { ParticleManager::GetInstance()->FinishJob(); }

void ParticleModule::CollectPropertyInstances(vec<ValueCell*>& list) {
  Entity::CollectPropertyInstances(list);
  RemoveTypePropertyInstances(g_entityType, list, false);
}

void ParticleModule::SendEvent(ParticleSystemEvent& event) {
  // Overwrites whatever type the caller put in the event, even with null. A module without an
  // owner, or whose owner has no asset, drops the event silently.
  event.type = m_ownerType;
  ParticleSystemAsset* asset = m_ownerType ? m_ownerType->GetOwnerAsset() : nullptr;
  if (asset) asset->SendEvent(event);
}

void ParticleSpawner::Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float dt) {
  ParticleType* type = typeInstance->GetType();
  const int count = GetSpawnCount(type, emitter, dt);
  ParticleSystemAsset* asset = type->GetOwnerAsset();
  const bool spawnEvents = asset && asset->GetEnableSpawnEvents();
  for (int i = 0; i < count; ++i) {
    ParticleRecord* record = typeInstance->Allocate();
    if (!record) continue;  // a full ring drops the rest of this update
    // The last argument spreads the batch over the step: with count 4 the fractions are 0, 0.25,
    // 0.5 and 0.75, never 1. A count of 0 skips the loop, so the division is not reached.
    type->InitializeSpawnBase(emitter, record, dt, static_cast<float>(i) / static_cast<float>(count));
    InitSpawnedParticle(i, emitter, record, dt);
    type->ApplyInitializers(emitter, record);
    // Must follow the initializers, since they may change lifeTotal; the particle then starts at
    // age fraction 0. The spawn event comes last so that receivers see the finished record.
    record->lifeLeft = record->lifeTotal;
    if (spawnEvents) typeInstance->SendSpawnEvent(record, emitter);
  }
}

// ---------------------------------------------------------------- registration

namespace {

template <typename T>
Entity* ParticleModuleFactory(int, EntityType* type) {
  return new T(type);
}

EntityType* RegisterParticleModuleType(EntityType*& slot, const char* name, EntityType* parent,
                                       EntityFactoryFunction factory) {
  // A filled slot makes a repeated registration harmless: the existing type is returned and
  // nothing is allocated.
  if (slot) return slot;
  slot = new EntityType(name, parent);
  slot->SetFactory(factory);
  slot->Finalize();
  return slot;
}

}  // namespace

void RegisterParticleModuleTypes() {
  EntityType* base = RegisterParticleModuleType(ParticleModule::s_type, "ParticleModule", RegisterEntityType(),
                                                ParticleModuleFactory<ParticleModule>);
  RegisterParticleModuleType(ParticleSpawner::s_type, "ParticleSpawner", base, ParticleModuleFactory<ParticleSpawner>);
  RegisterParticleModuleType(ParticleInitializer::s_type, "ParticleInitializer", base,
                             ParticleModuleFactory<ParticleInitializer>);
  RegisterParticleModuleType(ParticleAffector::s_type, "ParticleAffector", base,
                             ParticleModuleFactory<ParticleAffector>);
  RegisterParticleModuleType(ParticleTypeAffector::s_type, "ParticleTypeAffector", base,
                             ParticleModuleFactory<ParticleTypeAffector>);
  RegisterParticleModuleType(ParticleAligner::s_type, "ParticleAligner", base, ParticleModuleFactory<ParticleAligner>);
  RegisterParticleSpawnerTypes();
  RegisterParticleInitializerTypes();
  RegisterParticleAffectorTypes();
  RegisterParticleCollisionTypes();
  RegisterProximityNoiseType();
  RegisterSurfaceSpawnerTypes();
}

void UnregisterParticleModuleTypes() {
  UnregisterSurfaceSpawnerTypes();
  UnregisterProximityNoiseType();
  UnregisterParticleCollisionTypes();
  UnregisterParticleAffectorTypes();
  UnregisterParticleInitializerTypes();
  UnregisterParticleSpawnerTypes();
  // Derived types come before ParticleModule, their parent, so none outlives the type it was built
  // on. Nulling the slots lets a later registration create them afresh.
  EntityType** slots[] = {&ParticleAligner::s_type,  &ParticleTypeAffector::s_type, &ParticleAffector::s_type,
                          &ParticleInitializer::s_type, &ParticleSpawner::s_type,   &ParticleModule::s_type};
  for (EntityType** slot : slots) {
    delete *slot;
    *slot = nullptr;
  }
}
