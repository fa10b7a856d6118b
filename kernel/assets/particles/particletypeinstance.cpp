/*
 * Runs the particles of one type in one system instance through a frame. Resize gets the storage,
 * and Allocate hands out slots at the tail of a ring. Update lets the type's spawners add
 * particles for each emitter inside the spawn window, then moves, ages and kills the slots between
 * head and tail. FinishType ends the frame: it counts model particles itself or submits a job that
 * fills the locked vertices, then gives up dead slots at the head. The vertices must be locked
 * before FinishType, or no fill is submitted.
 */
#include "kernel/assets/particles/particletypeinstance.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Gives raw memory: no constructor runs and nothing is zeroed, so Resize and Clear fill what has
// to start at zero. Null when the allocation fails; the block goes back through FreeMem.
template <typename T>
T* AllocateParticleArray(int32_t n) {
  void* block = TrackedAllocMayFail(kParticleMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                    sizeof(T) * static_cast<size_t>(n));
  return static_cast<T*>(block);
}

// A dynamic buffer of n particle vertices on the graphics device; null
// without a device or when the device refuses it.
VertexBuffer* CreateParticleVertexBuffer(int32_t n) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  VertexBuffer* buffer = gfx->CreateVertexBuffer(ALLOCATOR_DEFAULT, ParticleRI::kVertexFormat, n, kVertexBufferDynamic);
  if (buffer && buffer->Create()) return buffer;
  FormLogLine("[ParticleTypeInstance] the device has no vertex buffer for %d particles\n", n);
  delete buffer;
  return nullptr;
}

}  // namespace

ParticleTypeInstance::ParticleTypeInstance(ParticleSystemInstance* owner, ParticleType* type)
    : m_particles(nullptr),
      m_alive(nullptr),
      m_generations(nullptr),
      m_capacity(0),
      m_bounds(Vector4(0.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 0.0f, 0.0f, 0.0f)),
      m_largestExtent(0.0f),
      m_owner(owner),
      m_type(type),
      m_renderInstance(new ParticleRI()),
      m_vertexBuffer(nullptr),
      m_memoryVertices(nullptr),
      m_fillJob(new ParticleUpdateJobContainer()),
      m_liveCount(0),
      m_head(0),
      m_tail(0),
      m_highestLiveCount(0),
      m_lockedVertices(nullptr),
      m_fillEmitter(nullptr) {
  // The render side casts these back pointers to get from a ParticleRI to its particle type and
  // its system's placement.
  m_renderInstance->typeInstance = this;
  m_renderInstance->systemInstance = owner;
}

ParticleTypeInstance::~ParticleTypeInstance() {
  // Resize(0) ends in FreeStorage, which still writes to m_renderInstance, so the render instance
  // must be deleted after it.
  Resize(0);
  delete m_fillJob;
  delete m_renderInstance;
}

void ParticleTypeInstance::FreeStorage() {
  // The lock is given up while its buffer still exists, and ForgetSources is called while
  // m_particles and m_capacity still describe the old records.
  UnlockVertices();
  EventSpawner::ForgetSources(m_particles, m_capacity);
  // Without a device the buffer went with the device's other buffers.
  if (Gfx::GetInstance()) delete m_vertexBuffer;
  m_vertexBuffer = nullptr;
  FreeMem(m_memoryVertices);
  FreeMem(m_particles);
  FreeMem(m_alive);
  FreeMem(m_generations);
  m_memoryVertices = nullptr;
  m_particles = nullptr;
  m_alive = nullptr;
  m_generations = nullptr;
  m_capacity = 0;
  m_head = m_tail = 0;
  m_renderInstance->instanceBuffer = nullptr;
  m_renderInstance->quadBuffer = nullptr;
  m_renderInstance->quadIndices = nullptr;
}

