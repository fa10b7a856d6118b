#pragma once
#include <cstdint>

#include "libs/adapter/streambuffer.h"

// A stream over a block of memory: reads up to the end of the data, writes
// at the position and grow the block to the exact size needed.
class MemoryStreamBuffer : public StreamBuffer {
public:
  // Empty: no block; the first write allocates one, which the stream owns.
  MemoryStreamBuffer();
  // Over a caller's block of size bytes. With owns the stream frees it with
  // FreeMem when destroyed; a block the stream does not own is never freed
  // or reallocated: growing past it copies the data into a new block that
  // the stream owns from then on.
  MemoryStreamBuffer(void* data, uint32_t size, bool owns);
  ~MemoryStreamBuffer() override;

  MemoryStreamBuffer(const MemoryStreamBuffer&) = delete;
  MemoryStreamBuffer& operator=(const MemoryStreamBuffer&) = delete;

  // Grows the block to exactly n bytes when the capacity is below n (memory
  // category 112); false (error flag, log line) when that fails.
  bool Reserve(uint32_t n);
  // Reserve(n), then the data ends at n.
  bool SetSize(uint32_t n);

  bool Flush() override { return true; }
  int32_t GetChar() override;
  int32_t PeekChar() override;
  bool PutChar(int32_t ch) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* data, int32_t count) override;
  // position = min(p, end); returns the position reached.
  int32_t Seek(int32_t position) override;
  bool SeekToStart() override;
  bool SeekToEnd() override;
  int32_t Tell() override { return static_cast<int32_t>(m_position); }
  bool StepBack() override;
  bool IsEOF() override { return m_position >= m_end; }
  int64_t GetBytesLeft() override { return m_position < m_end ? m_end - m_position : 0; }

  uint8_t* GetData() const { return m_data; }
  uint32_t GetSize() const { return m_end; }
  uint32_t GetCapacity() const { return m_capacity; }
  bool OwnsMemory() const { return m_ownsMemory; }

private:
  uint8_t* m_data;
  uint32_t m_position;
  uint32_t m_capacity;
  uint32_t m_end;
  bool m_ownsMemory;
};
