#pragma once
// The single owner of the physics runtime inside the engine: the SDK, the
// rigid-body scene (0) and the cloth scene (1), the allocator and output
// stream handed to the runtime, the collision-group filter set-up, the
// material registry and the fixed-step stepping state.
//
// Stepping: the scaled frame time accumulates once per engine frame; whole
// fixed steps of 1 / integration rate are taken from it. StartSimulation
// hands a scene's steps of the frame to one scheduler job; TakeResults waits
// for that job and moves the collision nodes of the dynamic actors the steps
// moved. Only the main thread changes a scene, and only while no job of that
// scene is in flight.
#include <cstdint>
#include <vector>

#include "kernel/collision/physx/physx_allocator.h"
#include "kernel/collision/physx/physx_registry.h"
#include "libs/multithreading/jobcontainers.h"
#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"
#include "platform/physx/controller.h"
#include "platform/physx/physx.h"

class BuiltinModule;
class ScenePivotMaterials;
class Entity;

namespace Physics {

class Actor;
class CharacterController;
struct BatchQueries;

// One ray or sweep hit (the script struct PhysicsCastHitInfo): rays give
// the distance from the start as t, sweeps the fraction of the motion; the
// node is the hit actor's owner; id -1, or the sweep id of a batched sweep.
struct CastHit {
  Vector point;
  Vector normal;
  float t = 0.0f;
  float height = 0.0f;
  Entity* node = nullptr;
  Entity* texture = nullptr;
  Entity* actor = nullptr;
  int32_t id = -1;
  int32_t pad = 0;
};

const int kRigidScene = 0;
const int kClothScene = 1;
const int kSceneCount = 2;

// The runtime's output stream: errors and prints go to the log; an
// assertion is logged and, on the thread that created the stream, shown as
// the abort/retry/ignore prompt. Assertions from other threads (the
// simulation jobs) are answered with ignore: a modal prompt on a worker
// would stall the job that the main thread waits for.
class ErrorStream : public NxUserOutputStream {
public:
  ErrorStream();
  void reportError(NxErrorCode code, const char* message, const char* file, int line) override;
  NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
  void print(const char* message) override;
  // "invalid parameter", "invalid operation", "out of memory", "info",
  // "warning", else "unknown error".
  static const char* GetKindText(int code);

private:
  uint32_t m_ownerThread;
};

// The runtime's task scheduler: every task runs as a job of the engine's
// scheduler. Used only by the thread that runs the scene's simulate.
class CustomScheduler : public NxUserScheduler {
public:
  CustomScheduler();
  ~CustomScheduler() override;
  void addTask(NxTask* task) override;
  void addBackgroundTask(NxTask* task) override;
  void waitTasksComplete() override;

  int GetPoolCount() const { return m_pool.Count(); }
  int GetForegroundCount() const { return m_foreground.Count(); }
  int GetBackgroundCount() const { return m_background.Count(); }

private:
  struct TaskJob;
  TaskJob* Submit(NxTask* task);

  vec<TaskJob*> m_pool;
  vec<TaskJob*> m_foreground;
  vec<TaskJob*> m_background;
};

// Makes the SDK; the default calls NxCreatePhysicsSDK. Tests inject others.
typedef NxPhysicsSDK* (*SdkFactory)(NxUserAllocator* allocator, NxUserOutputStream* output);
// Shows the failure box when no SDK can be made; the process then ends
// with exit code 1.
typedef void (*FatalBoxHook)();

class PhysicsSystem {
public:
  // Creates the system (once): a missing runtime shows the failure box and
  // ends the process with exit code 1.
  static PhysicsSystem* Create(bool useHardware, bool useAssetBlocks);
  static PhysicsSystem* Get() { return s_instance; }
  static void SetSdkFactory(SdkFactory factory);
  static void SetFatalBoxHook(FatalBoxHook hook);
  ~PhysicsSystem();

