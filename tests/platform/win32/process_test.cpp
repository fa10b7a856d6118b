/*
 * Runs real programs such as sh, cat and sleep through the Win32-style process and pipe calls and
 * checks what a caller sees: command line splitting, start errors, handle inheritance, exit codes,
 * waits and termination. Start launches a child on given standard handles; RunChild builds on it,
 * reading the output to its end, waiting, and closing the process handle. A test that reads a
 * child's output to the end has to close its own write end first, because the read ends only when
 * no writer is left. Tests that call Start themselves also wait for the child and close its
 * process handle.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/processscan.h"

namespace {

// A pipe whose ends are closed when the test ends (unless closed before).
struct Pipe {
  // The flag applies to both ends, because CreatePipe gives them the same attributes. By default
  // neither end can be inherited.
  explicit Pipe(bool inheritable = false) {
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, inheritable ? TRUE : FALSE};
    EXPECT_TRUE(CreatePipe(&read, &write, &attributes, 0));
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  // Setting the handle to null makes a second close do nothing, so a test can close an end early
  // and the destructor then skips it.
  void CloseRead() {
    if (read != nullptr) CloseHandle(read);
    read = nullptr;
  }
  void CloseWrite() {
    if (write != nullptr) CloseHandle(write);
    write = nullptr;
  }
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// Reads a pipe until every write end is closed.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char block[4096];
  // ReadFile fails once the pipe is empty and no writer is left, which ends the loop. Blocks are
  // appended by byte count, so the text needs no terminator.
  DWORD got = 0;
  while (ReadFile(pipe, block, sizeof(block), &got, nullptr) && got > 0) text.append(block, got);
  return text;
}

// What Start reports: error is 0 for a started child and the last error otherwise. The caller owns
// information.hProcess and has to close it.
struct Child {
  bool started = false;
  DWORD error = 0;
  PROCESS_INFORMATION information = {};
};

// Starts a child whose standard input is stdinRead (may be null) and whose
// standard output and error go to stdoutWrite.
Child Start(const char* program, const char* commandLine, HANDLE stdinRead, HANDLE stdoutWrite,
            BOOL inheritHandles = FALSE, void* environment = nullptr, const char* directory = nullptr,
            DWORD flags = CREATE_NO_WINDOW) {
  // CreateProcessA takes a writable command line, so the constant text is copied together with its
  // terminating zero.
  std::vector<char> line(commandLine, commandLine + strlen(commandLine) + 1);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  // Without this flag the three handles below would not be used.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = stdinRead;
  startup.hStdOutput = stdoutWrite;
  startup.hStdError = stdoutWrite;
  Child child;
  child.started = CreateProcessA(program, line.data(), nullptr, nullptr, inheritHandles, flags, environment,
                                 directory, &startup, &child.information) != FALSE;
  // Read directly after the failed call, before another call can replace it.
  child.error = child.started ? 0 : GetLastError();
  return child;
}

struct Result {
  std::string output;
  // No test expects this value, so a child that never started cannot pass for one that ended with
  // 0.
  DWORD exitCode = 0xDEADu;
};

// Runs a child to its end and collects what it printed and its exit code.
Result RunChild(const char* program, const char* commandLine, void* environment = nullptr,
           const char* directory = nullptr) {
  Result result;
  Pipe out;
  // Inheritance is off, yet the child still writes to out.write: standard handles named in the
  // startup structure reach it either way.
  const Child child = Start(program, commandLine, nullptr, out.write, FALSE, environment, directory);
  EXPECT_TRUE(child.started) << commandLine;
  if (!child.started) return result;
  out.CloseWrite();  // else the pipe never reports its end
  // Reading comes before waiting. A child that filled the pipe would block in its write and never
  // end if the wait came first.
  result.output = ReadAll(out.read);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.information.hProcess, INFINITE));
  EXPECT_TRUE(GetExitCodeProcess(child.information.hProcess, &result.exitCode));
  EXPECT_TRUE(CloseHandle(child.information.hProcess));
  return result;
}

TEST(ProcessTest, ChildRunsWithPipedInputAndReportsItsExitCode) {
  Pipe in;
  Pipe out;
  // The quoted group reaches sh as one argument, the script. Its read blocks until the test writes
  // a line, which keeps the child alive for the checks on a running process.
  const Child child = Start("/bin/sh", "sh -c \"read word; printf '%s!' $word; exit 3\"", in.read, out.write);
  ASSERT_TRUE(child.started) << child.error;
  in.CloseRead();
  out.CloseWrite();
  HANDLE process = child.information.hProcess;
  EXPECT_NE(0u, child.information.dwProcessId);
  EXPECT_EQ(child.information.dwProcessId, GetProcessId(process));

  // The child waits for its input: still running.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(STILL_ACTIVE, code);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));

  DWORD written = 0;
  // The newline completes the child's read. The count of 6 covers "hello" and the newline, not the
  // terminating zero.
  ASSERT_TRUE(WriteFile(in.write, "hello\n", 6, &written, nullptr));
  in.CloseWrite();
  EXPECT_EQ("hello!", ReadAll(out.read));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, INFINITE));
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(3u, code);
  // An ended process stays signalled.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
  EXPECT_TRUE(CloseHandle(process));
  // The handle is gone after CloseHandle, so the same query that worked before must now fail.
  EXPECT_FALSE(GetExitCodeProcess(process, &code));
}

TEST(ProcessTest, CommandLineSplitsAsWin32ProgramsSplitIt) {
  struct Case {
    const char* arguments;
    const char* printed;
  };
  // Arguments and the output expected for them. Quotes may open and close within a word: x"y z"w
  // stays one argument, since the space lies inside the group, and the quotes themselves are
  // dropped.
  const Case cases[] = {
      {"a b", "[a][b]"},
      {"  a \t b  ", "[a][b]"},
      {"\"b c\"", "[b c]"},
      {"x\"y z\"w", "[xy zw]"},
      {"a\\\"b", "[a\"b]"},              // a\"b: escaped quote
      {"a\\\\b", "[a\\\\b]"},            // a\\b: backslashes alone stay
      {"a\\\\\\\"b", "[a\\\"b]"},        // a\\\"b: one backslash and a quote
      {"\"a\\\\\" c", "[a\\][c]"},       // "a\\" c: one backslash, the quote ends the group
      {"\"a\"\"b\"", "[a\"b]"},          // "a""b": doubled quote inside a group
      {"\"\"", "[]"},                    // an empty argument
  };
  for (const Case& test : cases) {
    // printf repeats its format for each further argument, so every argument shows up in its own
    // brackets: a b prints [a][b], which makes the split visible.
    const std::string line = std::string("printf [%s] ") + test.arguments;
    const Result result = RunChild("/usr/bin/printf", line.c_str());
    EXPECT_EQ(test.printed, result.output) << test.arguments;
    EXPECT_EQ(0u, result.exitCode);
  }
}

TEST(ProcessTest, ProgramIsLookedUpOnThePathWithoutApplicationName) {
  // With no application name, the first word of the command line names the program to look up. The
  // remaining words are the format and its two values, hence one-two.
  const Result result = RunChild(nullptr, "printf %s-%s one two");
  EXPECT_EQ("one-two", result.output);
}

TEST(ProcessTest, EnvironmentBlockAndDirectoryReachTheChild) {
  // Each entry ends with a zero and one more zero ends the block. The last written \0 ends
  // OTHER=x, and the literal's own terminator closes the block.
  const char environment[] = "FOO=bar\0OTHER=x\0";
  // The script prints FOO and then its working directory, so a single output, bar:/ and a newline,
  // proves that both parameters arrived.
  const Result result = RunChild("/bin/sh", "sh -c \"printf '%s:' $FOO; pwd\"", const_cast<char*>(environment), "/");
  EXPECT_EQ("bar:/\n", result.output);
}

TEST(ProcessTest, StartFailuresLeaveNoChild) {
  struct Case {
    const char* program;
    const char* commandLine;
    DWORD flags;
    DWORD error;
  };
  // The errors tell two kinds of failure apart: a program that cannot be found, and a request
  // refused as invalid, either because a blank command line names no program or because of the
  // suspended flag.
  const Case cases[] = {
      {"/no/such/program", "program", 0, ERROR_FILE_NOT_FOUND},
      {"", "program", 0, ERROR_FILE_NOT_FOUND},
      {nullptr, "no-such-program-anywhere", 0, ERROR_FILE_NOT_FOUND},
      {nullptr, "   ", 0, ERROR_INVALID_PARAMETER},
      {"/bin/true", "true", 0x4u /* suspended */, ERROR_INVALID_PARAMETER},
  };
  for (const Case& test : cases) {
    std::vector<char> line(test.commandLine, test.commandLine + strlen(test.commandLine) + 1);
    PROCESS_INFORMATION information = {};
    // Cleared for each case, so an error left by the previous one cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(test.program, line.data(), nullptr, nullptr, FALSE, test.flags, nullptr, nullptr,
                                nullptr, &information))
        << test.commandLine;
    EXPECT_EQ(test.error, GetLastError()) << test.commandLine;
    EXPECT_EQ(nullptr, information.hProcess);
  }
}

