#include "libs/memory/memoryreportfile.h"

#include <cstring>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/win32/file.h"

// The report is written while memory is exhausted: the path is resolved into
// a stack buffer and the text goes to the file unbuffered, so nothing here
// allocates. The file layer's lock is held from opening to closing, so the
// report does not interleave with other file work.

MemoryReportFile::MemoryReportFile() : m_handle(INVALID_HANDLE_VALUE) {}

MemoryReportFile::~MemoryReportFile() { Close(); }

bool MemoryReportFile::Open(const char* path) {
  Close();
  if (!path) return false;
  char resolved[4096];
  if (!ResolveFilePathInto(path, resolved, sizeof(resolved))) return false;
  EnterFileLayerLock();
  m_handle = CreateFileA(resolved, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (!IsOpen()) {
    LeaveFileLayerLock();
    return false;
  }
  return true;
}

void MemoryReportFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  LeaveFileLayerLock();
}

int MemoryReportFile::WriteString(const char* text) {
  if (!IsOpen() || !text) return 0;
  DWORD written = 0;
  if (!WriteFile(m_handle, text, static_cast<DWORD>(strlen(text)), &written, nullptr)) return 0;
  return static_cast<int>(written);
}
