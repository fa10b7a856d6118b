#pragma once
#include "libs/memory/memorymanager.h"
#include "platform/win32/win32types.h"

// The out-of-memory report file. Engine paths are resolved through the file
// system's roots and mappings (the current directory while no project
// directory is set), and the file-layer lock is held from open to close.
// Writes go straight to the file, without a buffer or heap allocation, so the
// report can be written while memory is exhausted.
class MemoryReportFile : public ReportWriter {
public:
  MemoryReportFile();
  ~MemoryReportFile() override;

  // Creates or truncates the file; false when it cannot be opened.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  int WriteString(const char* text) override;

private:
  HANDLE m_handle;
};
