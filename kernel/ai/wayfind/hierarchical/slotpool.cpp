/*
 * Splits one memory block per pool into equal slots and turns the bytes read into a slot into
 * pointers to nodes, edges and border nodes. The CSlotPool constructor builds the slots, then
 * AllocateSlotMemory gives each its piece of the block and sets the pointers whose offsets are
 * fixed. Once a reading slot's readDone is 1, CompleteReads moves it to kRead and calls
 * OnDataRead, which works out the offsets that depend on the counts. The Find functions scan from
 * index 0, so the lowest matching slot wins.
 */
#include "kernel/ai/wayfind/hierarchical/slotpool.h"

#include <cstring>
#include <new>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

// The copy keeps the bytes in the host's own order, so the word is right on a little-endian
// machine.
static uint32_t ReadSlotWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

CBaseSlot::CBaseSlot(int kind)
    : lock(false), releaseWhenReady(false), priority(0), state(kFree), record(nullptr), borderNodeCount(0),
      readDone(0), hostMemory(nullptr), m_header(nullptr), m_buffer(nullptr), m_capacity(0), m_counts(nullptr), m_nodes(nullptr),
      m_edges(nullptr), m_firstBorderNode(nullptr), m_kind(kind) {}


// Without a header each word reads as 0; a concrete slot then sees a node stride below 4 and
// refuses its data.
uint32_t CBaseSlot::HeaderWord(uint32_t offset) const { return m_header ? ReadSlotWord(m_header + offset) : 0; }

bool CBaseSlot::FitsInSlot(uint64_t offset, uint64_t count, uint64_t stride) const {
  // The offset is tested first so that the subtraction cannot wrap. With capacity 100 and offset
  // 8, two records of 32 bytes fit (64 <= 92) and three do not (96 > 92).
  return offset <= m_capacity && count * stride <= m_capacity - offset;
}

// The caller must already have checked that nodeCount nodes of this stride fit the slot, because
// the loop itself has no bound on the buffer.
void CBaseSlot::CountBorderNodes(uint32_t nodeCount, uint32_t stride) {
  borderNodeCount = 0;
  m_firstBorderNode = nullptr;
  for (uint32_t i = 0; i < nodeCount; ++i) {
    uint8_t* node = m_nodes + static_cast<uint64_t>(i) * stride;
    if ((ReadSlotWord(node) & 0x80000000u) == 0) continue;
    if (!m_firstBorderNode) m_firstBorderNode = node;
    ++borderNodeCount;
  }
}

void CConcreteSlot::SetupPointers() {
  m_counts = m_buffer;
  m_nodes = m_buffer ? m_buffer + 8 : nullptr;
}

bool CConcreteSlot::OnDataRead(bool convert) {
  (void)convert;
  const uint32_t nodeStride = HeaderWord(kHeaderNodeStride);
  const uint32_t edgeStride = HeaderWord(kHeaderEdgeStride);
  const uint32_t n = GetNodeCount();
  // The sum is made in 64 bits so that a huge count cannot wrap into a small offset. Ten nodes of
  // 32 bytes put the edges at 8 + 320 = 328.
  const uint64_t edgesAt = 8 + static_cast<uint64_t>(n) * nodeStride;
  maxEdgeLength = 0.0f;
  borderNodeCount = 0;
  m_firstBorderNode = nullptr;
  m_edges = nullptr;
  // CountBorderNodes reads the first 4 bytes of each node, hence the minimum stride of 4. Node 0's
  // twin word at +20 is read too, so as soon as there is a node the stride must be at least 24.
  if (!m_buffer || m_capacity < 8 || nodeStride < 4 || !FitsInSlot(8, n, nodeStride) ||
      !FitsInSlot(edgesAt, GetEdgeCount(), edgeStride) || (n > 0 && nodeStride < kNodeTwinWord + 4))
    return false;
  m_edges = m_buffer + edgesAt;
  if (n > 0) {
    uint8_t* twin = m_nodes + kNodeTwinWord;
    uint32_t word = ReadSlotWord(twin);
    // The word holds the bits of a float. Because it is cleared after the copy, a second run over
    // the same bytes would find 0 and leave maxEdgeLength at 0.
    if (word != 0) {
      std::memcpy(&maxEdgeLength, &word, 4);
      word = 0;
      std::memcpy(twin, &word, 4);
    }
  }
  CountBorderNodes(n, nodeStride);
  return true;
}

void CAbstractSlot::SetupPointers() {
  m_counts = m_buffer ? m_buffer + 1 : nullptr;
  m_nodes = m_buffer ? m_buffer + 9 : nullptr;
}

