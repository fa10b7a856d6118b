#pragma once
// How many operating-system resources the process holds: user-interface
// objects, GDI objects and kernel handles. The program entry creates it
// before the engine starts and records the start counts at once.
#include <cstdint>

#include "libs/multithreading/criticalsection.h"

class WindowsResourceProfiler {
public:
  // Resource kinds.
  enum Kind {
    KIND_USER_OBJECTS = 0,  // GUI resource count of user objects
    KIND_GDI_OBJECTS = 1,   // GUI resource count of GDI objects
    KIND_HANDLES = 2,       // process handle count
    KIND_NONE = 3,          // always 0
    KIND_COUNT = 4
  };

  // The singleton, created on first call and never destroyed; null, with a
  // log line, when it cannot be allocated.
  static WindowsResourceProfiler* GetInstance();

  // Under the lock reads kinds 0, 1 and 2 from the system and stores them as
  // the start counts; kind 3 is left alone.
  void RecordStartCounts();
  // Under the lock reads the kind's count from the system, stores it as the
  // current count and returns it. 0 for kind 3, and 0 with a log line for an
  // unknown kind.
  uint32_t ReadCurrentCount(int kind);
  // The recorded start count of a kind; 0 with a log line for an unknown kind.
  uint32_t GetStartCount(int kind);

private:
  WindowsResourceProfiler();
  WindowsResourceProfiler(const WindowsResourceProfiler&) = delete;
  WindowsResourceProfiler& operator=(const WindowsResourceProfiler&) = delete;

  // The system's count of a kind; 0 for kind 3 and when the system call fails.
  static uint32_t QuerySystemCount(int kind);
  static bool IsKind(int kind);

  uint32_t m_currentCounts[KIND_COUNT];
  uint32_t m_startCounts[KIND_COUNT];
  CriticalSection m_lock;
};
