/*
 * Places a particle effect in the scene graph and lets scripts control its emitters and particles
 * through integer handles. A script message reaches a thunk that unpacks the argument cells and
 * calls the slot's method, which finishes the particle job before it touches the instance. Events
 * travel the other way: the instance's asset tells this node, which sends them to its script as
 * two messages. Registration ties the message signatures to the thunks and stores the ids that
 * event delivery needs, so it must come before slots are used.
 */
#include "kernel/assets/particles/particlesystemslot.h"

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlenode.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/logsink.h"

EntityType* ParticleSystemSlot::s_type = nullptr;
// Set to -1 while the type is not registered; the real ids come from AddMessage.
uint32_t ParticleSystemSlot::s_eventMessageId = static_cast<uint32_t>(-1);
uint32_t ParticleSystemSlot::s_eventExMessageId = static_cast<uint32_t>(-1);

namespace {

// Ends the running particle job, which works on the same emitters and records that the methods
// below read and change.
void FinishParticleJob() { ParticleManager::GetInstance()->FinishJob(); }

}  // namespace

ParticleSystemSlot::ParticleSystemSlot(EntityType* type)
    : PivotNode(type), m_asset(this), m_instance(nullptr), m_boundsCounter(0) {
  // The render instance set is attached before an asset can be loaded, because SetAsset fetches it
  // from this node to enter the type instances. The set is given the address of the node's
  // transform, not a copy.
  RenderInstanceSet* set = new RenderInstanceSet(this);
  set->SetWorldMatrix(&GetTransform());
  SetRenderInstances(set);
  m_instance = new ParticleSystemInstance(this);
  // A box of no size at the origin serves as the starting bounds.
  SetWorldSpaceAABB(AABB(Vector4(0.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 0.0f, 0.0f, 0.0f)));
}

ParticleSystemSlot::~ParticleSystemSlot() {
  // Done here in the body, while this object is still a complete slot and its asset is held: the
  // instance's destructor sends EMITTERDELETED through the asset to this node and takes the render
  // instances out of the node's set. Releasing the asset first would break that.
  delete m_instance;
  m_instance = nullptr;
  m_asset.Release();
}

void ParticleSystemSlot::SetAssetFile(const char* name) {
  m_asset.Load(name);
  m_instance->SetAsset(m_asset.Get());
}

// Passing the same asset again is intended, since SetAsset rebuilds the type instances without
// comparing.
void ParticleSystemSlot::RebindParticleAsset() { m_instance->SetAsset(m_asset.Get()); }

void ParticleSystemSlot::Update() {
  UpdateParticleNode(this, m_instance, m_asset.Get() != nullptr, &m_boundsCounter, ParticleBoundsRestart(m_instance));
}

void ParticleSystemSlot::DeliverParticleEvent(const ParticleEventMessage& message) {
  // Each event goes out in both forms; the flag selects the extended one, whose signature has one
  // more integer at the end.
  SendParticleEventMessage(this, s_eventMessageId, message, false);
  SendParticleEventMessage(this, s_eventExMessageId, message, true);
}

int32_t ParticleSystemSlot::CreateEmitter(const Vector& position, const Quat& orientation, Entity* node,
                                          bool deleteWhenStopped) {
  FinishParticleJob();
  // EMITTERCREATED is sent inside this call, before the placement below is set; a receiver that
  // needs the placement should wait for EMITTERSTART.
  ParticleSystemEmitter* emitter = m_instance->CreateEmitter();
  if (!emitter) return 0;
  emitter->SetLocalPosition(Vector4(position, 0.0f));
  emitter->SetLocalOrientation(orientation);
  emitter->SetAttachedNode(CastToPivotNode(node));
  emitter->SetDeleteWhenStopped(deleteWhenStopped);
  // Comes after the placement and the attached node, because Start records the previous placement
  // from them. Called sooner, it would record the origin, and the first update would see a jump
  // from there.
  emitter->Start();
  return emitter->GetHandle();
}

void ParticleSystemSlot::StartEmitter(int32_t handle) {
  FinishParticleJob();
  if (ParticleSystemEmitter* emitter = m_instance->FindEmitter(handle)) emitter->Start();
  else FormWarning("ParticleSystemSlot", "cannot start emitter. emitter not found");
}

void ParticleSystemSlot::StopEmitter(int32_t handle) {
  FinishParticleJob();
  if (ParticleSystemEmitter* emitter = m_instance->FindEmitter(handle)) emitter->Stop();
  else FormWarning("ParticleSystemSlot", "cannot Stop emitter. emitter not found");
}

void ParticleSystemSlot::SetEmitterLoop(int32_t handle, bool loop) {
  FinishParticleJob();
  if (ParticleSystemEmitter* emitter = m_instance->FindEmitter(handle)) emitter->SetLoop(loop);
  else FormWarning("ParticleSystemSlot", "cannot set emitter loop. emitter not found");
}

