#pragma once
// Job kinds that are one call each: shader compilation, a physics scene
// step, one of the physics engine's tasks, the particle systems' frame
// update, and the sound obstruction job that nothing submits.
#include <cstdint>

#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/jobservices.h"

// Compiles one shader; writes the compiled bytes to its cache file for
// platform kind 1 (PC) when compilation produced any.
class ShaderCompileJobContainer : public JobContainer {
public:
  explicit ShaderCompileJobContainer(JobShader* shader);
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorkerAlso; }
};

// One physics scene step: simulate, then fetch the results (blocking).
// A null scene completes without doing anything.
class SimulatePhysicsJobContainer : public JobContainer {
public:
  SimulatePhysicsJobContainer(JobPhysicsScene* scene, float step);
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorkerAlso; }

private:
  struct Parameters {
    JobPhysicsScene* scene;
    float step;
  };
  Parameters m_parameters;
};

class PhysicsTaskJobContainer : public JobContainer {
public:
  void SetTask(JobPhysicsTask* task) { SetJobData(task, sizeof(void*), nullptr, 0); }
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorkerAlso; }
};

// The particle manager's frame job over its particle systems: runs each
// system, then waits for their vertex-fill jobs (through the fill waiter,
// when one is set) before it signals completion.
class ParticleExecuteThreadContainer : public JobContainer {
public:
  ParticleExecuteThreadContainer();
  // Runs the two preparing passes over the systems on the calling thread,
  // then sets the job's data.
  void SetSystems(JobParticleSystem* const* systems, int32_t count, float frameTime);
  void SetFillWait(JobParticleFillWait* fillWait) { m_fillWait = fillWait; }
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorkerAlso; }

private:
  vec<JobParticleSystem*> m_systems;
  float m_frameTime;
  JobParticleFillWait* m_fillWait;
};

// Held by the sound system's obstruction state; never given data, so its
// completion event stays signalled and destroying it returns at once.
class SoundObstructionJobContainer : public JobContainer {
public:
  SoundObstructionJobContainer();
  ~SoundObstructionJobContainer() override;
  void Execute() override { SetDone(); }
  int32_t GetQueueKind() const override { return kQueueWorker; }

private:
  [[maybe_unused]] int32_t m_count;  // nothing fills the buffers on this platform
  void* m_buffers[2];
};
