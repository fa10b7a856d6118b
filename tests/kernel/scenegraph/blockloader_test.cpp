// Load blocks in asset-block mode: the block header file read in budgeted
// steps through its states, header assets per language, the tail's stream
// blocks and stream block nodes, damaged files, manual stream blocks and
// their memory slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <string>
#include <vector>

#include <zlib.h>

#include "kernel/scenegraph/assetblockloader.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/scenegraph/streamblocknode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/streaming/assetstreammanager.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/crc32.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/manualstreamclock.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

typedef std::vector<std::string> Lines;

const int kBlockMemoryBytes = 8 << 20;

// The first memory set-up of the test program decides the allocators: this
// one has a region for asset blocks.
class AssetBlockMemory : public ::testing::Environment {
public:
  void SetUp() override {
    MemorySettings settings;
    settings.useAssetBlocks = true;
    settings.assetBlock = kBlockMemoryBytes;
    MemoryManager::Get().SetUpAllocators(settings);
  }
};
::testing::Environment* const g_memory = ::testing::AddGlobalTestEnvironment(new AssetBlockMemory);


class BlockLoaderTest : public SceneRootFixture {
protected:
  void SetUp() override {
    SceneRootFixture::SetUp();
    LoadBlock::SetUseAssetBlocks(true);
    ResetBlockLowViolenceForTests();
    SetBlockLanguage(3);
    InitDirectoryRoots(m_dir.Path().c_str(), nullptr, nullptr, nullptr);
    m_files = new AsyncFileManager();
    m_assets.reset(new AssetKit(AssetsInBlockMemory()));
    RecordingKindOptions plain;
    plain.writesHeader = false;
    m_textureKind = m_assets->AddRecordingKind("blocktexture", plain);
    kTextureType = m_textureKind->GetTypeId();
    Node* source = Make<Node>("Group", "source", m_scene);
    Make<Node>("PivotNode", "content", source);
    m_area = Make<StreamBlockNode>("StreamBlockNode", "area", source);
    // The block's record of the fragment: its derived body, as the asset
    // writes it for the PC.
    Fragment* written = CastToFragment(m_assets->MakeAsset(Fragment::s_type, "/writer.fragment"));
    ASSERT_NE(written, nullptr);
    written->Capture(source);
    m_fragmentData = AssetKit::DerivedRecord(written, PLATFORM_PC);
    DeleteEntity(written);
    m_areaId = m_area->GetFragmentID();
    DeleteEntity(source);
    m_area = nullptr;
  }

  void TearDown() override {
    DeleteEntity(m_block);
    m_block = nullptr;
    // The scene's records hold assets: they go before the asset system.
    DeleteEntity(m_scene);
    m_scene = nullptr;
    m_assets.reset();
    delete m_files;
    SetBlockLanguage(0);
    SceneRootFixture::TearDown();
  }

  template <typename T>
  T* Make(const char* type, const char* name, Node* parent) {
    T* node = static_cast<T*>(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent);
    return node;
  }
  // The asset manager as a run with asset blocks has it: assets in the
  // asset-block memory.
  virtual bool AssetsInBlockMemory() const { return false; }

  // A block of the fragment, a shared texture, a localized texture, two
  // stream blocks and the stream block node's record.
  // The block node is made first: the stream block node's record names it
  // by its fragment id on the way from the scene root.
  BlockHeaderWriter StandardBlock() {
    if (!m_block) MakeBlock();
    BlockHeaderWriter writer;
    writer.SetWorldBox(AABB(Vector4(-10, -1, -20, 0), Vector4(10, 1, 20, 0)));
    writer.AddSharedAsset(GetFragmentAssetTypeId(), "/levels/b.fragment", m_fragmentData);
    writer.AddSharedAsset(kTextureType, "/textures/wall.tex", Bytes("wall pixels"));
    std::vector<uint8_t> localized[kBlockLanguageCount];
    const char* words[kBlockLanguageCount] = {"sign uk", "sign fr", "sign it", "sign de", "sign es", "sign dk"};
    for (int i = 0; i < kBlockLanguageCount; ++i) localized[i] = Bytes(words[i]);
    writer.AddLocalizedAsset(kTextureType, "/textures/sign.tex", localized);
    writer.AddStreamBlockRecord(MakeStreamBlockRecord(AABB(Vector4(0, 0, 0, 0), Vector4(5, 5, 5, 0)), "/s/a", 1));
    writer.AddStreamBlockRecord(MakeStreamBlockRecord(AABB(Vector4(5, 0, 0, 0), Vector4(9, 5, 5, 0)), "/s/b", 2));
    writer.AddStreamBlockNodeRecord({m_block->GetFragmentID(), m_areaId},
                                    MakeStreamBlockRecord(AABB(Vector4(1, 1, 1, 0), Vector4(2, 2, 2, 0)), "/s/area", 3));
    return writer;
  }

