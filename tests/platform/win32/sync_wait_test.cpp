#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/file.h"
#include "platform/win32/sync.h"

namespace {

// Closes the handles of a test when it ends.
class Handles {
public:
  ~Handles() {
    for (HANDLE handle : m_handles) CloseHandle(handle);
  }
  HANDLE Keep(HANDLE handle) {
    EXPECT_NE(handle, nullptr);
    m_handles.push_back(handle);
    return handle;
  }
  HANDLE Semaphore(LONG initial, LONG maximum) { return Keep(CreateSemaphoreA(nullptr, initial, maximum, nullptr)); }
  HANDLE Event(bool manualReset, bool initialState) {
    return Keep(CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr));
  }

private:
  std::vector<HANDLE> m_handles;
};

// How many times the object can be taken without waiting.
int TakeAll(HANDLE handle) {
  int taken = 0;
  while (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 && taken < 1000) ++taken;
  return taken;
}

TEST(Win32Semaphore, ReleaseBeyondTheMaximumFailsAndKeepsTheCount) {
  Handles handles;
  HANDLE semaphore = handles.Semaphore(1, 3);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous)) << "2 + 2 exceeds the maximum of 3";
  EXPECT_EQ(previous, -1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_FALSE(ReleaseSemaphore(semaphore, -1, nullptr));
  EXPECT_EQ(TakeAll(semaphore), 2);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, nullptr)) << "room for exactly the maximum";
  EXPECT_EQ(TakeAll(semaphore), 3);
}

TEST(Win32Semaphore, InvalidCountsCreateNothing) {
  const struct {
    LONG initial, maximum;
  } cases[] = {{0, 0}, {-1, 5}, {6, 5}, {0, -3}};
  for (const auto& c : cases) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr);
    EXPECT_EQ(semaphore, nullptr) << c.initial << " of " << c.maximum;
    if (semaphore != nullptr) CloseHandle(semaphore);
  }
}

TEST(Win32Event, AutoResetPassesOneWaitManualResetAllUntilReset) {
  const struct {
    bool manual;
    int passesAfterSet;
  } cases[] = {{false, 1}, {true, 1000}};
  for (const auto& c : cases) {
    Handles handles;
    HANDLE event = handles.Event(c.manual, false);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(SetEvent(event)) << "setting a set event changes nothing";
    EXPECT_EQ(TakeAll(event), c.passesAfterSet) << (c.manual ? "manual" : "auto");
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  }
  Handles handles;
  EXPECT_EQ(TakeAll(handles.Event(false, true)), 1) << "created signalled";
}

// Threads blocked on one event: an auto-reset SetEvent lets exactly one of
// them through, a manual-reset one all of them.
TEST(Win32Event, SetWakesOneBlockedWaiterOrAll) {
  for (bool manual : {false, true}) {
    Handles handles;
    HANDLE event = handles.Event(manual, false);
    HANDLE passed = handles.Semaphore(0, 10);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ReleaseSemaphore(passed, 1, nullptr);
      });
    }
    if (manual) {
      SetEvent(event);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(passed, INFINITE), WAIT_OBJECT_0);
    } else {
      for (int i = 0; i < 3; ++i) {
        SetEvent(event);
        EXPECT_EQ(WaitForSingleObject(passed, INFINITE), WAIT_OBJECT_0);
        if (i == 0) {
          EXPECT_EQ(WaitForSingleObject(passed, 20), WAIT_TIMEOUT) << "one SetEvent let two through";
        }
      }
    }
    for (auto& waiter : waiters) waiter.join();
  }
}

TEST(Win32Wait, AnyReturnsTheLowestSignalledIndexAndTakesOnlyThatSignal) {
  Handles handles;
  HANDLE objects[3] = {handles.Event(false, false), handles.Event(false, true), handles.Semaphore(2, 5)};
  EXPECT_EQ(WaitForMultipleObjects(3, objects, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, objects, FALSE, 0), WAIT_OBJECT_0 + 2) << "event 1 was reset by the wait";
  EXPECT_EQ(WaitForMultipleObjects(3, objects, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, objects, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(objects[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, objects, FALSE, INFINITE), WAIT_OBJECT_0);
}

TEST(Win32Wait, AllTakesNothingUntilEveryObjectIsSignalled) {
  Handles handles;
  HANDLE objects[2] = {handles.Semaphore(1, 5), handles.Event(false, false)};
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 5), WAIT_TIMEOUT);
  SetEvent(objects[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 0), WAIT_OBJECT_0)
      << "the failed waits must have left the semaphore's count alone";
  EXPECT_EQ(TakeAll(objects[0]), 0);
  EXPECT_EQ(TakeAll(objects[1]), 0);
}

