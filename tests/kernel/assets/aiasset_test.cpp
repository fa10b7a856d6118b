// The AI path-data asset's derived body with its size check, and how its
// world's steps meet the file reads of a reading thread of any speed. Its
// worlds are made by the AI middleware, and tested with it.
#include "kernel/assets/ai/aiasset.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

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

// A middleware whose one database loads from a file read on a reading
// thread that needs readSeconds for a read. A step takes the read that has
// completed, then issues the reads asked of it (the first step the
// database's, then each step named in issueAt); waiting for the reads lets
// the thread run that long, and so does issuing one while reads land
// within at least that long.
class ReadingWorlds : public AIMiddlewareWorlds {
public:
  explicit ReadingWorlds(float readSeconds) : m_readSeconds(readSeconds) {}
  void* ReadWorldDefinition(MemoryStreamBuffer&) override { return &m_definition; }
  void* CreateWorld(void*) override { return &m_world; }
  void StepWorld(void*, float) override {
    const int step = static_cast<int>(steps.size());
    steps.push_back(m_reading && m_readLeft <= 0.0f);
    if (steps.back()) {
      m_reading = false;
      m_databaseLoaded = true;
    }
    if (step == 0 || std::find(issueAt.begin(), issueAt.end(), step) != issueAt.end()) {
      m_reading = true;
      m_readLeft = m_landWithin >= m_readSeconds ? 0.0f : m_readSeconds;
    }
  }
  void DestroyWorld(void*) override {}
  void DestroyWorldDefinition(void*) override {}
  void ResetCurrentWorld() override {}
  int GetHierarchicalDatabaseCount(void*) override { return 1; }
  int GetHierarchicalDatabaseState(void*, int) override { return 0; }
  bool IsHierarchicalDatabaseLoading(void*, int) override { return !m_databaseLoaded; }
  bool SetEntityInfoSwitch(void*) override { return true; }
  void AwaitStreams(float seconds) override {
    if (m_reading) m_readLeft -= seconds;
  }
  void SetReadsLandWithin(float seconds) override { m_landWithin = seconds; }

  std::vector<int> issueAt;
  // Per step: whether it took a completed read.
  std::vector<bool> steps;

private:
  float m_readSeconds;
  float m_readLeft = 0.0f;
  float m_landWithin = 0.0f;
  bool m_reading = false;
  bool m_databaseLoaded = false;
  int m_definition = 0;
  int m_world = 0;
};

class AIAssetReadsTest : public AIAssetTest {
protected:
  void TearDown() override {
    AIAsset::SetPacedByFrames(false);
    AIAssetTest::TearDown();
  }
  // The steps of loading the world (the database's read issued by the
  // first) and three frames of play, a read issued in the first.
  // paceWhenInstalled: pacing is switched on once the worlds are in place
  // rather than before.
  std::vector<bool> PlayWithReadsOf(float readSeconds, bool paceWhenInstalled = false) {
    ReadingWorlds worlds(readSeconds);
    m_previous = SetAIMiddlewareWorlds(&worlds);
    if (paceWhenInstalled) AIAsset::SetPacedByFrames(true);
    m_asset->CreateWorld();
    EXPECT_NE(nullptr, m_asset->GetWorld());
    worlds.issueAt = {static_cast<int>(worlds.steps.size())};
    for (int frame = 0; frame < 3; ++frame) m_asset->UpdateWorld();
    m_asset->ReleaseWorld();
    SetAIMiddlewareWorlds(m_previous);
    return worlds.steps;
  }

  AIMiddlewareWorlds* m_previous = nullptr;
};

TEST_F(AIAssetReadsTest, PacedByFramesAReadLandsInTheNextStepHoweverSlowTheReadingThread) {
  AIAsset::SetPacedByFrames(true);
  // Loading: the read issued, taken; play: issued, taken, nothing.
  const std::vector<bool> expected = {false, true, false, true, false};
  for (float readSeconds : {0.001f, 0.05f, 0.5f, 5.0f}) {
    SCOPED_TRACE(readSeconds);
    EXPECT_EQ(expected, PlayWithReadsOf(readSeconds));
  }
  AIAsset::SetPacedByFrames(false);
  EXPECT_EQ(expected, PlayWithReadsOf(5.0f, true)) << "pacing switched on with the worlds in place";
}

TEST_F(AIAssetReadsTest, OnTheWallClockStepsTakeOnlyWhatHasArrived) {
  ASSERT_FALSE(AIAsset::IsPacedByFrames());
  // A read quicker than a loading step lands in the next; a slower one
  // costs the loading loop a step for each step's time it takes. Play does
  // not wait: here, where the thread runs only while waited for, the read
  // issued in play has not landed by the end.
  EXPECT_EQ(std::vector<bool>({false, true, false, false, false}), PlayWithReadsOf(0.001f));
  EXPECT_EQ(std::vector<bool>({false, false, false, true, false, false, false}), PlayWithReadsOf(0.05f));
}

}  // namespace
