/*
 * Rebuilds a data tree from one binary file by recursive descent and later serves the raw blocks
 * embedded in it. Loading reads the records in file order and keeps, for a raw block, only its
 * position in an entry table; the node points at that entry. Opening a block finds the entry
 * through the node, seeks back and sets the remaining byte count that reads then use up. The file
 * position and this count are shared by the whole reader, so one block is open at a time: open,
 * read, close, then the next. Blocks already in memory go through the same calls.
 */
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace WayfindSkel {

namespace {

const char kBigFileMagic[] = "KS BIG FILE";
const int32_t kBigFileVersion = 1;

enum BigFileNodeType { kBigFileBranch = 0, kBigFileRawData = 1, kBigFileLeaf = 2 };

// Items of one byte make the returned item count a byte count. A missing callback gives 0, which
// the callers treat as a short read.
uint32_t ReadBigFileBytes(void* file, void* buffer, uint32_t count) {
  const Nav::CKernelParams& params = Nav::GetKernelParams();
  return params.fileRead ? params.fileRead(buffer, 1, count, file) : 0;
}

}  // namespace

CBigFileDataReader::CBigFileDataReader()
    : m_entries{}, m_entryCount(0), m_load(0), m_file(nullptr), m_remaining(0), m_size(0) {}

bool CBigFileDataReader::ReadInt32(int32_t& value) {
  uint8_t bytes[4];
  if (ReadBigFileBytes(m_file, bytes, 4) != 4) return false;
  // Assembled byte by byte, so the result does not depend on the machine's byte order: 2C 01 00 00
  // gives 0x12C, 300.
  value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

// The length is checked before the buffer is touched; at the limit of 255 the terminator takes the
// last of the 256 bytes. On failure the text may be partly filled and unterminated.
bool CBigFileDataReader::ReadText(char (&text)[kMaxTextLength + 1], int32_t& length) {
  if (!ReadInt32(length) || length < 0 || length > kMaxTextLength) return false;
  const uint32_t count = static_cast<uint32_t>(length);
  if (count > 0 && ReadBigFileBytes(m_file, text, count) != count) return false;
  text[count] = 0;
  return true;
}

bool CBigFileDataReader::Load(void* file, Nav::CData* root) {
  // Every load starts with an empty table: a program that loads many worlds
  // never runs out of entries. Trees of earlier loads lose their blocks.
  m_entryCount = 0;
  // Counted even when the load then fails, so file blocks of earlier trees stop opening from here
  // on.
  ++m_load;
  m_file = file;
  if (!file || !root) return false;
  char magic[kMagicLength];
  int32_t version = 0;
  bool header = ReadBigFileBytes(file, magic, kMagicLength) == kMagicLength && ReadInt32(version);
  // Upper and lower case differ only in bit 0x20: 'k' (0x6B) against 'K' (0x4B) leaves 0x20, which
  // the mask drops. NUL against a space leaves the same bit.
  for (uint32_t i = 0; header && i < kMagicLength; ++i) header = ((magic[i] ^ kBigFileMagic[i]) & ~0x20) == 0;
  if (!header || version != kBigFileVersion) {
    const Nav::CKernelParams& params = Nav::GetKernelParams();
    if (params.fileClose) params.fileClose(file);
    m_file = nullptr;
    return false;
  }
  return LoadNode(root, 1);
}

// Reads one record and, for a branch, its children's records, which follow it directly. The root
// has depth 1. A false return ends the whole load, since the position of the next record is then
// unknown.
bool CBigFileDataReader::LoadNode(Nav::CData* node, uint32_t depth) {
  int32_t type = 0;
  if (!m_file || depth > Nav::kMaxDataDepth || !ReadInt32(type)) return false;
  char first[kMaxTextLength + 1];
  char second[kMaxTextLength + 1];
  int32_t firstLength = 0;
  int32_t secondLength = 0;
  switch (type) {
    case kBigFileBranch: {
      int32_t count = 0;
      if (!ReadText(first, firstLength) || !ReadText(second, secondLength) || !ReadInt32(count)) return false;
      node->SetName(first, static_cast<uint32_t>(firstLength));
      node->SetKey(second, static_cast<uint32_t>(secondLength));
      // A count larger than the file can satisfy ends at the first child whose type word cannot be
      // read.
      for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
        Nav::CData* child = node->AddChild();
        if (!child || !LoadNode(child, depth + 1)) return false;
      }
      return true;
    }
    case kBigFileRawData: {
      node->SetKey("RawData");
      const Nav::CKernelParams& params = Nav::GetKernelParams();
      RawEntry* entry = TakeEntry();
      int32_t size = 0;
      if (!entry || !params.fileTell || !params.fileSeek) return false;
      entry->kind = 0;
      // Taken before the size is read, so the entry names the size word. With that word at 100 and
      // a size of 20, the data fills 104 to 123 and the skip below lands on 124, the next record.
      entry->value = params.fileTell(m_file);
      node->SetReaderHandle(entry);
      node->SetReaderWord(m_load);
      if (!ReadInt32(size) || size < 0) return false;
      params.fileSeek(m_file, size, 1);
      return true;
    }
    case kBigFileLeaf:
      if (!ReadText(first, firstLength) || !ReadText(second, secondLength)) return false;
      return node->SetKey(first, static_cast<uint32_t>(firstLength)) &&
             node->SetValue(second, static_cast<uint32_t>(secondLength));
    default:
      return false;
  }
}

CBigFileDataReader::RawEntry* CBigFileDataReader::TakeEntry() {
  if (m_entryCount >= kMaxRawEntries) return nullptr;
  RawEntry* entry = &m_entries[m_entryCount++];
  entry->kind = 0;
  entry->value = 0;
  return entry;
}

CBigFileDataReader::RawEntry* CBigFileDataReader::EntryOf(const Nav::CData* node) const {
  // Only handles of this reader's table are followed.
  const RawEntry* entry = node ? static_cast<const RawEntry*>(node->GetReaderHandle()) : nullptr;
  for (int32_t i = 0; entry && i < m_entryCount; ++i) {
    // Compared slot by slot, so a foreign pointer is never dereferenced.
    if (entry != &m_entries[i]) continue;
    // A file block of an earlier load names a position in another file.
    if (entry->kind == 0 && node->GetReaderWord() != m_load) return nullptr;
    return const_cast<RawEntry*>(entry);
  }
  return nullptr;
}

bool CBigFileDataReader::Open(Nav::CData* node) {
  m_remaining = 0;
  m_size = 0;
  RawEntry* entry = EntryOf(node);
  if (!entry) return false;
  if (entry->kind == 1) {
    // A memory entry holds only an address; the node's reader word supplies the size, where a file
    // block's node has its load number.
    m_remaining = m_size = static_cast<int32_t>(node->GetReaderWord());
    return true;
  }
  const Nav::CKernelParams& params = Nav::GetKernelParams();
  if (entry->kind != 0 || !m_file || !params.fileSeek) return false;
  // Back to the size word, which is read again; the file is then at the first data byte.
  if (params.fileSeek(m_file, static_cast<int32_t>(entry->value), 0) != 0) return false;
  int32_t size = 0;
  if (!ReadInt32(size) || size < 0) return false;
  m_remaining = m_size = size;
  return true;
}

// Continues where the previous read stopped and returns fewer bytes than asked at the end of the
// block. After a failed open or a close nothing remains, so it returns 0.
uint32_t CBigFileDataReader::Read(Nav::CData* node, void* buffer, uint32_t count) {
  RawEntry* entry = EntryOf(node);
  if (!entry || !buffer) return 0;
  if (count > static_cast<uint32_t>(m_remaining)) count = static_cast<uint32_t>(m_remaining);
  if (entry->kind == 1) {
    if (!entry->value) return 0;
    // The offset is what was already consumed: of 10 bytes with 6 remaining, the copy starts at
    // byte 4.
    std::memcpy(buffer, reinterpret_cast<const char*>(entry->value) + (m_size - m_remaining), count);
  } else if (entry->kind == 0) {
    if (!m_file) return 0;
    count = ReadBigFileBytes(m_file, buffer, count);
  } else {
    return 0;
  }
  m_remaining -= static_cast<int32_t>(count);
  return count;
}

void CBigFileDataReader::Close(Nav::CData*) {
  m_remaining = 0;
  m_size = 0;
}

void* CBigFileDataReader::MakeMemoryEntry(void* address) {
  RawEntry* entry = TakeEntry();
  if (!entry) return nullptr;
  entry->kind = 1;
  entry->value = reinterpret_cast<intptr_t>(address);
  return entry;
}

}  // namespace WayfindSkel
