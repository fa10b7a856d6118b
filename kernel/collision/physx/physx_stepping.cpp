// Fixed-step accumulation, the per-scene simulation jobs and the taking of
// their results.
#include <cstdint>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_services.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/logsink.h"

namespace Physics {

namespace {
// A thousandth of a step.
const float kStepTolerance = 1e-3f;
// A line per scene and frame: off unless a run asks for it.
const char* const kStepsLogChannel = "PhysicsSteps";
}  // namespace

void PhysicsSystem::SceneJob::Simulate(float step) {
  // The cloth scene's blocks come from the cloth heap.
  if (index == kClothScene) NxSetThreadMemoryType(kPhysXClothMemoryType);
  scene->simulate(step);
  scene->flushStream();
  if (index == kClothScene) NxSetThreadMemoryType(NX_MEMORY_PERSISTENT);
}

void PhysicsSystem::SceneJob::FetchResults() {
  if (index == kClothScene) NxSetThreadMemoryType(kPhysXClothMemoryType);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  if (index == kClothScene) NxSetThreadMemoryType(NX_MEMORY_PERSISTENT);
}

void PhysicsSystem::AccumulateTime(float scaledTime) {
  const int32_t frame = CurrentFrame();
  if (frame == m_accumulationFrame) return;
  m_stepCount = 0;
  m_accumulationFrame = frame;
  m_accumulator += scaledTime;
  m_simulatedTime = 0.0f;
  // A rate of 0 or less gives no step length: no steps, and no division.
  m_stepLength = m_integrationRate > 0 ? 1.0f / static_cast<float>(m_integrationRate) : 0.0f;
  if (m_stepLength > 0.0f && m_accumulator >= m_stepLength) {
    // Whole steps, counting a quotient a hair under the next integer (float
    // rounding of n steps' time) as that integer.
    m_stepCount = static_cast<int32_t>(m_accumulator / m_stepLength + kStepTolerance);
    m_simulatedTime = m_stepLength * static_cast<float>(m_stepCount);
    m_accumulator -= m_simulatedTime;
    if (m_accumulator < 0.0f) m_accumulator = 0.0f;
  }
}

void PhysicsSystem::StartSimulation(int scene) {
  if (!GetScene(scene)) return;
  const SceneLink* link = GetSceneLink();
  AccumulateTime(link ? link->GetScaledFrameTime() : 0.0f);
  if (m_stepCount <= 0) return;
  const int32_t frame = CurrentFrame();
  if (m_startFrame[scene] == frame) return;
  // A job of an earlier frame that nobody took yet is finished first: a
  // scene never has two.
  TakeRunningResults(scene);
  m_running[scene] = true;
  m_startFrame[scene] = frame;
  m_scenes[scene]->setTiming(m_stepLength, static_cast<uint32_t>(m_maxIntegrationSteps), NX_TIMESTEP_FIXED);
  // The other scene rests now (its step starts after this one's or was
  // taken), so bodies there that carry cloth vertices are read here.
  if (scene == kClothScene) m_scenes[scene]->LatchClothCarriers();
  m_jobs[scene] = new SimulatePhysicsJobContainer(&m_sceneJobs[scene], m_simulatedTime);
  Scheduler::GetInstance()->Submit(m_jobs[scene]);
}

bool PhysicsSystem::IsSimulationDone(int scene) {
  if (!ValidScene(scene) || !m_running[scene] || !m_jobs[scene]) return false;
  return m_jobs[scene]->IsDone();
}

void PhysicsSystem::RotateLastValues() {
  const int32_t frame = CurrentFrame();
  if (frame == m_rotationFrame || frame == m_accumulationFrame) return;
  for (bool running : m_running) {
    if (running) return;
  }
  m_rotationFrame = frame;
  m_lastAccumulator = m_accumulator;
  m_lastSimulatedTime = m_simulatedTime;
  m_lastStepCount = m_stepCount;
  m_simulatedTime = 0.0f;
  m_stepCount = 0;
}

void PhysicsSystem::TakeResults(int scene) {
  if (!ValidScene(scene)) return;
  if (!m_running[scene]) {
    ReleasePendingActors(scene, false);
    RotateLastValues();
    return;
  }
  m_jobs[scene]->Wait();
  delete m_jobs[scene];
  m_jobs[scene] = nullptr;
  m_running[scene] = false;
  ReleasePendingActors(scene, false);
  if (IsLogChannelOn(kStepsLogChannel)) {
    uint32_t moved = 0;
    m_scenes[scene]->getActiveTransforms(moved);
    FormLogLine("[PhysicsSteps] Scene %d took %u steps, %u actors moved\n", scene, m_scenes[scene]->getLastStepCount(),
                moved);
  }
  RotateLastValues();
  SceneLink* link = GetSceneLink();
  if (scene == kRigidScene && link) link->SendSimulateDone();
  ApplyActiveTransforms(scene);
  if (scene == kClothScene) Cloth::UpdateAllRenderPoses();
}

void PhysicsSystem::ApplyActiveTransforms(int scene) {
  uint32_t count = 0;
  NxActiveTransform* moved = m_scenes[scene]->getActiveTransforms(count);
  const int32_t frame = CurrentFrame();
  for (uint32_t i = 0; i < count; ++i) {
    const Actor* actor = ActorFromUserData(moved[i].userData);
    if (!actor || actor->GetMovementType() != MOVEMENT_TYPE_DYNAMIC) continue;
    CollisionNodeLink* node = actor->GetCollisionNode();
    // A node with several moved actors is synchronised once per frame.
    if (!node || node->GetLastSyncFrame() == frame) continue;
    node->SyncTransformFromPhysics();
    node->SetLastSyncFrame(frame);
  }
}

void PhysicsSystem::TakeRunningResults(int scene) {
  if (IsRunning(scene)) TakeResults(scene);
}

int PhysicsSystem::SceneIndexOf(const NxScene* scene) const {
  for (int i = 0; i < kSceneCount; ++i) {
    if (scene && m_scenes[i] == scene) return i;
  }
  return -1;
}

void PhysicsSystem::ReleaseActor(NxActor& actor) {
  NxScene& scene = actor.getScene();
  const int index = SceneIndexOf(&scene);
  if (index >= 0) TakeRunningResults(index);
  // Cloth vertices may hang from a rigid-scene body: the cloth step lets go.
  if (index != kClothScene) TakeRunningResults(kClothScene);
  if (!scene.IsSimulating()) {
    scene.releaseActor(actor);
    ReleaseRetiredObjects();
    return;
  }
  // The runtime refuses to release an actor of a simulated scene before the
  // fetch. Its owner goes now: reports and moved-actor lists of that
  // simulate must not reach it.
  actor.userData = nullptr;
  for (uint32_t i = 0; i < actor.getNbShapes(); ++i) actor.getShapes()[i]->userData = nullptr;
  m_pendingReleases.PushBack(&actor);
}

void PhysicsSystem::ReleasePendingActors(int scene, bool forget) {
  NxScene* owner = m_scenes[scene];
  if (!owner || (!forget && owner->IsSimulating())) return;
  bool released = false;
  for (int i = m_pendingReleases.Count() - 1; i >= 0; --i) {
    NxActor* actor = m_pendingReleases[i];
    if (&actor->getScene() != owner) continue;
    m_pendingReleases.Erase(i);
    if (forget) continue;
    owner->releaseActor(*actor);
    released = true;
  }
  if (released) ReleaseRetiredObjects();
}

void PhysicsSystem::TakeAllResults() {
  TakeResults(kRigidScene);
  TakeResults(kClothScene);
}

bool StartFramePhysics() {
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system) return false;
  const SceneLink* link = GetSceneLink();
  const bool stopped = !link || link->GetPlayMode() == 1;
  if (!stopped) {
    system->StartSimulation(kClothScene);
    system->StartSimulation(kRigidScene);
  }
  if (!system->IsSimulationDone(kClothScene)) return false;
  system->TakeResults(kClothScene);
  return true;
}

}  // namespace Physics
