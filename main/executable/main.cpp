// Process entry of VelmarMulti: the log trace switch, clocks, keyboard hook
// and accessibility settings, the main thread, the resource profiler, then
// the engine entry with the arguments joined into one command-line text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"
#include "libs/toolbox/windowsresourceprofiler.h"
#include "main/velmarengine.h"
#include "platform/win32/window.h"

namespace {

// Joins the arguments so that the engine's parser splits them back into the
// same words: spaces, quotes and backslashes are escaped with a backslash.
std::string JoinArguments(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    if (argv[i][0] == 0) {
      text += "\"\"";
      continue;
    }
    for (const char* c = argv[i]; *c; ++c) {
      if (*c == ' ' || *c == '"' || *c == '\'' || *c == '\\') text += '\\';
      text += *c;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // VELMAR_TRACE=1 shows the lines this build forms and otherwise discards.
  const char* trace = std::getenv("VELMAR_TRACE");
  if (trace && std::strcmp(trace, "1") == 0) SetLogTrace(stderr);
  // VELMAR_TRACE_CHANNELS=PhysicsSteps,... also forms the lines of those
  // channels, which are off by default.
  SetLogChannelsOn(std::getenv("VELMAR_TRACE_CHANNELS"));
  InitTimer();
  SetProcessStartTime(GetPerformanceCounter());
  InstallKeyboardHook();
  SaveAccessibilitySettings();
  RegisterMainThread();
  SetDirectoryNames();
  InstallQuitSignalHandlers();
  if (WindowsResourceProfiler* profiler = WindowsResourceProfiler::GetInstance()) profiler->RecordStartCounts();

  const std::string commandLine = JoinArguments(argc, argv);
  const int exitCode = EngineMain(commandLine.c_str());

  RestoreAccessibilitySettings();
  RemoveKeyboardHook();
  return exitCode;
}
