#include "tests/kernel/streaming/streamingfixture.h"

#include <cstring>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/toolbox/crc32.h"

void StreamingFixture::SetUp() {
  m_kit.reset(new ScriptKit());
  // Kind 14: an asset type.
  m_textureType.reset(new DataType(14, "Texture", 1, 0));
  m_assets.reset(new FakeStreamAssets());
}

void StreamingFixture::TearDown() {
  m_assets.reset();
  m_textureType.reset();
  m_kit.reset();
}

Entity* StreamingFixture::MakeAsset(const std::string& path) {
  Entity* asset = m_kit->CreateNativeEntity("Entity");
  m_assets->AddAsset(asset, path.c_str(), m_textureType.get());
  return asset;
}

bool StreamingFixture::ReadRecord(StreamBlock& block, const std::string& bytes) {
  std::string copy = bytes;
  MemoryStreamBuffer stream(copy.empty() ? nullptr : &copy[0], static_cast<uint32_t>(copy.size()), false);
  return block.Read(stream);
}

uint32_t StreamingFixture::TextureTypeId() const { return m_textureType->GetTypeId(); }
