/*
 * Turns events from another particle type into new particles. OnParticleSystemEvent queues a
 * random count with pointers to the source record, GetSpawnCount hands over the count and resets
 * it, and InitSpawnedParticle then copies position, rotation and a share of the velocity from the
 * source at that index. Since the queue holds pointers, ForgetSources has to run when a block of
 * records is released.
 */
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particletype.h"
#include "libs/toolbox/logsink.h"

EntityType* EventSpawner::s_type = nullptr;

namespace {

// Every live EventSpawner, for forgetting sources of released rings (main
// thread: event spawners never run in the job, rings are freed there too).
vec<EventSpawner*>& LiveEventSpawners() {
  static vec<EventSpawner*> spawners(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  return spawners;
}

}  // namespace

ParticleRandom& EventSpawner::GetRandom() {
  static SharedParticleRandom<ParticleRandom> random;
  return random.Get();
}

EventSpawner::EventSpawner(EntityType* type)
    : ParticleSpawner(type),
      m_eventChannel(PARTICLECOLLIDE),
      m_particleTypeNr(0),
      m_minAmount(10),
      m_maxAmount(10),
      m_inheritedVelocity(0.0f),
      m_pending(0),
      m_sources() {
  // The destructor has to take this entry out again, or ForgetSources would follow a dead pointer.
  LiveEventSpawners().PushBack(this);
}

EventSpawner::~EventSpawner() {
  vec<EventSpawner*>& spawners = LiveEventSpawners();
  for (int i = 0; i < spawners.Count(); ++i) {
    if (spawners[i] != this) continue;
    spawners.Erase(i);
    break;
  }
}

void EventSpawner::ForgetSources(const ParticleRecord* first, int32_t count) {
  if (!first || count <= 0) return;
  const ParticleRecord* end = first + count;
  for (EventSpawner* spawner : LiveEventSpawners()) {
    // m_pending may count past the array, so the scan stops at kMaxPending.
    const int stored = spawner->m_pending < kMaxPending ? spawner->m_pending : kMaxPending;
    for (int i = 0; i < stored; ++i)
      if (spawner->m_sources[i] >= first && spawner->m_sources[i] < end) spawner->m_sources[i] = nullptr;
  }
}

void EventSpawner::OnParticleSystemEvent(ParticleSystemEvent& event) {
  // Events of the owner's own type are ignored, so its particles cannot set off more of themselves
  // through this spawner.
  if (event.code != m_eventChannel || !event.type || event.type == GetOwnerType()) return;
  if (event.type->GetIndex() != m_particleTypeNr) return;
  const int k = TruncToInt(GetRandom().Range(static_cast<float>(m_minAmount), static_cast<float>(m_maxAmount)));
  if (k <= 0) return;
  // Particles over the limit are still counted but get no source, so InitSpawnedParticle leaves
  // them as they were.
  for (int i = m_pending; i < m_pending + k; ++i) {
    if (i < kMaxPending) m_sources[i] = event.particle;
    else FormWarning("EventSpawner", "EventSpawner limit exceeded: %d", i);
  }
  m_pending += k;
}

int EventSpawner::GetSpawnCount(ParticleType*, ParticleSystemEmitter*, float) {
  const int count = m_pending;
  m_pending = 0;
  return count;
}

void EventSpawner::InitSpawnedParticle(int index, ParticleSystemEmitter*, ParticleRecord* record, float) {
  if (index < 0 || index >= kMaxPending) return;
  const ParticleRecord* source = m_sources[index];
  m_sources[index] = nullptr;
  if (!source) return;
  StoreParticle4(record->position, LoadParticle4(source->position));
  StoreParticle4(record->rotation, LoadParticle4(source->rotation));
  // 0 keeps the particle's own velocity and 1 takes the source's; 0.25 between 0 and 8 gives 2.
  StoreParticle4(record->velocity,
                 LerpFloat4(LoadParticle4(record->velocity), LoadParticle4(source->velocity), m_inheritedVelocity));
}