void ParticleSystemSlot::StopAllEmitters() {
  FinishParticleJob();
  // EMITTERSTOP goes out for emitters that had already stopped, too. Those marked
  // deleteWhenStopped stay in the list until the instance's EndFrame removes them.
  for (ParticleSystemEmitter* emitter : m_instance->GetEmitters()) emitter->Stop();
}

void ParticleSystemSlot::DeleteEmitter(int32_t handle) {
  FinishParticleJob();
  // Removes the emitter at once, unlike a stop with deleteWhenStopped, which waits for the end of
  // the frame. Particles live in the type instances and are not removed here.
  if (ParticleSystemEmitter* emitter = m_instance->FindEmitter(handle)) m_instance->DeleteEmitter(emitter);
  else FormWarning("ParticleSystemSlot", "cannot delete emitter. emitter not found");
}

void ParticleSystemSlot::DeleteAllEmitters() {
  FinishParticleJob();
  m_instance->DeleteAllEmitters();
}

// Appends to out without clearing it, in the order of the instance's emitter list.
void ParticleSystemSlot::CollectEmitterHandles(vec<int32_t>& out) {
  FinishParticleJob();
  for (ParticleSystemEmitter* emitter : m_instance->GetEmitters()) out.PushBack(emitter->GetHandle());
}

void ParticleSystemSlot::SetParticleId(int32_t particle, int32_t id) {
  FinishParticleJob();
  // Particles die on their own, so an outdated handle is normal here and is passed over without a
  // warning.
  if (ParticleRecord* record = m_instance->FindParticle(particle)) record->particleId = id;
}

int32_t ParticleSystemSlot::GetParticleId(int32_t particle) {
  FinishParticleJob();
  ParticleRecord* record = m_instance->FindParticle(particle);
  // A result of 0 can mean a dead particle or a live one whose id is 0.
  return record ? record->particleId : 0;
}

void ParticleSystemSlot::SpawnParticle(int32_t typeIndex, const Vector& position, const Vector& velocity,
                                       float life) {
  FinishParticleJob();
  // An index out of range or a full type spawns nothing, and the caller is not told.
  m_instance->SpawnParticle(typeIndex, position, velocity, life);
}

ParticleSystemSlot* CastToParticleSystemSlot(Entity* entity) {
  // Gives null for a null entity and also while the type is unregistered, so it may be called
  // before registration.
  return entity && ParticleSystemSlot::s_type && entity->GetType()->IsOfType(ParticleSystemSlot::s_type)
             ? static_cast<ParticleSystemSlot*>(entity)
             : nullptr;
}

// ---------------------------------------------------------------- registration

namespace {

// The pointer was handed over as an Entity, so it has to go back to Entity before the downcast;
// casting void* straight to the slot could give a wrong address. The type is not checked, so use
// this just for handlers of this type.
ParticleSystemSlot* Slot(void* p) { return static_cast<ParticleSystemSlot*>(static_cast<Entity*>(p)); }

const char* GetSlotAssetFileThunk(void* p) { return Slot(p)->GetAssetFile(); }
void SetSlotAssetFileThunk(void* p, const char* v) { Slot(p)->SetAssetFile(v); }

// With a result, cell 0 receives it and the arguments start at cell 1: the vector takes cells 1 to
// 3, the quaternion 4 to 7, the entity 8 and the truth 9. The cells are read before the result is
// written.
void CreateEmitterMSG(void* p, ValueCell* a) {
  SetCellInt(a, Slot(p)->CreateEmitter(GetCellVector(a + 1), GetCellQuat(a + 4), GetCellEntity(a + 8),
                                       GetCellTruth(a + 9)));
}
// Without a result the arguments start at cell 0, so the handle is read from there.
void StartEmitterMSG(void* p, ValueCell* a) { Slot(p)->StartEmitter(GetCellInt(a)); }
void StopEmitterMSG(void* p, ValueCell* a) { Slot(p)->StopEmitter(GetCellInt(a)); }
void SetEmitterLoopMSG(void* p, ValueCell* a) { Slot(p)->SetEmitterLoop(GetCellInt(a), GetCellTruth(a + 1)); }
void StopAllEmittersMSG(void* p, ValueCell*) { Slot(p)->StopAllEmitters(); }
void DeleteEmitterMSG(void* p, ValueCell* a) { Slot(p)->DeleteEmitter(GetCellInt(a)); }
void DeleteAllEmittersMSG(void* p, ValueCell*) { Slot(p)->DeleteAllEmitters(); }
void GetEmitterListMSG(void* p, ValueCell* a) {
  // Clearing first means that the early return below leaves an empty cell instead of leftover
  // data.
  ClearCell(a);
  vec<int32_t> handles;
  Slot(p)->CollectEmitterHandles(handles);
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  DataType* found = registry ? registry->ResolveDataType("list(integer)") : nullptr;
  if (!found || found->GetKind() != DATATYPE_LIST) return;
  ListType* listType = static_cast<ListType*>(found);
  listType->InitValue(a);
  for (int i = 0; i < handles.Count(); ++i) {
    // push_back frame: the element, then the list.
    ValueCell frame[2] = {0, *a};
    SetCellInt(&frame[0], handles[i]);
    listType->ExecuteOperator(ListType::OP_PUSHBACK, frame);
  }
}
void SetParticleIdMSG(void* p, ValueCell* a) { Slot(p)->SetParticleId(GetCellInt(a), GetCellInt(a + 1)); }
// The result goes to cell 0, which moves the handle to cell 1.
void GetParticleIdMSG(void* p, ValueCell* a) { SetCellInt(a, Slot(p)->GetParticleId(GetCellInt(a + 1))); }
void SpawnParticleMSG(void* p, ValueCell* a) {
  // Cell 0 holds emitterid, so the type index is in cell 1, position in 2 to 4, velocity in 5 to 7
  // and life in 8.
  Slot(p)->SpawnParticle(GetCellInt(a + 1), GetCellVector(a + 2), GetCellVector(a + 5), GetCellFloat(a + 8));
}
void EditAssetMSG(void*, ValueCell*) {}

Entity* ParticleSystemSlotFactory(int, EntityType* type) { return new ParticleSystemSlot(type); }

}  // namespace

