// The AI path-data asset's derived body with its size check. Its worlds are
// made by the AI middleware, and tested with it.
#include "kernel/assets/ai/aiasset.h"

#include <gtest/gtest.h>

#include <string>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/kernel/assets/assetfixture.h"

namespace {

class AIAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    ASSERT_NE(nullptr, AIAsset::Register());
    WriteHostFile("/data/levels/one.aipathdata", "NAV path data");
    m_asset = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, "/levels/one.aipathdata"));
    MemoryStreamBuffer unused;
    ASSERT_TRUE(m_asset->LoadSource(unused));
  }
  void TearDown() override {
    Manager().DeleteAllAssets();
    AIAsset::Unregister();
    AssetFixture::TearDown();
  }
  static std::string Body(const std::string& bytes, int32_t size) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    writer.WriteInt32(size);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
  static std::string DataOf(AIAsset* asset) {
    MemoryStreamBuffer* data = asset->GetData();
    return data ? std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()) : "<none>";
  }

  AIAsset* m_asset = nullptr;
};

TEST_F(AIAssetTest, TheDerivedBodyIsTheFileAndItsSizeIsChecked) {
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_X360, &body);
  m_asset->WriteDerived(writer, nullptr);
  const std::string x360(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
  ASSERT_EQ(4u + 13u, x360.size());
  EXPECT_EQ(std::string("\0\0\0\x0D", 4), x360.substr(0, 4));
  EXPECT_EQ("NAV path data", x360.substr(4));

  AIAsset* copy = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, "/levels/copy.aipathdata"));
  std::string good = Body("NAV other", 9);
  MemoryStreamBuffer in(&good[0], static_cast<uint32_t>(good.size()), false);
  ASSERT_TRUE(copy->ReadDerived(in));
  EXPECT_EQ("NAV other", DataOf(copy));
  for (int32_t size : {-1, 10, 0x7FFFFFFF}) {
    SCOPED_TRACE(size);
    std::string bad = Body("NAV other", size);
    MemoryStreamBuffer stream(&bad[0], static_cast<uint32_t>(bad.size()), false);
    EXPECT_FALSE(copy->ReadDerived(stream));
    EXPECT_EQ("NAV other", DataOf(copy));
  }
  std::string empty = Body("", 0);
  MemoryStreamBuffer stream(&empty[0], static_cast<uint32_t>(empty.size()), false);
  ASSERT_TRUE(copy->ReadDerived(stream));
  EXPECT_EQ("", DataOf(copy));
}

}  // namespace
