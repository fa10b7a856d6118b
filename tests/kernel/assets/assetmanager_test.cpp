// The asset manager: ids and the path index, loading by name from derived
// files written by the manager itself (plain and compressed), placeholders,
// source loads with the derived rewrite, resets in place and the damaged
// derived files that count as missing.
#include "kernel/assets/assetmanager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdata.h"

namespace {

const int kAssetBlockMemoryBytes = 4 << 20;

// Asset-block mode needs the block allocator: the first memory set-up of the
// program has one.
class AssetBlockMemoryEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    MemorySettings settings;
    settings.useAssetBlocks = true;
    settings.assetBlock = kAssetBlockMemoryBytes;
    MemoryManager::Get().SetUpAllocators(settings);
  }
};
::testing::Environment* const g_assetBlockMemory =
    ::testing::AddGlobalTestEnvironment(new AssetBlockMemoryEnvironment);

struct DoorScript : ScriptModule<DoorScript> {};
struct DoorRoot : DoorScript::Block<DoorRoot> {};

bool HasLine(const LogCapture& log, const std::string& line) {
  for (const std::string& formed : log.Lines())
    if (formed == line) return true;
  return false;
}

class AssetManagerTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    m_plain = m_assets->AddRecordingKind("plainkind", RecordingKindOptions());
    RecordingKindOptions compressed;
    compressed.compress = true;
    m_packed = m_assets->AddRecordingKind("packedkind", compressed);
  }
  // Writes the derived file of an asset of the type through the manager and
  // deletes the asset again: the fixture of a later load.
  void WriteFixture(AssetType* type, const char* path, const std::string& payload, float weight = 0.0f) {
    RecordingAsset* source = static_cast<RecordingAsset*>(m_assets->MakeAsset(type, path));
    source->m_payload = payload;
    source->m_weight = weight;
    ASSERT_TRUE(Manager().WriteDerived(source, PLATFORM_PC));
    DeleteEntity(source);
  }
  RecordingAsset* Load(AssetType* type, const char* path, bool loadNow = true) {
    return static_cast<RecordingAsset*>(Manager().LoadSingleAsset(type, path, loadNow));
  }

  AssetType* m_plain = nullptr;
  AssetType* m_packed = nullptr;
};

TEST_F(AssetManagerTest, FreedIdsAreReusedLastFirstAndZeroNeverHandedOut) {
  EXPECT_EQ(nullptr, Manager().GetAsset(0));
  std::vector<Asset*> made;
  for (int i = 0; i < 4; ++i) made.push_back(m_assets->MakeAsset(m_plain, ("/a" + std::to_string(i)).c_str()));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(i + 1, made[i]->GetId());
    EXPECT_EQ(made[i], Manager().GetAsset(i + 1));
  }
  DeleteEntity(made[1]);
  DeleteEntity(made[3]);
  EXPECT_EQ(nullptr, Manager().GetAsset(2));
  EXPECT_EQ(nullptr, Manager().FindAsset("/a1", m_plain)) << "the index entry goes with the id";
  EXPECT_EQ(4, m_assets->MakeAsset(m_plain, "/b0")->GetId());
  EXPECT_EQ(2, m_assets->MakeAsset(m_plain, "/b1")->GetId());
  EXPECT_EQ(5, m_assets->MakeAsset(m_plain, "/b2")->GetId());
  EXPECT_EQ(6, Manager().GetTableSize());
}