TEST(Win32Wait, AllReturnsOnceAnotherThreadSignalsTheLastObject) {
  Handles handles;
  HANDLE objects[3] = {handles.Event(true, false), handles.Event(false, false), handles.Semaphore(0, 1)};
  std::thread signaller([&] {
    SetEvent(objects[0]);
    ReleaseSemaphore(objects[2], 1, nullptr);
    SetEvent(objects[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, INFINITE), WAIT_OBJECT_0);
  signaller.join();
  EXPECT_EQ(WaitForSingleObject(objects[0], 0), WAIT_OBJECT_0) << "manual reset stays signalled";
  EXPECT_EQ(WaitForSingleObject(objects[1], 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(objects[2], 0), WAIT_TIMEOUT);
}

TEST(Win32Wait, SixtyFourHandlesAtMost) {
  Handles handles;
  HANDLE objects[65];
  for (HANDLE& object : objects) object = handles.Event(false, false);
  SetEvent(objects[63]);
  EXPECT_EQ(WaitForMultipleObjects(64, objects, FALSE, 0), WAIT_OBJECT_0 + 63);
  EXPECT_EQ(WaitForMultipleObjects(65, objects, FALSE, 0), WAIT_FAILED);
}

TEST(Win32Wait, FailsOnHandlesThatAreNoWaitObjects) {
  Handles handles;
  HANDLE event = handles.Event(true, true);
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_FALSE(CloseHandle(closed)) << "closed twice";

  HANDLE none[1] = {nullptr};
  HANDLE twice[2] = {event, event};
  HANDLE withClosed[2] = {event, closed};
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(closed, INFINITE), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, none, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, withClosed, FALSE, INFINITE), WAIT_FAILED);
  // A semaphore is no event and the other way round.
  HANDLE semaphore = handles.Semaphore(0, 1);
  EXPECT_FALSE(SetEvent(semaphore));
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
}

// One change satisfies more sleeping waiters than the signalling thread
// keeps to wake after leaving the lock: every one of them wakes.
TEST(Win32Wait, OneChangeWakesEveryWaiterItSatisfies) {
  const int kWaiters = 40;
  struct Case {
    const char* name;
    bool semaphore;  // else a manual-reset event
  };
  for (const Case& c : {Case{"semaphore released 40 at once", true}, Case{"manual-reset event set once", false}}) {
    Handles handles;
    HANDLE object = c.semaphore ? handles.Semaphore(0, 2 * kWaiters) : handles.Event(true, false);
    HANDLE arrived = handles.Semaphore(0, kWaiters);
    HANDLE passed = handles.Semaphore(0, kWaiters);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&] {
        ReleaseSemaphore(arrived, 1, nullptr);
        // Bounded, so that a waiter whose wake-up was lost fails the count
        // below instead of hanging the test.
        if (WaitForSingleObject(object, 10000) == WAIT_OBJECT_0) ReleaseSemaphore(passed, 1, nullptr);
      });
    }
    for (int i = 0; i < kWaiters; ++i) ASSERT_EQ(WaitForSingleObject(arrived, 10000), WAIT_OBJECT_0);
    if (c.semaphore) ASSERT_TRUE(ReleaseSemaphore(object, kWaiters, nullptr));
    else ASSERT_TRUE(SetEvent(object));
    int woken = 0;
    while (woken < kWaiters && WaitForSingleObject(passed, 5000) == WAIT_OBJECT_0) ++woken;
    EXPECT_EQ(woken, kWaiters) << c.name;
    for (auto& waiter : waiters) waiter.join();
  }
}

TEST(Win32Wait, TimesOutAfterTheGivenMilliseconds) {
  Handles handles;
  HANDLE objects[2] = {handles.Event(false, false), handles.Semaphore(0, 1)};
  for (BOOL waitAll : {FALSE, TRUE}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, objects, waitAll, 15), WAIT_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(15));
    EXPECT_LT(waited, std::chrono::seconds(5));
  }
}

// Many releases from one thread and many takers: every release is taken
// exactly once, none is lost while takers block and wake.
TEST(Win32Wait, NoReleaseIsLostOrTakenTwice) {
  Handles handles;
  const int kReleases = 20000;
  HANDLE semaphore = handles.Semaphore(0, kReleases);
  HANDLE quit = handles.Event(true, false);
  std::vector<int> taken(4, 0);
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&, t] {
      // The semaphore comes first, so a taker drains it before it quits.
      HANDLE objects[2] = {semaphore, quit};
      while (WaitForMultipleObjects(2, objects, FALSE, INFINITE) == WAIT_OBJECT_0) ++taken[t];
    });
  }
  for (int i = 0; i < kReleases; ++i) ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  SetEvent(quit);
  for (auto& taker : takers) taker.join();
  EXPECT_EQ(taken[0] + taken[1] + taken[2] + taken[3], kReleases);
}

