// The middleware's streams: reads queued to the asynchronous file thread,
// which sets the middleware's flag when each has finished.
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/support/tempdir.h"

namespace {

// The file thread sets a read's flag after the stream has counted the read as
// done (a stream's own waits end first), so the flag is waited for itself,
// without a limit: a flag that is never set fails on the test's time-out.
int32_t WaitForSkeletonStreamFlag(const std::atomic<int32_t>& flag) {
  int32_t value;
  while ((value = flag.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
  return value;
}

class SkeletonStreamTest : public ::testing::Test {
protected:
  SkeletonStreamTest() {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    ResetFileSystem();
    std::ofstream out("sectors.bin", std::ios::binary);
    for (int i = 0; i < 256; ++i) out.put(static_cast<char>(i));
  }
  ~SkeletonStreamTest() override { ResetFileSystem(); }

  ScopedTempDir m_dir;
  AsyncFileManager m_manager;
};

TEST_F(SkeletonStreamTest, AReadCompletesOnTheFileThreadAndSetsTheFlag) {
  void* stream = WayfindSkel::StreamOpen("sectors.bin");
  ASSERT_NE(nullptr, stream);
  std::atomic<int32_t> done(7);
  unsigned char buffer[8] = {};
  ASSERT_EQ(1, WayfindSkel::StreamRead(stream, 100, 8, buffer, 0, 0, &done));
  // The next read waits for this one; then the flag is set and the bytes
  // are there.
  std::atomic<int32_t> second(7);
  unsigned char more[4] = {};
  ASSERT_EQ(1, WayfindSkel::StreamRead(stream, 250, 4, more, 0, 0, &second));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(100 + i, buffer[i]);
  EXPECT_EQ(1, WaitForSkeletonStreamFlag(done));
  EXPECT_EQ(1, WayfindSkel::StreamClose(stream)) << "closing waits for the read in flight";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(250 + i, more[i]);
  EXPECT_EQ(1, WaitForSkeletonStreamFlag(second));
}

// The path data's loading loop waits for the reads in flight between its
// steps: a queued read counts until its completion has run.
TEST_F(SkeletonStreamTest, AwaitingStreamsEndsOnceTheReadsInFlightHaveCompleted) {
  EXPECT_EQ(0, WayfindSkel::StreamReadsInFlight());
  EXPECT_TRUE(WayfindSkel::AwaitStreamReads(0.0f)) << "nothing in flight";
  void* stream = WayfindSkel::StreamOpen("sectors.bin");
  ASSERT_NE(nullptr, stream);
  std::atomic<int32_t> done(7);
  unsigned char buffer[8] = {};
  ASSERT_EQ(1, WayfindSkel::StreamRead(stream, 16, 8, buffer, 0, 0, &done));
  // A refused read is never in flight.
  std::atomic<int32_t> refused(7);
  EXPECT_EQ(0, WayfindSkel::StreamRead(stream, 255, 8, buffer, 0, 0, &refused));
  EXPECT_TRUE(WayfindSkel::AwaitStreamReads(30.0f));
  EXPECT_EQ(0, WayfindSkel::StreamReadsInFlight());
  EXPECT_EQ(1, done.load(std::memory_order_acquire)) << "the completion ran before the count fell";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(16 + i, buffer[i]);
  EXPECT_EQ(1, WayfindSkel::StreamClose(stream));
}

TEST_F(SkeletonStreamTest, AReadPastTheFilesEndIsRefused) {
  void* stream = WayfindSkel::StreamOpen("sectors.bin");
  ASSERT_NE(nullptr, stream);
  unsigned char buffer[8] = {};
  const struct {
    uint32_t offset;
    uint32_t size;
    int answer;
  } cases[] = {{248, 8, 1}, {249, 8, 0}, {256, 0, 1}, {257, 0, 0}, {0, 0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 2, 0}};
  for (const auto& c : cases) {
    std::atomic<int32_t> done(1);
    EXPECT_EQ(c.answer, WayfindSkel::StreamRead(stream, c.offset, c.size, buffer, 0, 0, &done))
        << c.offset << " + " << c.size;
    if (c.answer == 1) EXPECT_EQ(1, WaitForSkeletonStreamFlag(done));
    else EXPECT_EQ(0, done.load());
  }
  EXPECT_EQ(248, buffer[0]);
  EXPECT_EQ(1, WayfindSkel::StreamClose(stream));
}

TEST_F(SkeletonStreamTest, ANullStreamIsRefusedWithTheFlagCleared) {
  std::atomic<int32_t> done(1);
  char buffer[4];
  EXPECT_EQ(0, WayfindSkel::StreamRead(nullptr, 0, 4, buffer, 0, 0, &done));
  EXPECT_EQ(0, done.load());
  EXPECT_EQ(0, WayfindSkel::StreamClose(nullptr));
  EXPECT_EQ(nullptr, WayfindSkel::StreamOpen(nullptr));
}

TEST_F(SkeletonStreamTest, AStreamOfAMissingFileRefusesItsReads) {
  void* stream = WayfindSkel::StreamOpen("missing.bin");
  ASSERT_NE(nullptr, stream);
  std::atomic<int32_t> done(1);
  char buffer[4] = {};
  EXPECT_EQ(0, WayfindSkel::StreamRead(stream, 0, 4, buffer, 0, 0, &done));
  EXPECT_EQ(0, done.load()) << "the middleware sees the refusal, it does not poll";
  EXPECT_EQ(1, WayfindSkel::StreamClose(stream));
}

// On a fixed frame clock the middleware's polls must find a read landed
// at the same point whatever the reading thread's speed: with a landing
// limit every read has completed when StreamRead returns.
TEST_F(SkeletonStreamTest, WithALandingLimitEveryReadHasLandedWhenItsCallReturns) {
  void* stream = WayfindSkel::StreamOpen("sectors.bin");
  ASSERT_NE(nullptr, stream);
  WayfindSkel::SetStreamReadsLandWithin(30.0f);
  for (uint32_t offset = 0; offset < 240; offset += 12) {
    SCOPED_TRACE(offset);
    std::atomic<int32_t> done(7);
    unsigned char buffer[12] = {};
    ASSERT_EQ(1, WayfindSkel::StreamRead(stream, offset, 12, buffer, 0, 0, &done));
    // The flag is the landing; the in-flight count falls just after it.
    EXPECT_EQ(1, done.load(std::memory_order_acquire));
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(offset + i, buffer[i]);
  }
  WayfindSkel::SetStreamReadsLandWithin(0.0f);
  std::atomic<int32_t> later(7);
  unsigned char byte = 0;
  ASSERT_EQ(1, WayfindSkel::StreamRead(stream, 3, 1, &byte, 0, 0, &later));
  EXPECT_EQ(1, WaitForSkeletonStreamFlag(later)) << "without a limit the read still lands, on the thread's time";
  EXPECT_EQ(1, WayfindSkel::StreamClose(stream));
}

}  // namespace
