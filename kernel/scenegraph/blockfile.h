#pragma once
// The block header file (".block_h") of a load block: everything the block
// needs up front in one sequential read.
//
//   header        400 bytes (AssetBlockHeader)
//   asset table   per header asset, shared ones first: six int32 data sizes
//                 (language 0-5), int32 asset type id, counted path, bool
//                 "has streamed parts", then six (offset, size) int32 pairs
//                 when it has them
//   shared data   the shared assets' derived data, in table order
//   localized     one section per language, each at the offset the header
//                 gives, holding the localized assets' data in table order
//   tail          int32 count + stream-block records; int32 count + stream
//                 block node records (int32 n, n fragment ids, a record)
// Integers are 32-bit little-endian; a counted string is a u32 count n and
// n bytes ending in a zero; a bool is one byte, true when 1.
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/str.h"

const int kBlockLanguageCount = 6;
const int kAssetBlockHeaderSize = 400;
// The engine's block format version.
const int kAssetBlockFormatVersion = 6;

struct AssetBlockHeader {
  enum {
    kWorldBox = 0x000,
    kAssetTableSize = 0x14C,
    kFirstAssetSize = 0x150,
    kBufferSize = 0x154,
    kTailOffset = 0x158,
    kTailSize = 0x15C,
    kSharedCount = 0x160,
    kLocalizedCount = 0x164,
    kStreamedCount = 0x168,
    kLanguageOffsets = 0x16C,
    kLowViolence = 0x184
  };

  uint8_t bytes[kAssetBlockHeaderSize];

  AssetBlockHeader() { std::memset(bytes, 0, sizeof(bytes)); }
  int32_t Int(int offset) const {
    int32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
  }
  void SetInt(int offset, int32_t value) { std::memcpy(bytes + offset, &value, 4); }
  AABB GetWorldBox() const;
  void SetWorldBox(const AABB& box);
  int32_t GetLanguageOffset(int language) const { return Int(kLanguageOffsets + 4 * language); }
  bool IsLowViolence() const { return bytes[kLowViolence] != 0; }
};

// Writes block header files (tests, tools): header assets with their data
// per language, stream-block records and stream block node records for the
// tail, then the whole file with every size and offset filled in.
class BlockHeaderWriter {
public:
  struct StreamedPart {
    uint32_t offset, size;
  };

  // Shared assets have the same data in every language.
  void AddSharedAsset(uint32_t typeId, const char* path, const std::vector<uint8_t>& data);
  void AddLocalizedAsset(uint32_t typeId, const char* path, const std::vector<uint8_t> (&data)[kBlockLanguageCount]);
  // Streamed parts of the last asset added (six languages).
  void SetStreamedParts(const StreamedPart (&parts)[kBlockLanguageCount]);
  void AddStreamBlockRecord(const std::vector<uint8_t>& record) { m_streamBlocks.push_back(record); }
  void AddStreamBlockNodeRecord(const std::vector<uint32_t>& idPath, const std::vector<uint8_t>& record);
  void SetWorldBox(const AABB& box) { m_worldBox = box; }
  void SetLowViolence(bool on) { m_lowViolence = on; }
  // The file; the buffer size is the largest piece read through a buffer
  // unless a larger one is given.
  std::vector<uint8_t> Build(uint32_t bufferSize = 0) const;

  // Offsets of the built file, for tests that damage it.
  mutable uint32_t m_tableOffset = 0;
  mutable uint32_t m_tailOffset = 0;

private:
  struct Asset {
    uint32_t typeId;
    Str path;
    bool localized;
    std::vector<uint8_t> data[kBlockLanguageCount];
    bool streamed = false;
    StreamedPart parts[kBlockLanguageCount] = {};
  };
  std::vector<Asset> m_shared;
  std::vector<Asset> m_localized;
  std::vector<std::vector<uint8_t>> m_streamBlocks;
  std::vector<std::pair<std::vector<uint32_t>, std::vector<uint8_t>>> m_nodeRecords;
  AABB m_worldBox;
  bool m_lowViolence = false;
  Asset* m_last = nullptr;
};

// A stream-block record in the form StreamBlock::Read takes (box, counted
// file name, stored value, no assets).
std::vector<uint8_t> MakeStreamBlockRecord(const AABB& box, const char* fileName, int32_t storedValue);
