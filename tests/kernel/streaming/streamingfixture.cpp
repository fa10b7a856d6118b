/*
 * Gives the streaming tests their memory set-up, asset kit and small helpers. A global environment
 * sets up the allocators in asset-block mode once for the whole program, before the first test.
 * Each test then gets a fresh kit and one recording asset kind, and starts and ends with no
 * current block in the block allocator.
 */
#include "tests/kernel/streaming/streamingfixture.h"

#include <cstring>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

// Asset-block mode keys stream data by the block allocator's current block:
// the first memory set-up of the program has one.
class StreamingBlockMemory : public ::testing::Environment {
public:
  void SetUp() override {
    MemorySettings settings;
    settings.useAssetBlocks = true;
    settings.assetBlock = 1 << 20;
    MemoryManager::Get().SetUpAllocators(settings);
  }
};
::testing::Environment* const g_streamingBlockMemory =
    ::testing::AddGlobalTestEnvironment(new StreamingBlockMemory);

// The main thread allocates from no block between tests.
void ClearCurrentStreamBlock() {
  // The cast gives null if that allocator is of another kind, and there is then nothing to clear.
  if (BlockSubAllocator* blocks =
          dynamic_cast<BlockSubAllocator*>(MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK)))
    blocks->SetCurrentBlock(-1);
}

}  // namespace

std::string StreamDataOf(const std::string& text) {
  // The length goes in front as four bytes in the machine's own order, so "AAAA" becomes 8 bytes.
  const uint32_t n = static_cast<uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + text;
}

void StreamingFixture::SetUp() {
  ClearCurrentStreamBlock();
  m_kit.reset(new ScriptKit());
  m_assetKit.reset(new AssetKit());
  RecordingKindOptions options;
  options.hasStreamData = true;
  options.placeholder = true;
  m_kind = m_assetKit->AddRecordingKind("streamtestasset", options);
  // Created last and dropped first in TearDown, while the asset kit still exists.
  m_keepAssets.reset(new AssetReleaseSuspender());
}

void StreamingFixture::TearDown() {
  m_keepAssets.reset();
  m_assetKit.reset();
  m_kit.reset();
  ClearCurrentStreamBlock();
}

Entity* StreamingFixture::MakeAsset(const std::string& path) {
  // Asset paths start with a slash, so "rock" becomes "/rock"; NameOf takes the slash off again.
  return m_assetKit->MakeAsset(m_kind, (path.empty() || path[0] != '/' ? "/" + path : path).c_str());
}

bool StreamingFixture::ReadRecord(StreamBlock& block, const std::string& bytes) {
  // The stream takes a pointer to writable bytes, so it works on a copy that lives until Read
  // returns. An empty record is passed as null with size 0.
  std::string copy = bytes;
  MemoryStreamBuffer stream(copy.empty() ? nullptr : &copy[0], static_cast<uint32_t>(copy.size()), false);
  return block.Read(stream);
}

uint32_t StreamingFixture::KindTypeId() const { return m_kind->GetTypeId(); }

int StreamingFixture::RefCount(Entity* asset) const {
  return static_cast<int>(CastToAsset(asset)->GetRefCount());
}

std::string StreamingFixture::Data(Entity* asset) const { return static_cast<RecordingAsset*>(asset)->m_lastRead; }

std::string StreamingFixture::NameOf(Entity* asset) {
  const char* name = CastToAsset(asset)->GetAssetName();
  return name[0] == '/' ? name + 1 : name;
}
