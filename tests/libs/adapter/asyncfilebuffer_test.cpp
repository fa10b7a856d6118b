#include "libs/adapter/asyncfilebuffer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/tempdir.h"

namespace {

// Completion order seen by the callbacks: each records its user value in
// the journal of the running test. A read's callback runs on the manager's
// thread after the read has completed (so its owner may be gone by then):
// a test that has seen the completion waits for the callbacks with Order.
struct Journal {
  Journal() { s_current = this; }
  ~Journal() { s_current = nullptr; }

  static void Record(uintptr_t userValue) {
    std::lock_guard<std::mutex> hold(s_current->lock);
    s_current->order.push_back(userValue);
    s_current->recorded.notify_all();
  }
  // The values recorded once at least count callbacks have run.
  std::vector<uintptr_t> Order(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    recorded.wait(hold, [&] { return order.size() >= count; });
    return order;
  }

  static Journal* s_current;
  std::mutex lock;
  std::condition_variable recorded;
  std::vector<uintptr_t> order;
};

Journal* Journal::s_current = nullptr;

// A manager of its own and a data file of 1000 bytes (byte i is i % 251) in
// a temporary project directory.
class AsyncFileTest : public ::testing::Test {
protected:
  AsyncFileTest() {
    ResetFileSystem();
    std::ofstream out("data.bin", std::ios::binary);
    for (int i = 0; i < kSize; ++i) out.put(static_cast<char>(i % 251));
  }
  ~AsyncFileTest() override { ResetFileSystem(); }

  static bool HoldsPattern(const std::vector<uint8_t>& bytes, int count, int from) {
    for (int i = 0; i < count; ++i) {
      if (bytes[i] != (from + i) % 251) return false;
    }
    return true;
  }

  static constexpr int kSize = 1000;
  ScopedTempDir m_dir;
  AsyncFileManager m_manager;
};

TEST_F(AsyncFileTest, ManagerRegistersItselfAndRunsItsThread) {
  EXPECT_EQ(&m_manager, AsyncFileManager::GetInstance());
  EXPECT_STREQ("AsyncFileManager", m_manager.GetName().CStr());
  EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, m_manager.GetPriority());
  EXPECT_TRUE(m_manager.IsRunning());
  EXPECT_EQ(0u, m_manager.GetTotalBytesRead());
}

TEST_F(AsyncFileTest, ReadsCompleteInQueueOrderWithTheirOwnResults) {
  Journal journal;
  std::vector<uint8_t> a(100), b(100), c(100), d(10), e(10);
  AsyncReadResult results[5];
  {
    // Nothing is served while this thread holds the file-layer lock: every
    // request below is still queued when the next one is made.
    FileLayerLock hold;
    AsyncFileBuffer file("/data.bin");
    file.SetReadOffset(0);
    file.ReadAsync(a.data(), 100, &Journal::Record, 1, &results[0]);
    file.ReadAsync(b.data(), 100, &Journal::Record, 2, &results[1]);  // continues at 100
    file.SetReadOffset(950);  // must not move the reads queued before
    file.ReadAsync(c.data(), 100, &Journal::Record, 3, &results[2]);  // 50 bytes left
    file.ReadAsync(d.data(), 10, &Journal::Record, 4, &results[3]);   // at the end: nothing
    file.SetReadOffset(2000);
    file.ReadAsync(e.data(), 10, &Journal::Record, 5, &results[4]);  // outside the file
    EXPECT_TRUE(file.IsBusy());
    EXPECT_TRUE(file.IsReading());
    EXPECT_FALSE(file.Wait(0));
    EXPECT_FALSE(file.IsOpened());
    LeaveFileLayerLock();  // let the manager serve them
    EXPECT_TRUE(file.Wait(-1));
    EnterFileLayerLock();
    EXPECT_FALSE(file.IsBusy());
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(static_cast<uint32_t>(kSize), file.GetFileSize());
    EXPECT_EQ(2000u, file.GetReadOffset());
    EXPECT_EQ(kAsyncFileSeekFailed, file.GetLastReadResult().error);
  }
  EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4, 5}), journal.Order(5));
  struct Expected {
    int32_t bytesRead;
    int32_t error;
  };
  const Expected expected[5] = {
      {100, kAsyncFileOk}, {100, kAsyncFileOk}, {50, kAsyncFileOk}, {0, kAsyncFileOk}, {0, kAsyncFileSeekFailed}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i].bytesRead, results[i].bytesRead) << i;
    EXPECT_EQ(expected[i].error, results[i].error) << i;
  }
  EXPECT_TRUE(HoldsPattern(a, 100, 0));
  EXPECT_TRUE(HoldsPattern(b, 100, 100));
  EXPECT_TRUE(HoldsPattern(c, 50, 950));
  EXPECT_EQ(250u, m_manager.GetTotalBytesRead());
  EXPECT_EQ(0u, m_manager.GetLastReadSize());
}

