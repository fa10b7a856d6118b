#include "libs/toolbox/itempool.h"

#include <gtest/gtest.h>

#include "libs/memory/memorymanager.h"
#include "libs/memory/sequentialsuballocator.h"
#include "tests/support/tempdir.h"

namespace {

struct Record {
  int id;
  float weight;
};

TEST(ItemPool, HandsBackTheMostRecentlyReturnedItemFirst) {
  ItemPool<Record> pool(30, ALLOCATOR_DEFAULT);
  Record* a = pool.Get();
  Record* b = pool.Get();
  Record* c = pool.Get();
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && b != c && a != c);
  pool.Return(a);
  pool.Return(c);
  EXPECT_EQ(pool.GetFreeCount(), 2);
  EXPECT_EQ(pool.Get(), c);
  EXPECT_EQ(pool.Get(), a);
  Record* fresh = pool.Get();
  EXPECT_TRUE(fresh != a && fresh != b && fresh != c);
  pool.Return(fresh);
  pool.Return(b);
  pool.Return(a);
  pool.Return(c);
  // The pool releases the four items it holds (checked by the leak sanitizer).
}

TEST(ItemPool, PlainRecordsKeepTheirContents) {
  ItemPool<Record> pool(30, ALLOCATOR_DEFAULT);
  Record* record = pool.Get();
  record->id = 1234;
  record->weight = 2.5f;
  pool.Return(record);
  Record* again = pool.Get();
  ASSERT_EQ(again, record);
  EXPECT_EQ(again->id, 1234);
  EXPECT_EQ(again->weight, 2.5f);
  pool.Return(again);
}

// Fills a record and gives it back with everything inlined into one
// function, as an optimising build does on a hot path: the optimiser sees the
// stores and the return together, and may drop the stores when the return
// ends the record's life. (optimised_tests builds this at -O2 without
// sanitizers, which would keep the stores.)
__attribute__((flatten, noinline)) void FillAndReturn(ItemPool<Record>& pool, Record* record, int id,
                                                       float weight) {
  record->id = id;
  record->weight = weight;
  pool.Return(record);
}

TEST(ItemPool, PlainRecordsKeepContentsStoredJustBeforeTheirReturn) {
  ItemPool<Record> pool(30, ALLOCATOR_DEFAULT);
  Record* records[3] = {pool.Get(), pool.Get(), pool.Get()};
  ASSERT_TRUE(records[0] && records[1] && records[2]);
  for (int i = 0; i < 3; ++i) FillAndReturn(pool, records[i], 100 + i, 2.5f * static_cast<float>(i + 1));
  for (int i = 2; i >= 0; --i) {
    Record* again = pool.Get();
    ASSERT_EQ(again, records[i]);
    EXPECT_EQ(again->id, 100 + i);
    EXPECT_EQ(again->weight, 2.5f * static_cast<float>(i + 1));
  }
  for (Record* record : records) pool.Return(record);
}

// Every construction by Get is matched by a destruction by Return, so an
// item that owns memory releases it before its memory is reused.
struct Job {
  static int s_constructed;
  static int s_destroyed;
  Job() : m_buffer(new int[16]) { ++s_constructed; }
  ~Job() {
    delete[] m_buffer;
    ++s_destroyed;
  }
  int* m_buffer;
};
int Job::s_constructed = 0;
int Job::s_destroyed = 0;

TEST(ItemPool, ItemsWithConstructorsAreConstructedOnGetAndDestroyedOnReturn) {
  Job::s_constructed = 0;
  Job::s_destroyed = 0;
  {
    ItemPool<Job> pool(30, ALLOCATOR_DEFAULT);
    Job* job = pool.Get();
    EXPECT_EQ(Job::s_constructed, 1);
    pool.Return(job);
    EXPECT_EQ(Job::s_destroyed, 1);
    Job* reused = pool.Get();
    EXPECT_EQ(reused, job);
    EXPECT_EQ(Job::s_constructed, 2);
    reused->m_buffer[15] = 1;
    pool.Return(reused);
  }
  EXPECT_EQ(Job::s_destroyed, 2);
}

TEST(ItemPool, ItemsComeFromThePoolsAllocatorAndGetFailsWhenItIsFull) {
  ScopedTempDir dir;  // the out-of-memory report is written to the current directory
  SequentialSubAllocator heap(false);
  ASSERT_EQ(MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSICAL), nullptr);
  ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&heap, ALLOCATOR_PHYSICAL, "ALLOCATOR_PHYSICAL", 256));
  {
    struct Block {
      char bytes[100];
    };
    ItemPool<Block> pool(30, ALLOCATOR_PHYSICAL);
    Block* first = pool.Get();
    Block* second = pool.Get();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(MemoryManager::Get().FindAllocator(first), &heap);
    EXPECT_EQ(pool.Get(), nullptr);
    EXPECT_TRUE(dir.Exists("MemProf-OutOfMemory.txt"));
    pool.Return(second);
    EXPECT_EQ(pool.Get(), second);  // recycled: no allocation needed
    pool.Return(second);
    pool.Return(first);
  }
  EXPECT_EQ(heap.GetLiveAllocationCount(), 0);
  MemoryManager::Get().UnregisterAllocator(ALLOCATOR_PHYSICAL);
}

}  // namespace
