/*
 * Serialises a block header file into one byte vector, and copies the world box in and out of the
 * fixed-size header. The Add calls only collect assets, stream-block records and node records;
 * Build then lays them out as header, table, shared data, language sections and tail. Sizes and
 * offsets are filled in last, once the parts they describe exist. Streamed parts attach to
 * whichever asset was added last, so SetStreamedParts has to follow its asset directly.
 */
#include "kernel/scenegraph/blockfile.h"

namespace {

// Bytes go out in the host's memory order, which is the little-endian form on a little-endian
// machine; there 400 becomes 90 01 00 00.
void PutInt(std::vector<uint8_t>& out, int32_t value) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + 4);
}

void PutFloat(std::vector<uint8_t>& out, float value) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  PutInt(out, bits);
}

void PutCountedText(std::vector<uint8_t>& out, const char* text, bool terminator) {
  // The count includes the zero when one is asked for: "ab" gives count 3 and three bytes with it,
  // count 2 and two bytes without. Reading strlen + 1 bytes stays inside the string.
  const size_t length = std::strlen(text) + (terminator ? 1 : 0);
  PutInt(out, static_cast<int32_t>(length));
  out.insert(out.end(), text, text + length);
}

}  // namespace

AABB AssetBlockHeader::GetWorldBox() const {
  float v[8];
  std::memcpy(v, bytes + kWorldBox, sizeof(v));
  return AABB(Vector4(v[0], v[1], v[2], v[3]), Vector4(v[4], v[5], v[6], v[7]));
}

void AssetBlockHeader::SetWorldBox(const AABB& box) {
  const float v[8] = {box.min.x, box.min.y, box.min.z, box.min.w, box.max.x, box.max.y, box.max.z, box.max.w};
  std::memcpy(bytes + kWorldBox, v, sizeof(v));
}

void BlockHeaderWriter::AddSharedAsset(uint32_t typeId, const char* path, const std::vector<uint8_t>& data) {
  Asset asset;
  asset.typeId = typeId;
  asset.path = path;
  asset.localized = false;
  // Six equal copies let Build's table loop treat both lists alike; only copy 0 reaches the body.
  for (int i = 0; i < kBlockLanguageCount; ++i) asset.data[i] = data;
  m_shared.push_back(asset);
  // Taken after the push, because growth may move the elements; the next add to the list sets it
  // again.
  m_last = &m_shared.back();
}

void BlockHeaderWriter::AddLocalizedAsset(uint32_t typeId, const char* path,
                                          const std::vector<uint8_t> (&data)[kBlockLanguageCount]) {
  Asset asset;
  asset.typeId = typeId;
  asset.path = path;
  asset.localized = true;
  for (int i = 0; i < kBlockLanguageCount; ++i) asset.data[i] = data[i];
  m_localized.push_back(asset);
  m_last = &m_localized.back();
}

void BlockHeaderWriter::SetStreamedParts(const StreamedPart (&parts)[kBlockLanguageCount]) {
  // With no asset added yet there is nothing to attach to, and the parts are dropped silently.
  if (!m_last) return;
  m_last->streamed = true;
  for (int i = 0; i < kBlockLanguageCount; ++i) m_last->parts[i] = parts[i];
}

void BlockHeaderWriter::AddStreamBlockNodeRecord(const std::vector<uint32_t>& idPath,
                                                 const std::vector<uint8_t>& record) {
  m_nodeRecords.emplace_back(idPath, record);
}

