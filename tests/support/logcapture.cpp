/*
 * Collects log lines and warnings in memory by installing itself as the log capture sink for its
 * lifetime. One mutex guards both lists, and readers get copies, so a test can inspect them while
 * other threads still log.
 */
#include "tests/support/logcapture.h"

LogCapture::LogCapture() { m_previous = SetLogCaptureSink(this); }

// Puts back the sink that the constructor replaced, so nested captures must end in reverse order
// of creation.
LogCapture::~LogCapture() { SetLogCaptureSink(m_previous); }

void LogCapture::OnLogLine(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.emplace_back(text);
}

void LogCapture::OnWarning(const char* identifier, const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_warnings.push_back({identifier, text});
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

size_t LogCapture::LineCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines.size();
}

std::vector<LogCapture::Warning> LogCapture::Warnings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_warnings;
}

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string all;
  for (const std::string& line : m_lines) all += line;
  return all;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
  m_warnings.clear();
}
