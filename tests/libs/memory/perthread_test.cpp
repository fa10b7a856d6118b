#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/memory/allocatorids.h"
#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/perthreadsuballocator.h"
#include "libs/memory/threadheapslot.h"
#include "tests/libs/memory/heapcheck.h"

namespace {

// A count-down latch: Wait blocks until CountDown was called `count` times.
class Latch {
public:
  explicit Latch(int count) : m_count(count) {}
  void CountDown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_count <= 0) m_done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_count <= 0; });
  }
  void ArriveAndWait() {
    CountDown();
    Wait();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_count;
};

// Gives the thread a heap slot for its lifetime: the main thread's slot or
// the lowest free one.
class ScopedSlot {
public:
  explicit ScopedSlot(bool main) : m_slot(main ? ClaimMainThreadHeapSlot() : AcquireThreadHeapSlot()) {}
  ~ScopedSlot() { ReleaseThreadHeapSlot(); }
  int Get() const { return m_slot; }

private:
  int m_slot;
};

const int32_t kFirstHeapSize = 786432;
const int32_t kOtherHeapSize = 131072;

// The temporary allocator as the set-up builds it: heap 0 with the first
// thread's size, heaps 1-13 with the other threads' size, over a region of
// their total.
class PerThreadTest : public ::testing::Test {
protected:
  PerThreadTest() : m_region(kFirstHeapSize + 13 * kOtherHeapSize) {
    m_heaps.reserve(kThreadHeapSlotCount);
    for (int i = 0; i < kThreadHeapSlotCount; ++i) {
      // Built without their lock, as a heap of one thread would be: adding
      // them must make them safe for releases from other threads.
      m_heaps.emplace_back(new FirstFitSubAllocator(false));
      EXPECT_TRUE(m_allocator.AddHeap(m_heaps.back().get(), i == 0 ? kFirstHeapSize : kOtherHeapSize));
    }
    m_allocator.Init(m_region.Base(), "ALLOCATOR_TEMP", m_region.Size());
  }

  // Where the set-up puts heap i: the heaps lie back to back from the base.
  uint8_t* PartStart(int heap) const {
    return m_region.Base() + (heap == 0 ? 0 : kFirstHeapSize + (heap - 1) * kOtherHeapSize);
  }
  int32_t PartSize(int heap) const { return heap == 0 ? kFirstHeapSize : kOtherHeapSize; }
  bool InPart(const void* block, int heap) const {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    return b >= PartStart(heap) && b < PartStart(heap) + PartSize(heap);
  }

  heapcheck::Region m_region;
  std::vector<std::unique_ptr<FirstFitSubAllocator>> m_heaps;
  PerThreadSubAllocator m_allocator;
};

TEST_F(PerThreadTest, HeapsGetConsecutivePartsAndKeepTheirLock) {
  EXPECT_STREQ(m_allocator.GetClassName(), "PerThreadSubAllocator");
  EXPECT_EQ(m_allocator.GetTotalHeapSize(), 2490368);
  EXPECT_EQ(m_allocator.GetTotalSize(), 2490368);
  EXPECT_EQ(m_allocator.GetLiveAllocationCount(), 0);
  ASSERT_EQ(m_allocator.GetHeapCount(), kThreadHeapSlotCount);
  for (int i = 0; i < kThreadHeapSlotCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_heaps[i]->GetBase(), PartStart(i));
    EXPECT_EQ(m_heaps[i]->GetTotalSize(), PartSize(i));
    EXPECT_TRUE(m_heaps[i]->GetLockFlag());
    EXPECT_EQ(m_allocator.FindHeap(PartStart(i)), m_heaps[i].get());
    EXPECT_EQ(m_allocator.FindHeap(PartStart(i) + PartSize(i) - 1), m_heaps[i].get());
  }
  EXPECT_EQ(m_allocator.FindHeap(m_region.Base() + m_region.Size()), nullptr);
  EXPECT_EQ(m_allocator.FindHeap(m_region.Base() - 1), nullptr);
}