  NxPhysicsSDK* GetSDK() const { return m_sdk; }
  NxScene* GetScene(int index) const { return ValidScene(index) ? m_scenes[index] : nullptr; }
  Allocator& GetAllocator() { return m_allocator; }
  CustomScheduler& GetScheduler(int index) { return m_schedulers[index]; }
  MaterialRegistry& GetMaterials() { return m_materials; }
  MeshRegistry& GetTriangleMeshes() { return m_triangleMeshes; }
  MeshRegistry& GetConvexMeshes() { return m_convexMeshes; }
  MeshRegistry& GetClothMeshes() { return m_clothMeshes; }
  HeightFieldRegistry& GetHeightFields() { return m_heightFields; }
  bool IsActive() const { return m_active; }
  bool UsesHardware() const { return m_useHardware; }

  // ---- settings
  void SetGravity(const Vector4& gravity);
  const Vector4& GetGravity() const { return m_gravity; }
  void SetIntegrationRate(int32_t hertz) { m_integrationRate = hertz; }
  int32_t GetIntegrationRate() const { return m_integrationRate; }
  float GetStepLength() const { return m_stepLength; }
  int32_t GetMaxIntegrationSteps() const { return m_maxIntegrationSteps; }
  // Used from the next simulation start on.
  void SetMaxIntegrationSteps(int32_t steps) { m_maxIntegrationSteps = steps; }
  void SetWorldBounds(const float* minimum, const float* maximum);

  // ---- filtering
  void SetGroupCollisionFlag(int scene, int group0, int group1, bool allow);
  void SetFilterConstants(int scene, const NxGroupsMask& mask);
  void SetActorPairCollision(int scene, Actor* a, Actor* b, bool allow);
  bool GetActorPairCollision(int scene, Actor* a, Actor* b);

  // ---- actors
  // An actor of the script type the physics type names ("NoCollision",
  // "RigidBody", "Trigger", "Cloth", "CharacterController"), with owner,
  // movement type and scene set; null for other physics types and types
  // not registered.
  Actor* CreatePhysicsActor(int scene, int physicsType, int movementType, Entity* owner);
  // Rebuilds both scenes, keeping every group setting and material.
  void ResetScenes();

  // ---- stepping
  void AccumulateTime(float scaledTime);
  void StartSimulation(int scene);
  void TakeResults(int scene);
  // The rigid scene for a query, after the results of a running step are
  // taken (queries never race the simulation); null without a scene.
  NxScene* QueryRigidScene();
  void TakeAllResults();
  // Takes the results of the scene's step while one is in flight, so that
  // the main thread may read or change the scene's objects; nothing when
  // none runs (the last values are not rotated).
  void TakeRunningResults(int scene);
  // Releases an actor once no step of its scene runs. A simulate that no
  // job of the system runs and that is not fetched yet keeps the actor, cut
  // off from its user data, until the next taking of that scene's results.
  void ReleaseActor(NxActor& actor);
  int GetPendingReleaseCount() const { return m_pendingReleases.Count(); }
  // Runtime meshes and height fields whose last user in the engine let go
  // while shapes still use them: the SDK refuses their release. A retired
  // mesh keeps its registry entry (a volume of its key takes it up again);
  // every one is released once its last shape is gone (physx_cooking.cpp).
  void RetireMesh(NxShapeType kind, uint32_t key);
  // Releases the height field now, or retires it while shapes use it.
  void ReleaseHeightField(NxHeightField& field);
  // Releases the cloth mesh now, or retires it while cloths use it; a
  // retired cloth mesh is released once its last cloth is gone.
  void ReleaseClothMesh(NxClothMesh& mesh);
  void ReleaseRetiredClothMeshes();
  int GetRetiredCount() const { return m_retired.Count() + m_retiredClothMeshes.Count(); }
  bool IsSimulationDone(int scene);
  bool IsRunning(int scene) const { return ValidScene(scene) && m_running[scene]; }
  int32_t GetStartFrame(int scene) const { return m_startFrame[scene]; }
  float GetAccumulator() const { return m_accumulator; }
  float GetSimulatedTime() const { return m_simulatedTime; }
  int32_t GetStepCount() const { return m_stepCount; }
  float GetLastAccumulator() const { return m_lastAccumulator; }
  float GetLastSimulatedTime() const { return m_lastSimulatedTime; }
  int32_t GetLastStepCount() const { return m_lastStepCount; }
  int32_t GetStaticActorChangeCount() const { return m_staticActorChanges; }
  void CountStaticActorChange() { ++m_staticActorChanges; }

