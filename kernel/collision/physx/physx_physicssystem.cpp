/*
 * Owns the PhysX SDK and its rigid and cloth scenes, from creation through reset to shutdown, and
 * feeds runtime tasks and messages into the engine's scheduler and log. Create builds the single
 * instance, and Init makes the SDK and then each scene from a filled descriptor. Setters that
 * touch a scene first take the results of a running step, then write to the runtime. ResetScenes
 * saves what must survive, replaces both scenes and puts the saved state back, so its order of
 * steps matters. Script values at the end read the step statistics of the current instance.
 */
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_pivotmaterials.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_reports.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/dialogs.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/thread.h"

namespace Physics {

namespace {

const float kSkinWidth = 0.025f;
const int32_t kDefaultRate = 60;
const int32_t kDefaultMaxSteps = 8;
const float kWorldBound = 1000.0f;
// Given to group pairs that may collide, so touches and forces between them reach the contact
// report; pairs that may not collide get 0 instead.
const uint32_t kGroupPairNotifyFlags = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_FORCES;
const uint32_t kSceneFlags = NX_SF_DISABLE_SCENE_MUTEX | NX_SF_ENABLE_MULTITHREAD | NX_SF_ENABLE_ACTIVETRANSFORMS;
// With the AND operations set in CreateScene, this constant keeps words 0, 2 and 3 of a shape's
// mask and drops word 1. Two shapes then pass the filter when they share a bit in a kept word: 0x1
// and 0x3 in word 0 share 0x1 and collide, 0x1 and 0x2 do not.
const NxGroupsMask kFilterConstant = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};

NxPhysicsSDK* CreateDefaultSdk(NxUserAllocator* allocator, NxUserOutputStream* output) {
  return NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, allocator, output);
}

// Replaceable through SetSdkFactory, which must be called before Create to have an effect on that
// instance; passing null brings back the default.
SdkFactory g_sdkFactory = CreateDefaultSdk;
FatalBoxHook g_fatalBoxHook = nullptr;

}  // namespace

// ---------------------------------------------------------------- ErrorStream

ErrorStream::ErrorStream() : m_ownerThread(GetCurrentThreadId()) {}

const char* ErrorStream::GetKindText(int code) {
  switch (code) {
    case NXE_INVALID_PARAMETER: return "invalid parameter";
    case NXE_INVALID_OPERATION: return "invalid operation";
    case NXE_OUT_OF_MEMORY: return "out of memory";
    case NXE_DB_INFO: return "info";
    case NXE_DB_WARNING: return "warning";
    default: return "unknown error";
  }
}

// Null strings are replaced by empty ones here and in the two callbacks below, because formatting
// a null pointer with %s is undefined.
void ErrorStream::reportError(NxErrorCode code, const char* message, const char* file, int line) {
  FormLogLine("[PhysX]%s (%d) :%s : %s\n", file ? file : "", line, GetKindText(code), message ? message : "");
}

NxAssertResponse ErrorStream::reportAssertViolation(const char* message, const char* file, int line) {
  FormLogLine("[PhysX]Access violation : %s (%s line %d)\n", message ? message : "", file ? file : "", line);
  // The dialog is shown only on the thread that constructed the stream. An assert raised on
  // another thread, such as a scheduler worker, is logged and ignored without waiting for an
  // answer.
  if (GetCurrentThreadId() != m_ownerThread) return NX_AR_IGNORE;
  MessageDialog dialog("AssertViolation. See console for details.");
  switch (dialog.Prompt("%s", message ? message : "")) {
    case MessageDialog::PROMPT_RETRY: return NX_AR_CONTINUE;
    case MessageDialog::PROMPT_ABORT: return NX_AR_BREAKPOINT;
    default: return NX_AR_IGNORE;
  }
}

void ErrorStream::print(const char* message) { FormLogLine("%s", message ? message : ""); }

// ---------------------------------------------------------------- CustomScheduler

