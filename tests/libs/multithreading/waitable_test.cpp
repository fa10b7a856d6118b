/*
 * Checks timed waits on events and semaphores, the re-entrant lock, the microsecond sleep and
 * waiting on several objects at once. Time-outs are given in microseconds, with -1 for no limit,
 * and a wait on an auto-reset event or a semaphore takes the signal it was satisfied by. Many
 * tests therefore probe an object with a zero time-out afterwards to see whether its signal was
 * taken or left. Such a probe changes the state too, so the order of the checks matters.
 */
#include "libs/multithreading/waitable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "libs/multithreading/criticalsection.h"

namespace {

using Clock = std::chrono::steady_clock;

// The division drops the remainder: 999 becomes 0 ms, a plain poll, and 1500 becomes 1 ms. Were
// 1500 taken as milliseconds, the wait would pass its upper bound of 1400 ms.
TEST(Waitable, WaitTurnsMicrosecondsIntoWholeMilliseconds) {
  // Bounds are loose on the upper side: they only tell a poll from a wait of
  // the given length and a microsecond count from a millisecond one.
  const struct {
    int32_t timeoutUs;
    int minMs;
    int belowMs;
  } cases[] = {{0, 0, 500}, {999, 0, 500}, {1500, 1, 1400}, {20000, 20, 5000}};
  SyncEvent never(true, false);
  for (const auto& c : cases) {
    const auto start = Clock::now();
    EXPECT_FALSE(never.Wait(c.timeoutUs)) << c.timeoutUs;
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(c.minMs)) << c.timeoutUs;
    EXPECT_LT(waited, std::chrono::milliseconds(c.belowMs)) << c.timeoutUs;
  }
}

// The extra case of -5 shows that -1 alone means no limit; another negative time-out returns
// promptly like a poll.
TEST(Waitable, WaitWithoutSpinTakesTheSameTimeOuts) {
  const struct {
    int32_t timeoutUs;
    int minMs;
    int belowMs;
  } cases[] = {{0, 0, 500}, {999, 0, 500}, {-5, 0, 500}, {1500, 1, 1400}, {20000, 20, 5000}};
  SyncEvent never(true, false);
  for (const auto& c : cases) {
    const auto start = Clock::now();
    EXPECT_FALSE(never.WaitWithoutSpin(c.timeoutUs)) << c.timeoutUs;
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(c.minMs)) << c.timeoutUs;
    EXPECT_LT(waited, std::chrono::milliseconds(c.belowMs)) << c.timeoutUs;
  }
  Semaphore two(2, 2);
  EXPECT_TRUE(two.WaitWithoutSpin(-1));
  EXPECT_TRUE(two.WaitWithoutSpin(0));
  EXPECT_FALSE(two.WaitWithoutSpin(0)) << "each wait took one count";
}

// The event resets itself when a wait succeeds, so the second wait needs the second Set. It does
// not matter whether Set or the wait comes first, since the signal stays until a wait takes it.
TEST(Waitable, MinusOneWaitsUntilSignalled) {
  SyncEvent event(false, false);
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(-1));
  setter.join();
  std::thread again([&] { event.Set(); });
  EXPECT_TRUE(event.WaitWithoutSpin(-1));
  again.join();
}

// Even -1 returns false here instead of blocking, as there is nothing that could ever be
// signalled.
TEST(Waitable, WithoutAHandleEveryWaitFails) {
  Waitable nothing;
  EXPECT_FALSE(nothing.Wait(-1));
  EXPECT_FALSE(nothing.Wait(0));
  EXPECT_FALSE(nothing.WaitWithoutSpin(-1));
  EXPECT_FALSE(nothing.WaitWithoutSpin(0));
}

// The count starts at 1 of at most 2. One release fills it, the next is refused, and exactly two
// waits then succeed. With the count back at 0, a release of 2 fits again.
TEST(Semaphore, ReleaseBeyondTheMaximumFailsAndChangesNothing) {
  Semaphore semaphore(1, 2);
  EXPECT_TRUE(semaphore.Release(1));
  EXPECT_FALSE(semaphore.Release(1));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Release(2));
}

TEST(SyncEvent, TryWaitOnAutoAndManualReset) {
  SyncEvent manual(true, true);
  EXPECT_TRUE(manual.TryWait());
  EXPECT_TRUE(manual.TryWait()) << "manual reset stays signalled";
  manual.Reset();
  EXPECT_FALSE(manual.TryWait());

  SyncEvent automatic(false, false);
  EXPECT_FALSE(automatic.TryWait());
  automatic.Set();
  EXPECT_TRUE(automatic.TryWait());
  EXPECT_FALSE(automatic.TryWait()) << "the satisfied wait reset it";
}