  // ---- scene queries on the rigid scene (physx_queries.cpp). Masks: a shape
  // counts when its group's bit is in shapeGroupMask and its mask word 0
  // shares a bit with pivotSheetMask or its word 3 with nodeMask.
  bool CastRayAny(const Vector& from, const Vector& to, int32_t pivotSheetMask, int32_t nodeMask);
  void CastRayAll(const Vector& from, const Vector& to, int32_t pivotSheetMask, int32_t nodeMask,
                  int32_t shapeGroupMask, vec<CastHit>& result, bool sorted);
  void CastRayClosestHit(const Vector& from, const Vector& to, int32_t pivotSheetMask, int32_t nodeMask,
                         int32_t shapeGroupMask, vec<CastHit>& result);
  // Overlaps append each overlapping actor once (the survivors' order is
  // not kept).
  void CheckSphereOverlap(const Vector& center, float radius, int32_t pivotSheetMask, int32_t nodeMask,
                          int32_t shapeGroupMask, vec<Entity*>& result);
  void CheckAABBOverlap(const Vector& minimum, const Vector& maximum, int32_t pivotSheetMask, int32_t nodeMask,
                        int32_t shapeGroupMask, vec<Entity*>& result);
  void CheckOBBOverlap(const Quat& orientation, const Vector& center, const Vector& halfDiagonal,
                       int32_t pivotSheetMask, int32_t nodeMask, int32_t shapeGroupMask, vec<Entity*>& result);
  void CheckCapsuleOverlap(const Vector& p0, const Vector& p1, float radius, int32_t pivotSheetMask,
                           int32_t nodeMask, int32_t shapeGroupMask, vec<Entity*>& result);
  // Every other actor each primitive shape of the actor overlaps, once per
  // shape.
  void CheckActorOverlap(Actor* actor, int32_t pivotSheetMask, int32_t nodeMask, int32_t shapeGroupMask,
                         vec<Entity*>& result);
  void CastCapsule(float width, float height, const Vector& fromPosition, const Quat& fromOrientation,
                   const Vector& toPosition, int32_t pivotSheetMask, int32_t nodeMask, int32_t shapeGroupMask,
                   vec<CastHit>& result, bool allHits, bool sorted);
  int32_t CreateBatchQuery();
  int32_t CastCapsule_AllHits_Async(int32_t batchId, float width, float height, const Vector& fromPosition,
                                    const Quat& fromOrientation, const Vector& toPosition, int32_t pivotSheetMask,
                                    int32_t nodeMask, int32_t shapeGroupMask);
  void ExecuteBatchQuery(int32_t batchId);
  void GetBatchQueryResult(int32_t batchId, vec<CastHit>& result);
  void ReleaseBatchQueries();
  int GetFreeBatchQueryCount() const;
  int GetBatchQueryCount() const;

