/*
 * Checks how a running thread finds its own entry in the shared thread list, and how a Thread runs
 * a member function of an owner object on a new OS thread. Entries join the list when a ThreadBase
 * is constructed and leave it when it is destroyed, so an index is a position that can shift, not
 * a lasting id. The Recorder fills its fields on the started thread, then sets an event; the tests
 * wait for that event, or for the thread's end, before they read them. The main thread must be
 * registered first, because the expected indices and heap slots count from its entry at zero.
 */
#include "libs/multithreading/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "libs/memory/threadheapslot.h"
#include "tests/support/logcapture.h"

namespace {

// The program entry registers the main thread before anything else makes a
// thread object; so does this test program, before the first test.
class MainThreadEnvironment : public ::testing::Environment {
public:
  void SetUp() override { RegisterMainThread(); }
};
// GoogleTest takes ownership of the environment and deletes it. The variable exists so that its
// initialiser adds the environment before the tests run.
const ::testing::Environment* const g_mainThread = ::testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

TEST(ThreadList, MainThreadIsEntryZero) {
  EXPECT_EQ(GetCurrentThreadIndex(), 0);
  EXPECT_STREQ(CurrentThreadName().CStr(), "Main");
  EXPECT_EQ(GetCurrentThreadHeapSlot(), 0);
  EXPECT_FALSE(RegisterMainThread()) << "registered once only";
}

// With the main thread at 0 and `earlier` listed before `self`, the first lookup gives at least 2.
// Deleting `earlier` closes the gap, so the same thread then finds itself one place lower, for
// example at 1 instead of 2. A thread without an entry gets -1.
TEST(ThreadList, IndicesFollowTheListOrder) {
  int32_t unlisted = 0, first = 0, afterRemoval = 0;
  std::thread other([&] {
    unlisted = GetCurrentThreadIndex();
    ThreadBase* earlier = new ThreadBase();
    ThreadBase self(CurrentThreadId(), "Other");
    first = GetCurrentThreadIndex();
    delete earlier;
    afterRemoval = GetCurrentThreadIndex();
  });
  other.join();
  EXPECT_EQ(unlisted, -1);
  EXPECT_GE(first, 2);
  EXPECT_EQ(afterRemoval, first - 1);
}

// Readers look themselves up while other threads add and remove entries, so
// the list grows and moves; a reader must always find itself.
TEST(ThreadList, ReadersFindThemselvesWhileTheListChanges) {
  std::atomic<int> churnersLeft(3);
  std::atomic<int> misses(0);
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      ThreadBase self(CurrentThreadId(), "Reader");
      // The do-while makes each reader look at least once, even if the churning threads have
      // finished before it starts.
      do {
        if (GetCurrentThreadIndex() < 0) ++misses;
      } while (churnersLeft.load() > 0);
    });
  }
  for (int c = 0; c < 3; ++c) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        std::vector<ThreadBase*> made;
        // Each churning thread holds up to 20 entries, so three of them add up to 60 to the list
        // before removing them oldest first, which moves the later entries.
        for (int i = 0; i < 20; ++i) made.push_back(new ThreadBase(0, "Churn"));
        for (ThreadBase* thread : made) delete thread;
      }
      --churnersLeft;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(misses.load(), 0);
}

// An owner whose routine records what it sees from its own thread and runs
// until its stop flag is set.
class Recorder {
public:
  SyncEvent entered{true, false};
  // -2 differs from the -1 of an unlisted thread, so a routine that never ran can be told from a
  // failed lookup.
  int32_t index = -2;
  uint32_t id = 0;
  std::string listName;
  std::string hostName;
  int heapSlot = -2;
  bool sawStop = false;
  bool returnAtOnce = false;

  void Run(ThreadStopFlag* stop) {
    index = GetCurrentThreadIndex();
    id = CurrentThreadId();
    listName = CurrentThreadName().CStr();
    char name[16];
    if (GetCurrentThreadName(name, sizeof(name))) hostName = name;
    heapSlot = GetCurrentThreadHeapSlot();
    // Set after the fields above are written, so a test that has waited for it may read them.
    // `sawStop` is written later and may be read only once the thread has ended.
    entered.Set();
    if (returnAtOnce) return;
    while (!stop->load()) YieldThread();
    sawStop = true;
  }
};