TEST(ProcessTest, NullStandardInputReadsAsEmpty) {
  // cat copies its input until the end of file. It stops at once with code 0 and no output, so a
  // null input handle acts as an empty file and does not leave the child waiting.
  const Result result = RunChild("/bin/cat", "cat");
  EXPECT_EQ("", result.output);
  EXPECT_EQ(0u, result.exitCode);
}

TEST(ProcessTest, ChildGetsInheritableHandlesOnlyWithInheritance) {
  for (const BOOL inherit : {FALSE, TRUE}) {
    Pipe in;
    Pipe out;
    Pipe other(true);  // inheritable, unrelated to the child's standard handles
    const Child child = Start("/bin/cat", "cat", in.read, out.write, inherit);
    ASSERT_TRUE(child.started);
    // After this, the only write end that can still exist is one the child inherited, so the peek
    // below shows whether it did.
    other.CloseWrite();
    // The child runs (cat waits for input). Without inheritance it holds no
    // write end of the other pipe, which is therefore broken.
    DWORD available = 99;
    SetLastError(0);
    // A peek does not block. It succeeds with 0 bytes while a writer exists and fails once the
    // pipe is empty and has none.
    const BOOL peeked = PeekNamedPipe(other.read, nullptr, 0, nullptr, &available, nullptr);
    if (inherit) {
      EXPECT_TRUE(peeked);
      EXPECT_EQ(0u, available);
    } else {
      EXPECT_FALSE(peeked);
      EXPECT_EQ(ERROR_BROKEN_PIPE, GetLastError());
    }
    // The ends of in are not inheritable, so even the child started with inheritance holds no
    // write end of its own input. This close therefore gives cat its end of file and lets the wait
    // return.
    in.CloseWrite();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.information.hProcess, INFINITE));
    CloseHandle(child.information.hProcess);
  }
}