  void WriteBlockFile(const std::vector<uint8_t>& bytes, const char* name = "b.block_h") {
    std::string folder = m_dir.Path() + "/derived_pc";
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/levels").c_str(), 0755);
    FILE* file = std::fopen((folder + "/levels/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  LoadBlock* MakeBlock() {
    if (m_block) return m_block;
    m_block = Make<LoadBlock>("LoadBlock", "b", m_scene);
    m_block->SetFileAndLoad("/levels/b.fragment");
    return m_block;
  }

  // What the texture asset of that path read from its block.
  std::string Data(const char* path) {
    RecordingAsset* asset = static_cast<RecordingAsset*>(m_assets->Manager().FindAsset(path, m_textureKind));
    return asset ? asset->m_payload : std::string("<no asset>");
  }
  // The derived body of a texture asset holding text, written by the kind.
  std::vector<uint8_t> Bytes(const char* text) {
    RecordingAsset* asset = static_cast<RecordingAsset*>(m_assets->MakeAsset(m_textureKind, "/writer.tex"));
    asset->m_payload = text;
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    asset->WriteDerived(writer, nullptr);
    DeleteEntity(asset);
    return std::vector<uint8_t>(body.GetData(), body.GetData() + body.GetSize());
  }

  ScopedTempDir m_dir;
  AsyncFileManager* m_files = nullptr;
  std::unique_ptr<AssetKit> m_assets;
  AssetType* m_textureKind = nullptr;
  uint32_t kTextureType = 0;
  std::vector<uint8_t> m_fragmentData;
  StreamBlockNode* m_area = nullptr;
  uint32_t m_areaId = 0;
  LoadBlock* m_block = nullptr;
};

TEST_F(BlockLoaderTest, BlockFilePathsFollowTheFragment) {
  LoadBlock* block = MakeBlock();
  EXPECT_STREQ(block->GetBlockHeaderFilePath().CStr(), "/derived_pc/levels/b.block_h");
  EXPECT_STREQ(block->GetBlockStreamFilePath().CStr(), "/derived_pc/levels/b.block_s");
  EXPECT_STREQ(block->GetBlockSourceName().CStr(), "/levels/b.block");
}

TEST_F(BlockLoaderTest, LoaderArrivesOverSeveralBudgetedCallbacks) {
  WriteBlockFile(StandardBlock().Build());
  LoadBlock* block = MakeBlock();
  Node* listener = MakeWatcher("listener");
  NodeMessageCallback* callback =
      NodeMessageCallback::Create(listener, static_cast<uint32_t>(RegisterMessageSignature("wake")), 0);
  LogCapture log;
  ASSERT_TRUE(block->Load(callback));
  EXPECT_EQ(LoadBlock::GetPendingLoad(), block);
  // Less spare time than the 5 ms the loader leaves free: nothing happens.
  block->UpdateBlockLoad(4);
  EXPECT_EQ(block->GetLoader()->GetState(), AssetBlockLoader::STATE_HEADER);
  // Each reading of the counter costs 1 ms: a call with 8 ms to spare has
  // three steps before the 5 ms reserve is reached.
  FakeSceneClocks::s_counterStep = 1000;
  std::vector<int> states;
  int calls = 0;
  while (block->GetLoader() && block->GetLoader()->GetState() != AssetBlockLoader::STATE_ARRIVED && calls < 2000) {
    block->UpdateBlockLoad(8);
    ++calls;
    if (states.empty() || states.back() != block->GetLoader()->GetState()) states.push_back(block->GetLoader()->GetState());
  }
  FakeSceneClocks::s_counterStep = 0;
  ASSERT_NE(block->GetLoader(), nullptr);
  ASSERT_EQ(block->GetLoader()->GetState(), AssetBlockLoader::STATE_ARRIVED) << block->GetLoader()->GetFailure().CStr();
  EXPECT_GE(calls, 3);
  for (size_t i = 1; i < states.size(); ++i) EXPECT_GT(states[i], states[i - 1]);
  EXPECT_EQ(states.back(), AssetBlockLoader::STATE_ARRIVED);
  EXPECT_EQ(Entries("listener:wake"), Lines{"listener:wake"});
  EXPECT_NE(log.Text().find("[LoadBlock] Loading localized header assets (language: de)"), std::string::npos);
  EXPECT_NE(log.Text().find("[LoadBlock] Asset block loaded - the loadblock fragment should be applied "
                            "(/levels/b.block)"),
            std::string::npos);
  EXPECT_FALSE(block->GetIsLoaded());
  ASSERT_TRUE(block->ApplyLoaded());
  EXPECT_TRUE(block->GetIsLoaded());
  EXPECT_EQ(LoadBlock::GetPendingLoad(), nullptr);
  EXPECT_NE(block->FindByName("content"), nullptr);
  EXPECT_EQ(Data("/textures/wall.tex"), "wall pixels");
  EXPECT_EQ(Data("/textures/sign.tex"), "sign de");
  EXPECT_FLOAT_EQ(block->GetWorldBox().max.z, 20.0f);
  ASSERT_EQ(block->GetStreamBlockCount(), 2);
  EXPECT_STREQ(block->GetStreamBlock(1)->GetFileName().CStr(), "/s/b");
  EXPECT_EQ(block->GetStreamBlock(0)->GetOwner(), block);
  StreamBlockNode* area = CastToStreamBlockNode(block->FindByName("area"));
  ASSERT_NE(area, nullptr);
  EXPECT_STREQ(area->GetStreamBlock().GetFileName().CStr(), "/s/area");
  EXPECT_EQ(area->GetEnclosingLoadBlock(), block);
}

TEST_F(BlockLoaderTest, PacedByFramesTheLoadArrivesInTheFrameThatShowsItWhateverTimeIsLeft) {
  WriteBlockFile(StandardBlock().Build());
  LoadBlock* block = MakeBlock();
  Node* listener = MakeWatcher("listener");
  NodeMessageCallback* callback =
      NodeMessageCallback::Create(listener, static_cast<uint32_t>(RegisterMessageSignature("wake")), 0);
  ASSERT_TRUE(block->Load(callback));
  // Each reading of the counter costs 1 ms, and the frame has no time left:
  // unpaced the loader would not move.
  FakeSceneClocks::s_counterStep = 1000;
  LoadBlock::SetPacedByFrames(true);
  block->UpdateBlockLoad(0);
  LoadBlock::SetPacedByFrames(false);
  FakeSceneClocks::s_counterStep = 0;
  ASSERT_NE(block->GetLoader(), nullptr);
  EXPECT_EQ(block->GetLoader()->GetState(), AssetBlockLoader::STATE_ARRIVED) << block->GetLoader()->GetFailure().CStr();
  EXPECT_EQ(Entries("listener:wake"), Lines{"listener:wake"});
  ASSERT_TRUE(block->ApplyLoaded());
  EXPECT_NE(block->FindByName("content"), nullptr);
}

TEST_F(BlockLoaderTest, ApplyBeforeArrivalFailsAndTheLoadGoesOn) {
  WriteBlockFile(StandardBlock().Build());
  LoadBlock* block = MakeBlock();
  Node* listener = MakeWatcher("listener");
  ASSERT_TRUE(block->Load(
      NodeMessageCallback::Create(listener, static_cast<uint32_t>(RegisterMessageSignature("wake")), 0)));
  LogCapture log;
  EXPECT_FALSE(block->ApplyLoaded());
  EXPECT_NE(log.Text().find("[LoadBlock] Not in the correct state for applying loaded loadblock"), std::string::npos);
  EXPECT_FALSE(block->GetIsLoaded());
  block->UpdateBlockLoad(-1);
  EXPECT_TRUE(block->ApplyLoaded());
  EXPECT_TRUE(block->GetIsLoaded());
}

TEST_F(BlockLoaderTest, LoadWithoutCallbackReadsAndAppliesAtOnce) {
  BlockHeaderWriter writer = StandardBlock();
  writer.SetLowViolence(true);
  WriteBlockFile(writer.Build());
  LogCapture log;
  ASSERT_TRUE(MakeBlock()->Load(nullptr)) << log.Text();
  EXPECT_TRUE(m_block->GetIsLoaded());
  EXPECT_NE(m_block->FindByName("content"), nullptr);
  EXPECT_TRUE(IsBlockLowViolence());
}

// Header assets as the asset manager makes them, except that the one named
// falls back to its placeholder once read.
class PlaceholderHeaderAssets : public BlockHeaderAssets {
public:
  PlaceholderHeaderAssets(BlockHeaderAssets* real, const char* missingPath) : m_real(real), m_missing(missingPath) {}
  Entity* PrepareAsset(uint32_t typeId, const char* path) override { return m_real->PrepareAsset(typeId, path); }
  bool ReadDerivedData(Entity* asset, StreamBuffer& stream, int32_t size) override {
    if (!m_real->ReadDerivedData(asset, stream, size)) return false;
    Asset* read = CastToAsset(asset);
    if (m_missing == read->GetAssetName()) read->UseMissing();
    return true;
  }
  void BeginBlockUpdate() override { m_real->BeginBlockUpdate(); }
  void EndBlockUpdate() override { m_real->EndBlockUpdate(); }
  void DeleteAssetsIn(const void* begin, const void* end) override { m_real->DeleteAssetsIn(begin, end); }

private:
  BlockHeaderAssets* m_real;
  std::string m_missing;
};

// A load without callback runs until the block is in: header assets with
// streamed parts wait for the asset stream manager to bring them in. One that
// fell back to its placeholder counts as in: the load neither waits for it
// nor streams it.
TEST_F(BlockLoaderTest, LoadWithoutCallbackWaitsForStreamedParts) {
  RecordingKindOptions streamed;
  streamed.writesHeader = false;
  streamed.hasStreamData = true;
  streamed.placeholder = true;
  AssetType* wallKind = m_assets->AddRecordingKind("blockstreamtexture", streamed);
  // The stream data of a recording asset: u32 n, then n bytes.
  std::vector<uint8_t> streamFile = {'.', '.', '.', '.', 6, 0, 0, 0, 'm', 'i', 'p', 'm', 'a', 'p', 'L', 'A', 'T', 'E', 'R'};
  const bool missing[] = {false, true};
  for (bool isMissing : missing) {
    SCOPED_TRACE(isMissing ? "missing" : "present");
    BlockHeaderWriter writer;
    writer.AddSharedAsset(GetFragmentAssetTypeId(), "/levels/b.fragment", m_fragmentData);
    writer.AddSharedAsset(wallKind->GetTypeId(), "/textures/wall.tex", Bytes("wall"));
    BlockHeaderWriter::StreamedPart parts[kBlockLanguageCount];
    for (int i = 0; i < kBlockLanguageCount; ++i) parts[i] = {4, 10};
    writer.SetStreamedParts(parts);
    WriteBlockFile(writer.Build());
    WriteBlockFile(streamFile, "b.block_s");
    ManualStreamClock clock;
    std::unique_ptr<AssetStreamManager> manager(new AssetStreamManager(&clock));
    // A user of the wall keeps it past the block's update, as a node would.
    Asset* held = m_assets->MakeAsset(wallKind, "/textures/wall.tex");
    held->AddRef();
    BlockHeaderAssets* real = GetBlockHeaderAssets();
    PlaceholderHeaderAssets placeholders(real, isMissing ? "/textures/wall.tex" : "");
    SetBlockHeaderAssets(&placeholders);
    LogCapture log;
    const bool loaded = MakeBlock()->Load(nullptr);
    SetBlockHeaderAssets(real);
    EXPECT_TRUE(loaded) << log.Text();
    EXPECT_TRUE(m_block->GetIsLoaded());
    RecordingAsset* wall =
        static_cast<RecordingAsset*>(m_assets->Manager().FindAsset("/textures/wall.tex", wallKind));
    ASSERT_EQ(wall, held);
    EXPECT_EQ(wall->IsMissing(), isMissing);
    EXPECT_EQ(wall->ActiveStreamBytes(), isMissing ? "" : "mipmap");
    EXPECT_EQ(log.Text().find("Prestreamed: /textures/wall.tex") != std::string::npos, !isMissing);
    DeleteEntity(m_block);
    held->Release();
    m_block = nullptr;
  }
}

// Every streamed part is checked against the stream file when the header is
// read: a part outside it, or beyond what a seek reaches, fails the load as a
// damaged header does, and the stream manager never reads another asset's
// bytes for it.
TEST_F(BlockLoaderTest, StreamedPartsOutsideTheStreamFileFailTheLoad) {
  RecordingKindOptions streamed;
  streamed.writesHeader = false;
  streamed.hasStreamData = true;
  AssetType* wallKind = m_assets->AddRecordingKind("blockstreamtexture", streamed);
  const std::vector<uint8_t> streamFile = {'.', '.', '.', '.', 6, 0, 0, 0, 'm', 'i', 'p', 'm', 'a', 'p'};
  struct Case {
    const char* what;
    int language;  // -1: every language's part
    uint32_t offset, size;
    bool streamFileThere;
    const char* failure;  // null: the load succeeds
  } const cases[] = {
      {"ends at the file's end", -1, 4, 10, true, nullptr},
      {"runs past the end", -1, 10, 10, true, "a streamed part lies outside the stream file"},
      {"offset 2^31", -1, 0x80000000u, 4, true, "a streamed part lies outside the stream file"},
      {"offset and size wrap 32 bits", -1, 0xFFFFFFF0u, 0x20, true, "a streamed part lies outside the stream file"},
      {"another language's part", 0, 0x7FFFFFFFu, 1, true, "a streamed part lies outside the stream file"},
      {"no stream file", -1, 4, 10, false, "the stream file does not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockHeaderWriter writer;
    writer.AddSharedAsset(GetFragmentAssetTypeId(), "/levels/b.fragment", m_fragmentData);
    writer.AddSharedAsset(wallKind->GetTypeId(), "/textures/wall.tex", Bytes("wall"));
    BlockHeaderWriter::StreamedPart parts[kBlockLanguageCount];
    for (int i = 0; i < kBlockLanguageCount; ++i)
      parts[i] = c.language < 0 || c.language == i ? BlockHeaderWriter::StreamedPart{c.offset, c.size}
                                                   : BlockHeaderWriter::StreamedPart{4, 10};
    writer.SetStreamedParts(parts);
    WriteBlockFile(writer.Build());
    WriteBlockFile(streamFile, "b.block_s");
    if (!c.streamFileThere) std::remove((m_dir.Path() + "/derived_pc/levels/b.block_s").c_str());
    ManualStreamClock clock;
    std::unique_ptr<AssetStreamManager> manager(new AssetStreamManager(&clock));
    // A user of the wall keeps it past the block's update, as a node would.
    RecordingAsset* wall = static_cast<RecordingAsset*>(m_assets->MakeAsset(wallKind, "/textures/wall.tex"));
    wall->AddRef();
    LogCapture log;
    const bool loaded = MakeBlock()->Load(nullptr);
    EXPECT_EQ(loaded, c.failure == nullptr) << log.Text();
    if (c.failure) {
      EXPECT_NE(log.Text().find(c.failure), std::string::npos) << log.Text();
      EXPECT_EQ(log.Text().find("Prestreamed: /textures/wall.tex"), std::string::npos);
    } else {
      EXPECT_EQ(wall->ActiveStreamBytes(), "mipmap");
    }
    DeleteEntity(m_block);
    m_block = nullptr;
    wall->Release();
  }
}

// A streamed part that does not inflate fails its asset's load as a body that
// does not read does: the asset takes its placeholder, a warning names the
// asset and the stream file, and the rest of the block comes in.
TEST_F(BlockLoaderTest, AStreamedPartThatDoesNotInflateGivesThePlaceholder) {
  RecordingKindOptions deflated;
  deflated.compress = true;
  deflated.writesHeader = false;
  deflated.hasStreamData = true;
  deflated.placeholder = true;
  AssetType* wallKind = m_assets->AddRecordingKind("blockdeflatedtexture", deflated);
  RecordingAsset* body = static_cast<RecordingAsset*>(m_assets->MakeAsset(wallKind, "/writer.tex"));
  body->m_payload = "wall";
  const std::vector<uint8_t> header = AssetKit::DerivedRecord(body, PLATFORM_PC);
  DeleteEntity(body);
  // The stream data of a recording asset (u32 n, then n bytes), deflated.
  const uint8_t raw[] = {6, 0, 0, 0, 'm', 'i', 'p', 'm', 'a', 'p'};
  std::vector<uint8_t> part(compressBound(sizeof(raw)));
  uLongf partSize = static_cast<uLongf>(part.size());
  ASSERT_EQ(Z_OK, compress2(part.data(), &partSize, raw, sizeof(raw), 9));
  part.resize(partSize);
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    std::vector<uint8_t> streamFile = part;
    // The first deflate block's header right after the zlib header: final,
    // of the reserved type 3.
    if (damaged) streamFile[2] = 0xFF;
    BlockHeaderWriter writer;
    writer.AddSharedAsset(GetFragmentAssetTypeId(), "/levels/b.fragment", m_fragmentData);
    writer.AddSharedAsset(wallKind->GetTypeId(), "/textures/wall.tex", header);
    BlockHeaderWriter::StreamedPart parts[kBlockLanguageCount];
    for (int i = 0; i < kBlockLanguageCount; ++i) parts[i] = {0, static_cast<uint32_t>(streamFile.size())};
    writer.SetStreamedParts(parts);
    WriteBlockFile(writer.Build());
    WriteBlockFile(streamFile, "b.block_s");
    ManualStreamClock clock;
    std::unique_ptr<AssetStreamManager> manager(new AssetStreamManager(&clock));
    Asset* held = m_assets->MakeAsset(wallKind, "/textures/wall.tex");
    held->AddRef();
    LogCapture log;
    EXPECT_TRUE(MakeBlock()->Load(nullptr)) << log.Text();
    EXPECT_TRUE(m_block->GetIsLoaded());
    RecordingAsset* wall = static_cast<RecordingAsset*>(held);
    EXPECT_EQ(wall->IsMissing(), damaged);
    EXPECT_TRUE(wall->IsStreamDataLoaded());
    EXPECT_EQ(wall->ActiveStreamBytes(), damaged ? "" : "mipmap");
    EXPECT_EQ(wall->m_payload, damaged ? "placeholder" : "wall");
    bool warned = false;
    for (const LogCapture::Warning& w : log.Warnings())
      warned |= w.identifier == "AssetWarning" && w.text.find("/textures/wall.tex") != std::string::npos &&
                w.text.find("b.block_s") != std::string::npos;
    EXPECT_EQ(warned, damaged) << log.Text();
    DeleteEntity(m_block);
    held->Release();
    m_block = nullptr;
  }
}

TEST_F(BlockLoaderTest, BlockWithoutLocalizedAssetsSkipsTheLanguageSection) {
  BlockHeaderWriter writer;
  writer.AddSharedAsset(GetFragmentAssetTypeId(), "/levels/b.fragment", m_fragmentData);
  writer.AddSharedAsset(kTextureType, "/textures/wall.tex", Bytes("wall"));
  WriteBlockFile(writer.Build());
  LogCapture log;
  ASSERT_TRUE(MakeBlock()->Load(nullptr));
  EXPECT_EQ(log.Text().find("Loading localized header assets"), std::string::npos);
  EXPECT_EQ(Data("/textures/wall.tex"), "wall");
}

TEST_F(BlockLoaderTest, DamagedFilesFailTheLoadCleanly) {
  struct Case {
    const char* what;
    int offset;  // -1: cut the file instead
    int32_t value;
  } const cases[] = {
      {"buffers larger than the block memory", AssetBlockHeader::kBufferSize, kBlockMemoryBytes},
      {"no buffer", AssetBlockHeader::kBufferSize, 0},
      {"negative buffer", AssetBlockHeader::kBufferSize, -8},
      {"table larger than the buffers", AssetBlockHeader::kAssetTableSize, 1 << 20},
      {"tail past the end", AssetBlockHeader::kTailOffset, 1 << 20},
      {"huge tail", AssetBlockHeader::kTailSize, 0x7FFFFFFF},
      {"first asset size disagrees", AssetBlockHeader::kFirstAssetSize, 3},
      {"more entries than the table holds", AssetBlockHeader::kSharedCount, 1000},
      {"no entries", AssetBlockHeader::kSharedCount, 0},
      {"language section past the end", AssetBlockHeader::kLanguageOffsets + 12, 1 << 24},
      {"cut file", -1, 0},
  };
  for (const Case& c : cases) {
    BlockHeaderWriter writer = StandardBlock();
    std::vector<uint8_t> bytes = writer.Build();
    if (c.offset >= 0) {
      std::memcpy(&bytes[static_cast<size_t>(c.offset)], &c.value, 4);
      if (std::strcmp(c.what, "no entries") == 0) {
        const int32_t zero = 0;
        std::memcpy(&bytes[AssetBlockHeader::kLocalizedCount], &zero, 4);
      }
    } else {
      bytes.resize(bytes.size() / 2);
    }
    WriteBlockFile(bytes);
    LoadBlock* block = m_block;
    EXPECT_FALSE(block->Load(nullptr)) << c.what;
    EXPECT_FALSE(block->GetIsLoaded()) << c.what;
    EXPECT_EQ(block->GetLoader(), nullptr) << c.what;
    DeleteEntity(m_block);
    m_block = nullptr;
  }
}

TEST_F(BlockLoaderTest, UnknownAssetTypeFailsTheLoad) {
  BlockHeaderWriter writer = StandardBlock();
  writer.AddSharedAsset(0xBADu, "/what/is.this", Bytes("?"));
  WriteBlockFile(writer.Build());
  LogCapture log;
  EXPECT_FALSE(MakeBlock()->Load(nullptr));
  EXPECT_NE(log.Text().find("unknown asset type"), std::string::npos);
}

TEST_F(BlockLoaderTest, AnAssetBodyThatDoesNotReadFailsTheLoad) {
  BlockHeaderWriter writer = StandardBlock();
  std::vector<uint8_t> cut = Bytes("a body cut short");
  cut.resize(cut.size() - 4);
  writer.AddSharedAsset(kTextureType, "/textures/cut.tex", cut);
  WriteBlockFile(writer.Build());
  LogCapture log;
  EXPECT_FALSE(MakeBlock()->Load(nullptr));
  EXPECT_NE(log.Text().find("an asset's data does not read"), std::string::npos);
  Asset* asset = m_assets->Manager().FindAsset("/textures/cut.tex", m_textureKind);
  ASSERT_NE(asset, nullptr);
  EXPECT_FALSE(asset->IsLoaded()) << "a fresh instance, nothing half read";
}

TEST_F(BlockLoaderTest, ManualStreamBlocksTakeAndGiveBackSlots) {
  WriteBlockFile(StandardBlock().Build());
  LoadBlock* block = MakeBlock();
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxMemPerManualStreamBlockMB(0.5f);
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxNumLoadedManualStreamBlocks(1);
  ASSERT_TRUE(block->Load(nullptr));
  StreamBlockNode* area = CastToStreamBlockNode(block->FindByName("area"));
  ASSERT_NE(area, nullptr);
  StreamBlockNode* second = Make<StreamBlockNode>("StreamBlockNode", "second", block);
  LogCapture log;
  EXPECT_FALSE(area->Load());  // automatic
  area->SetMode(StreamBlockNode::MODE_MANUAL);
  second->SetMode(StreamBlockNode::MODE_MANUAL);
  EXPECT_TRUE(area->Load());
  EXPECT_EQ(block->GetSlotsInUse(LoadBlock::SLOT_MANUAL), 1);
  EXPECT_FALSE(area->Load());
  EXPECT_FALSE(second->Load());  // every manual slot is taken
  EXPECT_FALSE(second->IsAdded());
  area->Unload();
  EXPECT_EQ(block->GetSlotsInUse(LoadBlock::SLOT_MANUAL), 0);
  EXPECT_TRUE(second->Load());
  // Switching a loaded manual node to automatic gives its slot back.
  second->SetMode(StreamBlockNode::MODE_AUTOMATIC);
  EXPECT_FALSE(second->IsAdded());
  EXPECT_EQ(block->GetSlotsInUse(LoadBlock::SLOT_MANUAL), 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Cannot explicitly load automatic blocks ()."), std::string::npos);
  EXPECT_NE(text.find("The streamblock was already loaded. Ignoring load ("), std::string::npos);
  EXPECT_NE(text.find("Unable to load stream block node. A manual stream block must be unloaded to free a manual "
                      "stream block slot ("),
            std::string::npos);
}

// A block deleted while one of its manual stream blocks is loaded unloads
// that stream block while the block itself is still whole.
TEST_F(BlockLoaderTest, DeletingABlockUnloadsItsStreamBlocksFirst) {
  WriteBlockFile(StandardBlock().Build());
  LoadBlock* block = MakeBlock();
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxMemPerManualStreamBlockMB(0.5f);
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxNumLoadedManualStreamBlocks(1);
  ASSERT_TRUE(block->Load(nullptr));
  StreamBlockNode* area = CastToStreamBlockNode(block->FindByName("area"));
  ASSERT_NE(area, nullptr);
  area->SetMode(StreamBlockNode::MODE_MANUAL);
  ASSERT_TRUE(area->Load());
  ASSERT_EQ(block->GetSlotsInUse(LoadBlock::SLOT_MANUAL), 1);
  LogCapture log;
  DeleteEntity(block);
  m_block = nullptr;
  EXPECT_NE(log.Text().find("[LoadBlock] Unloading stream block "), std::string::npos);
}

TEST_F(BlockLoaderTest, UnloadGivesTheBlockMemoryBack) {
  WriteBlockFile(StandardBlock().Build());
  SubAllocator* allocator = MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK);
  ASSERT_NE(allocator, nullptr);
  const int64_t freeBefore = allocator->GetFreeBytes();
  LoadBlock* block = MakeBlock();
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxMemPerAutoStreamBlockMB(0.25f);
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxNumLoadedAutoStreamBlocks(2);
  ASSERT_TRUE(block->Load(nullptr));
  EXPECT_EQ(block->GetSlotCount(LoadBlock::SLOT_AUTOMATIC), 2);
  EXPECT_LT(allocator->GetFreeBytes(), freeBefore);
  block->Unload();
  EXPECT_FALSE(block->GetIsLoaded());
  EXPECT_EQ(block->GetStreamBlockCount(), 0);
  EXPECT_EQ(allocator->GetFreeBytes(), freeBefore);
}

}  // namespace

namespace {

class BlockAssetMemoryTest : public BlockLoaderTest {
protected:
  bool AssetsInBlockMemory() const override { return true; }
};

// The header assets a block made live in its frame of the asset-block
// memory: unloading deletes them before the frame goes, and a new load
// makes them afresh.
TEST_F(BlockAssetMemoryTest, UnloadDeletesTheAssetsMadeInTheBlocksMemory) {
  WriteBlockFile(StandardBlock().Build());
  SubAllocator* allocator = MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK);
  ASSERT_NE(allocator, nullptr);
  LoadBlock* block = MakeBlock();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(block->Load(nullptr)) << round;
    Asset* wall = m_assets->Manager().FindAsset("/textures/wall.tex", m_textureKind);
    ASSERT_NE(wall, nullptr) << round;
    EXPECT_EQ(allocator, MemoryManager::Get().FindAllocator(wall)) << round;
    EXPECT_EQ(Data("/textures/wall.tex"), "wall pixels") << round;
    block->Unload();
    EXPECT_EQ(m_assets->Manager().FindAsset("/textures/wall.tex", m_textureKind), nullptr) << round;
    EXPECT_EQ(m_assets->Manager().FindAsset("/textures/sign.tex", m_textureKind), nullptr) << round;
    // The block's own fragment was made before its frame: it stays.
    EXPECT_NE(block->GetFragment(), nullptr) << round;
  }
}