TEST_F(PerThreadTest, SlotChoosesTheHeapAndItsSize) {
  // Slot 0 is the main thread's 768 KB heap; slots from 1 on have 128 KB.
  // Five workers take slots 1-5 and hold them while slot 5 is looked at.
  struct Result {
    int slot = -1;
    int64_t heapSize = 0;
    bool largeFits = false;
    bool smallInOwnPart = false;
  };
  Result results[6];
  Latch acquired(6);
  Latch checked(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      ScopedSlot slot(t == 0);
      Result& result = results[t];
      result.slot = slot.Get();
      acquired.ArriveAndWait();
      SubAllocator* heap = m_allocator.GetCurrentHeap();
      result.heapSize = heap->GetTotalSize();
      // 200,000 bytes fit only the first thread's heap.
      void* large = m_allocator.Allocate(200000, "", 0);
      result.largeFits = large != nullptr;
      void* small = m_allocator.AllocateAligned(1000, 64, "", 0);
      result.smallInOwnPart = small && result.slot >= 0 && InPart(small, result.slot) &&
                              m_allocator.FindHeap(small) == heap && heap == m_heaps[result.slot].get();
      m_allocator.Free(large);
      m_allocator.FreeAligned(small);
      checked.ArriveAndWait();
    });
  }
  for (std::thread& thread : threads) thread.join();

  bool seen[6] = {};
  for (const Result& result : results) {
    ASSERT_GE(result.slot, 0) << "another thread holds a heap slot";
    ASSERT_LT(result.slot, 6);
    seen[result.slot] = true;
    SCOPED_TRACE(result.slot);
    EXPECT_EQ(result.heapSize, result.slot == 0 ? 786432 : 131072);
    EXPECT_EQ(result.largeFits, result.slot == 0);
    EXPECT_TRUE(result.smallInOwnPart);
  }
  for (bool s : seen) EXPECT_TRUE(s);
  for (auto& heap : m_heaps) EXPECT_EQ(heap->GetUsedBytes(), 0);
}

TEST_F(PerThreadTest, BlocksGoBackToTheHeapThatOwnsTheirAddress) {
  // Three threads allocate from their own heaps, then each releases and
  // reallocates the block of the next one.
  const int kThreads = 3;
  int slots[kThreads];
  void* blocks[kThreads] = {};
  int64_t freeBefore[kThreads];
  int64_t freeAfter[kThreads];
  int32_t sizeSeen[kThreads];
  Latch allocated(kThreads);
  Latch released(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ScopedSlot slot(false);
      slots[t] = slot.Get();
      freeBefore[t] = m_allocator.GetFreeBytes();
      blocks[t] = m_allocator.Allocate(5000, "", 0);
      if (blocks[t]) memset(blocks[t], t, 5000);
      allocated.ArriveAndWait();

      void*& other = blocks[(t + 1) % kThreads];
      sizeSeen[t] = m_allocator.GetAllocationSize(other);
      // Growing moves the block within its owner's heap, not into ours.
      other = m_allocator.Reallocate(other, 60000, "", 0);
      if (other) m_allocator.Free(other);
      released.ArriveAndWait();
      freeAfter[t] = m_allocator.GetFreeBytes();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_GE(slots[t], 1);
    EXPECT_GE(sizeSeen[t], 5000);
    EXPECT_EQ(freeAfter[t], freeBefore[t]);
    EXPECT_EQ(m_heaps[slots[t]]->GetUsedBytes(), 0);
    EXPECT_EQ(m_heaps[slots[t]]->GetOccupiedBlockCount(), 0);
  }
}