TEST_F(AssetManagerTest, FindIgnoresCaseAndMatchesTheNativeType) {
  Asset* lower = m_assets->MakeAsset(m_plain, "/sounds/door.wav");
  EXPECT_EQ(lower, Manager().FindAsset("/SOUNDS/Door.WAV", m_plain));
  EXPECT_EQ(nullptr, Manager().FindAsset("/sounds/door.wav", m_packed));
  Asset* other = m_assets->MakeAsset(m_packed, "/sounds/door.wav");
  EXPECT_NE(lower, other);
  EXPECT_EQ(other, Manager().FindAsset("/sounds/door.wav", m_packed));
  // A script type over the kind finds the kind's asset.
  ASSERT_NE(nullptr, RegisterScriptModule<DoorScript>(ScriptModuleHeader("Door", 0).Base("plainkind"), {RootBlock<DoorRoot>()}));
  EntityType* scripted = static_cast<EntityType*>(ResolveDataType("Door(plainkind)"));
  ASSERT_NE(scripted, nullptr);
  EXPECT_EQ(lower, Manager().FindAsset("/sounds/door.wav", scripted));
  EXPECT_EQ(lower, Manager().LoadSingleAsset(static_cast<AssetType*>(scripted), "/sounds/Door.wav", true));
  // Names that share a bucket are told apart by their text.
  EXPECT_EQ(Crc32NoCase("/sounds/door.wav"), lower->GetNameHash());
  lower->SetName("/sounds/gate.wav");
  EXPECT_EQ(nullptr, Manager().FindAsset("/sounds/door.wav", m_plain));
  EXPECT_EQ(lower, Manager().FindAsset("/sounds/gate.wav", m_plain));
}

TEST_F(AssetManagerTest, DerivedFilesWrittenByTheManagerLoadWithStampOne) {
  for (AssetType* type : {m_plain, m_packed}) {
    const std::string path = std::string("/things/") + type->GetName().CStr() + ".rec";
    WriteFixture(type, path.c_str(), "payload of " + path, 2.5f);
    RecordingAsset* asset = Load(type, path.c_str());
    EXPECT_TRUE(asset->IsLoaded()) << path;
    EXPECT_EQ(1, asset->GetSourceStamp());
    EXPECT_EQ(0u, asset->GetSourceCrc());
    EXPECT_EQ("payload of " + path, asset->m_payload);
    EXPECT_FLOAT_EQ(2.5f, asset->m_weight) << "from the derived header";
    EXPECT_FALSE(asset->IsMissing());
    EXPECT_FALSE(asset->IsDeferred()) << "asked for at once";
    // The file begins with the version and the source CRC, uncompressed.
    const std::string bytes = ReadHostFile(asset->GetDerivedPath(PLATFORM_PC, true).CStr());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(static_cast<uint32_t>(type->GetDerivedVersion()), *reinterpret_cast<const uint32_t*>(bytes.data()));
    EXPECT_EQ(0u, *reinterpret_cast<const uint32_t*>(bytes.data() + 4)) << "no source file";
  }
  // The compressed body is a zlib stream; the plain one ends right after
  // the body.
  const std::string packed = ReadHostFile("/derived_pc/things/packedkind.packedkind_h_z");
  EXPECT_EQ(0x78, static_cast<uint8_t>(packed[8]));
  const std::string plain = ReadHostFile("/derived_pc/things/plainkind.plainkind_h");
  const std::string tail = "payload of /things/plainkind.rec";
  ASSERT_GT(plain.size(), tail.size());
  EXPECT_EQ(tail, plain.substr(plain.size() - tail.size()));
  // A second request finds the loaded asset and reads nothing again.
  m_log.Clear();
  Load(m_plain, "/things/plainkind.rec");
  EXPECT_TRUE(m_log.CallsOf("readderived").empty());
}