namespace {

// Bridges the two task interfaces: the engine's job calls Execute, which runs the runtime's
// NxTask. The task is not owned here.
class TaskAdapter : public JobPhysicsTask {
public:
  NxTask* task = nullptr;
  void Execute() override { task->execute(); }
};

}  // namespace

// Job and adapter share one allocation, so the adapter pointer handed to SetTask stays valid for
// as long as the job does.
struct CustomScheduler::TaskJob {
  PhysicsTaskJobContainer job;
  TaskAdapter adapter;
};

CustomScheduler::CustomScheduler()
    : m_pool(kPhysXMemoryCategory, ALLOCATOR_DEFAULT),
      m_foreground(kPhysXMemoryCategory, ALLOCATOR_DEFAULT),
      m_background(kPhysXMemoryCategory, ALLOCATOR_DEFAULT) {}

// Foreground and background jobs are waited for before they are deleted, since a worker may still
// be using them. Pooled jobs were finished when they entered the pool and need no wait.
CustomScheduler::~CustomScheduler() {
  for (TaskJob* job : m_foreground) {
    job->job.Wait();
    delete job;
  }
  for (TaskJob* job : m_background) {
    job->job.Wait();
    delete job;
  }
  for (TaskJob* job : m_pool) delete job;
}

// Takes a finished job from the back of the pool, or allocates one when the pool is empty. The
// caller must put the returned job in one of the two lists, or it is never waited for or reused.
CustomScheduler::TaskJob* CustomScheduler::Submit(NxTask* task) {
  TaskJob* job = nullptr;
  if (m_pool.Count() > 0) {
    job = m_pool.Back();
    m_pool.Erase(m_pool.Count() - 1);
  } else {
    job = new TaskJob();
  }
  // The adapter must be filled in before the job is submitted, because a worker may execute it at
  // once.
  job->adapter.task = task;
  job->job.SetTask(&job->adapter);
  Scheduler::GetInstance()->Submit(&job->job);
  return job;
}

void CustomScheduler::addTask(NxTask* task) {
  if (!task) return;
  m_foreground.PushBack(Submit(task));
}

void CustomScheduler::addBackgroundTask(NxTask* task) {
  if (!task) return;
  m_background.PushBack(Submit(task));
}

// Blocks for foreground tasks only. Background tasks that happen to be done are moved to the pool,
// and the others stay listed for a later call or for the destructor.
void CustomScheduler::waitTasksComplete() {
  for (TaskJob* job : m_foreground) {
    job->job.Wait();
    m_pool.PushBack(job);
  }
  m_foreground.Clear();
  // Runs from the end so that erasing an entry does not shift one that has not been checked yet.
  for (int i = m_background.Count() - 1; i >= 0; --i) {
    TaskJob* job = m_background[i];
    if (!job->job.IsDone()) continue;
    m_pool.PushBack(job);
    m_background.Erase(i);
  }
}

// ---------------------------------------------------------------- PhysicsSystem

PhysicsSystem* PhysicsSystem::s_instance = nullptr;

void PhysicsSystem::SetSdkFactory(SdkFactory factory) { g_sdkFactory = factory ? factory : CreateDefaultSdk; }

void PhysicsSystem::SetFatalBoxHook(FatalBoxHook hook) { g_fatalBoxHook = hook; }