TEST(ProcessTest, PeekReportsWhatThePipeHoldsAndItsEnd) {
  Pipe pipe;
  // Both counts start at 99, so the zeros checked below must have been written by the call.
  DWORD available = 99;
  DWORD bytesRead = 99;
  ASSERT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, &bytesRead, &available, nullptr));
  EXPECT_EQ(0u, available);
  EXPECT_EQ(0u, bytesRead);

  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe.write, "12345", 5, &written, nullptr));
  pipe.CloseWrite();
  // Data left after the writer closed is still there to read.
  ASSERT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(5u, available);
  char buffer[8];
  // Only the counts can be asked for: a peek that passes a buffer is refused even though 5 bytes
  // are waiting.
  EXPECT_FALSE(PeekNamedPipe(pipe.read, buffer, sizeof(buffer), nullptr, &available, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

  DWORD got = 0;
  // The peeks consumed nothing, so all 5 bytes arrive. Only now, with the pipe empty, does the
  // closed write end show as a broken pipe.
  ASSERT_TRUE(ReadFile(pipe.read, buffer, 5, &got, nullptr));
  EXPECT_EQ(5u, got);
  EXPECT_FALSE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(ERROR_BROKEN_PIPE, GetLastError());
}

TEST(ProcessTest, TerminateSetsTheExitCodeOnceOnly) {
  Pipe out;
  const Child child = Start("/bin/sleep", "sleep 100", nullptr, out.write);
  ASSERT_TRUE(child.started);
  HANDLE process = child.information.hProcess;
  EXPECT_TRUE(TerminateProcess(process, 42));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, INFINITE));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(42u, code);
  // The process has already ended, so the second call fails and the code stays 42 instead of
  // becoming 7.
  EXPECT_FALSE(TerminateProcess(process, 7));
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(42u, code);
  EXPECT_TRUE(CloseHandle(process));
}

