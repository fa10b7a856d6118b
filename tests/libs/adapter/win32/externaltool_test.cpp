#include "libs/adapter/win32/externaltool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/childprocessregistry.h"
#include "tests/support/logcapture.h"
#include "tests/support/processscan.h"
#include "tests/support/tempdir.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines) {
    if (each == line) return true;
  }
  return false;
}

TEST(ExternalToolTest, CollectsCrLfLinesAndTheExitCode) {
  LogCapture log;
  ExternalTool tool("/bin/sh", "-c \"printf 'a\\r\\nb\\r\\n'; exit 3\"");
  ASSERT_TRUE(tool.IsRunning());
  EXPECT_EQ(3, tool.Finish(true));
  EXPECT_FALSE(tool.IsRunning());
  ASSERT_EQ(2, tool.GetOutputLines().Count());
  EXPECT_STREQ("a", tool.GetOutputLines()[0].CStr());
  EXPECT_STREQ("b", tool.GetOutputLines()[1].CStr());
  EXPECT_TRUE(Contains(log.Lines(), "a\n"));
  EXPECT_TRUE(Contains(log.Lines(), "b\n"));
  // A second Finish has no child any more.
  EXPECT_EQ(ExternalTool::kNotStarted, tool.Finish(true));
}

TEST(ExternalToolTest, ChildReadsItsInputToTheEndAndErrorsJoinTheOutput) {
  // cat ends only once Finish closes its input; its error output shares the
  // pipe. A last line without line end still counts.
  ExternalTool tool("/bin/sh", "-c \"cat; printf 'oops\\r\\nlast' >&2\"");
  ASSERT_TRUE(tool.IsRunning());
  EXPECT_EQ(0, tool.Finish(true));
  ASSERT_EQ(2, tool.GetOutputLines().Count());
  EXPECT_STREQ("oops", tool.GetOutputLines()[0].CStr());
  EXPECT_STREQ("last", tool.GetOutputLines()[1].CStr());
}

TEST(ExternalToolTest, OutputLargerThanThePipeNeverBlocksTheChild) {
  // 30000 lines of 5 bytes: many times what a pipe holds, and lines that
  // straddle the reader's 16 KiB blocks.
  const char* const arguments = "-c \"yes line | head -n 30000; exit 5\"";
  {
    ExternalTool tool("/bin/sh", arguments);
    EXPECT_EQ(5, tool.Finish(false));
    EXPECT_EQ(0, tool.GetOutputLines().Count());
  }
  {
    ExternalTool tool("/bin/sh", arguments);
    EXPECT_EQ(5, tool.Finish(true));
    ASSERT_EQ(30000, tool.GetOutputLines().Count());
    int wrong = 0;
    for (const ExternalTool::OutputLine& line : tool.GetOutputLines()) wrong += strcmp(line.CStr(), "line") != 0 ? 1 : 0;
    EXPECT_EQ(0, wrong);
  }
  {
    // Destroyed without Finish: the destructor finishes it.
    ExternalTool tool("/bin/sh", arguments);
    EXPECT_TRUE(tool.IsRunning());
  }
}

TEST(ExternalToolTest, ChildIsListedWhileItRunsAndRemovedWhenFinished) {
  ASSERT_EQ(0, ChildProcessRegistry::GetCount());
  {
    ExternalTool tool("/bin/sh", "-c cat");
    ASSERT_TRUE(tool.IsRunning());
    EXPECT_EQ(1, ChildProcessRegistry::GetCount());
    EXPECT_EQ(0, tool.Finish(false));
    EXPECT_EQ(0, ChildProcessRegistry::GetCount());
  }
  {
    // The destructor's Finish removes it too.
    ExternalTool tool("/bin/sh", "-c cat");
    EXPECT_EQ(1, ChildProcessRegistry::GetCount());
  }
  EXPECT_EQ(0, ChildProcessRegistry::GetCount());
  ExternalTool missing("no-such-tool.exe", "");
  EXPECT_EQ(0, ChildProcessRegistry::GetCount());
}

// Ends the simulated shutdown with the test.
class ShutdownTest : public ::testing::Test {
protected:
  void TearDown() override { SetProgramShuttingDown(false); }
};

TEST_F(ShutdownTest, ShutdownEndsARunningTool) {
  ExternalTool tool("/bin/sh", "-c \"exec sleep 30\"");
  ASSERT_TRUE(tool.IsRunning());
  SetProgramShuttingDown(true);
  ChildProcessRegistry::TerminateAll();
  EXPECT_EQ(0, ChildProcessRegistry::GetCount());
  // Ended already: the output pipe is at its end and the exit code is there.
  EXPECT_EQ(1, tool.Finish(true));
  EXPECT_FALSE(tool.IsRunning());
}

