#pragma once
// The rate, burst, event and trail spawners: how many particles an emitter
// gets in an update and, for the event and trail spawners, where.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "libs/toolbox/assocmap.h"

// particlesPerSec at the emitter's time: trunc(rate T) - trunc(rate (T - dt)),
// so the fractions carry over through T and nothing is kept.
class RegularSpawner : public ParticleSpawner {
public:
  explicit RegularSpawner(EntityType* type) : ParticleSpawner(type), m_particlesPerSec(10.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(RegularSpawner)); }
  int GetSpawnCount(ParticleType* type, ParticleSystemEmitter* emitter, float dt) override;
  float GetBirthRate() const { return m_particlesPerSec; }
  void SetBirthRate(float v) { m_particlesPerSec = v; }
  static EntityType* s_type;

private:
  float m_particlesPerSec;
};

// The emitter a handle names while its instance still uses the asset of
// owner's type (any emitter without an owner); null otherwise.
ParticleSystemEmitter* LiveEmitterOf(int32_t handle, const ParticleModule* owner);

// Emitter time each emitter's next particle or burst is due, keyed by the
// emitter's handle. Entries of emitters that are gone, or whose instance no
// longer uses the owner's asset, are purged whenever an entry is added, so
// the map never outgrows the live emitters even when no event reaches it.
class ParticleEmitterSchedule {
public:
  ParticleEmitterSchedule() : m_due(kParticleMemoryCategory, ALLOCATOR_DEFAULT, false) {}
  // The entry of emitter, made with value time when missing.
  float* FindOrAdd(ParticleSystemEmitter* emitter, float time, const ParticleModule* owner);
  void Remove(ParticleSystemEmitter* emitter);
  // Every entry := its emitter's current time.
  void Restart();
  int GetCount() const { return m_due.GetCount(); }

private:
  void Purge(const ParticleModule* owner);
  AssocMap<int32_t, float> m_due;
};

class IrregularSpawner : public ParticleSpawner {
public:
  explicit IrregularSpawner(EntityType* type) : ParticleSpawner(type), m_particlesPerSec(10.0f), m_variance(0.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(IrregularSpawner)); }
  int GetSpawnCount(ParticleType* type, ParticleSystemEmitter* emitter, float dt) override;
  void OnParticleSystemEvent(ParticleSystemEvent& event) override;
  float GetBirthRate() const { return m_particlesPerSec; }
  void SetBirthRate(float v) { m_particlesPerSec = v; }
  float GetVariance() const { return m_variance; }
  void SetVariance(float v) { m_variance = v; }
  const ParticleEmitterSchedule& GetSchedule() const { return m_schedule; }
  // Shared by every IrregularSpawner, seeded on first use.
  static ParticleRandom& GetRandom();
  static EntityType* s_type;

private:
  float m_particlesPerSec;
  float m_variance;
  ParticleEmitterSchedule m_schedule;
};

class BurstSpawner : public ParticleSpawner {
public:
  explicit BurstSpawner(EntityType* type)
      : ParticleSpawner(type), m_minAmount(10), m_maxAmount(10), m_minInterval(1.0f), m_maxInterval(1.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(BurstSpawner)); }
  int GetSpawnCount(ParticleType* type, ParticleSystemEmitter* emitter, float dt) override;
  void OnParticleSystemEvent(ParticleSystemEvent& event) override;
  int32_t GetMinBurstAmount() const { return m_minAmount; }
  void SetMinBurstAmount(int32_t v) { m_minAmount = v; }
  int32_t GetMaxBurstAmount() const { return m_maxAmount; }
  void SetMaxBurstAmount(int32_t v) { m_maxAmount = v; }
  float GetMinBurstInterval() const { return m_minInterval; }
  void SetMinBurstInterval(float v);
  float GetMaxBurstInterval() const { return m_maxInterval; }
  void SetMaxBurstInterval(float v);
  const ParticleEmitterSchedule& GetSchedule() const { return m_schedule; }
  static ParticleRandom& GetRandom();
  static EntityType* s_type;

private:
  int32_t m_minAmount;
  int32_t m_maxAmount;
  float m_minInterval;
  float m_maxInterval;
  ParticleEmitterSchedule m_schedule;
};

// Particles where another type's particles collided, died or raised a custom
// event. Pending sources are records of the other type's ring: when that
// ring is rebuilt or freed they are forgotten (those particles then keep
// their base initialisation).
class EventSpawner : public ParticleSpawner {
public:
  static const int kMaxPending = 256;
  explicit EventSpawner(EntityType* type);
  ~EventSpawner() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EventSpawner)); }
  bool IsThreadSafe() const override { return false; }
  void OnParticleSystemEvent(ParticleSystemEvent& event) override;
  int GetSpawnCount(ParticleType* type, ParticleSystemEmitter* emitter, float dt) override;
  void InitSpawnedParticle(int index, ParticleSystemEmitter* emitter, ParticleRecord* record, float dt) override;
  int32_t GetEventChannel() const { return m_eventChannel; }
  void SetEventChannel(int32_t v) { m_eventChannel = v; }
  int32_t GetParticleTypeIndex() const { return m_particleTypeNr; }
  void SetParticleTypeIndex(int32_t v) { m_particleTypeNr = v; }
  int32_t GetMinBurstAmount() const { return m_minAmount; }
  void SetMinBurstAmount(int32_t v) { m_minAmount = v; }
  int32_t GetMaxBurstAmount() const { return m_maxAmount; }
  void SetMaxBurstAmount(int32_t v) { m_maxAmount = v; }
  float GetInheritedVelocityFactor() const { return m_inheritedVelocity; }
  void SetInheritedVelocityFactor(float v) { m_inheritedVelocity = Clamp01(v); }
  int GetPendingCount() const { return m_pending; }
  const ParticleRecord* GetPendingSource(int i) const { return i >= 0 && i < kMaxPending ? m_sources[i] : nullptr; }
  // Forgets pending sources inside records [first, first + count) of a ring
  // that is being rebuilt or freed.
  static void ForgetSources(const ParticleRecord* first, int32_t count);
  static ParticleRandom& GetRandom();
  static EntityType* s_type;

private:
  int32_t m_eventChannel;
  int32_t m_particleTypeNr;
  int32_t m_minAmount;
  int32_t m_maxAmount;
  float m_inheritedVelocity;
  int m_pending;
  const ParticleRecord* m_sources[kMaxPending];
};

// One particle per update stretched over the emitter's movement since the
// preceding update.
class EmitterTrailSpawner : public ParticleSpawner {
public:
  explicit EmitterTrailSpawner(EntityType* type) : ParticleSpawner(type), m_stretchAdjust(1.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EmitterTrailSpawner)); }
  void Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float dt) override;
  float GetStretchAdjust() const { return m_stretchAdjust; }
  void SetStretchAdjust(float v) { m_stretchAdjust = v; }
  static EntityType* s_type;

private:
  float m_stretchAdjust;
};

void RegisterParticleSpawnerTypes();
void UnregisterParticleSpawnerTypes();
