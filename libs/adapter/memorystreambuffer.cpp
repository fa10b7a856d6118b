/*
 * Keeps a growable byte stream in one memory block, tracked by a position, a data end and a
 * capacity. Writing goes through Reserve, which is where the block is allocated or replaced, and
 * then moves the position and, if passed, the end. Reading and seeking stop at the end, so the
 * position stays at or below it. Pointers taken from GetData may go stale after a call that grows
 * the block.
 */
#include "libs/adapter/memorystreambuffer.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {
const int kMemoryStreamCategory = 112;
// Positions and sizes are 32-bit signed to the callers.
const uint32_t kMaxStreamSize = 0x7FFFFFFFu;
}  // namespace

MemoryStreamBuffer::MemoryStreamBuffer()
    : m_data(nullptr), m_position(0), m_capacity(0), m_end(0), m_ownsMemory(true) {}

MemoryStreamBuffer::MemoryStreamBuffer(void* data, uint32_t size, bool owns)
    : m_data(static_cast<uint8_t*>(data)), m_position(0), m_capacity(size), m_end(size), m_ownsMemory(owns) {
  // A null block with a nonzero size would let reads run through a null pointer, so it becomes the
  // same empty stream the default constructor makes.
  if (!m_data) {
    m_capacity = 0;
    m_end = 0;
    m_ownsMemory = true;
  }
}

MemoryStreamBuffer::~MemoryStreamBuffer() {
  if (m_ownsMemory && m_data) FreeMem(m_data);
}

// Never shrinks, and leaves position and end alone. On failure the block, capacity and ownership
// fields keep their old values. Growth is exact, so a run of small appends reallocates each time;
// reserving the total first avoids that.
bool MemoryStreamBuffer::Reserve(uint32_t n) {
  if (m_capacity >= n) return true;
  if (n > kMaxStreamSize) {
    SetError();
    FormLogLine("MemoryStreamBuffer: size of %u bytes refused\n", n);
    return false;
  }
  uint8_t* block;
  if (m_ownsMemory && m_data) {
    block = static_cast<uint8_t*>(
        TrackedReallocMayFail(kMemoryStreamCategory, __FILE__, __LINE__, m_data, static_cast<int32_t>(n)));
  } else {
    // The first block, or a borrowed block that is left to its owner: the
    // data moves to a block of our own.
    block = static_cast<uint8_t*>(TrackedAllocMayFail(kMemoryStreamCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                                      static_cast<int32_t>(n)));
    // Only the bytes before the end are copied; they fit because the end is at most the old
    // capacity, which is below n here.
    if (block && m_data && m_end > 0) std::memcpy(block, m_data, m_end);
  }
  if (!block) {
    SetError();
    FormLogLine("MemoryStreamBuffer: no memory for %u bytes\n", n);
    return false;
  }
  m_data = block;
  m_capacity = n;
  m_ownsMemory = true;
  return true;
}

bool MemoryStreamBuffer::SetSize(uint32_t n) {
  if (!Reserve(n)) return false;
  m_end = n;
  // Cutting the data short pulls the position back, e.g. position 10 with a new size of 4 becomes
  // 4.
  if (m_position > m_end) m_position = m_end;
  return true;
}

int32_t MemoryStreamBuffer::GetChar() {
  if (m_position >= m_end) return -1;
  // The byte is unsigned, so data gives 0 to 255 and cannot be confused with the -1 for the end.
  return m_data[m_position++];
}

int32_t MemoryStreamBuffer::PeekChar() {
  if (m_position >= m_end) return -1;
  return m_data[m_position];
}

bool MemoryStreamBuffer::PutChar(int32_t ch) {
  uint8_t byte = static_cast<uint8_t>(ch);
  return Write(&byte, 1) == 1;
}

int32_t MemoryStreamBuffer::Read(void* buffer, int32_t count) {
  if (count <= 0 || m_position >= m_end) return 0;
  // Near the end the read is short: with 10 bytes of data at position 8, asking for 5 copies 2 and
  // returns 2. No error is flagged.
  uint32_t available = m_end - m_position;
  uint32_t taken = static_cast<uint32_t>(count) < available ? static_cast<uint32_t>(count) : available;
  std::memcpy(buffer, m_data + m_position, taken);
  m_position += taken;
  return static_cast<int32_t>(taken);
}

int32_t MemoryStreamBuffer::Write(const void* data, int32_t count) {
  if (count <= 0) return 0;
  // Added in 64 bits so the sum cannot wrap before it is compared with the limit.
  uint64_t newPosition = static_cast<uint64_t>(m_position) + static_cast<uint32_t>(count);
  if (newPosition > kMaxStreamSize) {
    SetError();
    FormLogLine("MemoryStreamBuffer: write of %d bytes at %u passes the largest size\n", count, m_position);
    return 0;
  }
  if (!Reserve(static_cast<uint32_t>(newPosition))) return 0;
  std::memcpy(m_data + m_position, data, static_cast<size_t>(count));
  m_position = static_cast<uint32_t>(newPosition);
  // Overwriting inside the data keeps the end. With end 10, writing 5 bytes at 2 leaves it at 10,
  // while writing 5 at 8 moves it to 13.
  if (m_end < m_position) m_end = m_position;
  return count;
}

int32_t MemoryStreamBuffer::Seek(int32_t position) {
  // A negative position turns into a large unsigned value, so it normally lands on the end.
  uint32_t p = static_cast<uint32_t>(position);
  m_position = p < m_end ? p : m_end;
  return static_cast<int32_t>(m_position);
}

bool MemoryStreamBuffer::SeekToStart() {
  m_position = 0;
  return true;
}

bool MemoryStreamBuffer::SeekToEnd() {
  m_position = m_end;
  return true;
}

bool MemoryStreamBuffer::StepBack() {
  if (m_position > 0) --m_position;
  return true;
}
