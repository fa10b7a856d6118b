/*
 * Gives the path-finding sources zero-filled arrays, case-blind magic checks and file streams over
 * the host's callbacks and the world's data reader. The writer sends whatever it gets through
 * Bytes, which fails as soon as the file or the write callback is absent. The reader likewise
 * funnels through Bytes, which counts what was taken so that CanStillHold can judge a length
 * before memory is spent on it.
 */
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"

#include <cstring>

#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

void* AllocateGraphArray(uint64_t count, uint32_t size) {
  if (count == 0 || size == 0) return nullptr;
  const uint64_t bytes = count * size;
  // For a huge count the product may have wrapped, so count is tested as well; with both factors
  // within 32 bits the 64-bit product is exact.
  if (count > 0xFFFFFFFFu || bytes > 0xFFFFFFFFu) return nullptr;
  void* block = Allocate(static_cast<uint32_t>(bytes));
  if (block) std::memset(block, 0, static_cast<size_t>(bytes));
  return block;
}

void FreeGraphBlock(void* block) { Free(block); }

bool SameGraphMagic(const char* bytes, const char* magic, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    char a = bytes[i], b = magic[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

CGraphFileWriter::CGraphFileWriter(const char* path) : m_file(nullptr) {
  const CKernelParams& params = GetKernelParams();
  if (path && params.fileOpen) m_file = params.fileOpen(path, "wb");
}

bool CGraphFileWriter::Bytes(const void* data, uint32_t count) {
  if (!m_file || !GetKernelParams().fileWrite) return false;
  // An empty write succeeds without reaching the host, but only on an open file.
  if (count == 0) return true;
  return GetKernelParams().fileWrite(data, 1, count, m_file) == count;
}

bool CGraphFileWriter::Word(const void* word, int swap) {
  uint32_t value;
  ReadWord32(&value, word, swap);
  return Bytes(&value, 4);
}

// Swaps through a stack buffer so that the caller's words stay untouched: 2500 words go out as
// 1024, 1024 and 452.
bool CGraphFileWriter::Words(const void* words, uint64_t count, int swap) {
  const uint32_t kPiece = 1024;
  uint32_t buffer[kPiece];
  const uint8_t* source = static_cast<const uint8_t*>(words);
  while (count > 0) {
    const uint32_t piece = count < kPiece ? static_cast<uint32_t>(count) : kPiece;
    for (uint32_t i = 0; i < piece; ++i) ReadWord32(&buffer[i], source + 4u * i, swap);
    if (!Bytes(buffer, piece * 4u)) return false;
    source += 4u * piece;
    count -= piece;
  }
  return true;
}

void CGraphFileWriter::Close() {
  if (!m_file) return;
  if (GetKernelParams().fileClose) GetKernelParams().fileClose(m_file);
  m_file = nullptr;
}

CGraphFileReader::CGraphFileReader(CDataReader* reader, CData* node)
    : m_reader(reader), m_node(node), m_open(false) {
  m_open = reader && node && reader->Open(node);
}

bool CGraphFileReader::Bytes(void* buffer, uint32_t count) {
  if (!m_open) return false;
  if (count == 0) return true;
  if (m_reader->Read(m_node, buffer, count) != count) return false;
  m_taken += count;
  return true;
}

bool CGraphFileReader::CanStillHold(uint64_t bytes) const {
  if (!m_open) return false;
  const uint64_t size = m_reader->GetSize(m_node);
  // Testing m_taken first keeps the subtraction from wrapping. With size 100 and 40 taken, 60 more
  // bytes pass and 61 do not.
  return size == 0 || (m_taken <= size && bytes <= size - m_taken);
}

bool CGraphFileReader::Words(void* buffer, uint64_t count) {
  const uint64_t kPieceWords = 1u << 20;
  uint8_t* target = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const uint64_t piece = count < kPieceWords ? count : kPieceWords;
    // A full piece is 4 MiB, so the cast to 32 bits loses nothing. On failure the pieces already
    // read stay in the buffer.
    if (!Bytes(target, static_cast<uint32_t>(piece * 4u))) return false;
    target += piece * 4u;
    count -= piece;
  }
  return true;
}

void CGraphFileReader::Close() {
  if (!m_open) return;
  // Cleared first, so that a second Close, or the destructor after Close or Release, does nothing.
  m_open = false;
  m_reader->Close(m_node);
}

CDataReader* CurrentDataReader() {
  CWorld* world = GetCurrentWorld();
  return world ? world->GetDataReader() : nullptr;
}

}  // namespace Nav
