#include "libs/adapter/win32/externaltool.h"

#include <stdarg.h>
#include <stdio.h>

#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/childprocessregistry.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/file.h"
#include "platform/win32/process.h"

namespace {

// Where tools are looked for after the engine directory, in this order.
const char* const kToolFolders[] = {
    "c:/develop/tools/cltools/utilities", "c:/develop/tools/cltools/pc",  "c:/develop/tools/cltools/x360",
    "c:/develop/tools/cltools/psp",       "c:/develop/tools/cltools/ps2", "c:/develop/tools/cltools/ps3",
    "c:/develop/tools/cltools/xbox",
};

// The interpreter of ".pl" tools; the host's own when that one is missing.
const char kPerlProgram[] = "c:/perl/bin/perl.exe";
const char kHostPerlProgram[] = "/usr/bin/perl";

// Logs a failure: the failure text, then the system's text for the last
// error.
void LogFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFailure(const char* format, ...) {
  const DWORD error = GetLastError();
  char systemText[512];
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, systemText,
                     sizeof(systemText), nullptr) == 0) {
    systemText[0] = 0;
  }
  char text[16384];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  FormLogLine("%s", text);
  FormLogLine("%s", systemText);
}

// A host path that names a file (not a directory).
bool HostFileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EndsWith(const Str& text, const char* suffix) {
  const int32_t length = static_cast<int32_t>(strlen(suffix));
  return text.Length() >= length && strcmp(text.CStr() + text.Length() - length, suffix) == 0;
}

// The text as one command-line argument: quoted when it holds blanks.
Str AsArgument(const Str& text) {
  if (text.FindChar(' ') == Str::npos && text.FindChar('\t') == Str::npos) return text;
  Str quoted("\"");
  quoted += text;
  quoted += "\"";
  return quoted;
}

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr) CloseHandle(*handle);
  *handle = nullptr;
}

}  // namespace

bool ExternalTool::ResolveCommand(const char* toolName, const char* arguments, Str* program, Str* commandLine) {
  *program = "";
  *commandLine = "";
  if (toolName == nullptr || toolName[0] == 0) return false;
  if (arguments == nullptr) arguments = "";

  Str resolved;
  if (toolName[0] != 0 && toolName[1] == ':' && toolName[2] == '/') {
    if (FileExists(toolName)) resolved = toolName;
  } else if (toolName[0] == '/') {
    // A host path of this platform: the engine's paths begin with '/' too,
    // so this one is tested on the disk directly.
    if (HostFileExists(toolName)) resolved = toolName;
  } else {
    const Str engineDirectory = GetEngineDirectory();
    if (!engineDirectory.IsEmpty()) {
      Str candidate(engineDirectory, "/");
      candidate += toolName;
      if (FileExists(candidate.CStr())) resolved = candidate;
    }
    for (const char* folder : kToolFolders) {
      if (!resolved.IsEmpty()) break;
      Str candidate(folder);
      candidate += "/";
      candidate += toolName;
      if (FileExists(candidate.CStr())) resolved = candidate;
    }
  }
  if (resolved.IsEmpty()) return false;

  if (EndsWith(resolved, ".pl")) {
    *program = FileExists(kPerlProgram) ? kPerlProgram : kHostPerlProgram;
    *commandLine = "perl";
    *commandLine += " ";
    *commandLine += AsArgument(resolved);
  } else {
    *program = resolved;
    *commandLine = toolName;
  }
  *commandLine += " ";
  *commandLine += arguments;
  return true;
}

ExternalTool::ExternalTool(const char* toolName, const char* arguments)
    : m_stdinWrite(nullptr), m_stdoutRead(nullptr), m_processId(0), m_process(nullptr) {
  Start(toolName, arguments);
}

ExternalTool::~ExternalTool() {
  if (m_process != nullptr) Finish(false);
  ClosePipes();
}

