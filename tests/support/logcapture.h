#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "libs/toolbox/logsink.h"

// Records every formed log line and warning while it is alive.
class LogCapture : public LogCaptureSink {
public:
  struct Warning {
    std::string identifier;
    std::string text;
  };

  LogCapture();
  ~LogCapture() override;

  void OnLogLine(const char* text) override;
  void OnWarning(const char* identifier, const char* text) override;

  std::vector<std::string> Lines() const;
  size_t LineCount() const;
  std::vector<Warning> Warnings() const;
  // All lines joined in order.
  std::string Text() const;
  void Clear();

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::vector<Warning> m_warnings;
  LogCaptureSink* m_previous;
};
