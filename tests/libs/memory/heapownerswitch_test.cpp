// The end of a heap's owner fast path (suballocator.h): the owning thread
// takes the heap lock without an atomic read-modify-write until other
// threads lock often; then every thread takes the critical section. The
// switch must never let the owner and another thread into the heap at once.
#include <gtest/gtest.h>
#include <linux/hw_breakpoint.h>
#include <linux/membarrier.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/threadheapslot.h"
#include "platform/win32/sanitizers.h"
#include "tests/libs/memory/heapcheck.h"

namespace {

// A heap slot for the calling thread while the object lives.
class SwitchTestSlot {
public:
  SwitchTestSlot() : m_slot(AcquireThreadHeapSlot()) {}
  ~SwitchTestSlot() { ReleaseThreadHeapSlot(); }
  int Get() const { return m_slot; }

private:
  int m_slot;
};

// Whether the system offers the process-wide barrier the fast path needs.
bool SwitchTestHasProcessBarrier() {
  const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0;
}

// Allocates, fills, checks and releases blocks of one heap, keeping up to
// 24 alive; the number of damaged or missing blocks.
int ChurnSharedHeap(FirstFitSubAllocator& heap, int operations, uint8_t seed) {
  std::vector<heapcheck::LiveBlock> live;
  int damaged = 0;
  for (int i = 0; i < operations; ++i) {
    if (live.size() < 24 && (i % 5) != 4) {
      const int32_t size = 8 + (i * 37 + seed) % 200;
      uint8_t* block = static_cast<uint8_t*>(heap.Allocate(size, "", 0));
      if (!block) {
        ++damaged;
        continue;
      }
      live.push_back({block, size, static_cast<uint8_t>(seed + i)});
      heapcheck::Fill(live.back());
    } else if (!live.empty()) {
      const size_t k = static_cast<size_t>(i) % live.size();
      if (heapcheck::FirstDamaged(live[k], live[k].size) >= 0) ++damaged;
      heap.Free(live[k].address);
      live[k] = live.back();
      live.pop_back();
    }
  }
  for (const heapcheck::LiveBlock& block : live) {
    if (heapcheck::FirstDamaged(block, block.size) >= 0) ++damaged;
    heap.Free(block.address);
  }
  return damaged;
}

}  // namespace

// The owner and two other threads work on one heap as fast as they can
// while the other threads' locks end the owner's fast path: before, during
// and after the switch no block is handed out twice or damaged and the heap
// stays whole. The ThreadSanitizer suite runs it with the fast path on, where
// a thread in the heap without the lock is reported.
TEST(HeapOwnerSwitchTest, SwitchUnderLoadKeepsTheHeapWhole) {
  const int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    heapcheck::Region region(1 << 18);
    FirstFitSubAllocator heap(true);
    heap.Init(region.Base(), "shared", region.Size());
    std::atomic<int> ownerSlot{-1};
    std::atomic<bool> go{false};
    std::atomic<int> damaged{0};
    std::thread owner([&] {
      SwitchTestSlot slot;
      ownerSlot.store(slot.Get());
      while (!go.load()) std::this_thread::yield();
      damaged += ChurnSharedHeap(heap, 3000, 1);
    });
    while (ownerSlot.load() < 0) std::this_thread::yield();
    heap.SetOwnerSlot(ownerSlot.load());
    if (!SwitchTestHasProcessBarrier()) {
      go = true;
      owner.join();
      GTEST_SKIP() << "no process-wide barrier here: every thread takes the section";
    }
    // On in every build, ThreadSanitizer's too.
    EXPECT_EQ(heap.GetOwnerSlot(), ownerSlot.load());
    std::thread first([&] { damaged += ChurnSharedHeap(heap, 3000, 2); });
    std::thread second([&] {
      SwitchTestSlot slot;  // a slot of its own: still another thread for this heap
      damaged += ChurnSharedHeap(heap, 3000, 3);
    });
    go = true;
    owner.join();
    first.join();
    second.join();
    EXPECT_EQ(heap.GetOwnerSlot(), -1) << "the other threads locked often enough to end the fast path";
    ASSERT_EQ(damaged.load(), 0);
    ASSERT_EQ(heap.GetOccupiedBlockCount(), 0);
    ASSERT_EQ(heapcheck::CheckFirstFit(heap), "");
  }
}

// The one interleaving that the switch must survive, made on purpose: the
// owner has read the fast-path slot and stops there (a hardware watchpoint
// on its heap-slot variable, read right after the slot); another thread
// then ends the fast path, and a third takes the section without
// announcing itself and stays inside. When the owner goes on it must wait
// for the section instead of entering beside that thread. Not in the
// ThreadSanitizer build, which delays signals: the owner could not be
// stopped at one instruction there.
#if !VELMAR_TSAN
namespace {

// A heap of nothing but its lock: counts the threads inside, and keeps the
// thread given a hold flag inside until the flag clears.
class LockOnlyHeap : public SubAllocator {
public:
  LockOnlyHeap() : SubAllocator(true) {}
  void Enter(const std::atomic<bool>* hold) {
    ScopedLock lock(this);
    if (m_inside.fetch_add(1) != 0) ++m_overlaps;
    if (hold) {
      m_held = true;
      while (hold->load()) sched_yield();
    }
    m_inside.fetch_sub(1);
  }
  int GetOverlaps() const { return m_overlaps.load(); }
  bool IsHeld() const { return m_held.load(); }

