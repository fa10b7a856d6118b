#include "libs/multithreading/childprocessregistry.h"

#include <stdlib.h>

#include <atomic>
#include <new>

#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"
#include "platform/win32/process.h"

namespace {

std::atomic<bool> g_shuttingDown(false);

// The list and its lock are made on first use and never destroyed: tools may
// still be finished by other threads while the process ends.
struct Registry {
  CriticalSection lock;
  vec<HANDLE> children;
};

Registry& GetRegistry() {
  static Registry* registry = new (malloc(sizeof(Registry))) Registry();
  return *registry;
}

// Index of process in the list, or -1.
int32_t Find(const vec<HANDLE>& children, HANDLE process) {
  for (int32_t i = 0; i < children.Count(); ++i) {
    if (children[i] == process) return i;
  }
  return -1;
}

// The child and the processes of the group it leads, when it was started
// with one of its own (a tool run through a shell leaves its own children
// there).
void Terminate(HANDLE process) {
  if (!TerminateProcessGroup(process, ChildProcessRegistry::kTerminatedExitCode) &&
      GetLastError() != ERROR_ACCESS_DENIED) {  // denied: it has ended by itself
    FormLogLine("ChildProcessRegistry: could not terminate child process %u\n",
                static_cast<unsigned>(GetProcessId(process)));
  }
}

}  // namespace

void SetProgramShuttingDown(bool shuttingDown) { g_shuttingDown.store(shuttingDown); }

bool IsProgramShuttingDown() { return g_shuttingDown.load(); }

void ChildProcessRegistry::Add(HANDLE process) {
  if (process == nullptr) return;
  Registry& registry = GetRegistry();
  CriticalSectionLock lock(registry.lock);
  // Read under the lock: a shutdown that set the flag before taking the lock
  // in TerminateAll either finds this child listed or makes this call end it.
  if (IsProgramShuttingDown()) {
    Terminate(process);
    return;
  }
  if (Find(registry.children, process) >= 0) return;
  if (!registry.children.PushBack(process)) {
    FormLogLine("ChildProcessRegistry: no memory to list child process %u\n",
                static_cast<unsigned>(GetProcessId(process)));
  }
}

void ChildProcessRegistry::Remove(HANDLE process) {
  Registry& registry = GetRegistry();
  CriticalSectionLock lock(registry.lock);
  const int32_t index = Find(registry.children, process);
  if (index >= 0) registry.children.Erase(index);
}

void ChildProcessRegistry::TerminateAll() {
  Registry& registry = GetRegistry();
  CriticalSectionLock lock(registry.lock);
  for (int32_t i = 0; i < registry.children.Count(); ++i) Terminate(registry.children[i]);
  // Killed children end promptly; the layer reaps each before its handle is
  // signalled, so none is left behind as a zombie.
  for (int32_t i = 0; i < registry.children.Count(); ++i) {
    if (WaitForSingleObject(registry.children[i], INFINITE) != WAIT_OBJECT_0) {
      FormLogLine("ChildProcessRegistry: could not wait for child process %u\n",
                  static_cast<unsigned>(GetProcessId(registry.children[i])));
    }
  }
  registry.children.Clear();
}

int32_t ChildProcessRegistry::GetCount() {
  Registry& registry = GetRegistry();
  CriticalSectionLock lock(registry.lock);
  return registry.children.Count();
}

bool ChildProcessRegistry::Contains(HANDLE process) {
  Registry& registry = GetRegistry();
  CriticalSectionLock lock(registry.lock);
  return Find(registry.children, process) >= 0;
}