// The child's process id names no process (not even a zombie) once a wait
// on its handle has returned: the layer reaps it before signalling.
TEST(ProcessTest, AnEndedChildIsReapedBeforeItsHandleIsSignalled) {
  // One child ends by itself and one is terminated, as both ways must reap. The exec replaces the
  // shell with sleep, so the process id is that of sleep and terminating it leaves no second
  // process behind.
  const struct {
    const char* commandLine;
    bool terminate;
    DWORD exitCode;
  } cases[] = {{"sh -c \"exit 3\"", false, 3u}, {"sh -c \"exec sleep 30\"", true, 1u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    Pipe out;
    const Child child = Start("/bin/sh", c.commandLine, nullptr, out.write);
    ASSERT_TRUE(child.started);
    HANDLE process = child.information.hProcess;
    const pid_t pid = static_cast<pid_t>(child.information.dwProcessId);
    if (c.terminate) {
      EXPECT_TRUE(TerminateProcess(process, 1));
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, INFINITE));
    errno = 0;
    // Signal 0 sends nothing and only checks that the process exists. A zombie would still be
    // found and give 0, so ESRCH shows that the child was reaped.
    EXPECT_EQ(-1, kill(pid, 0));
    EXPECT_EQ(ESRCH, errno) << "the child is still there, unreaped";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(c.exitCode, code);
    EXPECT_TRUE(CloseHandle(process));
  }
}

// Looks for an exact name among the live processes of the group; an empty group gives false.
bool GroupHasProcessNamed(int group, const char* name) {
  for (const ScannedProcess& process : LiveProcessesOfGroup(group)) {
    if (process.name == name) return true;
  }
  return false;
}

TEST(ProcessTest, ChildWithAGroupOfItsOwnIsEndedWithEveryProcessOfTheGroup) {
  Pipe out;
  // The command after sleep keeps the shell from replacing itself with sleep, so the group holds
  // two processes: the shell that leads it and its child.
  const Child child = Start("/bin/sh", "sh -c \"sleep 30; true\"", nullptr, nullptr, FALSE, nullptr, nullptr,
                            CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP);
  ASSERT_TRUE(child.started);
  const int group = static_cast<int>(child.information.dwProcessId);
  EXPECT_EQ(group, ProcessGroupOf(group)) << "the child leads its group";
  // Without this wait the shell could be ended before it had started sleep, and the test would not
  // show that a second process is ended too.
  ASSERT_TRUE(WaitForCondition([group] { return GroupHasProcessNamed(group, "sleep"); }, std::chrono::seconds(10)));
  HANDLE process = child.information.hProcess;
  EXPECT_TRUE(TerminateProcessGroup(process, 9));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, INFINITE));
  // The process handle stands for the shell alone. The sleep may disappear a little later, so the
  // group is polled until it is empty.
  EXPECT_TRUE(WaitForCondition([group] { return LiveProcessesOfGroup(group).empty(); }, std::chrono::seconds(10)))
      << DescribeProcesses(LiveProcessesOfGroup(group));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(9u, code);
  SetLastError(0);
  // A reaped process's id can be given out again, so a signal to the old group could hit unrelated
  // processes. The call fails instead.
  EXPECT_FALSE(TerminateProcessGroup(process, 3)) << "reaped: nothing is sent";
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_TRUE(CloseHandle(process));
}

