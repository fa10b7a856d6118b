#include "libs/toolbox/logsink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<LogCaptureSink*> g_sink{nullptr};
const int kLogBufferSize = 10240;

// Formats into buffer; false when the text did not fit or could not be formed.
bool FormatInto(char* buffer, const char* format, va_list args) {
  int written = vsnprintf(buffer, kLogBufferSize, format, args);
  return written >= 0 && written < kLogBufferSize - 1;
}
}  // namespace

LogCaptureSink* SetLogCaptureSink(LogCaptureSink* sink) { return g_sink.exchange(sink); }

void CaptureLogLine(const char* text) {
  LogCaptureSink* sink = g_sink.load(std::memory_order_acquire);
  if (sink && text) sink->OnLogLine(text);
}

void FormLogLine(const char* format, ...) {
  LogCaptureSink* sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  bool fits = FormatInto(buffer, format, args);
  va_end(args);
  if (fits) sink->OnLogLine(buffer);
}

void FormWarning(const char* identifier, const char* format, ...) {
  LogCaptureSink* sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  bool fits = FormatInto(buffer, format, args);
  va_end(args);
  if (fits) sink->OnWarning(identifier, buffer);
}
