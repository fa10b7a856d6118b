/*
 * Sends lines through LogPrintf and checks which come out, how they are formatted and what lands
 * on disk. LogCapture collects the formed lines and warnings in memory, while tests of the dump
 * file open it inside a temporary directory and read it back while it is still open. The switches
 * and channel lists live in the shared LogChannelSystem and its list owner, so the fixture resets
 * them before and after each test. A test that needs channel filtering has to turn
 * ignorelogchannels off itself, because the fixture starts with it on.
 */
#include "libs/toolbox/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/logchannelsystem.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordinglogchannelowner.h"
#include "tests/support/tempdir.h"

namespace {

// Output on, no channels known or subscribed, the switches as each test sets
// them; everything back to the start-up state afterwards.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // This must come before any channel is registered, since RegisterChannel does nothing when
    // called from a thread other than the main one.
    RegisterMainThread();
    ASSERT_EQ(GetCurrentThreadIndex(), 0);
    m_system = LogChannelSystem::GetInstance();
    ASSERT_NE(m_system, nullptr);
    ClearChannels();
    SetSwitches(true, true, false);
    LogOutputOn();
  }
  void TearDown() override {
    // Output stops first, so nothing can be written while the dump file closes. Tests that open a
    // dump file leave closing it to this method.
    LogOutputOff();
    CloseLogDumpFile();
    ClearChannels();
    SetSwitches(true, true, false);
  }

  void SetSwitches(bool ignoreLogChannels, bool showDefaultLogs, bool ignoreAllLogs) {
    m_system->SetIgnoreLogChannels(ignoreLogChannels);
    m_system->SetShowDefaultLogs(showDefaultLogs);
    m_system->SetIgnoreAllLogs(ignoreAllLogs);
  }
  // Empties the lists by writing to the owner directly. The channel system notices replaced lists
  // the next time its filter is needed, so it does not have to be told.
  void ClearChannels() {
    LogChannelList empty(kLogMemoryCategory, ALLOCATOR_DEFAULT);
    m_lists.SetLogChannels(empty);
    m_lists.SetSubscribedLogChannels(empty);
  }

  // Constructing this object makes it the channel system's list owner and destroying it withdraws
  // it, so it has to live as long as the test uses channels.
  RecordingLogChannelOwner m_lists;
  LogChannelSystem* m_system = nullptr;
};

// These two sit on either side of the tag length limit: 30 characters still match a channel, 31 do
// not. They have namespace scope because FilterCase keeps bare pointers into them.
const std::string kTag30(30, 'a');
const std::string kTag31(31, 'b');

// One row of the filter test. The text in line is both what gets logged and, if written is true,
// the exact output expected.
struct FilterCase {
  const char* name;
  bool ignoreLogChannels;
  bool showDefaultLogs;
  bool ignoreAllLogs;
  const char* subscribe;  // channel subscribed before logging, or null
  const char* registerName;  // channel only registered, or null
  std::string line;
  bool written;
};

// Walks the filter rules in order of precedence. For instance, subscribing "NeTwOrK" stores
// "network", and the tag in "[NETWORK] up" is lower-cased to the same key, so the line is written
// even though default lines are hidden.
TEST_F(LogTest, FilterMatrix) {
  const FilterCase cases[] = {
      // ignorealllogs wins over everything.
      {"all ignored, untagged", true, true, true, nullptr, nullptr, "plain\n", false},
      {"all ignored, subscribed", false, true, true, "network", nullptr, "[Network] up\n", false},
      // ignorelogchannels writes every line, whatever its tag.
      {"channels ignored, untagged", true, false, false, nullptr, nullptr, "plain\n", true},
      {"channels ignored, unknown tag", true, false, false, nullptr, nullptr, "[Physics] x\n", true},
      {"channels ignored, empty tag", true, false, false, nullptr, nullptr, "[] x\n", true},
      {"channels ignored, long tag", true, false, false, nullptr, nullptr, "[" + kTag31 + "] x\n", true},
      {"channels ignored, no bracket", true, false, false, nullptr, nullptr, "[Network x\n", true},
      // Channels honoured: default lines follow showdefaultlogs.
      {"untagged, defaults hidden", false, false, false, nullptr, nullptr, "plain\n", false},
      {"untagged, defaults shown", false, true, false, nullptr, nullptr, "plain\n", true},
      {"bracket later in line", false, true, false, nullptr, nullptr, "a [Network] b\n", true},
      // Tagged lines are shown exactly when the lower-cased tag is subscribed.
      {"unknown channel", false, true, false, nullptr, nullptr, "[Network] up\n", false},
      {"other channel subscribed", false, true, false, "physics", nullptr, "[Network] up\n", false},
      {"subscribed", false, false, false, "network", nullptr, "[Network] up\n", true},
      {"subscribed in other case", false, false, false, "NeTwOrK", nullptr, "[NETWORK] up\n", true},
      {"registered, not subscribed", false, true, false, nullptr, "network", "[network] up\n", false},
      {"registered with capitals", false, true, false, nullptr, "Audio", "[Audio] up\n", false},
      {"30-character tag", false, false, false, kTag30.c_str(), nullptr, "[" + kTag30 + "] x\n", true},
      // Malformed tags drop the line even when default lines are shown.
      {"31-character tag", false, true, false, kTag31.c_str(), nullptr, "[" + kTag31 + "] x\n", false},
      {"empty tag", false, true, false, nullptr, nullptr, "[] x\n", false},
      {"no closing bracket", false, true, false, "network", nullptr, "[Network x\n", false},
      {"bracket only", false, true, false, nullptr, nullptr, "[", false},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearChannels();
    SetSwitches(c.ignoreLogChannels, c.showDefaultLogs, c.ignoreAllLogs);
    if (c.subscribe) m_system->SubscribeChannel(c.subscribe);
    if (c.registerName) m_system->RegisterChannel(c.registerName);
    // Created after the switches and channels are set, so the capture holds just the output of the
    // one LogPrintf call below.
    LogCapture log;
    LogPrintf("%s", c.line.c_str());
    const std::vector<std::string> expected = c.written ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    EXPECT_EQ(log.Lines(), expected);
  }
}