void ParticleTypeInstance::Resize(int32_t n) {
  // The old storage goes first, so no particle survives a resize. m_capacity then stays 0 until
  // every allocation has worked.
  FreeStorage();
  if (n <= 0) return;
  m_particles = AllocateParticleArray<ParticleRecord>(n);
  m_alive = AllocateParticleArray<uint8_t>(n);
  m_generations = AllocateParticleArray<uint16_t>(n);
  m_vertexBuffer = CreateParticleVertexBuffer(n);
  // A device that refuses the buffer leads to the same plain memory as having no device;
  // instanceBuffer is then null.
  if (!m_vertexBuffer) m_memoryVertices = AllocateParticleArray<ParticleRenderRecord>(n);
  if (!m_particles || !m_alive || !m_generations || (!m_vertexBuffer && !m_memoryVertices)) {
    FormLogLine("[ParticleTypeInstance] no storage for %d particles\n", n);
    // Some of the blocks may exist by now; FreeStorage returns them and leaves an empty ring, for
    // which Allocate gives null.
    FreeStorage();
    return;
  }
  m_capacity = n;
  std::memset(m_generations, 0, sizeof(uint16_t) * static_cast<size_t>(n));
  Clear();
  ParticleManager* manager = ParticleManager::GetInstance();
  m_renderInstance->instanceBuffer = m_vertexBuffer;
  m_renderInstance->quadBuffer = manager->GetQuadVertices();
  m_renderInstance->quadIndices = manager->GetQuadIndices();
}

// Leaves m_generations alone, so a slot goes on counting and a handle from before the clear does
// not match the slot's next particle, short of a full wrap of the 16-bit count.
void ParticleTypeInstance::Clear() {
  if (m_capacity > 0) {
    std::memset(static_cast<void*>(m_particles), 0, sizeof(ParticleRecord) * static_cast<size_t>(m_capacity));
    std::memset(m_alive, 0, static_cast<size_t>(m_capacity));
  }
  m_head = m_tail = 0;
}

void ParticleTypeInstance::ResetBounds() {
  m_bounds.MakeEmpty();
  m_largestExtent = 0.0f;
}

ParticleRecord* ParticleTypeInstance::Allocate() {
  if (m_capacity == 0) return nullptr;
  // With capacity 4 and head 0, three calls move the tail to 3. The fourth finds next = (3 + 1) %
  // 4 = 0, the head, and is refused: taking that slot would make head equal tail, which means an
  // empty ring.
  const int32_t next = (m_tail + 1) % m_capacity;
  if (next == m_head) return nullptr;
  ParticleRecord* record = &m_particles[m_tail];
  m_alive[m_tail] = 1;
  BumpGeneration(m_tail);
  m_tail = next;
  return record;
}

void ParticleTypeInstance::LockVertices() {
  if (m_lockedVertices) return;
  // The discard flag gives up the buffer's old contents, so the fill has to write each vertex that
  // is to be drawn.
  m_lockedVertices = m_vertexBuffer
                         ? static_cast<ParticleRenderRecord*>(m_vertexBuffer->Lock(GFX_LOCK_DISCARD, 0, 0))
                         : m_memoryVertices;
}

void ParticleTypeInstance::UnlockVertices() {
  if (m_lockedVertices && m_vertexBuffer) m_vertexBuffer->Unlock();
  m_lockedVertices = nullptr;
}

int32_t ParticleTypeInstance::SlotOf(const ParticleRecord* record) const {
  if (!record || m_capacity == 0 || record < m_particles || record >= m_particles + m_capacity) return -1;
  return static_cast<int32_t>(record - m_particles);
}

// ---------------------------------------------------------------- update