// Sets plain state only; the runtime is created in Init, which can report failure. The frame
// markers start at -1 so that frame 0, which CurrentFrame also returns without a scene link, still
// counts as a new frame for the warnings.
PhysicsSystem::PhysicsSystem(bool useHardware, bool useAssetBlocks)
    : m_active(true),
      m_gravity(0.0f, -9.82f, 0.0f, 0.0f),
      m_integrationRate(kDefaultRate),
      m_stepLength(1.0f / kDefaultRate),
      m_maxIntegrationSteps(kDefaultMaxSteps),
      m_sdk(nullptr),
      m_useHardware(useHardware),
      m_useAssetBlocks(useAssetBlocks),
      m_accumulationFrame(-1),
      m_rotationFrame(-1),
      m_groupWarningFrame(-1),
      m_filterWarningFrame(-1),
      m_staticActorChanges(0),
      m_accumulator(0.0f),
      m_simulatedTime(0.0f),
      m_stepCount(0),
      m_lastAccumulator(0.0f),
      m_lastSimulatedTime(0.0f),
      m_lastStepCount(0),
      m_pendingReleases(kPhysXMemoryCategory, ALLOCATOR_DEFAULT),
      m_retired(kPhysXMemoryCategory, ALLOCATOR_DEFAULT),
      m_retiredClothMeshes(kPhysXMemoryCategory, ALLOCATOR_DEFAULT) {
  for (int i = 0; i < kSceneCount; ++i) {
    m_scenes[i] = nullptr;
    m_jobs[i] = nullptr;
    m_running[i] = false;
    m_startFrame[i] = -1;
  }
  m_worldBounds.min = NxVec3(-kWorldBound, -kWorldBound, -kWorldBound);
  m_worldBounds.max = NxVec3(kWorldBound, kWorldBound, kWorldBound);
  FormLogLine("[PhysX] Using PhysX version: %d.%d.%d", 2, 8, 1);
}

// Returns the existing instance if there is one, in which case both arguments are ignored. A
// failed Init does not return to the caller: the partly built system is deleted, the hook is
// called if set, and the process exits with code 1.
PhysicsSystem* PhysicsSystem::Create(bool useHardware, bool useAssetBlocks) {
  if (s_instance) {
    FormLogLine("[PhysX] The physics system exists already\n");
    return s_instance;
  }
  PhysicsSystem* system = new PhysicsSystem(useHardware, useAssetBlocks);
  if (!system->Init()) {
    delete system;
    if (g_fatalBoxHook) g_fatalBoxHook();
    std::fputs("The PhysX runtime 2.8.1 could not be created\n", stderr);
    std::exit(1);
  }
  s_instance = system;
  system->m_pivotMaterials = new PivotSheetMaterials(*system);
  system->m_previousPivotMaterials = SetScenePivotMaterials(system->m_pivotMaterials);
  return system;
}

// Stops at the first failure and leaves cleanup to the destructor, which skips a null SDK and null
// scenes.
bool PhysicsSystem::Init() {
  m_sdk = g_sdkFactory(&m_allocator, &m_errorStream);
  if (!m_sdk) return false;
  m_sdk->setParameter(NX_SKIN_WIDTH, kSkinWidth);
  m_integrationRate = kDefaultRate;
  m_stepLength = 1.0f / kDefaultRate;
  m_maxIntegrationSteps = kDefaultMaxSteps;
  m_accumulator = 0.0f;
  for (int index = 0; index < kSceneCount; ++index) {
    NxSceneDesc desc;
    FillSceneDesc(index, desc);
    if (!CreateScene(index, desc)) return false;
  }
  return true;
}

// Tears down in dependency order: queries and controllers go before the scenes they live in, the
// scenes before the SDK. It also handles a system whose Init failed part way.
PhysicsSystem::~PhysicsSystem() {
  if (m_pivotMaterials) {
    SetScenePivotMaterials(m_previousPivotMaterials);
    delete m_pivotMaterials;
    m_pivotMaterials = nullptr;
  }
  // A system that failed in Init never became the instance and has not been stepped, so there are
  // no results to take.
  if (s_instance == this) {
    for (int i = 0; i < kSceneCount; ++i) {
      TakeRunningResults(i);
    }
  }
  ReleaseBatchQueries();
  ReleaseControllers();
  if (m_sdk) {
    for (int i = 0; i < kSceneCount; ++i) {
      if (!m_scenes[i]) continue;
      ReleasePendingActors(i, true);
      // The wrapper objects must drop their runtime pointers before the scene is released, as the
      // runtime joints and cloths are destroyed with it.
      if (i == kRigidScene) Joint::ForgetAllPhysXJoints();
      if (i == kClothScene) Cloth::ForgetAllPhysXCloths();
      m_scenes[i]->shutdownWorkerThreads();
      m_sdk->releaseScene(*m_scenes[i]);
      m_scenes[i] = nullptr;
    }
    // The registered and retired runtime objects die with the SDK.
    m_retired.Clear();
    m_retiredClothMeshes.Clear();
    FreeCookedMeshEntries(*this);
    m_materials.Clear();
    m_triangleMeshes.Clear();
    m_convexMeshes.Clear();
    m_clothMeshes.Clear();
    m_heightFields.Clear();
    NxReleasePhysicsSDK(m_sdk);
    m_sdk = nullptr;
  }
  if (s_instance == this) s_instance = nullptr;
}