std::vector<uint8_t> BlockHeaderWriter::Build(uint32_t bufferSize) const {
  std::vector<uint8_t> table;
  uint32_t streamed = 0;
  for (const std::vector<Asset>* list : {&m_shared, &m_localized}) {
    for (const Asset& asset : *list) {
      for (int i = 0; i < kBlockLanguageCount; ++i) PutInt(table, static_cast<int32_t>(asset.data[i].size()));
      PutInt(table, static_cast<int32_t>(asset.typeId));
      PutCountedText(table, asset.path.CStr(), true);
      table.push_back(asset.streamed ? 1 : 0);
      // An entry without streamed parts ends at the flag byte. With path "a" it takes 24 + 4 + 4 +
      // 2 + 1 = 35 bytes; six pairs add 48 more.
      if (!asset.streamed) continue;
      ++streamed;
      for (int i = 0; i < kBlockLanguageCount; ++i) {
        PutInt(table, static_cast<int32_t>(asset.parts[i].offset));
        PutInt(table, static_cast<int32_t>(asset.parts[i].size));
      }
    }
  }
  // The table counts as a buffered piece too, so its size is the starting maximum.
  uint32_t largest = static_cast<uint32_t>(table.size());
  std::vector<uint8_t> body;
  for (const Asset& asset : m_shared) {
    body.insert(body.end(), asset.data[0].begin(), asset.data[0].end());
    if (asset.data[0].size() > largest) largest = static_cast<uint32_t>(asset.data[0].size());
  }
  m_tableOffset = kAssetBlockHeaderSize;
  const uint32_t dataStart = kAssetBlockHeaderSize + static_cast<uint32_t>(table.size());
  AssetBlockHeader header;
  for (int language = 0; language < kBlockLanguageCount; ++language) {
    // Taken before this language's data is appended. With a 35-byte table and 10 bytes of shared
    // data, language 0 starts at 400 + 35 + 10 = 445; if its section holds 20 bytes, language 1
    // starts at 465.
    header.SetInt(AssetBlockHeader::kLanguageOffsets + 4 * language, static_cast<int32_t>(dataStart + body.size()));
    for (const Asset& asset : m_localized) {
      body.insert(body.end(), asset.data[language].begin(), asset.data[language].end());
      if (asset.data[language].size() > largest) largest = static_cast<uint32_t>(asset.data[language].size());
    }
  }
  std::vector<uint8_t> tail;
  PutInt(tail, static_cast<int32_t>(m_streamBlocks.size()));
  for (const std::vector<uint8_t>& record : m_streamBlocks) tail.insert(tail.end(), record.begin(), record.end());
  PutInt(tail, static_cast<int32_t>(m_nodeRecords.size()));
  for (const auto& node : m_nodeRecords) {
    PutInt(tail, static_cast<int32_t>(node.first.size()));
    for (uint32_t id : node.first) PutInt(tail, static_cast<int32_t>(id));
    tail.insert(tail.end(), node.second.begin(), node.second.end());
  }
  m_tailOffset = dataStart + static_cast<uint32_t>(body.size());
  header.SetWorldBox(m_worldBox);
  header.SetInt(AssetBlockHeader::kAssetTableSize, static_cast<int32_t>(table.size()));
  // For a localized first asset the size recorded is that of language 0.
  const Asset* first = !m_shared.empty() ? &m_shared[0] : (!m_localized.empty() ? &m_localized[0] : nullptr);
  header.SetInt(AssetBlockHeader::kFirstAssetSize, first ? static_cast<int32_t>(first->data[0].size()) : 0);
  header.SetInt(AssetBlockHeader::kBufferSize, static_cast<int32_t>(bufferSize > largest ? bufferSize : largest));
  header.SetInt(AssetBlockHeader::kTailOffset, static_cast<int32_t>(m_tailOffset));
  header.SetInt(AssetBlockHeader::kTailSize, static_cast<int32_t>(tail.size()));
  header.SetInt(AssetBlockHeader::kSharedCount, static_cast<int32_t>(m_shared.size()));
  header.SetInt(AssetBlockHeader::kLocalizedCount, static_cast<int32_t>(m_localized.size()));
  header.SetInt(AssetBlockHeader::kStreamedCount, static_cast<int32_t>(streamed));
  header.bytes[AssetBlockHeader::kLowViolence] = m_lowViolence ? 1 : 0;
  std::vector<uint8_t> file(header.bytes, header.bytes + kAssetBlockHeaderSize);
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

std::vector<uint8_t> MakeStreamBlockRecord(const AABB& box, const char* fileName, int32_t storedValue) {
  std::vector<uint8_t> out;
  // The w components are left out, and the name below has no terminator: "b.x" makes a record of
  // 24 + 4 + 3 + 4 + 4 = 39 bytes.
  for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z}) PutFloat(out, v);
  PutCountedText(out, fileName, false);
  PutInt(out, storedValue);
  PutInt(out, 0);
  return out;
}