// A child started without a group of its own shares this process's group:
// ending it must not signal that group.
TEST(ProcessTest, ChildWithoutAGroupOfItsOwnIsEndedAlone) {
  const Child victim = Start("/bin/sleep", "sleep 30", nullptr, nullptr);
  // Shares the group with the victim. A signal sent to the whole group would end it too, which the
  // STILL_ACTIVE check below would reveal.
  const Child bystander = Start("/bin/sleep", "sleep 30", nullptr, nullptr);
  ASSERT_TRUE(victim.started);
  ASSERT_TRUE(bystander.started);
  EXPECT_EQ(static_cast<int>(getpgrp()), ProcessGroupOf(static_cast<int>(victim.information.dwProcessId)));
  EXPECT_TRUE(TerminateProcessGroup(victim.information.hProcess, 5));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(victim.information.hProcess, INFINITE));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(bystander.information.hProcess, &code));
  EXPECT_EQ(STILL_ACTIVE, code) << "the rest of the group was left alone";
  EXPECT_TRUE(TerminateProcess(bystander.information.hProcess, 1));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(bystander.information.hProcess, INFINITE));
  EXPECT_TRUE(GetExitCodeProcess(victim.information.hProcess, &code));
  EXPECT_EQ(5u, code);
  EXPECT_TRUE(CloseHandle(victim.information.hProcess));
  EXPECT_TRUE(CloseHandle(bystander.information.hProcess));
}

TEST(ProcessTest, ChildKilledBySignalReportsTheSignal) {
  // $$ is the shell's own process id, so it ends itself by SIGTERM, number 15. A death by signal
  // is reported as 128 plus the number, here 143.
  const Result result = RunChild("/bin/sh", "sh -c \"kill -TERM $$\"");
  EXPECT_EQ(128u + 15u, result.exitCode);
}

TEST(ProcessTest, ProcessHandleWorksInMultipleWaitsAndDuplicatesAreIndependent) {
  Pipe in;
  Pipe out;
  HANDLE inheritableIn = nullptr;
  // The ends of in are not inheritable; this makes an inheritable copy of the read end for the
  // child. The copy and the original are closed separately below, and the child goes on reading
  // through its own.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), in.read, GetCurrentProcess(), &inheritableIn, 0, TRUE,
                              DUPLICATE_SAME_ACCESS));
  const Child child = Start("/bin/cat", "cat", inheritableIn, out.write, TRUE);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(CloseHandle(inheritableIn));
  in.CloseRead();
  out.CloseWrite();
  // Never set, so a wait for any of the two can only be satisfied by the process, at index 1. That
  // gives WAIT_OBJECT_0 + 1 once cat ends.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {event, child.information.hProcess};
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, both, FALSE, 0));

  // Closing the last write end of the child's input ends it.
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(in.write, "x", 1, &written, nullptr));
  in.CloseWrite();
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, INFINITE));
  // The byte stays in the pipe after its writer has ended, so reading after the wait loses
  // nothing.
  EXPECT_EQ("x", ReadAll(out.read));
  CloseHandle(event);
  CloseHandle(child.information.hProcess);
}

}  // namespace
