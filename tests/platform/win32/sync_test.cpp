/*
 * Checks that a critical section can be entered again by its owner, keeps other threads out until
 * each entry is left, and protects data shared between threads. The fixture creates a fresh
 * section for each test and deletes it afterwards, so every test has to leave it as often as it
 * entered.
 */
#include "platform/win32/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class CriticalSectionTest : public ::testing::Test {
protected:
  void SetUp() override { InitializeCriticalSection(&m_section); }
  void TearDown() override { DeleteCriticalSection(&m_section); }
  CRITICAL_SECTION m_section;
};

TEST_F(CriticalSectionTest, OwnerCanEnterAgain) {
  EnterCriticalSection(&m_section);
  EnterCriticalSection(&m_section);
  EXPECT_TRUE(TryEnterCriticalSection(&m_section));
  LeaveCriticalSection(&m_section);
  LeaveCriticalSection(&m_section);
  LeaveCriticalSection(&m_section);
  // Fully left: another thread can take it now.
  BOOL taken = FALSE;
  // The try needs a thread of its own, because the owner could enter again even if an entry were
  // still open.
  std::thread other([&] {
    taken = TryEnterCriticalSection(&m_section);
    if (taken) LeaveCriticalSection(&m_section);
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST_F(CriticalSectionTest, OtherThreadCannotEnterUntilEveryEntryIsLeft) {
  EnterCriticalSection(&m_section);
  EnterCriticalSection(&m_section);
  auto tryFromOtherThread = [this] {
    BOOL taken = FALSE;
    std::thread other([&] {
      // A try returns at once, so the join cannot hang while the section is held.
      taken = TryEnterCriticalSection(&m_section);
      if (taken) LeaveCriticalSection(&m_section);
    });
    other.join();
    return taken;
  };
  EXPECT_FALSE(tryFromOtherThread());
  LeaveCriticalSection(&m_section);
  EXPECT_FALSE(tryFromOtherThread()) << "still entered once";
  LeaveCriticalSection(&m_section);
  EXPECT_TRUE(tryFromOtherThread());
}

TEST_F(CriticalSectionTest, EnterWaitsForTheOwner) {
  EnterCriticalSection(&m_section);
  std::atomic<bool> started{false};
  std::atomic<bool> entered{false};
  std::thread other([&] {
    // Set before the blocking call, so the checks below begin only once this thread runs.
    started = true;
    EnterCriticalSection(&m_section);
    entered = true;
    LeaveCriticalSection(&m_section);
  });
  while (!started) std::this_thread::yield();
  // However long the other thread runs, it cannot get in while we own it.
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::yield();
    ASSERT_FALSE(entered);
  }
  LeaveCriticalSection(&m_section);
  other.join();
  EXPECT_TRUE(entered);
}

TEST_F(CriticalSectionTest, IncrementsUnderTheLockAreNotLost) {
  const int kThreads = 4;
  const int kIncrements = 100000;
  long counter = 0;  // deliberately not atomic
  auto work = [&] {
    for (int i = 0; i < kIncrements; ++i) {
      EnterCriticalSection(&m_section);
      EnterCriticalSection(&m_section);  // nested entries, as engine code does
      // Unprotected, this read and write could lose updates. The total of 4 * 100000 = 400000 also
      // requires that leaving the inner entry does not release the section.
      counter = counter + 1;
      LeaveCriticalSection(&m_section);
      LeaveCriticalSection(&m_section);
    }
  };
  std::thread threads[kThreads];
  for (std::thread& t : threads) t = std::thread(work);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(static_cast<long>(kThreads) * kIncrements, counter);
}

}  // namespace
