// Stop requests: the frame-stage names the watchdog reports, the deadline's
// bookkeeping, and in child processes the two ways a stuck frame ends (a
// second signal, an unanswered request) on an injected clock.
#include "platform/win32/stoprequest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/win32/window.h"

namespace {

std::string Stage() {
  char text[512];
  DescribeFrameStage(text, sizeof(text));
  return text;
}

TEST(FrameStageTest, NamesNestAndAStageEndMendsWhatItsInsideLeftOpen) {
  TruncateFrameStage(0);
  EXPECT_EQ("outside any frame stage", Stage());
  EnterFrameStage("Scene render");
  EnterFrameStage("Deferred");
  EnterFrameStage("Create scaled ZBuffer");
  EXPECT_EQ("Scene render > Deferred > Create scaled ZBuffer", Stage());
  LeaveFrameStage();
  EXPECT_EQ("Scene render > Deferred", Stage());
  EnterFrameStage("Stencil shadows");  // never left
  TruncateFrameStage(1);
  EXPECT_EQ("Scene render", Stage());
  // Long names are cut; levels past the eighth count but keep no name.
  const std::string longName(100, 'x');
  EnterFrameStage(longName.c_str());
  EXPECT_EQ("Scene render > " + std::string(47, 'x'), Stage());
  for (int i = 0; i < 10; ++i) EnterFrameStage("deep");
  EXPECT_EQ(12, GetFrameStageDepth());
  EXPECT_EQ(8u, [] {
    const std::string text = Stage();
    size_t levels = 1;
    for (size_t at = text.find(" > "); at != std::string::npos; at = text.find(" > ", at + 1)) ++levels;
    return levels;
  }());
  char small[8];
  DescribeFrameStage(small, sizeof(small));
  EXPECT_EQ("Scene r", std::string(small));
  TruncateFrameStage(0);
  LeaveFrameStage();
  EXPECT_EQ(0, GetFrameStageDepth()) << "never below zero";
}

TEST(StopDeadlineTest, ExpiresOnlyForARequestNoPumpTookWithinTheDeadline) {
  const uint64_t s = 1000000000ull;
  struct Case {
    const char* what;
    bool requested, answered;
    uint64_t at, now;
    bool expired;
  } cases[] = {
      {"no request", false, false, 0, 100 * s, false},
      {"waiting 9.9 s", true, false, 5 * s, 5 * s + 9900000000ull, false},
      {"waiting 10 s", true, false, 5 * s, 15 * s, true},
      {"waiting a minute", true, false, 5 * s, 65 * s, true},
      {"answered", true, true, 5 * s, 65 * s, false},
  };
  for (const Case& c : cases) {
    StopDeadline deadline;
    if (c.requested) deadline.Request(c.at);
    if (c.answered) deadline.Answer();
    EXPECT_EQ(c.expired, deadline.Expired(c.now)) << c.what;
  }
  StopDeadline deadline(3 * s);
  deadline.Request(1 * s);
  deadline.Request(2 * s);  // keeps the first request's time
  EXPECT_TRUE(deadline.Expired(4 * s));
}

// The child's watchdog runs on this clock; each of its waits moves it on.
std::atomic<uint64_t> g_fakeNow{0};
uint64_t FakeNow() { return g_fakeNow.load(); }
void FakeWait(uint64_t nanoseconds) { g_fakeNow += nanoseconds; }

// A frame that never returns to its pump.
[[noreturn]] void StuckFrame() {
  for (;;) pause();
}

TEST(StopRequestDeathTest, AnUnansweredRequestEndsTheRunAfterTenSecondsNamingTheStage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetStopWatchdogClock(FakeNow, FakeWait);
        ResetHeadlessWindowState();
        InstallQuitSignalHandlers();
        TruncateFrameStage(0);
        EnterFrameStage("Scene render");
        EnterFrameStage("Create scaled ZBuffer");
        raise(SIGTERM);
        StuckFrame();
      },
      ::testing::ExitedWithCode(1),
      "\\[Engine\\] The stop request was not answered within 10 s; the frame is in Scene render > Create scaled "
      "ZBuffer");
}

// Fills a pipe until a write would block; the write end blocks again
// after. Nobody ever reads it.
int FullPipe() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const char block[4096] = {};
  while (write(ends[1], block, sizeof(block)) > 0) {
  }
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
  return ends[1];
}

// The run's stderr goes into a pipe nobody reads (a paused pager) and the
// frame is stuck writing its own line there: the watchdog still ends the
// run with exit code 1, its own line dropped. Should the watchdog block on
// the pipe too, the alarm ends the child by SIGALRM instead.
TEST(StopRequestDeathTest, AnUnansweredRequestEndsTheRunEvenWhenStderrIsAPipeNobodyReads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int full = FullPipe();
        if (full < 0 || dup2(full, STDERR_FILENO) < 0) _exit(7);
        alarm(120);
        SetStopWatchdogClock(FakeNow, FakeWait);
        ResetHeadlessWindowState();
        InstallQuitSignalHandlers();
        TruncateFrameStage(0);
        EnterFrameStage("Scene render");
        raise(SIGTERM);
        const char line[] = "a frame's log line\n";
        for (;;) {
          if (write(STDERR_FILENO, line, sizeof(line) - 1) < 0) _exit(8);
        }
      },
      ::testing::ExitedWithCode(1), "");
}

// The pump's taking of the quit message answers the request.
TEST(StopRequestTest, ThePumpAnswersTheRequest) {
  ResetHeadlessWindowState();
  InstallQuitSignalHandlers();
  EXPECT_FALSE(IsStopRequestWaiting());
  ASSERT_EQ(0, raise(SIGTERM));
  EXPECT_TRUE(IsStopRequestWaiting());
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);
  EXPECT_FALSE(IsStopRequestWaiting());
  ResetHeadlessWindowState();
}

TEST(StopRequestDeathTest, ASecondSignalEndsAStuckRunAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int pairs[][2] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
  for (const auto& pair : pairs) {
    EXPECT_EXIT(
        {
          ResetHeadlessWindowState();
          InstallQuitSignalHandlers();
          raise(pair[0]);
          // The first only asks: the run goes on.
          raise(pair[1]);
          _exit(5);
        },
        ::testing::KilledBySignal(pair[1]), "")
        << pair[0] << " then " << pair[1];
  }
}

}  // namespace