// Polls that take and give back a count race with releases and with waits
// for both of two semaphores: every all-of wait takes one count of each, no
// count is lost or taken twice, so both end at zero.
TEST(Win32Wait, AllOfWaitsAndPollsShareTheCountsExactly) {
  Handles handles;
  const int kRounds = 5000;
  HANDLE first = handles.Semaphore(0, 4 * kRounds);
  HANDLE second = handles.Semaphore(0, 4 * kRounds);
  HANDLE both[2] = {first, second};
  int allOfWaits = 0;
  std::thread waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForMultipleObjects(2, both, TRUE, INFINITE) == WAIT_OBJECT_0) ++allOfWaits;
    }
  });
  std::thread poller([&] {
    for (int i = 0; i < 4 * kRounds; ++i) {
      HANDLE polled = (i & 1) ? second : first;
      if (WaitForSingleObject(polled, 0) == WAIT_OBJECT_0) {
        ASSERT_TRUE(ReleaseSemaphore(polled, 1, nullptr));
      }
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(ReleaseSemaphore(first, 1, nullptr));
    ASSERT_TRUE(ReleaseSemaphore(second, 1, nullptr));
  }
  waiter.join();
  poller.join();
  EXPECT_EQ(allOfWaits, kRounds);
  EXPECT_EQ(TakeAll(first), 0);
  EXPECT_EQ(TakeAll(second), 0);
}

// An auto-reset event set while nobody waits, and reset and set again from
// other threads, passes exactly one wait per set it kept.
TEST(Win32Event, AutoResetSignalsAreTakenOnceAcrossThreads) {
  Handles handles;
  const int kSets = 5000;
  HANDLE event = handles.Event(false, false);
  HANDLE handedBack = handles.Semaphore(0, 1);
  int passed = 0;
  std::thread taker([&] {
    for (int i = 0; i < kSets; ++i) {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++passed;
      ReleaseSemaphore(handedBack, 1, nullptr);
    }
  });
  for (int i = 0; i < kSets; ++i) {
    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(handedBack, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wait took the signal";
  }
  taker.join();
  EXPECT_EQ(passed, kSets);
}

// The wait that sleeps at once takes signals exactly as WaitForSingleObject
// does: one count of a semaphore, an auto-reset event's state, nothing of a
// manual-reset event; a poll or a time-out when nothing is signalled.
TEST(Win32Wait, NoSpinWaitTakesSignalsAsAnyWaitDoes) {
  Handles handles;
  HANDLE semaphore = handles.Semaphore(2, 5);
  EXPECT_EQ(WaitForSingleObjectNoSpin(semaphore, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObjectNoSpin(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObjectNoSpin(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_EQ(TakeAll(semaphore), 0);

  HANDLE autoReset = handles.Event(false, true);
  EXPECT_EQ(WaitForSingleObjectNoSpin(autoReset, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT) << "the wait took the signal";
  HANDLE manualReset = handles.Event(true, true);
  EXPECT_EQ(WaitForSingleObjectNoSpin(manualReset, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(TakeAll(manualReset), 1000) << "still signalled";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObjectNoSpin(autoReset, 15), WAIT_TIMEOUT);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(15));
  EXPECT_LT(waited, std::chrono::seconds(5));

  EXPECT_EQ(WaitForSingleObjectNoSpin(nullptr, 0), WAIT_FAILED);
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_EQ(WaitForSingleObjectNoSpin(closed, INFINITE), WAIT_FAILED);
}

// Two threads hand an auto-reset event back and forth, the taker waiting
// with waits that sleep at once, so that nearly every signal races the taker
// going to sleep. A signal whose wake-up was lost would leave the taker
// asleep until its own limit of a minute: the hand-back, waited for at most
// 5 s, then fails the round. No signal passes twice.
TEST(Win32Wait, NoSpinWaitersMissNoSignal) {
  Handles handles;
  const int kRounds = 5000;
  HANDLE event = handles.Event(false, false);
  HANDLE handedBack = handles.Semaphore(0, 1);
  std::atomic<bool> quit(false);
  int passed = 0;
  std::thread taker([&] {
    for (int i = 0; i < kRounds && !quit.load(); ++i) {
      if (WaitForSingleObjectNoSpin(event, 60000) == WAIT_OBJECT_0 && !quit.load()) ++passed;
      ReleaseSemaphore(handedBack, 1, nullptr);
    }
  });
  int round = 0;
  for (; round < kRounds; ++round) {
    SetEvent(event);
    if (WaitForSingleObject(handedBack, 5000) != WAIT_OBJECT_0) break;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wait took the signal";
  }
  EXPECT_EQ(round, kRounds) << "the taker slept through a signal";
  quit.store(true);
  SetEvent(event);
  taker.join();
  EXPECT_EQ(passed, round);
}

TEST(Win32Wait, CloseHandleStillClosesFiles) {
  // CloseHandle serves files and wait objects; a file handle must not be
  // taken for a wait object or the other way round.
  char path[] = "/tmp/velmar_sync_wait_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));
  unlink(path);
}

}  // namespace
