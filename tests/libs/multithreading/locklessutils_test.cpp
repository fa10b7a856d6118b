/*
 * Checks a bounded queue for first-in first-out order, refusal when full, and use by one producer
 * and one consumer thread. Peek does not remove an entry, so reading on in order takes a Consume
 * after it.
 */
#include "libs/multithreading/locklessutils.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LocklessQueue, KeepsOrderAcrossTheWrap) {
  LocklessQueue<int> queue(4, 17);
  ASSERT_EQ(queue.GetCapacity(), 4u);
  int next = 0;
  int expected = 0;
  // Round one pushes 0 to 3 and consumes three, which leaves room for three more in each later
  // round. After five rounds 16 values went in and 15 came out, so the value 15 is left.
  for (int round = 0; round < 5; ++round) {
    while (queue.Push(next)) {
      ++next;
    }
    EXPECT_EQ(queue.GetPendingCount(), 4u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(queue.Peek(0), expected++);
      queue.Consume();
    }
  }
  EXPECT_EQ(queue.GetPendingCount(), 1u);
  EXPECT_EQ(queue.Peek(0), expected);
}

TEST(LocklessQueue, FullRingRefusesAndKeepsPendingEntries) {
  LocklessQueue<int> queue(3, 17);
  EXPECT_TRUE(queue.Push(10));
  EXPECT_TRUE(queue.Push(11));
  EXPECT_TRUE(queue.Push(12));
  EXPECT_FALSE(queue.Push(13));
  EXPECT_EQ(queue.GetPendingCount(), 3u);
  EXPECT_EQ(queue.Peek(0), 10);
  EXPECT_EQ(queue.Peek(1), 11);
  EXPECT_EQ(queue.Peek(2), 12);
}

TEST(LocklessQueue, OneProducerOneConsumerSeeEveryEntryOnce) {
  LocklessQueue<uint32_t> queue(8, 17);
  const uint32_t total = 20000;
  std::thread producer([&] {
    for (uint32_t i = 0; i < total;) {
      if (queue.Push(i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint32_t seen = 0;
  while (seen < total) {
    if (queue.GetPendingCount() == 0) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(queue.Peek(0), seen);
    queue.Consume();
    ++seen;
  }
  producer.join();
  EXPECT_EQ(queue.GetPendingCount(), 0u);
}
