#pragma once
// Each thread of the engine's thread list owns one of the per-thread
// temporary heaps for as long as it runs. The slot is stable: it does not
// change when other threads come and go. A thread without a slot (one the
// engine did not create, or a fifteenth thread) has no temporary heap and
// its temporary allocations go to the default allocator.

// Number of per-thread temporary heaps.
const int kThreadHeapSlotCount = 14;

// Gives the calling thread slot 0, the main thread's slot. Returns 0, or -1
// when slot 0 is already taken by another thread.
int ClaimMainThreadHeapSlot();
// Gives the calling thread the lowest free slot from 1 on; -1 when none is free.
int AcquireThreadHeapSlot();
// Gives the calling thread's slot back (nothing when it has none).
void ReleaseThreadHeapSlot();
// The calling thread's slot, stored one plus the slot so that the
// zero-initialised value of a new thread means "none". A plain thread-local
// integer: reading it is one load, with no initialisation check (every
// allocation and release of the temporary heaps reads it).
extern __thread int g_threadHeapSlotPlusOne;

// The calling thread's slot, or -1.
inline int GetCurrentThreadHeapSlot() { return g_threadHeapSlotPlusOne - 1; }