// A tool run through a shell: the shell's own child (no exec) is ended with
// it, not left running once the shell is gone.
TEST_F(ShutdownTest, ShutdownEndsEveryProcessTheToolStarted) {
  ExternalTool tool("/bin/sh", "-c \"sleep 30; true\"");
  ASSERT_TRUE(tool.IsRunning());
  const int shell = static_cast<int>(tool.GetProcessId());
  int sleeper = -1;
  ASSERT_TRUE(WaitForCondition(
      [shell, &sleeper] {
        for (const ScannedProcess& process : LiveChildrenOf(shell)) {
          if (process.name == "sleep") sleeper = process.pid;
        }
        return sleeper > 0;
      },
      std::chrono::seconds(10)))
      << "the shell starts its sleep";
  EXPECT_EQ(shell, ProcessGroupOf(shell)) << "the tool leads a group of its own";
  EXPECT_EQ(shell, ProcessGroupOf(sleeper)) << "which the shell's child joins";
  EXPECT_NE(shell, static_cast<int>(getpgrp()));

  SetProgramShuttingDown(true);
  ChildProcessRegistry::TerminateAll();
  EXPECT_TRUE(WaitForCondition([sleeper] { return !IsProcessLive(sleeper); }, std::chrono::seconds(10)))
      << "the shell's child survived it";
  EXPECT_TRUE(WaitForCondition([shell] { return LiveProcessesOfGroup(shell).empty(); }, std::chrono::seconds(10)))
      << "still running: " << DescribeProcesses(LiveProcessesOfGroup(shell));
  // Nothing holds the output pipe open any more: Finish does not wait for
  // the sleep.
  EXPECT_EQ(1, tool.Finish(true));
}

TEST_F(ShutdownTest, ToolStartedDuringShutdownEndsAtOnce) {
  SetProgramShuttingDown(true);
  ExternalTool tool("/bin/sh", "-c \"exec sleep 30\"");
  ASSERT_TRUE(tool.IsRunning());
  EXPECT_EQ(0, ChildProcessRegistry::GetCount());
  EXPECT_EQ(1, tool.Finish(true));
}

TEST(ExternalToolTest, MissingToolLeavesNoChildAndNoSuccess) {
  LogCapture log;
  ExternalTool tool("no-such-tool.exe", "-x");
  EXPECT_FALSE(tool.IsRunning());
  EXPECT_EQ(ExternalTool::kNotStarted, tool.Finish(true));
  EXPECT_EQ(0, tool.GetOutputLines().Count());
  EXPECT_TRUE(Contains(log.Lines(), "Could not execute 'no-such-tool.exe -x'\n"));
}

// A temporary directory (the current one) in which tool files are laid out
// under the relative names that the drive-letter folders have here.
class ToolLookupTest : public ::testing::Test {
protected:
  ~ToolLookupTest() override { ResetFileSystem(); }

  void Put(const std::string& path, const std::string& text = "#!/bin/sh\n") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
  }

  ScopedTempDir m_dir;
};

TEST_F(ToolLookupTest, ResolvesNamesInSearchOrder) {
  const std::string engine = m_dir.Path() + "/engine dir";
  std::filesystem::create_directories(engine);
  InitDirectoryRoots(m_dir.Path().c_str(), engine.c_str(), nullptr, nullptr);
  Put("c:/x/tool.exe");
  Put("c:/develop/tools/cltools/utilities/c:/y/tool.exe");
  Put("c:/develop/tools/cltools/pc/both.exe");
  Put("c:/develop/tools/cltools/ps3/both.exe");
  Put("c:/develop/tools/cltools/xbox/last.exe");
  Put("c:/develop/tools/cltools/utilities/run.pl");
  Put("c:/develop/tools/cltools/pc/run.pl");
  Put(engine + "/mine.exe");
  Put("c:/develop/tools/cltools/utilities/mine.exe");
  Put(engine + "/script.pl");

  const std::string perl = std::filesystem::exists("c:/perl/bin/perl.exe") ? "c:/perl/bin/perl.exe" : "/usr/bin/perl";
  struct Case {
    const char* name;
    std::string program;
    std::string commandLine;
  };
  const Case cases[] = {
      {"c:/x/tool.exe", "c:/x/tool.exe", "c:/x/tool.exe -a"},
      // An absolute name is not searched in the folders.
      {"c:/y/tool.exe", "", ""},
      {"both.exe", "c:/develop/tools/cltools/pc/both.exe", "both.exe -a"},
      {"last.exe", "c:/develop/tools/cltools/xbox/last.exe", "last.exe -a"},
      {"mine.exe", engine + "/mine.exe", "mine.exe -a"},
      {"run.pl", perl, "perl c:/develop/tools/cltools/utilities/run.pl -a"},
      // A path with blanks stays one argument of perl.
      {"script.pl", perl, "perl \"" + engine + "/script.pl\" -a"},
      {"/bin/sh", "/bin/sh", "/bin/sh -a"},
      {"/no/such/tool", "", ""},
      {"missing.exe", "", ""},
  };
  for (const Case& test : cases) {
    Str program("junk");
    Str commandLine("junk");
    EXPECT_EQ(!test.program.empty(), ExternalTool::ResolveCommand(test.name, "-a", &program, &commandLine))
        << test.name;
    EXPECT_EQ(test.program, program.CStr()) << test.name;
    EXPECT_EQ(test.commandLine, commandLine.CStr()) << test.name;
  }
}

TEST_F(ToolLookupTest, ScriptToolRunsThroughThePerlInterpreterWithItsPath) {
  // The interpreter stands in for Perl: it prints its arguments.
  Put("c:/perl/bin/perl.exe", "#!/bin/sh\nprintf '[%s]' \"$@\"\nexit 4\n");
  Put("c:/develop/tools/cltools/utilities/run.pl");
  ExternalTool tool("run.pl", "one \"two words\"");
  ASSERT_TRUE(tool.IsRunning());
  EXPECT_EQ(4, tool.Finish(true));
  ASSERT_EQ(1, tool.GetOutputLines().Count());
  EXPECT_STREQ("[c:/develop/tools/cltools/utilities/run.pl][one][two words]", tool.GetOutputLines()[0].CStr());
}

}  // namespace
