#include "libs/memory/memoryreportfile.h"

#include <cstring>

#include "platform/win32/file.h"

MemoryReportFile::MemoryReportFile() : m_handle(INVALID_HANDLE_VALUE) {}

MemoryReportFile::~MemoryReportFile() { Close(); }

bool MemoryReportFile::Open(const char* path) {
  Close();
  if (!path) return false;
  if (path[0] == '/') ++path;
  m_handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  return IsOpen();
}

void MemoryReportFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
}

int MemoryReportFile::WriteString(const char* text) {
  if (!IsOpen() || !text) return 0;
  DWORD written = 0;
  if (!WriteFile(m_handle, text, static_cast<DWORD>(strlen(text)), &written, nullptr)) return 0;
  return static_cast<int>(written);
}
