#pragma once
// The particle module family: the small script entities a particle type
// lists to spawn, initialise and affect its particles (spawners,
// initializers, affectors; type affectors and aligners load and do
// nothing), the particle system event that modules send and receive, and
// the shared routines of the concrete modules (random numbers, age
// fraction, curves, colour packing, integer noise, quaternion rotation).
//
// A module holds no per-instance particle state: one module object serves
// every instance of its type, from one thread per frame (the particle job or
// the main thread), without locks.
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/keycurve.h"
#include "libs/toolbox/mathfunc.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/timer.h"
#include "libs/toolbox/vector.h"

class EntityType;
class ParticleType;
class ParticleTypeInstance;
class ParticleSystemEmitter;
class ParticleSystemInstance;

// The particle record of a type instance's ring (shared with the vertex-fill
// job).
typedef ParticleJobRecord ParticleRecord;

// Memory category of the particle core's objects.
const int kParticleMemoryCategory = 91;

// Event codes ("PARTICLESYSTEMEVENT"); 9 and 10 are the modules' own.
enum PARTICLESYSTEMEVENT {
  EMITTERCREATED = 0,
  EMITTERDELETED = 1,
  EMITTERSTART = 2,
  EMITTERSTOP = 3,
  PARTICLECOLLIDE = 4,
  PARTICLEDIE = 5,
  PARTICLESPAWN = 6,
  PARTICLEUPDATE = 7,
  EMITTERRESET = 8,
  PARTICLEEVENT_CUSTOM_1 = 9,
  PARTICLEEVENT_CUSTOM_2 = 10
};

struct ParticleSystemEvent {
  int32_t code = 0;
  ParticleSystemEmitter* emitter = nullptr;
  ParticleRecord* particle = nullptr;
  ParticleType* type = nullptr;
  ParticleSystemInstance* instance = nullptr;
};

// A 32-bit linear congruential generator: state x 1664525 + 1013904223,
// result state x 2^-32.
class ParticleRandom {
public:
  // Seeded from the low 32 bits of the performance counter (a fixed seed
  // while seeds are fixed: ReadRandomSeed).
  ParticleRandom();
  explicit ParticleRandom(uint32_t seed) : m_state(seed) {}
  void Seed(uint32_t seed) { m_state = seed; }
  uint32_t GetState() const { return m_state; }
  float Next() {
    m_state = m_state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<double>(m_state) * (1.0 / 4294967296.0));
  }
  float Range(float lo, float hi) { return lo + Next() * (hi - lo); }

private:
  uint32_t m_state;
};

// The generator shared by all objects of one module class: seeded on its
// first use, and again when the run's seeds were fixed anew since
// (SetFixedRandomSeeds), so that a run on fixed seeds draws from the start.
template <class Generator>
class SharedParticleRandom {
public:
  Generator& Get() {
    const uint32_t epoch = GetRandomSeedEpoch();
    if (!m_seeded || m_epoch != epoch) {
      m_random.Seed(ReadRandomSeed());
      m_seeded = true;
      m_epoch = epoch;
    }
    return m_random;
  }

private:
  Generator m_random;
  bool m_seeded = false;
  uint32_t m_epoch = 0;
};

// 1 - life left / life total: 0 at birth, 1 at death (unclamped).
float ParticleAgeFraction(const ParticleRecord& record);
float ParticleAgeFractionClamped(const ParticleRecord& record);
// The curve at a particle's age fraction (KeyCurve's rules: whole
// milliseconds, truncated; (1, 1, 1, 1) without keys).
Vector4 EvaluateParticleCurve(const KeyCurve& curve, float ageFraction);
// (trunc(d x 255) & 0xFF) << 24 | (trunc(a x 255) & 0xFF) << 16 |
// (trunc(b x 255) & 0xFF) << 8 | (trunc(c x 255) & 0xFF).
uint32_t PackColorARGB(float a, float b, float c, float d);
// 1 - ((n (n n 15731 + 789221) - 771171059) & 0x7FFFFFFF) / 2^30, wrapping.
float IntegerNoise(int32_t n);
// conj(q^) (v, 0) q^, q^ = q / |q| (zero for a zero quaternion).
Vector ParticleRotate(const Quat& q, const Vector& v);
// The four floats of a record field as one value, and back.
inline Vector4 LoadParticle4(const float* f) { return Vector4(f[0], f[1], f[2], f[3]); }
inline void StoreParticle4(float* f, const Vector4& v) {
  f[0] = v.x, f[1] = v.y, f[2] = v.z, f[3] = v.w;
}
inline Vector ParticleXYZ(const float* f) { return Vector(f[0], f[1], f[2]); }
inline Quat ParticleQx(float a) { return Quat(Sin(a * 0.5f), 0.0f, 0.0f, Cos(a * 0.5f)); }
inline Quat ParticleQz(float a) { return Quat(0.0f, 0.0f, Sin(a * 0.5f), Cos(a * 0.5f)); }

