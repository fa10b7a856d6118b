#include "libs/toolbox/logsink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<LogCaptureSink*> g_sink{nullptr};
std::atomic<FILE*> g_trace{nullptr};
const int kLogBufferSize = 10240;

// Writes text with a line end, in one call so that lines of different
// threads do not interleave.
void TraceText(FILE* out, const char* text) {
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') {
    std::fputs(text, out);
  } else {
    std::fprintf(out, "%s\n", text);
  }
}

// Formats into buffer; false when the text did not fit or could not be formed.
bool FormatInto(char* buffer, const char* format, va_list args) {
  int written = vsnprintf(buffer, kLogBufferSize, format, args);
  return written >= 0 && written < kLogBufferSize - 1;
}
}  // namespace

LogCaptureSink* SetLogCaptureSink(LogCaptureSink* sink) { return g_sink.exchange(sink); }

void SetLogTrace(FILE* out) { g_trace.store(out, std::memory_order_release); }

void CaptureLogLine(const char* text) {
  LogCaptureSink* sink = g_sink.load(std::memory_order_acquire);
  if (sink && text) sink->OnLogLine(text);
}

void FormLogLine(const char* format, ...) {
  LogCaptureSink* sink = g_sink.load(std::memory_order_acquire);
  FILE* trace = g_trace.load(std::memory_order_acquire);
  if (!sink && !trace) return;
  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  bool fits = FormatInto(buffer, format, args);
  va_end(args);
  if (!fits) return;
  if (trace) TraceText(trace, buffer);
  if (sink) sink->OnLogLine(buffer);
}

void FormWarning(const char* identifier, const char* format, ...) {
  LogCaptureSink* sink = g_sink.load(std::memory_order_acquire);
  FILE* trace = g_trace.load(std::memory_order_acquire);
  if (!sink && !trace) return;
  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  bool fits = FormatInto(buffer, format, args);
  va_end(args);
  if (!fits) return;
  if (trace) {
    const size_t length = std::strlen(buffer);
    const bool hasLineEnd = length > 0 && buffer[length - 1] == '\n';
    std::fprintf(trace, "[%s] warning: %s%s", identifier ? identifier : "", buffer, hasLineEnd ? "" : "\n");
  }
  if (sink) sink->OnWarning(identifier, buffer);
}
