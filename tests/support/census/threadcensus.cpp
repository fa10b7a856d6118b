// The thread census of the sanitizer build's test programs: which GoogleTest
// suites start threads or run while other threads live. scripts/tsan runs
// only those suites under ThreadSanitizer (a suite on one thread finds no
// race). With VELMAR_THREAD_CENSUS=<folder> each test process writes there
// <program>.ran once, and <program>.<pid>.txt with one line per suite that
// started a thread (any pthread_create, std::thread and the libraries' own
// threads included) or found more than the main thread alive at a test's
// start or end (a pool a previous suite left running). A death test's child
// writes its own file, under the suite of the test it runs. Linked into each
// test program of that build only.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The suite running now, and whether it was counted already in this process.
char g_suite[512];
std::atomic<bool> g_suiteCounted{false};
std::atomic<bool> g_inSuite{false};

// The census folder's file for this process's suites, or empty when no
// census was asked for.
void CensusPath(char* path, size_t size, const char* suffix) {
  path[0] = 0;
  const char* folder = std::getenv("VELMAR_THREAD_CENSUS");
  if (!folder || !*folder) return;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return;
  self[length] = 0;
  const char* program = std::strrchr(self, '/');
  program = program ? program + 1 : self;
  if (suffix)
    std::snprintf(path, size, "%s/%s.%s", folder, program, suffix);
  else
    std::snprintf(path, size, "%s/%s.%ld.txt", folder, program, static_cast<long>(getpid()));
}

// Appends one line with plain system calls: it may run inside
// pthread_create, on any thread.
void AppendLine(const char* path, const char* line) {
  if (!path[0]) return;
  const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  char text[600];
  const int length = std::snprintf(text, sizeof(text), "%s\n", line);
  if (length > 0) (void)!write(file, text, static_cast<size_t>(length) < sizeof(text) ? length : sizeof(text) - 1);
  close(file);
}

void CountSuite() {
  if (!g_inSuite) {
    // A death test's child forwards no events to the listeners, so it never
    // saw its suite start: its suite is that of the test it runs.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return;
    std::snprintf(g_suite, sizeof(g_suite), "%s", test->test_suite_name());
    g_inSuite = true;
  }
  if (g_suiteCounted.exchange(true)) return;
  char path[4200];
  CensusPath(path, sizeof(path), nullptr);
  AppendLine(path, g_suite);
}

// Threads of the process alive now, from /proc/self/status.
int LiveThreads() {
  const int file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  char text[8192];
  const ssize_t length = read(file, text, sizeof(text) - 1);
  close(file);
  if (length <= 0) return 1;
  text[length] = 0;
  const char* line = std::strstr(text, "\nThreads:");
  return line ? std::atoi(line + 9) : 1;
}

class ThreadCensus : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    char path[4200];
    CensusPath(path, sizeof(path), "ran");
    if (path[0] && access(path, F_OK) != 0) AppendLine(path, "");
  }
  void OnTestSuiteStart(const ::testing::TestSuite& suite) override {
    std::snprintf(g_suite, sizeof(g_suite), "%s", suite.name());
    g_suiteCounted = false;
    g_inSuite = true;
  }
  void OnTestStart(const ::testing::TestInfo&) override { CountIfOthersLive(); }
  void OnTestEnd(const ::testing::TestInfo&) override { CountIfOthersLive(); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { g_inSuite = false; }

  static void CountIfOthersLive() {
    if (LiveThreads() > 1) CountSuite();
  }
};

const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadCensus);
  return true;
}();

}  // namespace

// Whether the census is linked in (the tests of the census ask).
extern "C" int VelmarThreadCensusLinked() { return 1; }

namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

// Every thread the process starts comes through here (the sanitizer's own
// interceptor comes next).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  static const PthreadCreate next = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  CountSuite();
  return next(thread, attributes, start, argument);
}
