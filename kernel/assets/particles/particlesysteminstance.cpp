/*
 * Runs one node's live copy of a particle effect: its emitters, a particle store per type of the
 * asset, and the integer handles by which scripts name emitters and particles. A frame goes
 * through BeginFrame, PrepareTypes, Execute and EndFrame: PrepareTypes locks the vertices and
 * places the emitters, Execute moves time and particles on, and EndFrame removes finished emitters
 * and unlocks. Emitter events pass through the instance to the asset, so without an asset they are
 * dropped. The emitter handle table is shared between instances, which is why lookups by an
 * instance also check the owner.
 */
#include "kernel/assets/particles/particlesysteminstance.h"

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"

namespace {

// The emitter handle table: handle = generation << 16 | (slot + 1), so 0
// names nothing and a reused slot gives new handles. Used on the main
// thread only (emitters are made and destroyed there).
struct EmitterHandleSlot {
  // Null marks the slot as free; the generation stays behind so that the next emitter here gets a
  // different handle.
  ParticleSystemEmitter* emitter;
  uint16_t generation;
};

// The low 16 bits of a handle hold slot + 1, which leaves room for 65535 slots beside the 0 that
// names nothing.
const int32_t kEmitterHandleSlots = 0xFFFF;

vec<EmitterHandleSlot>& EmitterHandleSlots() {
  static vec<EmitterHandleSlot> slots(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  return slots;
}

// Takes the lowest free slot and grows the table when there is none. Returns 0 when the table is
// full or cannot grow; the emitter then has no handle to be found by.
int32_t AcquireEmitterHandle(ParticleSystemEmitter* emitter) {
  vec<EmitterHandleSlot>& slots = EmitterHandleSlots();
  int32_t index = -1;
  for (int32_t i = 0; i < slots.Count(); ++i) {
    if (!slots[i].emitter) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    if (slots.Count() >= kEmitterHandleSlots || !slots.PushBack(EmitterHandleSlot{nullptr, 0})) return 0;
    index = slots.Count() - 1;
  }
  EmitterHandleSlot& slot = slots[index];
  slot.emitter = emitter;
  // Fifteen bits keep the handle's sign bit clear, since lookups refuse handles of 0 or less. The
  // first emitter in slot 0 gets generation 1 and handle 0x10001; once it is gone, the next one
  // there gets 0x20001. After 0x7FFF the generation wraps to 0, and slot + 1 still keeps the
  // handle above 0.
  slot.generation = static_cast<uint16_t>((slot.generation + 1) & 0x7FFF);
  return static_cast<int32_t>(static_cast<uint32_t>(slot.generation) << 16 | static_cast<uint32_t>(index + 1));
}

// The result points into the table, which may move when it grows, so use it at once and do not
// keep it.
EmitterHandleSlot* FindEmitterHandleSlot(int32_t handle) {
  const int32_t index = (handle & 0xFFFF) - 1;
  vec<EmitterHandleSlot>& slots = EmitterHandleSlots();
  if (handle <= 0 || index < 0 || index >= slots.Count()) return nullptr;
  EmitterHandleSlot& slot = slots[index];
  // A freed slot keeps its last generation, so the generation alone would still match the handle
  // of the emitter that just left; the null test rules that out.
  return slot.emitter && slot.generation == static_cast<uint16_t>(handle >> 16) ? &slot : nullptr;
}

// Particle handles: generation << 22 | (type index + 1) << 14 | slot, so 0
// names nothing and a slot's next particle gets a new handle.
const int32_t kParticleHandleSlotBits = 14;
const int32_t kParticleHandleTypeBits = 8;
const int32_t kParticleHandleGenerationShift = kParticleHandleSlotBits + kParticleHandleTypeBits;
// 31 - 22 leaves 9 bits, a mask of 511, with the sign bit clear. Generation 3, type 0, slot 5
// gives 3 << 22 | 1 << 14 | 5 = 12599301. Generations that differ by a multiple of 512 look the
// same in a handle.
const uint32_t kParticleHandleGenerationMask = (1u << (31 - kParticleHandleGenerationShift)) - 1u;

}  // namespace

// ---------------------------------------------------------------- emitters

ParticleSystemEmitter::ParticleSystemEmitter(ParticleSystemInstance* owner)
    : m_time(0.0f),
      m_localPosition(0.0f, 0.0f, 0.0f, 0.0f),
      m_deleteWhenStopped(false),
      m_loop(true),
      m_previousPosition(0.0f, 0.0f, 0.0f, 0.0f),
      m_worldPosition(0.0f, 0.0f, 0.0f, 0.0f),
      m_playing(true),
      m_attachedNode(nullptr),
      m_owner(owner),
      m_handle(AcquireEmitterHandle(this)) {}

ParticleSystemEmitter::~ParticleSystemEmitter() {
  // Sent before the slot is freed, so the handle still resolves to this emitter while the event is
  // handled.
  Send(EMITTERDELETED);
  if (EmitterHandleSlot* slot = FindEmitterHandleSlot(m_handle)) slot->emitter = nullptr;
}

ParticleSystemEmitter* ParticleSystemEmitter::FromHandle(int32_t handle) {
  EmitterHandleSlot* slot = FindEmitterHandleSlot(handle);
  return slot ? slot->emitter : nullptr;
}

void ParticleSystemEmitter::Send(int32_t code) {
  if (!m_owner || !m_owner->GetAsset()) return;
  ParticleSystemEvent event;
  event.code = code;
  event.emitter = this;
  event.instance = m_owner;
  m_owner->SendEvent(event);
}

void ParticleSystemEmitter::Start() {
  // Starting from the present placement keeps a move made before the start from counting as motion
  // of the first update.
  ComputeWorldPlacement(&m_previousPosition, &m_previousOrientation);
  m_time = 0.0f;
  m_playing = true;
  Send(EMITTERSTART);
}

void ParticleSystemEmitter::Stop() {
  m_time = 0.0f;
  m_playing = false;
  Send(EMITTERSTOP);
}

void ParticleSystemEmitter::ComputeWorldPlacement(Vector4* position, Quat* orientation) const {
  if (!m_attachedNode) {
    *position = m_localPosition;
    *orientation = m_localOrientation;
    return;
  }
  // The w component bypasses the transform and is taken over from the local position as it is.
  const Vector placed = m_attachedNode->GetWorldMatrix().TransformPoint(m_localPosition.GetVector());
  *position = Vector4(placed, m_localPosition.w);
  *orientation = m_attachedNode->GetWorldOrient() * m_localOrientation;
}

// ---------------------------------------------------------------- instances

ParticleSystemInstance::ParticleSystemInstance(ParticleSystemNode* ownerNode)
    : m_typeInstances(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_emitters(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_ownerNode(ownerNode),
      m_asset(nullptr),
      m_frameTime(0.0f) {
  ParticleManager::GetInstance()->RegisterInstance(this);
}

ParticleSystemInstance::~ParticleSystemInstance() {
  ParticleManager* manager = ParticleManager::GetInstance();
  // The job works on this instance's emitters and type instances, so it has to end before they go.
  manager->FinishJob();
  manager->UnregisterInstance(this);
  // The emitters go while the asset is still set; after SetAsset(nullptr) their EMITTERDELETED
  // events would reach nobody.
  DeleteAllEmitters();
  SetAsset(nullptr);
}

void ParticleSystemInstance::DestroyTypeInstances() {
  PivotNode* node = m_ownerNode ? m_ownerNode->GetParticleNode() : nullptr;
  RenderInstanceSet* set = node ? node->GetRenderInstances() : nullptr;
  for (ParticleTypeInstance* typeInstance : m_typeInstances) {
    // The render instance is reached through the type instance, so it leaves the node's set before
    // the type instance is deleted.
    if (set) set->RemoveParticleInstance(typeInstance->GetRenderInstance());
    delete typeInstance;
  }
  m_typeInstances.Clear();
}

// Rebuilds even when asset is the one already set, which is how a changed type list takes effect.
// The new type instances follow the order of the asset's types, as type indices and particle
// handles rely on that order.
void ParticleSystemInstance::SetAsset(ParticleSystemAsset* asset) {
  m_asset = asset;
  DestroyTypeInstances();
  if (!asset) return;
  PivotNode* node = m_ownerNode ? m_ownerNode->GetParticleNode() : nullptr;
  RenderInstanceSet* set = node ? node->GetRenderInstances() : nullptr;
  const vec<ParticleType*>& types = asset->GetTypes();
  for (int i = 0; i < types.Count(); ++i) {
    ParticleTypeInstance* typeInstance = new ParticleTypeInstance(this, types[i]);
    if (!m_typeInstances.PushBack(typeInstance)) {
      delete typeInstance;
      continue;
    }
    typeInstance->Resize(types[i]->GetMaxParticles());
    if (set) set->AddParticleInstance(typeInstance->GetRenderInstance());
  }
}

ParticleSystemEmitter* ParticleSystemInstance::CreateEmitter() {
  ParticleSystemEmitter* emitter = new ParticleSystemEmitter(this);
  if (!m_emitters.PushBack(emitter)) {
    delete emitter;
    return nullptr;
  }
  if (m_asset) {
    // The asset's looping setting is copied at creation; changing it on the asset later does not
    // alter this emitter.
    emitter->SetLoop(m_asset->GetLooping());
    ParticleSystemEvent event;
    event.code = EMITTERCREATED;
    event.emitter = emitter;
    event.instance = this;
    SendEvent(event);
  }
  return emitter;
}

void ParticleSystemInstance::DeleteEmitter(ParticleSystemEmitter* emitter) {
  for (int i = 0; i < m_emitters.Count(); ++i) {
    if (m_emitters[i] != emitter) continue;
    // Taken out of the list before the delete, so the list no longer holds the emitter while its
    // destructor sends EMITTERDELETED. A pointer that is not in the list is left alone.
    m_emitters.Erase(i);
    delete emitter;
    return;
  }
}

void ParticleSystemInstance::DeleteAllEmitters() {
  // The count is read anew on every round because each delete sends an event, and the emitter has
  // left the list by then.
  while (m_emitters.Count() > 0) {
    ParticleSystemEmitter* emitter = m_emitters[m_emitters.Count() - 1];
    m_emitters.Erase(m_emitters.Count() - 1);
    delete emitter;
  }
}

ParticleSystemEmitter* ParticleSystemInstance::FindEmitter(int32_t handle) const {
  ParticleSystemEmitter* emitter = ParticleSystemEmitter::FromHandle(handle);
  // A valid handle may belong to another instance's emitter; that counts as not found here.
  return emitter && emitter->GetOwner() == this ? emitter : nullptr;
}

void ParticleSystemInstance::Reset() {
  // Live particles are dropped, while the emitters keep their time and playing state. The event
  // that follows concerns the whole instance and names no emitter.
  for (ParticleTypeInstance* typeInstance : m_typeInstances) typeInstance->Clear();
  if (!m_asset) return;
  ParticleSystemEvent event;
  event.code = EMITTERRESET;
  event.instance = this;
  SendEvent(event);
}

void ParticleSystemInstance::SendEvent(ParticleSystemEvent& event) {
  if (m_asset) m_asset->SendEvent(event);
}

void ParticleSystemInstance::BeginFrame() {
  if (!m_asset) return;
  const vec<ParticleType*>& types = m_asset->GetTypes();
  for (int t = 0; t < types.Count(); ++t)
    for (ParticleSystemEmitter* emitter : m_emitters)
      for (ParticleSpawner* spawner : types[t]->GetSpawners()) spawner->BeginFrame(emitter);
}

void ParticleSystemInstance::PrepareTypes(float dt) {
  (void)dt;
  // The lock lasts across the update until EndFrame unlocks, so the two calls must stay paired.
  for (ParticleTypeInstance* typeInstance : m_typeInstances) typeInstance->LockVertices();
  if (!m_asset) return;
  const vec<ParticleType*>& types = m_asset->GetTypes();
  for (int t = 0; t < types.Count(); ++t) {
    for (ParticleSystemEmitter* emitter : m_emitters) {
      // Spawners are told after the refresh, so they see this update's world placement next to the
      // previous one.
      emitter->RefreshWorldPlacement();
      for (ParticleSpawner* spawner : types[t]->GetSpawners()) spawner->EmitterPlaced(emitter);
    }
  }
}

void ParticleSystemInstance::AdvanceEmitters(float dt) {
  const float duration = m_asset ? m_asset->GetDuration() : 1.0f;
  for (ParticleSystemEmitter* emitter : m_emitters) {
    if (!emitter->IsPlaying()) continue;
    emitter->SetTime(emitter->GetTime() + dt);
    // A one-shot emitter stops on reaching the duration: with duration 2, time 1.95 and dt 0.1 it
    // gets to 2.05, stops and returns to 0. A looping one keeps 2.05 and counts on, so its time
    // can exceed the duration.
    if (emitter->GetTime() >= duration && !emitter->GetLoop()) emitter->Stop();
  }
}

void ParticleSystemInstance::FinishTypes() {
  ParticleSystemEmitter* first = GetFirstEmitter();
  for (ParticleTypeInstance* typeInstance : m_typeInstances) typeInstance->FinishType(first);
}

void ParticleSystemInstance::EndFrame() {
  if (m_asset) {
    const vec<ParticleType*>& types = m_asset->GetTypes();
    for (int t = 0; t < types.Count(); ++t)
      for (ParticleSystemEmitter* emitter : m_emitters)
        for (ParticleSpawner* spawner : types[t]->GetSpawners()) spawner->EndFrame(emitter);
  }
  // Runs after the spawners' EndFrame, so they still see an emitter that stopped in this frame.
  // Going backwards keeps an erase from skipping the next entry.
  for (int i = m_emitters.Count() - 1; i >= 0; --i) {
    ParticleSystemEmitter* emitter = m_emitters[i];
    if (!emitter->GetDeleteWhenStopped() || emitter->IsPlaying()) continue;
    m_emitters.Erase(i);
    delete emitter;
  }
  // Makes this frame's placement the previous one for the next frame; doing it earlier would hide
  // the movement from the spawners' EndFrame.
  for (ParticleSystemEmitter* emitter : m_emitters) emitter->CarryOverPlacement();
  for (ParticleTypeInstance* typeInstance : m_typeInstances) typeInstance->UnlockVertices();
}

ParticleRecord* ParticleSystemInstance::SpawnParticle(int typeIndex, const Vector& position, const Vector& velocity,
                                                      float life) {
  if (typeIndex < 0 || typeIndex >= m_typeInstances.Count()) return nullptr;
  return m_typeInstances[typeIndex]->SpawnDirect(position, velocity, life);
}

int32_t ParticleSystemInstance::GetParticleHandle(const ParticleRecord* record) const {
  if (!record) return 0;
  // The type field holds index + 1 in 8 bits, so types 0 to 254 can be named; a record in a later
  // type, or in a slot from 16384 up, yields 0.
  for (int t = 0; t < m_typeInstances.Count() && t < (1 << kParticleHandleTypeBits) - 1; ++t) {
    const int32_t slot = m_typeInstances[t]->SlotOf(record);
    if (slot < 0 || slot >= (1 << kParticleHandleSlotBits)) continue;
    const uint32_t generation = m_typeInstances[t]->GetGeneration(slot) & kParticleHandleGenerationMask;
    return static_cast<int32_t>(generation << kParticleHandleGenerationShift |
                                static_cast<uint32_t>(t + 1) << kParticleHandleSlotBits | static_cast<uint32_t>(slot));
  }
  return 0;
}

ParticleRecord* ParticleSystemInstance::FindParticle(int32_t handle) const {
  if (handle <= 0) return nullptr;
  const uint32_t bits = static_cast<uint32_t>(handle);
  const int32_t type = static_cast<int32_t>(bits >> kParticleHandleSlotBits & ((1u << kParticleHandleTypeBits) - 1u)) - 1;
  const int32_t slot = static_cast<int32_t>(bits & ((1u << kParticleHandleSlotBits) - 1u));
  const uint32_t generation = bits >> kParticleHandleGenerationShift;
  if (type < 0 || type >= m_typeInstances.Count()) return nullptr;
  ParticleTypeInstance* typeInstance = m_typeInstances[type];
  // The capacity test must come first: a handle may be older than the current type instances, and
  // its slot may lie beyond the arrays.
  if (slot >= typeInstance->GetCapacity() || !typeInstance->GetAlive()[slot]) return nullptr;
  // The slot may hold a newer particle by now; both sides are cut to 9 bits because the handle
  // carries no more.
  if ((typeInstance->GetGeneration(slot) & kParticleHandleGenerationMask) != generation) return nullptr;
  return typeInstance->GetRecords() + slot;
}

void ParticleSystemInstance::PrepareExecute(int32_t pass) {
  if (pass == 0) BeginFrame();
  else PrepareTypes(m_frameTime);
}

void ParticleSystemInstance::Execute(float frameTime) {
  // UpdateInstance advances the emitters and runs the type updates; FinishTypes then works on the
  // result, so the order matters.
  if (m_asset) m_asset->UpdateInstance(this, frameTime);
  FinishTypes();
}