TEST_F(AssetManagerTest, WithoutADerivedFileThePlaceholderOrNothing) {
  RecordingKindOptions withPlaceholder;
  withPlaceholder.placeholder = true;
  AssetType* placeholderKind = m_assets->AddRecordingKind("withplaceholder", withPlaceholder);
  RecordingAsset* missing = Load(placeholderKind, "/none.rec");
  EXPECT_TRUE(missing->IsMissing());
  EXPECT_TRUE(missing->IsLoaded());
  EXPECT_EQ("placeholder", missing->m_payload);
  RecordingAsset* unloaded = Load(m_plain, "/none.rec");
  EXPECT_FALSE(unloaded->IsLoaded());
  EXPECT_FALSE(unloaded->IsMissing());
  // The next request tries the file again and finds it now.
  WriteFixture(m_plain, "/later.rec", "arrived");
  DeleteEntity(unloaded);
  RecordingAsset* early = Load(m_plain, "/later2.rec");
  EXPECT_FALSE(early->IsLoaded());
  WriteFixture(m_plain, "/later2.rec", "arrived");
  EXPECT_EQ(early, Load(m_plain, "/later2.rec"));
  EXPECT_TRUE(early->IsLoaded());
  EXPECT_EQ("arrived", early->m_payload);
}

TEST_F(AssetManagerTest, ADerivedFileOfAnotherVersionCountsAsMissing) {
  RecordingKindOptions older;
  older.version = 2;
  older.placeholder = true;
  AssetType* oldKind = m_assets->AddRecordingKind("versioned", older);
  WriteFixture(oldKind, "/v.rec", "old body");
  RecordingAsset* asset = static_cast<RecordingAsset*>(m_assets->MakeAsset(oldKind, "/v2.rec"));
  asset->m_payload = "new body";
  ASSERT_TRUE(Manager().WriteDerived(asset, PLATFORM_PC));
  DeleteEntity(asset);
  // Overwrite the version word with another format's.
  std::string bytes = ReadHostFile("/derived_pc/v.versioned_h");
  const uint32_t other = 0x70000 + 3;
  bytes.replace(0, 4, reinterpret_cast<const char*>(&other), 4);
  WriteHostFile("/derived_pc/v.versioned_h", bytes);
  LogCapture log;
  RecordingAsset* stale = Load(oldKind, "/v.rec");
  EXPECT_TRUE(stale->IsMissing()) << "the placeholder, not the body of another version";
  EXPECT_EQ("placeholder", stale->m_payload);
  EXPECT_TRUE(HasLine(log, "[AssetManager] Derived file /derived_pc/v.versioned_h has version 458755, not 458754\n"));
  EXPECT_EQ("new body", Load(oldKind, "/v2.rec")->m_payload);
}

TEST_F(AssetManagerTest, ADerivedBodyThatDoesNotReadResetsTheAssetAndCountsAsMissing) {
  RecordingKindOptions options;
  options.placeholder = true;
  options.compress = true;
  AssetType* kind = m_assets->AddRecordingKind("fragile", options);
  struct Damage {
    const char* name;
    size_t keep;  // bytes kept of the file (0: the first half)
  };
  const Damage damages[] = {{"cut in the header", 12}, {"cut in the body", 0}};
  for (const Damage& damage : damages) {
    const std::string path = std::string("/d/") + (damage.keep ? "a" : "b") + ".rec";
    // Bytes that do not compress, so that the cut falls into the payload.
    std::string payload(600, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7919u) >> 3);
    WriteFixture(kind, path.c_str(), payload, 4.0f);
    const std::string derived = std::string("/derived_pc/d/") + (damage.keep ? "a" : "b") + ".fragile_h_z";
    std::string bytes = ReadHostFile(derived);
    bytes = damage.keep ? bytes.substr(0, damage.keep) : bytes.substr(0, bytes.size() / 2);
    WriteHostFile(derived, bytes);
    RecordingAsset* asset = Load(kind, path.c_str());
    EXPECT_TRUE(asset->IsMissing()) << damage.name;
    EXPECT_EQ("placeholder", asset->m_payload) << damage.name;
    EXPECT_FLOAT_EQ(0.0f, asset->m_weight) << damage.name << ": a fresh instance, nothing half read";
  }
}

TEST_F(AssetManagerTest, SingleFileLoadingOffLeavesTheAssetToItsBlockWithANotice) {
  Manager().SetSingleFileLoading(false);
  WriteFixture(m_plain, "/blocked.rec", "in the file");
  LogCapture log;
  RecordingAsset* asset = Load(m_plain, "/blocked.rec");
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_TRUE(HasLine(log,
                      "[AssetManager] Notice that single file loading is currently disabled. Asset will not be loaded "
                      "from single asset file (/data/blocked.rec). Please ensure that this is the wanted behavior."));
}

