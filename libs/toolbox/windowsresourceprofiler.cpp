/*
 * Samples the process's user-object, GDI-object and handle counts for a lazily created singleton.
 * RecordStartCounts stores a baseline, ReadCurrentCount takes a fresh sample, and GetStartCount
 * returns the baseline without asking the system. One lock guards both count arrays.
 */
#include "libs/toolbox/windowsresourceprofiler.h"

#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/process.h"
#include "platform/win32/resources.h"

namespace {

const int kMemoryCategory = 101;

}  // namespace

WindowsResourceProfiler* WindowsResourceProfiler::GetInstance() {
  // The initializer runs once, even with concurrent first calls. A null result is kept as well, so
  // a failed allocation is not tried again.
  static WindowsResourceProfiler* instance = []() -> WindowsResourceProfiler* {
    void* block = TrackedNew(sizeof(WindowsResourceProfiler), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (block == nullptr) {
      FormLogLine("WindowsResourceProfiler: cannot allocate %u bytes\n",
                  static_cast<unsigned>(sizeof(WindowsResourceProfiler)));
      return nullptr;
    }
    return new (block) WindowsResourceProfiler();
  }();
  return instance;
}

WindowsResourceProfiler::WindowsResourceProfiler() {
  CriticalSectionLock lock(m_lock);
  // Until RecordStartCounts runs, the start counts therefore read as 0.
  for (int i = 0; i < KIND_COUNT; ++i) {
    m_currentCounts[i] = 0;
    m_startCounts[i] = 0;
  }
}

bool WindowsResourceProfiler::IsKind(int kind) { return kind >= 0 && kind < KIND_COUNT; }

uint32_t WindowsResourceProfiler::QuerySystemCount(int kind) {
  switch (kind) {
    case KIND_USER_OBJECTS:
      return GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    case KIND_GDI_OBJECTS:
      return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    case KIND_HANDLES: {
      DWORD count = 0;
      if (GetProcessHandleCount(GetCurrentProcess(), &count) == FALSE) {
        FormLogLine("WindowsResourceProfiler: handle count unavailable (error %u)\n",
                    static_cast<unsigned>(GetLastError()));
        // A failed query looks like a count of 0 to the caller; only the log line tells them
        // apart.
        return 0;
      }
      return count;
    }
    default:
      return 0;
  }
}

void WindowsResourceProfiler::RecordStartCounts() {
  // Held across all three queries, so GetStartCount cannot see a half-updated baseline.
  CriticalSectionLock lock(m_lock);
  for (int kind = KIND_USER_OBJECTS; kind <= KIND_HANDLES; ++kind) m_startCounts[kind] = QuerySystemCount(kind);
}

uint32_t WindowsResourceProfiler::ReadCurrentCount(int kind) {
  // Checked before the kind is used as an array index. KIND_NONE passes, since the arrays have a
  // slot for it.
  if (!IsKind(kind)) {
    FormLogLine("WindowsResourceProfiler: no resource kind %d\n", kind);
    return 0;
  }
  CriticalSectionLock lock(m_lock);
  m_currentCounts[kind] = QuerySystemCount(kind);
  return m_currentCounts[kind];
}

uint32_t WindowsResourceProfiler::GetStartCount(int kind) {
  if (!IsKind(kind)) {
    FormLogLine("WindowsResourceProfiler: no resource kind %d\n", kind);
    return 0;
  }
  CriticalSectionLock lock(m_lock);
  return m_startCounts[kind];
}