TEST(AssetBlockVersionTest, WithoutAssetTypesItIsTheCrcOfTheFormatVersion) {
  Crc32 crc;
  crc.AddString("6");
  const uint32_t expected = crc.GetValue();
  EXPECT_EQ(GetAssetBlockVersion(false), expected);
  LogCapture log;
  GetAssetBlockVersion(true);
  EXPECT_EQ(log.Text(), "[LoadBlock] Block version: 6\n");
}

}  // namespace

namespace {

int32_t VersionOf(const DataType* type) { return type->GetName() == "texture" ? 3 : 9; }

TEST(AssetBlockVersionTest, NativeAssetTypesAddTheirVersionsInTypeIdOrder) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  {
    DataTypeRegistry registry;
    DataType texture(DATATYPE_ASSET, "texture", 1, 0);
    DataType font(DATATYPE_ASSET, "font", 1, 0);
    DataType base(DATATYPE_ASSET, "Asset", 1, 0);
    DataType scripted(DATATYPE_ASSET, "scriptedthing", 1, 0);
    for (DataType* type : {&texture, &font, &base}) type->SetEngineType(true);
    SetAssetTypeVersionFunction(VersionOf);
    const DataType* first = texture.GetTypeId() < font.GetTypeId() ? &texture : &font;
    const DataType* second = first == &texture ? &font : &texture;
    Crc32 crc;
    crc.AddString("6");
    crc.AddString(std::to_string(VersionOf(first) + 0x70000).c_str());
    crc.AddString(std::to_string(VersionOf(second) + 0x70000).c_str());
    EXPECT_EQ(GetAssetBlockVersion(false), crc.GetValue());
    SetAssetTypeVersionFunction(nullptr);
  }
  ShutdownScriptRegistries();
}

}  // namespace

