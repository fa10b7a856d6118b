#pragma once
// A memory stream kept as a chain of separately allocated parts. Appending
// never moves bytes already written, so a reader can walk the parts in place
// (GetContiguous) while the chain only ever grows at its end.
#include <cstdint>

#include "libs/adapter/streambuffer.h"

class NativeStreamWriter;

class MultipartBuffer : public StreamBuffer {
public:
  struct Part {
    Part* next;
    int32_t size;      // bytes written into the part
    int32_t capacity;  // bytes of storage
    uint8_t* data;     // null until the part gets storage
  };

  // minPartSize is the smallest storage a part gets (at least 1); every part
  // record and every part's storage comes from allocatorId with the given
  // memory category.
  MultipartBuffer(int32_t minPartSize, int category, int allocatorId);
  ~MultipartBuffer() override;

  MultipartBuffer(const MultipartBuffer&) = delete;
  MultipartBuffer& operator=(const MultipartBuffer&) = delete;

  bool Flush() override { return true; }
  int32_t GetChar() override;
  int32_t PeekChar() override;
  bool PutChar(int32_t ch) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Writes at the position: bytes inside the data are overwritten, the rest
  // is appended in parts of at least minPartSize. Returns the count stored
  // (less than count only when an allocation fails).
  int32_t Write(const void* data, int32_t count) override;
  // Moves to the absolute offset; stops at the end of the data and then
  // returns Tell, otherwise returns the offset.
  int32_t Seek(int32_t offset) override;
  bool SeekToStart() override;
  bool SeekToEnd() override;
  int32_t Tell() override;
  bool StepBack() override;
  bool IsEOF() override { return PeekChar() == -1; }

  // Frees every part but the head and the head's storage; position 0.
  void Clear();
  // True seeks to the start for reading; false clears the buffer.
  void SetReadMode(bool readMode);
  bool GetReadMode() const { return m_readMode; }

  // Points *out at the byte at the position (moving to the next part first
  // when the position is at the end of its part) and returns the bytes from
  // there to the end of that part; 0 (and null) at the end of the data.
  // Nothing is consumed.
  int32_t GetContiguous(const uint8_t** out);
  // Advances by up to count bytes without copying; returns the count skipped.
  int32_t Skip(int32_t count);
  // The buffer object plus every part record and its storage.
  int32_t GetMemoryUsage() const;

  // u32 part count, then per part u32 size and its bytes, for the parts from
  // the head on that have storage; integers in the writer's byte order.
  bool Serialize(NativeStreamWriter& writer) const;
  // Replaces the contents with a serialised chain read from the stream (in
  // its own byte order), each part's capacity equal to its size, and seeks
  // to the start in read mode. Counts and sizes the stream cannot hold are
  // refused: the buffer is then left empty and false returned.
  bool Deserialize(StreamBuffer* stream);

  const Part* GetHead() const { return m_head; }
  int32_t GetPartCount() const;
  int32_t GetMinPartSize() const { return m_minPartSize; }

private:
  Part* NewPart();
  void FreePart(Part* part);
  bool AllocateStorage(Part* part, int32_t bytes);
  // Makes room for n bytes at the position (see the .cpp).
  bool MakeRoom(int32_t n);
  // Moves to the start of the next part when the position is at the end of
  // the current one's data; false at the end of the chain.
  bool NextPartIfAtEnd();

  Part* m_head;
  Part* m_last;
  Part* m_current;
  int32_t m_position;
  int32_t m_minPartSize;
  int m_allocatorId;
  int m_category;
  bool m_readMode;
};
