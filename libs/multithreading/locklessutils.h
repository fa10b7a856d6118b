#pragma once
// Single-producer single-consumer ring without locks.
//
// The entry for a running count c is entry[c mod capacity]. The producer
// writes the entry, then publishes it by moving the write count with a
// sequentially consistent store (a full barrier); the consumer
// reads pending entries in order and moves the read count after it has
// consumed one. Pending = write count - read count (unsigned, wraps safely).
//
// The ring never overwrites: Push refuses (returns false) while capacity
// entries are pending, and the caller decides what a refusal means.
#include <atomic>
#include <cstdint>

#include "libs/toolbox/vec.h"

template <typename T>
class LocklessQueue {
public:
  // Storage is taken at once from the memory manager under the category.
  LocklessQueue(uint32_t capacity, int category)
      : m_entries(category, ALLOCATOR_DEFAULT), m_capacity(0), m_writeCount(0), m_readCount(0) {
    if (capacity > 0 && m_entries.Resize(static_cast<int>(capacity))) {
      m_capacity = capacity;
    }
  }

  LocklessQueue(const LocklessQueue&) = delete;
  LocklessQueue& operator=(const LocklessQueue&) = delete;

  uint32_t GetCapacity() const { return m_capacity; }

  uint32_t GetPendingCount() const {
    return m_writeCount.load(std::memory_order_acquire) - m_readCount.load(std::memory_order_acquire);
  }

  // Producer side. False (nothing written) when the ring is full.
  bool Push(const T& entry) {
    const uint32_t write = m_writeCount.load(std::memory_order_relaxed);
    if (write - m_readCount.load(std::memory_order_acquire) >= m_capacity) {
      return false;
    }
    m_entries[static_cast<int>(write % m_capacity)] = entry;
    // A sequentially consistent store: a full barrier before the count moves.
    m_writeCount.store(write + 1, std::memory_order_seq_cst);
    return true;
  }

  // Consumer side: the i-th pending entry (0 = oldest). i < pending count.
  T& Peek(uint32_t i) {
    return m_entries[static_cast<int>((m_readCount.load(std::memory_order_relaxed) + i) % m_capacity)];
  }

  // Consumer side: drops the oldest pending entry.
  void Consume() { m_readCount.store(m_readCount.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
  vec<T> m_entries;
  uint32_t m_capacity;
  std::atomic<uint32_t> m_writeCount;
  std::atomic<uint32_t> m_readCount;
};