// `counter` is a plain int guarded by the section alone, so increments lost to overlapping threads
// would leave it below 4 * 10000. The inner lock would block its own thread if the section could
// not be re-entered.
TEST(CriticalSection, IsReEnteredByItsOwnerAndExcludesOthers) {
  CriticalSection section;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CriticalSectionLock outer(section);
        CriticalSectionLock inner(section);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

// Sleeping rounds up where waiting rounds down: 1001 microseconds last at least 2 ms, so a sleep
// is never shorter than asked for.
TEST(SleepMicroseconds, RoundsUpToTheNextMillisecond) {
  const struct {
    uint32_t us;
    int minMs;
  } cases[] = {{1, 1}, {1000, 1}, {1001, 2}};
  for (const auto& c : cases) {
    const auto start = Clock::now();
    SleepMicroseconds(c.us);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(c.minMs)) << c.us;
  }
  const auto start = Clock::now();
  SleepMicroseconds(0);
  YieldThread();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

// A set of events for WaitForMultiple; Pointers() is the array it takes.
class Events {
public:
  Events(int count, bool manualReset, bool initialState) : m_pointers(115, ALLOCATOR_DEFAULT) {
    for (int i = 0; i < count; ++i) {
      m_events.emplace_back(new SyncEvent(manualReset, initialState));
      // The raw pointer stays valid while m_events grows, because the vector moves its unique_ptrs
      // and not the events they own.
      m_pointers.PushBack(m_events.back().get());
    }
  }
  SyncEvent& operator[](int i) { return *m_events[i]; }
  const vec<Waitable*>& Pointers() const { return m_pointers; }

private:
  std::vector<std::unique_ptr<SyncEvent>> m_events;
  vec<Waitable*> m_pointers;
};

// Zero comes back even with no time limit. It is also the result for a satisfied wait on all
// objects and for index 0 of a wait on any, so a caller who must tell these apart has to check for
// an empty array first.
TEST(WaitForMultiple, EmptyArrayReturnsZeroAtOnce) {
  Events none(0, true, false);
  EXPECT_EQ(WaitForMultiple(none.Pointers(), true, -1), 0);
  EXPECT_EQ(WaitForMultiple(none.Pointers(), false, -1), 0);
}

TEST(WaitForMultiple, AnyLooksAtTheFirstSixtyFourOnly) {
  Events events(100, false, false);
  events[70].Set();
  EXPECT_EQ(WaitForMultiple(events.Pointers(), false, 5), -1) << "object 70 is not looked at";
  events[40].Set();
  events[10].Set();
  // Of the two signalled events the lowest index wins, and only its signal is taken. Event 40 thus
  // stays set for the next call, and event 70 is still signalled at the end.
  EXPECT_EQ(WaitForMultiple(events.Pointers(), false, -1), 10);
  EXPECT_EQ(WaitForMultiple(events.Pointers(), false, 0), 40);
  EXPECT_TRUE(events[70].TryWait());
}

// The 100 events are waited for as 0 to 63 and then 64 to 99. A time-out in the second group does
// not give back the signals taken from the first, so a caller cannot simply repeat the call.
TEST(WaitForMultiple, AllWaitsChunkByChunk) {
  Events events(100, false, true);
  // Object 90 is in the second chunk: the first chunk is waited for (and its
  // signals taken) before the second times out.
  events[90].Reset();
  EXPECT_EQ(WaitForMultiple(events.Pointers(), true, 5), -1);
  EXPECT_FALSE(events[0].TryWait());
  EXPECT_FALSE(events[63].TryWait());
  EXPECT_TRUE(events[64].TryWait()) << "the second chunk takes all or nothing";
  // Puts back the signal the check above has just taken; the loop below does the same for the
  // first chunk, so that only event 90 is missing.
  events[64].Set();

  for (int i = 0; i < 64; ++i) events[i].Set();
  std::thread setter([&] { events[90].Set(); });
  EXPECT_EQ(WaitForMultiple(events.Pointers(), true, -1), 0);
  setter.join();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(events[i].TryWait()) << i;
}

// The object without a handle fails the whole call, though the event before it is signalled. The
// result -1 stands for a failure as well as a time-out, and comes back even when no time limit was
// given.
TEST(WaitForMultiple, AFailedWaitIsNoSuccess) {
  Events events(2, true, true);
  Waitable nothing;
  vec<Waitable*> objects(115, ALLOCATOR_DEFAULT);
  objects.PushBack(&events[0]);
  objects.PushBack(&nothing);
  EXPECT_EQ(WaitForMultiple(objects, true, -1), -1);
  EXPECT_EQ(WaitForMultiple(objects, false, -1), -1);
}

}  // namespace
