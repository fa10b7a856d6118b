#pragma once
// Log output. A log call formats one line; the log channel system decides by
// its bracketed channel tag whether it is shown; shown lines go to the
// debugger output (stderr here) and, when one is open, to the log dump file.
// Lines are dropped while output is off: the engine switches it on after the
// configuration load and off as the last step of shutdown.
//
// Formatting, filtering and writing happen under one lock, the log lock, so
// lines from different threads never interleave. Any thread may log.
#include <cstdarg>

// Size of the buffer a line is formatted into; a line needs its text, a
// spare byte and the terminator to fit, so at most 10,238 characters.
const int kLogLineBufferSize = 10240;
const int kLogLineMaxLength = kLogLineBufferSize - 2;

void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintLogInternal(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

void LogOutputOn();
void LogOutputOff();
bool IsLogOutputOn();

// Opens path (an engine path) for writing as the log dump file, replacing
// the one open before. False when it cannot be opened: logging then goes to
// the debugger output alone.
bool OpenLogDumpFile(const char* path);
// Closes the dump file, if any (shutdown and tests).
void CloseLogDumpFile();

// Writes one formatted line as it is (no time stamp, prefix or line end):
// to the debugger output, then under the log lock to the dump file, flushed.
void WriteLogLine(const char* text);

// The log lock. Created at static initialisation and never destroyed, so
// threads that log while the process ends still find it.
void EnterLogLock();
void LeaveLogLock();
