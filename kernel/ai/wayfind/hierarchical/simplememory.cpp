#include "kernel/ai/wayfind/hierarchical/simplememory.h"

#include <cstring>

namespace Nav {

uint32_t CSimpleMemoryReader::Read(CData* node, void* buffer, uint32_t count) {
  (void)node;
  const uint32_t left = m_size - m_position;
  const uint32_t take = count < left ? count : left;
  if (take) std::memcpy(buffer, m_image + m_position, take);
  m_position += take;
  return take;
}

CSimpleMemoryAllocator::CSimpleMemoryAllocator(void* buffer, uint32_t size)
    : CAllocator(nullptr, 0), m_start(static_cast<uint8_t*>(buffer)), m_top(static_cast<uint8_t*>(buffer)),
      m_end(static_cast<uint8_t*>(buffer) + size), m_exhausted(false) {}

void* CSimpleMemoryAllocator::AllocateLocal(uint32_t size) {
  // A failed request would move the top past the end; the flag stands for
  // that top, so no pointer outside the buffer is ever formed.
  uint8_t* old = m_top;
  const uintptr_t room = m_exhausted ? 0 : static_cast<uintptr_t>(m_end - m_top);
  if (!m_exhausted && size < room) {
    // The next block starts pointer-aligned: meshes keep pointer tables
    // in these blocks.
    const uintptr_t length = static_cast<uintptr_t>(m_end - m_start);
    const uintptr_t used = static_cast<uintptr_t>(m_top - m_start) + size;
    const uintptr_t aligned = (used + kSimpleMemoryAlignment - 1) & ~(kSimpleMemoryAlignment - 1);
    m_top = m_start + (aligned < length ? aligned : length);
    return old;
  }
  m_exhausted = true;
  return nullptr;
}

}  // namespace Nav