void ParticleTypeInstance::Update(float dt) {
  ParticleSystemAsset* asset = m_type->GetOwnerAsset();
  const float duration = asset ? asset->GetDuration() : 1.0f;
  const vec<ParticleSystemEmitter*>& emitters = m_owner->GetEmitters();
  for (int e = 0; e < emitters.Count(); ++e) {
    ParticleSystemEmitter* emitter = emitters[e];
    float cycle = 0.0f;
    // With a duration of 0 the cycle stays 0, so spawning goes on only when the window covers 0.
    if (duration == 0.0f) {
      FormLogLine("Division by zero\n");
    } else {
      cycle = std::fmod(emitter->GetTime(), duration);
    }
    // The window is half open. With duration 3 and emitter time 7.5 the cycle is 1.5: a window
    // from 1 to 2 spawns, one from 0 to 1.5 does not.
    if (!emitter->IsPlaying() || !(m_type->GetStartTime() <= cycle && cycle < m_type->GetEndTime())) continue;
    const vec<ParticleSpawner*>& spawners = m_type->GetSpawners();
    for (int s = 0; s < spawners.Count(); ++s) spawners[s]->Spawn(emitter, this, dt);
  }
  // The range is read after the spawners have run, so new particles already move and age this
  // frame. A wrapped ring takes two runs: capacity 8, head 6, tail 2 gives slots 0 and 1, then 6
  // and 7, and each affector is applied once per run.
  if (m_head <= m_tail) {
    UpdateRange(m_head, m_tail - m_head, dt);
  } else {
    UpdateRange(0, m_tail, dt);
    UpdateRange(m_head, m_capacity - m_head, dt);
  }
}

// Handles one unwrapped run of slots. records[i] is slot first + i, while m_alive is indexed from
// the start of the ring.
void ParticleTypeInstance::UpdateRange(int32_t first, int32_t count, float dt) {
  ParticleSystemAsset* asset = m_type->GetOwnerAsset();
  const bool dieEvents = asset && asset->GetEnableDieEvents();
  const bool updateEvents = asset && asset->GetEnableUpdateEvents();
  const bool immortal = m_type->GetImmortalParticles();
  ParticleRecord* records = m_particles ? m_particles + first : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (!m_alive[first + i]) continue;
    ParticleRecord& p = records[i];
    // The step uses the velocity from before this frame's affectors; a change they make to it
    // moves the particle from the next frame on.
    for (int k = 0; k < 4; ++k) {
      p.position[k] += dt * p.velocity[k];
      p.rotation[k] += dt * p.rotationRate[k];
    }
    p.lifeLeft -= dt;
    if (p.lifeLeft > 0.0f) continue;
    // The overshoot is dropped: with lifeTotal 2, a lifeLeft of 0.01 and dt 0.03 goes to -0.02 and
    // then back to 2, not 1.98.
    if (immortal) {
      p.lifeLeft = p.lifeTotal;
      continue;
    }
    // Cleared before the event goes out, so a listener finds the slot dead while the record still
    // holds its last values.
    m_alive[first + i] = 0;
    if (dieEvents) {
      ParticleSystemEvent event;
      event.code = PARTICLEDIE;
      event.particle = &p;
      event.type = m_type;
      event.instance = m_owner;
      asset->SendEvent(event);
    }
  }
  const vec<ParticleAffector*>& affectors = m_type->GetAffectors();
  for (int a = 0; a < affectors.Count(); ++a) affectors[a]->Apply(this, records, count, dt);
  if (!updateEvents) return;
  // Sent after the affectors, so that listeners see the values the frame ends with; particles that
  // died above send no update.
  for (int32_t i = 0; i < count; ++i) {
    if (!m_alive[first + i]) continue;
    ParticleSystemEvent event;
    event.code = PARTICLEUPDATE;
    event.particle = &records[i];
    event.type = m_type;
    event.instance = m_owner;
    asset->SendEvent(event);
  }
}

void ParticleTypeInstance::SendSpawnEvent(ParticleRecord* record, ParticleSystemEmitter* emitter) {
  ParticleSystemAsset* asset = m_type->GetOwnerAsset();
  if (!asset) return;
  ParticleSystemEvent event;
  event.code = PARTICLESPAWN;
  event.emitter = emitter;
  event.particle = record;
  event.type = m_type;
  // The system comes from the emitter, so a spawn without one carries a null instance.
  event.instance = emitter ? emitter->GetOwner() : nullptr;
  asset->SendEvent(event);
}