TEST_F(PerThreadTest, ReleasesFromAnotherThreadDoNotCorruptTheOwnersHeap) {
  // The owner keeps allocating and releasing while a second thread releases
  // the blocks the owner hands it; both work on the owner's heap at once.
  const int kBlocks = 3000;
  std::vector<void*> handed(kBlocks, nullptr);
  // At most kOutstanding handed blocks wait for release, so the owner's
  // 128 KB heap never runs full however the threads are scheduled.
  const int kOutstanding = 256;
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable consumedOne;
  int published = 0;
  int consumed = 0;
  int ownerSlot = -1;
  int64_t ownerFreeAtStart = 0;

  std::thread owner([&] {
    ScopedSlot slot(false);
    ownerSlot = slot.Get();
    ownerFreeAtStart = m_allocator.GetFreeBytes();
    for (int i = 0; i < kBlocks; ++i) {
      void* own = m_allocator.Allocate(8 + i % 200, "", 0);
      void* given = m_allocator.Allocate(16 + i % 100, "", 0);
      if (given) memset(given, 0xC3, 16);
      m_allocator.Free(own);
      {
        std::unique_lock<std::mutex> lock(mutex);
        consumedOne.wait(lock, [&] { return i - consumed < kOutstanding; });
        handed[i] = given;
        published = i + 1;
      }
      ready.notify_one();
    }
  });
  std::thread releaser([&] {
    for (int i = 0; i < kBlocks; ++i) {
      void* block;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return published > i; });
        block = handed[i];
      }
      m_allocator.Free(block);  // this thread has no slot: the address decides
      {
        std::lock_guard<std::mutex> lock(mutex);
        consumed = i + 1;
      }
      consumedOne.notify_one();
    }
  });
  owner.join();
  releaser.join();
  ASSERT_GE(ownerSlot, 1);
  for (void* block : handed) EXPECT_NE(block, nullptr);
  FirstFitSubAllocator& heap = *m_heaps[ownerSlot];
  EXPECT_EQ(heap.GetUsedBytes(), 0);
  EXPECT_EQ(heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ(heap.GetFreeBytes(), ownerFreeAtStart);
  EXPECT_EQ(heapcheck::CheckFirstFit(heap), "");
}

