/*
 * Keeps a process-wide list of live job containers and ties each one's completion event to its
 * submissions. Construction lists the container, SetJobData resets the event, the end of Execute
 * signals it, and destruction takes the container off the list. One lock guards the list and is
 * held throughout WaitForAll, so no listed container's event goes away during that wait.
 */
#include "libs/multithreading/jobcontainer.h"

#include <new>

#include "libs/multithreading/criticalsection.h"

namespace {

struct JobContainerRegistry {
  JobContainerRegistry() : containers(kJobContainerMemoryCategory, ALLOCATOR_DEFAULT) {}
  vec<JobContainer*> containers;
  CriticalSection lock;
};

// Made on first use, so that containers constructed during static
// initialisation find it; never destroyed, so that late static destructors
// of containers still find it.
JobContainerRegistry& Registry() {
  static JobContainerRegistry* registry =
      new (TrackedNew(sizeof(JobContainerRegistry), kJobContainerMemoryCategory, __FILE__, __LINE__,
                      ALLOCATOR_DEFAULT)) JobContainerRegistry();
  return *registry;
}

}  // namespace

JobContainer::JobContainer()
    : m_input(nullptr), m_inputSize(0), m_output(nullptr), m_outputSize(0), m_done(true, true),
      m_waitingInQueue(false), m_queueEntries(0), m_queuedToSleepers(false) {
  JobContainerRegistry& registry = Registry();
  CriticalSectionLock lock(registry.lock);
  registry.containers.PushBack(this);
}

JobContainer::~JobContainer() {
  while (m_queueEntries.load(std::memory_order_acquire) > 0) YieldThread();
  JobContainerRegistry& registry = Registry();
  CriticalSectionLock lock(registry.lock);
  // Going from the end, an erase moves only entries already checked.
  for (int i = registry.containers.Count() - 1; i >= 0; --i) {
    if (registry.containers[i] == this) registry.containers.Erase(i);
  }
}

void JobContainer::SetJobData(void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
  m_input = input;
  m_inputSize = inputSize;
  m_output = output;
  m_outputSize = outputSize;
  // This must come before the submission: a reset after the job has finished would wipe out its
  // signal and leave waiters blocked.
  m_done.Reset();
}

bool JobContainer::IsDone() { return m_done.TryWait(); }

void JobContainer::Wait() {
  // A stale hint costs only time: both calls wait without time-out on the same event and differ in
  // whether they spin first.
  if (m_queuedToSleepers.load(std::memory_order_relaxed)) m_done.WaitWithoutSpin(-1);
  else m_done.Wait(-1);
}

void JobContainer::WaitForAll() {
  JobContainerRegistry& registry = Registry();
  CriticalSectionLock lock(registry.lock);
  for (JobContainer* container : registry.containers) container->Wait();
}

int32_t JobContainer::GetRegisteredCount() {
  JobContainerRegistry& registry = Registry();
  CriticalSectionLock lock(registry.lock);
  return registry.containers.Count();
}