// Describes a scene from the current settings. At the default rate of 60 and 8 steps, a fixed step
// is 1/60 s and one simulate call covers at most 8/60, about 0.133 s. A rate of 0 or less falls
// back to 1/60 s. Only the rigid scene gets the contact, trigger and user reports.
void PhysicsSystem::FillSceneDesc(int index, NxSceneDesc& desc) {
  desc.gravity = NxVec3(m_gravity.x, m_gravity.y, m_gravity.z);
  if (index == kRigidScene) {
    desc.userContactReport = &GetContactReport();
    desc.userTriggerReport = &GetTriggerReport();
    desc.userNotify = &GetUserReport();
  }
  desc.maxTimestep = m_integrationRate > 0 ? 1.0f / static_cast<float>(m_integrationRate) : 1.0f / kDefaultRate;
  desc.maxIter = static_cast<uint32_t>(m_maxIntegrationSteps);
  desc.timeStepMethod = NX_TIMESTEP_FIXED;
  desc.simType = m_useHardware ? NX_SIMULATION_HW : NX_SIMULATION_SW;
  desc.flags = kSceneFlags;
  desc.customScheduler = &m_schedulers[index];
  desc.staticStructure = NX_PRUNING_STATIC_AABB_TREE;
  desc.dynamicStructure = NX_PRUNING_DYNAMIC_AABB_TREE;
  // The multi sweep-and-prune broad phase needs world bounds and a grid. With the default bounds
  // of -1000 to 1000, 8 cells along an axis are 250 units wide each. Axis 1 is Y, so the grid lies
  // in the ground plane.
  if (index == kRigidScene && m_useAssetBlocks) {
    desc.maxBounds = &m_worldBounds;
    desc.upAxis = 1;
    desc.bpType = NX_BP_TYPE_SAP_MULTI;
    desc.nbGridCellsX = 8;
    desc.nbGridCellsY = 8;
  }
}

bool PhysicsSystem::CreateScene(int index, NxSceneDesc& desc) {
  NxScene* scene = m_sdk->createScene(desc);
  // Stored before the filter and group setup, since those setters reach the scene through
  // m_scenes. A failed creation stores null, which the other methods check for.
  m_scenes[index] = scene;
  if (!scene) {
    FormLogLine("[PhysX] Scene %d could not be created\n", index);
    return false;
  }
  m_sceneJobs[index].scene = scene;
  m_sceneJobs[index].index = index;
  scene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
  SetFilterConstants(index, kFilterConstant);
  scene->setFilterBool(true);
  // Visits each unordered pair of the 32 groups once, 528 in total, and lets a group collide only
  // with itself: (3, 3) is allowed, (3, 2) is not.
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j <= i; ++j) SetGroupCollisionFlag(index, i, j, i == j);
  }
  return true;
}

int32_t PhysicsSystem::CurrentFrame() const {
  const SceneLink* link = GetSceneLink();
  return link ? link->GetFrameCounter() : 0;
}

// Play mode 0 is playing; without a scene link the answer is false, so setup outside a scene logs
// no performance warnings.
bool PhysicsSystem::IsPlaying() const {
  const SceneLink* link = GetSceneLink();
  return link && link->GetPlayMode() == 0;
}