TEST_F(PerThreadTest, OwnerAndOtherThreadsWorkOnOneHeapAtFullSpeed) {
  // No hand-over between the threads: the owner churns on its own heap (on
  // the owner's side of the heap's lock) while two other threads, one with
  // a slot of its own and one without, check and release blocks of the
  // owner's heap as fast as they can take them.
  const int kShared = 1500;
  std::vector<heapcheck::LiveBlock> shared(kShared);
  std::atomic<int> published{0};
  std::atomic<int> taken{0};
  std::atomic<int> damaged{0};
  int ownerSlot = -1;

  std::thread owner([&] {
    ScopedSlot slot(false);
    ownerSlot = slot.Get();
    std::vector<heapcheck::LiveBlock> own;
    for (int i = 0; i < 20000; ++i) {
      if (i < kShared) {
        const int32_t size = 8 + i % 64;
        uint8_t* block = static_cast<uint8_t*>(m_allocator.Allocate(size, "", 0));
        if (!block) {
          ++damaged;
          break;
        }
        shared[i] = {block, size, static_cast<uint8_t>(i)};
        heapcheck::Fill(shared[i]);
        published.store(i + 1, std::memory_order_release);
      }
      if (own.size() < 40) {
        const int32_t size = 1 + i % 300;
        uint8_t* block = static_cast<uint8_t*>(m_allocator.Allocate(size, "", 0));
        if (block) {
          own.push_back({block, size, static_cast<uint8_t>(i * 7)});
          heapcheck::Fill(own.back());
        }
      } else {
        const size_t k = static_cast<size_t>(i) % own.size();
        if (heapcheck::FirstDamaged(own[k], own[k].size) >= 0) ++damaged;
        m_allocator.Free(own[k].address);
        own[k] = own.back();
        own.pop_back();
      }
    }
    for (const heapcheck::LiveBlock& block : own) m_allocator.Free(block.address);
  });
  auto release = [&](bool withSlot) {
    std::unique_ptr<ScopedSlot> slot(withSlot ? new ScopedSlot(false) : nullptr);
    for (;;) {
      const int i = taken.fetch_add(1);
      if (i >= kShared) return;
      while (published.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      if (m_allocator.GetAllocationSize(shared[i].address) < shared[i].size) ++damaged;
      if (heapcheck::FirstDamaged(shared[i], shared[i].size) >= 0) ++damaged;
      m_allocator.Free(shared[i].address);
    }
  };
  std::thread first(release, true);
  std::thread second(release, false);
  owner.join();
  first.join();
  second.join();
  EXPECT_EQ(damaged.load(), 0);
  ASSERT_GE(ownerSlot, 1);
  FirstFitSubAllocator& heap = *m_heaps[ownerSlot];
  EXPECT_EQ(heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ(heap.GetUsedBytes(), 0);
  EXPECT_EQ(heapcheck::CheckFirstFit(heap), "");
}

TEST(HeapOwnerTest, OtherThreadsLockingOftenEndTheOwnersFastPath) {
  heapcheck::Region region(1 << 20);
  FirstFitSubAllocator heap(true);
  heap.Init(region.Base(), "owned", region.Size());
  ScopedSlot slot(false);
  ASSERT_GE(slot.Get(), 0);
  heap.SetOwnerSlot(slot.Get());
  if (heap.GetOwnerSlot() < 0) GTEST_SKIP() << "no process-wide barrier here: every thread takes the section";
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(heap.Allocate(32, "", 0));
  // A few looks from another thread leave the owner its fast path...
  std::thread([&] {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(heap.GetAllocationSize(blocks[i]), 32);
  }).join();
  EXPECT_EQ(heap.GetOwnerSlot(), slot.Get());
  // ...many end it, and the heap goes on working for everyone.
  std::thread([&] {
    for (int i = 100; i < 500; ++i) heap.Free(blocks[i]);
  }).join();
  EXPECT_EQ(heap.GetOwnerSlot(), -1);
  for (int i = 100; i < 500; ++i) blocks[i] = heap.Allocate(16, "", 0);
  for (void* block : blocks) heap.Free(block);
  EXPECT_EQ(heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ(heapcheck::CheckFirstFit(heap), "");
}

TEST_F(PerThreadTest, SlotsStayWhenAnotherThreadReleasesItsSlot) {
  int slotA = -1, slotB = -1, slotC = -1, slotD = -1;
  int slotAAfter = -1, slotCAfter = -1;
  bool cStillUsesItsHeap = false;
  Latch acquired(3);
  Latch bGone(1);
  std::thread b;
  std::thread a([&] {
    ScopedSlot slot(false);
    slotA = slot.Get();
    acquired.ArriveAndWait();
    bGone.Wait();
    slotAAfter = GetCurrentThreadHeapSlot();
  });
  b = std::thread([&] {
    {
      ScopedSlot slot(false);
      slotB = slot.Get();
      acquired.ArriveAndWait();
    }
    EXPECT_EQ(GetCurrentThreadHeapSlot(), -1);
  });
  std::thread c([&] {
    ScopedSlot slot(false);
    slotC = slot.Get();
    acquired.ArriveAndWait();
    bGone.Wait();
    slotCAfter = GetCurrentThreadHeapSlot();
    void* block = m_allocator.Allocate(64, "", 0);
    cStillUsesItsHeap = block && InPart(block, slotC);
    m_allocator.Free(block);
  });
  b.join();
  // B's slot is free again: the next thread to ask gets it, and nobody
  // else's slot moved.
  std::thread d([&] {
    ScopedSlot slot(false);
    slotD = slot.Get();
    bGone.CountDown();
  });
  d.join();
  a.join();
  c.join();
  ASSERT_GE(slotA, 1);
  ASSERT_GE(slotB, 1);
  ASSERT_GE(slotC, 1);
  EXPECT_EQ(slotAAfter, slotA);
  EXPECT_EQ(slotCAfter, slotC);
  EXPECT_TRUE(cStillUsesItsHeap);
  EXPECT_EQ(slotD, slotB);
}

TEST(ThreadHeapSlotTest, EndingThreadGivesItsSlotBack) {
  int first = -1;
  int again = -1;
  int second = -1;
  std::thread([&] {
    first = AcquireThreadHeapSlot();
    again = AcquireThreadHeapSlot();  // a thread holds one slot
  }).join();  // ends without releasing
  std::thread([&] {
    second = AcquireThreadHeapSlot();
    ReleaseThreadHeapSlot();
  }).join();
  ASSERT_GE(first, 1);
  EXPECT_EQ(again, first);
  EXPECT_EQ(second, first);
}

TEST_F(PerThreadTest, ThreadWithoutSlotUsesTheDefaultAllocator) {
  // Through a private manager with this allocator as ALLOCATOR_TEMP: the
  // block lies outside the temporary region, so the manager's release by
  // address finds the default allocator for it.
  // The manager goes first at the end of the test: it returns the region
  // through the allocator's low-level allocator.
  PerThreadSubAllocator temp;
  FirstFitSubAllocator heap0(true);
  FirstFitSubAllocator heap1(true);
  MemoryManager manager;
  manager.UnregisterAllocator(ALLOCATOR_TEMP);
  temp.AddHeap(&heap0, 65536);
  temp.AddHeap(&heap1, 65536);
  ASSERT_TRUE(manager.RegisterAllocator(&temp, ALLOCATOR_TEMP, "ALLOCATOR_TEMP",
                                        static_cast<int32_t>(temp.GetTotalHeapSize())));
  uint8_t* const base = static_cast<uint8_t*>(temp.GetBase());

  std::thread worker([&] {
    ASSERT_EQ(GetCurrentThreadHeapSlot(), -1);
    uint8_t* block = static_cast<uint8_t*>(manager.AllocateMem(300000, ALLOCATOR_TEMP, 0, false));
    ASSERT_NE(block, nullptr);  // more than both heaps together: only the default allocator has it
    EXPECT_TRUE(block < base || block >= base + 131072);
    EXPECT_EQ(manager.FindAllocator(block), manager.GetAllocator(ALLOCATOR_DEFAULT));
    memset(block, 1, 300000);
    uint8_t* grown = static_cast<uint8_t*>(temp.Reallocate(block, 400000, "", 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[299999], 1);
    manager.FreeMem(grown, false);

    void* aligned = temp.AllocateAligned(100, 64, "", 0);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    temp.FreeAligned(aligned);  // outside the region: handed to the default allocator
    EXPECT_EQ(heap0.GetUsedBytes() + heap1.GetUsedBytes(), 0);
  });
  worker.join();

  // A slot above the heaps that exist also has no heap.
  std::vector<std::thread> holders;
  Latch held(3);
  Latch done(1);
  int slots[3];
  bool outside[3] = {};
  for (int t = 0; t < 3; ++t) {
    holders.emplace_back([&, t] {
      ScopedSlot slot(false);
      slots[t] = slot.Get();
      held.ArriveAndWait();
      if (slots[t] >= 2) {
        void* block = temp.Allocate(100, "", 0);
        outside[t] = block && temp.FindHeap(block) == nullptr;
        temp.Free(block);
      }
      done.Wait();
    });
  }
  held.Wait();
  done.CountDown();
  for (std::thread& thread : holders) thread.join();
  int above = 0;
  for (int t = 0; t < 3; ++t) {
    if (slots[t] >= 2) {
      ++above;
      EXPECT_TRUE(outside[t]);
    }
  }
  EXPECT_GE(above, 1);
  EXPECT_EQ(heap1.GetUsedBytes(), 0);
}

}  // namespace