TEST_F(AssetManagerTest, SourceLoadsRewriteTheDerivedFileAndReloadFromIt) {
  RecordingKindOptions options;
  options.loadsSource = true;
  AssetType* kind = m_assets->AddRecordingKind("sourced", options);
  WriteHostFile("/data/src/a.rec", "from the source");
  RecordingAsset* asset = Load(kind, "/src/a.rec");
  ASSERT_TRUE(asset->IsLoaded());
  EXPECT_EQ("from the source", asset->m_payload);
  EXPECT_EQ(1, asset->GetSourceStamp()) << "in memory it came from the derived file";
  std::vector<std::string> ops;
  for (const RecordingAssetLog::Call& call : m_log.Calls()) ops.push_back(call.op);
  EXPECT_EQ((std::vector<std::string>{"loadsource", "writederived", "readderived"}), ops);
  // The derived file carries the source CRC and is up to date.
  int64_t time = 0;
  uint32_t crc = 0;
  ASSERT_TRUE(asset->ComputeSourceStamp(&time, &crc));
  EXPECT_GT(time, 0);
  const std::string bytes = ReadHostFile("/derived_pc/src/a.sourced_h");
  EXPECT_EQ(crc, *reinterpret_cast<const uint32_t*>(bytes.data() + 4));
  EXPECT_TRUE(asset->IsDerivedUpToDate(PLATFORM_PC, nullptr));
  // Another source gives another CRC, and the derived file is stale.
  WriteHostFile("/data/src/b.rec", "x");
  RecordingAsset* b = static_cast<RecordingAsset*>(m_assets->MakeAsset(kind, "/src/b.rec"));
  uint32_t otherCrc = 0;
  ASSERT_TRUE(b->ComputeSourceStamp(&time, &otherCrc));
  EXPECT_NE(crc, otherCrc);
  WriteHostFile("/derived_pc/src/b.sourced_h", bytes);
  EXPECT_FALSE(b->IsDerivedUpToDate(PLATFORM_PC, nullptr));
  // Without a source there is no stamp.
  Asset* none = m_assets->MakeAsset(kind, "/src/none.rec");
  EXPECT_FALSE(none->ComputeSourceStamp(&time, &crc));
  EXPECT_EQ(0, time);
  EXPECT_EQ(0u, crc);
}

TEST_F(AssetManagerTest, WriteDerivedMakesItsFoldersUnderTheProjectDirectory) {
  // Another folder as the engine's and the current directory.
  ScopedTempDir engine;
  InitDirectoryRoots(m_dir->Path().c_str(), engine.Path().c_str(), nullptr, nullptr);
  WriteFixture(m_plain, "/deep/er/x.rec", "deep");
  EXPECT_FALSE(ReadHostFile("/derived_pc/deep/er/x.plainkind_h").empty());
  EXPECT_EQ("deep", Load(m_plain, "/deep/er/x.rec")->m_payload);
}

TEST_F(AssetManagerTest, AWriteThatCannotBeMadeSaysSo) {
  // A file where the derived folder would go.
  WriteHostFile("/derived_pc/blocked", "a file, not a folder");
  RecordingAsset* asset = static_cast<RecordingAsset*>(m_assets->MakeAsset(m_plain, "/blocked/x.rec"));
  LogCapture log;
  EXPECT_FALSE(Manager().WriteDerived(asset, PLATFORM_PC));
  EXPECT_TRUE(HasLine(log, "[AssetManager] Cannot write the derived file /derived_pc/blocked/x.plainkind_h\n"));
}