class ParticleModule : public Entity {
public:
  explicit ParticleModule(EntityType* type);
  // Finishes a submitted particle job first: no module goes while the job
  // may still call it.
  ~ParticleModule() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleModule)); }
  // The editor list without the properties of type "Entity" itself.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  virtual bool IsThreadSafe() const { return true; }
  virtual void OnParticleSystemEvent(ParticleSystemEvent& event) { (void)event; }
  // Names the owning type in the event and hands it to the type's asset.
  virtual void SendEvent(ParticleSystemEvent& event);

  ParticleType* GetOwnerType() const { return m_ownerType; }
  void SetOwnerType(ParticleType* type) { m_ownerType = type; }

  static EntityType* s_type;

private:
  ParticleType* m_ownerType;
};

class ParticleSpawner : public ParticleModule {
public:
  explicit ParticleSpawner(EntityType* type) : ParticleModule(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleSpawner)); }
  // The default spawn sequence: GetSpawnCount records, each through the
  // type's spawn base, InitSpawnedParticle and the initializers.
  virtual void Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float dt);
  virtual void BeginFrame(ParticleSystemEmitter* emitter) { (void)emitter; }
  virtual void EmitterPlaced(ParticleSystemEmitter* emitter) { (void)emitter; }
  virtual void EndFrame(ParticleSystemEmitter* emitter) { (void)emitter; }
  virtual int GetSpawnCount(ParticleType* type, ParticleSystemEmitter* emitter, float dt) {
    (void)type, (void)emitter, (void)dt;
    return 0;
  }
  virtual void InitSpawnedParticle(int index, ParticleSystemEmitter* emitter, ParticleRecord* record, float dt) {
    (void)index, (void)emitter, (void)record, (void)dt;
  }

  static EntityType* s_type;
};

class ParticleInitializer : public ParticleModule {
public:
  explicit ParticleInitializer(EntityType* type) : ParticleModule(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleInitializer)); }
  // dt is 0, and emitter null for particles made by script messages.
  virtual void InitializeParticle(ParticleType* type, ParticleSystemEmitter* emitter, ParticleRecord* record,
                                  float dt) {
    (void)type, (void)emitter, (void)record, (void)dt;
  }

  static EntityType* s_type;
};

class ParticleAffector : public ParticleModule {
public:
  explicit ParticleAffector(EntityType* type) : ParticleModule(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleAffector)); }
  // count contiguous records from first (0 for an empty ring); records whose
  // alive byte is 0 are left alone unless the affector says otherwise.
  virtual void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) {
    (void)typeInstance, (void)first, (void)count, (void)dt;
  }

  static EntityType* s_type;
};

// Loaded and kept in place; the core never calls them.
class ParticleTypeAffector : public ParticleModule {
public:
  explicit ParticleTypeAffector(EntityType* type) : ParticleModule(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleTypeAffector)); }
  virtual void Affect(ParticleType* type) { (void)type; }

  static EntityType* s_type;
};

class ParticleAligner : public ParticleModule {
public:
  explicit ParticleAligner(EntityType* type) : ParticleModule(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleAligner)); }
  virtual void Align(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count) {
    (void)typeInstance, (void)first, (void)count;
  }
  virtual void BeginAlign() {}
  virtual void EndAlign() {}

  static EntityType* s_type;
};

// The six module types, in the start-up registration of particle types.
void RegisterParticleModuleTypes();
void UnregisterParticleModuleTypes();
