#pragma once
// The child processes the program has started and not yet finished with, in
// one process-wide list, so that none outlives the program: the engine's
// shutdown ends every child still listed, and a child started while the
// program shuts down is ended at once.
#include <cstdint>

#include "platform/win32/win32types.h"

// Set by the engine's shutdown before its steps run; read by the registry.
// Clearing it is for tests, which must leave the process as they found it.
void SetProgramShuttingDown(bool shuttingDown);
bool IsProgramShuttingDown();

class ChildProcessRegistry {
public:
  // The exit code of a child ended by the registry.
  static constexpr uint32_t kTerminatedExitCode = 1;

  // Lists a running child (its process handle). While the program is
  // shutting down the child (and its group) is terminated at once instead
  // and not listed.
  static void Add(HANDLE process);
  // Takes the child off the list; a handle that is not listed changes
  // nothing. Call it before closing the handle.
  static void Remove(HANDLE process);

  // The engine's shutdown: every listed child is terminated (exit code 1;
  // one that has ended already keeps its own code) together with the
  // process group it leads when it was started with one of its own
  // (CREATE_NEW_PROCESS_GROUP), waited for until the
  // platform layer has reaped it, and taken off the list. Holds the list's
  // lock throughout, so no handle is closed while it is used.
  static void TerminateAll();

  static int32_t GetCount();
  static bool Contains(HANDLE process);
};
