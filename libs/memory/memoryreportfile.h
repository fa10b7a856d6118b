#pragma once
#include "libs/memory/memorymanager.h"
#include "platform/win32/win32types.h"

// The out-of-memory report file. Paths beginning with '/' are taken relative
// to the current directory until the file layer resolves them against its
// roots. Writes go straight to the file, without a buffer, so the report can
// be written while memory is exhausted.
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
