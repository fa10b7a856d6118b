#pragma once
// Log sites whose lines this build forms and then discards. A test can
// install a capture sink that receives every formed line and warning; with no
// sink installed a site costs one branch and formats nothing.
#include <cstdio>

class LogCaptureSink {
public:
  virtual ~LogCaptureSink() {}
  virtual void OnLogLine(const char* text) = 0;
  virtual void OnWarning(const char* identifier, const char* text) = 0;
};

// Installs the sink (null removes it); returns the previous one.
LogCaptureSink* SetLogCaptureSink(LogCaptureSink* sink);

// The trace for people running the engine (VELMAR_TRACE=1): every formed
// line and warning is also written to out, one write per line, with a line
// end added when the text has none. A line keeps its own channel tag
// ("[StartupTimings] ..."); a warning is written as "[identifier] warning:
// text". Null (the default) switches the trace off. Independent of the sink.
void SetLogTrace(FILE* out);

// Channels whose lines are formed only on request: per-frame detail that
// would drown a trace. Every such channel is off until switched on; a run
// switches on the ones VELMAR_TRACE_CHANNELS lists (names separated by
// commas). Names compare without letter case; at most 16 are on at once.
void SetLogChannelOn(const char* channel, bool on);
bool IsLogChannelOn(const char* channel);
// Switches on every channel of a comma-separated list (null: none).
void SetLogChannelsOn(const char* list);

// Hands a line the log output has written to the sink, as it is.
void CaptureLogLine(const char* text);

// Forms a printf-style log line into a 10,240-byte buffer; a line that does
// not fit is dropped.
void FormLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Forms a warning: an identifier plus a printf-style text.
void FormWarning(const char* identifier, const char* format, ...) __attribute__((format(printf, 2, 3)));
