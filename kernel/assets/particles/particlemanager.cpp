/*
 * Drives particle instances through a frame, either at once on the calling thread or as one
 * scheduled job. UpdateInstance sorts them, SubmitJob hands the queue to the scheduler, and
 * FinishJob waits, ends the instances' frame and then delivers the events held back meanwhile.
 * Vertex-fill jobs started along the way are collected here and must be waited for before an
 * instance ends its frame. The manager also owns the shared quad and the surface triangle table.
 */
#include "kernel/assets/particles/particlemanager.h"

#include <cstring>
#include <new>

#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/dx9/gfxtypes.h"
#include "libs/multithreading/particlejobs.h"
#include "libs/multithreading/scheduler.h"

namespace {

// The quad's vertex: position, colour, texture coordinates (format 1).
struct ParticleQuadVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
const int kParticleQuadFormat = 1;

}  // namespace

ParticleManager* ParticleManager::GetInstance() {
  // Never destroyed: instances and modules finish the job from their
  // destructors, up to the process's end.
  static ParticleManager* manager =
      new (TrackedNew(sizeof(ParticleManager), kParticleMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT))
          ParticleManager();
  return manager;
}

ParticleManager::ParticleManager()
    : m_submitted(false),
      m_deferEvents(false),
      m_instances(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_frameQueue(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_jobSystems(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_fillJobs(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_cameras(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_frameTime(0.0f),
      m_events(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_quadVertices(nullptr),
      m_quadIndices(nullptr) {
  // The job reaches WaitForVertexFillJobs through this interface.
  m_job.SetFillWait(this);
}

void ParticleManager::Initialize() {
  m_surfaceTriangles.Create();
  CreateQuad();
}

void ParticleManager::CreateQuad() {
  Gfx* gfx = Gfx::GetInstance();
  // An existing quad is kept, so calling Initialize again does not leak buffers.
  if (!gfx || m_quadVertices) return;
  static const ParticleQuadVertex kQuad[4] = {{-1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                              {-1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                              {1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
                                              {1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f}};
  // The quad is split along the diagonal from vertex 1 to vertex 3, and both triangles wind the
  // same way.
  static const uint16_t kQuadIndices[6] = {0, 1, 3, 1, 2, 3};
  m_quadVertices = gfx->CreateVertexBuffer(ALLOCATOR_DEFAULT, kParticleQuadFormat, 4, 0);
  m_quadIndices = gfx->CreateIndexBuffer(ALLOCATOR_DEFAULT, 6, GFX_TRIANGLE_LIST, 0);
  if (m_quadVertices && m_quadVertices->Create()) {
    if (void* to = m_quadVertices->Lock(0, 0, 0)) {
      std::memcpy(to, kQuad, sizeof(kQuad));
      m_quadVertices->Unlock();
    }
  }
  if (m_quadIndices && m_quadIndices->Create()) {
    if (void* to = m_quadIndices->Lock(0, 0, 0)) {
      std::memcpy(to, kQuadIndices, sizeof(kQuadIndices));
      m_quadIndices->Unlock();
    }
  }
}

void ParticleManager::Shutdown() {
  // The device goes after the manager's shutdown and takes its buffers
  // with it: release the quad now, so that a later start makes it again.
  if (Gfx::GetInstance()) {
    delete m_quadVertices;
    delete m_quadIndices;
  }
  // Cleared even without a device, because CreateQuad takes a non-null vertex buffer as already
  // made.
  m_quadVertices = nullptr;
  m_quadIndices = nullptr;
  m_surfaceTriangles.Free();
}

void ParticleManager::BeginFrame(const vec<Entity*>& cameras, float dt) {
  m_cameras.Assign(cameras);
  m_frameTime = dt;
  m_surfaceTriangles.Rewind();
}

void ParticleManager::GetAmbientColour(float out[4]) const {
  Gfx* gfx = Gfx::GetInstance();
  const float* ambient = gfx ? gfx->GetAmbientColour() : nullptr;
  // With no device or no ambient colour the result is 1 in all four channels.
  for (int k = 0; k < 4; ++k) out[k] = ambient ? ambient[k] : 1.0f;
}

void ParticleManager::RegisterInstance(ParticleSystemInstance* instance) { m_instances.PushBack(instance); }

void ParticleManager::UnregisterInstance(ParticleSystemInstance* instance) {
  // Walked from the end, since erasing shifts later elements down. m_jobSystems is not edited
  // here, so a submitted job must be finished before its instance is unregistered.
  for (int i = m_instances.Count() - 1; i >= 0; --i)
    if (m_instances[i] == instance) m_instances.Erase(i);
  for (int i = m_frameQueue.Count() - 1; i >= 0; --i)
    if (m_frameQueue[i] == instance) m_frameQueue.Erase(i);
  ParticleSystemNode* node = instance->GetOwnerNode();
  // Queued events hold a raw node pointer, so they must go before the node does. The lock is
  // needed because a worker may be adding events.
  CriticalSectionLock lock(m_eventLock);
  for (int i = m_events.Count() - 1; i >= 0; --i)
    if (node && m_events[i].node == node) m_events.Erase(i);
}

void ParticleManager::CollectInstancesOf(const ParticleSystemAsset* asset,
                                         vec<ParticleSystemInstance*>& out) const {
  // Matches are appended; out is not cleared first.
  for (ParticleSystemInstance* instance : m_instances)
    if (instance->GetAsset() == asset) out.PushBack(instance);
}

void ParticleManager::UpdateInstance(ParticleSystemInstance* instance) {
  ParticleSystemAsset* asset = instance->GetAsset();
  if (!asset || asset->AllTypesWorkerSafe()) {
    // An instance handed over twice in a frame is queued once, or the job would simulate it twice.
    for (ParticleSystemInstance* queued : m_frameQueue)
      if (queued == instance) return;
    m_frameQueue.PushBack(instance);
    return;
  }
  const float dt = m_frameTime;
  instance->BeginFrame();
  instance->PrepareTypes(dt);
  asset->UpdateInstance(instance, dt);
  instance->FinishTypes();
  // EndFrame may destroy emitters, so the fill jobs have to be done before it runs.
  WaitForVertexFillJobs();
  instance->EndFrame();
}

void ParticleManager::SubmitJob() {
  // The job is given the storage of m_jobSystems, so the previous job must have ended before the
  // list is rebuilt.
  FinishJob();
  m_jobSystems.Clear();
  for (ParticleSystemInstance* instance : m_frameQueue) {
    instance->SetFrameTime(m_frameTime);
    m_jobSystems.PushBack(instance);
  }
  // Set before Submit: the worker may raise an event straight away, and it must be queued instead
  // of running a script handler there.
  m_deferEvents = true;
  m_job.SetSystems(m_jobSystems.Data(), m_jobSystems.Count(), m_frameTime);
  m_submitted = true;
  Scheduler::GetInstance()->Submit(&m_job);
}

void ParticleManager::FinishJob() {
  if (!m_submitted) return;
  m_job.Wait();
  // Cleared before any callback, so a handler that calls FinishJob again returns at once.
  m_submitted = false;
  // EndFrame may destroy emitters (and a delivered event's handler an
  // instance, which takes itself off the queue): walk a copy.
  vec<ParticleSystemInstance*> queue(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  queue.Assign(m_frameQueue);
  m_frameQueue.Clear();
  // m_deferEvents is still set, so events raised by EndFrame line up behind those from the job.
  for (ParticleSystemInstance* instance : queue) instance->EndFrame();
  DeliverQueuedEvents();
}

void ParticleManager::SubmitVertexFillJob(ParticleUpdateJobContainer* job) {
  // Only the pointer is kept, so the container must stay alive until WaitForVertexFillJobs has
  // finished with it.
  m_fillJobs.PushBack(job);
  Scheduler::GetInstance()->Submit(job);
}

void ParticleManager::WaitForVertexFillJobs() {
  if (m_fillJobs.Count() == 0) return;
  // With one worker the jobs may wait in the queue behind the job that is
  // waiting for them here: run those on this thread.
  for (ParticleUpdateJobContainer* job : m_fillJobs) {
    if (Scheduler::TakeBack(job)) job->Execute();
  }
  // A second pass, so that everything that could be taken back has run before this thread blocks
  // on a job held by another.
  for (ParticleUpdateJobContainer* job : m_fillJobs) {
    job->Wait();
    job->FinishJob();
  }
  m_fillJobs.Clear();
}

void ParticleManager::DeliverEvent(ParticleSystemNode* node, const ParticleEventMessage& message) {
  if (!node) return;
  if (!m_deferEvents) {
    node->DeliverParticleEvent(message);
    return;
  }
  CriticalSectionLock lock(m_eventLock);
  // The message is stored by value, so the caller's copy need not outlive the call.
  m_events.PushBack(QueuedParticleEvent{node, message});
}

void ParticleManager::DeliverQueuedEvents() {
  // Handlers may raise events of their own (delivered at once now) or
  // destroy nodes (whose events leave the queue): take one at a time.
  m_deferEvents = false;
  for (;;) {
    QueuedParticleEvent next;
    {
      // The lock covers only the removal. The handler runs outside it because it may lead to
      // UnregisterInstance, which takes the same lock and edits m_events.
      CriticalSectionLock lock(m_eventLock);
      if (m_events.Count() == 0) return;
      next = m_events[0];
      // Taking from the front keeps delivery in the order the events were raised.
      m_events.Erase(0);
    }
    next.node->DeliverParticleEvent(next.message);
  }
}
