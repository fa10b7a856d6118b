#pragma once
// WayfindSkel::CBigFileDataReader: the reader of the cooked AI data, one
// "KS BIG FILE" holding a whole world definition tree with every raw data
// block embedded. Loading builds the tree and remembers where each raw
// block lies; the world's services later open, read and close those blocks
// while the file stays open.
//
// File (little-endian 32-bit integers, texts without terminator):
//   11 bytes  "KS BIG FILE" (bit 0x20 of each byte ignored: any case, and a
//             NUL stands for the space)
//   int32     version, 1
//   node      type 0 branch: name text, key text, uint32 child count, the
//                    children's records
//             type 1 raw data: int32 size, size bytes (key "RawData")
//             type 2 leaf: key text, value text
//   text      int32 n (0-255), n bytes
//
// A load is refused (false) for a text outside 0-255, a negative raw size,
// a 129th raw block in the file, a tree deeper than Nav::kMaxDataDepth or a
// short read. Each load starts with an empty table of raw entries; a file
// block's node carries the number of its load in its reader word, so a tree
// of an earlier load no longer opens its blocks (their file is gone).
#include <cstdint>

#include "kernel/ai/wayfind/data/datareader.h"

namespace Nav {
class CData;
}

namespace WayfindSkel {

class CBigFileDataReader : public Nav::CDataReader {
public:
  static const int kMaxRawEntries = 128;
  static const int32_t kMaxTextLength = 255;
  static const uint32_t kMagicLength = 11;

  // Where a raw block lies: kind 0 a file position (of its size word),
  // kind 1 an address in memory.
  struct RawEntry {
    int32_t kind;
    intptr_t value;
  };

  CBigFileDataReader();

  // A bad magic, a version other than 1 or a short header closes the file
  // (the kernel's close callback) and forgets it; a failure inside the tree
  // keeps the file and the nodes built so far.
  bool Load(void* file, Nav::CData* root) override;
  bool Open(Nav::CData* node) override;
  uint32_t Read(Nav::CData* node, void* buffer, uint32_t count) override;
  void Close(Nav::CData* node) override;
  uint32_t GetSize(Nav::CData* node) override { (void)node; return static_cast<uint32_t>(m_size); }
  // A kind-1 entry for a block in memory; null once all 128 are taken (the
  // next load empties the table).
  void* MakeMemoryEntry(void* address) override;

  int32_t GetEntryCount() const { return m_entryCount; }
  void* GetFile() const { return m_file; }

private:
  bool LoadNode(Nav::CData* node, uint32_t depth);
  bool ReadInt32(int32_t& value);
  bool ReadText(char (&text)[kMaxTextLength + 1], int32_t& length);
  RawEntry* TakeEntry();
  RawEntry* EntryOf(const Nav::CData* node) const;

  RawEntry m_entries[kMaxRawEntries];
  int32_t m_entryCount;
  uint32_t m_load;
  void* m_file;
  int32_t m_remaining;
  int32_t m_size;
};

}  // namespace WayfindSkel