ParticleRecord* ParticleTypeInstance::SpawnDirect(const Vector& position, const Vector& velocity, float life) {
  ParticleRecord* record = Allocate();
  if (!record) return nullptr;
  // Called with no emitter and before the writes below, so that the caller's position, velocity
  // and life replace what it set.
  m_type->InitializeSpawned(nullptr, record);
  record->position[0] = position.x;
  record->position[1] = position.y;
  record->position[2] = position.z;
  record->position[3] = 0.0f;
  record->velocity[0] = velocity.x;
  record->velocity[1] = velocity.y;
  record->velocity[2] = velocity.z;
  record->velocity[3] = 0.0f;
  record->lifeLeft = record->lifeTotal = life;
  return record;
}

// ---------------------------------------------------------------- finish

void ParticleTypeInstance::CountModelParticles(int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    if (!m_alive[i]) continue;
    const ParticleRecord& p = m_particles[i];
    ++m_liveCount;
    // The bounds take in particle centres alone; the largest size is kept apart in
    // m_largestExtent.
    m_bounds.ExtendByPoint(Vector(p.position[0], p.position[1], p.position[2]));
    const float size = p.sizeX > p.sizeY ? p.sizeX : p.sizeY;
    if (size > m_largestExtent) m_largestExtent = size;
  }
}

void ParticleTypeInstance::FinishType(ParticleSystemEmitter* firstEmitter) {
  // Set before the job is submitted, because GetEmitterPosition and GetEmitterOrientation answer
  // the job from it.
  m_fillEmitter = firstEmitter;
  if (m_type->GetRenderStyle() == PARTICLE_RENDER_MODEL) {
    m_liveCount = 0;
    if (m_head <= m_tail) {
      CountModelParticles(m_head, m_tail);
    } else {
      CountModelParticles(m_head, m_capacity);
      CountModelParticles(0, m_tail);
    }
  } else if (m_head == m_tail) {
    // Nothing left to draw: the vertices and bounds of the last fill are
    // stale.
    SetRenderCount(0);
    ResetBounds();
  } else if (m_lockedVertices) {
    float ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ParticleAffector* illumination = m_type->GetIlluminationAffector();
    // The colour stays white unless the affector has the property and it is true. Without an
    // affector the id is -1, which keeps the null pointer from being used.
    const int32_t ambientId = illumination ? GetPropertyId("ambient") : -1;
    if (ambientId != -1 && illumination->GetType()->HasProperty(ambientId)) {
      ValueCell on = 0;
      illumination->GetProperty(ambientId, &on);
      if (GetCellTruth(&on)) ParticleManager::GetInstance()->GetAmbientColour(ambient);
    }
    m_fillJob->SetParticleData(this, ambient, illumination != nullptr);
    ParticleManager::GetInstance()->SubmitVertexFillJob(m_fillJob);
  }
  // Only dead slots are passed over, so the live particles between head and tail are the same
  // before and after.
  AdvanceHead();
  if (m_liveCount > m_highestLiveCount) m_highestLiveCount = m_liveCount;
}

void ParticleTypeInstance::AdvanceHead() {
  // With head 2, tail 6 and alive bytes 0, 0, 1, 0 in slots 2 to 5, the head stops at 4. Slot 5 is
  // dead too, but takes up room until the particle in slot 4 dies.
  while (m_head != m_tail && !m_alive[m_head]) {
    if (++m_head == m_capacity) m_head = 0;
  }
}

void ParticleTypeInstance::SetRenderCount(int32_t count) {
  m_liveCount = count;
  m_renderInstance->instanceCount = count;
}

bool ParticleTypeInstance::GetLocalMode() const { return m_type->GetLocalMode(); }

// One emitter at most is reported, which is why the two getters below ignore their index.
int32_t ParticleTypeInstance::GetEmitterCount() const { return m_fillEmitter ? 1 : 0; }

Vector ParticleTypeInstance::GetEmitterPosition(int32_t) const {
  return m_fillEmitter ? m_fillEmitter->GetWorldPosition().GetVector() : Vector();
}

Quat ParticleTypeInstance::GetEmitterOrientation(int32_t) const {
  return m_fillEmitter ? m_fillEmitter->GetWorldOrientation() : Quat();
}
