// The AI path-data asset over the real middleware: the world made from its
// bytes waits for its hierarchical databases (files in memory whose reads
// complete, fail or never end), then lets its world node fill the pool;
// worlds that cannot run leave no world and no entities, a second world
// replaces the first, and the asset's end takes its world with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/graphdatabase.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/assets/ai/aiasset.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/logcapture.h"

namespace {

const char kPath[] = "/levels/one.aipathdata";

class AIAssetWorldTest : public AISceneTest {
protected:
  void SetUp() override {
    AISceneTest::SetUp();
    HierStreamHost::Files()["hier2.bin"] = WriteHierDatabase(MakeHierSquare(3, 1.3f));
    // A database whose header reads but whose sector table lies past the
    // file's end: it fails after its first loading step.
    HierStreamHost::Files()["cut.bin"] = HierStreamHost::Files()["hier.bin"].substr(0, Nav::GraphDatabase::kHeaderBytes);
  }
  // A world node naming the asset of kPath, whose file holds these bytes.
  AIWorldNode* NodeWithBytes(const std::string& bytes) {
    WriteDataFile(kPath, bytes);
    AIWorldNode* node = MakeWorldNode();
    node->SetAIWorldAssetName(kPath);
    MemoryStreamBuffer unused;
    EXPECT_TRUE(node->GetAsset() && node->GetAsset()->LoadSource(unused));
    return node;
  }
  AIWorldNode* NodeWithWorld(const std::string& worldXml) { return NodeWithBytes(CookWorldXml(worldXml)); }
  static int WorldCount() {
    Nav::CVarList<Nav::CWorld*>* worlds = Nav::GetWorldList();
    return worlds ? static_cast<int>(worlds->GetCount()) : 0;
  }
  static std::vector<int> DatabaseStates(void* world) {
    Nav::CWorld* w = static_cast<Nav::CWorld*>(world);
    auto* manager =
        static_cast<Nav::CHierarchicalGraphManager*>(w->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
    std::vector<int> states;
    for (uint32_t i = 0; manager && i < manager->GetContextCount(); ++i)
      states.push_back(manager->GetContextAt(i)->GetState());
    return states;
  }
};

const int kReady = Nav::CHierarchicalGraphManagerContext::kReady;

TEST_F(AIAssetWorldTest, AWorldWhoseDatabasesLoadGetsTheNodesEntities) {
  AIWorldNode* node = NodeWithWorld(AIWorldXml(kAICharacterXml, "", {"hier.bin", "hier2.bin"}));
  AIAsset* asset = node->GetAsset();
  ASSERT_NE(nullptr, asset);
  EXPECT_EQ(node, asset->GetWorldNode());
  const int readsBefore = HierStreamHost::ReadCalls();
  asset->CreateWorld();
  ASSERT_NE(nullptr, asset->GetWorld());
  EXPECT_EQ(1, WorldCount());
  // Each database read its sections one loading step after another.
  EXPECT_EQ((std::vector<int>{kReady, kReady}), DatabaseStates(asset->GetWorld()));
  EXPECT_LT(readsBefore + 2, HierStreamHost::ReadCalls());
  EXPECT_EQ(asset->GetWorld(), Nav::GetCurrentWorld());
  EXPECT_EQ(AIWorldNode::kEntityPoolSize, node->GetPoolCount());
}

TEST_F(AIAssetWorldTest, CreatingTwiceReplacesTheFirstWorldAndItsEntities) {
  AIWorldNode* node = NodeWithWorld(AIWorldXml(kAICharacterXml));
  AIAsset* asset = node->GetAsset();
  asset->CreateWorld();
  ASSERT_NE(nullptr, asset->GetWorld());
  ASSERT_EQ(AIWorldNode::kEntityPoolSize, GlobalEntityCount());
  // Worlds are limited: a world left behind would leave no room.
  for (int round = 0; round < 3; ++round) {
    asset->CreateWorld();
    ASSERT_NE(nullptr, asset->GetWorld()) << round;
    EXPECT_EQ(1, WorldCount());
    EXPECT_EQ(AIWorldNode::kEntityPoolSize, node->GetPoolCount());
    EXPECT_EQ(AIWorldNode::kEntityPoolSize, GlobalEntityCount());
  }
  // The asset's end takes the world with it.
  AIAsset* alone = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, "/levels/two.aipathdata"));
  WritePathData("/levels/two.aipathdata", AIWorldXml(""));
  MemoryStreamBuffer unused;
  ASSERT_TRUE(alone->LoadSource(unused));
  m_kit->DeleteEntity(node);
  EXPECT_EQ(0, WorldCount());
  alone->CreateWorld();
  ASSERT_NE(nullptr, alone->GetWorld());
  EXPECT_EQ(1, WorldCount());
  DeleteEntity(alone);
  EXPECT_EQ(0, WorldCount());
}