  // ---- character controllers (physx_charactercontroller.cpp): the manager
  // of the rigid scene's controllers, made on first use. Releasing the
  // controllers disables every character controller actor.
  NxControllerManager* GetControllerManager();
  void ReleaseControllers();
  // A scene reset's pair: the controllers that had a controller, all then
  // released; and a new controller for each of those in the new rigid scene,
  // at its capsule, so that the characters walk on after a block is applied.
  std::vector<CharacterController*> ReleaseLiveControllers();
  void RecreateControllers(const std::vector<CharacterController*>& controllers);

private:
  PhysicsSystem(bool useHardware, bool useAssetBlocks);
  bool Init();
  static bool ValidScene(int index) { return index >= 0 && index < kSceneCount; }
  void FillSceneDesc(int index, NxSceneDesc& desc);
  bool CreateScene(int index, NxSceneDesc& desc);
  void RecreateScene(int index);
  void RotateLastValues();
  void ApplyActiveTransforms(int scene);
  // The index of one of the system's scenes, -1 for another.
  int SceneIndexOf(const NxScene* scene) const;
  // Releases the scene's pending actors once it is fetched; forgets them
  // when the scene itself goes (forget).
  void ReleasePendingActors(int scene, bool forget);
  // Releases the retired meshes and height fields no shape uses any more.
  void ReleaseRetiredObjects();
  int32_t CurrentFrame() const;
  bool IsPlaying() const;

  // The scene as a job's simulate-and-fetch.
  class SceneJob : public JobPhysicsScene {
  public:
    NxScene* scene = nullptr;
    int index = 0;
    void Simulate(float step) override;
    void FetchResults() override;
  };

  static PhysicsSystem* s_instance;

  bool m_active;
  Vector4 m_gravity;
  int32_t m_integrationRate;
  float m_stepLength;
  int32_t m_maxIntegrationSteps;
  NxPhysicsSDK* m_sdk;
  bool m_useHardware;
  bool m_useAssetBlocks;
  NxScene* m_scenes[kSceneCount];
  NxBounds3 m_worldBounds;
  CustomScheduler m_schedulers[kSceneCount];
  SceneJob m_sceneJobs[kSceneCount];
  SimulatePhysicsJobContainer* m_jobs[kSceneCount];
  bool m_running[kSceneCount];
  int32_t m_startFrame[kSceneCount];
  int32_t m_accumulationFrame;
  int32_t m_rotationFrame;
  int32_t m_groupWarningFrame;
  int32_t m_filterWarningFrame;
  Allocator m_allocator;
  ErrorStream m_errorStream;
  MaterialRegistry m_materials;
  // The pivot sheets' materials, installed for the asset system while the
  // system lives (kept as a pointer: the class is the seam's).
  ScenePivotMaterials* m_pivotMaterials = nullptr;
  ScenePivotMaterials* m_previousPivotMaterials = nullptr;
  MeshRegistry m_triangleMeshes;
  MeshRegistry m_convexMeshes;
  MeshRegistry m_clothMeshes;
  HeightFieldRegistry m_heightFields;
  int32_t m_staticActorChanges;
  float m_accumulator;
  float m_simulatedTime;
  int32_t m_stepCount;
  float m_lastAccumulator;
  float m_lastSimulatedTime;
  int32_t m_lastStepCount;
  vec<NxActor*> m_pendingReleases;
  // A retired mesh (kind NX_SHAPE_MESH or NX_SHAPE_CONVEX) by its registry
  // key, or a height field (NX_SHAPE_HEIGHTFIELD) by itself.
  struct RetiredObject {
    NxShapeType kind;
    uint32_t key;
    void* object;
  };
  vec<RetiredObject> m_retired;
  vec<NxClothMesh*> m_retiredClothMeshes;
  BatchQueries* m_batches = nullptr;
  // Batch and sweep ids never repeat within a run: an id a script kept
  // across a scene reset names no new batch.
  int32_t m_lastBatchId = 0;
  int32_t m_lastSweepId = 0;
  NxControllerManager* m_controllerManager = nullptr;
};

// The end of a render pipe's visibility step: unless the scene is stopped,
// starts the frame's steps (cloth scene first); takes the cloth results when
// that job is already done, and says so.
bool StartFramePhysics();

// The builtin values physicsTimePassed, physicsRemainingTime and
// physicsNumTimesteps (0 without a physics system).
void RegisterPhysicsBuiltins(BuiltinModule* module);

}  // namespace Physics
