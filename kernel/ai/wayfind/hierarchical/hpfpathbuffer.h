#pragma once
// The hierarchical path finder's path buffer: the record area (abstract
// path records of hierarchical planning), the refinement area and the node
// array the entity follows, each one block of the middleware allocator.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CHpfPathBuffer : public CObject {
public:
  enum Block { kRecordArea = 0, kRefinementArea = 1, kNodeArray = 2, kBlockCount = 3 };

  CHpfPathBuffer() {}
  CHpfPathBuffer(const CHpfPathBuffer&) = delete;
  CHpfPathBuffer& operator=(const CHpfPathBuffer&) = delete;
  ~CHpfPathBuffer() override { Release(); }

  // Frees what it held, then allocates the three blocks; false (and
  // nothing held) when one cannot be allocated.
  bool Allocate(uint32_t recordBytes, uint32_t refinementBytes, uint32_t nodeBytes);
  // Frees the blocks in order.
  void Release();
  // Every area empty.
  void Empty();

  uint32_t GetBlockSize(Block block) const { return m_sizes[block]; }
  uint8_t* GetBlock(Block block) const { return m_blocks[block]; }

  // Record area read and write positions, refinement write position, the
  // node array's first node and end (byte offsets in their blocks).
  uint32_t recordRead = 0;
  uint32_t recordWrite = 0;
  uint32_t refinementWrite = 0;
  uint32_t firstNode = 0;
  uint32_t nodeEnd = 0;

private:
  uint8_t* m_blocks[kBlockCount] = {nullptr, nullptr, nullptr};
  uint32_t m_sizes[kBlockCount] = {0, 0, 0};
};

}  // namespace Nav