bool CAbstractSlot::OnDataRead(bool convert) {
  (void)convert;
  const uint32_t n = GetNodeCount();
  const uint32_t e = GetEdgeCount();
  const uint64_t edgesAt = 9 + static_cast<uint64_t>(n) * kNodeBytes;
  // With 2 nodes and 3 edges the edges start at 9 + 64 = 73 and the sub-path table at 73 + 48 =
  // 121.
  const uint64_t subPathsAt = edgesAt + static_cast<uint64_t>(e) * kEdgeBytes;
  borderNodeCount = 0;
  m_firstBorderNode = nullptr;
  m_edges = nullptr;
  subPaths = nullptr;
  if (!m_buffer || m_capacity < 9 || !FitsInSlot(9, n, kNodeBytes) || !FitsInSlot(edgesAt, e, kEdgeBytes))
    return false;
  m_edges = m_buffer + edgesAt;
  subPaths = m_buffer + subPathsAt;
  CountBorderNodes(n, kNodeBytes);
  return true;
}

// The derived destructor has run by now, so the slots pointing into the block are gone before the
// block is freed.
CBasePool::~CBasePool() {
  m_count = 0;
  Free(m_block);
  m_block = nullptr;
}

void CBasePool::AllocateSlotMemory(uint32_t size) {
  const uint64_t total = static_cast<uint64_t>(size) * m_count;
  // The product is checked in 64 bits because the cast to 32 would otherwise ask for a block too
  // small for the slots.
  m_block = size == 0 || total > 0xFFFFFFFFu ? nullptr : static_cast<uint8_t*>(Allocate(static_cast<uint32_t>(total)));
  if (!m_block) {
    m_count = 0;
    return;
  }
  // GetSlot is pure virtual in this class, so this routine may run only from a derived constructor
  // or later, with the slot array and m_count already set.
  for (uint32_t i = 0; i < m_count; ++i) {
    CBaseSlot* slot = GetSlot(i);
    slot->SetBuffer(m_block + static_cast<uint64_t>(i) * size, size);
    slot->SetupPointers();
  }
}

CBaseSlot* CBasePool::FindReleasedSlot() const {
  for (uint32_t i = 0; i < m_count; ++i)
    if (GetSlot(i)->state == CBaseSlot::kReleased) return GetSlot(i);
  return nullptr;
}

CBaseSlot* CBasePool::FindReadSlot(uint32_t* index) const {
  for (uint32_t i = 0; i < m_count; ++i) {
    CBaseSlot* slot = GetSlot(i);
    // Slots at prefetch priority are passed over even when their data is in.
    if (slot->state != CBaseSlot::kRead || slot->priority == 1) continue;
    if (index) *index = i;
    return slot;
  }
  return nullptr;
}

void CBasePool::CompleteReads(bool convert) {
  for (uint32_t i = 0; i < m_count; ++i) {
    CBaseSlot* slot = GetSlot(i);
    // The acquire load pairs with the release store of the file thread, so the sector's bytes are
    // visible before OnDataRead looks at them.
    if (slot->state != CBaseSlot::kReading || slot->readDone.load(std::memory_order_acquire) != 1) continue;
    slot->state = CBaseSlot::kRead;
    slot->OnDataRead(convert);
  }
}

CBaseSlot* CBasePool::FindSlotBySector(uint32_t sectorId) const {
  for (uint32_t i = 0; i < m_count; ++i) {
    CBaseSlot* slot = GetSlot(i);
    // A slot with priority 0 still counts when it is released, since its data is kept; in any
    // other state it is passed over even if its record matches.
    if (slot->record && slot->record->id == sectorId &&
        (slot->priority != 0 || slot->state == CBaseSlot::kReleased))
      return slot;
  }
  return nullptr;
}

template <class Slot>
CSlotPool<Slot>::CSlotPool(uint32_t slotCount, uint32_t slotSize, const uint8_t* header)
    : m_slots(nullptr), m_slotArrayCount(0) {
  const uint64_t bytes = static_cast<uint64_t>(slotCount) * sizeof(Slot);
  void* storage = slotCount == 0 || bytes > 0xFFFFFFFFu ? nullptr : Allocate(static_cast<uint32_t>(bytes));
  if (!storage) return;
  m_slots = static_cast<Slot*>(storage);
  for (uint32_t i = 0; i < slotCount; ++i) {
    // Allocate returns raw storage, so each slot is constructed in place and later destroyed by
    // hand.
    new (&m_slots[i]) Slot();
    m_slots[i].SetHeader(header);
    m_slots[i].SetBuffer(nullptr, slotSize);
  }
  // Kept apart from m_count, which AllocateSlotMemory sets to 0 when the block cannot be had; the
  // destructor still has to destroy all the slots built here.
  m_slotArrayCount = slotCount;
  m_count = slotCount;
  AllocateSlotMemory(slotSize);
}

template <class Slot>
CSlotPool<Slot>::~CSlotPool() {
  for (uint32_t i = 0; i < m_slotArrayCount; ++i) m_slots[i].~Slot();
  Free(m_slots);
  m_slots = nullptr;
  m_slotArrayCount = 0;
}

// The template's members are defined in this file, so a pool of another slot type needs its own
// instantiation here.
template class CSlotPool<CAbstractSlot>;
template class CSlotPool<CConcreteSlot>;

}  // namespace Nav