// A body its kind could not form is not kept: the write fails with a line
// and leaves neither a derived file cut short nor its stream data.
TEST_F(AssetManagerTest, AWriteTheKindCannotFormLeavesNoFile) {
  RecordingKindOptions failing;
  failing.failsDerivedWrite = true;
  failing.hasStreamData = true;
  AssetType* kind = m_assets->AddRecordingKind("failingkind", failing);
  RecordingAsset* asset = static_cast<RecordingAsset*>(m_assets->MakeAsset(kind, "/cut.rec"));
  asset->m_payload = "half a body";
  LogCapture log;
  EXPECT_FALSE(Manager().WriteDerived(asset, PLATFORM_PC));
  for (const char* file : {"/derived_pc/cut.failingkind_h", "/derived_pc/cut.failingkind_s"})
    EXPECT_NE(0, ::access((m_dir->Path() + file).c_str(), F_OK)) << file;
  EXPECT_TRUE(HasLine(log, "[AssetManager] The derived data of /cut.rec cannot be formed; /derived_pc/cut.failingkind_h is "
                           "not written\n"))
      << log.Text();
}

TEST_F(AssetManagerTest, ResetKeepsAddressCountAndUsers) {
  WriteFixture(m_plain, "/r.rec", "body", 9.0f);
  RecordingAsset* asset = Load(m_plain, "/r.rec");
  const int32_t id = asset->GetId();
  Entity* user = m_kit->CreateNativeEntity("Entity");
  asset->AddRef(3);
  asset->AddUser(user);
  asset->AddUser(user);
  Manager().ResetAsset(asset);
  EXPECT_EQ(asset, Manager().FindAsset("/r.rec", m_plain)) << "the same address";
  EXPECT_EQ(id, asset->GetId()) << "the freed id comes back";
  EXPECT_EQ(3u, asset->GetRefCount());
  ASSERT_EQ(1, asset->GetUserCount());
  EXPECT_EQ(user, asset->GetUser(0).entity);
  EXPECT_EQ(2u, asset->GetUser(0).count);
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ("", asset->m_payload);
  EXPECT_FLOAT_EQ(0.0f, asset->m_weight);
  EXPECT_NE(0u, asset->GetFlags() & Entity::FLAG_REQUEST_20);
}

// ---------------------------------------------------------------- asset blocks

class AssetBlockModeTest : public AssetManagerTest {
protected:
  bool UseAssetBlocks() const override { return true; }
};

TEST_F(AssetBlockModeTest, AssetsComeFromBlocksAndSingleLoadsNeedTheSwitch) {
  EXPECT_FALSE(Manager().GetSingleFileLoading());
  EXPECT_TRUE(Manager().GetSourceCheckingDisabled());
  EXPECT_EQ(ALLOCATOR_ASSET_BLOCK, Manager().GetAssetAllocatorId());
  WriteFixture(m_plain, "/b.rec", "single");
  RecordingAsset* deferred = Load(m_plain, "/b.rec");
  EXPECT_FALSE(deferred->IsLoaded());
  EXPECT_TRUE(deferred->IsDeferred()) << "asset blocks decide when it loads";
  // A caller may switch single-file loading on for its own loads; a file
  // that is not there then gives the placeholder, with the failure text.
  Manager().SetSingleFileLoading(true);
  EXPECT_EQ("single", Load(m_plain, "/b.rec")->m_payload);
  RecordingKindOptions withPlaceholder;
  withPlaceholder.placeholder = true;
  AssetType* kind = m_assets->AddRecordingKind("blockplaceholder", withPlaceholder);
  LogCapture log;
  EXPECT_TRUE(Load(kind, "/gone.rec")->IsMissing());
  EXPECT_TRUE(HasLine(log,
                      "Failed to load single asset from derived (/gone.rec) when using asset blocks. Will use missing "
                      "asset instead (source loading is not supported when using asset blocks)."));
}