TEST_F(AsyncFileTest, FileThatCannotBeOpenedReportsItOnEveryRead) {
  Journal journal;
  AsyncFileBuffer file("/missing.bin");
  uint8_t byte = 0;
  AsyncReadResult result = {-1, -1};
  file.ReadAsync(&byte, 1, &Journal::Record, 7, &result);
  EXPECT_TRUE(file.Wait(-1));
  EXPECT_TRUE(file.IsOpened());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(0u, file.GetFileSize());
  EXPECT_EQ(0, result.bytesRead);
  EXPECT_EQ(kAsyncFileNotOpen, result.error);
  EXPECT_EQ((std::vector<uintptr_t>{7}), journal.Order(1));
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count;
}

TEST_F(AsyncFileTest, BufferDestroyedAtOnceIsOpenedAndClosedByTheThread) {
  const int before = OpenDescriptorCount();
  for (int i = 0; i < 20; ++i) AsyncFileBuffer file("/data.bin");
  // Requests run in order: once a later open is served, every close before
  // it has run.
  AsyncFileBuffer last("/missing.bin");
  ASSERT_TRUE(last.Wait(-1));
  EXPECT_EQ(before, OpenDescriptorCount());
}

// The kernel's name of the calling thread.
long ThreadId() { return syscall(SYS_gettid); }

// Waits until the thread sleeps on a lock (a futex wait). False when that
// does not happen within a generous bound.
bool WaitUntilBlockedOnLock(long threadId) {
  const std::string path = "/proc/self/task/" + std::to_string(threadId) + "/syscall";
  for (int i = 0; i < 2000000; ++i) {
    std::ifstream in(path);
    std::string number;
    in >> number;
    if (number == std::to_string(SYS_futex)) return true;
    std::this_thread::yield();
  }
  return false;
}

struct BatchState {
  Journal journal;
  HANDLE inBatch = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE proceed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~BatchState() {
    CloseHandle(inBatch);
    CloseHandle(proceed);
  }
  // The first read's callback holds the manager inside its batch.
  static void FirstRead(uintptr_t userValue) {
    BatchState* state = reinterpret_cast<BatchState*>(userValue);
    Journal::Record(1);
    SetEvent(state->inBatch);
    WaitForSingleObject(state->proceed, INFINITE);
  }
};

TEST_F(AsyncFileTest, FileLayerLockIsHeldUntilTheQueueIsEmpty) {
  BatchState state;
  std::vector<uint8_t> bytes(30);
  AsyncFileBuffer file("/data.bin");
  {
    FileLayerLock hold;  // the whole batch is queued before it starts
    file.ReadAsync(&bytes[0], 10, &BatchState::FirstRead, reinterpret_cast<uintptr_t>(&state));
    file.ReadAsync(&bytes[10], 10, &Journal::Record, 2);
    file.ReadAsync(&bytes[20], 10, &Journal::Record, 3);
  }
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(state.inBatch, INFINITE));
  std::atomic<long> otherId(0);
  std::thread other([&] {
    otherId = ThreadId();
    FileLayerLock hold;
    Journal::Record(9);
  });
  while (otherId == 0) std::this_thread::yield();
  const bool blocked = WaitUntilBlockedOnLock(otherId);
  SetEvent(state.proceed);
  other.join();
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(file.Wait(-1));
  EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 9}), state.journal.Order(4));
  EXPECT_TRUE(HoldsPattern(bytes, 30, 0));
}

TEST_F(AsyncFileTest, StopServesEveryPendingRequestAndFailsLaterOnes) {
  // More reads outstanding than the semaphore counts.
  const int kReads = 200;
  Journal journal;
  std::vector<uint8_t> bytes(kReads * 5);
  std::vector<AsyncReadResult> results(kReads + 1, AsyncReadResult{-1, -1});
  AsyncFileBuffer file("/data.bin");
  EnterFileLayerLock();
  file.SetReadOffset(0);
  for (int i = 0; i < kReads; ++i) {
    file.ReadAsync(&bytes[i * 5], 5, &Journal::Record, i, &results[i]);
  }
  std::thread stopper([&] { m_manager.Stop(); });
  while (m_manager.IsRunning()) std::this_thread::yield();
  // Queued after the stop began: fails at once, on this thread.
  uint8_t late = 0;
  file.ReadAsync(&late, 1, &Journal::Record, 201, &results[kReads]);
  EXPECT_EQ(kAsyncFileNotQueued, results[kReads].error);
  LeaveFileLayerLock();
  stopper.join();

  EXPECT_TRUE(file.Wait(0));
  const std::vector<uintptr_t> order = journal.Order(kReads + 1);
  ASSERT_EQ(static_cast<size_t>(kReads + 1), order.size());
  EXPECT_EQ(201u, order[0]);
  int wrong = 0;
  for (int i = 0; i < kReads; ++i) {
    wrong += order[i + 1] != static_cast<uintptr_t>(i) ? 1 : 0;
    wrong += results[i].bytesRead != 5 || results[i].error != kAsyncFileOk ? 1 : 0;
  }
  EXPECT_EQ(0, wrong);
  EXPECT_TRUE(HoldsPattern(bytes, kReads * 5, 0));

  // With the manager stopped, new buffers still complete (as failures).
  AsyncFileBuffer after("/data.bin");
  EXPECT_TRUE(after.Wait(0));
  EXPECT_FALSE(after.IsOpen());
}

}  // namespace
