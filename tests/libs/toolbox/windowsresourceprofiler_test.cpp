/*
 * Compares the profiler's counts with the system's own handle count and with the effect of opening
 * and closing a file. RecordStartCounts stores a snapshot that GetStartCount returns, while
 * ReadCurrentCount follows the present state. The tests share the one object from GetInstance, so
 * those that compare handle counts record a fresh snapshot first.
 */
#include "libs/toolbox/windowsresourceprofiler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/win32/process.h"
#include "platform/win32/resources.h"
#include "tests/support/logcapture.h"

namespace {

DWORD SystemHandleCount() {
  DWORD count = 0;
  EXPECT_EQ(TRUE, GetProcessHandleCount(GetCurrentProcess(), &count));
  return count;
}

TEST(WindowsResourceProfiler, GetInstanceReturnsOneObject) {
  WindowsResourceProfiler* first = WindowsResourceProfiler::GetInstance();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, WindowsResourceProfiler::GetInstance());
}

TEST(WindowsResourceProfiler, StartCountsAreTheSystemCounts) {
  WindowsResourceProfiler* profiler = WindowsResourceProfiler::GetInstance();
  ASSERT_NE(nullptr, profiler);
  profiler->RecordStartCounts();
  // The match is exact, so nothing between the recording and this call may open or close a handle.
  const uint32_t handles = SystemHandleCount();
  EXPECT_EQ(0u, profiler->GetStartCount(WindowsResourceProfiler::KIND_USER_OBJECTS));
  EXPECT_EQ(0u, profiler->GetStartCount(WindowsResourceProfiler::KIND_GDI_OBJECTS));
  EXPECT_EQ(handles, profiler->GetStartCount(WindowsResourceProfiler::KIND_HANDLES));
  EXPECT_GE(handles, 3u);  // at least the standard streams
  EXPECT_EQ(0u, profiler->GetStartCount(WindowsResourceProfiler::KIND_NONE));
}

TEST(WindowsResourceProfiler, CountsFollowAFileOpenedAndClosed) {
  WindowsResourceProfiler* profiler = WindowsResourceProfiler::GetInstance();
  ASSERT_NE(nullptr, profiler);
  profiler->RecordStartCounts();
  const uint32_t before = profiler->GetStartCount(WindowsResourceProfiler::KIND_HANDLES);
  EXPECT_EQ(before, profiler->ReadCurrentCount(WindowsResourceProfiler::KIND_HANDLES));

  // One open descriptor must raise the current count by exactly one; any other file opened or
  // closed during this test would upset the sums.
  const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(before + 1, profiler->ReadCurrentCount(WindowsResourceProfiler::KIND_HANDLES));
  // The start count keeps its value until it is recorded again.
  EXPECT_EQ(before, profiler->GetStartCount(WindowsResourceProfiler::KIND_HANDLES));
  profiler->RecordStartCounts();
  EXPECT_EQ(before + 1, profiler->GetStartCount(WindowsResourceProfiler::KIND_HANDLES));

  // The snapshot still includes the file after it is closed, so it is recorded again before being
  // compared with before.
  close(file);
  profiler->RecordStartCounts();
  EXPECT_EQ(before, profiler->GetStartCount(WindowsResourceProfiler::KIND_HANDLES));
  EXPECT_EQ(before, profiler->ReadCurrentCount(WindowsResourceProfiler::KIND_HANDLES));
}

TEST(WindowsResourceProfiler, KindsWithoutACountGiveZero) {
  WindowsResourceProfiler* profiler = WindowsResourceProfiler::GetInstance();
  ASSERT_NE(nullptr, profiler);
  EXPECT_EQ(0u, profiler->ReadCurrentCount(WindowsResourceProfiler::KIND_USER_OBJECTS));
  EXPECT_EQ(0u, profiler->ReadCurrentCount(WindowsResourceProfiler::KIND_GDI_OBJECTS));
  EXPECT_EQ(0u, profiler->ReadCurrentCount(WindowsResourceProfiler::KIND_NONE));

  struct Case {
    int kind;
    bool logged;
  };
  // Kind 3 gives zero silently, whereas values outside the range, below 0 or from 4 up, give zero
  // and log.
  const Case cases[] = {{-1, true}, {4, true}, {1000, true}, {3, false}};
  for (const Case& c : cases) {
    // A new capture for each case starts the line count afresh. The two expected lines are one
    // from each of the two calls below.
    LogCapture capture;
    EXPECT_EQ(0u, profiler->ReadCurrentCount(c.kind)) << c.kind;
    EXPECT_EQ(0u, profiler->GetStartCount(c.kind)) << c.kind;
    EXPECT_EQ(c.logged ? 2u : 0u, capture.Lines().size()) << c.kind;
  }
}

}  // namespace
