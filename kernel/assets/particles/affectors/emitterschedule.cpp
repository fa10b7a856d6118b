/*
 * Keeps a next due time per emitter, keyed by handle rather than pointer, so an emitter that has
 * gone shows up as a null lookup. FindOrAdd hands out a pointer into the map, through which the
 * spawner advances the time; adding a new emitter first purges dead ones, and Restart makes live
 * ones due now.
 */
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"

ParticleSystemEmitter* LiveEmitterOf(int32_t handle, const ParticleModule* owner) {
  ParticleSystemEmitter* emitter = ParticleSystemEmitter::FromHandle(handle);
  if (!emitter || !owner) return emitter;
  const ParticleType* type = owner->GetOwnerType();
  const ParticleSystemInstance* instance = emitter->GetOwner();
  // An emitter whose instance plays another asset than the owner's counts as gone.
  if (type && instance && instance->GetAsset() != type->GetOwnerAsset()) return nullptr;
  return emitter;
}

float* ParticleEmitterSchedule::FindOrAdd(ParticleSystemEmitter* emitter, float time, const ParticleModule* owner) {
  const int32_t handle = emitter->GetHandle();
  if (float* due = m_due.FindValue(handle)) return due;
  Purge(owner);
  if (!m_due.InsertOrAssign(handle, time)) return nullptr;
  return m_due.FindValue(handle);
}

void ParticleEmitterSchedule::Remove(ParticleSystemEmitter* emitter) {
  if (emitter) m_due.Remove(emitter->GetHandle());
}

void ParticleEmitterSchedule::Restart() {
  for (auto& node : m_due) {
    ParticleSystemEmitter* emitter = ParticleSystemEmitter::FromHandle(node.GetKey());
    if (emitter) node.GetValue() = emitter->GetTime();
  }
}

void ParticleEmitterSchedule::Purge(const ParticleModule* owner) {
  // Handles are collected first, since removing entries while iterating would disturb the loop
  // over the map.
  vec<int32_t> stale(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  for (const auto& node : m_due)
    if (!LiveEmitterOf(node.GetKey(), owner)) stale.PushBack(node.GetKey());
  for (int32_t handle : stale) m_due.Remove(handle);
}
