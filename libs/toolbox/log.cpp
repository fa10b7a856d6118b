/*
 * Formats log lines, sends them through the channel filter and writes the ones that pass to stderr
 * and to an optional dump file. LogPrintf forwards to PrintLogInternal, which fills a stack buffer
 * under the log lock and hands it to LogChannelSystem::Filter; for a shown line that calls back
 * into WriteLogLine. Nothing is formatted until LogOutputOn has run. The same lock guards the dump
 * file pointer.
 */
#include "libs/toolbox/log.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/logchannelsystem.h"
#include "libs/toolbox/logsink.h"

namespace {

std::atomic<bool> g_outputOn{false};
// Guarded by the log lock.
FileBuffer* g_dumpFile = nullptr;

CriticalSection& LogLock() {
  // Placed in static storage and never destroyed: a thread may log while
  // static destructors run.
  alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
  static CriticalSection* lock = new (storage) CriticalSection();
  return *lock;
}

// Creates the lock during static initialisation, before any thread can race
// to create it.
struct LogLockCreator {
  LogLockCreator() { LogLock(); }
} g_logLockCreator;

void DeleteFile(FileBuffer* file) {
  if (file == nullptr) return;
  // The object was built by placement new in a tracked block, so its destructor runs by hand and
  // the block goes back through FreeMem, not through delete.
  file->~FileBuffer();
  FreeMem(file);
}

}  // namespace

void EnterLogLock() { LogLock().Enter(); }
void LeaveLogLock() { LogLock().Leave(); }

void LogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintLogInternal(format, args);
  va_end(args);
}

void PrintLogInternal(const char* format, va_list args) {
  if (!g_outputOn.load(std::memory_order_acquire)) return;
  if (format == nullptr) return;
  CriticalSectionLock hold(LogLock());
  char buffer[kLogLineBufferSize];
  const int written = vsnprintf(buffer, kLogLineBufferSize - 1, format, args);
  buffer[kLogLineBufferSize - 1] = '\0';
  // vsnprintf gets 10,239 bytes and stores at most 10,238 characters, so a result of 10,239
  // already means a cut text; such a line is dropped whole.
  if (written < 0 || written > kLogLineMaxLength) {
    FormWarning("PrintLogInternal", "log: buffer overflow");
    return;
  }
  LogChannelSystem* channels = LogChannelSystem::GetInstance();
  if (channels != nullptr) channels->Filter(buffer);
}

void LogOutputOn() { g_outputOn.store(true, std::memory_order_release); }
void LogOutputOff() { g_outputOn.store(false, std::memory_order_release); }
bool IsLogOutputOn() { return g_outputOn.load(std::memory_order_acquire); }

bool OpenLogDumpFile(const char* path) {
  if (path == nullptr) path = "";
  void* block = TrackedNew(sizeof(FileBuffer), kLogMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  FileBuffer* file = block != nullptr ? new (block) FileBuffer(path, kFileWrite) : nullptr;
  if (file != nullptr && !file->IsOpen()) {
    DeleteFile(file);
    file = nullptr;
  }
  if (file == nullptr) {
    FormLogLine("WARNING: Failed to open log dump file %s\n", path);
    return false;
  }
  FileBuffer* previous;
  {
    CriticalSectionLock hold(LogLock());
    previous = g_dumpFile;
    g_dumpFile = file;
  }
  // The swap under the lock took the old file out of reach of writers, so it can be destroyed
  // without holding up other logging threads.
  DeleteFile(previous);
  return true;
}

void CloseLogDumpFile() {
  FileBuffer* previous;
  {
    CriticalSectionLock hold(LogLock());
    previous = g_dumpFile;
    g_dumpFile = nullptr;
  }
  DeleteFile(previous);
}

void WriteLogLine(const char* text) {
  if (text == nullptr) return;
  CaptureLogLine(text);
  fputs(text, stderr);
  // PrintLogInternal already holds this lock when a line arrives through Filter, so the lock must
  // admit its own holder again.
  CriticalSectionLock hold(LogLock());
  if (g_dumpFile != nullptr) {
    g_dumpFile->WriteString(text);
    g_dumpFile->Flush();
  }
}