namespace {

// A block whose content was applied before a later step failed leaves
// nothing behind: no content, no slot memory, no allocator frame, so that
// a second try makes the content once.
TEST_F(BlockLoaderTest, AFailedLoadUndoesWhatItMade) {
  WriteBlockFile(StandardBlock().Build());
  SubAllocator* allocator = MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK);
  ASSERT_NE(allocator, nullptr);
  const int64_t freeBefore = allocator->GetFreeBytes();
  LoadBlock* block = MakeBlock();
  // More slots than the block memory holds: the slots fail after the
  // fragment was applied.
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxMemPerAutoStreamBlockMB(1.0f);
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxNumLoadedAutoStreamBlocks(1000);
  EXPECT_FALSE(block->Load(nullptr));
  EXPECT_FALSE(block->GetIsLoaded());
  EXPECT_EQ(block->FindByName("content"), nullptr);
  EXPECT_EQ(block->GetStreamBlockCount(), 0);
  EXPECT_EQ(allocator->GetFreeBytes(), freeBefore);
  block->GetMemorySetup(BLOCK_PLATFORM_PC)->SetMaxNumLoadedAutoStreamBlocks(2);
  ASSERT_TRUE(block->Load(nullptr));
  int contents = 0;
  for (Node* child = block->GetFirstChild(); child; child = child->GetNextSibling())
    contents += std::strcmp(child->GetName(), "content") == 0 ? 1 : 0;
  EXPECT_EQ(contents, 1);
  block->Unload();
  EXPECT_EQ(allocator->GetFreeBytes(), freeBefore);
}

}  // namespace