EntityType* RegisterParticleSystemSlotType() {
  // Repeated calls return the existing type, so its handlers are added once.
  if (ParticleSystemSlot::s_type) return ParticleSystemSlot::s_type;
  // The base type must exist first, as the new type is built on it and takes over its class
  // switch.
  EntityType* pivot = RegisterPivotNodeType();
  EntityType* type = new EntityType("ParticleSystemSlot", pivot);
  ParticleSystemSlot::s_type = type;
  type->SetFactory(ParticleSystemSlotFactory);
  type->SetClassSwitch(pivot->GetClassSwitch());
  type->AddStringProperty("definition", GetSlotAssetFileThunk, "ParticleSystemSlot::GetAssetFile",
                          SetSlotAssetFileThunk, "ParticleSystemSlot::SetAssetFile",
                          "control=resource|type=*.particle", "const char*");
  // Each signature fixes the cell layout that its thunk reads; change the two together.
  type->AddMessageHandler("CreateEmitter(vector,quaternion,entity,truth):integer", CreateEmitterMSG, "",
                          "ParticleSystemSlot::CreateEmitterMSG");
  type->AddMessageHandler("StartEmitter(integer)", StartEmitterMSG, "", "ParticleSystemSlot::StartEmitterMSG");
  type->AddMessageHandler("StopEmitter(integer)", StopEmitterMSG, "", "ParticleSystemSlot::StopEmitterMSG");
  type->AddMessageHandler("SetEmitterLoop(integer,truth)", SetEmitterLoopMSG, "",
                          "ParticleSystemSlot::SetEmitterLoopMSG");
  type->AddMessageHandler("StopAllEmitters", StopAllEmittersMSG, "", "ParticleSystemSlot::StopAllEmittersMSG");
  type->AddMessageHandler("DeleteEmitter(integer)", DeleteEmitterMSG, "", "ParticleSystemSlot::DeleteEmitterMSG");
  type->AddMessageHandler("DeleteAllEmitters", DeleteAllEmittersMSG, "", "ParticleSystemSlot::DeleteAllEmittersMSG");
  type->AddMessageHandler("GetEmitterList:list(integer)", GetEmitterListMSG, "",
                          "ParticleSystemSlot::GetEmitterListMSG");
  type->AddMessageHandler("SetParticleID(integer,integer)", SetParticleIdMSG, "",
                          "ParticleSystemSlot::SetParticleIdMSG");
  type->AddMessageHandler("GetParticleID(integer):integer", GetParticleIdMSG, "",
                          "ParticleSystemSlot::GetParticleIdMSG");
  type->AddMessageHandler(
      "SpawnParticle(emitterid:integer,particleTypeIndex:integer,position:vector,velocity:vector,life:number)",
      SpawnParticleMSG, "", "ParticleSystemSlot::SpawnParticleMSG");
  type->AddMessageHandler("edit", EditAssetMSG, "control=button|text=Edit", "ParticleSystemSlot::EditAssetMSG");
  // The argument order matches the event message's fields: code, emitter handle, type index,
  // position, and the particle handle in the extended form.
  ParticleSystemSlot::s_eventMessageId = type->AddMessage("ParticleSystemEvent(integer,integer,integer,vector)");
  ParticleSystemSlot::s_eventExMessageId =
      type->AddMessage("ParticleSystemEventEx(integer,integer,integer,vector,integer)");
  type->Finalize();
  return type;
}

void UnregisterParticleSystemSlotType() {
  delete ParticleSystemSlot::s_type;
  ParticleSystemSlot::s_type = nullptr;
  // Resetting the pointer and both ids returns to the unregistered state, so a later registration
  // builds the type afresh.
  ParticleSystemSlot::s_eventMessageId = static_cast<uint32_t>(-1);
  ParticleSystemSlot::s_eventExMessageId = static_cast<uint32_t>(-1);
}