void ExternalTool::Start(const char* toolName, const char* arguments) {
  // Our ends are not inherited; the child's ends are handed over as
  // inheritable copies below.
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE stdinRead = nullptr;
  HANDLE stdoutWrite = nullptr;
  if (!CreatePipe(&stdinRead, &m_stdinWrite, &attributes, 0)) {
    LogFailure("Could not create stdin pipe");
    m_stdinWrite = nullptr;
    return;
  }
  if (!CreatePipe(&m_stdoutRead, &stdoutWrite, &attributes, 0)) {
    LogFailure("Could not create stdout pipe");
    m_stdoutRead = nullptr;
    CloseHandle(stdinRead);
    ClosePipes();
    return;
  }

  Str program;
  Str commandLine;
  ResolveCommand(toolName, arguments, &program, &commandLine);
  if (commandLine.IsEmpty()) {
    // Not found: the command line names the tool as given.
    commandLine = toolName != nullptr ? toolName : "";
    commandLine += " ";
    commandLine += arguments != nullptr ? arguments : "";
  }

  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  HANDLE childError = nullptr;
  HANDLE self = GetCurrentProcess();
  bool duplicated = DuplicateHandle(self, stdinRead, self, &childInput, 0, TRUE, DUPLICATE_SAME_ACCESS) &&
                    DuplicateHandle(self, stdoutWrite, self, &childOutput, 0, TRUE, DUPLICATE_SAME_ACCESS) &&
                    DuplicateHandle(self, stdoutWrite, self, &childError, 0, TRUE, DUPLICATE_SAME_ACCESS);

  BOOL created = FALSE;
  PROCESS_INFORMATION information = {};
  if (duplicated) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    // A group of its own: ending the tool ends whatever it started, not
    // only the direct child (a shell leaves its own children behind).
    created = CreateProcessA(program.CStr(), &commandLine[0], nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &information);
  }
  if (created) {
    m_processId = information.dwProcessId;
    m_process = information.hProcess;
    if (information.hThread != nullptr) CloseHandle(information.hThread);
    // Listed until Finish, so that the engine's shutdown ends it; started
    // while the program shuts down, it is ended at once.
    ChildProcessRegistry::Add(m_process);
  } else {
    LogFailure("Could not execute '%s'\n", commandLine.CStr());
  }
  CloseIfOpen(&childInput);
  CloseIfOpen(&childOutput);
  CloseIfOpen(&childError);
  // Only the child holds its ends now, so it sees our closing of the input
  // and we see the end of its output.
  CloseHandle(stdinRead);
  CloseHandle(stdoutWrite);
  if (!created) ClosePipes();
}

void ExternalTool::ClosePipes() {
  CloseIfOpen(&m_stdinWrite);
  CloseIfOpen(&m_stdoutRead);
}

void ExternalTool::DrainOutput(bool keepLines) {
  char block[kReadBlockSize];
  OutputLine pending;
  DWORD got = 0;
  while (ReadFile(m_stdoutRead, block, sizeof(block), &got, nullptr) && got > 0) {
    if (!keepLines) continue;
    DWORD start = 0;
    for (DWORD i = 0; i < got; ++i) {
      if (block[i] != '\n') continue;
      pending += OutputLine(block + start, static_cast<int32_t>(i - start));
      if (!pending.IsEmpty() && pending[pending.Length() - 1] == '\r') pending.Erase(pending.Length() - 1, 1);
      FormLogLine("%s\n", pending.CStr());
      m_outputLines.PushBack(pending);
      pending = "";
      start = i + 1;
    }
    pending += OutputLine(block + start, static_cast<int32_t>(got - start));
  }
  if (keepLines && !pending.IsEmpty()) {
    if (pending[pending.Length() - 1] == '\r') pending.Erase(pending.Length() - 1, 1);
    FormLogLine("%s\n", pending.CStr());
    m_outputLines.PushBack(pending);
  }
}

int32_t ExternalTool::Finish(bool readOutput) {
  m_outputLines.Clear();
  // The child sees the end of its input.
  CloseIfOpen(&m_stdinWrite);
  if (m_process == nullptr) {
    ClosePipes();
    return kNotStarted;
  }
  // Read to the end even when the output is not wanted: a child blocked on
  // a full pipe would never end.
  if (m_stdoutRead != nullptr) DrainOutput(readOutput);
  CloseIfOpen(&m_stdoutRead);

  int32_t result = kNotStarted;
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(m_process, &exitCode)) {
    LogFailure("Could not get exit code");
  } else if (exitCode != STILL_ACTIVE) {
    result = static_cast<int32_t>(exitCode);
  } else if (WaitForSingleObject(m_process, INFINITE) != WAIT_OBJECT_0 ||
             !GetExitCodeProcess(m_process, &exitCode)) {
    LogFailure("Could not get exit code (after waiting)");
  } else {
    // The child has ended: whatever it reports now is its exit code, even
    // one that equals STILL_ACTIVE.
    result = static_cast<int32_t>(exitCode);
  }
  // Off the list before the handle is closed, so the shutdown never uses a
  // closed handle.
  ChildProcessRegistry::Remove(m_process);
  CloseHandle(m_process);
  m_process = nullptr;
  return result;
}