TEST(Thread, RunsTheRoutineOnItsOwnThreadUntilStopped) {
  Recorder recorder;
  // The new entry goes to the end of the list, so the count before construction is the index the
  // routine must see: with one entry listed, the new thread gets index 1.
  const int32_t listed = GetThreadListCount();
  Thread<Recorder> thread("AssetStreamManager", THREAD_PRIORITY_ABOVE_NORMAL, 0, 2);
  EXPECT_EQ(GetThreadListCount(), listed + 1);
  EXPECT_EQ(thread.GetThreadId(), 0u);
  ASSERT_TRUE(thread.Start(&recorder, &Recorder::Run));
  EXPECT_NE(thread.GetHandle(), nullptr);
  EXPECT_EQ(GetThreadPriority(thread.GetHandle()), THREAD_PRIORITY_ABOVE_NORMAL);
  ASSERT_TRUE(recorder.entered.Wait(-1));

  EXPECT_EQ(recorder.index, listed);
  EXPECT_EQ(recorder.id, thread.GetThreadId());
  EXPECT_NE(recorder.id, CurrentThreadId());
  EXPECT_EQ(recorder.listName, "AssetStreamManager") << "the list keeps the whole name";
  EXPECT_EQ(recorder.hostName, "AssetStreamMana") << "the host keeps 15 characters";
  EXPECT_GE(recorder.heapSlot, 1);
  EXPECT_FALSE(thread.Wait(0)) << "a running thread is not signalled";

  // Created just before Stop so that the captured text holds the shutdown messages alone.
  LogCapture log;
  thread.Stop();
  EXPECT_TRUE(recorder.sawStop);
  EXPECT_EQ(thread.GetHandle(), nullptr);
  EXPECT_EQ(log.Text(), "[Thread] Shutting down thread...\n[Thread] done\n");
}

TEST(Thread, StopOfAThreadNeverStartedOnlySetsTheFlag) {
  LogCapture log;
  Thread<Recorder> thread("TimeSyncProtocol", 0, 0, 2);
  thread.Stop();
  EXPECT_TRUE(thread.IsStopRequested());
  EXPECT_EQ(thread.GetHandle(), nullptr);
  EXPECT_EQ(log.Lines().size(), 0u);
}

TEST(Thread, CanStartAgainAfterStopAndGivesItsHeapBack) {
  // More rounds than there are heap slots: each round must give its slot back.
  Thread<Recorder> thread("", 0, 0, 0);
  // The recorder of a round is destroyed at its end, so the thread must have ended by then; Wait
  // and Stop see to that.
  for (int round = 0; round < kThreadHeapSlotCount + 4; ++round) {
    Recorder recorder;
    recorder.returnAtOnce = true;
    ASSERT_TRUE(thread.Start(&recorder, &Recorder::Run));
    ASSERT_TRUE(thread.Wait(-1)) << "the handle is signalled when the thread has ended";
    thread.Stop();
    EXPECT_GE(recorder.heapSlot, 1) << round;
    EXPECT_FALSE(recorder.sawStop);
  }
}

TEST(Thread, StopWarnsAboutAnExitCodeOtherThanZero) {
  unsigned (*routine)(void*) = [](void*) -> unsigned { return 7; };
  HANDLE handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, nullptr, 0, nullptr));
  ASSERT_NE(handle, nullptr);
  LogCapture log;
  // Takes over the raw handle: it waits for the thread, reports the exit code and closes the
  // handle, so the test must not close it again.
  threaddetail::StopOsThread(handle);
  EXPECT_EQ(log.Text(), "[Thread] Shutting down thread...\n[warning] Thread exited with code 7[Thread] done\n");
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED) << "the handle is closed";
}

}  // namespace
