/*
 * Forms log lines and warnings for two optional receivers, a capture sink and a trace stream, and
 * keeps a small table of channels switched on by request. FormLogLine and FormWarning load both
 * receivers first and return before formatting when neither is set. CaptureLogLine takes text that
 * is already formatted and passes it to the sink alone. The channel table has its own mutex and is
 * not consulted by the forming functions: a caller asks IsLogChannelOn itself.
 */
#include "libs/toolbox/logsink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {
std::atomic<LogCaptureSink*> g_sink{nullptr};
std::atomic<FILE*> g_trace{nullptr};
const int kLogBufferSize = 10240;

// The channels switched on. The count is read first and without the lock:
// with none on, a check costs one load.
const int kMaxOnChannels = 16;
const size_t kMaxChannelName = 31;
std::mutex g_channelLock;
char g_onChannels[kMaxOnChannels][kMaxChannelName + 1];
std::atomic<int> g_onChannelCount{0};

// Call with g_channelLock held: a removal moves names between slots. The relaxed load is enough
// because the mutex already orders the changes.
int FindOnChannel(const char* channel) {
  for (int i = 0; i < g_onChannelCount.load(std::memory_order_relaxed); ++i) {
    if (strcasecmp(g_onChannels[i], channel) == 0) return i;
  }
  return -1;
}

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
  // The longest accepted text is 10,238 characters, one less than the buffer could hold, which
  // matches kLogLineMaxLength in log.h.
  return written >= 0 && written < kLogBufferSize - 1;
}
}  // namespace

LogCaptureSink* SetLogCaptureSink(LogCaptureSink* sink) { return g_sink.exchange(sink); }

void SetLogChannelOn(const char* channel, bool on) {
  if (!channel || !*channel || std::strlen(channel) > kMaxChannelName) return;
  std::lock_guard<std::mutex> hold(g_channelLock);
  const int found = FindOnChannel(channel);
  const int count = g_onChannelCount.load(std::memory_order_relaxed);
  // A channel that is already on is not added twice, and with 16 on a further one is ignored
  // without notice.
  if (on && found < 0 && count < kMaxOnChannels) {
    std::strcpy(g_onChannels[count], channel);
    g_onChannelCount.store(count + 1, std::memory_order_release);
  } else if (!on && found >= 0) {
    // The last name fills the gap so that the used slots stay contiguous: removing the first of a,
    // b, c leaves c, b. The copy is skipped for the last slot, where source and target would be
    // the same memory.
    if (found != count - 1) std::memcpy(g_onChannels[found], g_onChannels[count - 1], sizeof(g_onChannels[found]));
    g_onChannelCount.store(count - 1, std::memory_order_release);
  }
}

bool IsLogChannelOn(const char* channel) {
  if (g_onChannelCount.load(std::memory_order_acquire) == 0 || !channel) return false;
  std::lock_guard<std::mutex> hold(g_channelLock);
  return FindOnChannel(channel) >= 0;
}

void SetLogChannelsOn(const char* list) {
  for (const char* at = list; at && *at;) {
    const char* end = std::strchr(at, ',');
    const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
    char name[kMaxChannelName + 1];
    // Empty pieces, as in "ai,,net", and names over 31 characters are skipped. Spaces are not
    // trimmed, so "ai, net" switches on " net" with its leading space.
    if (length > 0 && length <= kMaxChannelName) {
      std::memcpy(name, at, length);
      name[length] = 0;
      SetLogChannelOn(name, true);
    }
    at = end ? end + 1 : nullptr;
  }
}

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
    // Prefix, text and any missing line end go out in one call, so warnings from different threads
    // do not mix.
    std::fprintf(trace, "[%s] warning: %s%s", identifier ? identifier : "", buffer, hasLineEnd ? "" : "\n");
  }
  // The sink gets the identifier and the bare text separately, without the prefix or added line
  // end of the trace.
  if (sink) sink->OnWarning(identifier, buffer);
}