void PhysicsSystem::SetGravity(const Vector4& gravity) {
  m_gravity = gravity;
  for (int i = 0; i < kSceneCount; ++i) {
    if (!m_scenes[i]) continue;
    // A running step must be finished before its scene is changed, as the runtime does not accept
    // writes during simulation.
    TakeRunningResults(i);
    m_scenes[i]->setGravity(NxVec3(gravity.x, gravity.y, gravity.z));
  }
}

// Both pointers must refer to three floats in x, y, z order. Only the stored box changes; it is
// passed to the runtime when the rigid scene is created with asset blocks in use.
void PhysicsSystem::SetWorldBounds(const float* minimum, const float* maximum) {
  m_worldBounds.min = NxVec3(minimum[0], minimum[1], minimum[2]);
  m_worldBounds.max = NxVec3(maximum[0], maximum[1], maximum[2]);
}

void PhysicsSystem::SetFilterConstants(int scene, const NxGroupsMask& mask) {
  if (!GetScene(scene)) return;
  TakeRunningResults(scene);
  const int32_t frame = CurrentFrame();
  // Logs at most once per frame while playing. The constants are still applied, whether or not the
  // warning was written.
  if (IsPlaying() && frame != m_filterWarningFrame) {
    m_filterWarningFrame = frame;
    FormLogLine("PERFORMANCE WARNING: Filter constants should not be modified during runtime - performance penalty on "
                "PhysX");
  }
  m_scenes[scene]->setFilterConstant0(mask);
  m_scenes[scene]->setFilterConstant1(mask);
}

// Sets both the collision flag and the notification flags of a pair, so a pair that is switched
// off also stops reporting contacts. Groups outside 0-31 are logged and leave the scene untouched.
void PhysicsSystem::SetGroupCollisionFlag(int scene, int group0, int group1, bool allow) {
  if (!GetScene(scene)) return;
  if (group0 < 0 || group0 > 31 || group1 < 0 || group1 > 31) {
    FormLogLine("[PhysX] Collision group outside 0-31: %d, %d\n", group0, group1);
    return;
  }
  TakeRunningResults(scene);
  const int32_t frame = CurrentFrame();
  // The marker is shared by the group pairs, so when several pairs change in one frame only the
  // first is named in the log.
  if (IsPlaying() && frame != m_groupWarningFrame) {
    m_groupWarningFrame = frame;
    FormLogLine("PERFORMANCE WARNING: Collision group flags(group0: %d, group1: %d, allowCollision: %d) should not be "
                "modified during runtime - performance penalty on PhysX",
                group0, group1, allow ? 1 : 0);
  }
  const uint16_t g0 = static_cast<uint16_t>(group0);
  const uint16_t g1 = static_cast<uint16_t>(group1);
  m_scenes[scene]->setGroupCollisionFlag(g0, g1, allow);
  m_scenes[scene]->setActorGroupPairFlags(g0, g1, allow ? kGroupPairNotifyFlags : 0);
}

void PhysicsSystem::SetActorPairCollision(int scene, Actor* a, Actor* b, bool allow) {
  if (!GetScene(scene) || !a || !b) return;
  NxActor* first = a->GetPhysXActor();
  NxActor* second = b->GetPhysXActor();
  if (!first || !second) return;
  TakeRunningResults(scene);
  // This overwrites the pair's whole flag set. Allowing writes 0, which GetActorPairCollision
  // reads back as true.
  m_scenes[scene]->setActorPairFlags(*first, *second, allow ? 0 : NX_IGNORE_PAIR);
  // Both actors are woken so that a sleeping pair reacts to the new rule, for example by falling
  // when the contact that held it is gone.
  first->wakeUp(NX_ENGINE_WAKE_COUNTER);
  second->wakeUp(NX_ENGINE_WAKE_COUNTER);
}

