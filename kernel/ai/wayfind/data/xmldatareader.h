#pragma once
// Nav::CXmlDataReader: the reader of the editable form of the middleware's
// data: a tree from a whole XML-subset file, and data files named by their
// node's value (a path, opened "rb" through the kernel's file callbacks).
#include <cstdint>

#include "kernel/ai/wayfind/data/datareader.h"

namespace Nav {

class CXmlDataReader : public CDataReader {
public:
  // Paths of this many characters or more are refused.
  static const uint32_t kMaxPathLength = 1024;
  static const uint32_t kLoadPieceBytes = 1024;

  // Reads the whole file in pieces of 1024 bytes (stopping after the first
  // shorter one) and parses it; false for a null file, an empty file, a
  // buffer that could not grow or a text the parser refuses.
  bool Load(void* file, CData* root) override;
  // Opens the file the node's value names and keeps it in the node's
  // reader handle.
  bool Open(CData* node) override;
  uint32_t Read(CData* node, void* buffer, uint32_t count) override;
  // Closes the node's file and forgets it.
  void Close(CData* node) override;
  // The size of the node's open file (its position kept), or of the file
  // its value names; 0 when there is none.
  uint32_t GetSize(CData* node) override;
  void* MakeMemoryEntry(void* address) override { return address; }
};

// Reads the file at path the way data naming it would be read: a temporary
// XML data reader stands in as the current world's reader while read is
// given a "RawData" node whose value is the path. False without a world
// or path, or when read answers false.
bool ReadFileThroughRawData(const char* path, bool (*read)(void* owner, CData* node), void* owner);

}  // namespace Nav
