#pragma once
// The memory slots a graph context streams its sectors into. Each context
// owns two pools (abstract and concrete sectors), each one block of equal
// slots taken once; a slot holds one sector's bytes as they were read, the
// pointers into them and the sector's streaming state. Nothing is
// allocated per sector.
//
// Slot states: 0 free, 1 requested, 2 reading, 3 read, 4 linking, 5 ready,
// 6 released (data and links kept), 7 unloading. Priority: 0 none,
// 1 prefetch, 2 to 4 from the graph handles holding the sector.
//
// Sector data layout (little-endian words):
//   concrete: node count at +0, edge count at +4, nodes at +8 (the header's
//             node stride each), then the edges (edge stride each);
//   abstract: node count at +1, edge count at +5, nodes at +9 (32 bytes
//             each), edges (16 bytes each), then the sub-path table.
// Abstract data is not word-aligned, so every word is read by copy.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

// A sector's record in the database's sector table (48 bytes, as in the
// stream). bounds holds six floats (min x, max x, min y, max y, min z,
// max z) in the box layout, three cell coordinates in the cell layout.
struct CSectorRecord {
  uint32_t id;
  uint32_t bounds[6];
  uint32_t level;
  uint32_t dataSize;
  uint32_t dataOffset;
  uint32_t hostWordA;
  uint32_t hostWordB;
};
static_assert(sizeof(CSectorRecord) == 48, "sector records are read straight from the stream");

class CBaseSlot : public CObject {
public:
  enum { kFree = 0, kRequested, kReading, kRead, kLinking, kReady, kReleased, kUnloading };
  static constexpr uint32_t kHeaderNodeStride = 124;
  static constexpr uint32_t kHeaderEdgeStride = 128;

  // kind: 0 abstract, 1 concrete.
  explicit CBaseSlot(int kind);

  // 0 abstract, 1 concrete.
  int GetKind() const { return m_kind; }
  // Points the counts and the node array into the buffer.
  virtual void SetupPointers() = 0;
  // Finds the edges and border nodes once the data is in. convert is the
  // context's byte-swap setting; the data is little-endian and stays as it
  // is. False (no nodes, no edges) when the counts do not fit the slot.
  virtual bool OnDataRead(bool convert) = 0;
  uint32_t GetNodeCount() const { return m_counts ? CountWord(0) : 0; }
  uint32_t GetEdgeCount() const { return m_counts ? CountWord(4) : 0; }

  void SetHeader(const uint8_t* header) { m_header = header; }
  const uint8_t* GetHeader() const { return m_header; }
  void SetBuffer(uint8_t* buffer, uint32_t capacity) {
    m_buffer = buffer;
    m_capacity = capacity;
  }
  uint8_t* GetBuffer() const { return m_buffer; }
  uint32_t GetCapacity() const { return m_capacity; }

  bool lock;
  bool releaseWhenReady;
  int32_t priority;
  int32_t state;
  const CSectorRecord* record;
  uint32_t borderNodeCount;
  // Written 1 by the host's file thread when the read has completed
  // (release); polled on the main thread (acquire).
  std::atomic<int32_t> readDone;
  // A read by id into host memory: the host writes here the address of
  // the sector's bytes before it sets readDone.
  void* hostMemory;

  const uint8_t* GetCounts() const { return m_counts; }
  const uint8_t* GetNodes() const { return m_nodes; }
  const uint8_t* GetEdges() const { return m_edges; }
  const uint8_t* GetFirstBorderNode() const { return m_firstBorderNode; }

protected:
  // Counts the nodes whose id has bit 31 set, remembering the first.
  void CountBorderNodes(uint32_t nodeCount, uint32_t stride);
  // Whether count records of stride bytes starting at offset lie inside
  // the slot.
  bool FitsInSlot(uint64_t offset, uint64_t count, uint64_t stride) const;
  uint32_t HeaderWord(uint32_t offset) const;
  uint32_t CountWord(uint32_t offset) const {
    uint32_t word = 0;
    std::memcpy(&word, m_counts + offset, 4);
    return word;
  }

  const uint8_t* m_header;
  uint8_t* m_buffer;
  uint32_t m_capacity;
  uint8_t* m_counts;
  uint8_t* m_nodes;
  uint8_t* m_edges;
  uint8_t* m_firstBorderNode;

private:
  int m_kind;
};

class CConcreteSlot : public CBaseSlot {
public:
  static constexpr uint32_t kNodeTwinWord = 20;

  CConcreteSlot() : CBaseSlot(1), maxEdgeLength(0.0f) {}
  void SetupPointers() override;
  bool OnDataRead(bool convert) override;

  // Taken out of node 0's twin word, which is then cleared.
  float maxEdgeLength;
};

class CAbstractSlot : public CBaseSlot {
public:
  static constexpr uint32_t kNodeBytes = 32;
  static constexpr uint32_t kEdgeBytes = 16;

  CAbstractSlot() : CBaseSlot(0), subPaths(nullptr) {}
  void SetupPointers() override;
  bool OnDataRead(bool convert) override;

  const uint8_t* subPaths;
};

class CBasePool : public CObject {
public:
  CBasePool() : m_block(nullptr), m_count(0) {}
  ~CBasePool() override;

  virtual CBaseSlot* GetSlot(uint32_t index) const = 0;
  uint32_t GetSlotCount() const { return m_count; }
  uint8_t* GetBlock() const { return m_block; }

  CBaseSlot* FindReleasedSlot() const;
  CBaseSlot* FindReadSlot(uint32_t* index) const;
  void CompleteReads(bool convert);
  CBaseSlot* FindSlotBySector(uint32_t sectorId) const;

protected:
  // One block of size x count bytes; slot i gets the i-th piece. A block
  // that cannot be had leaves the pool without slots (count 0), which its
  // owner reports as a failure.
  void AllocateSlotMemory(uint32_t size);

  uint8_t* m_block;
  uint32_t m_count;
};

template <class Slot>
class CSlotPool : public CBasePool {
public:
  CSlotPool(uint32_t slotCount, uint32_t slotSize, const uint8_t* header);
  ~CSlotPool() override;

  Slot* GetSlot(uint32_t index) const override { return index < m_count ? &m_slots[index] : nullptr; }

private:
  CSlotPool(const CSlotPool&) = delete;
  CSlotPool& operator=(const CSlotPool&) = delete;

  Slot* m_slots;
  uint32_t m_slotArrayCount;
};

class CAbstractPool : public CSlotPool<CAbstractSlot> {
public:
  using CSlotPool<CAbstractSlot>::CSlotPool;
};

class CConcretePool : public CSlotPool<CConcreteSlot> {
public:
  using CSlotPool<CConcreteSlot>::CSlotPool;
};

}  // namespace Nav
