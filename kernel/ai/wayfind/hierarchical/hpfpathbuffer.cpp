/*
 * Owns three memory blocks that are obtained and freed together, along with the byte offsets that
 * mark how much of them is in use.
 */
#include "kernel/ai/wayfind/hierarchical/hpfpathbuffer.h"

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

bool CHpfPathBuffer::Allocate(uint32_t recordBytes, uint32_t refinementBytes, uint32_t nodeBytes) {
  Release();
  const uint32_t sizes[kBlockCount] = {recordBytes, refinementBytes, nodeBytes};
  for (int i = 0; i < kBlockCount; ++i) {
    m_blocks[i] = static_cast<uint8_t*>(Nav::Allocate(sizes[i]));
    if (!m_blocks[i]) {
      // Blocks from earlier rounds are freed here, so a partial set does not remain.
      Release();
      return false;
    }
    m_sizes[i] = sizes[i];
  }
  Empty();
  return true;
}

void CHpfPathBuffer::Release() {
  for (int i = 0; i < kBlockCount; ++i) {
    Free(m_blocks[i]);
    m_blocks[i] = nullptr;
    m_sizes[i] = 0;
  }
  Empty();
}

// Only the offsets are cleared; blocks and sizes stay for reuse.
void CHpfPathBuffer::Empty() {
  recordRead = recordWrite = refinementWrite = firstNode = nodeEnd = 0;
}

}  // namespace Nav