  void* Allocate(int32_t, const char*, int) override { return nullptr; }
  void* AllocateAligned(int32_t, int32_t, const char*, int) override { return nullptr; }
  void Free(void*) override {}
  void FreeAligned(void*) override {}
  void* Reallocate(void*, int32_t, const char*, int) override { return nullptr; }
  int32_t GetAllocationSize(void*) override { return 0; }

private:
  std::atomic<int> m_inside{0};
  std::atomic<int> m_overlaps{0};
  std::atomic<bool> m_held{false};
};

// The watchpoint's signal stops the owner until it is let go.
std::atomic<int> g_switchWatchFd{-1};
std::atomic<bool> g_ownerStopped{false};
std::atomic<bool> g_ownerLetGo{false};

void StopOwnerAtWatchpoint(int, siginfo_t*, void*) {
  const int fd = g_switchWatchFd.exchange(-1);
  if (fd < 0) return;
  ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
  g_ownerStopped = true;
  while (!g_ownerLetGo.load()) sched_yield();
}

// A write-or-read watchpoint on address for the calling thread that raises
// SIGTRAP in it; -1 when the system offers none.
int OpenSwitchWatchpoint(const void* address) {
  perf_event_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.type = PERF_TYPE_BREAKPOINT;
  attr.size = sizeof attr;
  attr.bp_type = HW_BREAKPOINT_RW;
  attr.bp_addr = reinterpret_cast<uintptr_t>(address);
  attr.bp_len = HW_BREAKPOINT_LEN_4;
  attr.sample_period = 1;
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  attr.sigtrap = 1;
  attr.remove_on_exec = 1;
  return static_cast<int>(syscall(__NR_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// The scheduler state letter of a thread of this process ('S': asleep).
char SwitchTestThreadState(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* file = std::fopen(path, "r");
  if (!file) return '?';
  char line[512] = {};
  const size_t got = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  const char* end = std::strrchr(line, ')');  // the name may hold blanks
  return got > 0 && end && end[1] == ' ' ? end[2] : '?';
}

}  // namespace

TEST(HeapOwnerSwitchTest, OwnerStoppedBeforeTheSwitchWaitsForTheSection) {
  LockOnlyHeap heap;
  std::atomic<int> ownerSlot{-1};
  std::atomic<pid_t> ownerTid{0};
  std::atomic<int> setUp{0};  // 1 watching, -1 no watchpoint
  std::atomic<bool> enter{false};
  std::atomic<bool> ownerDone{false};
  g_ownerStopped = false;
  g_ownerLetGo = false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = &StopOwnerAtWatchpoint;
  action.sa_flags = SA_SIGINFO;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGTRAP, &action, &previous), 0);

  std::thread owner([&] {
    SwitchTestSlot slot;
    ownerSlot = slot.Get();
    ownerTid = static_cast<pid_t>(syscall(SYS_gettid));
    const int fd = OpenSwitchWatchpoint(&g_threadHeapSlotPlusOne);
    setUp = fd >= 0 ? 1 : -1;
    if (fd < 0) return;
    while (!enter.load()) sched_yield();
    g_switchWatchFd = fd;
    ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    heap.Enter(nullptr);  // stops at the watchpoint, inside the lock
    ownerDone = true;
    close(fd);
  });
  while (setUp.load() == 0 || ownerSlot.load() < 0) sched_yield();
  heap.SetOwnerSlot(ownerSlot.load());
  if (setUp.load() < 0 || heap.GetOwnerSlot() < 0) {
    owner.join();
    sigaction(SIGTRAP, &previous, nullptr);
    GTEST_SKIP() << "no hardware watchpoints or no process-wide barrier here";
  }
  // 256 locks of another thread leave the fast path on; the 257th ends it.
  for (int i = 0; i < 256; ++i) heap.Enter(nullptr);
  ASSERT_GE(heap.GetOwnerSlot(), 0);
  enter = true;
  // Some virtual machines open the watchpoint but never raise it: the owner
  // then passes its lock unstopped.
  while (!g_ownerStopped.load() && !ownerDone.load()) sched_yield();
  if (!g_ownerStopped.load()) {
    g_ownerLetGo = true;
    owner.join();
    sigaction(SIGTRAP, &previous, nullptr);
    GTEST_SKIP() << "the hardware watchpoint never fired here";
  }
  heap.Enter(nullptr);
  ASSERT_EQ(heap.GetOwnerSlot(), -1);
  std::atomic<bool> hold{true};
  std::thread holder([&] { heap.Enter(&hold); });
  while (!heap.IsHeld()) sched_yield();
  g_ownerLetGo = true;
  // The owner either enters beside the holder (and finishes) or sleeps in
  // the section's wait until the holder leaves.
  while (!ownerDone.load() && SwitchTestThreadState(ownerTid.load()) != 'S') sched_yield();
  EXPECT_FALSE(ownerDone.load()) << "the owner went into the heap while another thread held it";
  hold = false;
  holder.join();
  owner.join();
  sigaction(SIGTRAP, &previous, nullptr);
  EXPECT_EQ(heap.GetOverlaps(), 0);
}
#endif
