/*
 * Checks the resource queries of the Win32 layer: GUI object counts, which are zero, and the
 * handle count, which equals the number of open file descriptors. The expected count comes from
 * probing descriptor numbers, independently of the layer, or from opening and closing descriptors
 * and following the change.
 */
#include "platform/win32/resources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/win32/file.h"
#include "platform/win32/process.h"

namespace {

// Counts open descriptors without /proc: every number fcntl accepts.
DWORD CountDescriptorsByProbing() {
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  // The cap keeps the loop short when the limit is huge or unlimited; descriptors numbered 65536
  // or higher are not counted.
  const rlim_t top = limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  DWORD count = 0;
  for (rlim_t fd = 0; fd < top; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
  }
  return count;
}

DWORD HandleCount() {
  DWORD count = 0xFFFFFFFFu;
  EXPECT_EQ(TRUE, GetProcessHandleCount(GetCurrentProcess(), &count));
  return count;
}

TEST(Resources, GuiResourceCountsAreZeroForTheProcess) {
  for (DWORD flags : {GR_USEROBJECTS, GR_GDIOBJECTS}) {
    // Set beforehand to show that the call clears it: a zero result alone could also mean failure.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(0u, GetGuiResources(GetCurrentProcess(), flags)) << flags;
    EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << flags;
  }
}

TEST(Resources, BadArgumentsFailWithTheirError) {
  const HANDLE otherProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(1234));
  EXPECT_EQ(0u, GetGuiResources(otherProcess, GR_USEROBJECTS));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(0u, GetGuiResources(GetCurrentProcess(), 7u));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

  // Must survive the failed call unchanged.
  DWORD count = 77;
  EXPECT_EQ(FALSE, GetProcessHandleCount(otherProcess, &count));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(77u, count);
  EXPECT_EQ(FALSE, GetProcessHandleCount(GetCurrentProcess(), nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(Resources, HandleCountIsTheNumberOfOpenDescriptors) {
  EXPECT_EQ(CountDescriptorsByProbing(), HandleCount());
}

TEST(Resources, HandleCountFollowsDescriptorsOpenedAndClosed) {
  // Everything is compared with this count, since the process already has descriptors open.
  const DWORD before = HandleCount();
  const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(before + 1, HandleCount());
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  EXPECT_EQ(before + 3, HandleCount());
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(before + 1, HandleCount());
  close(file);
  EXPECT_EQ(before, HandleCount());
}

}  // namespace
