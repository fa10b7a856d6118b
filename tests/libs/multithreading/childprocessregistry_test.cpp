#include "libs/multithreading/childprocessregistry.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win32/process.h"

namespace {

// A real child, /bin/sh -c "exec sleep 30" unless told otherwise (exec, so
// that ending the shell ends the sleep), whose handle is
// closed when the test ends.
class Child {
public:
  explicit Child(const char* commandLine = "sh -c \"exec sleep 30\"") {
    std::vector<char> line(commandLine, commandLine + strlen(commandLine) + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION information = {};
    if (CreateProcessA("/bin/sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &information)) {
      m_process = information.hProcess;
      m_pid = static_cast<pid_t>(information.dwProcessId);
    }
  }
  ~Child() {
    // A child a failed test left running is ended here; the handle is off
    // the list before it is closed.
    ChildProcessRegistry::Remove(m_process);
    if (m_process != nullptr) {
      TerminateProcess(m_process, 9);
      WaitForSingleObject(m_process, INFINITE);
      CloseHandle(m_process);
    }
  }
  HANDLE Handle() const { return m_process; }
  // True when the process is gone and reaped (its id names no process).
  bool Reaped() const {
    errno = 0;
    return kill(m_pid, 0) == -1 && errno == ESRCH;
  }
  DWORD ExitCode() const {
    DWORD code = 0xDEADu;
    GetExitCodeProcess(m_process, &code);
    return code;
  }

private:
  HANDLE m_process = nullptr;
  pid_t m_pid = 0;
};

// Sets the shutdown flag for one test and clears it again, so no other test
// sees it.
class ShuttingDown {
public:
  ShuttingDown() { SetProgramShuttingDown(true); }
  ~ShuttingDown() { SetProgramShuttingDown(false); }
};

TEST(ChildProcessRegistry, ShutdownTerminatesAndReapsEveryListedChild) {
  ASSERT_EQ(ChildProcessRegistry::GetCount(), 0);
  Child first;
  Child second;
  ASSERT_NE(first.Handle(), nullptr);
  ASSERT_NE(second.Handle(), nullptr);
  ChildProcessRegistry::Add(first.Handle());
  ChildProcessRegistry::Add(second.Handle());
  ChildProcessRegistry::Add(first.Handle());  // listed once
  EXPECT_EQ(ChildProcessRegistry::GetCount(), 2);
  EXPECT_EQ(WaitForSingleObject(first.Handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  {
    ShuttingDown shutdown;
    ChildProcessRegistry::TerminateAll();
  }
  // Waited for and reaped by the time TerminateAll returns.
  for (const Child* child : {&first, &second}) {
    EXPECT_EQ(WaitForSingleObject(child->Handle(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(child->Reaped());
    EXPECT_EQ(child->ExitCode(), ChildProcessRegistry::kTerminatedExitCode);
  }
  EXPECT_EQ(ChildProcessRegistry::GetCount(), 0);
}

TEST(ChildProcessRegistry, ChildAddedDuringShutdownIsTerminatedAtOnce) {
  Child child;
  ASSERT_NE(child.Handle(), nullptr);
  {
    ShuttingDown shutdown;
    EXPECT_TRUE(IsProgramShuttingDown());
    ChildProcessRegistry::Add(child.Handle());
    EXPECT_FALSE(ChildProcessRegistry::Contains(child.Handle()));
  }
  EXPECT_FALSE(IsProgramShuttingDown());
  // Killed, so the wait is bounded.
  EXPECT_EQ(WaitForSingleObject(child.Handle(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(child.ExitCode(), ChildProcessRegistry::kTerminatedExitCode);
  EXPECT_TRUE(child.Reaped());
}

TEST(ChildProcessRegistry, RemovedChildIsNotSignalledAndAnEndedOneKeepsItsCode) {
  Child removed;
  Child ended("sh -c \"exit 3\"");
  ASSERT_NE(removed.Handle(), nullptr);
  ASSERT_NE(ended.Handle(), nullptr);
  ChildProcessRegistry::Add(removed.Handle());
  ChildProcessRegistry::Add(ended.Handle());
  ChildProcessRegistry::Remove(removed.Handle());
  ChildProcessRegistry::Remove(removed.Handle());  // not listed: nothing happens
  EXPECT_FALSE(ChildProcessRegistry::Contains(removed.Handle()));
  ASSERT_EQ(WaitForSingleObject(ended.Handle(), INFINITE), WAIT_OBJECT_0);

  {
    ShuttingDown shutdown;
    ChildProcessRegistry::TerminateAll();
  }
  EXPECT_EQ(WaitForSingleObject(removed.Handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still running";
  EXPECT_EQ(ended.ExitCode(), 3u);
  EXPECT_EQ(ChildProcessRegistry::GetCount(), 0);
}

// Threads add and remove handles of their own at once; the list ends up
// holding exactly the ones each thread left in it. Nothing is terminated
// outside a shutdown, so plain distinct values serve as handles.
TEST(ChildProcessRegistry, AddAndRemoveFromSeveralThreadsKeepTheListWhole) {
  const int kThreads = 4;
  const int kPerThread = 500;
  std::vector<std::vector<char>> handles(kThreads, std::vector<char>(kPerThread));
  auto handleOf = [&](int thread, int i) { return static_cast<HANDLE>(&handles[thread][i]); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) ChildProcessRegistry::Add(handleOf(t, i));
      // Every even one goes again.
      for (int i = 0; i < kPerThread; i += 2) ChildProcessRegistry::Remove(handleOf(t, i));
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(ChildProcessRegistry::GetCount(), kThreads * kPerThread / 2);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      ASSERT_EQ(ChildProcessRegistry::Contains(handleOf(t, i)), i % 2 == 1) << t << " " << i;
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 1; i < kPerThread; i += 2) ChildProcessRegistry::Remove(handleOf(t, i));
  }
  EXPECT_EQ(ChildProcessRegistry::GetCount(), 0);
}

}  // namespace
