// The thread census of the sanitizer build (tests/support/census) tells the
// ThreadSanitizer stage which suites start threads; a suite it misses is not
// checked for races there.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempdir.h"

extern "C" int VelmarThreadCensusLinked() __attribute__((weak));

namespace {

// The program's file name, as the census names its files.
std::string ProgramName() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return "";
  self[length] = 0;
  const std::string path(self);
  return path.substr(path.rfind('/') + 1);
}

void StartAThreadAndExit() {
  std::thread([] {}).join();
  std::_Exit(0);
}

// The engine runs of the sample tests start their threads in a death test's
// child, which forwards no events to the listeners.
TEST(ThreadCensusDeathTest, AThreadStartedInADeathTestsChildCountsForItsSuite) {
  if (!VelmarThreadCensusLinked) GTEST_SKIP() << "the thread census is linked into the sanitizer build only";
  // The child runs this body again up to its statement: it takes the
  // parent's folder, which it finds in a variable of its own.
  const char* kFolderVariable = "VELMAR_CENSUS_TEST_FOLDER";
  const char* inherited = std::getenv(kFolderVariable);
  std::unique_ptr<ScopedTempDir> dir;
  if (!inherited) {
    dir = std::make_unique<ScopedTempDir>();
    setenv(kFolderVariable, dir->Path().c_str(), 1);
  }
  const char* kept = std::getenv("VELMAR_THREAD_CENSUS");
  const std::string previous = kept ? kept : "";
  setenv("VELMAR_THREAD_CENSUS", inherited ? inherited : dir->Path().c_str(), 1);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartAThreadAndExit(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  unsetenv(kFolderVariable);
  if (kept)
    setenv("VELMAR_THREAD_CENSUS", previous.c_str(), 1);
  else
    unsetenv("VELMAR_THREAD_CENSUS");
  ASSERT_TRUE(dir);

  // The parent may count the suite too (threads of earlier suites alive):
  // the child's file is the other one.
  const std::string program = ProgramName();
  const std::string parent = program + "." + std::to_string(getpid()) + ".txt";
  std::vector<std::string> children;
  if (DIR* folder = opendir(dir->Path().c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.rfind(program + ".", 0) == 0 && name != parent && name != program + ".ran") children.push_back(name);
    }
    closedir(folder);
  }
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(dir->ReadFile(children[0]), "ThreadCensusDeathTest\n");
}

}  // namespace