// Reports true when the scene or either runtime actor is absent, since no exclusion can be stored
// for such a pair.
bool PhysicsSystem::GetActorPairCollision(int scene, Actor* a, Actor* b) {
  if (!GetScene(scene) || !a || !b) return true;
  NxActor* first = a->GetPhysXActor();
  NxActor* second = b->GetPhysXActor();
  if (!first || !second) return true;
  TakeRunningResults(scene);
  return m_scenes[scene]->getActorPairFlags(*first, *second) == 0;
}

// Creates the actor through its registered script type, so that type must be registered
// beforehand. Returns null for a type out of range, an unregistered name or an instance that is
// not an actor.
Actor* PhysicsSystem::CreatePhysicsActor(int scene, int physicsType, int movementType, Entity* owner) {
  // Indexed by the physics type, so the order must match the PHYSICS_TYPE values and a new type
  // needs its name added here along with the range check.
  static const char* const kTypeNames[] = {"NoCollision", "RigidBody", "Trigger", "Cloth", "CharacterController"};
  if (physicsType < 0 || physicsType > PHYSICS_TYPE_CHARACTER_CONTROLLER) return nullptr;
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  DataType* found = registry ? registry->FindDataTypeByName(kTypeNames[physicsType]) : nullptr;
  if (!found || found->GetKind() != DATATYPE_ENTITY) {
    FormLogLine("[PhysX] No actor type \"%s\" is registered\n", kTypeNames[physicsType]);
    return nullptr;
  }
  Entity* entity = static_cast<EntityType*>(found)->CreateInstance(0);
  Actor* actor = CastToActor(entity);
  if (!actor) {
    if (entity) DeleteEntity(entity);
    return nullptr;
  }
  actor->SetOwner(owner);
  actor->SetMovementType(movementType);
  actor->SetSceneIndex(scene);
  return actor;
}

