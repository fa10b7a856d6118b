#pragma once
// Where particle simulation meets the frame. Particle nodes hand their
// instances over during the engine update; instances whose modules may all
// run on a worker go on the frame queue of the one particle job, the others
// are updated at once. The job is submitted after the engine update and
// finished after the script update (or at the first earlier sync point:
// every main-thread change of emitters or particles finishes it first).
//
// Events raised while the frame's job is open (inside the job or before its
// finish) are queued in order and delivered to their nodes on the main
// thread when the job is finished; script handlers never run on a worker.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/surfacetriangles.h"
#include "libs/multithreading/criticalsection.h"
#include "libs/multithreading/jobcontainers.h"
#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/vec.h"

class Entity;
class IndexBuffer;
class ParticleSystemAsset;
class ParticleSystemInstance;
class ParticleSystemNode;
class ParticleUpdateJobContainer;
class VertexBuffer;

class ParticleManager : public JobParticleFillWait {
public:
  static ParticleManager* GetInstance();

  // The shared particle quad (through the graphics device when there is
  // one) and the surface spawners' triangle table.
  void Initialize();
  // Releases the quad while the device is still there, and frees the
  // triangle table.
  void Shutdown();
  // Start of the engine update: this frame's render cameras and time step;
  // the triangle table is rewound.
  void BeginFrame(const vec<Entity*>& cameras, float dt);
  SurfaceTriangleTable& GetSurfaceTriangles() { return m_surfaceTriangles; }
  const vec<Entity*>& GetCameras() const { return m_cameras; }
  float GetFrameTime() const { return m_frameTime; }

  void UpdateInstance(ParticleSystemInstance* instance);
  void SubmitJob();
  void FinishJob();
  bool IsSubmitted() const { return m_submitted; }
  int32_t GetQueuedCount() const { return m_frameQueue.Count(); }
  // Waits for the frame's vertex-fill jobs, running those no thread has
  // started on the calling thread, and hands each its results.
  void WaitForVertexFillJobs() override;
  void SubmitVertexFillJob(ParticleUpdateJobContainer* job);

  void RegisterInstance(ParticleSystemInstance* instance);
  // Also takes the instance off the frame queue and drops the events queued
  // for its node.
  void UnregisterInstance(ParticleSystemInstance* instance);
  int32_t GetInstanceCount() const { return m_instances.Count(); }
  const vec<ParticleSystemInstance*>& GetInstances() const { return m_instances; }
  void CollectInstancesOf(const ParticleSystemAsset* asset, vec<ParticleSystemInstance*>& out) const;

  // Delivers now on the main thread outside the job, else queues.
  void DeliverEvent(ParticleSystemNode* node, const ParticleEventMessage& message);

  VertexBuffer* GetQuadVertices() const { return m_quadVertices; }
  IndexBuffer* GetQuadIndices() const { return m_quadIndices; }
  void GetAmbientColour(float out[4]) const;
  ParticleExecuteThreadContainer& GetJob() { return m_job; }

private:
  ParticleManager();
  void CreateQuad();
  void DeliverQueuedEvents();

  struct QueuedParticleEvent {
    ParticleSystemNode* node;
    ParticleEventMessage message;
  };

  bool m_submitted;
  // True from SubmitJob until FinishJob has delivered the queued events.
  bool m_deferEvents;
  ParticleExecuteThreadContainer m_job;
  vec<ParticleSystemInstance*> m_instances;
  vec<ParticleSystemInstance*> m_frameQueue;
  vec<JobParticleSystem*> m_jobSystems;
  vec<ParticleUpdateJobContainer*> m_fillJobs;
  vec<Entity*> m_cameras;
  float m_frameTime;
  CriticalSection m_eventLock;
  vec<QueuedParticleEvent> m_events;
  VertexBuffer* m_quadVertices;
  IndexBuffer* m_quadIndices;
  SurfaceTriangleTable m_surfaceTriangles;
};
