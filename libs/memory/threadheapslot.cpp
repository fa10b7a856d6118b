#include "libs/memory/threadheapslot.h"

#include <atomic>

namespace {
// One flag per slot, set while a thread holds the slot. Taking and giving
// back a slot are single atomic operations, so no lock is needed and a
// thread's slot never moves when other threads come and go.
std::atomic<bool> g_slotTaken[kThreadHeapSlotCount];

bool TryTake(int slot) {
  bool expected = false;
  return g_slotTaken[slot].compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

// The calling thread's slot (kept in g_threadHeapSlotPlusOne). The object
// exists for its destructor, which gives the slot back when the thread ends
// without having released it, so a finished thread cannot keep a heap from
// the threads that come after it; it is touched when a slot is taken, which
// registers that destructor.
class ThreadSlot {
public:
  ~ThreadSlot() { Release(); }
  int Get() const { return GetCurrentThreadHeapSlot(); }
  void Set(int slot) { g_threadHeapSlotPlusOne = slot + 1; }
  void Release() {
    const int slot = Get();
    if (slot < 0) return;
    g_slotTaken[slot].store(false, std::memory_order_release);
    g_threadHeapSlotPlusOne = 0;
  }
};

thread_local ThreadSlot t_slot;
}  // namespace

__thread int g_threadHeapSlotPlusOne = 0;

int ClaimMainThreadHeapSlot() {
  if (t_slot.Get() == 0) return 0;
  if (!TryTake(0)) return -1;
  // A thread holds one slot: one it held before goes back.
  t_slot.Release();
  t_slot.Set(0);
  return 0;
}

int AcquireThreadHeapSlot() {
  // A thread that already has a slot keeps it rather than taking a second.
  if (t_slot.Get() >= 0) return t_slot.Get();
  for (int slot = 1; slot < kThreadHeapSlotCount; ++slot) {
    if (TryTake(slot)) {
      t_slot.Set(slot);
      return slot;
    }
  }
  return -1;
}

void ReleaseThreadHeapSlot() { t_slot.Release(); }

