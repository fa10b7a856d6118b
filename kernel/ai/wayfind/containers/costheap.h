#pragma once
// Nav::CCostHeap: the open list of the traversals, a binary min-heap of
// (cost, payload) entries of fixed capacity. Entries leave by cost, and
// entries of equal cost in the order they were pushed: the order of a list
// kept sorted by cost into which each entry goes after those of equal cost,
// without walking the list on every insertion. A cost that is not a number
// orders as +infinity.
//
// With a payload range, the heap keeps where each payload (below the range)
// sits, so that it can be found and removed; a payload is then in the heap
// at most once.
//
// Nav::CIdSet: a set of 32-bit ids of fixed capacity (open addressing),
// emptied in constant time.
#include <cstdint>

namespace Nav {

class CCostHeap {
public:
  struct CEntry {
    float cost;
    uint32_t payload;
    uint64_t order;
  };

  CCostHeap();
  ~CCostHeap();

  // Room for capacity entries and, when payloadRange > 0, the positions of
  // payloads below it; then empty. False (and no room) when the storage
  // could not be had.
  bool Allocate(uint32_t capacity, uint32_t payloadRange);
  void Free();
  // Empty; the positions of the entries held are cleared.
  void Clear();

  // False when full or when the payload is outside a given range.
  bool Push(float cost, uint32_t payload);
  // The first entry; only when not empty.
  const CEntry& Top() const { return m_entries[0]; }
  void Pop();
  // Needs the payload range: whether the payload is held, and its removal.
  bool Contains(uint32_t payload) const;
  bool Remove(uint32_t payload);

  bool IsEmpty() const { return m_count == 0; }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }
  // The entries in heap order (not in leaving order).
  const CEntry& GetEntry(uint32_t i) const { return m_entries[i]; }

private:
  CCostHeap(const CCostHeap&) = delete;
  CCostHeap& operator=(const CCostHeap&) = delete;

  static bool Before(const CEntry& a, const CEntry& b) {
    return a.cost < b.cost || (a.cost == b.cost && a.order < b.order);
  }
  void Place(uint32_t at, const CEntry& entry);
  void SiftUp(uint32_t at, const CEntry& entry);
  void SiftDown(uint32_t at, const CEntry& entry);
  void RemoveAt(uint32_t at);

  CEntry* m_entries;
  int32_t* m_positions;
  uint32_t m_capacity;
  uint32_t m_range;
  uint32_t m_count;
  uint64_t m_pushes;
};

class CIdSet {
public:
  CIdSet();
  ~CIdSet();

  // Room for capacity ids; then empty. False (and no room) when the
  // storage could not be had.
  bool Allocate(uint32_t capacity);
  void Free();
  void Clear();
  // False when the id was there already or the set is full.
  bool Insert(uint32_t id);
  bool Contains(uint32_t id) const;

private:
  CIdSet(const CIdSet&) = delete;
  CIdSet& operator=(const CIdSet&) = delete;

  uint32_t SlotOf(uint32_t id) const;

  // Per slot: the id and the generation it was written in; a slot of an
  // older generation is free.
  uint32_t* m_ids;
  uint32_t* m_generations;
  uint32_t m_mask;
  uint32_t m_capacity;
  uint32_t m_count;
  uint32_t m_generation;
};

}  // namespace Nav
