#pragma once
// Shared set-up of the streaming tests: the script kit (registries and
// entities), the asset system with a recording asset kind whose stream data
// is one set per block (u32 n, n bytes), asset entities registered under
// paths, and a writer of stream-block records. Assets whose count falls to
// 0 stay until the fixture ends, so that tests can look at them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/streaming/streamblock.h"
#include "tests/support/assetkit.h"
#include "tests/support/recordingasset.h"
#include "tests/support/scriptkit.h"

// Bytes of a stream-block record, written field by field (little-endian).
class RecordWriter {
public:
  RecordWriter& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  RecordWriter& F32(float f) {
    uint32_t v;
    static_assert(sizeof(v) == sizeof(f), "float size");
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  RecordWriter& Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    m_bytes += s;
    return *this;
  }
  RecordWriter& Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return F32(x0).F32(y0).F32(z0).F32(x1).F32(y1).F32(z1);
  }
  // type id, path, six (offset, size) pairs.
  RecordWriter& Asset(uint32_t typeId, const std::string& path, const uint32_t pairs[12]) {
    U32(typeId).Text(path);
    for (int i = 0; i < 12; ++i) U32(pairs[i]);
    return *this;
  }
  const std::string& Bytes() const { return m_bytes; }

private:
  std::string m_bytes;
};

// The stream data of one asset of the recording kind: u32 n, then the text.
std::string StreamDataOf(const std::string& text);

class StreamingFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A new asset of the recording kind, named "/" + path when path does not
  // begin with '/'.
  Entity* MakeAsset(const std::string& path);
  // Reads bytes into block; the result of StreamBlock::Read.
  bool ReadRecord(StreamBlock& block, const std::string& bytes);
  uint32_t KindTypeId() const;
  int RefCount(Entity* asset) const;
  // The bytes the asset's last stream-data read got.
  std::string Data(Entity* asset) const;
  // The asset's name without its leading '/'.
  static std::string NameOf(Entity* asset);

  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<AssetKit> m_assetKit;
  std::unique_ptr<AssetReleaseSuspender> m_keepAssets;
  AssetType* m_kind = nullptr;
  RecordingAssetLog m_log;
};
