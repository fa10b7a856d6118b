#pragma once
// Storage and file helpers shared by the path-finding sources: arrays from
// the kernel allocator, files written through the host's callbacks, magic
// texts compared without regard to case.
#include <cstdint>

namespace Nav {

class CData;
class CDataReader;

// count elements of size bytes from Nav::Allocate, zero-filled. Null for
// count 0, when refused, and for a byte size beyond 32 bits (not asked for:
// a 64-bit host could serve the cut request).
void* AllocateGraphArray(uint64_t count, uint32_t size);
template <class T>
T* AllocateGraphArrayOf(uint64_t count) {
  return static_cast<T*>(AllocateGraphArray(count, static_cast<uint32_t>(sizeof(T))));
}
void FreeGraphBlock(void* block);
// Frees and nulls.
template <class T>
void FreeGraphArray(T*& array) {
  FreeGraphBlock(const_cast<void*>(static_cast<const void*>(array)));
  array = nullptr;
}

// ASCII case-insensitive comparison of length bytes.
bool SameGraphMagic(const char* bytes, const char* magic, uint32_t length);

// A file opened "wb" through the host's callbacks. Every write reports
// whether all its bytes went out; Word writes a 4-byte value, reversed when
// swap is 1.
class CGraphFileWriter {
public:
  explicit CGraphFileWriter(const char* path);
  ~CGraphFileWriter() { Close(); }

  bool IsOpen() const { return m_file != nullptr; }
  bool Bytes(const void* data, uint32_t count);
  bool Word(const void* word, int swap);
  bool Words(const void* words, uint64_t count, int swap);
  bool Word32(uint32_t value, int swap) { return Word(&value, swap); }
  bool Float(float value, int swap) { return Word(&value, swap); }
  void Close();

private:
  CGraphFileWriter(const CGraphFileWriter&) = delete;
  CGraphFileWriter& operator=(const CGraphFileWriter&) = delete;

  void* m_file;
};

// A data node opened with the world's reader; closed exactly once, by
// Close or when it goes.
class CGraphFileReader {
public:
  CGraphFileReader(CDataReader* reader, CData* node);
  // Takes over a node its caller has opened already.
  struct CAdopt {};
  CGraphFileReader(CDataReader* reader, CData* node, CAdopt) : m_reader(reader), m_node(node), m_open(reader && node) {}
  ~CGraphFileReader() { Close(); }

  // Hands the open node back to the caller, who closes it.
  void Release() { m_open = false; }

  bool IsOpen() const { return m_open; }
  bool Bytes(void* buffer, uint32_t count);
  // count 4-byte words, read in pieces (count x 4 may pass 32 bits).
  bool Words(void* buffer, uint64_t count);
  bool Word32(uint32_t& value) { return Bytes(&value, 4); }
  bool Float(float& value) { return Bytes(&value, 4); }
  // Whether bytes more can still come: false when the reader tells the
  // stream's size and fewer are left past what this reader took (a reader
  // that cannot tell, size 0, is taken at its word).
  bool CanStillHold(uint64_t bytes) const;
  void Close();

private:
  CGraphFileReader(const CGraphFileReader&) = delete;
  CGraphFileReader& operator=(const CGraphFileReader&) = delete;

  CDataReader* m_reader;
  CData* m_node;
  bool m_open;
  uint64_t m_taken = 0;
};

// The current world's data reader, or null.
CDataReader* CurrentDataReader();

}  // namespace Nav