// The tag itself comes from an argument, and the line is written without a subscription because
// the fixture leaves ignorelogchannels on.
TEST_F(LogTest, FormatsArguments) {
  LogCapture log;
  LogPrintf("[%s] %d of %s\n", "Net", 3, "five");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"[Net] 3 of five\n"});
}

// Pins the length limit from both sides. A line of exactly kLogLineMaxLength characters passes;
// one more character drops the whole line instead of cutting it short, and leaves a single
// warning. The short line logged next shows that the overflow does not disturb later output.
TEST_F(LogTest, LineThatDoesNotFitIsDroppedAndLaterLinesStillWritten) {
  struct Case {
    size_t length;
    bool written;
  };
  const Case cases[] = {{static_cast<size_t>(kLogLineMaxLength), true},
                        {static_cast<size_t>(kLogLineMaxLength) + 1, false},
                        {20000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LogCapture log;
    const std::string line(c.length, 'x');
    LogPrintf("%s", line.c_str());
    LogPrintf("after\n");
    const std::vector<std::string> expected =
        c.written ? std::vector<std::string>{line, "after\n"} : std::vector<std::string>{"after\n"};
    EXPECT_EQ(log.Lines(), expected);
    const std::vector<LogCapture::Warning> warnings = log.Warnings();
    if (c.written) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].identifier, "PrintLogInternal");
      EXPECT_EQ(warnings[0].text, "log: buffer overflow");
    }
  }
}

TEST_F(LogTest, NothingIsWrittenWhileOutputIsOff) {
  ScopedTempDir dir;
  ResetFileSystem();
  ASSERT_TRUE(OpenLogDumpFile("/dump.txt"));
  LogCapture log;
  LogOutputOff();
  LogPrintf("early\n");
  // With output on, a line of this length would leave a buffer overflow warning, so an empty
  // warning list shows that the switch is tested before formatting.
  LogPrintf("%s", std::string(20000, 'x').c_str());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(log.Warnings().empty()) << "an overlong line is not even formatted while output is off";
  LogOutputOn();
  LogPrintf("late\n");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"late\n"});
  EXPECT_EQ(dir.ReadFile("dump.txt"), "late\r\n");
}

TEST_F(LogTest, DumpFileGetsWrittenLinesAsFormattedAndFlushed) {
  ScopedTempDir dir;
  ResetFileSystem();
  ASSERT_TRUE(OpenLogDumpFile("/dump.txt"));
  SetSwitches(false, true, false);
  m_system->SubscribeChannel("network");
  LogPrintf("first %d\n", 1);
  LogPrintf("[Network] second\n");
  LogPrintf("[Physics] hidden\n");
  // Two calls form one line on disk: nothing adds a line end to text that lacks one. Both pieces
  // are untagged, so they pass as default lines.
  LogPrintf("no line end, ");
  LogPrintf("tail\n");
  // Read while the file is still open: every line is flushed at once. The
  // dump file is a text file, so each line end is CR LF on disk.
  EXPECT_EQ(dir.ReadFile("dump.txt"), "first 1\r\n[Network] second\r\nno line end, tail\r\n");
}

TEST_F(LogTest, OpeningADumpFileThatFailsFormsTheWarningAndKeepsLogging) {
  ScopedTempDir dir;
  ResetFileSystem();
  LogCapture log;
  // The directory does not exist and must not be created. Failure is reported twice, by the return
  // value and by a warning line in the log that names the path as it was passed in.
  EXPECT_FALSE(OpenLogDumpFile("/missing/dir/dump.txt"));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARNING: Failed to open log dump file /missing/dir/dump.txt\n"});
  log.Clear();
  LogPrintf("still here\n");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"still here\n"});
  EXPECT_FALSE(dir.Exists("missing"));
}

TEST_F(LogTest, LinesFromSeveralThreadsNeverInterleaveInTheDumpFile) {
  ScopedTempDir dir;
  ResetFileSystem();
  ASSERT_TRUE(OpenLogDumpFile("/dump.txt"));
  const int kThreads = 4;
  const int kLines = 100;
  // A long body makes each write large, so that a write split by another thread would show up as a
  // damaged line.
  const std::string body(200, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &body]() {
      for (int i = 0; i < kLines; ++i) LogPrintf("<%d %s %d>\n", t, body.c_str(), i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = dir.ReadFile("dump.txt");
  // Holds the line index expected next from each thread. Threads may alternate in any order, but
  // the lines of one thread must appear as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  size_t pos = 0;
  int count = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(pos, end - pos);
    int t = -1;
    ASSERT_EQ(sscanf(line.c_str(), "<%d", &t), 1) << line;
    // The range check has to precede the lookup in next, which would otherwise be indexed by
    // whatever number a damaged line contained.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    const std::string expected = "<" + std::to_string(t) + " " + body + " " + std::to_string(next[t]) + ">";
    ASSERT_EQ(line, expected);
    ++next[t];
    ++count;
    pos = end + 2;
  }
  // The loop checks just the lines it finds, and an empty file would pass it. The total of 4 * 100
  // = 400 lines catches lost ones.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
