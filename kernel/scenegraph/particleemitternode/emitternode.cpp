/*
 * Puts a particle system instance and its one emitter on a scene node and exposes both to scripts.
 * SetAssetFile loads an asset and OnAssetChanged binds it to the instance. Update then advances
 * the instance each time it is called, unless culling skips it, while OnScenePlay resets it and
 * may run it ahead. Code that changes the running instance calls the manager's FinishJob first.
 * The thunks and handlers at the end turn script calls into method calls, and
 * RegisterEmitterNodeType must have run before CastToEmitterNode can succeed.
 */
#include "kernel/scenegraph/particleemitternode/emitternode.h"

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlenode.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* EmitterNode::s_type = nullptr;
uint32_t EmitterNode::s_eventMessageId = static_cast<uint32_t>(-1);

namespace {

const float kEvolveStepSeconds = 0.033f;

}  // namespace

EmitterNode::EmitterNode(EntityType* type)
    : PivotNode(type), m_asset(this), m_instance(nullptr), m_emitter(nullptr), m_autoStart(true), m_boundsCounter(0) {
  RenderInstanceSet* set = new RenderInstanceSet(this);
  set->SetWorldMatrix(&GetTransform());
  SetRenderInstances(set);
  m_instance = new ParticleSystemInstance(this);
  m_emitter = m_instance->CreateEmitter();
  // The emitter can be null, so every later use in this class checks it first.
  if (m_emitter) m_emitter->SetAttachedNode(this);
  // A zero-size box has diagonal 0, so until real bounds are set a positive culling radius of the
  // asset decides the culling sphere.
  SetWorldSpaceAABB(AABB(Vector4(0.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 0.0f, 0.0f, 0.0f)));
}

EmitterNode::~EmitterNode() {
  // The instance goes before the asset reference, so the asset is still held while the instance is
  // torn down. The emitter came from the instance and is only cleared, never deleted separately.
  delete m_instance;
  m_instance = nullptr;
  m_emitter = nullptr;
  m_asset.Release();
}

void EmitterNode::SetAssetFile(const char* name) {
  m_asset.Load(name);
  // Runs even when no asset results, so the instance is then given null instead of keeping the
  // former asset.
  OnAssetChanged();
}

void EmitterNode::OnAssetChanged() {
  m_instance->SetAsset(m_asset.Get());
  if (m_asset.Get() && m_emitter) m_emitter->SetLoop(m_asset->GetLooping());
}

// Needs a loaded asset, because it reads the culling values without a check; Update tests for one
// before calling.
bool EmitterNode::IsSeenByACamera() const {
  const ParticleSystemAsset* asset = m_asset.Get();
  const Vector position = GetWorldPos();
  const float bounds = GetWorldBounds().GetDiagonalLength();
  // The larger value wins: a culling radius of 5 with a bounds diagonal of 8 tests a sphere of
  // radius 8.
  const float radius = asset->GetCullingRadius() > bounds ? asset->GetCullingRadius() : bounds;
  const vec<Entity*>& cameras = ParticleManager::GetInstance()->GetCameras();
  for (Entity* entity : cameras) {
    const Camera* camera = CastToCamera(entity);
    if (!camera) continue;
    // The limit itself counts as too far: with a culling distance of 100, a camera exactly 100
    // away is skipped. The negated comparison also rejects a NaN distance.
    if (!((camera->GetWorldPos() - position).Length() < asset->GetCullingDistance())) continue;
    if (camera->GetFrustum().IntersectsSphere(Vector4(position, radius))) return true;
  }
  return false;
}

void EmitterNode::Update() {
  // Culling applies only with an asset; without one the update still runs and is told so by the
  // false flag.
  if (m_asset.Get() && !m_asset->GetAlwaysUpdate() && !IsSeenByACamera()) return;
  UpdateParticleNode(this, m_instance, m_asset.Get() != nullptr, &m_boundsCounter, ParticleBoundsRestart(m_emitter));
}

void EmitterNode::OnScenePlay() {
  ParticleManager* manager = ParticleManager::GetInstance();
  manager->FinishJob();
  m_instance->Reset();
  if (!m_emitter) return;
  // Without autoStart the method ends here, so the steps below are not run either.
  if (!m_autoStart) {
    m_emitter->Stop();
    return;
  }
  m_emitter->Start();
  ParticleSystemAsset* asset = m_asset.Get();
  if (!asset) return;
  // Each pass is a complete small frame, and its vertex jobs must end before the next pass changes
  // the instance. A count of 30 advances the system by 30 * 0.033 = 0.99 seconds; zero or less
  // runs nothing.
  for (int32_t step = 0; step < asset->GetEvolveFramesOnStart(); ++step) {
    m_instance->PrepareTypes(kEvolveStepSeconds);
    asset->UpdateInstance(m_instance, kEvolveStepSeconds);
    m_instance->EndFrame();
    manager->WaitForVertexFillJobs();
  }
}

void EmitterNode::DeliverParticleEvent(const ParticleEventMessage& message) {
  // The incoming message is const, so a copy carries this node's emitter handle, or 0 without an
  // emitter.
  ParticleEventMessage own = message;
  own.emitterHandle = m_emitter ? m_emitter->GetHandle() : 0;
  SendParticleEventMessage(this, s_eventMessageId, own, false);
}

