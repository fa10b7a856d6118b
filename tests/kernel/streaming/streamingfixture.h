#pragma once
// Shared set-up of the streaming tests: the script kit (registries and
// entities), an asset type "Texture", the recording asset service, asset
// entities registered under paths, and a writer of stream-block records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "kernel/streaming/streamblock.h"
#include "tests/support/fakestreamassets.h"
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

class StreamingFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A new asset entity registered under path with the "Texture" type.
  Entity* MakeAsset(const std::string& path);
  // Reads bytes into block; the result of StreamBlock::Read.
  bool ReadRecord(StreamBlock& block, const std::string& bytes);
  uint32_t TextureTypeId() const;

  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<DataType> m_textureType;
  std::unique_ptr<FakeStreamAssets> m_assets;
};
