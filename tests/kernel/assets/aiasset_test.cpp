// The AI path-data asset over the recording middleware: world creation with
// its database loading loop (ready, failed, never ready, no hierarchy), the
// node's entities, stepping, and the derived body with its size check.
#include "kernel/assets/ai/aiasset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/fakenavworlds.h"
#include "tests/support/logcapture.h"

namespace {

typedef std::vector<std::string> AICalls;

class AIAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    ASSERT_NE(nullptr, AIAsset::Register());
    m_nav.reset(new FakeNavWorlds());
    WriteHostFile("/data/levels/one.aipathdata", "NAV path data");
    m_asset = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, "/levels/one.aipathdata"));
    MemoryStreamBuffer unused;
    ASSERT_TRUE(m_asset->LoadSource(unused));
    m_asset->SetOwnerNode(&m_node);
  }
  void TearDown() override {
    Manager().DeleteAllAssets();
    m_nav.reset();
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

  std::unique_ptr<FakeNavWorlds> m_nav;
  FakeAIWorldNode m_node;
  AIAsset* m_asset = nullptr;
};

TEST_F(AIAssetTest, AWorldWhoseDatabasesLoadGetsTheNodesEntities) {
  m_nav->m_databaseStates = {{1, 2, 0}, {3, 0}};
  m_asset->CreateWorld();
  ASSERT_NE(nullptr, m_asset->GetWorld());
  EXPECT_EQ((AICalls{"reset", "read", "create 1", "switch 2", "step 2 0.0167", "step 2 0.0167", "step 2 0.0167"}),
            m_nav->m_calls);
  EXPECT_EQ((AICalls{"create entities"}), m_node.m_calls);
  // The node steps the world by the frame's step.
  const float saved = GetFrameClock().currentDelta;
  GetFrameClock().currentDelta = 0.25f;
  m_asset->UpdateWorld();
  GetFrameClock().currentDelta = saved;
  EXPECT_EQ("step 2 0.25", m_nav->m_calls.back());
}

TEST_F(AIAssetTest, CreatingTwiceDestroysTheFirstWorld) {
  m_nav->m_databaseStates = {{0}};
  m_asset->CreateWorld();
  m_nav->m_calls.clear();
  m_asset->CreateWorld();
  EXPECT_EQ(1, m_nav->LiveWorlds());
  EXPECT_EQ(1, m_nav->LiveDefinitions());
  ASSERT_GE(m_nav->m_calls.size(), 2u);
  EXPECT_EQ("destroy definition 1", m_nav->m_calls[0]);
  EXPECT_EQ("destroy 2", m_nav->m_calls[1]);
  EXPECT_EQ((AICalls{"create entities", "remove entities", "create entities"}), m_node.m_calls);
  // The asset's end takes the world and the definition with it.
  DeleteEntity(m_asset);
  EXPECT_EQ(0, m_nav->LiveWorlds());
  EXPECT_EQ(0, m_nav->LiveDefinitions());
}

TEST_F(AIAssetTest, WorldsThatCannotRunLeaveNoWorldAndNoEntities) {
  struct Case {
    const char* what;
    bool hasHierarchy;
    std::vector<std::vector<int>> states;
    const char* line;
    int steps;
  };
  const char* failed =
      "Hierarchical Path data could not be initialized, Check Wayfind Error log for more information, contact "
      "velmar-support@velmar.invalid\n";
  const char* none = "AI world could not be created, contact velmar-support@velmar.invalid\n";
  const Case cases[] = {
      {"a failing database", true, {{1, 7}}, failed, 2},
      {"one of two fails", true, {{0}, {4, 4, 7}}, failed, 3},
      {"loading without end", true, {{2}}, failed, AIAsset::kMaxLoadingSteps},
      {"no hierarchical data", false, {}, none, 0},
      {"a hierarchy without databases", true, {}, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_nav->m_hasHierarchy = c.hasHierarchy;
    m_nav->m_databaseStates = c.states;
    m_node.m_calls.clear();
    LogCapture log;
    m_asset->CreateWorld();
    EXPECT_EQ(nullptr, m_asset->GetWorld());
    EXPECT_EQ(0, m_nav->LiveWorlds());
    EXPECT_TRUE(m_node.m_calls.empty());
    EXPECT_EQ(c.steps, m_nav->Steps());
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(c.line, log.Lines().back());
  }
  // Data that makes no definition, or a world that cannot be made.
  m_nav->m_hasHierarchy = true;
  m_nav->m_createFails = true;
  m_asset->CreateWorld();
  EXPECT_EQ(nullptr, m_asset->GetWorld());
  EXPECT_TRUE(m_node.m_calls.empty());
}

TEST_F(AIAssetTest, MissingDataWarnsAndMakesNothing) {
  AIAsset* empty = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, "/levels/none.aipathdata"));
  LogCapture log;
  empty->CreateWorld();
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("AIAsset", log.Warnings()[0].identifier);
  EXPECT_EQ("Error creating AI world as the specified PathData asset couldn't be found (/data/levels/none.aipathdata)",
            log.Warnings()[0].text);
  EXPECT_TRUE(m_nav->m_calls.empty());
}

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
