// The start-up failure boxes: their texts by language and the exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "libs/multithreading/childprocessregistry.h"
#include "main/fatalbox.h"
#include "platform/win32/process.h"

namespace {

// Checks that a fatal start-up error prints its text in the right language, ends the process with
// code 1 and takes listed child processes with it. ShowFatalStartupBox does not return, so each
// call runs in a death test's child, and the patterns are matched against that child's stderr.
// Language 5 shows the fallback to the English text.
TEST(FatalBoxDeathTest, BoxTextThenExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    FatalStartupError error;
    int language;
    const char* pattern;
  } cases[] = {
      {FATAL_PHYSX_VERSION, 0,
       "PhysX problem: VelmarMulti needs PhysX driver version 2\\.8\\.1 installed\\.\n\nPlease get the latest "
       "PhysX drivers from NVidia's homepage\\."},
      {FATAL_DIRECT3D, 0, "Direct3D problem: Failed to initialize Direct3D\\.\n\nPlease check your DirectX"},
      {FATAL_ATI2N_MISSING, 0,
       "Direct3D problem: VelmarMulti requires ATI2N texture compression format\\.\n\nThis is not supported"},
      {FATAL_XAUDIO2, 0, "XAudio2 problem: Audio could not be initialized\\.\n\nPlease check that you have"},
      {FATAL_PHYSX_VERSION, 3, "PhysX-Problem: VelmarMulti .*Version 2\\.8\\.1\\."},
      {FATAL_DIRECT3D, 2, "Problema di Direct3D: Impossibile inizializzare Direct3D\\."},
      {FATAL_XAUDIO2, 4, "Problema de XAudio2: El audio no pudo inicializarse\\."},
      {FATAL_ATI2N_MISSING, 1, "Direct3D: VelmarMulti .*ATI2N\\.\n\nIl n'est pas"},
      {FATAL_XAUDIO2, 5, "XAudio2 problem: Audio could not"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(ShowFatalStartupBox(c.error, c.language), ::testing::ExitedWithCode(1), c.pattern)
        << c.error << " " << c.language;
  }
}

TEST(FatalBoxDeathTest, LanguageComesFromTheSystemLocale) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The locale is set inside the death test's child, so the parent's environment stays as it was.
  // The French pattern starts at "chec" and leaves the accented letter before it to ".*".
  struct Case {
    const char* locale;
    const char* pattern;
  } cases[] = {{"fr_FR.UTF-8", "XAudio2: .*chec d'initialisation audio"},
               {"de_DE.UTF-8", "XAudio2-Problem: Audio konnte nicht"},
               {"C", "XAudio2 problem: Audio could not"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LC_ALL", c.locale, 1);
          ShowFatalStartupBox(FATAL_XAUDIO2);
        },
        ::testing::ExitedWithCode(1), c.pattern)
        << c.locale;
  }
}

// What the process's last moments see of a child listed before the box.
HANDLE g_listedChild = nullptr;
// Global, because an exit handler takes no arguments.
pid_t g_listedChildId = 0;

void ReportListedChild() {
  DWORD code = 0;
  GetExitCodeProcess(g_listedChild, &code);
  errno = 0;
  // Signal 0 sends nothing and only asks whether the id exists. A child that has ended but was not
  // waited for still has its id, so ESRCH proves it was reaped.
  const bool reaped = kill(g_listedChildId, 0) == -1 && errno == ESRCH;
  std::fprintf(stderr, "child ended %d, code %u, reaped %d\n",
               WaitForSingleObject(g_listedChild, 0) == WAIT_OBJECT_0 ? 1 : 0, static_cast<unsigned>(code),
               reaped ? 1 : 0);
}

void FatalBoxWithAListedChild() {
  // A writable array, as CreateProcessA takes a non-const command line. "exec" turns the shell
  // into sleep, so the listed process is the sleeper itself.
  char commandLine[] = "sh -c \"exec sleep 30\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION information = {};
  if (!CreateProcessA("/bin/sh", commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information)) {
    // Code 2 keeps a failed launch apart from the expected code 1.
    std::exit(2);
  }
  g_listedChild = information.hProcess;
  g_listedChildId = static_cast<pid_t>(information.dwProcessId);
  ChildProcessRegistry::Add(g_listedChild);
  // Registered before the box, whose exit then runs the report.
  std::atexit(ReportListedChild);
  ShowFatalStartupBox(FATAL_DIRECT3D, 0);
}

TEST(FatalBoxDeathTest, ListedChildProcessesEndWithTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FatalBoxWithAListedChild(), ::testing::ExitedWithCode(1), "child ended 1, code 1, reaped 1\n");
}

}  // namespace
