/*
 * Checks the log trace, a stream that receives lines and warnings as they are formed, and the
 * by-name log channel switches. The trace goes to a memory stream whose text is compared as a
 * whole. Both the trace and the channel switches are global state, so a test has to switch off
 * what it switched on.
 */
#include "libs/toolbox/logsink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/toolbox/log.h"
#include "tests/support/logcapture.h"

namespace {

// A trace into memory, switched off again when the test ends.
class LogTraceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The stream allocates the buffer and updates m_text and m_size itself; both are valid only
    // after a flush or close.
    m_out = open_memstream(&m_text, &m_size);
    ASSERT_NE(m_out, nullptr);
  }
  void TearDown() override {
    // Detach the trace before closing its stream, or a later line would go to a closed file. The
    // buffer is freed last because closing still writes to it.
    SetLogTrace(nullptr);
    std::fclose(m_out);
    std::free(m_text);
  }
  std::string Traced() {
    std::fflush(m_out);
    return std::string(m_text, m_size);
  }

  FILE* m_out = nullptr;
  char* m_text = nullptr;
  size_t m_size = 0;
};

TEST_F(LogTraceTest, OffByDefaultAndAfterSwitchingOff) {
  FormLogLine("[Engine] before %d\n", 1);
  FormWarning("Id", "before");
  SetLogTrace(m_out);
  SetLogTrace(nullptr);
  FormLogLine("[Engine] after %d\n", 2);
  EXPECT_EQ("", Traced());
}

TEST_F(LogTraceTest, LinesKeepTheirTagWarningsShowTheirIdentifier) {
  SetLogTrace(m_out);
  FormLogLine("[StartupTimings] After SetupMemory: %.2fms\n", 1.5);
  FormLogLine("Opening zip <%s> into slot %i", "/a.zip", 0);  // no line end of its own
  FormWarning("VariableWarning", "String '%s' could not be used", "7");
  // This text brings its own line end, and the expected output shows that no second one is added.
  FormWarning("PrintLogInternal", "log: buffer overflow\n");
  EXPECT_EQ(
      "[StartupTimings] After SetupMemory: 1.50ms\n"
      "Opening zip </a.zip> into slot 0\n"
      "[VariableWarning] warning: String '7' could not be used\n"
      "[PrintLogInternal] warning: log: buffer overflow\n",
      Traced());
}

TEST_F(LogTraceTest, TraceAndCaptureSinkBothReceiveEveryLine) {
  LogCapture capture;
  SetLogTrace(m_out);
  FormLogLine("[Engine] Start-up step: %s\n", "memory");
  FormWarning("Id", "text");
  ASSERT_EQ(1u, capture.Lines().size());
  EXPECT_EQ("[Engine] Start-up step: memory\n", capture.Lines()[0]);
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("Id", capture.Warnings()[0].identifier);
  EXPECT_EQ("[Engine] Start-up step: memory\n[Id] warning: text\n", Traced());
}

TEST_F(LogTraceTest, LinesTheLogOutputWroteAreNotTracedAgain) {
  // The log output writes its lines to stderr itself; the trace only adds
  // the lines that are formed and discarded.
  SetLogTrace(m_out);
  LogCapture capture;
  CaptureLogLine("written by the log output\n");
  EXPECT_EQ(1u, capture.Lines().size());
  EXPECT_EQ("", Traced());
}

// Names match without regard to case but only as a whole: "Physics" does not match "PhysicsSteps".
// A null name counts as off, and a null list switches nothing on.
TEST(LogChannelTest, ChannelsAreOffUntilSwitchedOnByNameOrList) {
  EXPECT_FALSE(IsLogChannelOn("PhysicsSteps"));
  EXPECT_FALSE(IsLogChannelOn(nullptr));
  SetLogChannelOn("PhysicsSteps", true);
  EXPECT_TRUE(IsLogChannelOn("physicssteps"));
  EXPECT_FALSE(IsLogChannelOn("Physics"));
  SetLogChannelOn("physicsSTEPS", false);
  EXPECT_FALSE(IsLogChannelOn("PhysicsSteps"));
  // A run's list; empty and over-long names are skipped.
  SetLogChannelsOn("Streaming,,physicssteps,an-over-long-channel-name-of-many-letters");
  EXPECT_TRUE(IsLogChannelOn("streaming"));
  EXPECT_TRUE(IsLogChannelOn("PhysicsSteps"));
  EXPECT_FALSE(IsLogChannelOn("an-over-long-channel-name-of-many-letters"));
  SetLogChannelOn("streaming", false);
  SetLogChannelOn("physicssteps", false);
  EXPECT_FALSE(IsLogChannelOn("PhysicsSteps"));
  SetLogChannelsOn(nullptr);
  EXPECT_FALSE(IsLogChannelOn("streaming"));
}

}  // namespace