// Replaces a scene while keeping its descriptor, group collision flags and group pair flags. These
// are read first, since they are gone once the old scene is released. Actors are not carried over;
// ResetScenes has their owners rebuild them.
void PhysicsSystem::RecreateScene(int index) {
  NxScene* old = m_scenes[index];
  if (!old) return;
  vec<NxActorGroupPair> pairs(kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  pairs.Resize(static_cast<int>(old->getNbActorGroupPairs()));
  old->getActorGroupPairArray(pairs.Data(), static_cast<uint32_t>(pairs.Count()));
  // Only entries with j <= i are filled, and the restoring loop reads the same half; the relation
  // is symmetric, so the other half stays unset.
  bool flags[32][32];
  for (uint16_t i = 0; i < 32; ++i) {
    for (uint16_t j = 0; j <= i; ++j) flags[i][j] = old->getGroupCollisionFlag(i, j);
  }
  NxSceneDesc desc;
  old->saveToDesc(desc);
  // Points the saved descriptor at the current bounds, so a box set with SetWorldBounds since the
  // last creation applies to the new scene.
  if (index == kRigidScene && m_useAssetBlocks) desc.maxBounds = &m_worldBounds;
  ReleasePendingActors(index, true);
  // The scene's joints and cloths go with it.
  if (index == kRigidScene) Joint::ForgetAllPhysXJoints();
  if (index == kClothScene) Cloth::ForgetAllPhysXCloths();
  old->shutdownWorkerThreads();
  m_sdk->releaseScene(*old);
  m_scenes[index] = nullptr;
  // On failure the slot stays null and nothing is restored.
  if (!CreateScene(index, desc)) return;
  NxScene* scene = m_scenes[index];
  // The new scene's creation gave the same-group pairs their notification
  // flags; the saved table replaces the whole table, so a pair cleared
  // before the reset stays cleared.
  for (uint16_t i = 0; i < 32; ++i) {
    for (uint16_t j = 0; j <= i; ++j) scene->setActorGroupPairFlags(i, j, 0);
  }
  for (const NxActorGroupPair& pair : pairs) scene->setActorGroupPairFlags(pair.group0, pair.group1, pair.flags);
  // CreateScene allowed only same-group collisions, so the saved table must be written afterwards.
  // The runtime is called directly because SetGroupCollisionFlag would also overwrite the pair
  // flags restored just above.
  for (uint16_t i = 0; i < 32; ++i) {
    for (uint16_t j = 0; j <= i; ++j) scene->setGroupCollisionFlag(i, j, flags[i][j]);
  }
  m_startFrame[index] = -1;
}

// Rebuilds both scenes for a fresh start. Material descriptions are copied while the old rigid
// scene exists, and queries, controllers and node resources are let go before it is released.
// Materials are registered again before the nodes are updated, and controllers come back last.
void PhysicsSystem::ResetScenes() {
  vec<int64_t> keys(kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  vec<uint16_t> indices(kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  m_materials.GetEntries(keys, indices);
  vec<NxMaterialDesc> descs(kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < indices.Count(); ++i) {
    NxMaterialDesc desc;
    const NxMaterial* material = m_scenes[kRigidScene] ? m_scenes[kRigidScene]->getMaterialFromIndex(indices[i]) : nullptr;
    if (material) material->saveToDesc(desc);
    // Pushed even when no material was found, leaving a default description, so that descs[i]
    // keeps matching keys[i].
    descs.PushBack(desc);
  }
  TakeAllResults();
  ReleaseBatchQueries();
  const std::vector<CharacterController*> controllers = ReleaseLiveControllers();
  SceneLink* link = GetSceneLink();
  if (link) link->ReleaseNodeResources();
  RecreateScene(kRigidScene);
  RecreateScene(kClothScene);
  ReleaseRetiredObjects();
  // The registered indices belonged to the old scene. Each key is registered again with the index
  // its new material receives, which may differ from the old one.
  m_materials.Clear();
  NxScene* rigid = m_scenes[kRigidScene];
  for (int i = 0; rigid && i < keys.Count(); ++i) {
    NxMaterial* material = rigid->createMaterial(descs[i]);
    if (material) m_materials.Register(keys[i], material->getMaterialIndex());
  }
  // Clears the leftover time so that the first step after the reset does not simulate time
  // gathered before it.
  m_accumulationFrame = -1;
  m_accumulator = 0.0f;
  if (link) link->UpdateCollisionNodeTransforms();
  RecreateControllers(controllers);
}

// ---------------------------------------------------------------- builtins

namespace {

// The three value functions read the instance anew at each call and yield 0 when no physics system
// exists, so scripts can use them before Create or after shutdown.
void PhysicsTimePassedValue(BuiltinModule*, ValueCell* out) {
  const PhysicsSystem* system = PhysicsSystem::Get();
  SetCellFloat(out, system ? system->GetLastSimulatedTime() : 0.0f);
}

void PhysicsRemainingTimeValue(BuiltinModule*, ValueCell* out) {
  const PhysicsSystem* system = PhysicsSystem::Get();
  SetCellFloat(out, system ? system->GetLastAccumulator() : 0.0f);
}

void PhysicsNumTimestepsValue(BuiltinModule*, ValueCell* out) {
  const PhysicsSystem* system = PhysicsSystem::Get();
  SetCellInt(out, system ? system->GetLastStepCount() : 0);
}

}  // namespace

// Times are registered as numbers and the step count as an integer, matching the cell type that
// each function writes.
void RegisterPhysicsBuiltins(BuiltinModule* module) {
  if (!module) return;
  module->AddBuiltinValue(g_numberType, "physicsTimePassed", PhysicsTimePassedValue,
                          "BuiltinModule::GetPhysicsTimePassed");
  module->AddBuiltinValue(g_numberType, "physicsRemainingTime", PhysicsRemainingTimeValue,
                          "BuiltinModule::GetPhysicsRemainingTime");
  module->AddBuiltinValue(g_integerType, "physicsNumTimesteps", PhysicsNumTimestepsValue,
                          "BuiltinModule::GetPhysicsNumTimesteps");
}

}  // namespace Physics
