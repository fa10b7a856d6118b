#pragma once
// A fixed ring of entry pointers between exactly one producer thread and one
// consumer thread. Two semaphores count what each side may take: the
// producer takes a free slot, writes it and commits (one item available);
// the consumer takes an item, reads it and commits (one slot free). The
// indices and the count are kept under the ring's critical section.
#include <cstdint>

#include "libs/multithreading/criticalsection.h"
#include "libs/multithreading/waitable.h"

struct StreamBlockEntry;

class StreamQueue {
public:
  static constexpr int kMaxCapacity = 32;

  // capacity is clamped to 1..kMaxCapacity.
  explicit StreamQueue(int capacity);

  // Slot to write, or null when the ring is full.
  StreamBlockEntry** PeekWrite();
  void CommitWrite();
  // Slot to read, or null when the ring is empty.
  StreamBlockEntry** PeekRead();
  void CommitRead();

  // Take a free slot / an available item; timeoutUs as Waitable::Wait
  // (0 polls, -1 waits without limit).
  bool TakeFreeSlot(int32_t timeoutUs) { return m_freeSlots.Wait(timeoutUs); }
  bool TakeItem(int32_t timeoutUs) { return m_itemsAvailable.Wait(timeoutUs); }

  // Wakes a consumer waiting for an item without adding one (shutdown);
  // the consumer finds PeekRead null.
  void WakeConsumer() { m_itemsAvailable.Release(1); }

  int GetCapacity() const { return m_capacity; }
  // The number of items written and not yet read.
  int GetCount();

private:
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  CriticalSection m_lock;
  const int m_capacity;
  Semaphore m_itemsAvailable;
  Semaphore m_freeSlots;
  int32_t m_readIndex;
  int32_t m_writeIndex;
  int32_t m_count;
  StreamBlockEntry* m_slots[kMaxCapacity];
};
