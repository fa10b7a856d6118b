/*
 * Lends out ring slots by address: a Peek returns a pointer into m_slots, the caller uses that
 * slot after the lock is released, and the matching Commit moves the index and releases the other
 * side's semaphore. Commits do not check the count, so each must follow a Peek that returned a
 * slot.
 */
#include "kernel/streaming/streamqueue.h"

namespace {
int ClampCapacity(int capacity) {
  if (capacity < 1) return 1;
  return capacity > StreamQueue::kMaxCapacity ? StreamQueue::kMaxCapacity : capacity;
}
}  // namespace

StreamQueue::StreamQueue(int capacity)
    : m_capacity(ClampCapacity(capacity)),
      m_itemsAvailable(0, ClampCapacity(capacity)),
      m_freeSlots(ClampCapacity(capacity), ClampCapacity(capacity)),
      m_readIndex(0),
      m_writeIndex(0),
      m_count(0) {
  for (int i = 0; i < kMaxCapacity; ++i) m_slots[i] = nullptr;
}

StreamBlockEntry** StreamQueue::PeekWrite() {
  CriticalSectionLock lock(m_lock);
  return m_count >= m_capacity ? nullptr : &m_slots[m_writeIndex];
}

void StreamQueue::CommitWrite() {
  {
    CriticalSectionLock lock(m_lock);
    // Wraps at m_capacity, not kMaxCapacity: with capacity 3 the index runs 0, 1, 2, 0.
    m_writeIndex = m_writeIndex + 1 == m_capacity ? 0 : m_writeIndex + 1;
    ++m_count;
  }
  m_itemsAvailable.Release(1);
}

StreamBlockEntry** StreamQueue::PeekRead() {
  CriticalSectionLock lock(m_lock);
  return m_count <= 0 ? nullptr : &m_slots[m_readIndex];
}

void StreamQueue::CommitRead() {
  {
    CriticalSectionLock lock(m_lock);
    m_readIndex = m_readIndex + 1 == m_capacity ? 0 : m_readIndex + 1;
    --m_count;
  }
  m_freeSlots.Release(1);
}

int StreamQueue::GetCount() {
  CriticalSectionLock lock(m_lock);
  return m_count;
}