void EmitterNode::StartEmitter() {
  ParticleManager::GetInstance()->FinishJob();
  if (m_asset.Get() && m_emitter) m_emitter->Start();
}

void EmitterNode::StopEmitter() {
  ParticleManager::GetInstance()->FinishJob();
  if (m_asset.Get() && m_emitter) m_emitter->Stop();
}

void EmitterNode::ResetEmitter() {
  ParticleManager::GetInstance()->FinishJob();
  m_instance->Reset();
}

void EmitterNode::SpawnParticle(int32_t typeIndex, const Vector& position, const Vector& velocity, float life) {
  ParticleManager::GetInstance()->FinishJob();
  if (!m_emitter) {
    FormWarning("ParticleEmitterNodeSpawn", "Cannot spawn particle. no emitter present");
    return;
  }
  m_instance->SpawnParticle(typeIndex, position, velocity, life);
}

EmitterNode* CastToEmitterNode(Entity* entity) {
  return entity && EmitterNode::s_type && entity->GetType()->IsOfType(EmitterNode::s_type)
             ? static_cast<EmitterNode*>(entity)
             : nullptr;
}

// ---------------------------------------------------------------- registration

namespace {

// The pointer must have been an Entity* when it became void*. Casting back through Entity lets the
// compiler apply any base-class offset, which a direct cast from void* would skip.
EmitterNode* Emitter(void* p) { return static_cast<EmitterNode*>(static_cast<Entity*>(p)); }

const char* GetEmitterAssetFileThunk(void* p) { return Emitter(p)->GetAssetFile(); }
void SetEmitterAssetFileThunk(void* p, const char* v) { Emitter(p)->SetAssetFile(v); }
uint8_t GetEmitterAutoStartThunk(void* p) { return Emitter(p)->GetAutoStart() ? 1 : 0; }
void SetEmitterAutoStartThunk(void* p, uint8_t v) { Emitter(p)->SetAutoStart(v != 0); }

void EmitterEditAssetMSG(void*, ValueCell*) {}
void EmitterStartMSG(void* p, ValueCell*) { Emitter(p)->StartEmitter(); }
void EmitterStopMSG(void* p, ValueCell*) { Emitter(p)->StopEmitter(); }
void EmitterResetMSG(void* p, ValueCell*) { Emitter(p)->ResetEmitter(); }
void EmitterSpawnParticleMSG(void* p, ValueCell* a) {
  // Arguments lie flat in the cells: 0 is the type index, 1 to 3 the position, 4 to 6 the velocity
  // and 7 the life.
  Emitter(p)->SpawnParticle(GetCellInt(a), GetCellVector(a + 1), GetCellVector(a + 4), GetCellFloat(a + 7));
}

Entity* EmitterNodeFactory(int, EntityType* type) { return new EmitterNode(type); }

}  // namespace

EntityType* RegisterEmitterNodeType() {
  // A repeated call returns the existing type, so properties and handlers are added once.
  if (EmitterNode::s_type) return EmitterNode::s_type;
  EntityType* pivot = RegisterPivotNodeType();
  EntityType* type = new EntityType("EmitterNode", pivot);
  EmitterNode::s_type = type;
  type->SetFactory(EmitterNodeFactory);
  type->SetClassSwitch(pivot->GetClassSwitch());
  type->AddStringProperty("particleSystemAsset", GetEmitterAssetFileThunk, "EmitterNode::GetAssetFile",
                          SetEmitterAssetFileThunk, "EmitterNode::SetAssetFile", "control=resource|type=*.particle",
                          "const char*");
  type->AddTruthProperty("autoStart", GetEmitterAutoStartThunk, "EmitterNode::GetAutoStart",
                         SetEmitterAutoStartThunk, "EmitterNode::SetAutoStart", "control=truth", "bool");
  type->AddMessageHandler("edit", EmitterEditAssetMSG, "control=button|text=Edit", "EmitterNode::EditAssetMSG");
  type->AddMessageHandler("startEmitter", EmitterStartMSG, "control=button|text=Start", "EmitterNode::StartMSG");
  type->AddMessageHandler("stopEmitter", EmitterStopMSG, "control=button|text=Stop", "EmitterNode::StopMSG");
  type->AddMessageHandler("resetEmitter", EmitterResetMSG, "control=button|text=Reset", "EmitterNode::ResetMSG");
  type->AddMessageHandler("SpawnParticle(particleTypeIndex:integer,position:vector,velocity:vector,life:number)",
                          EmitterSpawnParticleMSG, "", "EmitterNode::SpawnParticleMSG");
  // DeliverParticleEvent sends under this id, which stays at the -1 marker until registration.
  EmitterNode::s_eventMessageId = type->AddMessage("ParticleSystemEvent(integer,integer,integer,vector)");
  type->Finalize();
  return type;
}

void UnregisterEmitterNodeType() {
  delete EmitterNode::s_type;
  EmitterNode::s_type = nullptr;
  EmitterNode::s_eventMessageId = static_cast<uint32_t>(-1);
}
