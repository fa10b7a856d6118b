/*
 * Turns host files into data trees and serves the raw bytes of the data files that nodes name, all
 * through the kernel's file callbacks. Load gathers a whole file in memory before parsing it.
 * Open, Read and Close work on the file handle kept in the node, so Read yields 0 until Open has
 * succeeded. The last function lends a temporary reader to the current world for the length of one
 * callback.
 */
#include "kernel/ai/wayfind/data/xmldatareader.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

namespace {

// The node's value as a path, when it fits the path buffer.
bool CopyXmlDataPath(const CData* node, char (&path)[CXmlDataReader::kMaxPathLength]) {
  const char* value = node ? node->GetValue() : nullptr;
  if (!value) return false;
  const size_t length = std::strlen(value);
  // The terminator needs a byte too: 1023 characters fill the buffer exactly, and 1024 are refused
  // rather than cut.
  if (length >= CXmlDataReader::kMaxPathLength) return false;
  std::memcpy(path, value, length + 1);
  return true;
}

}  // namespace

bool CXmlDataReader::Load(void* file, CData* root) {
  const CKernelParams& params = GetKernelParams();
  if (!file || !root || !params.fileRead) return false;
  char* text = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;
  for (;;) {
    // The buffer doubles rather than growing by one piece, so that a large
    // file is not copied once per piece.
    if (capacity - length < kLoadPieceBytes) {
      // Starts at 4096 bytes, room for four full pieces; once those are in, length equals capacity
      // and the next turn makes 8192. The doubling is done in 64 bits so that a size past 32 bits
      // is refused instead of wrapping to a small one.
      const uint64_t grown = capacity == 0 ? 4 * kLoadPieceBytes : static_cast<uint64_t>(capacity) * 2;
      char* bigger = grown <= 0xFFFFFFFFu ? static_cast<char*>(Allocate(static_cast<uint32_t>(grown))) : nullptr;
      if (!bigger) {
        Free(text);
        return false;
      }
      if (length) std::memcpy(bigger, text, length);
      Free(text);
      text = bigger;
      capacity = static_cast<uint32_t>(grown);
    }
    const uint32_t piece = params.fileRead(text + length, 1, kLoadPieceBytes, file);
    // Capped so that length cannot pass the capacity, whatever count the callback reports.
    length += piece > kLoadPieceBytes ? kLoadPieceBytes : piece;
    if (piece < kLoadPieceBytes) break;
  }
  bool parsed = false;
  if (length > 0) {
    CXmlTextParser parser;
    parsed = parser.Parse(text, length, root);
  }
  // The tree keeps its own copies of the strings, so the text can go even after a successful
  // parse.
  Free(text);
  return parsed;
}

bool CXmlDataReader::Open(CData* node) {
  if (!node) return false;
  // Cleared first, so that a node whose open fails counts as closed for Read and Close.
  node->SetReaderHandle(nullptr);
  char path[kMaxPathLength];
  const CKernelParams& params = GetKernelParams();
  if (!CopyXmlDataPath(node, path) || !params.fileOpen) return false;
  void* file = params.fileOpen(path, "rb");
  node->SetReaderHandle(file);
  return file != nullptr;
}

uint32_t CXmlDataReader::Read(CData* node, void* buffer, uint32_t count) {
  const CKernelParams& params = GetKernelParams();
  if (!node || !node->GetReaderHandle() || !params.fileRead) return 0;
  return params.fileRead(buffer, 1, count, node->GetReaderHandle());
}

void CXmlDataReader::Close(CData* node) {
  const CKernelParams& params = GetKernelParams();
  if (!node || !node->GetReaderHandle()) return;
  if (params.fileClose) params.fileClose(node->GetReaderHandle());
  node->SetReaderHandle(nullptr);
}

uint32_t CXmlDataReader::GetSize(CData* node) {
  const CKernelParams& params = GetKernelParams();
  if (!node || !params.fileSeek || !params.fileTell) return 0;
  if (void* file = node->GetReaderHandle()) {
    // The position is put back after the seek to the end, so a caller may ask for the size between
    // two reads.
    const int32_t position = params.fileTell(file);
    params.fileSeek(file, 0, 2);
    const int32_t size = params.fileTell(file);
    params.fileSeek(file, position, 0);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
  }
  char path[kMaxPathLength];
  if (!CopyXmlDataPath(node, path) || !params.fileOpen) return 0;
  void* file = params.fileOpen(path, "rb");
  if (!file) return 0;
  params.fileSeek(file, 0, 2);
  const int32_t size = params.fileTell(file);
  if (params.fileClose) params.fileClose(file);
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

bool ReadFileThroughRawData(const char* path, bool (*read)(void* owner, CData* node), void* owner) {
  CWorld* world = GetCurrentWorld();
  if (!world || !path) return false;
  CXmlDataReader* reader = new CXmlDataReader();
  CData* node = new CData();
  bool done = false;
  if (reader && node && node->SetKey("RawData") && node->SetValue(path)) {
    CDataReader* previous = world->GetDataReader();
    world->SetDataReader(reader);
    done = read(owner, node);
    // Put back before the temporary reader is deleted, or the world would be left pointing at it.
    world->SetDataReader(previous);
  }
  delete node;
  delete reader;
  return done;
}

}  // namespace Nav