// A block's record of a text resource is deflated: its reader cannot tell
// the entries' room in advance and grows its list as they come, which the
// asset blocks' allocator cannot do for it.
TEST_F(AssetBlockModeTest, ATextResourceReadsFromADeflatedRecordInBlockMemory) {
  // The body as the kind writes it (a count, then key and text per entry);
  // a text resource in block memory cannot be grown to write it.
  MemoryStreamBuffer deflated;
  {
    CompressingStreamBuffer deflater(&deflated, -1);
    NativeStreamWriter writer(PLATFORM_PC, &deflater);
    const char* const keys[] = {"ONE", "TWO", "THREE"};
    writer.WriteUInt32(3);
    for (const char* key : keys) {
      std::vector<uint16_t> wide(key, key + std::strlen(key) + 1);
      writer.WriteWideString(wide.data());
      writer.WriteWideString(wide.data());
    }
    ASSERT_TRUE(deflater.Finish());
  }
  std::vector<uint8_t> record(deflated.GetData(), deflated.GetData() + deflated.GetSize());
  ASSERT_TRUE(TextRes::s_type->GetCompressDerived());
  TextRes* read = static_cast<TextRes*>(m_assets->MakeAsset(TextRes::s_type, "/text/block.txt"));
  MemoryStreamBuffer stream(record.data(), static_cast<uint32_t>(record.size()), false);
  ASSERT_TRUE(Manager().ReadDerivedBody(read, stream, static_cast<int32_t>(record.size())));
  ASSERT_EQ(3, read->GetEntryCount());
  EXPECT_STREQ("THREE", read->GetKeyText(2).CStr());
}

// A block's record of a property sequence (the sample's door sequence, as
// its kind wrote it): the lists of tracks and keys get room for their counts
// at once, which the asset blocks' allocator needs (it cannot grow a list).
TEST_F(AssetBlockModeTest, APropertySequenceReadsItsTracksAndKeysInBlockMemory) {
  RegisterPropertySignature("localPos:vector");
  std::ifstream in(TestDataPath() + "/../../data/derived_pc/sequences/door.propertysequenceasset_h_z",
                   std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 8u);
  std::vector<uint8_t> record(file.begin() + 8, file.end());
  PropertySequenceAsset* read =
      static_cast<PropertySequenceAsset*>(m_assets->MakeAsset(PropertySequenceAsset::s_type, "/sequences/b.sequence"));
  MemoryStreamBuffer stream(record.data(), static_cast<uint32_t>(record.size()), false);
  ASSERT_TRUE(Manager().ReadDerivedBody(read, stream, static_cast<int32_t>(record.size())));
  ASSERT_EQ(1, read->GetEntityTrackCount());
  ASSERT_EQ(1, read->GetEntityTrack(0)->propertyTracks.Count());
  EXPECT_EQ(2, read->GetEntityTrack(0)->propertyTracks[0]->keyframes.Count());
}

TEST(AssetManagerConstructionTest, SourceCheckingIsOffWithAssetBlocks) {
  ASSERT_EQ(nullptr, AssetManager::GetInstance());
  ASSERT_FALSE(IsFileSystemReadOnly()) << "a writable disk and no archives";
  for (bool blocks : {false, true}) {
    LogCapture log;
    AssetManager manager(blocks);
    EXPECT_EQ(&manager, AssetManager::GetInstance());
    EXPECT_EQ(blocks, manager.GetSourceCheckingDisabled());
    EXPECT_EQ(!blocks, manager.GetSingleFileLoading());
    EXPECT_TRUE(manager.GetReleaseUnreferenced());
    EXPECT_TRUE(manager.GetCompressDerived());
    EXPECT_FALSE(manager.GetFullDataStreamingDisabled());
    EXPECT_STREQ("/data", manager.GetDataRoot());
    EXPECT_EQ(1, manager.GetTableSize()) << "the unused entry 0";
    EXPECT_EQ(blocks, HasLine(log, "[AssetManager] Source file checking disabled; using asset blocks."));
  }
  EXPECT_EQ(nullptr, AssetManager::GetInstance());
}

}  // namespace