TEST_F(AIAssetWorldTest, WorldsThatCannotRunLeaveNoWorldAndNoEntities) {
  struct Case {
    const char* what;
    std::string world;
    bool readsComplete;
    const char* line;
    bool timedOut;
  };
  const char* failed =
      "Hierarchical Path data could not be initialized, Check Wayfind Error log for more information, contact "
      "velmar-support@velmar.invalid\n";
  const char* none = "AI world could not be created, contact velmar-support@velmar.invalid\n";
  const std::string noHierarchy = "<World><OneMeter>1</OneMeter><Tpf>10</Tpf><MaxEntity>64</MaxEntity><Entities>" +
                                  std::string(kAICharacterXml) + "</Entities></World>";
  const Case cases[] = {
      {"a failing database", AIWorldXml(kAICharacterXml, "", {"cut.bin"}), true, failed, false},
      {"one of two fails", AIWorldXml(kAICharacterXml, "", {"hier.bin", "cut.bin"}), true, failed, false},
      {"no hierarchical data", noHierarchy, true, none, false},
      {"a hierarchy without databases", AIWorldXml(kAICharacterXml, "", {}), true, none, false},
      // Its read stays queued (never pumped: its buffer went with the world).
      {"loading without end", AIWorldXml(kAICharacterXml), false, failed, true},
  };
  const std::string timeOut = "[AIAsset] /levels/one.aipathdata: the path databases still load after " +
                              std::to_string(AIAsset::kMaxLoadingSteps) + " steps\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AIWorldNode* node = NodeWithWorld(c.world);
    HierStreamHost::s_completeInCall = c.readsComplete;
    LogCapture log;
    node->GetAsset()->CreateWorld();
    HierStreamHost::s_completeInCall = true;
    EXPECT_EQ(nullptr, node->GetAsset()->GetWorld());
    EXPECT_FALSE(node->IsPathDataValid());
    EXPECT_EQ(0, WorldCount());
    EXPECT_EQ(0, node->GetPoolCount());
    EXPECT_EQ(0, GlobalEntityCount());
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(c.line, lines.back());
    EXPECT_EQ(c.timedOut, std::count(lines.begin(), lines.end(), timeOut) == 1);
    m_kit->DeleteEntity(node);
  }
  // Bytes that make no world definition: the reader lets go of its file,
  // the asset keeps its data (and reads it again on the next try).
  AIWorldNode* node = NodeWithBytes("NAV path data");
  for (int attempt = 0; attempt < 2; ++attempt) {
    node->GetAsset()->CreateWorld();
    EXPECT_EQ(nullptr, node->GetAsset()->GetWorld());
    EXPECT_EQ(0, WorldCount());
    EXPECT_EQ(0, GlobalEntityCount());
    MemoryStreamBuffer* data = node->GetAsset()->GetData();
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("NAV path data", std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()));
  }
}

TEST_F(AIAssetWorldTest, MissingDataWarnsAndLeavesTheCurrentWorldAlone) {
  AIWorldNode* node = NodeWithWorld(AIWorldXml(kAICharacterXml));
  node->OnScenePlay();
  Nav::CWorld* current = Nav::GetCurrentWorld();
  ASSERT_NE(nullptr, current);
  AIAsset* empty = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, "/levels/none.aipathdata"));
  LogCapture log;
  empty->CreateWorld();
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("AIAsset", log.Warnings()[0].identifier);
  EXPECT_EQ("Error creating AI world as the specified PathData asset couldn't be found (/data/levels/none.aipathdata)",
            log.Warnings()[0].text);
  EXPECT_EQ(nullptr, empty->GetWorld());
  EXPECT_EQ(current, Nav::GetCurrentWorld());
  EXPECT_EQ(1, WorldCount());
}

}  // namespace
