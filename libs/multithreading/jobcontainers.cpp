/*
 * Wraps calls into other subsystems as jobs. A constructor or setter stores a pointer to the work,
 * or to the container's own data, as the job input, and Execute later makes the calls from it or
 * from the members. Each Execute ends in SetDone, so a waiter sees the work finished.
 */
#include "libs/multithreading/jobcontainers.h"

#include "libs/memory/memorymanager.h"
#include "libs/multithreading/jobtransfer.h"

namespace {
const int kPlatformKindPC = 1;
const int kParticleSystemsMemoryCategory = 51;
}  // namespace

ShaderCompileJobContainer::ShaderCompileJobContainer(JobShader* shader) {
  // The input is the shader pointer itself; the size counts the pointer's bytes, not the object's.
  SetJobData(shader, sizeof(void*), nullptr, 0);
}

void ShaderCompileJobContainer::Execute() {
  JobShader* shader = static_cast<JobShader*>(m_input);
  vec<uint8_t> bytes(kJobContainerMemoryCategory, ALLOCATOR_DEFAULT);
  shader->Compile(bytes);
  if (bytes.Count() > 0) shader->WriteCache(kPlatformKindPC, bytes);
  SetDone();
}

SimulatePhysicsJobContainer::SimulatePhysicsJobContainer(JobPhysicsScene* scene, float step) {
  m_parameters.scene = scene;
  m_parameters.step = step;
  // The input points into this container, so the container has to stay in place until the job is
  // done.
  SetJobData(&m_parameters, sizeof(m_parameters), nullptr, 0);
}

void SimulatePhysicsJobContainer::Execute() {
  const Parameters* p = static_cast<const Parameters*>(DmaGet(m_input, m_inputSize));
  if (p->scene != nullptr) {
    p->scene->Simulate(p->step);
    p->scene->FetchResults();
  }
  SetDone();
}

void PhysicsTaskJobContainer::Execute() {
  static_cast<JobPhysicsTask*>(m_input)->Execute();
  SetDone();
}

ParticleExecuteThreadContainer::ParticleExecuteThreadContainer()
    : m_systems(kParticleSystemsMemoryCategory, ALLOCATOR_DEFAULT), m_frameTime(0.0f), m_fillWait(nullptr) {}

void ParticleExecuteThreadContainer::SetSystems(JobParticleSystem* const* systems, int32_t count, float frameTime) {
  m_systems.Clear();
  for (int32_t i = 0; i < count; ++i) m_systems.PushBack(systems[i]);
  m_frameTime = frameTime;
  // Every system goes through pass 0 before the first one starts pass 1.
  for (int pass = 0; pass < 2; ++pass) {
    for (JobParticleSystem* system : m_systems) system->PrepareExecute(pass);
  }
  SetJobData(this, sizeof(void*), nullptr, 0);
}

void ParticleExecuteThreadContainer::Execute() {
  for (JobParticleSystem* system : m_systems) system->Execute(m_frameTime);
  if (m_fillWait) m_fillWait->WaitForVertexFillJobs();
  SetDone();
}

SoundObstructionJobContainer::SoundObstructionJobContainer() : m_count(0) {
  m_buffers[0] = nullptr;
  m_buffers[1] = nullptr;
}

SoundObstructionJobContainer::~SoundObstructionJobContainer() {
  // The buffers may go only once the job is done.
  Wait();
  FreeMem(m_buffers[0]);
  FreeMem(m_buffers[1]);
}
