#pragma once
// A handle to a reference-counted byte buffer. Messages, the payload slices
// of queued commands and engine packets share their bytes through it: a
// long message is fragmented into slices of one buffer, never copied.
// Copying a handle adds a reference; releasing (or destroying) it drops one,
// and the last one frees the bytes and the record. The count is a plain
// integer: all handles of one buffer stay on one thread.
#include <cstdint>

class RDPDataRef {
public:
  RDPDataRef() : m_record(nullptr) {}
  RDPDataRef(const RDPDataRef& other);
  RDPDataRef& operator=(const RDPDataRef& other);
  ~RDPDataRef() { Release(); }

  // A new buffer of size bytes, contents undefined; an empty handle when the
  // memory cannot be had.
  static RDPDataRef Allocate(uint32_t size);
  // A new buffer holding a copy of the bytes.
  static RDPDataRef Copy(const void* data, uint32_t size);

  // Drops this handle's reference and empties the handle.
  void Release();

  bool IsValid() const { return m_record != nullptr; }
  uint8_t* GetData() const { return m_record ? m_record->data : nullptr; }
  uint32_t GetSize() const { return m_record ? m_record->size : 0; }
  int32_t GetReferenceCount() const { return m_record ? m_record->count : 0; }

private:
  struct Record {
    int32_t count;
    uint32_t size;
    uint8_t* data;
  };
  Record* m_record;
};
