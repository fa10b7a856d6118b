/*
 * Implements a binary min-heap with an optional payload index, and a hash set that is emptied by
 * changing a generation number. Both take their storage in Allocate and refuse insertions until
 * then. In the heap, entries are written through Place, which keeps the payload index in step;
 * Push and RemoveAt open a hole and let the sift methods move it to where the entry fits. In the
 * set, Insert and Contains both rest on SlotOf.
 */
#include "kernel/ai/wayfind/containers/costheap.h"

#include <cmath>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

namespace {

template <class T>
T* AllocateArrayOf(uint32_t count) {
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  if (count == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  return static_cast<T*>(Nav::Allocate(static_cast<uint32_t>(bytes)));
}

}  // namespace

// ---- CCostHeap

CCostHeap::CCostHeap()
    : m_entries(nullptr), m_positions(nullptr), m_capacity(0), m_range(0), m_count(0), m_pushes(0) {}

CCostHeap::~CCostHeap() { Free(); }

void CCostHeap::Free() {
  Nav::Free(m_entries);
  Nav::Free(m_positions);
  m_entries = nullptr;
  m_positions = nullptr;
  m_capacity = m_range = m_count = 0;
}

bool CCostHeap::Allocate(uint32_t capacity, uint32_t payloadRange) {
  Free();
  if (capacity == 0) return true;
  m_entries = AllocateArrayOf<CEntry>(capacity);
  if (payloadRange > 0) m_positions = AllocateArrayOf<int32_t>(payloadRange);
  // Either allocation may have failed alone, so Free releases the one that succeeded. The capacity
  // is still 0 here, and Push refuses entries on a heap left that way.
  if (!m_entries || (payloadRange > 0 && !m_positions)) {
    Free();
    return false;
  }
  for (uint32_t i = 0; i < payloadRange; ++i) m_positions[i] = -1;
  m_capacity = capacity;
  m_range = payloadRange;
  return true;
}

// Walks the held entries rather than the whole payload range, so the positions must be reset
// before the count is. The push counter can restart because no older entry is left to compare
// with.
void CCostHeap::Clear() {
  if (m_positions)
    for (uint32_t i = 0; i < m_count; ++i) m_positions[m_entries[i].payload] = -1;
  m_count = 0;
  m_pushes = 0;
}

void CCostHeap::Place(uint32_t at, const CEntry& entry) {
  m_entries[at] = entry;
  if (m_positions) m_positions[entry.payload] = static_cast<int32_t>(at);
}

// Moves the hole at `at` up until the entry fits there.
void CCostHeap::SiftUp(uint32_t at, const CEntry& entry) {
  while (at > 0) {
    const uint32_t parent = (at - 1) / 2;
    if (!Before(entry, m_entries[parent])) break;
    Place(at, m_entries[parent]);
    at = parent;
  }
  Place(at, entry);
}

void CCostHeap::SiftDown(uint32_t at, const CEntry& entry) {
  for (;;) {
    uint32_t child = 2 * at + 1;
    if (child >= m_count) break;
    // Picks the earlier of the two children, so that the one moved up may stand above its sibling.
    if (child + 1 < m_count && Before(m_entries[child + 1], m_entries[child])) ++child;
    if (!Before(m_entries[child], entry)) break;
    Place(at, m_entries[child]);
    at = child;
  }
  Place(at, entry);
}

bool CCostHeap::Push(float cost, uint32_t payload) {
  if (m_count == m_capacity || (m_positions && payload >= m_range)) return false;
  // NaN compares false with everything and would break the heap order, so it is stored as
  // infinity. The push number settles ties: of two entries with cost 5, the one pushed first
  // leaves first.
  const CEntry entry = {std::isnan(cost) ? INFINITY : cost, payload, m_pushes++};
  SiftUp(m_count++, entry);
  return true;
}

void CCostHeap::RemoveAt(uint32_t at) {
  if (m_positions) m_positions[m_entries[at].payload] = -1;
  // A copy, since sifting overwrites cells. The count drops first so that SiftDown no longer sees
  // the old last cell.
  const CEntry last = m_entries[--m_count];
  if (at == m_count) return;
  // The last entry may come from another branch and belong above the hole. In costs 1, 10, 2, 11,
  // 12, 3, 4, removing 11 puts 4 under 10, so it has to move up.
  if (at > 0 && Before(last, m_entries[(at - 1) / 2])) SiftUp(at, last);
  else SiftDown(at, last);
}

void CCostHeap::Pop() {
  if (m_count > 0) RemoveAt(0);
}

bool CCostHeap::Contains(uint32_t payload) const {
  return m_positions && payload < m_range && m_positions[payload] >= 0;
}

bool CCostHeap::Remove(uint32_t payload) {
  if (!Contains(payload)) return false;
  RemoveAt(static_cast<uint32_t>(m_positions[payload]));
  return true;
}

// ---- CIdSet

CIdSet::CIdSet()
    : m_ids(nullptr), m_generations(nullptr), m_mask(0), m_capacity(0), m_count(0), m_generation(1) {}

CIdSet::~CIdSet() { Free(); }

void CIdSet::Free() {
  Nav::Free(m_ids);
  Nav::Free(m_generations);
  m_ids = m_generations = nullptr;
  m_mask = m_capacity = m_count = 0;
}

// At most half the slots are ever in use, so a probe always ends.
bool CIdSet::Allocate(uint32_t capacity) {
  Free();
  if (capacity == 0) return true;
  if (capacity > 0x40000000u) return false;
  // A power of two, so that m_mask can wrap slot numbers: capacity 5 gives 16 slots and mask 15.
  // The limit above keeps 2 * capacity within 32 bits.
  uint32_t slots = 2;
  while (slots < 2 * capacity) slots *= 2;
  m_ids = AllocateArrayOf<uint32_t>(slots);
  m_generations = AllocateArrayOf<uint32_t>(slots);
  if (!m_ids || !m_generations) {
    Free();
    return false;
  }
  // Generation 0 differs from the starting generation 1, so all slots begin free and the ids need
  // no initial value.
  for (uint32_t i = 0; i < slots; ++i) m_generations[i] = 0;
  m_mask = slots - 1;
  m_capacity = capacity;
  m_generation = 1;
  return true;
}

void CIdSet::Clear() {
  m_count = 0;
  if (++m_generation != 0) return;
  // Once in four billion clears the generations start over.
  for (uint32_t i = 0; m_generations && i <= m_mask; ++i) m_generations[i] = 0;
  m_generation = 1;
}

// The slot holding the id, or the free slot where it would go.
uint32_t CIdSet::SlotOf(uint32_t id) const {
  uint32_t slot = (id * 2654435761u) & m_mask;
  while (m_generations[slot] == m_generation && m_ids[slot] != id) slot = (slot + 1) & m_mask;
  return slot;
}

bool CIdSet::Insert(uint32_t id) {
  if (!m_ids || m_count == m_capacity) return false;
  const uint32_t slot = SlotOf(id);
  if (m_generations[slot] == m_generation) return false;
  m_ids[slot] = id;
  m_generations[slot] = m_generation;
  ++m_count;
  return true;
}

bool CIdSet::Contains(uint32_t id) const {
  // SlotOf stops at the id or at a free slot, so a current generation here means the id was found.
  return m_ids && m_generations[SlotOf(id)] == m_generation;
}

}  // namespace Nav
